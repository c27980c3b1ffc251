/*
 * Wraps one module as a node of the graph and ties module ports together through edges. Binding
 * gives each voice a pointer, not a value: an audio input points straight at the source's output
 * buffer, a connected control input at a sum in the node's own table, made of the source's output
 * and the input's own value. Resizing that table or changing the module can leave such pointers
 * stale, so ResizeControlSums marks the graph dirty and the next compilation binds again. Edges
 * carry both port identifiers and port names, which AttachNodes settles against the modules before
 * binding relies on the identifiers.
 */
#include "dsp/engine/graph_node.h"

#include <algorithm>

#include "dsp/engine/silence.h"
#include "dsp/engine/song_info.h"
#include "foundation/core/critical_section.h"
#include "foundation/core/xml_file.h"

using VFoundation::VClass;
using VFoundation::VObject;

namespace VDSP {
namespace {

// Whether `index` names a control output of `node`.
bool HasControlOut(VDSPNode* node, int32_t index) {
  return node != nullptr && index >= 0 && index < node->GetControlOutCount();
}

bool HasAudioOut(VDSPNode* node, int32_t index) {
  return node != nullptr && index >= 0 && index < node->GetAudioOutCount();
}

}  // namespace

// ---- graph node ----

VDSPGraphNode::VControlPortAdd2::VControlPortAdd2()
    : a(ZeroControlValue()), b(ZeroControlValue()) {}

VIMPLEMENT_CLASS(VDSPGraphNode, VFoundation::VGraphNode)

VDSPGraphNode::VDSPGraphNode(VClass* cls) : VGraphNode(cls ? cls : GetClass()) {}

VDSPGraphNode::~VDSPGraphNode() = default;

// Creates the copy through the object's own class, so a derived node copies as its own kind; if
// that yields nothing or some other type, the result is released and a plain graph node is used.
// The caller owns the reference.
VObject* VDSPGraphNode::Copy() {
  VObject* made = GetObjectClass()->CreateInstance();
  auto* copy = dynamic_cast<VDSPGraphNode*>(made);
  if (copy == nullptr) {
    if (made) made->Release();
    copy = new VDSPGraphNode();
  }
  copy->CopyFrom(this);
  return copy;
}

VDSPGraphNode* VDSPGraphNode::CopyFrom(VDSPGraphNode* other) {
  if (other == nullptr || other == this) return this;
  VGraphNode::CopyFrom(other);
  VDSPNode* module = other->GetDSPNode();
  VFoundation::VObjectRef<VDSPNode> copy;
  // Attach takes over the reference Copy returned; the member then takes its own, and the local
  // one is dropped on return.
  if (module) copy.Attach(static_cast<VDSPNode*>(module->Copy()));
  m_dspNode = copy.Get();
  // The context must be in place before the resize, which makes an empty table without one.
  m_context = other->m_context;
  ResizeControlSums();
  return this;
}

bool VDSPGraphNode::SerializeAsXML(VFoundation::VXMLFile* file) {
  if (file == nullptr) return false;
  const bool result = VGraphNode::SerializeAsXML(file);
  if (file->IsWriting()) {
    // Without a module, the answer when writing is the base class's; when reading, a missing
    // module answers false.
    return m_dspNode.Get() != nullptr ? file->WriteObject("dsp_node", m_dspNode.Get()) : result;
  }
  if (!file->IsReading()) return false;
  VFoundation::VObjectRef<VDSPNode> module;
  module.Attach(static_cast<VDSPNode*>(file->ReadNewObject("dsp_node", VDSPNode::GetClass())));
  m_dspNode = module.Get();
  ResizeControlSums();
  return module.Get() != nullptr;
}

bool VDSPGraphNode::IsMono() { return m_dspNode.Get() != nullptr && !m_dspNode->IsPoly(); }

bool VDSPGraphNode::SetMono(bool mono) {
  // Held so that the voices and the sum table do not change under a block being rendered.
  VFoundation::VScopedLock hold(GetGraphLock());
  if (m_dspNode.Get() == nullptr) return false;
  m_dspNode->SetPoly(!mono);
  ResizeControlSums();
  return true;
}

// Read from the graph's root at each call, not from m_context; a node outside a graph, or in a
// graph without a root, counts one voice.
int32_t VDSPGraphNode::GetVoiceCount() {
  auto* host = dynamic_cast<IDSPGraphContext*>(GetGraph());
  SongInfo* context = host ? host->GetRootContext() : nullptr;
  return context ? context->voiceCount : 1;
}

int32_t VDSPGraphNode::GetInputPortCount() {
  VDSPNode* node = m_dspNode.Get();
  if (node == nullptr) return 0;
  return node->GetControlInCount() + node->GetAudioInCount() + node->GetEventInCount();
}

int32_t VDSPGraphNode::GetOutputPortCount() {
  VDSPNode* node = m_dspNode.Get();
  if (node == nullptr) return 0;
  return node->GetControlOutCount() + node->GetAudioOutCount() + node->GetEventOutCount();
}

void VDSPGraphNode::ResolveControlInTexts() {
  if (m_dspNode.Get()) m_dspNode->ResolveControlInTexts();
}

void VDSPGraphNode::SetDSPNode(VDSPNode* node, VFoundation::VGraph* graph) {
  // The graph comes first: ResizeControlSums asks it for the voice count and marks it dirty.
  SetGraph(graph);
  m_dspNode = node;
  ResizeControlSums();
}

void VDSPGraphNode::Prepare(SongInfo* context) {
  m_context = context;
  if (m_dspNode.Get() == nullptr) return;
  // The module is prepared before the table is sized; the context is kept even without a module,
  // for one set later.
  m_dspNode->Prepare(context);
  ResizeControlSums();
}

// Sizes the table to one row per voice and one column per control input, or to nothing while the
// module or the context is absent. Voices hold addresses of sums inside this table, so the graph
// is always told to recompile, even when the size comes out the same.
void VDSPGraphNode::ResizeControlSums() {
  if (m_dspNode.Get() && m_context) {
    m_controlSums.SetSize(GetVoiceCount(), m_dspNode->GetControlInCount());
  } else {
    m_controlSums.SetSize(0, 0);
  }
  if (VFoundation::VGraph* graph = GetGraph()) graph->SetDirty(true);
}

void VDSPGraphNode::BindControlInput(int32_t k, VDSPGraphEdge* edge) {
  BindControlInput(k, edge, edge ? edge->GetSourceNode() : nullptr);
}

// A null edge or source node unbinds the input, which then reads its own value. The source node is
// passed separately, so a caller that already knows it saves the lookup and its cast.
void VDSPGraphNode::BindControlInput(int32_t k, VDSPGraphEdge* edge, VDSPGraphNode* from) {
  if (edge == nullptr || from == nullptr) {
    BindControlPorts(nullptr, 0, m_dspNode.Get(), k);
    return;
  }
  BindControlPorts(from->GetDSPNode(), edge->GetFromPortID().m_index, m_dspNode.Get(), k);
}

// Points every voice of one control input at what it is to read. With a source, that is the table
// entry whose two addends are the source's output and the port's own value; without one, it is the
// port's value directly and the column is not summed. Connected marks and m_summing are only set
// here, never taken back.
void VDSPGraphNode::BindControlPorts(VDSPNode* source, int32_t output, VDSPNode* destination,
                                     int32_t input) {
  if (destination == nullptr) return;
  VDSPPortControlIn* port = destination->GetControlIn(input);
  if (port == nullptr) return;
  // A source output that does not exist (a damaged machine file) leaves the input on its
  // own value.
  if (source != nullptr && !HasControlOut(source, output)) source = nullptr;

  if (source != nullptr) {
    if (auto* inward = dynamic_cast<IDSPControlInBoundary*>(source)) {
      // The control input module exposes this input to the outside; the input itself reads
      // its own value.
      inward->BindInnerTarget(destination, input);
      port->SetConnected(true);
      source->GetControlOut(output)->SetConnected(true);
      // From here on the input is handled as unbound: its column leaves the sum list, though the
      // port stays marked connected.
      source = nullptr;
    }
    if (auto* outward = dynamic_cast<IDSPControlOutBoundary*>(destination)) {
      // The source is null here when an inward boundary feeds an outward one directly, hence the
      // check that follows.
      outward->BindInnerSource(source, output);
      if (source) source->GetControlOut(output)->SetConnected(true);
      port->SetConnected(true);
    }
  }

  const int32_t voices = GetVoiceCount();
  const int32_t rows = m_controlSums.GetRows();
  // The table can be empty or have fewer rows than there are voices; inputs without an entry fall
  // back to the port's own value.
  const bool haveColumn = input < m_controlSums.GetColumns();
  float* knob = port->GetValuePtr();
  if (source != nullptr) {
    m_summing = true;
    port->SetConnected(true);
    source->GetControlOut(output)->SetConnected(true);
  }
  // The block adds only the columns that have a source; a column bound again keeps one entry.
  const auto listed = std::find(m_sumColumns.begin(), m_sumColumns.end(), input);
  if (source != nullptr && haveColumn && listed == m_sumColumns.end()) {
    m_sumColumns.push_back(input);
  } else if ((source == nullptr || !haveColumn) && listed != m_sumColumns.end()) {
    m_sumColumns.erase(listed);
  }
  const bool poly = port->IsPoly();
  // With 8 voices, a polyphonic input binds voices 0 to 7, each to the same voice of a polyphonic
  // source or to voice 0 of a monophonic one. A monophonic input binds voice 0 only, and rows 1 to
  // 7 are cleared at the end.
  const int32_t count = poly ? voices : 1;
  const bool sourcePoly = source != nullptr && source->GetControlOut(output)->IsPoly();
  for (int32_t v = 0; v < count && v < destination->GetVoiceCount(); ++v) {
    VDSPNode::VDSPVoice* voice = destination->GetVoice(v);
    VControlPortAdd2* entry = (v < rows && haveColumn) ? &m_controlSums(v, input) : nullptr;
    if (source == nullptr || entry == nullptr) {
      voice->SetControlInput(input, knob);
      if (entry) entry->a = entry->b = ZeroControlValue();
      continue;
    }
    const int32_t from = sourcePoly ? v : 0;
    // A source with too few voices adds zero, leaving the input at its own value.
    const float* value = from < source->GetVoiceCount()
                             ? source->GetVoice(from)->GetControlOutput(output)
                             : ZeroControlValue();
    if (poly) {
      entry->a = value;
      entry->b = knob;
    } else {
      entry->a = knob;
      entry->b = value;
    }
    // The voice keeps this address, so the sum can be refreshed each block without binding again.
    voice->SetControlInput(input, &entry->sum);
  }
  // Rows this binding did not reach (a monophonic input of a polyphonic node) still sum
  // every block: they must not keep pointers from an earlier binding, whose values may be
  // gone.
  if (haveColumn) {
    for (int32_t v = count; v < rows; ++v) {
      m_controlSums(v, input).a = ZeroControlValue();
      m_controlSums(v, input).b = ZeroControlValue();
    }
  }
}

void VDSPGraphNode::BindAudioInput(int32_t k, VDSPGraphEdge* edge) {
  BindAudioInput(k, edge, edge ? edge->GetSourceNode() : nullptr);
}

// An audio input has a single source and no sum: each voice reads the source's buffer in place, so
// the source has to run earlier in the block for its output to be current.
void VDSPGraphNode::BindAudioInput(int32_t k, VDSPGraphEdge* edge, VDSPGraphNode* from) {
  VDSPNode* destination = m_dspNode.Get();
  if (destination == nullptr) return;
  VDSPPortAudioIn* port = destination->GetAudioIn(k);
  if (port == nullptr) return;
  VDSPNode* source = from ? from->GetDSPNode() : nullptr;
  // Without an edge, -1 fails the range check and the input reads silence.
  const int32_t output = edge ? edge->GetFromPortID().m_index : -1;
  // Only an existing audio output feeds an audio input; anything else reads silence.
  if (edge == nullptr || edge->GetFromPortID().m_type != kPortAudioOut ||
      !HasAudioOut(source, output)) {
    source = nullptr;
  }
  if (source != nullptr) {
    port->SetConnected(true);
    source->GetAudioOut(output)->SetConnected(true);
  }
  const int32_t count = port->IsPoly() ? GetVoiceCount() : 1;
  const bool sourcePoly = source != nullptr && source->GetAudioOut(output)->IsPoly();
  for (int32_t v = 0; v < count && v < destination->GetVoiceCount(); ++v) {
    // Silence stays in place for any voice the source cannot supply, so the pointer is set in
    // every case.
    const float* buffer = SilenceBuffer();
    const int32_t s = sourcePoly ? v : 0;
    if (source != nullptr && s < source->GetVoiceCount()) {
      buffer = source->GetVoice(s)->GetAudioOutput(output);
    }
    destination->GetVoice(v)->SetAudioInput(k, buffer);
  }
}

// ---- edge ----

VIMPLEMENT_CLASS(VDSPGraphEdge, VFoundation::VGraphEdge)

VDSPGraphEdge::VDSPGraphEdge(VClass* cls) : VGraphEdge(cls ? cls : GetClass()) {}

VDSPGraphEdge::~VDSPGraphEdge() = default;

VObject* VDSPGraphEdge::Copy() {
  VObject* made = GetObjectClass()->CreateInstance();
  auto* copy = dynamic_cast<VDSPGraphEdge*>(made);
  if (copy == nullptr) {
    if (made) made->Release();
    copy = new VDSPGraphEdge();
  }
  copy->CopyFrom(this);
  return copy;
}

VDSPGraphEdge* VDSPGraphEdge::CopyFrom(VDSPGraphEdge* other) {
  if (other == nullptr || other == this) return this;
  VGraphEdge::CopyFrom(other);
  m_linkType = other->m_linkType;
  m_fromID = other->m_fromID;
  m_toID = other->m_toID;
  m_fromName = other->m_fromName;
  m_toName = other->m_toName;
  // Identifiers and names are copied first because AttachNodes resolves them. The copy is joined
  // to the same nodes as the other edge, not to copies of them.
  AttachNodes(other->GetSourceNode(), other->GetDestinationNode());
  return this;
}

bool VDSPGraphEdge::SerializeAsXML(VFoundation::VXMLFile* file) {
  if (file == nullptr) return false;
  VGraphEdge::SerializeAsXML(file);
  if (file->IsWriting()) {
    file->SetIntAttribute("type", m_linkType);
    // The names the modules give the ports now, not the names the edge last saw.
    auto writeName = [file](const char* key, VDSPGraphNode* node, const VDSPPortID& id) {
      if (node == nullptr) return;
      VDSPNode* module = node->GetDSPNode();
      VFoundation::VString* name = module ? module->GetPortName(id) : nullptr;
      file->SetCStringAttribute(key, name ? name->CString() : "");
      if (name) name->Release();
    };
    writeName("srcPort_Name", GetSourceNode(), m_fromID);
    writeName("dstPort_Name", GetDestinationNode(), m_toID);
    file->WriteObject("srcPort_ID", &m_fromID);
    return file->WriteObject("dstPort_ID", &m_toID);
  }
  if (!file->IsReading()) return false;
  // Everything is reset before reading, so an attribute absent from the file leaves a default and
  // not an earlier value. Nothing is resolved here: the answer is true even for identifiers that
  // fit no port, and AttachNodes decides later.
  m_linkType = kDefaultLinkType;
  file->GetIntAttribute("type", &m_linkType);
  m_fromName = "";
  m_toName = "";
  file->GetStringAttribute("srcPort_Name", &m_fromName);
  file->GetStringAttribute("dstPort_Name", &m_toName);
  m_fromID = VDSPPortID();
  m_toID = VDSPPortID();
  file->ReadObject("srcPort_ID", &m_fromID);
  file->ReadObject("dstPort_ID", &m_toID);
  return true;
}

// Names are left out of the comparison, and the link type counts: two edges between the same ports
// with different link types are not the same edge.
bool VDSPGraphEdge::IsSameEdge(VDSPGraphEdge* other) {
  if (other == nullptr) return false;
  return m_linkType == other->m_linkType && GetSource() == other->GetSource() &&
         GetDestination() == other->GetDestination() && m_fromID == other->m_fromID &&
         m_toID == other->m_toID;
}

bool VDSPGraphEdge::SetPortIDs(const VDSPPortID& from, const VDSPPortID& to) {
  m_fromID = from;
  m_toID = to;
  return true;
}

// Joins the edge to two nodes and settles its ports. A null node or a node without a module
// answers false and changes nothing; past that point the nodes stay set even if a port fails to
// resolve.
bool VDSPGraphEdge::AttachNodes(VDSPGraphNode* source, VDSPGraphNode* destination) {
  if (source == nullptr || destination == nullptr) return false;
  VDSPNode* from = source->GetDSPNode();
  VDSPNode* to = destination->GetDSPNode();
  if (from == nullptr || to == nullptr) return false;
  SetNodes(source, destination);

  const bool fromValid = from->IsValidPortID(m_fromID);
  const bool toValid = to->IsValidPortID(m_toID);
  const VDSPPortID fromByName = from->FindOutputPort(m_fromName.c_str());
  const VDSPPortID toByName = to->FindInputPort(m_toName.c_str());

  auto resolve = [](VDSPNode* node, const VDSPPortID& byName, bool storedValid, VDSPPortID& id,
                    std::string& name) {
    // The name wins over the stored identifier, so an edge follows a port that has moved: stored
    // index 2 with a name now found at index 3 becomes 3. If the name is not found, the identifier
    // stays, the name is renewed from the module, and the end resolves only if the identifier was
    // valid.
    if (byName.m_type != kPortNone && byName.m_index != -1) {
      id = byName;
      return true;
    }
    VFoundation::VString* stored = node->GetPortName(id);
    name = stored->CString();
    stored->Release();
    return storedValid;
  };
  const bool fromResolved = resolve(from, fromByName, fromValid, m_fromID, m_fromName);
  // Both ends are resolved before the answers are combined, so a failed source does not leave the
  // destination unsettled.
  const bool toResolved = resolve(to, toByName, toValid, m_toID, m_toName);
  return fromResolved && toResolved;
}

bool VDSPGraphEdge::Connect(VDSPGraphNode* source, const VDSPPortID& from,
                            VDSPGraphNode* destination, const VDSPPortID& to) {
  // The identifiers must be stored first, as AttachNodes works on the edge's own fields.
  SetPortIDs(from, to);
  return AttachNodes(source, destination);
}

// Null when the edge has no source or its source is another kind of graph node; the binding
// methods take that as no source.
VDSPGraphNode* VDSPGraphEdge::GetSourceNode() { return dynamic_cast<VDSPGraphNode*>(GetSource()); }

VDSPGraphNode* VDSPGraphEdge::GetDestinationNode() {
  return dynamic_cast<VDSPGraphNode*>(GetDestination());
}

}  // namespace VDSP
