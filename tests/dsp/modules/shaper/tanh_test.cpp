#include "dsp/modules/shaper/tanh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "dsp/harness/module_conformance.h"
#include "dsp/harness/module_harness.h"
#include "dsp/modules/shaper/shaper_measure.h"

namespace VDSP::harness {

// The curves saturate at +-1 (A-TanhSoftclip at 4/4.1), times the output gain (at most 1 in
// range; beyond it "Amp" reaches x1e6, where only finite output is required).
struct SaturatorTraits : ProcessingModuleTraits {
  static constexpr const char* kBlockDependence = "the gains ramp across each block";
  static constexpr float kInRangeGainBound = 0.0f;
  static constexpr float kBoundOffset = 1.0f;
};
template <>
struct ModuleTraits<VAudioTanh> : SaturatorTraits {};
template <>
struct ModuleTraits<VAudioTanhS> : SaturatorTraits {};
template <>
struct ModuleTraits<VAudioTanhSoftclip> : SaturatorTraits {};

}  // namespace VDSP::harness

namespace VDSP {
namespace {

VELMORIN_MODULE_CONFORMANCE(VAudioTanh);
VELMORIN_MODULE_CONFORMANCE(VAudioTanhS);
VELMORIN_MODULE_CONFORMANCE(VAudioTanhSoftclip);

using shapertest::RenderShaper;

class Saturators : public ::testing::Test {
 protected:
  harness::SharedBuffersScope m_buffers;
};

// After the first block at unit gains, the curve values themselves.
TEST_F(Saturators, CurvesAtUnitGains) {
  struct Case {
    float in, tanh, softclip;
  };
  const Case kCases[] = {
      {0.5f, 0.47265625f, 0.5f},    {1.0f, 0.8125f, 0.941160f}, {2.0f, 1.0f, 0.9756098f},
      {-2.0f, -1.0f, -0.9756098f},  {1e6f, 1.0f, 0.9756098f},   {-1e6f, -1.0f, -0.9756098f},
      {-0.7f, -0.62925625f, -0.7f}, {0.0f, 0.0f, 0.0f},
  };
  for (const Case& c : kCases) {
    std::vector<float> in(128, c.in);
    const auto tanh = RenderShaper(new VAudioTanh(), {{"Drive", 1.0f}, {"Amp", 1.0f}}, in);
    const auto stereo = RenderShaper(new VAudioTanhS(), {{"Drive", 1.0f}, {"Amp", 1.0f}}, in, 1);
    const auto soft = RenderShaper(new VAudioTanhSoftclip(), {{"Drive", 1.0f}, {"Amp", 1.0f}}, in);
    EXPECT_NEAR(tanh.back(), c.tanh, 1e-6f) << c.in;
    EXPECT_NEAR(stereo.back(), c.tanh, 1e-6f) << c.in;
    EXPECT_NEAR(soft.back(), c.softclip, 2e-6f) << c.in;
  }
}

TEST_F(Saturators, GainsRiseFromSilenceOverTheFirstBlockAndFollowTheControls) {
  std::vector<float> in(128, 0.25f);
  const auto out = RenderShaper(new VAudioTanh(), {}, in);
  EXPECT_LT(std::fabs(out[0]), 0.01f);
  // Default drive 1, output gain 0.75^3.
  EXPECT_NEAR(out[63],
              (0.25f - 0.25f * 0.25f * 0.25f / 4 + 0.25f * 0.25f * 0.25f * 0.25f / 16) * 0.421875f,
              1e-6f);
  for (float off : {0.0f, -1.0f}) {
    EXPECT_EQ(RenderShaper(new VAudioTanh(), {{"Drive", off}}, in).back(), 0.0f);
    EXPECT_EQ(RenderShaper(new VAudioTanh(), {{"Amp", off}}, in).back(), 0.0f);
  }
}

TEST_F(Saturators, EmptyBlockKeepsTheGains) {
  harness::ModuleHarness h(new VAudioTanh());
  h.SetAudioInput(0, std::vector<float>(64, 1.0f));
  const int32_t sizes[] = {0, 0};
  h.RenderBlocks(sizes);
  const auto& state = static_cast<VAudioTanh*>(h.Node())->GetKernelVoice(0)->GetState();
  EXPECT_EQ(state.g, 0.0f);
  EXPECT_EQ(state.a, 0.0f);
}

// A 1 kHz sine through the curves: odd curves make no even harmonics; the third harmonic of
// A-Tanh at amplitude 1 is the one of c - c^3/4 + c |c|^3/16 on a unit sine; below its knee
// A-TanhSoftclip is exactly linear.
TEST_F(Saturators, HarmonicsOfASine) {
  constexpr double kRate = 44100.0;
  const auto in = shapertest::Sine(44100 + 512, 1000.0, kRate, 1.0);
  const auto tanh = RenderShaper(new VAudioTanh(), {{"Drive", 1.0f}, {"Amp", 1.0f}}, in);
  const auto stereo = RenderShaper(new VAudioTanhS(), {{"Drive", 1.0f}, {"Amp", 1.0f}}, in);
  const auto soft = RenderShaper(new VAudioTanhSoftclip(), {{"Drive", 1.5f}, {"Amp", 1.0f}}, in);
  for (const auto* y : {&tanh, &stereo, &soft}) {
    for (int32_t k : {2, 4, 6})
      EXPECT_LT(shapertest::HarmonicDbc(*y, 512, 1000.0, k, kRate), -100.0);
  }
  // The third harmonic of the polynomial on sin(t), by numeric integration over one period.
  double b1 = 0.0;
  double b3 = 0.0;
  constexpr int kSteps = 100000;
  for (int n = 0; n < kSteps; ++n) {
    const double t = 2.0 * std::numbers::pi * (n + 0.5) / kSteps;
    const double c = std::sin(t);
    const double p = c - c * c * c / 4 + c * std::pow(std::fabs(c), 3) / 16;
    b1 += p * std::sin(t);
    b3 += p * std::sin(3 * t);
  }
  const double expected = shapertest::Db(std::fabs(b3 / b1));
  const double measured = shapertest::HarmonicDbc(tanh, 512, 1000.0, 3, kRate);
  EXPECT_NEAR(measured, expected, 0.1) << "third harmonic " << measured << " dBc";
  // Below the knee (0.7317): nothing added.
  const auto quiet = shapertest::Sine(44100 + 512, 1000.0, kRate, 0.7);
  const auto linear =
      RenderShaper(new VAudioTanhSoftclip(), {{"Drive", 1.0f}, {"Amp", 1.0f}}, quiet);
  for (int32_t k = 2; k <= 9; ++k) {
    EXPECT_LT(shapertest::HarmonicDbc(linear, 512, 1000.0, k, kRate), -120.0) << k;
  }
  std::printf("A-Tanh third harmonic at amplitude 1: %.3f dBc (polynomial %.3f dBc)\n", measured,
              expected);
}

// Not oversampled: a 5 kHz sine at full drive folds its upper harmonics back into the band.
TEST_F(Saturators, ReportsTheAliasLevelAtFullDrive) {
  constexpr double kRate = 44100.0;
  const auto in = shapertest::Sine(44100 + 512, 5000.0, kRate, 1.0);
  const auto y = RenderShaper(new VAudioTanh(), {{"Drive", 3.0f}, {"Amp", 1.0f}}, in);
  const double alias = shapertest::WorstAliasDbc(y, 512, 5000.0, kRate);
  EXPECT_LT(alias, 0.0);
  std::printf("A-Tanh, Drive 3 (x27), 5 kHz sine at 44.1 kHz: worst alias %.1f dBc\n", alias);
}

}  // namespace
}  // namespace VDSP
