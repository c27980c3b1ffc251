// The chorus and the flanger: line sizes from the rate, the chorus's dry-and-delayed mix at
// depth 0 and its spread, the flanger's fixed read at "Freq" 0 and its polarity, a bounded
// feedback loop, and sines swept at full depth that never click.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "dsp/core/fast_math.h"
#include "dsp/core/tables.h"
#include "dsp/harness/module_conformance.h"
#include "dsp/kernels/delay_parts.h"
#include "dsp/kernels/wave_lookup.h"
#include "dsp/modules/fx/chorus.h"
#include "dsp/modules/fx/fx_test_support.h"

namespace VDSP::fx_test {
namespace {

using delay_test::LargestStep;
using delay_test::Sine;
using harness::ModuleHarness;

class ChorusTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitSharedTables(); }
  harness::SharedBuffersScope m_buffers;
};

TEST_F(ChorusTest, LinesFollowTheRate) {
  const struct {
    float rate;
    int32_t chorus;
    float centre;
    int32_t flanger;
    float maxDelay;
  } cases[] = {{44100, 2048, 661.5f, 1024, 441.0f},
               {32000, 2048, 480.0f, 1024, 320.0f},  // 2.5 C beyond 1024
               {96000, 4096, 1440.0f, 2048, 960.0f}};
  for (const auto& c : cases) {
    ModuleHarness chorus(new VChorusS(), {.sampleRate = c.rate});
    EXPECT_EQ(StateOf<VChorusS>(chorus).line.Size(), c.chorus) << c.rate;
    EXPECT_EQ(StateOf<VChorusS>(chorus).centre, c.centre) << c.rate;
    ModuleHarness flanger(new VFlangerS(), {.sampleRate = c.rate});
    EXPECT_EQ(StateOf<VFlangerS>(flanger).left.Size(), c.flanger) << c.rate;
    EXPECT_EQ(StateOf<VFlangerS>(flanger).maxDelay, c.maxDelay) << c.rate;
  }
}

// Depth 0: each output is half its input plus the mono input C samples back (C = 720 at
// 48 kHz, a whole number of samples), whatever the spread.
TEST_F(ChorusTest, DepthZeroMixesTheInputWithTheMonoInputCentreSamplesBack) {
  constexpr int32_t kFrames = 4096;
  for (const float spread : {0.0f, 1.0f}) {
    ModuleHarness h(new VChorusS(), {.sampleRate = 48000});
    Seed<VChorusS>(h);
    h.SetControl("Depth", 0.0f);
    h.SetControl("Spread", spread);
    const auto in1 = harness::TestSignal(kFrames, 3);
    const auto in2 = harness::TestSignal(kFrames, 4);
    h.SetAudioInput(VChorusS::kIn1, in1);
    h.SetAudioInput(VChorusS::kIn2, in2);
    const auto out = h.Render(kFrames, 64);
    for (int32_t n = 720; n < kFrames; n += 7) {
      const float mono = 0.5f * (in1[n - 720] + in2[n - 720]);
      ASSERT_NEAR(out.Audio(VChorusS::kOut1)[n], 0.5f * (in1[n] + 2.0f * mono), 1e-5f) << n;
      ASSERT_NEAR(out.Audio(VChorusS::kOut2)[n], 0.5f * (in2[n] + 2.0f * mono), 1e-5f) << n;
    }
  }
}

// "Spread" 0 mixes both wet sums equally into both outputs; 1 keeps them apart.
TEST_F(ChorusTest, SpreadSeparatesOrMixesTheWetSides) {
  constexpr int32_t kFrames = 8192;
  float largestDifference[2] = {};
  for (const int spread : {0, 1}) {
    ModuleHarness h(new VChorusS());
    Seed<VChorusS>(h);
    h.SetControl("Depth", 1.0f);
    h.SetControl("Freq", 2.0f);
    h.SetControl("Spread", static_cast<float>(spread));
    const auto in = harness::TestSignal(kFrames);
    h.SetAudioInput(VChorusS::kIn1, in);
    h.SetAudioInput(VChorusS::kIn2, in);
    const auto out = h.Render(kFrames, 64);
    for (int32_t n = 0; n < kFrames; ++n) {
      largestDifference[spread] =
          std::fmax(largestDifference[spread],
                    std::fabs(out.Audio(VChorusS::kOut1)[n] - out.Audio(VChorusS::kOut2)[n]));
    }
  }
  EXPECT_LT(largestDifference[0], 1e-6f);  // rounding only
  EXPECT_GT(largestDifference[1], 0.05f);
}

