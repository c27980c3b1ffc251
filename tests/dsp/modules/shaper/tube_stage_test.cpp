#include "dsp/modules/shaper/tube_stage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/engine/port_control_in.h"
#include "dsp/harness/module_conformance.h"
#include "dsp/harness/module_harness.h"
#include "dsp/modules/shaper/shaper_measure.h"

namespace VDSP::harness {

// The plate swings within 61 .. 251 V; the coupling high-pass may double the swing; "Amp" is
// at most 1 in range.
template <>
struct ModuleTraits<TubeStageKettu2> : ProcessingModuleTraits {
  static constexpr float kInRangeGainBound = 0.0f;
  static constexpr float kBoundOffset = 400.0f;
};

}  // namespace VDSP::harness

namespace VDSP {
namespace {

VELMORIN_MODULE_CONFORMANCE(TubeStageKettu2);

class TubeStage : public ::testing::Test {
 protected:
  harness::SharedBuffersScope m_buffers;
};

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
  EXPECT_NEAR(c.SolveGridVoltage(9.98f, 0.0f), 0.155f, 0.01f);
  // Lookups beyond the table, infinite or NaN stay on its ends.
  EXPECT_EQ(c.PlateVoltage(1e9f), c.Table(998));
  EXPECT_EQ(c.PlateVoltage(INFINITY), c.Table(-999));
  EXPECT_EQ(c.PlateVoltage(-INFINITY), c.Table(-999));
  EXPECT_EQ(c.PlateVoltage(NAN), c.Table(-999));
  EXPECT_EQ(c.PlateVoltage(3e9f), c.Table(-999));
}

TEST_F(TubeStage, SettlesAtItsOperatingPoint) {
  harness::ModuleHarness h(new TubeStageKettu2());
  h.SetAudioInput(0, shapertest::Constant(88200, 0.0f));
  const auto out = h.Render(88200, 64).Audio(0);
  const TubeStageKettu2Common& c = CommonOf(h);
  EXPECT_NEAR(c.m_vk, 1.41f, 0.02f);
  EXPECT_NEAR(c.PlateVoltage((c.m_g - c.m_vk) * 100.0f), 198.9f, 0.3f);
  EXPECT_LT(std::fabs(out.back()), 1e-3f);
}

TEST_F(TubeStage, OnlyRiAndIsRebuildTheTable) {
  harness::ModuleHarness h(new TubeStageKettu2());
  const TubeStageKettu2Common& c = CommonOf(h);
  h.SetAudioInput(0, shapertest::Constant(64 * 20, 0.1f));
  h.Render(64, 64);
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
  const TubeStageKettu2Common before = a;
  const int32_t empty[] = {0};
  h.RenderBlocks(empty);
  EXPECT_NE(a.m_random, before.m_random);
  EXPECT_NE(a.m_g, before.m_g);
}

TEST_F(TubeStage, LargeInputsSaturateFinitely) {
  const auto out = shapertest::RenderShaper(new TubeStageKettu2(), {{"Drive", 2.0f}, {"Amp", 1.0f}},
                                            {1e6f, -1e6f, 1e30f, NAN, INFINITY, 5.0f, -5.0f});
  for (float y : out) EXPECT_TRUE(std::isfinite(y));
}

}  // namespace
}  // namespace VDSP
