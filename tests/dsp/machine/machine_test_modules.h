// Modules and helpers for machine tests: a sine oscillator driven by gate and pitch, and a
// machine built in code (C-MidiIn -> oscillator -> A-Out, with a C-In on the level).
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <string>

#include "dsp/engine/module.h"
#include "dsp/machine/graph_root.h"

namespace VDSP {

// Out = sin(phase) x Gate x Level, the phase advancing at the reference frequency x 2^Pitch.
class XTestOsc : public VDSPModule<XTestOsc> {
  VDECLARE_CLASS(XTestOsc)

  static constexpr const char* kClassID = "Tevrand/Test/A-TestOsc";
  enum : int32_t { kGate, kPitch, kLevel };
  static constexpr PortSpec kPorts[] = {
      ControlIn("Gate", 0.0f, 0.0f, 1.0f),
      ControlIn("Pitch", 0.0f, -10.0f, 10.0f),
      ControlIn("Level", 0.5f, 0.0f, 1.0f),
      AudioOut("Out"),
  };
  struct State {
    double phase = 0.0;
  };
  static void Render(State& state, const VDSPBlock& block) noexcept {
    const double step = 2.0 * 3.14159265358979 * block.context->referenceFrequency *
                        std::exp2(block.Control(kPitch)) * block.context->period;
    const float amplitude = block.Control(kGate) * block.Control(kLevel);
    float* out = block.Out(0);
    for (int32_t i = 0; i < block.frames; ++i) {
      out[i] = amplitude * static_cast<float>(std::sin(state.phase));
      state.phase = std::fmod(state.phase + step, 2.0 * 3.14159265358979);
    }
  }
  XTestOsc() : VDSPModule(GetClass()) { Init(); }
};

// XTestOsc whose phase waits at 0 while the gate is closed, so that its idle state stands
// still and every note starts alike.
class XTestOscSync : public VDSPModule<XTestOscSync> {
  VDECLARE_CLASS(XTestOscSync)

  static constexpr const char* kClassID = "Tevrand/Test/A-TestOscSync";
  static constexpr PortSpec kPorts[] = {
      ControlIn("Gate", 0.0f, 0.0f, 1.0f),
      ControlIn("Pitch", 0.0f, -10.0f, 10.0f),
      ControlIn("Level", 0.5f, 0.0f, 1.0f),
      AudioOut("Out"),
  };
  using State = XTestOsc::State;
  static void Render(State& state, const VDSPBlock& block) noexcept {
    if (block.Control(XTestOsc::kGate) == 0.0f) state.phase = 0.0;
    XTestOsc::Render(state, block);
  }
  XTestOscSync() : VDSPModule(GetClass()) { Init(); }
};

// Audio through unchanged, with more control inputs than a display's copy of a node's plot
// values holds (VDSPAdaptor::kMaxPlotValues), and a plot of them.
class XTestWidePlot : public VDSPModule<XTestWidePlot> {
  VDECLARE_CLASS(XTestWidePlot)

  static constexpr const char* kClassID = "Tevrand/Test/A-TestWidePlot";
  static constexpr int32_t kKnobs = 70;
  static constexpr auto kPorts = [] {
    std::array<PortSpec, kKnobs + 2> ports{};
    for (int32_t i = 0; i < kKnobs; ++i) ports[static_cast<size_t>(i)] = ControlIn("Knob", 0.5f);
    ports[kKnobs] = AudioIn("In");
    ports[kKnobs + 1] = AudioOut("Out");
    return ports;
  }();
  struct State {};
  static void Render(State&, const VDSPBlock& block) noexcept {
    std::copy(block.In(0), block.In(0) + block.frames, block.Out(0));
  }
  bool HasPlot() override { return true; }
  bool IsPlotOfValues() const override { return true; }
  // Each knob's value in its own column.
  bool RenderPlot(VFoundation::VArray2<float>* plot) override;
  XTestWidePlot() : VDSPModule(GetClass()) { Init(); }
};

// A new root holding C-MidiIn -> XTestOsc (gate, pitch) -> A-PolyToMono -> A-Out "A2", an
// unconnected A-Out "A1", and a C-In "1" (display name "Level") that drives the
// oscillator's level.
VDSPGraphRoot* BuildTestMachine(int32_t voices);
// The same machine with XTestOscSync in the oscillator's place.
VDSPGraphRoot* BuildSyncTestMachine(int32_t voices);
// The machine of BuildSyncTestMachine with the modules of `chain` (taken over) between the
// oscillator and the output, each module's first audio output into the next one's first audio
// input.
VDSPGraphRoot* BuildChainTestMachine(int32_t voices, std::initializer_list<VDSPNode*> chain);
// The machine of BuildSyncTestMachine whose oscillator level is the first control output of
// `levelSource` (taken over: an LFO, a sequencer) instead of the "Level" parameter.
VDSPGraphRoot* BuildModulatedTestMachine(int32_t voices, VDSPNode* levelSource);

// The machine's XML document text, as the engine writes it.
std::string MachineXML(VDSPGraphRoot* root);

// Writes text (plain) or its tagged "QOR " form to a file; answers the path.
std::string WriteMachineFile(const std::string& name, const std::string& xml, bool tagged);

}  // namespace VDSP