// A restarted chorus renders as it did after Prepare (its line cleared, its drift drawn again
// from the seed it was built with), where a plain reset draws new drift and keeps the line.
TEST_F(ChorusTest, ARestartRendersAsAfterPrepare) {
  constexpr int32_t kFrames = 8192;
  ModuleHarness h(new VChorusS());
  h.SetControl("Depth", 1.0f);
  h.SetAudioInput(0, Sine(kFrames, 220.0f, 44100.0f));
  const auto first = h.Render(kFrames, 64);
  for (const bool restart : {true, false}) {
    h.Reset();  // rewinds the input
    if (restart) h.Node()->RestartVoices();
    const auto again = h.Render(kFrames, 64);
    const std::string difference = harness::FirstDifference(first, again, 0.0f, true);
    if (restart) {
      EXPECT_EQ(difference, "");
    } else {
      EXPECT_NE(difference, "") << "a reset alone keeps the chorus's history";
    }
  }
}

// A sine through either effect at full depth, for 10 s, never steps further than 1.5 times
// the dry sine's largest step (the flanger without feedback, whose resonance would lift the
// level itself).
TEST_F(ChorusTest, FullDepthSweepsNeverClick) {
  for (const float rate : {32000.0f, 44100.0f, 96000.0f}) {
    const int32_t frames = static_cast<int32_t>(10.0f * rate);
    const auto sine = Sine(frames, 220.0f, rate);
    const float dryStep = LargestStep(sine, 0, frames);
    for (const bool flanger : {false, true}) {
      ModuleHarness h(flanger ? static_cast<VDSPNode*>(new VFlangerS())
                              : static_cast<VDSPNode*>(new VChorusS()),
                      {.sampleRate = rate});
      if (flanger) {
        h.SetControl("Feedback", 0.0f);
      } else {
        Seed<VChorusS>(h);
      }
      h.SetControl("Depth", 1.0f);
      h.SetAudioInput(0, sine);
      h.SetAudioInput(1, sine);
      const auto out = h.Render(frames, 64);
      for (int32_t o = 0; o < 2; ++o) {
        EXPECT_LE(LargestStep(out.Audio(o), static_cast<int32_t>(0.1f * rate), frames),
                  1.5f * dryStep)
            << (flanger ? "flanger" : "chorus") << " at " << rate << ", output " << o;
      }
    }
  }
}

// The delays glide smoothly at the fastest, deepest sweep: a 1 kHz sine comes out as the tone
// and its vibrato sidebands (within a few hundred hertz), with nothing far from it that a
// delay moving in steps or kinks would scatter across the spectrum. The flanger's sine is
// quiet, so that its saturator adds no harmonics of note, and its feedback is off.
TEST_F(ChorusTest, SweepsLeaveNothingFarFromTheTone) {
  constexpr float kRate = 44100.0f;
  constexpr int32_t kFrames = 44100;
  for (const bool flanger : {false, true}) {
    ModuleHarness h(flanger ? static_cast<VDSPNode*>(new VFlangerS())
                            : static_cast<VDSPNode*>(new VChorusS()));
    if (flanger) {
      h.SetControl("Feedback", 0.0f);
    } else {
      Seed<VChorusS>(h);
    }
    h.SetControl("Depth", 1.0f);
    h.SetControl("Freq", 5.0f);
    const float amplitude = flanger ? 0.01f : 1.0f;
    auto sine = Sine(2 * kFrames, 1000.0f, kRate);
    for (float& x : sine) x *= amplitude;
    h.SetAudioInput(0, sine);
    h.SetAudioInput(1, sine);
    const auto out = h.Render(2 * kFrames, 64);
    // The chorus's wet part (its output less half the input); the flanger's whole output.
    std::vector<float> wet(kFrames);
    for (int32_t n = 0; n < kFrames; ++n) {
      wet[n] = out.Audio(0)[kFrames + n] - (flanger ? 0.0f : 0.5f * sine[kFrames + n]);
    }
    double farthest = 0.0;
    for (double hz = 2500.0; hz < 20000.0; hz += 97.0) {
      farthest = std::fmax(farthest, Amplitude(wet, hz, kRate));
    }
    EXPECT_LT(farthest, 1e-4 * amplitude) << (flanger ? "flanger" : "chorus");
  }
}

