#include "dsp/core/fet_compressor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using VDSP::VFETCompressorCore;

constexpr int kBlock = 256;

void RunSine(VFETCompressorCore& core, float level, int blocks, std::vector<float>* out = nullptr) {
  std::vector<float> in(kBlock), l(kBlock), r(kBlock);
  for (int b = 0; b < blocks; ++b) {
    for (int i = 0; i < kBlock; ++i) in[i] = level * std::sin(0.0628f * (b * kBlock + i));
    core.ProcessStereo(in.data(), in.data(), in.data(), in.data(), l.data(), r.data(), kBlock);
  }
  if (out != nullptr) *out = l;
}

// With silence the capacitor settles at the bias voltage when the diode is shut (attack 1), and
// above it for slower attacks, where the diode still conducts a little.
TEST(FETCompressor, SilenceSettlesAtTheBias) {
  struct Case {
    float attack;
    float voltage;
  };
  const Case cases[] = {{1.0f, -0.093f}, {0.5f, -0.053f}};
  for (const Case& c : cases) {
    VFETCompressorCore core;
    core.SetSampleRate(44100.0f);
    core.SetAttack(c.attack);
    core.SetRelease(0.5f);
    std::vector<float> out;
    RunSine(core, 0.0f, 2000, &out);
    for (float y : out) EXPECT_EQ(y, 0.0f);
    EXPECT_NEAR(core.GetCapacitorVoltage(), c.voltage, 0.003f) << c.attack;
  }
  VFETCompressorCore core;
  EXPECT_NEAR(core.GetBias(), -0.093f, 0.001f);
}

TEST(FETCompressor, RatioSwitchesSetTheSideChainScale) {
  const float expected[] = {
      103000.0f / 283000.0f, 159000.0f / 283000.0f, 215000.0f / 283000.0f, 1.0f, 1.0f, 1.0f};
  const int indexes[] = {0, 1, 2, 3, 4, -1};
  for (int i = 0; i < 6; ++i) {
    VFETCompressorCore core;
    core.SetRatioIndex(indexes[i]);
    EXPECT_NEAR(core.GetSidechainScale(), expected[i], 1e-6f) << indexes[i];
  }
}

// Peak gain in dB of a settled sine, and the capacitor voltage; the core's reading of the
// last block when asked for.
std::pair<float, float> ToneGain(int ratio, float level, float* reading = nullptr) {
  VFETCompressorCore core;
  core.SetSampleRate(44100.0f);
  core.SetAttack(0.5f);
  core.SetRelease(0.5f);
  core.SetInputGain(0.8f);
  core.SetOutputGain(1.0f);
  core.SetRatioIndex(ratio);
  std::vector<float> out;
  RunSine(core, level, 200, &out);
  float peak = 0.0f;
  for (float y : out) peak = std::fmax(peak, std::fabs(y));
  if (reading != nullptr) *reading = core.GainReduction();
  return {20.0f * std::log10(peak / level), core.GetCapacitorVoltage()};
}

// Louder input pulls the capacitor up and the gain down, more with more ratio switches closed.
TEST(FETCompressor, LoudInputIsCompressed) {
  for (int ratio : {0, 3}) {
    const auto quiet = ToneGain(ratio, 0.001f);
    const auto loud = ToneGain(ratio, 1.0f);
    EXPECT_LT(loud.first, quiet.first - 8.0f) << ratio;
    EXPECT_GT(loud.second, quiet.second + 1.0f) << ratio;
  }
  EXPECT_LT(ToneGain(3, 1.0f).first - ToneGain(3, 0.001f).first,
            ToneGain(0, 1.0f).first - ToneGain(0, 0.001f).first - 3.0f);
}

TEST(FETCompressor, SettersKeepValuesUsable) {
  VFETCompressorCore core;
  core.SetSampleRate(44100.0f);
  core.SetAttack(0.0f);
  core.SetRelease(-3.0f);
  core.SetMix(0.0f);
  std::vector<float> in(kBlock), l(kBlock), r(kBlock);
  for (int i = 0; i < kBlock; ++i) in[i] = (i & 16) ? 1.0f : -1.0f;
  core.ProcessStereo(in.data(), in.data(), in.data(), in.data(), l.data(), r.data(), kBlock);
  for (int i = 0; i < kBlock; ++i) EXPECT_EQ(l[i], in[i]);  // mix 0 passes the input
  EXPECT_TRUE(std::isfinite(core.GetCapacitorVoltage()));
  const float before = core.GetCapacitorVoltage();
  core.ProcessStereo(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(core.GetCapacitorVoltage(), before);
}

// The node solver and the diode solver end finite for any finite input, and the diode current
// satisfies its equation where the iteration converges.
TEST(FETCompressor, SolversStayFinite) {
  for (float x : {0.0f, 1e-6f, 0.5f, -0.5f, 3.0f, -3.0f, 100.0f, -100.0f, 1e4f, -1e4f}) {
    for (float s : {-1.0f, -0.093f, 0.0f, 0.5f, 5.0f}) {
      EXPECT_TRUE(std::isfinite(VDSP::SolveFetNode(x, s))) << x << " " << s;
    }
  }
  for (float a : {-1.0f, 0.0f, 1e-3f, 0.5f, 10.0f, 1e6f}) {
    const float i = VDSP::SolveDiodeCurrent(a, 10000.0f, 0.025f, 1e-9f);
    EXPECT_TRUE(std::isfinite(i)) << a;
    EXPECT_GE(i, 0.0f) << a;
  }
  const float i = VDSP::SolveDiodeCurrent(0.5f, 10000.0f, 0.025f, 1e-9f);
  EXPECT_NEAR(i * 10000.0f + 0.025f * std::log((i + 1e-9f) / 1e-9f), 0.5f, 1e-3f);
}

}  // namespace

