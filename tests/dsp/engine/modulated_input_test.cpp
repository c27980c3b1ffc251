// The modulated parameter node: eight slots of target x depth x scale summed onto the base,
// per voice; idle while every target sits on the base; runaway values written as 0.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "dsp/engine/control_in_port_mod.h"
#include "dsp/engine/node_test_support.h"
#include "dsp/engine/shared_converters.h"
#include "dsp/engine/silence.h"
#include "foundation/core/types.h"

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
    // Targets share the parameter's range, as the machine sets them up.
    m_node->SetupTargets(m_parameter.Get(), "Cutoff");
    m_node->Refresh();
    for (int32_t v = 0; v < kVoices; ++v) {
      for (int32_t k = 0; k < kSlots; ++k) {
        m_node->SetVoiceSources(v, k, &m_depth[v][k], &m_scale[v][k]);
      }
    }
  }
  float Run(int32_t voice) {
    const int32_t voices[] = {0, 1};
    m_node->Process(m_context.get(), {voices, kVoices});
    return *m_node->GetVoiceOutput(voice);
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
    EXPECT_NEAR(*m_node->GetVoiceOutput(0), base, 1e-6f * std::max(1.0f, base));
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
  // "Base" and "Out" are the node's ports; the targets' ports are built when asked for.
  ASSERT_EQ(m_node->GetControlInCount(), 1);
  EXPECT_STREQ(m_node->GetControlIn(VControlInPortMod::kBaseInput)->GetName(), "Cutoff");
  EXPECT_STREQ(m_node->GetControlOut(0)->GetName(), "Out");
  EXPECT_EQ(m_node->GetCapabilities(), kCapPoly | kCapAlwaysKeep);
  EXPECT_EQ(m_node->GetModVoiceCount(), kVoices);
  // "Base" reads and moves the parameter.
  EXPECT_FLOAT_EQ(m_node->GetControlIn(0)->GetValue(), 0.25f);

  m_node->SetTargetNormalised(3, 0.75f);
  VObjectRef<VControlInPortMod> copy;
  copy.Attach(static_cast<VControlInPortMod*>(m_node->Copy()));
  copy->SetBaseNormalised(0.75f);
  EXPECT_FLOAT_EQ(m_parameter->GetValue(), 0.25f);
  // The copy has the targets' names and values.
  copy->Refresh();
  EXPECT_FLOAT_EQ(copy->GetTargetNormalised(3), 0.75f);
  EXPECT_FLOAT_EQ(copy->GetTargetNormalised(0), 0.25f);
  char name[64];
  copy->GetTargetName(3, name, sizeof name);
  EXPECT_STREQ(name, "CutoffMod4");
}

uint32_t Bits(float x) { return std::bit_cast<uint32_t>(x); }

// One parameter with its modulation node, prepared for two voices whose depths and scales
// read the given values.
struct ModulatedParameter {
  ModulatedParameter(float minimum, float maximum, float value, float* source,
                     const std::array<Slots, kVoices>& depth,
                     const std::array<Slots, kVoices>& scale) {
    node.Attach(new VControlInPortMod());  // first: setting the class up makes the converters
    parameter.Attach(new VDSPPortControlIn("Rate"));
    parameter->Setup("Rate", value, minimum, maximum,
                     GetSharedPortConverter(SharedConverter::kFrequencyBeat), source);
    node->SetTarget(parameter.Get());
    node->Prepare(context.get());
    node->SetupTargets(parameter.Get(), "Rate");
    node->Refresh();
    for (int32_t v = 0; v < kVoices; ++v) {
      for (int32_t k = 0; k < kSlots; ++k) node->SetVoiceSources(v, k, &depth[v][k], &scale[v][k]);
    }
  }
  void BuildPorts() {
    for (int32_t k = 0; k < kSlots; ++k) ASSERT_NE(node->GetTargetPort(k), nullptr);
  }
  std::array<uint32_t, kVoices> Render() {
    const int32_t voices[] = {1, 0};
    node->Process(context.get(), {voices, kVoices});
    return {Bits(*node->GetVoiceOutput(0)), Bits(*node->GetVoiceOutput(1))};
  }

  std::unique_ptr<SongInfo> context = nodetest::MakeContext(kVoices, 16);
  VObjectRef<VDSPPortControlIn> parameter;
  VObjectRef<VControlInPortMod> node;
};

