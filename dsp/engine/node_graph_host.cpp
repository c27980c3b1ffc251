#include "dsp/engine/node_graph_host.h"

#include "dsp/engine/port_control_in.h"
#include "foundation/core/log.h"
#include "foundation/core/xml_file.h"

using VFoundation::VClass;
using VFoundation::VObject;
using VFoundation::VObjectRef;

namespace VDSP {
namespace {

// Hosts inside hosted graphs inside hosts ... read from a file: deeper ones are not read, so
// that a damaged or hostile file cannot exhaust the stack.
constexpr int32_t kMaxHostedDepth = 16;
thread_local int32_t t_readingDepth = 0;

using ModuleList = std::vector<VObjectRef<VDSPNode>>;

// The modules of the graph's nodes of the named class, in display-identifier order; none when
// the class is not registered.
void CollectBoundary(VDSPGraph* graph, const char* className, ModuleList& modules) {
  modules.clear();
  VDSPGraph::NodeList nodes;
  nodes.SetLock(nullptr);
  graph->NodesOfClass(VClass::ClassWithName(className), nodes, false);
  for (int32_t i = 0; i < nodes.Count(); ++i) modules.emplace_back(nodes.At(i)->GetDSPNode());
}

// The voice of the listed module for that port index and voice index, or null.
VDSPNode::VDSPVoice* VoiceOf(const ModuleList& modules, int32_t index, int32_t voice) {
  if (index < 0 || static_cast<size_t>(index) >= modules.size()) return nullptr;
  VDSPNode* module = modules[static_cast<size_t>(index)].Get();
  if (module == nullptr || voice < 0 || voice >= module->GetVoiceCount()) return nullptr;
  return module->GetVoice(voice);
}

}  // namespace

VIMPLEMENT_CLASS(VDSPNodeGraphHost, VDSPNode)

VDSPNodeGraphHost::VDSPNodeGraphHost(VClass* cls) : VDSPNode(cls ? cls : GetClass()) {
  m_portsChanged.Attach(new VFoundation::VNotification("PortsChanged", this));
  Init();
}

VDSPNodeGraphHost::~VDSPNodeGraphHost() {
  DeleteVoices();
  if (m_hosted.Get() != nullptr && m_hosted->GetHostNode() == this) m_hosted->SetHostNode(nullptr);
  m_hosted = nullptr;
}

VObject* VDSPNodeGraphHost::Copy() {
  auto* copy = new VDSPNodeGraphHost();
  // A host without a graph is copied without one.
  if (m_hosted.Get() != nullptr) {
    VObjectRef<VObject> graph;
    graph.Attach(m_hosted->Copy());
    if (auto* hosted = dynamic_cast<VDSPGraph*>(graph.Get())) copy->SetHostedGraph(hosted);
  }
  copy->AssignFrom(this);
  copy->m_parent = nullptr;
  copy->Init();
  // The node part brought voices bound to this host's ports; bind them to the copy's own.
  if (copy->GetContext() != nullptr) copy->Prepare(copy->GetContext());
  return copy;
}

bool VDSPNodeGraphHost::SerializeAsXML(VFoundation::VXMLFile* file) {
  if (file == nullptr) return false;
  const bool result = VDSPNode::SerializeAsXML(file);
  if (file->IsWriting()) {
    if (m_hosted.Get() != nullptr) file->WriteObject("hosted_graph", m_hosted.Get());
    return result;
  }
  if (!file->IsReading()) return false;
  if (t_readingDepth >= kMaxHostedDepth) {
    VFoundation::VLog::Printf(
        "VDSPNodeGraphHost::SerializeAsXML - hosted graphs nested deeper "
        "than %d levels are not read\n",
        static_cast<int>(kMaxHostedDepth));
    return result;
  }
  ++t_readingDepth;
  VObjectRef<VObject> read;
  read.Attach(file->ReadNewObject("hosted_graph", VDSPGraph::GetClass()));
  --t_readingDepth;
  if (auto* graph = dynamic_cast<VDSPGraph*>(read.Get())) {
    SetHostedGraph(graph);
    Init();
  }
  return result;
}

bool VDSPNodeGraphHost::SetHostedGraph(VDSPGraph* graph) {
  if (graph == nullptr) return false;
  if (m_hosted.Get() != nullptr && m_hosted.Get() != graph && m_hosted->GetHostNode() == this) {
    m_hosted->SetHostNode(nullptr);
  }
  m_hosted = graph;
  graph->SetHostNode(this);
  // Boundary modules added while the graph had no host asked for a rebuild that the ports
  // made here satisfy; left pending it would renew (and reset) the whole machine at a later
  // block.
  if (graph->IsPortRebuildRequested()) graph->RebuildPortNodes();
  Init();
  return true;
}

void VDSPNodeGraphHost::Init() {
  VDSPGraph* graph = m_hosted.Get();
  if (graph != nullptr) {
    VDSPNode::Init();
    // The old voices forward into the old boundary modules; they are made again when the
    // host is prepared.
    DeleteVoices();
    CollectBoundary(graph, kControlInClass, m_controlIns);
    CollectBoundary(graph, kAudioInClass, m_audioIns);
    CollectBoundary(graph, kControlOutClass, m_controlOuts);
    CollectBoundary(graph, kAudioOutClass, m_audioOuts);
    m_proxyTargets.clear();

    for (size_t i = 0; i < m_controlIns.size(); ++i) {
      VDSPNode* module = m_controlIns[i].Get();
      auto* boundary = dynamic_cast<IDSPControlInBoundary*>(module);
      VDSPGraphEdge* first = nullptr;
      VDSPGraph::EdgeList edges;
      edges.SetLock(nullptr);
      if (module->GetControlOutCount() > 0) {
        graph->GetEdgesFromPort(graph->FindGraphNode(module),
                                VFoundation::VString(module->GetControlOut(0)->GetName()), edges);
        first = edges.Count() > 0 ? edges.At(0) : nullptr;
      }
      if (boundary != nullptr) {
        // Without an edge the module feeds nothing: a target kept from before may have
        // left the graph since.
        VDSPGraphNode* target = first ? first->GetDestinationNode() : nullptr;
        boundary->BindInnerTarget(target ? target->GetDSPNode() : nullptr,
                                  first ? first->GetToPortID().m_index : -1);
      }
      VDSPPortControlIn* target = boundary ? boundary->GetInnerTargetPort() : nullptr;
      m_proxyTargets.emplace_back(target);
      AddControlIn(static_cast<int32_t>(i),
                   new VDSPPortControlInProxy(module->GetDisplayName(), target), true);
    }
    auto addPorts = [](ModuleList& modules, auto make, auto add) {
      for (size_t i = 0; i < modules.size(); ++i) {
        VDSPNode* module = modules[i].Get();
        auto* port = make(module->GetDisplayName());
        add(static_cast<int32_t>(i), port);
        if (auto* boundary = dynamic_cast<IDSPBoundaryPort*>(module)) boundary->SetOuterPort(port);
      }
    };
    addPorts(
        m_audioIns, [](const char* name) { return new VDSPPortAudioIn(name); },
        [this](int32_t i, VDSPPortAudioIn* port) { AddAudioIn(i, port, true); });
    addPorts(
        m_controlOuts, [](const char* name) { return new VDSPPortControlOut(name); },
        [this](int32_t i, VDSPPortControlOut* port) { AddControlOut(i, port, true); });
    addPorts(
        m_audioOuts, [](const char* name) { return new VDSPPortAudioOut(name); },
        [this](int32_t i, VDSPPortAudioOut* port) { AddAudioOut(i, port, true); });
  }
  if (m_parent != nullptr) m_parent->SetDirty(true);
}

void VDSPNodeGraphHost::Prepare(SongInfo* context) {
  if (m_hosted.Get() != nullptr) m_hosted->Prepare(context);
  VDSPNode::Prepare(context);
}

void VDSPNodeGraphHost::ResetVoices() {
  if (m_hosted.Get() != nullptr) m_hosted->ResetAllVoices();
}

void VDSPNodeGraphHost::RestartVoices() {
  if (m_hosted.Get() != nullptr) m_hosted->RestartAllVoices();
}

void VDSPNodeGraphHost::ResolveControlInTexts() {
  if (m_hosted.Get() != nullptr) m_hosted->ResolveAllControlInTexts();
  VDSPNode::ResolveControlInTexts();
}

void VDSPNodeGraphHost::Process(SongInfo* context, const VDSPVoiceList& voices) {
  if (m_hosted.Get() != nullptr) m_hosted->Process(context, voices);
}

// ---- forwarding ----

void VDSPNodeGraphHost::ForwardControlInput(int32_t voice, int32_t index, const float* value) {
  if (index < 0 || static_cast<size_t>(index) >= m_controlIns.size()) return;
  auto* boundary = dynamic_cast<IDSPControlInBoundary*>(m_controlIns[index].Get());
  if (boundary == nullptr) return;
  VDSPNode* target = nullptr;
  int32_t input = -1;
  boundary->GetInnerTarget(&target, &input);
  // Only a module the hosted graph still holds is bound.
  if (target == nullptr || m_hosted.Get() == nullptr ||
      m_hosted->FindGraphNode(target) == nullptr) {
    return;
  }
  if (voice < 0 || voice >= target->GetVoiceCount()) return;
  VDSPVoice* inner = target->GetVoice(voice);
  if (input < 0 || input >= inner->GetControlInputCount()) return;
  inner->SetControlInput(input, value);
}

void VDSPNodeGraphHost::ForwardAudioInput(int32_t voice, int32_t index, const float* buffer) {
  if (VDSPVoice* inner = VoiceOf(m_audioIns, index, voice)) inner->SetAudioInput(0, buffer);
}

void VDSPNodeGraphHost::ForwardControlOutput(int32_t voice, int32_t index, float* value) {
  if (VDSPVoice* inner = VoiceOf(m_controlOuts, index, voice)) inner->SetControlOutput(0, value);
}

void VDSPNodeGraphHost::ForwardAudioOutput(int32_t voice, int32_t index, float* buffer) {
  if (VDSPVoice* inner = VoiceOf(m_audioOuts, index, voice)) inner->SetAudioOutput(0, buffer);
}

void VDSPNodeGraphHost::Voice::SetControlInput(int32_t index, const float* value) {
  VDSPVoice::SetControlInput(index, value);
  GetModule()->ForwardControlInput(m_index, index, value);
}

void VDSPNodeGraphHost::Voice::SetAudioInput(int32_t index, const float* buffer) {
  VDSPVoice::SetAudioInput(index, buffer);
  GetModule()->ForwardAudioInput(m_index, index, buffer);
}

void VDSPNodeGraphHost::Voice::SetControlOutput(int32_t index, float* value) {
  VDSPVoice::SetControlOutput(index, value);
  GetModule()->ForwardControlOutput(m_index, index, value);
}

void VDSPNodeGraphHost::Voice::SetAudioOutput(int32_t index, float* buffer) {
  VDSPVoice::SetAudioOutput(index, buffer);
  GetModule()->ForwardAudioOutput(m_index, index, buffer);
}

}  // namespace VDSP