// The chorus's taps with every drift value at its extreme (-1), the depth settled at C and
// the LFO held where the cosine is -0.5: the taps ask for 2 C, 2.5 C, -0.5 C (ahead of the
// write index) and 0 samples. An impulse comes out at 2 C and 2.5 C (the line holds them at
// 32 kHz too, where 2.5 C exceeds 2 C's power of two) and at 2 samples for the taps held at
// the nearest place, and nowhere else.
TEST_F(ChorusTest, ChorusTapsStayBetweenTwoSamplesAndTheOldestSample) {
  for (const float rate : {32000.0f, 48000.0f, 96000.0f}) {
    ModuleHarness h(new VChorusS(), {.sampleRate = rate});
    Seed<VChorusS>(h);
    h.SetControl("Depth", 1.0f);
    h.SetControl("Freq", 0.0f);
    VChorusS::State& s = StateOf<VChorusS>(h);
    for (int k = 0; k < 4; ++k) s.drift[k] = s.target[k] = -1.0f;
    s.depth = s.centre;
    s.phase = 0.5f;
    const int32_t c = static_cast<int32_t>(s.centre);
    const int32_t frames = 2 * s.line.Size();
    h.SetAudioInput(VChorusS::kIn1, delay_test::Impulse(frames));
    h.SetAudioInput(VChorusS::kIn2, delay_test::Impulse(frames));
    const auto out = h.Render(frames, 64);
    // Out1 = (In1 + a + 0.75 b + 0.25 c) / 2, Out2 = (In2 + g + 0.75 c + 0.25 b) / 2.
    std::vector<float> expected1(frames, 0.0f);
    std::vector<float> expected2(frames, 0.0f);
    expected1[0] = expected2[0] = 0.5f;
    expected1[2 * c] += 0.5f;
    expected1[5 * c / 2] += 0.375f;
    expected1[2] += 0.125f;
    expected2[2] += 0.875f;
    expected2[5 * c / 2] += 0.125f;
    for (int32_t n = 0; n < frames; ++n) {
      ASSERT_NEAR(out.Audio(VChorusS::kOut1)[n], expected1[n], 1e-4f) << rate << ", frame " << n;
      ASSERT_NEAR(out.Audio(VChorusS::kOut2)[n], expected2[n], 1e-4f) << rate << ", frame " << n;
    }
  }
}

