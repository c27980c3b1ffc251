/*
 * Tests the tube stage at three levels: the plate table and its grid solver called directly, the
 * state a voice reaches after rendering, and the audio itself. A harness renders the node while
 * CommonOf reaches into a voice's kernel state, so a test can read or set fields between renders.
 * The traits specialisation gives the generic conformance suite its output limit. The last test
 * renders each voice alone first and then in groups, and compares the results exactly.
 */
#include "dsp/modules/shaper/tube_stage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "dsp/engine/port_control_in.h"
#include "dsp/harness/module_conformance.h"
#include "dsp/harness/module_harness.h"
#include "dsp/kernels/voice_lanes.h"
#include "dsp/modules/shaper/shaper_measure.h"

namespace VDSP::harness {

// The plate swings within 61 .. 251 V; the coupling high-pass may double the swing; "Amp" is
// at most 1 in range.
template <>
struct ModuleTraits<TubeStageKettu2> : ProcessingModuleTraits {
  // With a gain of zero the permitted output does not grow with the input; the whole limit is the
  // offset below.
  static constexpr float kInRangeGainBound = 0.0f;
  // The plate swing is 251 - 61 = 190 V; doubled by the high-pass it is 380 V, and "Amp" at 1
  // leaves it there, so 400 leaves a margin of 20.
  static constexpr float kBoundOffset = 400.0f;
};

}  // namespace VDSP::harness

