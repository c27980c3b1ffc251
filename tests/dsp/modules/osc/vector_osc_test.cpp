// The vector oscillators: conformance, the default saw and its level, pitch accuracy and the
// 9-octave hold, band-limiting at 3,520 Hz (on each player form), table choice, gate restarts, the
// table fade, the level ramp, saved curves and steps; the shaper's modes, their tables and the
// block a mode change silences; sweeps of every control.
#include "dsp/modules/osc/vector_osc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "dsp/core/tables.h"
#include "dsp/harness/module_conformance.h"
#include "dsp/harness/module_harness.h"
#include "dsp/kernels/curve_table.h"
#include "dsp/kernels/voice_lanes.h"
#include "dsp/modules/osc/osc_test_driver.h"

template <>
struct VDSP::harness::ModuleTraits<VDSP::VOscVector> : VDSP::harness::DefaultModuleTraits {
  static constexpr bool kQuietWhenIdle = false;
  static constexpr int32_t kWarmUpFrames = 128;
  static constexpr const char* kBlockDependence = "the gain ramps across each block";
  // A level within its range plays the table at most at full scale (the default curves
  // stay within 0 .. 1).
  static constexpr bool kExtremeInputs = true;
  static constexpr float kInRangeGainBound = 0.0f;
  static constexpr float kBoundOffset = 1.0f;
};
template <>
struct VDSP::harness::ModuleTraits<VDSP::VOscVectorShaper> : VDSP::harness::DefaultModuleTraits {
  static constexpr bool kQuietWhenIdle = false;
  static constexpr int32_t kWarmUpFrames = 256;
  static constexpr const char* kBlockDependence = "the gain ramps across each block";
  static constexpr bool kExtremeInputs = true;
  static constexpr float kInRangeGainBound = 0.0f;
  static constexpr float kBoundOffset = 1.0f;
};

using VDSP::VOscVector;
using VDSP::VOscVectorShaper;
VELMORIN_MODULE_CONFORMANCE(VOscVector);
VELMORIN_MODULE_CONFORMANCE(VOscVectorShaper);

namespace VDSP {
namespace {

using harness::ModuleHarness;

class VectorOscTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitSharedTables(); }
  harness::SharedBuffersScope m_buffers;
};

// The frequency of the strongest spectral peak between lo and hi Hz, interpolated between
// bins on the log power (65536 samples from `from`, 0.67 Hz bins).
double PeakFrequency(const std::vector<float>& x, size_t from, double lo, double hi) {
  constexpr size_t kN = 65536;
  const std::vector<double> power = osctest::PowerSpectrum(x, from, kN);
  const double binHz = 44100.0 / kN;
  size_t best = static_cast<size_t>(lo / binHz);
  for (size_t k = best; k < static_cast<size_t>(hi / binHz) && k + 1 < power.size(); ++k) {
    if (power[k] > power[best]) best = k;
  }
  const double a = std::log(power[best - 1]);
  const double b = std::log(power[best]);
  const double c = std::log(power[best + 1]);
  return (static_cast<double>(best) + 0.5 * (a - c) / (a - 2.0 * b + c)) * binHz;
}

// Every point of the curve at one level: a flat line.
void SetFlatCurve(VEnvCommon& curve, float level) {
  curve.SetPointCount(1);
  curve.GetPoint(0)->m_level = level;
  curve.GetPoint(0)->m_duration = 1.0f;
  curve.UpdatePointTimes();
}

TEST_F(VectorOscTest, ANewNodePlaysTheDefaultSawAtTheCubeOfItsLevel) {
  ModuleHarness h(new VOscVector());
  h.SetControl("Pitch", -3.0f);  // 55 Hz: long ramps
  const std::vector<float> out = h.Render(44100, 64).Audio(0);
  // Rising by 0.421875 per cycle between the drops, and no further than the saw's ends (a
  // band-limited saw overshoots a little at the drop).
  std::vector<float> steps;
  for (size_t i = 1000; i < out.size(); ++i) {
    ASSERT_LT(std::fabs(out[i]), 0.75f * 0.421875f) << i;
    steps.push_back(out[i] - out[i - 1]);
  }
  std::nth_element(steps.begin(), steps.begin() + steps.size() / 2, steps.end());
  EXPECT_NEAR(steps[steps.size() / 2] * 44100.0 / 55.0, 0.421875, 0.02);
}

