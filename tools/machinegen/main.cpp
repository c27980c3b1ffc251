// machinegen: writes the instrument's default machine as plain XML.
//
//   machinegen out.xml
//
// The machine: C-MidiIn -> A-Osc -> A-ADSR (the amplifier) -> A-PolyToMono -> two A-Outs,
// with a C-In host parameter on the oscillator's mode, fine tune ("Beat", in Hz) and level
// and on the envelope's four stages. The build stores the file in its tagged form with
// tagfile; the XML is kept in the repository (plugin/resources/Velmorin.xml).
#include <cstdio>

#include "dsp/engine/graph.h"
#include "dsp/engine/graph_node.h"
#include "dsp/machine/graph_root.h"
#include "dsp/machine/library.h"
#include "dsp/modules/convert/rate.h"
#include "dsp/modules/env/envelopes.h"
#include "dsp/modules/inout/boundary.h"
#include "dsp/modules/inout/midi_in.h"
#include "dsp/modules/osc/oscillators.h"
#include "foundation/core/xml_file.h"
#include "foundation/library/foundation_library.h"

namespace {

using VDSP::VDSPGraph;
using VDSP::VDSPGraphNode;
using VDSP::VDSPNode;

VDSPGraphNode* Add(VDSPGraph* graph, VDSPNode* module, const char* name, bool poly) {
  module->SetDisplayName(name);
  module->SetPoly(poly);
  VDSPGraphNode* node = graph->AddDSPNode(module);
  module->Release();
  return node;
}

bool Link(VDSPGraph* graph, VDSPGraphNode* from, const char* output, VDSPGraphNode* to,
          const char* input) {
  const VDSP::VDSPPortID out = from->GetDSPNode()->FindOutputPort(output);
  const VDSP::VDSPPortID in = to->GetDSPNode()->FindInputPort(input);
  VFoundation::VObjectRef<VDSP::VDSPGraphEdge> edge;
  edge.Attach(new VDSP::VDSPGraphEdge());
  edge->SetLinkType(VDSP::kLinkSignal);
  if (!edge->Connect(from, out, to, in)) {
    std::fprintf(stderr, "machinegen: cannot link %s to %s\n", output, input);
    return false;
  }
  graph->AddEdge(edge.Get());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: machinegen out.xml\n");
    return 2;
  }
  VFoundation::InitializeLibrary();
  VDSP::InitializeLibrary();
  bool ok = true;
  {
    VFoundation::VObjectRef<VDSP::VDSPGraphRoot> root;
    root.Attach(new VDSP::VDSPGraphRoot());
    VDSPGraph* graph = root->GetGraph();
    VDSPGraphNode* midi = Add(graph, new VDSP::VMidiIn(), "MidiIn", true);
    VDSPGraphNode* osc = Add(graph, new VDSP::VOscFM(), "Osc", true);
    VDSPGraphNode* amp = Add(graph, new VDSP::VEnvADSRAmp(), "AmpEnv", true);
    VDSPGraphNode* mix = Add(graph, new VDSP::VAudioPolyToMono(), "PolyToMono", true);
    VDSPGraphNode* left = Add(graph, new VDSP::VAudioOutPort(), "Left", false);
    VDSPGraphNode* right = Add(graph, new VDSP::VAudioOutPort(), "Right", false);
    left->GetDSPNode()->SetDisplayIdentifier("1");
    right->GetDSPNode()->SetDisplayIdentifier("2");
    ok = Link(graph, midi, "Pitch", osc, "Pitch") && Link(graph, midi, "Gate", amp, "Gate") &&
         Link(graph, osc, "Out", amp, "In") && Link(graph, amp, "Out", mix, "In") &&
         Link(graph, mix, "Out", left, "In") && Link(graph, mix, "Out", right, "In");
    // Host parameters, in display-identifier order.
    struct Parameter {
      VDSPGraphNode* target;
      const char* input;
    };
    const Parameter parameters[] = {{osc, "Mode"}, {osc, "Beat"}, {osc, "Amp"}, {amp, "Atk"},
                                    {amp, "Dec"},  {amp, "Sus"},  {amp, "Rel"}};
    for (const Parameter& p : parameters) {
      VDSPGraphNode* in = Add(graph, new VDSP::VControlInPort(), p.input, true);
      ok = ok && Link(graph, in, "Out", p.target, p.input);
    }
    root->SetVoices(8);
    VFoundation::VObjectRef<VFoundation::VXMLFile> file;
    file.Attach(new VFoundation::VXMLFile());
    ok = ok && file->OpenForWriting(argv[1], "root") &&
         file->SerializeNamedObject("QOR_Machine", root.Get());
    ok = file->Close() && ok;
  }
  VDSP::UninitializeLibrary();
  if (!ok) std::fprintf(stderr, "machinegen: could not write %s\n", argv[1]);
  return ok ? 0 : 1;
}