// Resets: the chorus draws its drift values from a random state that runs on (two resets of
// one voice give different values) and keeps its drift slopes; the flanger keeps its LFO
// phase. Everything else starts again.
TEST_F(ChorusTest, ResetsDrawNewDriftsAndKeepSlopesAndTheFlangerPhaseAndOffset) {
  ModuleHarness chorus(new VChorusS());
  Seed<VChorusS>(chorus);
  chorus.SetControl("Freq", 3.0f);
  chorus.Render(4096, 64);
  VChorusS::State& c = StateOf<VChorusS>(chorus);
  std::vector<float> slopes(c.slope, c.slope + 4);
  chorus.Node()->GetVoice(0)->Reset();
  const std::vector<float> drifts(c.drift, c.drift + 4);
  const std::vector<float> targets(c.target, c.target + 4);
  chorus.Node()->GetVoice(0)->Reset();
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(c.slope[k], slopes[k]) << k;
    EXPECT_NE(c.drift[k], drifts[k]) << k;
    EXPECT_NE(c.target[k], targets[k]) << k;
  }
  EXPECT_EQ(c.phase, 0.0f);
  EXPECT_EQ(c.driftPhase, 0.0f);
  EXPECT_EQ(c.depth, 0.0f);
  EXPECT_EQ(c.lastIncrement, 0.0f);

  ModuleHarness flanger(new VFlangerS());
  flanger.SetControl("Freq", 3.0f);
  flanger.Render(1024 + 64, 64);  // an odd count of blocks: the offset stands at -1e-8
  VFlangerS::State& f = StateOf<VFlangerS>(flanger);
  const float phase = f.phase;
  ASSERT_GT(phase, 0.0f);
  ASSERT_EQ(f.denormalOffset, -1e-8f);
  flanger.Node()->GetVoice(0)->Reset();
  EXPECT_EQ(f.phase, phase);
  EXPECT_EQ(f.denormalOffset, -1e-8f);
  EXPECT_EQ(f.delayL, 0.0f);
  EXPECT_EQ(f.writeIndex, 0u);
}

// "Freq" 0: the smoothed delays stay at 0, so the wet signal is the line two samples back;
// "+ve" doubles it, "-ve" cancels it (the polarity acts on the wet path alone), whatever the
// feedback.
TEST_F(ChorusTest, FlangerAtFreqZeroReadsTwoSamplesBackWithItsPolarity) {
  constexpr int32_t kFrames = 2048;
  const auto in = harness::TestSignal(kFrames);
  std::vector<float> plus;
  for (const float mode : {0.0f, 1.0f}) {
    ModuleHarness h(new VFlangerS());
    h.SetControl("Freq", 0.0f);
    h.SetControl("Feedback", 0.0f);
    h.SetControl("Mode", mode);
    h.SetAudioInput(VFlangerS::kIn1, in);
    h.SetAudioInput(VFlangerS::kIn2, in);
    const auto out = h.Render(kFrames, 64);
    if (mode == 0.0f) {
      plus = out.Audio(VFlangerS::kOut1);
      // The input reaches the output two samples later, scaled by the input gain 1 (about),
      // saturated and DC-blocked at 40 Hz (near 1 over the first samples).
      EXPECT_EQ(plus[0], 0.0f);
      EXPECT_EQ(plus[1], 0.0f);
      EXPECT_NEAR(plus[2], CompandClip(FastSqrt(1.0f) * in[0]), 1e-6f);
    } else {
      for (int32_t n = 0; n < kFrames; ++n)
        ASSERT_NEAR(out.Audio(VFlangerS::kOut1)[n], 0.0f, 1e-7f);
    }
  }
}

// With full feedback the loop stays bounded by its clamp and saturator.
TEST_F(ChorusTest, FlangerFullFeedbackStaysBounded) {
  const int32_t frames = 10 * 44100;
  for (const float mode : {0.0f, 1.0f}) {
    ModuleHarness h(new VFlangerS());
    h.SetControl("Feedback", 1.0f);
    h.SetControl("Depth", 1.0f);
    h.SetControl("Mode", mode);
    const auto in = harness::SquareWave(frames, 100);
    h.SetAudioInput(VFlangerS::kIn1, in);
    h.SetAudioInput(VFlangerS::kIn2, in);
    const auto out = h.Render(frames, 64);
    EXPECT_EQ(harness::FirstLoud(out, 2.0f), "") << mode;
    EXPECT_EQ(harness::FirstNonFinite(out), "") << mode;
  }
}

// The flanger frame by frame as the algorithm states it: the sweep's delays worked out every
// frame, the cubic read of the line at write index - delay - 2, the saturated, DC-blocked
// feedback. Knobs as block controls, one value each for the whole render.
struct FlangerKnobs {
  float freq, depth, pos, feedback, spread, phase, mode;
};