TEST_F(VectorOscTest, PitchIsWithinThreeCentsAndHoldsAboveNineOctaves) {
  struct Case {
    float pitch;
    double hz;
  };
  // Pitch 6 asks 10.35 octaves above one table sample per output sample: held at 9.
  const Case cases[] = {{-3.0f, 55.0},  {-1.7f, 440.0 * std::exp2(-1.7)},
                        {0.0f, 440.0},  {1.3f, 440.0 * std::exp2(1.3)},
                        {3.0f, 3520.0}, {6.0f, 44100.0 / 4.0}};
  for (const Case& c : cases) {
    ModuleHarness h(new VOscVector());
    h.SetVoiceControl(0, VOscVector::kPitch, c.pitch);  // as a connection: beyond the knob
    const std::vector<float> out = h.Render(70000, 64).Audio(0);
    const double cents =
        1200.0 * std::log2(PeakFrequency(out, 2000, 0.7 * c.hz, 1.3 * c.hz) / c.hz);
    std::printf("vector oscillator at %.1f Hz: %+.2f cents\n", c.hz, cents);
    EXPECT_NEAR(cents, 0.0, 3.0) << c.pitch;
  }
}

TEST_F(VectorOscTest, ASawAt3520HzKeepsItsAliasesSeventyDecibelsDown) {
  // On the baseline and, where the processor has them, on the AVX2 and FMA instructions.
  for (const bool wide : {false, true}) {
    if (wide && !lanes::ProcessorHasAvx2()) continue;
    lanes::AllowWideLanes(wide);
    ModuleHarness h(new VOscVector());
    h.SetControl("Pitch", 3.0f);
    h.SetControl("Amp", 1.0f);
    h.Render(4096, 64);
    constexpr size_t kN = 65536;
    const std::vector<float> out = h.Render(kN, 64).Audio(0);
    lanes::AllowWideLanes(true);
    // The harmonics of the frequency played (the base pitch's logarithm is within a cent).
    const double played = PeakFrequency(out, 0, 3000.0, 4000.0);
    ASSERT_NEAR(played, 3520.0, 3520.0 * 0.002);
    const double db = osctest::NonHarmonicDecibels(out, 0, kN, played, 44100.0);
    std::printf("vector saw 3520 Hz%s: non-harmonic energy %.1f dB below the harmonics\n",
                wide ? " (AVX2)" : "", -db);
    EXPECT_LT(db, -70.0) << wide;
  }
}

TEST_F(VectorOscTest, MorphPicksTheTableAndAChangeFadesOverTwoAndAHalfMilliseconds) {
  struct Case {
    int32_t steps;
    int32_t table;
  };
  for (const Case c : {Case{4, 1}, Case{5, 2}}) {
    auto* node = new VOscVector();
    node->GetShared().m_steps = c.steps;
    node->BuildTables();
    ModuleHarness h(node);
    h.SetControl("PWM", 0.5f);
    h.Render(64, 64);
    EXPECT_EQ(node->GetKernelVoice(0)->GetState().currentTable, c.table) << c.steps;
  }
  // The second drawing is flat at the centre: table S - 1 is silent.
  auto* node = new VOscVector();
  SetFlatCurve(node->GetShared().m_env2, 0.5f);
  node->BuildTables();
  ModuleHarness h(node);
  h.SetControl("Amp", 1.0f);
  h.SetControl("Pitch", -2.0f);
  h.Render(4096, 64);
  h.SetControl("PWM", 1.0f);
  const std::vector<float> out = h.Render(512, 64).Audio(0);
  float early = 0.0f;
  float late = 0.0f;
  for (int32_t i = 0; i < 30; ++i) early = std::max(early, std::fabs(out[i]));
  for (int32_t i = 140; i < 512; ++i) late = std::max(late, std::fabs(out[i]));
  EXPECT_GT(early, 0.05f);  // still sounding in the fade's first samples
  EXPECT_LT(late, 1e-3f);   // gone after 110 samples (and the half-band's delay)
}

