// Which graphs can start sound from the transport alone: a machine holding one keeps running
// while the song plays instead of resting, so a module left off the list would fall silent on
// the beat it should have sounded.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "dsp/engine/graph.h"
#include "dsp/harness/graph_fixture.h"
#include "dsp/harness/module_harness.h"
#include "dsp/modules/inout/boundary.h"
#include "dsp/modules/registry.h"

namespace VDSP {
namespace {

class TransportSoundTest : public harness::GraphFixture {};

// Every module of the library with an output, alone in a graph but for an output module,
// rendered once: the graph answers whether it
// starts sound from the transport exactly for the sequencer folder's modules, the step
// envelope, the trance gate, the swing LFOs and the clock-driven gates.
TEST_F(TransportSoundTest, EveryModuleAloneInAGraphAnswersAsItsClassDoes) {
  // Both swing LFOs (the plain and the DR one) answer "C-LFOSwing".
  const std::set<std::string> driven = {
      "Tevrand/Env/C-EnvSeq",      "Tevrand/FX/A-TranceGate",     "Tevrand/LFO/C-LFOSwing",
      "Tevrand/Logic/C-GateQuant", "Tevrand/Logic/C-GateCounter",
  };
  std::set<std::string> seen;
  int32_t modules = 0;
  int32_t swingLFOs = 0;
  for (const VClassList list : ModuleCategoryLists()) {
    for (const VClassGetter getter : list()) {
      auto* module = static_cast<VDSPNode*>(getter()->CreateInstance());
      ASSERT_NE(module, nullptr) << getter()->GetName();
      const std::string id = module->GetClassID();
      // Joined to an output module, so that it is in the processing order.
      const bool control = module->GetControlOutCount() > 0;
      if (!control && module->GetAudioOutCount() == 0) {
        module->Release();
        continue;
      }
      auto* graph = new VDSPGraph();
      VDSPGraphNode* node = Add(graph, module);
      VDSPNode* out = control ? static_cast<VDSPNode*>(new VControlOutPort())
                              : static_cast<VDSPNode*>(new VAudioOutPort());
      const VDSPPortType from = control ? kPortControlOut : kPortAudioOut;
      const VDSPPortType to = control ? kPortControlIn : kPortAudioIn;
      Connect(graph, node, VDSPPortID(from, 0), Add(graph, out), VDSPPortID(to, 0));
      harness::GraphHarness h(graph, {.voices = 2});
      h.Render(64, 64);
      const bool expected = id.starts_with("Tevrand/Seq/") || driven.contains(id);
      EXPECT_EQ(graph->HasTransportSound(), expected) << id;
      seen.insert(id);
      swingLFOs += id == "Tevrand/LFO/C-LFOSwing";
      ++modules;
    }
  }
  EXPECT_GT(modules, 100);
  // Every class the list names is a module of the library (a misspelt one would match none).
  for (const std::string& id : driven) EXPECT_TRUE(seen.contains(id)) << id;
  EXPECT_TRUE(seen.contains("Tevrand/Seq/C-Sequencer"));
  EXPECT_GE(swingLFOs, 2);
}

}  // namespace
}  // namespace VDSP
