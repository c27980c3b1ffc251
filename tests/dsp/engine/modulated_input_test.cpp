// The modulated parameter node: eight slots of target x depth x scale summed onto the base,
// per voice; idle while every target sits on the base; runaway values written as 0.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "dsp/engine/control_in_port_mod.h"
#include "dsp/engine/node_test_support.h"
#include "dsp/engine/silence.h"

namespace VDSP {
namespace {

using VFoundation::VObjectRef;
constexpr int32_t kVoices = 2;
constexpr int32_t kSlots = VControlInPortMod::kSlots;
using Slots = std::array<float, kSlots>;

// A parameter with the range minimum..maximum, a modulated node on it prepared for two
// voices, and per-voice depth and scale values the voices read.
class ModulatedInputTest : public ::testing::Test {
 protected:
  void Make(float minimum, float maximum, float value) {
    m_parameter.Attach(new VDSPPortControlIn("Cutoff"));
    m_parameter->Setup("Cutoff", value, minimum, maximum, nullptr, nullptr);
    m_node.Attach(new VControlInPortMod());
    m_node->SetTarget(m_parameter.Get());
    m_node->Prepare(m_context.get());
    for (int32_t k = 1; k <= kSlots; ++k) {
      // Targets share the parameter's range, as the machine sets them up.
      VDSPPortControlIn* target = m_node->GetControlIn(k);
      const std::string name = target->GetName();
      target->Setup(name.c_str(), value, minimum, maximum, nullptr, nullptr);
    }
    m_node->Refresh();
    for (int32_t v = 0; v < kVoices; ++v) {
      for (int32_t k = 0; k < kSlots; ++k) {
        m_node->GetVoice(v)->SetControlInput(VControlInPortMod::kFirstDepthInput + k,
                                             &m_depth[v][k]);
        m_node->GetVoice(v)->SetControlInput(VControlInPortMod::kFirstScaleInput + k,
                                             &m_scale[v][k]);
      }
    }
  }
  float Run(int32_t voice) {
    const int32_t voices[] = {0, 1};
    m_node->Process(m_context.get(), {voices, kVoices});
    return *m_node->GetVoice(voice)->GetControlOutput(0);
  }

