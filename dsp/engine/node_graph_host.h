// A module that holds a whole graph and is one node of the graph around it.
//
// Its ports are not declared by code: they follow the boundary modules of the hosted graph,
// each list in display-identifier order. Control input i is a proxy of the input that the
// i-th control input module feeds, so its knob is that input's knob; audio input j feeds the
// j-th audio input module, control output k and audio output m are written by the k-th
// control output and m-th audio output module. When the outer graph binds the host's voices,
// each binding is passed on to the boundary module's voice of the same index, so signals
// cross the host without copies.
#pragma once

#include <cstdint>
#include <vector>

#include "dsp/engine/graph.h"
#include "dsp/engine/node.h"
#include "dsp/engine/port_control_in.h"
#include "foundation/containers/notification.h"

namespace VDSP {

class VDSPNodeGraphHost : public VDSPNode, public IDSPGraphHost {
  VDECLARE_CLASS(VDSPNodeGraphHost)

  // Class names of the boundary modules whose nodes make the host's ports.
  static constexpr const char* kControlInClass = "VControlInPort";
  static constexpr const char* kAudioInClass = "VAudioInPort";
  static constexpr const char* kControlOutClass = "VControlOutPort";
  static constexpr const char* kAudioOutClass = "VAudioOutPort";

  class Voice : public VDSPVoiceTmpl<VDSPNodeGraphHost> {
   public:
    Voice(VDSPNodeGraphHost* node, int32_t index) : VDSPVoiceTmpl(node, index) {}
    // The hosted graph does the work.
    void Process(SongInfo*) override {}
    // Each stores the binding and passes it on to the boundary module of the same index.
    void SetControlInput(int32_t index, const float* value) override;
    void SetAudioInput(int32_t index, const float* buffer) override;
    void SetControlOutput(int32_t index, float* value) override;
    void SetAudioOutput(int32_t index, float* buffer) override;
  };

  // No hosted graph and no ports yet.
  explicit VDSPNodeGraphHost(VFoundation::VClass* cls = nullptr);
  ~VDSPNodeGraphHost() override;

  // A new host with a copy of the hosted graph (none when this host has none) and the node
  // part of this one.
  VFoundation::VObject* Copy() override;
  // The node's own content, then the hosted graph as the object "hosted_graph".
  bool SerializeAsXML(VFoundation::VXMLFile* file) override;
  // Rebuilds the ports from the hosted graph's boundary modules; marks the parent graph for
  // recompilation.
  void Init() override;
  // Prepares (and so compiles) the hosted graph, then makes the host's voices.
  void Prepare(SongInfo* context) override;
  void ResetVoices() override;
  // The hosted graph's voices restart.
  void RestartVoices() override;
  // The hosted graph's modules resolve their stored texts too.
  void ResolveControlInTexts() override;
  VDSPVoice* CreateVoice(int32_t index) override { return new Voice(this, index); }
  // Runs the hosted graph; the host's own voices do nothing.
  void Process(SongInfo* context, const VDSPVoiceList& voices) override;
  uint32_t GetCapabilities() const override { return kCapPoly | kCapAlwaysKeep; }
  // Empty: the host is not offered as a module.
  const char* GetClassID() const override { return ""; }

  // --- IDSPGraphHost ---
  VDSPGraph* GetHostedGraph() override { return m_hosted.Get(); }
  VDSPGraph* GetParentGraph() override { return m_parent; }
  void SetParentGraph(VDSPGraph* graph) override { m_parent = graph; }

  // Holds the graph (not null), tells it that this node hosts it, then Init; Init's result.
  bool SetHostedGraph(VDSPGraph* graph);
  VFoundation::VNotification* GetPortsChangedNotification() const { return m_portsChanged.Get(); }

 private:
  void ForwardControlInput(int32_t voice, int32_t index, const float* value);
  void ForwardAudioInput(int32_t voice, int32_t index, const float* buffer);
  void ForwardControlOutput(int32_t voice, int32_t index, float* value);
  void ForwardAudioOutput(int32_t voice, int32_t index, float* buffer);

  VFoundation::VObjectRef<VFoundation::VNotification> m_portsChanged;
  VDSPGraph* m_parent = nullptr;  // not retained
  VFoundation::VObjectRef<VDSPGraph> m_hosted;
  // The boundary modules behind the host's ports, by port index; held so that a binding
  // never reaches a module the hosted graph has dropped since the last Init.
  std::vector<VFoundation::VObjectRef<VDSPNode>> m_controlIns;
  std::vector<VFoundation::VObjectRef<VDSPNode>> m_audioIns;
  std::vector<VFoundation::VObjectRef<VDSPNode>> m_controlOuts;
  std::vector<VFoundation::VObjectRef<VDSPNode>> m_audioOuts;
  // The inner inputs the control input proxies stand for, held as long as the proxies are.
  std::vector<VFoundation::VObjectRef<VDSPPortControlIn>> m_proxyTargets;
};

}  // namespace VDSP
