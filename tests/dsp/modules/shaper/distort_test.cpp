/*
 * Checks VDistort at two levels: renders of the whole module, compared with the input, with each
 * other or with measured tones, and direct calls of DistortCurve on single samples. The traits
 * give the bounds for the generic conformance tests and must be specialised before anything
 * instantiates ModuleTraits<VDistort>. The later tests share a fixture that prepares the shared
 * buffers and tables first. RenderShaper builds a fresh harness per call, so no filter state
 * passes from one render to the next.
 */
#include "dsp/modules/shaper/distort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <initializer_list>
#include <utility>
#include <vector>

#include "dsp/core/tables.h"
#include "dsp/harness/module_conformance.h"
#include "dsp/harness/module_harness.h"
#include "dsp/kernels/voice_lanes.h"
#include "dsp/modules/shaper/shaper_measure.h"

namespace VDSP::harness {

// "Off" passes the input; every curve stays within +-3 (the asymmetric ones within 1), the
// post filters at most double it, "Level" is at most +10 dB.
template <>
struct ModuleTraits<VDistort> : ProcessingModuleTraits {
  static constexpr float kInRangeGainBound = 1.0f;
  static constexpr float kBoundOffset = 7.0f;
};

}  // namespace VDSP::harness

namespace VDSP {
namespace {

VELMORIN_MODULE_CONFORMANCE(VDistort);

using shapertest::RenderShaper;

class Distort : public ::testing::Test {
 protected:
  // Runs ahead of each test body, so Curves, which calls DistortCurve without building a module,
  // also finds the tables initialised.
  void SetUp() override { InitSharedTables(); }
  harness::SharedBuffersScope m_buffers;
};

TEST_F(Distort, OffIsBitExact) {
  const std::vector<float> in = harness::TestSignal(300, 3);
  const auto out = RenderShaper(
      new VDistort(),
      {{"Mode", 0.0f}, {"Drive", 40.0f}, {"EQ-Gain", 20.0f}, {"Level", 10.0f}, {"Post-HP", 2.0f}},
      in);
  for (size_t i = 0; i < in.size(); ++i) ASSERT_EQ(out[i], in[i]) << i;
  // A mode below the range has to land on "Off" too, not on an index before the first curve.
  const auto negative = RenderShaper(new VDistort(), {{"Mode", -2.0f}}, in);
  EXPECT_EQ(negative, in);
}

TEST_F(Distort, ModeValuesSelectByRoundingWithAQuarterBias) {
  const std::vector<float> in = harness::TestSignal(256, 5);
  struct Case {
    float mode, same;
  };
  // With a quarter taken off before rounding, 1.8 becomes 1.55 and selects 2, 1.2 becomes 0.95 and
  // selects 1, and 9.5 becomes 9.25 and selects 9. 10 lies past the end and has to render like 9.
  for (const Case c : {Case{9.5f, 9.0f}, Case{10.0f, 9.0f}, Case{1.8f, 2.0f}, Case{1.2f, 1.0f}}) {
    const auto a = RenderShaper(new VDistort(), {{"Mode", c.mode}, {"Drive", 12.0f}}, in);
    const auto b = RenderShaper(new VDistort(), {{"Mode", c.same}, {"Drive", 12.0f}}, in);
    EXPECT_EQ(a, b) << c.mode;
  }
}

TEST_F(Distort, DefaultsPassASmallSineAtAbout045) {
  // The extra 4410 frames let the filters settle and are skipped by the measurement, which then
  // spans one second, exactly 1000 periods. The amplitude of 0.01 keeps the curve close to its
  // linear part.
  const auto in = shapertest::Sine(44100 + 4410, 1000.0, 44100.0, 0.01);
  const auto out = RenderShaper(new VDistort(), {}, in);
  const double gain = shapertest::ToneAmplitude(out, 4410, 44100, 1000.0, 44100.0) / 0.01;
  EXPECT_NEAR(gain, 0.45, 0.01);
}

TEST_F(Distort, Curves) {
  struct Case {
    const char* name;
    int32_t mode;
    // d, r and x go to DistortCurve in this order; a tolerance of 0 demands the exact value.
    float d, r, x, out, tolerance;
  };
  // The OD row follows x - x^3/4 + x|x|^3/16: 0.5 - 0.03125 + 0.00390625 = 0.47265625. The
  // asymmetric curves level off at 0.1875 above and -1 below. The Shaper rows treat x = 1 as half
  // a turn, and NaN or infinite input has to give 0. At 1e12 floats lie 65536 apart, so x is an
  // even whole number, full turns, and the sine is 0.
  const Case kCases[] = {
      {"Tubedrive 0.5 exactly", VDistort::kTubedrive, 1, 0, 0.5f, 0.5f, 0.0f},
      {"Tubedrive 0", VDistort::kTubedrive, 1, 0, 0.0f, 0.0f, 0.0f},
      {"Tubedrive top", VDistort::kTubedrive, 1, 0, 3.5f, 1.0f, 0.0f},
      {"Tubedrive bottom", VDistort::kTubedrive, 1, 0, -64.0f, -1.0f, 0.0f},
      {"Tubedrive huge", VDistort::kTubedrive, 1, 0, FLT_MAX, 1.0f, 0.0f},
      {"Tubedrive huge negative", VDistort::kTubedrive, 1, 0, -FLT_MAX, -1.0f, 0.0f},
      {"OD", VDistort::kOD, 1, 0, 0.5f, 0.47265625f, 1e-7f},
      {"OD-Asym top", VDistort::kODAsym, 1, 0, 100.0f, 0.1875f, 0.0f},
      {"OD-Asym bottom", VDistort::kODAsym, 1, 0, -100.0f, -1.0f, 0.0f},
      {"OD-Asym linear", VDistort::kODAsym, 1, 0, -0.5f, -0.5f, 0.0f},
      {"Dist-Asym top", VDistort::kDistAsym, 1, 0, 1e6f, 0.1875f, 1e-6f},
      {"Dist-Asym bottom", VDistort::kDistAsym, 1, 0, -1e6f, -1.0f, 1e-6f},
      {"Dist", VDistort::kDist, 1, 0, -1.0f, -0.5f, 1e-7f},
      {"Half-Rect at 30 dB", VDistort::kHalfRect, 31.6f, 1, -0.2f, 0.0f, 0.0f},
      {"Half-Rect at 30 dB, positive", VDistort::kHalfRect, 1, 1, 0.3f, 0.3f, 0.0f},
      {"Half-Rect huge", VDistort::kHalfRect, 1, 0, 1e30f, 1.0f, 0.0f},
      {"Full-Rect at 30 dB", VDistort::kFullRect, 1, 1, -0.3f, 0.3f, 1e-7f},
      {"Shaper-Sin quarter turn", VDistort::kShaperSin, 1, 0, 0.5f, 1.0f, 1e-6f},
      {"Shaper-Sin half turn", VDistort::kShaperSin, 1, 0, 1.0f, 0.0f, 1e-6f},
      {"Shaper-Tri quarter turn", VDistort::kShaperTri, 1, 0, 0.5f, 1.0f, 1e-6f},
      {"Shaper-Sin NaN", VDistort::kShaperSin, 1, 0, NAN, 0.0f, 1e-6f},
      {"Shaper-Tri infinite", VDistort::kShaperTri, 1, 0, INFINITY, 0.0f, 1e-6f},
      {"Shaper-Sin beyond 2^32", VDistort::kShaperSin, 1, 0, 1e12f, 0.0f, 1e-6f},
  };
  for (const Case& c : kCases) {
    const float y = DistortCurve(c.mode, c.d, c.r, c.x);
    // A NaN result fails here as well, since no comparison with NaN holds.
    EXPECT_NEAR(y, c.out, c.tolerance) << c.name;
  }
  // "Tubedrive" stays finite and within +-1 for any finite input.
  for (float x = -1e6f; x <= 1e6f; x += 997.13f) {
    const float y = DistortCurve(VDistort::kTubedrive, 1000.0f, 0.0f, x);
    ASSERT_TRUE(std::isfinite(y) && std::fabs(y) <= 1.0f) << x;
  }
}

TEST_F(Distort, NonFiniteSamplesLeaveTheFiltersWorking) {
  // Starts at 1 because mode 0 hands the input through, NaN included.
  for (int32_t mode = 1; mode < VDistort::kModeCount; ++mode) {
    // FLT_MAX is finite but overflows to infinity under any gain above about 1, so it tests the
    // stages behind the input as well.
    std::vector<float> in = {NAN, INFINITY, -INFINITY, FLT_MAX, -FLT_MAX};
    const std::vector<float> tail = shapertest::Sine(512, 1000.0, 44100.0, 0.5);
    in.insert(in.end(), tail.begin(), tail.end());
    const auto out = RenderShaper(new VDistort(), {{"Mode", static_cast<float>(mode)}}, in);
    for (float y : out) ASSERT_TRUE(std::isfinite(y)) << mode;
    // The two samples lie 9 frames apart, about 73 degrees of the 44.1-frame period, so a working
    // sine cannot be zero at both. A filter stuck at zero gives a sum of 0 and fails.
    EXPECT_GT(std::fabs(out.back()) + std::fabs(out[out.size() - 10]), 0.0f) << mode;
  }
}

// The asymmetric curve makes a second harmonic; reported.
TEST_F(Distort, ReportsTheSecondHarmonicOfODAsym) {
  constexpr double kRate = 44100.0;
  const auto in = shapertest::Sine(44100 + 4410, 1000.0, kRate, 0.5);
  const auto y = RenderShaper(new VDistort(), {{"Mode", 3.0f}}, in);
  const double h2 = shapertest::HarmonicDbc(y, 4410, 1000.0, 2, kRate);
  // A curve with odd symmetry makes only odd harmonics, so a second harmonic above a thousandth of
  // the fundamental shows the asymmetry.
  EXPECT_GT(h2, -60.0);
  std::printf("A-Distort OD-Asym, 1 kHz sine amplitude 0.5, defaults: 2nd harmonic %.1f dBc\n", h2);
}

// "Tubedrive" shapes whole chunks of a block and runs the EQ of one chunk beside the post
// filters of the one before: blocks of any length, one or several chunks with a short last
// one, four or eight frames at a time, render the same signal (up to the rounding of the
// filters' once-per-block guard against subnormal values).
TEST_F(Distort, TubedriveRendersAlikeInBlocksOfAnyLength) {
  const std::vector<float> in = harness::TestSignal(1024, 11);
  const std::initializer_list<std::pair<const char*, float>> knobs = {
      {"Drive", 12.0f}, {"EQ-Gain", 9.0f}, {"EQ-Q", 3.0f}, {"Post-HP", 0.0f}, {"Post-LP", 1.0f}};
  const auto render = [&](std::vector<int32_t> blocks, bool wide = true) {
    // The setting outlasts the harness, so it is made before the module is built and switched back
    // on after the render; otherwise a narrow render would slow or alter what later tests
    // exercise.
    lanes::AllowWideLanes(wide);
    harness::ModuleHarness h(new VDistort(), {.maxBlockFrames = 512});
    for (const auto& [name, value] : knobs) h.SetControl(name, value);
    h.SetAudioInput(0, in);
    std::vector<float> out = h.RenderBlocks(blocks).Audio(0);
    lanes::AllowWideLanes(true);
    return out;
  };
  const std::vector<float> whole = render({512, 512});
  // Eight frames at a time (where the processor has AVX2) give the bits of four.
  EXPECT_EQ(render({512, 512}, false), whole);
  // The lengths add up to 1024, the same total as 512 + 512, and none exceeds maxBlockFrames. 63,
  // 64 and 65 straddle a power of two, while 1 and 2 are shorter than one group of four frames.
  const std::vector<float> pieces = render({1, 63, 64, 65, 129, 200, 2, 500});
  ASSERT_EQ(whole.size(), pieces.size());
  float peak = 0.0f;
  for (size_t i = 0; i < whole.size(); ++i) {
    ASSERT_NEAR(whole[i], pieces[i], 1e-5f) << i;
    peak = std::max(peak, std::fabs(whole[i]));
  }
  // Guards against two silent renders agreeing with each other.
  EXPECT_GT(peak, 0.1f);
}

}  // namespace
}  // namespace VDSP