  nodetest::SharedBuffersScope m_buffers;
  std::unique_ptr<SongInfo> m_context = nodetest::MakeContext(kVoices, 16);
  VObjectRef<VDSPPortControlIn> m_parameter;
  VObjectRef<VControlInPortMod> m_node;
  std::array<Slots, kVoices> m_depth{};
  std::array<Slots, kVoices> m_scale{};
};

TEST_F(ModulatedInputTest, SlotsSumOntoTheBase) {
  struct Case {
    const char* what;
    float maximum;
    float base;     // normalised
    Slots targets;  // normalised, per slot
    Slots depth;    // voice 1
    Slots scale;    // voice 1
    bool active;
    float expected;  // voice 1's output
  };
  const Slots ones = {1, 1, 1, 1, 1, 1, 1, 1};
  const Slots half = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
  const Case cases[] = {
      {"targets on the base: the base whatever the signals do", 1.0f, 0.5f, half, ones, ones, false,
       0.5f},
      {"a target 0.002 above the base",
       1.0f,
       0.5f,
       {0.502f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f},
       {0.5f},
       {0.25f},
       true,
       0.5f + 0.5f * 0.25f * 0.002f},
      {"a target 0.0005 away is too close to count",
       1.0f,
       0.5f,
       {0.5005f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f},
       ones,
       ones,
       false,
       0.5f},
      {"slots add, each with its own sign",
       1.0f,
       0.5f,
       {1.0f, 0.5f, 0.0f, 0.5f, 0.5f, 0.5f, 0.5f, 0.75f},
       {1.0f, 1, 0.5f, 1, 1, 1, 1, 1},
       {0.5f, 1, 1, 1, 1, 1, 1, 0.2f},
       true,
       0.5f + 0.25f - 0.25f + 0.05f},
      {"targets in parameter units",
       10.0f,
       0.1f,
       {0.3f, 0.5f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f},
       {1, 0.5f, 1, 1, 1, 1, 1, 1},
       ones,
       true,
       1.0f + 2.0f + 2.0f},
      {"a runaway value is written as 0",
       1e9f,
       0.0f,
       {1, 0, 0, 0, 0, 0, 0, 0},
       {1.0f},
       {0.2f},
       true,
       0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Make(0.0f, c.maximum, 0.0f);
    m_node->SetBaseNormalised(c.base);
    for (int32_t k = 0; k < kSlots; ++k) m_node->SetTargetNormalised(k, c.targets[k]);
    m_depth[1] = c.depth;
    m_scale[1] = c.scale;
    m_depth[0] = ones;
    m_scale[0] = Slots{};  // voice 0 is not modulated: its scale is 0
    EXPECT_EQ(m_node->IsActive(), c.active);
    const float base = c.base * c.maximum;
    EXPECT_FLOAT_EQ(m_parameter->GetValue(), base);
    EXPECT_NEAR(Run(1), c.expected, 1e-5f * std::max(1.0f, std::fabs(c.expected)));
    EXPECT_NEAR(*m_node->GetVoice(0)->GetControlOutput(0), base, 1e-6f * std::max(1.0f, base));
  }
}

TEST_F(ModulatedInputTest, UndefinedModulationIsWrittenAsZero) {
  Make(0.0f, 1.0f, 0.5f);
  m_node->SetTargetNormalised(0, 1.0f);
  m_depth[1][0] = std::numeric_limits<float>::quiet_NaN();
  m_scale[1][0] = 1.0f;
  EXPECT_EQ(Run(1), 0.0f);
  m_depth[1][0] = std::numeric_limits<float>::infinity();
  EXPECT_EQ(Run(1), 0.0f);
}

TEST_F(ModulatedInputTest, MovingTheParameterKeepsEachTargetsDistance) {
  Make(0.0f, 1.0f, 0.5f);
  m_node->SetTargetNormalised(2, 0.8f);
  m_node->MoveBaseNormalised(0.6f);
  EXPECT_FLOAT_EQ(m_node->GetBaseNormalised(), 0.6f);
  EXPECT_FLOAT_EQ(m_parameter->GetValue(), 0.6f);
  EXPECT_NEAR(m_node->GetTargetNormalised(2), 0.9f, 1e-6f);
  // Slots that sat on the base stay on it, so only slot 2 modulates.
  EXPECT_NEAR(m_node->GetTargetNormalised(0), 0.6f, 1e-6f);
  m_depth[1].fill(1.0f);
  m_scale[1].fill(1.0f);
  EXPECT_NEAR(Run(1), 0.9f, 1e-6f);
  EXPECT_EQ(m_node->GetTargetNormalised(8), 0.0f);
}

TEST_F(ModulatedInputTest, PortsAndCopy) {
  Make(0.0f, 1.0f, 0.25f);
  ASSERT_EQ(m_node->GetControlInCount(), 25);
  const char* names[] = {"Base", "Mod1", "Mod8", "Depth1", "Depth8", "Scale1", "Scale8"};
  const int32_t indices[] = {0, 1, 8, 9, 16, 17, 24};
  for (int32_t i = 0; i < 7; ++i) {
    EXPECT_STREQ(m_node->GetControlIn(indices[i])->GetName(), names[i]);
  }
  EXPECT_STREQ(m_node->GetControlOut(0)->GetName(), "Out");
  EXPECT_EQ(m_node->GetCapabilities(), kCapPoly | kCapAlwaysKeep);
  // "Base" reads and moves the parameter.
  EXPECT_FLOAT_EQ(m_node->GetControlIn(0)->GetValue(), 0.25f);

  VObjectRef<VControlInPortMod> copy;
  copy.Attach(static_cast<VControlInPortMod*>(m_node->Copy()));
  copy->SetBaseNormalised(0.75f);
  EXPECT_FLOAT_EQ(m_parameter->GetValue(), 0.25f);
}

}  // namespace
}  // namespace VDSP
