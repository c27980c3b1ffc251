// The graph's wrappers around modules and connections.
//
// VDSPGraphNode holds one DSP node for the graph, with what the graph keeps per module: the
// context of the last Prepare, compilation flags and the control sums through which a
// connected control input reads its source plus its own value. Its binding operations point
// each voice's inputs at the values and buffers that feed them.
//
// VDSPGraphEdge joins a port of one graph node to a port of another and knows both ports by
// identifier and by name, so that a connection survives a change in a module's port order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dsp/engine/node.h"
#include "foundation/containers/array.h"
#include "foundation/containers/graph.h"

namespace VDSP {

class VDSPGraphEdge;

// What a graph node asks of the graph that holds it: the context of the machine root it
// belongs to (null while the graph has no root). The DSP graph implements it.
class IDSPGraphContext {
 public:
  virtual ~IDSPGraphContext() = default;
  virtual SongInfo* GetRootContext() = 0;
};

// Marks the boundary modules of a graph (control and audio inputs and outputs): adding or
// removing one changes the ports of a node that hosts the graph.
class IDSPBoundaryPort {
 public:
  virtual ~IDSPBoundaryPort() = default;
  // The port a hosting node made for this module on its outside (not owned); modules that
  // do not show it ignore it.
  virtual void SetOuterPort(VDSPPort* /*port*/) {}
};

// Boundary modules that pass a binding on to the graph around their own graph: a control
// input module hands its inner target to the outside, a control output module its source.
class IDSPControlInBoundary : public virtual IDSPBoundaryPort {
 public:
  virtual ~IDSPControlInBoundary() = default;
  virtual void BindInnerTarget(VDSPNode* node, int32_t input) = 0;
  // The bound target: its node (null when none) and input index.
  virtual void GetInnerTarget(VDSPNode** node, int32_t* input) const {
    *node = nullptr;
    *input = -1;
  }
  // The bound target's control input, or null.
  virtual VDSPPortControlIn* GetInnerTargetPort() const { return nullptr; }
  // True when the module's Process does nothing (its target reads its own value): the graph
  // then leaves it out of every block.
  virtual bool RendersNothing() const { return false; }
};
class IDSPControlOutBoundary : public virtual IDSPBoundaryPort {
 public:
  virtual ~IDSPControlOutBoundary() = default;
  virtual void BindInnerSource(VDSPNode* node, int32_t output) = 0;
};

class VDSPGraphNode : public VFoundation::VGraphNode {
  VDECLARE_CLASS(VDSPGraphNode)

  // One entry of the control sums: the processing step writes *a + *b into sum each block.
  struct VControlPortAdd2 {
    VControlPortAdd2();
    const float* a;
    const float* b;
    float sum = 0.0f;
  };

  explicit VDSPGraphNode(VFoundation::VClass* cls = nullptr);
  ~VDSPGraphNode() override;

  VFoundation::VObject* Copy() override;
  // "properties", then the module as the object "dsp_node". Reading replaces the module with
  // the one read (none when the element is missing or names no module class) and resizes
  // the sums.
  bool SerializeAsXML(VFoundation::VXMLFile* file) override;

  using VFoundation::VGraphNode::CopyFrom;
  // Identifier and properties, a copy of the other's module, its context; then the sums.
  virtual VDSPGraphNode* CopyFrom(VDSPGraphNode* other);
  // True when the module runs one voice. False without a module.
  virtual bool IsMono();
  // Under the graph's lock: SetPoly(!mono) on the module and new sums. False without one.
  virtual bool SetMono(bool mono);
  // The machine's voice count, from the context of the graph's root; 1 without either.
  virtual int32_t GetVoiceCount();
  virtual int32_t GetInputPortCount();
  virtual int32_t GetOutputPortCount();
  virtual void ResolveControlInTexts();

  // Replaces the module (retained) and joins the graph.
  void SetDSPNode(VDSPNode* node, VFoundation::VGraph* graph);
  VDSPNode* GetDSPNode() const { return m_dspNode.Get(); }
  // Stores the context, prepares the module (new voices) and sizes the sums.
  void Prepare(SongInfo* context);
  SongInfo* GetContext() const { return m_context; }
  // Voices x control inputs when module and context are set, else none; marks the graph
  // for recompilation either way.
  void ResizeControlSums();
  // Binds control input k of every voice to the edge's source (plus the knob), or to the
  // knob alone without an edge.
  void BindControlInput(int32_t k, VDSPGraphEdge* edge);
  // The same with the edge's source node as the caller read it (a compilation reads the ends
  // of every edge once): null binds the knob alone.
  void BindControlInput(int32_t k, VDSPGraphEdge* edge, VDSPGraphNode* from);
  void BindControlPorts(VDSPNode* source, int32_t output, VDSPNode* destination, int32_t input);
  // Binds audio input k of every voice to the edge's source buffer, or to silence.
  void BindAudioInput(int32_t k, VDSPGraphEdge* edge);
  // The same with the edge's source node as the caller read it.
  void BindAudioInput(int32_t k, VDSPGraphEdge* edge, VDSPGraphNode* from);

