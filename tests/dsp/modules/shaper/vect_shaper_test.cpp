#include "dsp/modules/shaper/vect_shaper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "dsp/harness/module_conformance.h"
#include "dsp/harness/module_harness.h"
#include "dsp/kernels/curve_table.h"
#include "dsp/kernels/voice_lanes.h"
#include "dsp/modules/shaper/shaper_measure.h"

namespace VDSP::harness {

// A new module has no table (silent while idle); a sounding render builds one first. The curve
// levels lie in -1..1 and "Amp" is at most 1 in range.
template <>
struct ModuleTraits<VAudioVectorShaper> : ProcessingModuleTraits {
  static constexpr float kInRangeGainBound = 0.0f;
  static constexpr float kBoundOffset = 1.0f;
  static constexpr const char* kBlockDependence = "the gains ramp across each block";
  static void Play(ModuleHarness& h) {
    static_cast<VAudioVectorShaper*>(h.Node())->BuildMorphTable();
  }
};
template <>
struct ModuleTraits<VControlVectorShaper> : DefaultModuleTraits {
  static void Play(ModuleHarness& h) {
    static_cast<VControlVectorShaper*>(h.Node())->BuildMorphTable();
  }
  // Levels of the morph table within 0 .. 1.
  static constexpr float kOutputBound = 1.0f;
};

}  // namespace VDSP::harness

