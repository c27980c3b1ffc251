// The boundary modules: where audio and control values enter and leave a graph.
//
// They do no signal work beyond plain copies; what matters is that the engine finds them
// and binds them to buffers and values outside the graph:
//   - A-In copies an outside buffer (given to a voice through SetAudioInput) to "Out";
//   - A-Out copies "In" to an outside buffer (given through SetAudioOutput);
//   - C-In exposes the control input it feeds (its inner target): a host parameter at the top
//     of a machine, an outer control input of a node that hosts the graph;
//   - C-Out copies the value arriving at "In" to an outside value (given through
//     SetControlOutput).
// Bindings live in the voices: they survive a reset of the node's voices and end when the
// voices are made again, after which the binding party binds again. Copies of a module keep
// none of them.
#pragma once

#include <cstdint>

#include "dsp/engine/graph_node.h"
#include "dsp/engine/module.h"
#include "dsp/modules/port_vocabulary.h"

namespace VDSP {

// A boundary module that a hosting node shows on its outside: it keeps the port made for it
// there and renames that port with itself.
template <class Module>
class VOuterBoundaryModule : public VDSPModule<Module>, public virtual IDSPBoundaryPort {
 public:
  using ModuleBase = VOuterBoundaryModule;
  using VDSPModule<Module>::VDSPModule;
  // Renames the outer port too.
  void SetDisplayName(const char* name) override {
    VDSPNode::SetDisplayName(name);
    if (m_outerPort) m_outerPort->SetName(name ? name : "");
  }
  // The port a hosting node made for this module on its outside (not owned).
  void SetOuterPort(VDSPPort* port) override { m_outerPort = port; }
  VDSPPort* GetOuterPort() const { return m_outerPort; }

 private:
  VDSPPort* m_outerPort = nullptr;
};

class VAudioInPort : public VOuterBoundaryModule<VAudioInPort> {
  VDSP_MODULE(VAudioInPort, "Tevrand/InOut/A-In")

  static constexpr PortSpec kPorts[] = {port::kOut};
  static constexpr uint32_t kCapabilities = kCapMono | kCapPoly;
  struct State {};
  static void Render(State&, const VDSPBlock&) noexcept {}

  class Voice : public VDSPVoiceTmpl<VAudioInPort> {
   public:
    Voice(VAudioInPort* node, int32_t index) : VDSPVoiceTmpl(node, index) {}
    // Forgets the source.
    void Reset() override { m_source = nullptr; }
    // Copies the block from the source to "Out"; without a source "Out" keeps what it holds.
    void Process(SongInfo* context) override;
    // The buffer becomes the source (whatever the index); the port table is untouched.
    void SetAudioInput(int32_t index, const float* buffer) override;
    const float* GetSource() const { return m_source; }

   private:
    const float* m_source = nullptr;
  };

  VDSPVoice* CreateVoice(int32_t index) override { return new Voice(this, index); }
};

class VAudioOutPort : public VOuterBoundaryModule<VAudioOutPort> {
  VDSP_MODULE(VAudioOutPort, "Tevrand/InOut/A-Out")

  static constexpr PortSpec kPorts[] = {port::kIn};
  // Runs even unconnected: its destination then receives silence.
  static constexpr uint32_t kCapabilities = kCapMono | kCapPoly | kCapAlwaysKeep;
  struct State {};
  static void Render(State&, const VDSPBlock&) noexcept {}

  class Voice : public VDSPVoiceTmpl<VAudioOutPort> {
   public:
    Voice(VAudioOutPort* node, int32_t index) : VDSPVoiceTmpl(node, index) {}
    // Copies the block of "In" to the destination, when there is one.
    void Process(SongInfo* context) override;
    // The buffer becomes the destination (whatever the index).
    void SetAudioOutput(int32_t index, float* buffer) override;
    float* GetDestination() const { return m_destination; }

   private:
    float* m_destination = nullptr;
  };

  VDSPVoice* CreateVoice(int32_t index) override { return new Voice(this, index); }
};

class VControlInPort : public VDSPModule<VControlInPort>, public IDSPControlInBoundary {
  VDSP_MODULE(VControlInPort, "Tevrand/InOut/C-In")

  static constexpr PortSpec kPorts[] = {port::kControlOut};
  static constexpr uint32_t kCapabilities = kCapPoly | kCapAlwaysKeep;
  struct State {};
  // The module carries no signal: its target input reads its own value.
  static void Render(State&, const VDSPBlock&) noexcept {}

  // Renames the inner target port: a C-In's name is the name its input is seen under.
  void SetDisplayName(const char* name) override;
  // Stores node and index; the target port is the node's control input at that index, or
  // none for a null node or an index outside its control inputs.
  void BindInnerTarget(VDSPNode* node, int32_t input) override;
  void GetInnerTarget(VDSPNode** node, int32_t* input) const override;
  VDSPPortControlIn* GetInnerTargetPort() const override { return m_targetPort.Get(); }
  bool RendersNothing() const override { return true; }

 private:
  VDSPNode* m_targetNode = nullptr;  // not owned
  int32_t m_targetInput = -1;
  // Held, so that a host parameter never points at a freed port when the target node is
  // removed before the graph binds this module again.
  VFoundation::VObjectRef<VDSPPortControlIn> m_targetPort;
};

class VControlOutPort : public VOuterBoundaryModule<VControlOutPort>,
                        public IDSPControlOutBoundary {
  VDSP_MODULE(VControlOutPort, "Tevrand/InOut/C-Out")

  static constexpr PortSpec kPorts[] = {ControlIn("In", 0.0f, -1.0f, 1.0f)};
  static constexpr uint32_t kCapabilities = kCapPoly | kCapAlwaysKeep;
  struct State {};
  static void Render(State&, const VDSPBlock&) noexcept {}

  class Voice : public VDSPVoiceTmpl<VControlOutPort> {
   public:
    Voice(VControlOutPort* node, int32_t index) : VDSPVoiceTmpl(node, index) {}
    // Writes the value of "In" to the destination once per block (0 for NaN or infinities).
    void Process(SongInfo* context) override;
    // The pointer becomes the destination (whatever the index).
    void SetControlOutput(int32_t index, float* value) override;
    float* GetDestination() const { return m_destination; }

   private:
    float* m_destination = nullptr;
  };

  VDSPVoice* CreateVoice(int32_t index) override { return new Voice(this, index); }
  void BindInnerSource(VDSPNode* node, int32_t output) override;
  virtual void GetInnerSource(VDSPNode** node, int32_t* output) const;
  VDSPPortControlOut* GetInnerSourcePort() const { return m_sourcePort.Get(); }

 private:
  VDSPNode* m_sourceNode = nullptr;  // not owned
  int32_t m_sourceOutput = -1;
  VFoundation::VObjectRef<VDSPPortControlOut> m_sourcePort;  // held, as the target above
};

}  // namespace VDSP
