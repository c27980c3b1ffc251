// Small modules for the graph tests: a per-voice signal source, a control input boundary
// module, and a module that hosts a graph. Each follows the common module shape.
#pragma once

#include "dsp/engine/convert_enum.h"
#include "dsp/engine/graph.h"
#include "dsp/engine/midi_mapping.h"
#include "dsp/engine/module.h"

#include <vector>

namespace VDSP {

// Audio "Out" = 1000 x voice + (running frame count mod 997); control "Level" = 0.5 x voice.
class XVoiceSource : public VDSPModule<XVoiceSource> {
  VDECLARE_CLASS(XVoiceSource)

  static constexpr const char* kClassID = "Tevrand/Test/VoiceSource";
  static constexpr PortSpec kPorts[] = {ControlOut("Level"), AudioOut("Out")};
  struct State {
    int64_t frame = 0;
  };
  static void Render(State& state, const VDSPBlock& block) noexcept;
  static float Sample(int32_t voice, int64_t frame) {
    return static_cast<float>(1000 * voice + frame % 997);
  }

  XVoiceSource() : VDSPModule(GetClass()) { Init(); }
};

// A control input boundary module: "Out" follows its knob "In"; it stays in the processing
// order without edges and records the input it was bound to.
class XControlIn : public VDSPModule<XControlIn>, public IDSPControlInBoundary {
  VDECLARE_CLASS(XControlIn)

  static constexpr const char* kClassID = "Tevrand/Test/C-In";
  static constexpr uint32_t kCapabilities = kCapPoly | kCapAlwaysKeep;
  static constexpr PortSpec kPorts[] = {ControlIn("In", 0.0f, -10.0f, 10.0f), ControlOut("Out")};
  struct State {};
  static void Render(State& state, const VDSPBlock& block) noexcept;

  XControlIn() : VDSPModule(GetClass()) { Init(); }
  void BindInnerTarget(VDSPNode* node, int32_t input) override {
    m_target = node;
    m_targetInput = input;
  }
  VDSPNode* m_target = nullptr;
  int32_t m_targetInput = -1;
};

// A module that hosts a graph (no ports of its own here).
class XGraphHost : public VDSPModule<XGraphHost>, public IDSPGraphHost {
  VDECLARE_CLASS(XGraphHost)

  static constexpr const char* kClassID = "Tevrand/Test/Host";
  static constexpr PortSpec kPorts[] = {ControlIn("Level")};
  struct State {};
  static void Render(State&, const VDSPBlock&) noexcept {}

  XGraphHost() : VDSPModule(GetClass()) { Init(); }
  void SetHostedGraph(VDSPGraph* graph) {
    m_hosted = graph;
    if (graph) graph->SetHostNode(this);
  }
  VDSPGraph* GetHostedGraph() override { return m_hosted.Get(); }
  VDSPGraph* GetParentGraph() override { return m_parent; }
  void SetParentGraph(VDSPGraph* graph) override { m_parent = graph; }

 private:
  VFoundation::VObjectRef<VDSPGraph> m_hosted;
  VDSPGraph* m_parent = nullptr;
};

// The gain module's ports in another order: "Offset" first, then "Gain".
class XGainSwapped : public VDSPModule<XGainSwapped> {
  VDECLARE_CLASS(XGainSwapped)

  static constexpr const char* kClassID = "Tevrand/Test/A-GainSwapped";
  static constexpr PortSpec kPorts[] = {
      ControlIn("Offset", 0.0f, -1.0f, 1.0f),
      ControlIn("Gain", 1.0f, 0.0f, 2.0f),
      AudioIn("In"),
      AudioOut("Out"),
      ControlOut("Level"),
  };
  struct State {};
  static void Render(State&, const VDSPBlock&) noexcept {}

  XGainSwapped() : VDSPModule(GetClass()) { Init(); }
};

// Two modules with one mode list in different item orders, at different port indices.
class XModeOld : public VDSPModule<XModeOld> {
  VDECLARE_CLASS(XModeOld)
  VDSP_DECLARE_CONVERT_MODE(ConvertMode);

  static constexpr const char* kClassID = "Tevrand/Test/ModeOld";
  static constexpr PortSpec kPorts[] = {EnumIn("Mode", 0, SharedOf<ConvertMode>)};
  struct State {};
  static void Render(State&, const VDSPBlock&) noexcept {}

  XModeOld() : VDSPModule(GetClass()) { Init(); }
};
class XModeNew : public VDSPModule<XModeNew> {
  VDECLARE_CLASS(XModeNew)
  VDSP_DECLARE_CONVERT_MODE(ConvertMode);

  static constexpr const char* kClassID = "Tevrand/Test/ModeNew";
  static constexpr PortSpec kPorts[] = {ControlIn("Level"),
                                        EnumIn("Mode", 0, SharedOf<ConvertMode>)};
  struct State {};
  static void Render(State&, const VDSPBlock&) noexcept {}

  XModeNew() : VDSPModule(GetClass()) { Init(); }
};

// A MIDI root with a controller table of 136 rows and no signal work.
class XMidiRoot : public VDSPModule<XMidiRoot>, public IDSPControllerTable {
  VDECLARE_CLASS(XMidiRoot)

  static constexpr const char* kClassID = "Tevrand/Test/MidiRoot";
  static constexpr PortSpec kPorts[] = {ControlIn("Tune")};
  struct State {};
  static void Render(State&, const VDSPBlock&) noexcept {}

  XMidiRoot() : VDSPModule(GetClass()), m_table(136) { Init(); }
  int32_t GetControllerCount() const override { return static_cast<int32_t>(m_table.size()); }
  int32_t GetControllerPortCount(int32_t controller) const override {
    return InRange(controller) ? static_cast<int32_t>(m_table[controller].size()) : 0;
  }
  VDSPPortControlIn* GetControllerPort(int32_t controller, int32_t index) const override {
    return m_table[controller][index];
  }
  void AddPortToController(VDSPPortControlIn* port, int32_t controller) override {
    if (port == nullptr || !InRange(controller)) return;
    for (VDSPPortControlIn* present : m_table[controller]) {
      if (present == port) return;
    }
    m_table[controller].push_back(port);
  }
  // Every assignment as (controller, input), in table order.
  std::vector<std::pair<int32_t, VDSPPortControlIn*>> Assignments() const {
    std::vector<std::pair<int32_t, VDSPPortControlIn*>> all;
    for (size_t c = 0; c < m_table.size(); ++c) {
      for (VDSPPortControlIn* port : m_table[c]) all.emplace_back(static_cast<int32_t>(c), port);
    }
    return all;
  }

 private:
  bool InRange(int32_t controller) const {
    return controller >= 0 && controller < GetControllerCount();
  }
  std::vector<std::vector<VDSPPortControlIn*>> m_table;
};

}  // namespace VDSP