namespace {

// The reading follows the measured reduction of a settled tone (its gain against that of a
// quiet tone) within 1 dB, for every ratio.
TEST(FETCompressor, ReadingTracksTheMeasuredReduction) {
  for (int ratio : {0, 2, 4}) {
    const float quiet = ToneGain(ratio, 0.001f).first;
    float last = -1.0f;
    for (float level : {0.01f, 0.03f, 0.1f, 0.3f, 1.0f}) {
      float meter = 0.0f;
      const float reduction = quiet - ToneGain(ratio, level, &meter).first;
      const float reading = meter / VFETCompressorCore::kReadingPerDb;
      EXPECT_NEAR(reading, reduction, 1.0f) << "ratio " << ratio << " level " << level
                                            << " reading " << reading << " measured " << reduction;
      EXPECT_GE(reading, last);
      last = reading;
    }
  }
}

}  // namespace

namespace {

// The node solve starts from the divider's small-signal solution, so inputs far above full
// scale land on the physical root near x / (73 + 48 s) (from the input itself the iteration
// ran off to -1e24 at x = 100), and the fast solve agrees with the full one.
TEST(FETCompressor, FastNodeSolveMatchesTheFullSolve) {
  const float gates[] = {-0.5f, -0.093f, 0.0f, 0.7f, 2.0f, 6.0f, 40.0f};
  const float inputs[] = {0.0f, 1e-6f, -3e-4f, 0.01f, -0.2f, 0.9f, -1.0f, 2.5f, -8.0f, 30.0f};
  for (float s : gates) {
    for (float x : inputs) {
      const float full = VDSP::SolveFetNode(x, s);
      const float fast = VDSP::SolveFetNodeFast(x, s);
      EXPECT_NEAR(fast, full, 4e-6f * std::fabs(full) + 1e-12f) << x << " " << s;
    }
  }
  struct Loud {
    float x, s;
  };
  for (const Loud c : {Loud{100.0f, 0.0f}, Loud{-100.0f, 0.0f}, Loud{100.0f, 1.0f}}) {
    const float v = VDSP::SolveFetNode(c.x, c.s);
    EXPECT_NEAR(v, c.x / (73.0f + 48.0f * c.s), 0.02f * std::fabs(v)) << c.x << " " << c.s;
    EXPECT_EQ(VDSP::SolveFetNodeFast(c.x, c.s), v);
  }
}

TEST(FETCompressor, TabulatedDiodeMatchesTheSolve) {
  for (float a = -0.1f; a < 12.0f; a = a < 0.6f ? a + 0.00137f : a * 1.013f) {
    const float full = VDSP::SolveDiodeCurrent(a, 10000.0f, 0.025f, 1e-9f);
    const float fast = VDSP::SolveAttackDiodeFast(a);
    ASSERT_NEAR(fast, full, 5e-6f * full + 1e-12f) << a;  // below 1 pA both are rounding
  }
  EXPECT_EQ(VDSP::SolveAttackDiodeFast(NAN), 0.0f);
}

// The block as the module renders it follows the block of full solves sample by sample, from
// gentle to deep reduction, for each ratio item and attack.
TEST(FETCompressor, TabulatedBlockFollowsTheFullSolve) {
  struct Case {
    int ratio;
    float input, attack, release, level;
  };
  const Case cases[] = {{0, 0.0f, 0.0001f, 0.0001f, 1.0f},
                        {0, 0.8f, 0.5f, 0.5f, 0.3f},
                        {2, 1.0f, 0.2f, 0.9f, 1.0f},
                        {4, 0.8f, 1.0f, 0.3f, 0.05f},
                        {3, 0.6f, 0.0001f, 1.0f, 4.0f}};
  for (const Case& c : cases) {
    VFETCompressorCore fast;
    VFETCompressorCore full;
    for (VFETCompressorCore* core : {&fast, &full}) {
      core->SetSampleRate(44100.0f);
      core->SetRatioIndex(c.ratio);
      core->SetInputGain(c.input);
      core->SetAttack(c.attack);
      core->SetRelease(c.release);
    }
    std::vector<float> in(kBlock), fastL(kBlock), fastR(kBlock), fullL(kBlock), fullR(kBlock);
    uint32_t seed = 7;
    float peak = 0.0f;
    for (int b = 0; b < 64; ++b) {
      for (int i = 0; i < kBlock; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const float noise = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
        in[i] = c.level * (0.7f * std::sin(0.0628f * (b * kBlock + i)) + 0.3f * noise);
      }
      fast.ProcessStereo(in.data(), in.data(), in.data(), in.data(), fastL.data(), fastR.data(),
                         kBlock);
      full.ProcessStereoFullSolve(in.data(), in.data(), fullL.data(), fullR.data(), kBlock);
      for (float y : fullL) peak = std::fmax(peak, std::fabs(y));
      for (int i = 0; i < kBlock; ++i) {
        ASSERT_NEAR(fastL[i], fullL[i], 1e-4f * peak) << "ratio " << c.ratio << " frame " << i;
        ASSERT_EQ(fastL[i], fastR[i]);
      }
      ASSERT_NEAR(fast.GetCapacitorVoltage(), full.GetCapacitorVoltage(), 1e-4f) << c.ratio;
    }
    EXPECT_NEAR(fast.GainReduction(), full.GainReduction(), 0.005f) << c.ratio;
  }
}

}  // namespace
