// The reverb: line sizes and delay lengths, the dry and wet gains of "Mix", decay times
// measured on the impulse response against the comb feedback, damping, a frozen tail that
// holds its level (and a frozen silence that stays silent), and random control sweeps that
// stay finite and end in silence rather than in subnormal numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "dsp/harness/module_conformance.h"
#include "dsp/modules/fx/fx_test_support.h"
#include "dsp/modules/fx/reverb.h"

namespace VDSP::fx_test {
namespace {

using delay_test::Impulse;
using harness::ModuleHarness;

class ReverbTest : public ::testing::Test {
 protected:
  harness::SharedBuffersScope m_buffers;
};

// Preparing a state again leaves every line silent and the scalars at their start, whether
// a line keeps its size (its samples stay unless cleared) or gets new storage.
TEST_F(ReverbTest, PreparingAgainLeavesEveryLineSilent) {
  const struct {
    float first, second;
  } rates[] = {{44100.0f, 44100.0f}, {44100.0f, 96000.0f}, {96000.0f, 22050.0f}};
  for (const auto& r : rates) {
    VReverbS::State s;
    SongInfo context(1);
    context.rate = r.first;
    VReverbS::PrepareState(s, context);
    for (auto& n : s.side) {
      std::fill_n(n.combs.Data(), n.combs.Size() * n.combs.Channels(), 1.0f);
      std::fill_n(n.allpasses.Data(), n.allpasses.Size() * n.allpasses.Channels(), 1.0f);
      std::fill_n(n.combState, VReverbS::kCombs, 1.0f);
      n.combRow = 77;
      n.allpassRow = 33;
    }
    s.lastSize = 0.5f;
    context.rate = r.second;
    VReverbS::PrepareState(s, context);
    EXPECT_EQ(s.lastSize, 0.0f) << r.first << " " << r.second;
    for (const auto& n : s.side) {
      EXPECT_EQ(n.combRow, 0) << r.first << " " << r.second;
      EXPECT_EQ(n.allpassRow, 0) << r.first << " " << r.second;
      for (const VBufferRing* line : {&n.combs, &n.allpasses}) {
        const float* data = line->Data();
        EXPECT_TRUE(std::all_of(data, data + line->Size() * line->Channels(),
                                [](float x) { return x == 0.0f; }))
            << r.first << " " << r.second;
      }
      for (float c : n.combState) EXPECT_EQ(c, 0.0f);
    }
  }
}

TEST_F(ReverbTest, LinesAndLengthsFollowRateAndShape) {
  ModuleHarness h(new VReverbS());
  const VReverbS::State& s = StateOf<VReverbS>(h);
  // At 44.1 kHz the longest comb is 4745 samples and the longest allpass 1742; the lines
  // hold 4 samples more for rounding.
  for (const auto& n : s.side) {
    EXPECT_EQ(n.combs.Size(), 4749);
    EXPECT_EQ(n.combs.Channels(), VReverbS::kCombs);
    EXPECT_EQ(n.allpasses.Size(), 1746);
    EXPECT_EQ(n.allpasses.Channels(), VReverbS::kAllpasses);
  }
  const struct {
    float size, pinch, squeeze;
  } shapes[] = {{0, 0, 0}, {1, 0, 0}, {0.5f, 0.3f, 0}, {1, 1, 1}, {0.7f, 0, 0.6f}};
  for (const auto& c : shapes) {
    h.SetControl("Size", c.size);
    h.SetControl("Pinch", c.pinch);
    h.SetControl("Squeeze", c.squeeze);
    h.Render(64, 64);
    for (const auto& n : s.side) {
      EXPECT_EQ(n.combLength[5], n.combLength[6]) << c.size << " " << c.pinch << " " << c.squeeze;
      if (c.size == 0.0f) {
        for (const int32_t l : n.combLength) EXPECT_EQ(l, 5);
        for (const int32_t l : n.allpassLength) EXPECT_EQ(l, 5);
      }
      // Every length fits its line.
      EXPECT_LT(n.combLength[7], n.combs.Size());
      EXPECT_LT(n.allpassLength[0], n.allpasses.Size());
    }
  }
}

// The memory a reverb's lines take: each side's eight combs and four allpasses at the
// lengths above (and at 96 kHz), where rounding each line up to a power of two took 589,824
// and 1,179,648 bytes.
TEST_F(ReverbTest, LinesTakeTheBytesOfTheirLengths) {
  const struct {
    float rate;
    int32_t combRows, allpassRows;
    size_t bytes;
  } cases[] = {{44100.0f, 4749, 1746, 359808}, {96000.0f, 10327, 3790, 782208}};
  for (const auto& c : cases) {
    ModuleHarness h(new VReverbS(), {.sampleRate = c.rate});
    size_t bytes = 0;
    for (const auto& n : StateOf<VReverbS>(h).side) {
      EXPECT_EQ(n.combs.Size(), c.combRows) << c.rate;
      EXPECT_EQ(n.allpasses.Size(), c.allpassRows) << c.rate;
      bytes += n.combs.Bytes() + n.allpasses.Bytes();
    }
    EXPECT_EQ(bytes, c.bytes) << c.rate;
  }
}

// The lines are only as long as the longest delay at the rate: at the longest settings of
// "Size" (with "Squeeze" and "Pinch" moving every length about) the output is bit for bit
// what lines four times as long give, at rates whose line sizes fall just above and well
// above a power of two.
TEST_F(ReverbTest, LinesLongEnoughForTheLongestDelays) {
  constexpr int32_t kFrames = 12000;
  const auto in = harness::TestSignal(kFrames);
  for (const float rate : {8000.0f, 22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f}) {
    auto render = [&](bool longerLines) {
      harness::HarnessSettings settings;
      settings.sampleRate = rate;
      ModuleHarness h(new VReverbS(), settings);
      const int32_t fittedRows = StateOf<VReverbS>(h).side[0].combs.Size();
      if (longerLines) {
        for (auto& n : StateOf<VReverbS>(h).side) {
          n.combs.SetSizeCleared(4 * n.combs.Size(), VReverbS::kCombs);
          n.allpasses.SetSizeCleared(4 * n.allpasses.Size(), VReverbS::kAllpasses);
        }
      }
      h.SetAudioInput(VReverbS::kIn1, in);
      h.SetAudioInput(VReverbS::kIn2, in);
      h.SetControl("Size", 1.0f);
      h.SetControl("Decay-Time", 1.0f);
      h.SetControl("Mix", 1.0f);
      std::vector<float> out;
      for (const float squeeze : {0.0f, 1.0f, 0.4f, 0.0f}) {
        h.SetControl("Squeeze", squeeze);
        h.SetControl("Pinch", squeeze == 0.4f ? 0.5f : 0.0f);
        const auto block = h.Render(kFrames / 4, 100).Audio(VReverbS::kOut2);
        out.insert(out.end(), block.begin(), block.end());
      }
      EXPECT_EQ(StateOf<VReverbS>(h).side[0].combs.Size(), fittedRows * (longerLines ? 4 : 1));
      return out;
    };
    const auto fitted = render(false);
    const auto longer = render(true);
    ASSERT_EQ(fitted.size(), longer.size());
    for (size_t i = 0; i < fitted.size(); ++i) ASSERT_EQ(fitted[i], longer[i]) << rate << " " << i;
  }
}

// The reverb's knobs over one part of a render.
struct ReverbSetting {
  float size, decay, damp, pinch, squeeze, freeze, mix;
  float seconds;
};

// The longest combs with full feedback and none or all damping, frozen at the longest, Pinch
// and Squeeze at their ends alone and together, Size 0 (every line 5 samples) and a setting
// between; each part long enough for the longest lines to come round several times.
constexpr ReverbSetting kExtremeSettings[] = {
    {1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.4f},
    {1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.3f},
    {1.0f, 0.5f, 1.0f, 1.0f, 1.0f, 0.0f, 0.5f, 0.2f},
    {0.0f, 0.9f, 0.3f, 0.0f, 0.0f, 0.0f, 1.0f, 0.1f},
    {0.7f, 0.6f, 0.3f, 0.4f, 0.6f, 0.0f, 0.8f, 0.2f},
    {1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.3f},
    {1.0f, 0.99f, 0.1f, 1.0f, 0.0f, 0.0f, 1.0f, 0.2f},
};

// The digest of both outputs over every part of kExtremeSettings at `rate`, in blocks of
// `block` frames (0: sizes from 1 to 512 drawn from a fixed sequence).
uint64_t ExtremeSettingsDigest(float rate, int32_t block) {
  harness::HarnessSettings settings;
  settings.sampleRate = rate;
  settings.maxBlockFrames = std::max(block, 512);
  ModuleHarness h(new VReverbS(), settings);
  int32_t total = 0;
  for (const ReverbSetting& part : kExtremeSettings) {
    total += static_cast<int32_t>(part.seconds * rate);
  }
  h.SetAudioInput(VReverbS::kIn1, harness::TestSignal(total, 3));
  h.SetAudioInput(VReverbS::kIn2, harness::TestSignal(total, 4));
  uint64_t digest = delay_test::kDigestStart;
  for (const ReverbSetting& part : kExtremeSettings) {
    h.SetControl("Size", part.size);
    h.SetControl("Decay-Time", part.decay);
    h.SetControl("Damp", part.damp);
    h.SetControl("Pinch", part.pinch);
    h.SetControl("Squeeze", part.squeeze);
    h.SetControl("Freeze", part.freeze);
    h.SetControl("Mix", part.mix);
    const auto sizes =
        delay_test::BlockSizes(static_cast<int32_t>(part.seconds * rate), block, 512);
    digest = delay_test::BitDigest(h.RenderBlocks(sizes), digest);
  }
  return digest;
}

// The output at the extreme settings, at rates from 8 to 192 kHz (and one that is not a whole
// number) and in blocks of several sizes, is bit for bit what the reverb rendered when its
// lines were sized to powers of two: the digests were taken from that build.
TEST_F(ReverbTest, ExtremeSettingsRenderTheRecordedBits) {
  const struct {
    float rate;
    int32_t block;
    uint64_t digest;
  } cases[] = {
      {8000.0f, 64, 0xE2587A0BD5A146C3u},   {8000.0f, 1, 0xE2587A0BD5A146C3u},
      {11025.0f, 64, 0x4ED5A261D1E4B7DAu},  {22050.0f, 0, 0xF9501F2FFAB0BB46u},
      {37777.7f, 64, 0x711B11E28D344558u},  {44100.0f, 64, 0x35257A528099999Eu},
      {44100.0f, 1, 0x35257A528099999Eu},   {44100.0f, 0, 0x35257A528099999Eu},
      {48000.0f, 64, 0xF37660B79E5DBD0Bu},  {96000.0f, 64, 0x35E1DC2DF1A55871u},
      {96000.0f, 512, 0x35E1DC2DF1A55871u}, {192000.0f, 0, 0x014B9CB1120856AEu},
  };
  for (const auto& c : cases) {
    const uint64_t digest = ExtremeSettingsDigest(c.rate, c.block);
    EXPECT_EQ(delay_test::DigestText(digest), delay_test::DigestText(c.digest))
        << c.rate << " Hz, blocks of " << c.block;
  }
}

// "Mix" 0 is the input alone; 0.5 adds the full input (dry 1) to the same wet signal as 1
// (wet 0.125 in both).
TEST_F(ReverbTest, MixGivesDryAndWetGains) {
  constexpr int32_t kFrames = 4096;
  const auto in = harness::TestSignal(kFrames);
  auto render = [&](float mix) {
    ModuleHarness h(new VReverbS());
    h.SetControl("Mix", mix);
    h.SetControl("Size", 0.2f);
    h.SetAudioInput(VReverbS::kIn1, in);
    h.SetAudioInput(VReverbS::kIn2, in);
    return h.Render(kFrames, 64).Audio(VReverbS::kOut1);
  };
  const auto dry = render(0.0f);
  const auto half = render(0.5f);
  const auto wet = render(1.0f);
  for (int32_t n = 0; n < kFrames; ++n) {
    ASSERT_EQ(dry[n], in[n]) << n;
    ASSERT_NEAR(half[n], in[n] + wet[n], 1e-6f) << n;
  }
}

// The time the Schroeder decay (backward energy sum) of `ir` takes to fall 60 dB, from a
// line fitted between -5 and -35 dB.
double SchroederT60(const std::vector<float>& ir, double rate) {
  std::vector<double> energy(ir.size() + 1, 0.0);
  for (size_t i = ir.size(); i-- > 0;) energy[i] = energy[i + 1] + double(ir[i]) * ir[i];
  double sx = 0, sy = 0, sxx = 0, sxy = 0, n = 0;
  for (size_t i = 0; i < ir.size(); ++i) {
    const double db = 10.0 * std::log10(energy[i] / energy[0]);
    if (db > -5.0 || db < -35.0) continue;
    const double t = static_cast<double>(i) / rate;
    sx += t;
    sy += db;
    sxx += t * t;
    sxy += t * db;
    n += 1.0;
  }
  const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
  return -60.0 / slope;
}

TEST_F(ReverbTest, DecayTimeFollowsSizeAndFeedback) {
  const double rate = 44100.0;
  for (const float size : {1.0f, 0.5f}) {
    for (const float decay : {0.5f, 0.9f}) {
      ModuleHarness h(new VReverbS());
      h.SetControl("Size", size);
      h.SetControl("Decay-Time", decay);
      h.SetControl("Damp", 0.0f);
      h.SetControl("Mix", 1.0f);
      const double f = 0.99 * decay;
      const int32_t frames = static_cast<int32_t>(
          rate * std::fmin(7.0, 1.0 + 0.75 * 6.908 * 0.11 * size * size * size * 3 /
                                          std::fabs(std::log(f)) * 1.0));
      h.SetAudioInput(VReverbS::kIn1, Impulse(frames));
      h.SetAudioInput(VReverbS::kIn2, Impulse(frames));
      const auto out = h.Render(frames, 64);
      const VReverbS::State& s = StateOf<VReverbS>(h);
      for (int side = 0; side < 2; ++side) {
        double mean = 0.0;
        for (const int32_t l : s.side[side].combLength) mean += l / 8.0;
        const double expected = 6.908 * mean / (rate * std::fabs(std::log(f)));
        const double measured = SchroederT60(out.Audio(side), rate);
        EXPECT_NEAR(measured, expected, 0.1 * expected)
            << "size " << size << ", decay " << decay << ", side " << side;
      }
    }
  }
}

TEST_F(ReverbTest, DampingShortensTheHighBand) {
  const double rate = 44100.0;
  const int32_t frames = static_cast<int32_t>(rate);
  ModuleHarness h(new VReverbS());
  h.SetControl("Damp", 0.5f);
  h.SetControl("Decay-Time", 0.9f);
  h.SetControl("Mix", 1.0f);
  h.SetAudioInput(VReverbS::kIn1, Impulse(frames));
  const auto ir = h.Render(frames, 64).Audio(VReverbS::kOut1);
  const std::span<const float> all(ir);
  const int32_t window = 4096;
  // The energy of a band around `hz` (bins 10 Hz apart over +-100 Hz), late over early.
  auto fall = [&](double hz) {
    double early = 0.0;
    double late = 0.0;
    for (double f = hz - 100.0; f <= hz + 100.0; f += 10.0) {
      early += std::pow(Amplitude(all.subspan(2048, window), f, rate), 2.0);
      late += std::pow(Amplitude(all.subspan(22050, window), f, rate), 2.0);
    }
    return late / early;
  };
  EXPECT_LT(fall(4000.0), 0.5 * fall(250.0));
}

// Frozen, the tail's 1 s RMS holds within 1 dB for 60 s; a frozen silence stays silent (the
// alternating input offset is left out while frozen, so it cannot add up around even combs).
TEST_F(ReverbTest, FrozenTailHoldsWithoutDrift) {
  const int32_t second = 44100;
  for (const bool silent : {false, true}) {
    ModuleHarness h(new VReverbS());
    h.SetControl("Mix", 1.0f);
    // White noise: the combs hold uncorrelated stretches of it, so their sum's level is steady.
    std::vector<float> noise(second, 0.0f);
    std::mt19937 random(3);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    if (!silent) {
      for (float& v : noise) v = unit(random);
    }
    h.SetAudioInput(VReverbS::kIn1, noise);
    h.Render(second, 64);
    h.SetControl("Freeze", 1.0f);
    double first = 0.0;
    float loudest = 0.0f;
    for (int s = 0; s < 60; ++s) {
      const auto out = h.Render(second, 64).Audio(VReverbS::kOut1);
      double sum = 0.0;
      for (const float v : out) {
        sum += double(v) * v;
        loudest = std::fmax(loudest, std::fabs(v));
      }
      const double rms = std::sqrt(sum / second);
      if (s == 0) first = rms;
      if (!silent) {
        ASSERT_NEAR(20.0 * std::log10(rms / first), 0.0, 1.0) << "second " << s;
      }
    }
    if (silent) {
      EXPECT_LT(loudest, 1e-6f);
    }
  }
}

TEST_F(ReverbTest, RandomControlSweepsStayFiniteAndEndInSilence) {
  ModuleHarness h(new VReverbS(), {.flushDenormals = false});
  const int32_t frames = 60 * 44100;
  h.SetAudioInput(VReverbS::kIn1, harness::TestSignal(frames, 5));
  h.SetAudioInput(VReverbS::kIn2, harness::TestSignal(frames, 6));
  std::mt19937 random(9);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const char* knobs[] = {"Size", "Decay-Time", "Damp", "Pinch", "Squeeze", "Freeze", "Mix"};
  float loudest = 0.0f;
  for (int32_t done = 0; done < frames; done += 64) {
    for (const char* knob : knobs) h.SetControl(knob, unit(random));
    const auto out = h.Render(64, 64);
    ASSERT_EQ(harness::FirstNonFinite(out), "") << done;
    for (int o = 0; o < 2; ++o) {
      for (const float v : out.Audio(o)) loudest = std::fmax(loudest, std::fabs(v));
    }
  }
  EXPECT_LT(loudest, 100.0f);
  h.SetControl("Freeze", 0.0f);
  h.SetControl("Decay-Time", 0.9f);
  h.SetAudioInput(VReverbS::kIn1, std::vector<float>(frames, 0.0f));
  h.SetAudioInput(VReverbS::kIn2, std::vector<float>(frames, 0.0f));
  const auto tail = h.Render(frames, 512);
  for (int o = 0; o < 2; ++o) EXPECT_EQ(delay_test::FirstSubnormal(tail.Audio(o)), "") << o;
}

}  // namespace
}  // namespace VDSP::fx_test
