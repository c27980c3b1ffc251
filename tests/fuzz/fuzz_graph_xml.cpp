// Arbitrary bytes as a stored graph: the document is read into a graph attached to a machine
// root (with a MIDI root that takes controller assignments), the knob texts are resolved,
// the graph is compiled and two blocks are rendered with every voice (the second after any
// port rebuild the first asked for), and the graph is written back. The classes a document
// can name are the engine tests' modules, the boundary modules and the graph host.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "dsp/engine/gain_test_node.h"
#include "dsp/engine/graph.h"
#include "dsp/engine/graph_test_modules.h"
#include "dsp/engine/node_graph_host.h"
#include "dsp/engine/silence.h"
#include "dsp/engine/song_info.h"
#include "dsp/modules/inout/boundary.h"
#include "foundation/core/xml_file.h"

namespace {

class FuzzRoot : public VDSP::IDSPGraphRoot {
 public:
  explicit FuzzRoot(VDSP::SongInfo* context) : m_context(context) {}
  VDSP::SongInfo* GetContext() override { return m_context; }
  VDSP::VDSPNode* GetMidiRootNode() override { return m_midi.get(); }

 private:
  VDSP::SongInfo* m_context;
  struct Release {
    void operator()(VDSP::XMidiRoot* node) const { node->Release(); }
  };
  std::unique_ptr<VDSP::XMidiRoot, Release> m_midi{new VDSP::XMidiRoot()};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace VDSP;
  static SongInfo* context = [] {
    SetupSharedBuffers(4096);
    VTestGain::GetClass();
    XVoiceSource::GetClass();
    XControlIn::GetClass();
    XGraphHost::GetClass();
    XGainSwapped::GetClass();
    XModeOld::GetClass();
    XModeNew::GetClass();
    VAudioInPort::GetClass();
    VAudioOutPort::GetClass();
    VControlInPort::GetClass();
    VControlOutPort::GetClass();
    VDSPNodeGraphHost::GetClass();
    auto* info = new SongInfo(64);
    SongInfoSetter(info).SetDefaults();
    info->voiceCount = 4;
    return info;
  }();
  if (size > (1u << 20)) return 0;
  FuzzRoot root(context);
  auto* graph = new VDSPGraph();
  graph->SetRoot(&root);
  VFoundation::VXMLFile file;
  if (file.OpenForReadingFromMemory("fuzz", data, static_cast<int32_t>(size), "root")) {
    file.ReadObject(nullptr, graph);
  }
  file.Close();
  graph->ResolveAllControlInTexts();
  graph->Prepare(context);
  const int32_t voices[] = {0, 1, 2, 3};
  graph->Process(context, VDSPVoiceList{voices, 4});
  graph->Process(context, VDSPVoiceList{voices, 4});
  VFoundation::VXMLFile out;
  if (out.OpenForWriting("", "root")) {
    out.WriteObject("graph", graph);
    out.Reset();
  }
  graph->Release();
  return 0;
}