// A target that stays a value until its port is asked for answers, and then has a port that
// holds, bit for bit, what a port built before anything moved holds (every move then went
// through the port, as when the node built its targets with its ports): name, range, value,
// position, converter, value source and the text of its value; and both nodes render the same
// outputs, before and after the ports are built and after a reset sets the targets up again.
TEST(ModulatedTargets, PortsBuiltOnDemandHoldWhatEarlyPortsHold) {
  const nodetest::SharedBuffersScope buffers;
  enum Kind { kTarget, kBase, kMoveBase, kSetUpAgain };
  struct Move {
    Kind kind;
    int32_t slot;
    float normalised;
  };
  struct Case {
    const char* what;
    float minimum, maximum, value;
    std::vector<Move> moves;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {"untouched", 20.0f, 20000.0f, 440.0f, {}},
      // 0.3's position on -3..7 gives 0.2999997 back: an untouched target keeps 0.3.
      {"a value its position does not give back", -3.0f, 7.0f, 0.3f, {{kTarget, 2, 0.4f}}},
      {"targets inside, beyond and below the range, and not a number",
       0.0f,
       10.0f,
       3.0f,
       {{kTarget, 0, 0.3f},
        {kTarget, 1, 1.7f},
        {kTarget, 2, -0.5f},
        {kTarget, 3, nan},
        {kTarget, 0, 0.31f}}},
      {"a reversed range, the base moved",
       5.0f,
       -5.0f,
       1.0f,
       {{kTarget, 4, 0.1f}, {kMoveBase, 0, 0.9f}, {kTarget, 5, 0.77f}}},
      {"targets following the base past the range's ends",
       -1.0f,
       1.0f,
       0.0f,
       {{kTarget, 6, 0.9f}, {kMoveBase, 0, 0.6f}, {kMoveBase, 0, 0.05f}, {kBase, 0, 0.5f}}},
      {"a value outside the range, limited; set up again after moves",
       0.1f,
       0.7f,
       3.0f,
       {{kTarget, 7, 0.999f}, {kMoveBase, 0, 0.2f}, {kSetUpAgain, 0, 0.0f}, {kTarget, 7, 0.4f}}},
      {"a position whose value rounds past the range's end",
       0.1f,
       0.7f,
       0.7f,
       {{kTarget, 1, 1.0f}, {kTarget, 1, 1.0f}, {kTarget, 2, 0.0f}}},
      {"negative zeros",
       -0.0f,
       -1.0f,
       -0.0f,
       {{kTarget, 0, 0.0f}, {kTarget, 0, 1.0f}, {kTarget, 0, 0.0f}}},
  };
  std::array<Slots, kVoices> depth{};
  std::array<Slots, kVoices> scale{};
  for (int32_t k = 0; k < kSlots; ++k) {
    depth[0][k] = 0.1f * static_cast<float>(k + 1);
    depth[1][k] = -0.37f + 0.05f * static_cast<float>(k);
    scale[0][k] = 1.0f;
    scale[1][k] = 0.5f + 0.125f * static_cast<float>(k);
  }
  float source = 1.0f;  // the converter's mode: beats
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ModulatedParameter values(c.minimum, c.maximum, c.value, &source, depth, scale);
    ModulatedParameter ports(c.minimum, c.maximum, c.value, &source, depth, scale);
    ports.BuildPorts();
    // A port built with the node took the parameter's range, value and converter.
    VObjectRef<VDSPPortControlIn> copied;
    copied.Attach(new VDSPPortControlIn(""));
    copied->CopyFrom(ports.parameter.Get());
    for (int32_t k = 0; k < kSlots; ++k) {
      VDSPPortControlIn* port = ports.node->GetTargetPort(k);
      EXPECT_EQ(Bits(port->GetValue()), Bits(copied->GetValue())) << k;
      EXPECT_EQ(Bits(port->GetNormalised()), Bits(copied->GetNormalised())) << k;
      EXPECT_EQ(port->GetConverter(), copied->GetConverter()) << k;
      EXPECT_EQ(port->GetValueSource(), &source) << k;
    }
    const auto compare = [&](const char* when) {
      SCOPED_TRACE(when);
      EXPECT_EQ(values.Render(), ports.Render());
      EXPECT_EQ(values.node->IsActive(), ports.node->IsActive());
      for (int32_t k = 0; k < kSlots; ++k) {
        SCOPED_TRACE(k);
        VDSPPortControlIn* early = ports.node->GetTargetPort(k);
        EXPECT_EQ(Bits(values.node->GetTargetNormalised(k)),
                  Bits(ports.node->GetTargetNormalised(k)));
        char name[64];
        values.node->GetTargetName(k, name, sizeof name);
        EXPECT_STREQ(name, early->GetName());
        EXPECT_EQ(name, "RateMod" + std::to_string(k + 1));
        VDSPPortControlIn* format = values.node->GetTargetFormat(k);
        ASSERT_NE(format, nullptr);
        EXPECT_EQ(Bits(format->GetMinimum()), Bits(early->GetMinimum()));
        EXPECT_EQ(Bits(format->GetMaximum()), Bits(early->GetMaximum()));
        char text[64];
        char earlyText[64];
        format->FormatValue(early->GetValue(), text, sizeof text);
        early->FormatValue(early->GetValue(), earlyText, sizeof earlyText);
        EXPECT_STREQ(text, earlyText);
        EXPECT_EQ(Bits(format->TextToValue(earlyText)), Bits(early->TextToValue(earlyText)));
      }
    };
    const auto apply = [&](const Move& move) {
      for (ModulatedParameter* m : {&values, &ports}) {
        switch (move.kind) {
          case kTarget:
            m->node->SetTargetNormalised(move.slot, move.normalised);
            break;
          case kBase:
            m->node->SetBaseNormalised(move.normalised);
            break;
          case kMoveBase:
            m->node->MoveBaseNormalised(move.normalised);
            break;
          case kSetUpAgain:
            m->node->Prepare(m->context.get());
            m->node->SetupTargets(m->parameter.Get(), "Rate");
            m->node->Refresh();
            for (int32_t v = 0; v < kVoices; ++v) {
              for (int32_t k = 0; k < kSlots; ++k) {
                m->node->SetVoiceSources(v, k, &depth[v][k], &scale[v][k]);
              }
            }
            break;
        }
      }
    };
    for (const Move& move : c.moves) apply(move);
    compare("targets without ports");
    for (int32_t k = 0; k < kSlots; ++k) EXPECT_FALSE(values.node->IsTargetPortBuilt(k));
    values.BuildPorts();
    for (int32_t k = 0; k < kSlots; ++k) {
      SCOPED_TRACE(k);
      VDSPPortControlIn* late = values.node->GetTargetPort(k);
      VDSPPortControlIn* early = ports.node->GetTargetPort(k);
      EXPECT_STREQ(late->GetName(), early->GetName());
      EXPECT_EQ(Bits(late->GetValue()), Bits(early->GetValue()));
      EXPECT_EQ(Bits(late->GetNormalised()), Bits(early->GetNormalised()));
      EXPECT_EQ(Bits(late->GetMinimum()), Bits(early->GetMinimum()));
      EXPECT_EQ(Bits(late->GetMaximum()), Bits(early->GetMaximum()));
      EXPECT_EQ(late->GetConverter(), early->GetConverter());
      EXPECT_EQ(late->GetValueSource(), early->GetValueSource());
    }
    compare("ports built late");
    // Moves after the ports were built go through them on both nodes.
    for (const Move& move : c.moves) apply(move);
    apply({kTarget, 3, 0.65f});
    compare("moved again");
  }
}

// A target's name before its port exists is cut to the buffer as a formatted print of
// "<name>Mod<slot>" would cut it, and a built port's name is cut alike.
TEST(ModulatedTargets, NamesAreCutToTheBuffer) {
  const std::string longName(62, 'n');
  VObjectRef<VControlInPortMod> node;
  node.Attach(new VControlInPortMod());
  node->SetupTargets(nullptr, longName.c_str());
  for (const int32_t size : {64, 66, 70, 8, 2, 1}) {
    for (int32_t k = 0; k < kSlots; ++k) {
      SCOPED_TRACE(testing::Message() << "size " << size << ", slot " << k);
      std::vector<char> expected(static_cast<size_t>(size));
      VFoundation::VSPrintf(expected.data(), expected.size(), "%sMod%d", longName.c_str(), k + 1);
      std::vector<char> name(static_cast<size_t>(size), 'x');
      node->GetTargetName(k, name.data(), size);
      EXPECT_STREQ(name.data(), expected.data());
    }
  }
  ASSERT_NE(node->GetTargetPort(2), nullptr);
  char cut[8];
  node->GetTargetName(2, cut, sizeof cut);
  EXPECT_STREQ(cut, "nnnnnnn");
}

}  // namespace
}  // namespace VDSP