namespace VDSP {
namespace {

VELMORIN_MODULE_CONFORMANCE(VAudioVectorShaper);
VELMORIN_MODULE_CONFORMANCE(VControlVectorShaper);

class VectorShapers : public ::testing::Test {
 protected:
  harness::SharedBuffersScope m_buffers;
};

// A curve of constant level (one point of duration 1).
void SetFlatCurve(VEnvCommon& curve, float level) {
  curve.SetPointCount(1);
  VEnvPoint* point = curve.GetPoint(0);
  point->m_level = level;
  point->m_duration = 1.0f;
  curve.UpdatePointTimes();
}

std::vector<float> RenderAudio(VAudioVectorShaper* node,
                               const std::vector<std::pair<const char*, float>>& knobs,
                               const std::vector<float>& in) {
  return shapertest::RenderShaper(node, knobs, in);
}

float RenderControl(VControlVectorShaper* node, float mode, float pwm, float in) {
  harness::ModuleHarness h(node);
  h.SetAllVoicesControl(VControlVectorShaper::kMode, mode);
  h.SetAllVoicesControl(VControlVectorShaper::kPWM, pwm);
  h.SetAllVoicesControl(VControlVectorShaper::kIn, in);
  return h.Render(16, 16).LastControl(0);
}

TEST_F(VectorShapers, WithoutATableSilentOrPassingThrough) {
  const auto out = RenderAudio(new VAudioVectorShaper(), {}, std::vector<float>(64, 0.5f));
  for (float y : out) EXPECT_EQ(y, 0.0f);
  EXPECT_EQ(RenderControl(new VControlVectorShaper(), 0.0f, 0.5f, 0.3f), 0.3f);
}

TEST_F(VectorShapers, DefaultCurvesSpreadTheInputRangeAndHoldTheEnds) {
  auto* node = new VAudioVectorShaper();
  node->BuildMorphTable();
  const std::vector<float> in = {-0.5f, 0.0f, 0.5f, -3.0f, 7.0f, NAN, -1e30f};
  const auto out = RenderAudio(node, {{"Drive", 1.0f}, {"Amp", 1.0f}}, in);
  const float expected[] = {-1.0f, 0.0f, 1.0f, -1.0f, 1.0f, 0.0f, -1.0f};
  for (size_t i = 0; i < in.size(); ++i) EXPECT_NEAR(out[i], expected[i], 0.003f) << in[i];
  // The control shaper spans 0..1 with the levels as they are.
  auto* control = new VControlVectorShaper();
  control->BuildMorphTable();
  EXPECT_NEAR(RenderControl(control, 0.0f, 0.5f, 0.75f), 0.75f, 0.003f);
}

TEST_F(VectorShapers, PwmPicksTheRowAndModesWrapOrBounce) {
  auto* node = new VControlVectorShaper();
  SetFlatCurve(node->GetShared().m_env1, 0.2f);
  SetFlatCurve(node->GetShared().m_env2, 0.9f);
  node->BuildMorphTable();
  harness::ModuleHarness h(node);
  struct Case {
    float mode, pwm, in, out;
  };
  const Case kCases[] = {
      {0, 0.0f, 0.5f, 0.2f}, {0, 1.0f, 0.5f, 0.9f},  {0, 7.0f, 0.5f, 0.9f},
      {1, 0.0f, 3.3f, 0.2f}, {2, 1.0f, -5.0f, 0.9f}, {0, NAN, 0.5f, 0.2f},
  };
  for (const Case& c : kCases) {
    h.SetAllVoicesControl(VControlVectorShaper::kMode, c.mode);
    h.SetAllVoicesControl(VControlVectorShaper::kPWM, c.pwm);
    h.SetAllVoicesControl(VControlVectorShaper::kIn, c.in);
    EXPECT_NEAR(h.Render(8, 8).LastControl(0), c.out, 1e-5f) << c.mode << " " << c.pwm;
  }
  EXPECT_EQ(MorphStepIndex(1.0f, 128), 127);
  EXPECT_EQ(MorphStepIndex(0.5f, 128), 63);  // floor(63.5 + 0.25)
  for (int32_t mode = 0; mode < 3; ++mode) {
    for (float u : {-1e30f, -3.7f, 0.0f, 0.999999f, 1.0f, 5.25f, 1e30f, NAN, INFINITY}) {
      const float p = VectorShaperPosition(mode, u);
      EXPECT_TRUE(p >= 0.0f && p < 1024.0f) << mode << " " << u << " " << p;
    }
  }
}

// env1 has more points than env2: its extra points pair with env2's last one.
TEST_F(VectorShapers, AShorterEnv2PairsWithItsLastPoint) {
  auto* node = new VControlVectorShaper();
  VEnvCommon& env1 = node->GetShared().m_env1;
  env1.SetPointCount(4);
  for (int32_t i = 0; i < 4; ++i) {
    env1.GetPoint(i)->m_level = 0.5f;
    env1.GetPoint(i)->m_duration = 1.0f;
  }
  env1.UpdatePointTimes();
  SetFlatCurve(node->GetShared().m_env2, 1.0f);
  node->BuildMorphTable();
  EXPECT_NEAR(RenderControl(node, 0.0f, 1.0f, 0.9f), 1.0f, 1e-5f);
}

TEST_F(VectorShapers, StepsCurvesAndTableSurviveXMLAndCopy) {
  struct Case {
    int32_t written, read;
  };
  for (const Case c : {Case{1, 2}, Case{1000, 256}, Case{7, 7}}) {
    auto* node = new VAudioVectorShaper();
    node->GetShared().m_steps = c.written;
    SetFlatCurve(node->GetShared().m_env2, 0.75f);
    const std::string xml = harness::WriteXML(node);
    EXPECT_NE(xml.find("morph_steps=\"" + std::to_string(c.written) + "\""), std::string::npos);
    auto* read = new VAudioVectorShaper();
    ASSERT_TRUE(harness::ReadXML(xml, read));
    EXPECT_EQ(read->GetShared().m_steps, c.read);
    ASSERT_NE(read->GetShared().Table(), nullptr);
    EXPECT_EQ(read->GetShared().Table()->rows, c.read);
    EXPECT_EQ(read->GetShared().m_env2.GetPointCount(), 1);
    EXPECT_EQ(read->GetShared().m_env1.GetPointCount(), 2);
    auto* copy = static_cast<VAudioVectorShaper*>(read->Copy());
    EXPECT_EQ(copy->GetShared().m_steps, c.read);
    ASSERT_NE(copy->GetShared().Table(), nullptr);
    EXPECT_NE(copy->GetShared().Table(), read->GetShared().Table());
    EXPECT_FLOAT_EQ(copy->GetShared().m_env2.GetPoint(0)->m_level, 0.75f);
    node->Release();
    read->Release();
    copy->Release();
  }
}

// A rebuild publishes a complete new table and keeps the one it replaced readable until the
// next rebuild, so a voice that took it for its block reads it unchanged.
TEST_F(VectorShapers, ARebuildKeepsTheReplacedTableAlive) {
  auto* node = new VAudioVectorShaper();
  node->BuildMorphTable();
  const VectorMorphTable* first = node->GetShared().Table();
  const float sample = first->Row(0)[10];
  node->BuildMorphTable();
  EXPECT_NE(node->GetShared().Table(), first);
  EXPECT_EQ(first->Row(0)[10], sample);  // still allocated (the address checker would tell)
  node->Release();
}

// With the gains at rest every frame is the same function of its input: frames run four or
// eight at a time (wide where the processor has AVX2) and one at a time agree bit for bit,
// in every mode. Frames 12 .. 14 repeat frames 0 .. 2 in the one-at-a-time tail; frames 8 .. 11
// are in the tail of the wide run and in lanes of the narrow one.
TEST_F(VectorShapers, LanesAndSingleFramesGiveTheSameBits) {
  const std::vector<float> in = {-0.45f, 0.0f,  0.37f, 1e30f,  -3.0f,  NAN,  0.999f, -0.0f,
                                 0.61f,  -0.2f, 7.25f, -1e-9f, -0.45f, 0.0f, 0.37f};
  for (int32_t mode = 0; mode < 3; ++mode) {
    std::vector<float> outs[2];
    for (const bool wide : {false, true}) {
      lanes::AllowWideLanes(wide);
      auto* node = new VAudioVectorShaper();
      node->BuildMorphTable();
      outs[wide ? 1 : 0] = RenderAudio(
          node, {{"Mode", static_cast<float>(mode)}, {"Drive", 1.0f}, {"Amp", 1.0f}}, in);
    }
    lanes::AllowWideLanes(true);
    for (const std::vector<float>& out : outs) {
      ASSERT_EQ(out.size(), in.size());
      for (size_t i = 0; i < 3; ++i) EXPECT_EQ(out[12 + i], out[i]) << "mode " << mode << " " << i;
    }
    for (size_t i = 0; i < in.size(); ++i) {
      EXPECT_EQ(outs[0][i], outs[1][i]) << "mode " << mode << " frame " << i;
    }
  }
}

}  // namespace
}  // namespace VDSP
