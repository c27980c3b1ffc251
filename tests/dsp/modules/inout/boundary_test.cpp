// The boundary modules: identity and capabilities, the plain copies between outside buffers
// and the graph, bindings that survive a reset and end with new voices, and the inner
// targets and sources that C-In and C-Out hand to the graph.
#include "dsp/modules/inout/boundary.h"

#include <gtest/gtest.h>

#include <vector>

#include "dsp/engine/gain_test_node.h"
#include "dsp/harness/module_conformance.h"
#include "dsp/harness/module_harness.h"

namespace VDSP::harness {

// The boundary modules copy what they carry unchanged.
struct BoundaryTraits : DefaultModuleTraits {
  // A plain copy cannot come out louder than what went in, so the bound is exactly 1, for input
  // inside the normal range and beyond it.
  static constexpr float kInRangeGainBound = 1.0f;
  static constexpr float kBeyondRangeGainBound = 1.0f;
  static constexpr bool kGainBoundsControls = true;
};
// These specialisations have to stand ahead of the conformance macros below: a template must be
// specialised before the first use that would instantiate it.
template <>
struct ModuleTraits<VAudioInPort> : BoundaryTraits {};
template <>
struct ModuleTraits<VAudioOutPort> : BoundaryTraits {};
template <>
struct ModuleTraits<VControlInPort> : BoundaryTraits {};
template <>
struct ModuleTraits<VControlOutPort> : BoundaryTraits {};

}  // namespace VDSP::harness

