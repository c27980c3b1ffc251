/*
 * Builds small synthesizer machines in code for tests and turns them into XML text or files. The
 * public builders differ only in the oscillator, chain or level source they hand to one shared
 * routine, which adds modules to a new root's graph and wires them by port kind and index. A
 * builder returns the root it created with new, so its caller owns that reference. The file
 * helpers work apart from the builders, on a root or on text given to them.
 */
#include "dsp/machine/machine_test_modules.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <unistd.h>

#include "dsp/engine/graph_node.h"
#include "dsp/modules/convert/rate.h"
#include "dsp/modules/inout/boundary.h"
#include "dsp/modules/inout/midi_in.h"
#include "foundation/core/xml_file.h"
#include "foundation/io/tagged_file.h"

namespace VDSP {

VIMPLEMENT_CLASS(XTestOsc, VDSPNode)
VIMPLEMENT_CLASS(XTestOscSync, VDSPNode)
VIMPLEMENT_CLASS(XTestWidePlot, VDSPNode)

bool XTestWidePlot::RenderPlot(VFoundation::VArray2<float>* plot) {
  // Row 0 takes the horizontal position and row 1 the knob value, so fewer than two rows are
  // refused before anything is written.
  if (plot == nullptr || plot->GetRows() < 2) return false;
  // Positions run from 0 up to just below 1, and the knobs repeat when there are more columns than
  // knobs: with 140 columns, column 70 lies at 0.5 and shows knob 0 again.
  for (int32_t i = 0; i < plot->GetColumns(); ++i) {
    (*plot)(0, i) = static_cast<float>(i) / static_cast<float>(plot->GetColumns());
    (*plot)(1, i) = PlotControl(i % kKnobs);
  }
  return true;
}

namespace {

// Test programs run side by side: each writes its own files.
std::string TempPath(const std::string& name) {
  // The process id keeps programs apart, but within one process the same name gives the same path,
  // so a later write replaces the earlier file.
  return ::testing::TempDir() + std::to_string(getpid()) + "_" + name;
}

VDSPGraphNode* Add(VDSPGraph* graph, VDSPNode* module, const char* id) {
  module->SetDisplayIdentifier(id);
  VDSPGraphNode* node = graph->AddDSPNode(module);
  // Drops the creator's reference once the graph has the module; callers go on reaching it through
  // the returned node.
  module->Release();
  return node;
}

void Connect(VDSPGraph* graph, VDSPGraphNode* from, const VDSPPortID& fromPort, VDSPGraphNode* to,
             const VDSPPortID& toPort) {
  auto* edge = new VDSPGraphEdge();
  edge->Connect(from, fromPort, to, toPort);
  graph->AddEdgeIfValid(edge);
  edge->Release();
}

VDSPGraphRoot* BuildMachine(int32_t voices, VDSPNode* oscillator,
                            std::initializer_list<VDSPNode*> chain = {},
                            VDSPNode* levelSource = nullptr) {
  auto* root = new VDSPGraphRoot();
  root->SetVoices(voices);
  VDSPGraph* graph = root->GetGraph();
  VDSPGraphNode* midi = Add(graph, new VMidiIn(), "");
  VDSPGraphNode* osc = Add(graph, oscillator, "");
  VDSPGraphNode* level = Add(graph, new VControlInPort(), "1");
  Connect(graph, midi, VDSPPortID(kPortControlOut, 0), osc, VDSPPortID(kPortControlIn, 0));
  Connect(graph, midi, VDSPPortID(kPortControlOut, 1), osc, VDSPPortID(kPortControlIn, 1));
  // With a level source given, the "Level" input stays in the graph but drives nothing.
  Connect(graph, levelSource ? Add(graph, levelSource, "") : level, VDSPPortID(kPortControlOut, 0),
          osc, VDSPPortID(kPortControlIn, XTestOsc::kLevel));
  level->GetDSPNode()->SetDisplayName("Level");
  // Added first but second in identifier order: host output 1 (counting from 0).
  auto* sounding = new VAudioOutPort();
  sounding->SetPoly(false);
  VDSPGraphNode* out = Add(graph, sounding, "A2");
  // The voices are summed into the one voice of the output module.
  VDSPGraphNode* mix = Add(graph, new VAudioPolyToMono(), "");
  VDSPGraphNode* source = osc;
  // The source moves along the chain, so {A, B} gives oscillator, A, B, mix, and an empty chain
  // joins the oscillator straight to the mix.
  for (VDSPNode* module : chain) {
    VDSPGraphNode* next = Add(graph, module, "");
    Connect(graph, source, VDSPPortID(kPortAudioOut, 0), next, VDSPPortID(kPortAudioIn, 0));
    source = next;
  }
  Connect(graph, source, VDSPPortID(kPortAudioOut, 0), mix, VDSPPortID(kPortAudioIn, 0));
  Connect(graph, mix, VDSPPortID(kPortAudioOut, 0), out, VDSPPortID(kPortAudioIn, 0));
  auto* silent = new VAudioOutPort();
  silent->SetPoly(false);
  Add(graph, silent, "A1");
  return root;
}

}  // namespace

VDSPGraphRoot* BuildTestMachine(int32_t voices) { return BuildMachine(voices, new XTestOsc()); }

VDSPGraphRoot* BuildSyncTestMachine(int32_t voices) {
  return BuildMachine(voices, new XTestOscSync());
}

VDSPGraphRoot* BuildChainTestMachine(int32_t voices, std::initializer_list<VDSPNode*> chain) {
  return BuildMachine(voices, new XTestOscSync(), chain);
}

VDSPGraphRoot* BuildModulatedTestMachine(int32_t voices, VDSPNode* levelSource) {
  return BuildMachine(voices, new XTestOscSync(), {}, levelSource);
}

std::string MachineXML(VDSPGraphRoot* root) {
  const std::string path = TempPath("machine_written.xml");
  VFoundation::VObjectRef<VFoundation::VXMLFile> file;
  file.Attach(new VFoundation::VXMLFile());
  EXPECT_TRUE(file->OpenForWriting(path.c_str(), "root"));
  EXPECT_TRUE(file->WriteObjectByName("QOR_Machine", root));
  // Closing comes before the file is read back, so that the text is complete.
  EXPECT_TRUE(file->Close());
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string WriteMachineFile(const std::string& name, const std::string& xml, bool tagged) {
  std::string path = TempPath(name);
  // Binary mode keeps the scrambled bytes and the line ends as given.
  std::ofstream out(path, std::ios::binary);
  if (tagged) {
    const std::vector<uint8_t> bytes =
        VFoundation::VScrambleTaggedFile("QOR ", 17, xml.data(), xml.size());
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  } else {
    out << xml;
  }
  // The stream closes as the function returns, so the caller can open the path at once.
  return path;
}

}  // namespace VDSP