TEST_F(VectorOscTest, ARisingGateRestartsAtPhaseAndAmpZeroSilencesWithinABlock) {
  auto* node = new VOscVector();
  ModuleHarness h(node);
  h.SetControl("Phase", 0.25f);
  h.Render(256, 64);
  h.SetControl("Gate", 1.0f);
  h.Render(64, 64);
  // 0.25 of the cycle, then 64 steps of 2048 x 440 / 44100 samples.
  const double expected = 0.25 * 2048.0 + 64.0 * 2048.0 * 440.0 / 44100.0;
  const double position =
      static_cast<double>(node->GetKernelVoice(0)->GetState().player.Position()) / 4294967296.0;
  EXPECT_NEAR(position, expected, 0.5);  // the base pitch is within a cent
  h.Render(640, 64);                     // a held gate restarts nothing
  EXPECT_NEAR(
      static_cast<double>(node->GetKernelVoice(0)->GetState().player.Position()) / 4294967296.0,
      std::fmod(expected + 640.0 * 2048.0 * 440.0 / 44100.0, 2048.0), 3.0);

  h.SetControl("Amp", 0.0f);
  const harness::Rendered fading = h.Render(64, 64);
  EXPECT_LT(std::fabs(fading.Audio(0).back()), 1e-2f);
  const harness::Rendered silent = h.Render(64, 64);
  for (float v : silent.Audio(0)) ASSERT_EQ(v, 0.0f);
}

TEST_F(VectorOscTest, XMLAndCopiesKeepTheCurvesAndTheHeldStepCount) {
  struct Case {
    int32_t written, read;
  };
  for (const Case c : {Case{1, 2}, Case{1000, 512}, Case{7, 7}}) {
    auto* node = new VOscVector();
    node->GetShared().m_steps = c.written;
    SetFlatCurve(node->GetShared().m_env2, 0.75f);
    const std::string xml = harness::WriteXML(node);
    auto* read = new VOscVector();
    ASSERT_TRUE(harness::ReadXML(xml, read));
    EXPECT_EQ(read->GetShared().m_steps, c.read);
    EXPECT_EQ(read->GetShared().Count(), c.read);
    EXPECT_EQ(read->GetShared().m_env1.GetPointCount(), 2);
    EXPECT_EQ(read->GetShared().m_env1.GetLoopMode(), VEnvCommon::kNoLoop);
    ASSERT_EQ(read->GetShared().m_env2.GetPointCount(), 1);
    EXPECT_FLOAT_EQ(read->GetShared().m_env2.GetPoint(0)->m_level, 0.75f);
    auto* copy = static_cast<VOscVector*>(read->Copy());
    EXPECT_EQ(copy->GetShared().Count(), c.read);
    EXPECT_FLOAT_EQ(copy->GetShared().m_env2.GetPoint(0)->m_level, 0.75f);
    node->Release();
    read->Release();
    copy->Release();
  }
}

// Level 0 of table k of a shaper's set for `mode`.
std::vector<float> ShapedTable(int32_t mode, int32_t k) {
  auto* node = new VOscVectorShaper();
  VOscVectorShaper::PrepareCurves(node->GetShared());
  node->GetShared().SelectSet(mode);
  const VPeriodicMipMap* map = node->GetShared().Table(k);
  std::vector<float> t(map->Level(0), map->Level(0) + map->Length());
  node->Release();
  return t;
}