namespace VDSP {
namespace {

VELMORIN_MODULE_CONFORMANCE(VAudioInPort);
VELMORIN_MODULE_CONFORMANCE(VAudioOutPort);
VELMORIN_MODULE_CONFORMANCE(VControlInPort);
VELMORIN_MODULE_CONFORMANCE(VControlOutPort);

using harness::ModuleHarness;

class BoundaryTest : public ::testing::Test {
 protected:
  // As a fixture member it is built before the test body runs and destroyed after it, so it
  // outlives each harness that a test declares locally.
  harness::SharedBuffersScope m_buffers;
};

TEST_F(BoundaryTest, IdentityPortsAndCapabilities) {
  struct Case {
    VDSPNode* node;
    const char* classID;
    uint32_t capabilities;
    const char* port;
    bool staysPolyWhenMonoAsked;
  };
  // The last column goes with the capabilities: the two audio modules (3 and 7, lowest bit set)
  // become mono when asked, while the two control modules (6, lowest bit clear) stay poly.
  const Case cases[] = {
      {new VAudioInPort(), "Tevrand/InOut/A-In", 3, "Out", false},
      {new VAudioOutPort(), "Tevrand/InOut/A-Out", 7, "In", false},
      {new VControlInPort(), "Tevrand/InOut/C-In", 6, "Out", true},
      {new VControlOutPort(), "Tevrand/InOut/C-Out", 6, "In", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.classID);
    EXPECT_STREQ(c.node->GetClassID(), c.classID);
    EXPECT_EQ(c.node->GetCapabilities(), c.capabilities);
    // The four counts add up to one port, so the port found by name below has to be index 0 of its
    // kind.
    EXPECT_EQ(c.node->GetControlInCount() + c.node->GetAudioInCount() +
                  c.node->GetControlOutCount() + c.node->GetAudioOutCount(),
              1);
    EXPECT_EQ(c.node->FindPort(c.port).m_index, 0);
    c.node->SetPoly(false);
    EXPECT_EQ(c.node->IsPoly(), c.staysPolyWhenMonoAsked);
    // Copy() hands back a reference of its own, which is released separately from the original.
    VFoundation::VObject* copy = c.node->Copy();
    EXPECT_STREQ(static_cast<VDSPNode*>(copy)->GetClassID(), c.classID);
    copy->Release();
    c.node->Release();
  }
  auto* out = new VControlOutPort();
  VDSPPortControlIn* in = out->GetControlIn(0);
  EXPECT_EQ(in->GetValue(), 0.0f);
  EXPECT_EQ(in->GetMinimum(), -1.0f);
  EXPECT_EQ(in->GetMaximum(), 1.0f);
  out->Release();
}

TEST_F(BoundaryTest, AudioInCopiesItsSourceOrKeepsItsOutput) {
  ModuleHarness h(new VAudioInPort(), {.maxBlockFrames = 64, .voices = 2});
  std::vector<float> source(64);
  // The ramp starts at 0.5, so no sample is 0 and a cleared buffer cannot pass for a copied one.
  for (int32_t i = 0; i < 64; ++i) source[i] = 0.5f + static_cast<float>(i);
  // At the top of a machine only voice 0 gets the host's buffer.
  h.Node()->GetVoice(0)->SetAudioInput(0, source.data());
  harness::Rendered out = h.Render(40, 40);
  for (int32_t i = 0; i < 40; ++i) EXPECT_EQ(out.Audio(0, 0)[i], source[i]);
  for (float x : out.Audio(0, 1)) EXPECT_EQ(x, 0.0f);  // its freshly prepared buffer

  // Unbound again: "Out" keeps the last block.
  h.Node()->GetVoice(0)->Reset();
  out = h.Render(40, 40);
  for (int32_t i = 0; i < 40; ++i) EXPECT_EQ(out.Audio(0, 0)[i], source[i]);
}

TEST_F(BoundaryTest, AudioOutCopiesItsInputEvenUnconnected) {
  struct Case {
    const char* name;
    std::vector<float> input;  // empty: unconnected
    int32_t frames;
    std::vector<float> expected;  // the destination after one block
  };
  // Each destination is prefilled with 9, so whatever still reads 9 was not written. With 4 frames
  // the first four values change and the last two stay, even though the connected input has six
  // samples ready. An unconnected input still overwrites with zeros and does not leave old data in
  // the destination.
  const Case cases[] = {
      {"unconnected copies silence", {}, 4, {0, 0, 0, 0, 9, 9}},
      {"connected copies the block", {1, -2, 3, -4, 5, 6}, 4, {1, -2, 3, -4, 9, 9}},
      {"no frames copy nothing", {1, 2, 3}, 0, {9, 9, 9, 9, 9, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModuleHarness h(new VAudioOutPort(), {.maxBlockFrames = 64, .voices = 1});
    if (!c.input.empty()) h.SetAudioInput(0, c.input);
    std::vector<float> destination(6, 9.0f);
    h.Node()->GetVoice(0)->SetAudioOutput(0, destination.data());
    // RenderBlocks takes the block sizes as a list, which lets the last case run a single block of
    // 0 frames.
    const int32_t sizes[] = {c.frames};
    h.RenderBlocks(sizes);
    EXPECT_EQ(destination, c.expected);
  }
}

TEST_F(BoundaryTest, ControlOutWritesItsInputOncePerBlock) {
  struct Case {
    const char* name;
    float knob;
    bool ownValue;
    float value;
    float expected;
  };
  // Voice 0 reads the knob in each case, and voice 1 reads its own value where ownValue is set. In
  // the broken-value case the knob is 0.5 and voice 1 is fed NaN: voice 0 writes 0.5, voice 1
  // writes 0, so a bad value is replaced by 0 and does not fall back to the knob.
  const Case cases[] = {
      {"unconnected writes the default", 0.0f, false, 0.0f, 0.0f},
      {"unconnected writes its knob", 0.5f, false, 0.0f, 0.5f},
      {"a source's value", 0.0f, true, -0.75f, -0.75f},
      {"a broken value becomes 0", 0.5f, true, std::nanf(""), 0.0f},
      {"an infinite value becomes 0", 0.5f, true, -INFINITY, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModuleHarness h(new VControlOutPort(), {.maxBlockFrames = 16, .voices = 2});
    h.SetControl("In", c.knob);
    if (c.ownValue) h.SetVoiceControl(1, 0, c.value);
    // 7 is none of the expected results, so a destination that is never written fails the test.
    float destinations[2] = {7.0f, 7.0f};
    h.Node()->GetVoice(0)->SetControlOutput(0, &destinations[0]);
    h.Node()->GetVoice(1)->SetControlOutput(0, &destinations[1]);
    h.Render(16, 16);
    EXPECT_EQ(destinations[0], c.knob);
    EXPECT_EQ(destinations[1], c.expected);
  }
}

TEST_F(BoundaryTest, BindingsSurviveAResetAndEndWithNewVoices) {
  ModuleHarness h(new VAudioOutPort(), {.maxBlockFrames = 8, .voices = 1});
  h.SetAudioInput(0, std::vector<float>(64, 0.25f));
  std::vector<float> destination(8, 9.0f);
  auto* voice = static_cast<VAudioOutPort::Voice*>(h.Node()->GetVoice(0));
  voice->SetAudioOutput(0, destination.data());
  // The destination was bound before this reset and is not bound again, so the block below reaches
  // it only if the voice kept the pointer.
  h.Node()->ResetVoices();
  h.Render(8, 8);
  EXPECT_EQ(destination[7], 0.25f);

  // A copy has voices of its own, and they start unbound; otherwise two modules would write into
  // the same outside buffer.
  auto* copy = static_cast<VAudioOutPort*>(h.Node()->Copy());
  EXPECT_EQ(static_cast<VAudioOutPort::Voice*>(copy->GetVoice(0))->GetDestination(), nullptr);
  copy->Release();

  // Preparing brings new voices, so the voice is fetched afresh here and the earlier pointer is
  // not used again. Whoever prepares a module has to bind its destinations once more.
  h.Prepare();
  EXPECT_EQ(static_cast<VAudioOutPort::Voice*>(h.Node()->GetVoice(0))->GetDestination(), nullptr);
}

TEST_F(BoundaryTest, ControlInExposesAndNamesItsInnerTarget) {
  auto* target = new VTestGain();
  auto* in = new VControlInPort();
  struct Case {
    VDSPNode* node;
    int32_t index;
    VDSPPortControlIn* port;
  };
  // The binding keeps node and index exactly as given, even when they name no port; only the port
  // lookup answers null. The order counts: the last case leaves the module bound to nothing, which
  // the rename after the loop relies on.
  const Case cases[] = {
      {target, VTestGain::kOffset, target->GetControlIn(VTestGain::kOffset)},
      {target, 2, nullptr},
      {target, -1, nullptr},
      {nullptr, 0, nullptr},
  };
  for (const Case& c : cases) {
    in->BindInnerTarget(c.node, c.index);
    // Both results start with values that differ from the null case, so GetInnerTarget has to
    // write them even when no node is bound.
    VDSPNode* node = target;
    int32_t index = 99;
    in->GetInnerTarget(&node, &index);
    EXPECT_EQ(node, c.node);
    EXPECT_EQ(index, c.index);
    EXPECT_EQ(in->GetInnerTargetPort(), c.port);
  }
  in->SetDisplayName("Cutoff");  // bound to nothing: renames only itself
  EXPECT_STREQ(target->GetControlIn(0)->GetName(), "Gain");
  EXPECT_STREQ(target->GetControlIn(1)->GetName(), "Offset");

  // Once bound, a new display name is passed on to the target port as well, so the inner knob
  // carries the same name as the module.
  in->BindInnerTarget(target, VTestGain::kGain);
  in->SetDisplayName("Volume");
  EXPECT_STREQ(in->GetDisplayName(), "Volume");
  EXPECT_STREQ(target->GetControlIn(VTestGain::kGain)->GetName(), "Volume");
  // The target goes before the module is bound again: its port stays usable.
  target->Release();
  in->GetInnerTargetPort()->SetValue(0.5f);
  in->SetDisplayName("Level");
  EXPECT_STREQ(in->GetInnerTargetPort()->GetName(), "Level");
  in->Release();
}

TEST_F(BoundaryTest, ControlOutKnowsItsInnerSourceAndOuterPortsTakeTheName) {
  auto* source = new VTestGain();
  auto* out = new VControlOutPort();
  out->BindInnerSource(source, 0);
  EXPECT_EQ(out->GetInnerSourcePort(), source->GetControlOut(0));
  // Index 1 names no control output of the source: the pair is still stored and read back, but
  // there is no port to hand out.
  out->BindInnerSource(source, 1);
  VDSPNode* node = nullptr;
  int32_t index = 0;
  out->GetInnerSource(&node, &index);
  EXPECT_EQ(node, source);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(out->GetInnerSourcePort(), nullptr);

  auto* outer = new VDSPPortControlOut("old");
  out->SetOuterPort(outer);
  out->SetDisplayName("Level");
  EXPECT_STREQ(outer->GetName(), "Level");
  auto* audioIn = new VAudioInPort();
  auto* outerIn = new VDSPPortAudioIn("old");
  // Renaming has to work with no outer port set. The name that counts below is the one given after
  // the port was attached.
  audioIn->SetDisplayName("Left");  // no outer port yet
  audioIn->SetOuterPort(outerIn);
  audioIn->SetDisplayName("Right");
  EXPECT_STREQ(outerIn->GetName(), "Right");
  outer->Release();
  outerIn->Release();
  audioIn->Release();
  out->Release();
  source->Release();
}

}  // namespace
}  // namespace VDSP
