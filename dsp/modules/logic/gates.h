// The gate logic modules: a router that sends successive gates to up to eight outputs in turn
// (VControlGateAlt), a quantiser that delays the start of a gate to the next point of a
// bar-aligned tempo grid (VControlGateQuantizer) and a counter that wraps at a modulus with a
// pulse (VGateCounter). Each reads its inputs and writes its outputs once per block; the
// arithmetic lives in dsp/kernels/gate_logic.h.
#pragma once

#include <cstdint>

#include "dsp/engine/convert_enum.h"
#include "dsp/engine/module.h"
#include "dsp/kernels/gate_logic.h"
#include "dsp/modules/port_vocabulary.h"

namespace VDSP {

// Sends successive gates to its outputs in turn.
class VControlGateAlt : public VDSPModule<VControlGateAlt> {
  VDSP_MODULE(VControlGateAlt, "Tevrand/Logic/C-GateAlt")
  VDSP_DECLARE_CONVERT_MODE(ConvertMode);

  static constexpr PortSpec kPorts[] = {
      ControlIn("Gate", 0.0f, -1.0f, 1.0f),
      ControlIn("Reset", 0.0f, -1.0f, 1.0f),
      ControlIn("NumOut", 8.0f, 1.0f, 8.0f),
      ControlIn("Offset", 0.0f, 0.0f, 7.0f),
      port::kMode<ConvertMode>,
      ControlOut("GateOut1"),
      ControlOut("GateOut2"),
      ControlOut("GateOut3"),
      ControlOut("GateOut4"),
      ControlOut("GateOut5"),
      ControlOut("GateOut6"),
      ControlOut("GateOut7"),
      ControlOut("GateOut8"),
  };
  VDSP_INPUTS(kPorts, Gate, Reset, NumOut, Offset, Mode)

  // The routing (position, slot, direction, outputs) is the node's: every voice's gate edges
  // move the same position.
  using Shared = GateAltRouting;
  using State = GateAltVoice;
  // A voice reset forgets the gate edge and the offset; the reset edge and the node's
  // routing carry on.
  static void ResetState(State& state) noexcept {
    state.gateHigh = false;
    state.offset = 0;
  }
  // Back to position and slot 0, direction up, every output closed; the voices keep their
  // edge flags.
  static void ResetShared(Shared& routing) noexcept;
  // A copy starts with a routing of its own at rest.
  static void CopyShared(const Shared&, Shared&) noexcept {}
  static void Render(Shared& routing, State& state, const VDSPBlock& block) noexcept;

  const GateAltRouting& GetRouting() const { return GetShared(); }
};

// Outputs +1 from the first grid point after the gate opens until the gate falls to 0 or
// below, -1 otherwise. The grid step is 2^("BPM" x "BPMScale") beats, restarting every bar.
class VControlGateQuantizer : public VDSPModule<VControlGateQuantizer> {
  VDSP_MODULE(VControlGateQuantizer, "Tevrand/Logic/C-GateQuant")

  static constexpr PortSpec kPorts[] = {
      ControlIn("Gate", 0.0f, -1.0f, 1.0f),
      ControlIn("BPM", 0.0f, -4.0f, 4.0f, Shared<SharedConverter::kBPM>),
      ControlIn("BPMScale", 1.0f, -1.0f, 1.0f),
      ControlOut("Gate"),
  };
  VDSP_INPUTS(kPorts, Gate, BPM, BPMScale)

  using State = GateQuantizerState;
  static void Render(State& state, const VDSPBlock& block) noexcept;
};

// Counts rising gates; with "Mod" n the count runs 0 .. n - 1 and the block of the n-th gate
// gives count 0 with a one-block pulse on "Gate".
class VGateCounter : public VDSPModule<VGateCounter> {
  VDSP_MODULE(VGateCounter, "Tevrand/Logic/C-GateCounter")

  static constexpr PortSpec kPorts[] = {
      ControlIn("Reset", 0.0f, 0.0f, 1.0f),
      port::kGate,
      ControlIn("Mod", 0.0f, 0.0f, 16.0f, Shared<SharedConverter::kInt>),
      ControlOut("Gate"),
      ControlOut("Count"),
  };
  VDSP_INPUTS(kPorts, Reset, Gate, Mod)

  using State = GateCounterState;
  static void Render(State& state, const VDSPBlock& block) noexcept;
};

}  // namespace VDSP