TEST_F(VectorOscTest, ShaperTablesFollowTheirModes) {
  EXPECT_EQ(VOscVectorShaper::kLength, 1024);
  // With both drawings rising ramps, Sync and AmpSync leave table 0 the ramp (as rendered: the
  // curve arithmetic in floats resolves the near-straight segment in steps of about 0.002).
  for (const int32_t mode : {2, 6}) {
    const std::vector<float> t = ShapedTable(mode, 0);
    for (int32_t i = 4; i < 1020; ++i) {
      ASSERT_NEAR(t[i], static_cast<float>(i) / 1024.0f - 0.5f, 5e-3f) << mode << " " << i;
    }
  }
  // Sync's last table restarts the ramp 8 times a cycle.
  const std::vector<float> last = ShapedTable(6, 63);
  int32_t restarts = last.front() - last.back() < -0.5f ? 1 : 0;
  for (size_t i = 1; i < last.size(); ++i) restarts += last[i] - last[i - 1] < -0.5f ? 1 : 0;
  EXPECT_EQ(restarts, 8);
  // The Bi modes turn the sign at sample 512: the halves mirror each other.
  const std::vector<float> bi = ShapedTable(3, 0);
  for (int32_t i = 20; i < 490; ++i) ASSERT_NEAR(bi[512 + i], -bi[i], 1e-2f) << i;

  struct Case {
    float value;
    int32_t mode;
  };
  const Case cases[] = {{3.74f, 3}, {3.75f, 4}, {9.6f, 9}, {-0.3f, 0}, {-50.0f, 0}};
  for (const Case& c : cases) EXPECT_EQ(VOscVectorShaper::ModeOf(c.value), c.mode) << c.value;
}

TEST_F(VectorOscTest, TheVoiceThatSeesAModeChangeIsSilentForThatBlock) {
  auto* node = new VOscVectorShaper();
  ModuleHarness h(node, {.maxBlockFrames = 64, .voices = 2});
  h.SetControl("Amp", 1.0f);
  h.Render(1024, 64);
  EXPECT_EQ(node->GetShared().mode, 0);
  h.SetControl("Mode", 3.74f);
  const harness::Rendered out = h.Render(64, 64);
  EXPECT_EQ(node->GetShared().mode, 3);
  EXPECT_EQ(out.allocations, 0);
  for (float v : out.Audio(0, 0)) ASSERT_EQ(v, 0.0f);
  // The other voice restarts its gain from 0 and ramps over the block.
  const std::vector<float>& other = out.Audio(0, 1);
  EXPECT_LT(std::fabs(other[0]), 0.05f);
  // A Mode below the list (a connection's value) plays mode 0's tables.
  h.SetControl("Mode", -3.0f);
  h.Render(64, 64);
  EXPECT_EQ(node->GetShared().mode, 0);
}

TEST_F(VectorOscTest, SweepsStayFiniteBoundedAndNormal) {
  for (const bool shaper : {false, true}) {
    VDSPNode* node = shaper ? static_cast<VDSPNode*>(new VOscVectorShaper())
                            : static_cast<VDSPNode*>(new VOscVector());
    ModuleHarness h(node, {.flushDenormals = false});
    h.SetControl("Amp", 1.0f);
    for (float x = 0.0f; x <= 1.0f; x += 0.05f) {
      h.SetControl("Pitch", -3.0f + 6.0f * x);
      h.SetControl("PWM", 1.0f - x);
      h.SetControl("Gate", x > 0.5f ? 1.0f : 0.0f);
      h.SetControl("Mode", 9.0f * x);
      const harness::Rendered out = h.Render(256, 64);
      for (const float v : out.Audio(0)) {
        ASSERT_TRUE(std::isfinite(v)) << x;
        ASSERT_LT(std::fabs(v), 2.0f) << x;
        ASSERT_TRUE(v == 0.0f || std::fpclassify(v) == FP_NORMAL) << x;
      }
    }
  }
}

}  // namespace
}  // namespace VDSP