std::vector<std::vector<float>> ReferenceFlanger(const std::vector<float>& in1,
                                                 const std::vector<float>& in2,
                                                 const FlangerKnobs& c, float rate, int32_t block) {
  const float maxDelay = std::fmax(0.01f * rate, 2.0f);
  int32_t size = 1;
  while (size < static_cast<int32_t>(2.0f * maxDelay + 4.0f)) size *= 2;
  const int32_t mask = size - 1;
  std::vector<float> lines[2] = {std::vector<float>(size), std::vector<float>(size)};
  const float highPass = std::fmin(251.32742f / rate, 1.0f);
  const float base = std::fmin(c.pos * rate, maxDelay);
  const float depth = c.depth * maxDelay;
  const float spread = 0.5f - 0.5f * c.spread;
  const float pol = c.mode >= 0.75f ? -1.0f : 1.0f;
  const float gFb = FastSqrt(c.feedback);
  const float gIn = FastSqrt(1.0f - 0.95f * c.feedback * c.feedback);
  const float inc = c.freq / rate;
  const float k = std::fmin(8.0f * inc, 1.0f);
  float delay[2] = {0.0f, 0.0f};
  float low[2] = {0.0f, 0.0f};
  float offset = 1e-8f;
  float phase = 0.0f;
  int32_t w = 0;
  std::vector<std::vector<float>> out = {std::vector<float>(in1.size()),
                                         std::vector<float>(in1.size())};
  for (size_t n = 0; n < in1.size(); ++n) {
    if (n % block == 0) {
      offset = -offset;
      for (int side = 0; side < 2; ++side) {
        delay[side] += offset;
        low[side] += offset;
      }
    }
    w = (w + 1) & mask;
    phase += inc;
    phase -= std::floor(phase);
    float wet[2];
    for (int side = 0; side < 2; ++side) {
      float turn = side == 0 ? phase : phase + c.phase;
      turn -= std::floor(turn);
      // The shared table's half-amplitude cosine.
      const float target = base + depth * (TableCos(turn) + 0.5f);
      delay[side] += (target - delay[side]) * k;
      const double position = w - static_cast<double>(delay[side]) - 2.0;
      const auto i = static_cast<int32_t>(std::floor(position));
      const double f = position - i;
      const std::vector<float>& line = lines[side];
      const double a = line[(i - 1) & mask], b = line[i & mask], cc = line[(i + 1) & mask],
                   d = line[(i + 2) & mask];
      wet[side] = pol * static_cast<float>(
                            b + f * (cc - a / 3 - b / 2 - d / 6 +
                                     f * ((a + cc) / 2 - b + f * ((b - cc) / 2 + (d - a) / 6))));
    }
    const float x[2] = {in1[n], in2[n]};
    for (int side = 0; side < 2; ++side) {
      const float dry = lines[side][(w - 2) & mask];
      out[side][n] = 0.5f * ((1.0f - spread) * wet[side] + spread * wet[1 - side] + dry);
      const float h = CompandClip(x[side] * gIn + wet[side] * gFb) - low[side];
      low[side] += highPass * h;
      lines[side][w] = h;
    }
  }
  return out;
}

