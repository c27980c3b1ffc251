#include "dsp/modules/shaper/transformer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/engine/port_control_in.h"
#include "dsp/harness/module_conformance.h"
#include "dsp/harness/module_harness.h"
#include "dsp/modules/shaper/shaper_measure.h"

namespace VDSP::harness {

// The diodes hold the low-passed signal to about +-0.7 V before the high-pass, which may
// double the swing; the output gain is at most 1 in range.
template <>
struct ModuleTraits<VAudioTransformer> : ProcessingModuleTraits {
  static constexpr const char* kBlockDependence = "the gains ramp across each block";
  static constexpr float kInRangeGainBound = 0.0f;
  static constexpr float kBoundOffset = 2.0f;
};

}  // namespace VDSP::harness

namespace VDSP {
namespace {

VELMORIN_MODULE_CONFORMANCE(VAudioTransformer);

using shapertest::RenderShaper;

class Transformer : public ::testing::Test {
 protected:
  harness::SharedBuffersScope m_buffers;
};

TEST_F(Transformer, CornersStartAtTheirMinimum) {
  auto* node = new VAudioTransformer();
  for (const char* name : {"Hz", "Hz2"}) {
    EXPECT_NEAR(node->GetControlIn(node->FindInputPort(name).m_index)->GetValue(), 2.3219281f,
                1e-5f);
  }
  EXPECT_NEAR(node->GetControlIn(VAudioTransformer::kAmp)->GetValue(), 0.7943282f, 1e-5f);
  node->Release();
}

// At the 10 Hz corners a 1 kHz sine reaches the diodes about 40 dB down (then scaled by the
// input factor 0.728); a small signal passes the diodes almost unchanged.
TEST_F(Transformer, LowPassTakesTheLowestBand) {
  const auto in = shapertest::Sine(44100 + 4410, 1000.0, 44100.0, 0.1);
  const auto out = RenderShaper(new VAudioTransformer(), {{"Amp", 1.0f}}, in);
  const double db =
      shapertest::Db(shapertest::ToneAmplitude(out, 4410, 44100, 1000.0, 44100.0) / 0.1);
  EXPECT_NEAR(db, -40.0 + shapertest::Db(0.7281553), 1.0) << db;
}

TEST_F(Transformer, ConstantInputDecaysAndSilenceStaysSilent) {
  const auto dc = RenderShaper(new VAudioTransformer(), {{"Hz", 5.0f}, {"Hz2", 4.0f}},
                               shapertest::Constant(44100, 0.5f));
  float peak = 0.0f;
  for (float y : dc) peak = std::max(peak, std::fabs(y));
  EXPECT_GT(peak, 0.01f);
  EXPECT_LT(std::fabs(dc.back()), 1e-4f * peak);
  const auto quiet = RenderShaper(new VAudioTransformer(), {}, shapertest::Constant(4410, 0.0f));
  for (float y : quiet) ASSERT_LT(std::fabs(y), 1e-7f);
}

TEST_F(Transformer, DiodesLimitBothHalvesSlightlyDifferently) {
  const float l1 = 0.05f * std::log(5.09e-9f);
  const float l2 = 0.0498f * std::log(4.07e-9f);
  const float forward = TransformerDiodeVoltage(0.73f, 5.09e-9f, 0.05f, l1);
  EXPECT_NEAR(forward, 0.47f, 0.02f);
  EXPECT_LT(TransformerDiodeVoltage(10.0f, 5.09e-9f, 0.05f, l1), 0.7f);
  // Reversed, the first diode blocks and passes the voltage unchanged.
  EXPECT_NEAR(TransformerDiodeVoltage(-0.5f, 5.09e-9f, 0.05f, l1), -0.5f, 1e-4f);
  const float other = TransformerDiodeVoltage(0.73f, 4.07e-9f, 0.0498f, l2);
  EXPECT_NE(forward, other);
  for (float u : {1e6f, -1e6f, 1e15f, -1e15f}) {
    EXPECT_TRUE(std::isfinite(TransformerDiodeVoltage(u, 5.09e-9f, 0.05f, l1))) << u;
  }
}

}  // namespace
}  // namespace VDSP