  VFoundation::VArray2<VControlPortAdd2>& GetControlSums() { return m_controlSums; }
  bool IsVisited() const { return m_visited; }
  void SetVisited(bool visited) { m_visited = visited; }
  bool IsSumming() const { return m_summing; }
  // Clearing the flag also forgets the summed inputs (BindControlPorts lists them again).
  void SetSumming(bool summing) {
    m_summing = summing;
    if (!summing) m_sumColumns.clear();
  }
  // The control inputs whose sums have a source, in binding order: the only columns of the
  // control sums a block needs to add (the others feed no voice).
  const std::vector<int32_t>& GetSumColumns() const { return m_sumColumns; }

 private:
  VFoundation::VObjectRef<VDSPNode> m_dspNode;
  SongInfo* m_context = nullptr;  // not owned
  VFoundation::VArray2<VControlPortAdd2> m_controlSums;
  // Kept between compilations, so that binding a graph again allocates nothing.
  std::vector<int32_t> m_sumColumns;
  bool m_visited = false;
  bool m_summing = false;
};

class VDSPGraphEdge : public VFoundation::VGraphEdge {
  VDECLARE_CLASS(VDSPGraphEdge)

  // Link types: 1 joins signals.
  static constexpr int32_t kDefaultLinkType = 1;

  explicit VDSPGraphEdge(VFoundation::VClass* cls = nullptr);
  ~VDSPGraphEdge() override;

  VFoundation::VObject* Copy() override;
  // The end nodes' positions ("srcNode_ID", "dstNode_ID"), "type", the port names (each only
  // when that end has a node; written fresh from the node's module) and the port identifiers
  // ("srcPort_ID", "dstPort_ID"). A missing "type" reads as a signal link.
  bool SerializeAsXML(VFoundation::VXMLFile* file) override;

  using VFoundation::VGraphEdge::CopyFrom;
  // Link type, port identifiers and names, then AttachNodes with the other's ends.
  virtual VDSPGraphEdge* CopyFrom(VDSPGraphEdge* other);
  // Same link type, end nodes and port identifiers; names are not compared.
  virtual bool IsSameEdge(VDSPGraphEdge* other);
  virtual bool SetPortIDs(const VDSPPortID& from, const VDSPPortID& to);
  // Links the edge to both nodes and resolves its ports, by name first and by identifier
  // second. False, with nothing changed, when a node or its module is missing; false after
  // linking when an end does not resolve.
  virtual bool AttachNodes(VDSPGraphNode* source, VDSPGraphNode* destination);
  virtual bool Connect(VDSPGraphNode* source, const VDSPPortID& from, VDSPGraphNode* destination,
                       const VDSPPortID& to);
  virtual VDSPPortID GetFromPortID() const { return m_fromID; }
  virtual VDSPPortID GetToPortID() const { return m_toID; }
  virtual VDSPGraphNode* GetSourceNode();
  virtual VDSPGraphNode* GetDestinationNode();
  virtual void SetLinkType(int32_t type) { m_linkType = type; }
  virtual int32_t GetLinkType() const { return m_linkType; }
  virtual bool IsLinkType0() const { return m_linkType == 0; }
  virtual bool IsLinkType1() const { return m_linkType == 1; }
  virtual bool IsLinkType2() const { return m_linkType == 2; }
  virtual bool IsLinkType3() const { return m_linkType == 3; }

  const char* GetFromPortName() const { return m_fromName.c_str(); }
  const char* GetToPortName() const { return m_toName.c_str(); }
  void SetPortNames(const char* from, const char* to) {
    m_fromName = from ? from : "";
    m_toName = to ? to : "";
  }

 private:
  int32_t m_linkType = kDefaultLinkType;
  std::string m_fromName;
  VDSPPortID m_fromID;
  std::string m_toName;
  VDSPPortID m_toID;
};

}  // namespace VDSP