// Sweeps of every speed, depth, offset and polarity, with feedback, in blocks of several
// lengths: the outputs follow the frame-by-frame algorithm within single-precision rounding.
TEST_F(ChorusTest, FlangerFollowsTheFrameByFrameAlgorithm) {
  const struct {
    FlangerKnobs knobs;
    int32_t block;
  } cases[] = {{{2.0f, 1.0f, 0.0f, 0.5f, 1.0f, 0.5f, 0.0f}, 64},
               {{0.3f, 0.6f, 0.004f, 0.9f, 0.3f, 0.25f, 1.0f}, 37},
               {{5.0f, 0.2f, 0.01f, 0.2f, 0.0f, 0.0f, 1.0f}, 1},
               {{1.0f, 0.05f, 0.0f, 1.0f, 0.7f, 0.9f, 0.0f}, 7}};
  constexpr int32_t kFrames = 44100;
  auto in1 = Sine(kFrames, 300.0f, 44100.0f);
  auto in2 = Sine(kFrames, 210.0f, 44100.0f);
  for (float& x : in1) x *= 0.5f;
  for (float& x : in2) x *= 0.5f;
  for (const auto& c : cases) {
    ModuleHarness h(new VFlangerS());
    h.SetControl("Freq", c.knobs.freq);
    h.SetControl("Depth", c.knobs.depth);
    h.SetControl("Pos", c.knobs.pos);
    h.SetControl("Feedback", c.knobs.feedback);
    h.SetControl("Spread", c.knobs.spread);
    h.SetControl("Phase", c.knobs.phase);
    h.SetControl("Mode", c.knobs.mode);
    h.SetAudioInput(VFlangerS::kIn1, in1);
    h.SetAudioInput(VFlangerS::kIn2, in2);
    const auto out = h.Render(kFrames, c.block);
    const auto expected = ReferenceFlanger(in1, in2, c.knobs, 44100.0f, c.block);
    for (int32_t side = 0; side < 2; ++side) {
      const auto& got = out.Audio(side == 0 ? VFlangerS::kOut1 : VFlangerS::kOut2);
      for (int32_t n = 0; n < kFrames; ++n) {
        ASSERT_NEAR(got[n], expected[side][n], 2e-5f)
            << "frame " << n << ", side " << side << ", freq " << c.knobs.freq << ", block "
            << c.block;
      }
    }
  }
}

// The suite above builds the shared tables first. Each test suite runs in a process of its
// own, so here the modules meet them as a host's first instance does: only as the modules
// themselves build them. Without them the taps would not sweep.
class ChorusOnItsOwn : public ::testing::Test {
 protected:
  harness::SharedBuffersScope m_buffers;
};

// The chorus's wet part of a 1 kHz sine is the sum of taps gliding apart and together, so its
// level swells and falls; taps standing still would give it one level throughout.
TEST_F(ChorusOnItsOwn, TheTapsSweep) {
  constexpr float kRate = 44100.0f;
  constexpr int32_t kFrames = 44100;
  ModuleHarness h(new VChorusS());
  Seed<VChorusS>(h);
  h.SetControl("Depth", 1.0f);
  h.SetControl("Freq", 5.0f);
  const auto sine = Sine(kFrames, 1000.0f, kRate);
  h.SetAudioInput(0, sine);
  h.SetAudioInput(1, sine);
  const auto out = h.Render(kFrames, 64);
  float quietest = 1e30f;
  float loudest = 0.0f;
  constexpr int32_t kWindow = 441;  // 10 ms
  for (int32_t start = kFrames / 4; start + kWindow <= kFrames; start += kWindow) {
    double sum = 0.0;
    for (int32_t n = start; n < start + kWindow; ++n) {
      const double wet = out.Audio(0)[n] - 0.5 * sine[n];
      sum += wet * wet;
    }
    const float rms = static_cast<float>(std::sqrt(sum / kWindow));
    ASSERT_TRUE(std::isfinite(rms)) << start;
    quietest = std::min(quietest, rms);
    loudest = std::max(loudest, rms);
  }
  EXPECT_GT(loudest, 1.5f * quietest);
}

// The flanger's glided delay follows the sweep between its base and the full depth.
TEST_F(ChorusOnItsOwn, TheFlangersDelaySweeps) {
  ModuleHarness h(new VFlangerS());
  h.SetControl("Depth", 1.0f);
  h.SetControl("Freq", 5.0f);
  float shortest = 1e30f;
  float longest = 0.0f;
  for (int32_t block = 0; block < 200; ++block) {  // about 0.3 s, one and a half cycles
    h.Render(64, 64);
    const float delay = StateOf<VFlangerS>(h).delayL;
    ASSERT_TRUE(std::isfinite(delay)) << block;
    shortest = std::min(shortest, delay);
    longest = std::max(longest, delay);
  }
  EXPECT_GT(longest - shortest, 0.5f * StateOf<VFlangerS>(h).maxDelay);
}

}  // namespace
}  // namespace VDSP::fx_test