namespace VDSP {
namespace {

VELMORIN_MODULE_CONFORMANCE(TubeStageKettu2);

class TubeStage : public ::testing::Test {
 protected:
  // As a fixture member it is built before the test body and destroyed after it, so it outlives
  // each harness declared inside a test.
  harness::SharedBuffersScope m_buffers;
};

// Returns a reference into the live state, not a snapshot: it shows what later renders do and lets
// a test set the seed. It must not be used once the harness is gone.
TubeStageKettu2Common& CommonOf(harness::ModuleHarness& h, int32_t voice = 0) {
  return static_cast<TubeStageKettu2*>(h.Node())->GetKernelVoice(voice)->GetState().common;
}

TEST_F(TubeStage, PlateTableOfTheDefaultGrid) {
  harness::ModuleHarness h(new TubeStageKettu2());
  const TubeStageKettu2Common& c = CommonOf(h);
  EXPECT_NEAR(c.Table(0), 143.9f, 0.2f);
  EXPECT_NEAR(c.Table(998), 111.8f, 0.2f);
  EXPECT_NEAR(c.Table(-1000), 250.9f, 0.1f);
  EXPECT_NEAR(c.SolveGridVoltage(0.0f, 0.0f), -0.37f, 0.01f);
  // Table indices are hundredths of a volt, so 9.98 V here belongs to entry 998 above, and 0 V to
  // entry 0.
  EXPECT_NEAR(c.SolveGridVoltage(9.98f, 0.0f), 0.155f, 0.01f);
  // Lookups beyond the table, infinite or NaN stay on its ends.
  EXPECT_EQ(c.PlateVoltage(1e9f), c.Table(998));
  EXPECT_EQ(c.PlateVoltage(INFINITY), c.Table(-999));
  EXPECT_EQ(c.PlateVoltage(-INFINITY), c.Table(-999));
  EXPECT_EQ(c.PlateVoltage(NAN), c.Table(-999));
  // 1e9 still fits an int32 and lands on the upper end; 3e9 exceeds 2147483647 and, like the
  // infinities and NaN, must land on the lower end although it is positive.
  EXPECT_EQ(c.PlateVoltage(3e9f), c.Table(-999));
}

TEST_F(TubeStage, SettlesAtItsOperatingPoint) {
  harness::ModuleHarness h(new TubeStageKettu2());
  // 88200 samples are two seconds at 44.1 kHz, time for the slow cathode voltage to reach its
  // resting value.
  h.SetAudioInput(0, shapertest::Constant(88200, 0.0f));
  const auto out = h.Render(88200, 64).Audio(0);
  const TubeStageKettu2Common& c = CommonOf(h);
  EXPECT_NEAR(c.m_vk, 1.41f, 0.02f);
  EXPECT_NEAR(c.PlateVoltage((c.m_g - c.m_vk) * 100.0f), 198.9f, 0.3f);
  // The plate rests near 199 V, yet the settled output must be almost zero: the constant part may
  // not pass the coupling high-pass.
  EXPECT_LT(std::fabs(out.back()), 1e-3f);
}

TEST_F(TubeStage, OnlyRiAndIsRebuildTheTable) {
  harness::ModuleHarness h(new TubeStageKettu2());
  const TubeStageKettu2Common& c = CommonOf(h);
  h.SetAudioInput(0, shapertest::Constant(64 * 20, 0.1f));
  h.Render(64, 64);
  // The baseline is read after a first render, so builds made during construction or the first
  // block do not count against the cases.
  const int32_t builds = c.m_tableBuilds;
  struct Case {
    const char* port;
    float value;
    bool rebuilds;
  };
  const Case kCases[] = {
      {"Drive", 1.5f, false}, {"Amp", 0.5f, false}, {"Rk", 11.0f, false}, {"HiShelf", 9.0f, false},
      {"HP", 6.0f, false},    {"Ri", 15.0f, true},  {"Is", -15.0f, true},
  };
  // Values set by earlier cases stay in place and the count is cumulative: it stays at the
  // baseline for the first five ports, then "Ri" makes it one more and "Is" two more.
  int32_t expected = builds;
  for (const Case& k : kCases) {
    h.SetControl(k.port, k.value);
    h.Render(64, 64);
    if (k.rebuilds) ++expected;
    EXPECT_EQ(c.m_tableBuilds, expected) << k.port;
  }
}

TEST_F(TubeStage, SeedsDitherAndEmptyBlocks) {
  harness::ModuleHarness h(new TubeStageKettu2(), {.voices = 2});
  TubeStageKettu2Common& a = CommonOf(h, 0);
  TubeStageKettu2Common& b = CommonOf(h, 1);
  EXPECT_NE(a.m_seed, b.m_seed);  // voices made one after the other
  a.m_seed = 99;
  h.Reset();
  // A copy by value is needed because `a` refers to the live state and would change along with the
  // render.
  const TubeStageKettu2Common before = a;
  const int32_t empty[] = {0};
  // A block of zero frames must still advance the random state and the grid voltage.
  h.RenderBlocks(empty);
  EXPECT_NE(a.m_random, before.m_random);
  EXPECT_NE(a.m_g, before.m_g);
}

TEST_F(TubeStage, LargeInputsSaturateFinitely) {
  // The plain 5 and -5 come last so that they run on whatever state the NaN and the infinity left
  // behind; a poisoned filter state would show there.
  const auto out = shapertest::RenderShaper(new TubeStageKettu2(), {{"Drive", 2.0f}, {"Amp", 1.0f}},
                                            {1e6f, -1e6f, 1e30f, NAN, INFINITY, 5.0f, -5.0f});
  for (float y : out) EXPECT_TRUE(std::isfinite(y));
}

// Seven voices of a polyphonic node (groups of 4, or of 8 where the processor has AVX2, one
// partly filled), each with its own input, drive, grid resistor (so its own plate table),
// cathode resistor and level, give the bits of each voice rendered alone. The inputs swing
// past both ends of the table and hold a NaN and an infinity.
TEST_F(TubeStage, GroupedVoicesRenderTheBitsOfVoicesAlone) {
  constexpr int32_t kVoices = 7;
  constexpr int32_t kFrames = 700;
  // The lengths add up to 652, below the 700 input frames, and cover a full block, odd sizes, a
  // single frame and an empty block.
  const int32_t blocks[] = {64, 17, 1, 0, 46, 64, 64, 64, 64, 64, 64, 64, 64, 12};
  auto input = [&](int32_t v) {
    std::vector<float> x = shapertest::Sine(kFrames, 300.0 + 170.0 * v, 44100.0, 2.0 + 3.0 * v);
    // The frame depends on the voice, so lanes of one group meet their NaN at different times
    // (voice 0 at 100, voice 6 at 106) and a leak into a neighbouring lane would show.
    x[100 + v] = NAN;
    x[200 + v] = INFINITY;
    x[300 + v] = -1e30f;
    return x;
  };
  // `voice` is the slot to fill and `source` selects the settings, so source 3 gets the same
  // "Drive" of 1.35 and the same seed in slot 0 of a lone node as in slot 3 of the group.
  auto bind = [&](harness::ModuleHarness& h, int32_t voice, int32_t source) {
    const auto f = static_cast<float>(source);
    // Drive, Ri, Rk, Is and Amp, by port.
    const std::pair<int32_t, float> knobs[] = {{0, 0.6f + 0.25f * f},
                                               {1, 14.0f + 0.5f * f},
                                               {2, 10.5f + 0.2f * f},
                                               {3, -14.0f - 0.2f * f},
                                               {6, 0.2f + 0.1f * f}};
    for (const auto& [port, value] : knobs) h.SetVoiceControl(voice, port, value);
    h.SetVoiceAudioInput(voice, 0, input(source));
    CommonOf(h, voice).m_seed = 500u + static_cast<uint32_t>(source);
  };
  std::vector<std::vector<float>> alone;
  for (int32_t v = 0; v < kVoices; ++v) {
    auto* node = new TubeStageKettu2();
    node->SetPoly(false);
    harness::ModuleHarness h(node, {.maxBlockFrames = 64});
    bind(h, 0, v);
    h.Reset();
    alone.push_back(h.RenderBlocks(blocks).audio[0][0]);
  }
  for (const bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "groups of 8" : "groups of 4");
    lanes::AllowWideLanes(wide);
    harness::ModuleHarness h(new TubeStageKettu2(), {.maxBlockFrames = 64, .voices = kVoices});
    for (int32_t v = 0; v < kVoices; ++v) bind(h, v, v);
    h.Reset();
    const harness::Rendered grouped = h.RenderBlocks(blocks);
    // Restored before the first ASSERT, which leaves the test on failure; otherwise a mismatch
    // could keep wide lanes switched off for later tests.
    lanes::AllowWideLanes(true);
    for (int32_t v = 0; v < kVoices; ++v) {
      const std::vector<float>& a = grouped.audio[0][static_cast<size_t>(v)];
      ASSERT_EQ(a.size(), alone[v].size());
      for (size_t i = 0; i < a.size(); ++i) {
        // An exact comparison, with no tolerance. A NaN would fail it too, since NaN never equals
        // itself.
        ASSERT_EQ(a[i], alone[v][i]) << "voice " << v << " frame " << i;
        ASSERT_TRUE(std::isfinite(a[i])) << "voice " << v << " frame " << i;
      }
    }
  }
}

}  // namespace
}  // namespace VDSP
