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

namespace VDSP {

// Sends successive gates to its outputs in turn.
class VControlGateAlt : public VDSPModule<VControlGateAlt> {
  VDECLARE_CLASS(VControlGateAlt)
  VDSP_DECLARE_CONVERT_MODE(ConvertMode);

  static constexpr const char* kClassID = "Tevrand/Logic/C-GateAlt";
  static constexpr PortSpec kPorts[] = {
      ControlIn("Gate", 0.0f, -1.0f, 1.0f),
      ControlIn("Reset", 0.0f, -1.0f, 1.0f),
      ControlIn("NumOut", 8.0f, 1.0f, 8.0f),
      ControlIn("Offset", 0.0f, 0.0f, 7.0f),
      EnumIn("Mode", 0, SharedOf<ConvertMode>),
      ControlOut("GateOut1"),
      ControlOut("GateOut2"),
      ControlOut("GateOut3"),
      ControlOut("GateOut4"),
      ControlOut("GateOut5"),
      ControlOut("GateOut6"),
      ControlOut("GateOut7"),
      ControlOut("GateOut8"),
  };
  static constexpr int32_t kGate = InIndex(kPorts, "Gate");
  static constexpr int32_t kReset = InIndex(kPorts, "Reset");
  static constexpr int32_t kNumOut = InIndex(kPorts, "NumOut");
  static constexpr int32_t kOffset = InIndex(kPorts, "Offset");
  static constexpr int32_t kMode = InIndex(kPorts, "Mode");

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

  VControlGateAlt() : VDSPModule(GetClass()) { Init(); }

  const GateAltRouting& GetRouting() const { return GetShared(); }
};

// Outputs +1 from the first grid point after the gate opens until the gate falls to 0 or
// below, -1 otherwise. The grid step is 2^("BPM" x "BPMScale") beats, restarting every bar.
class VControlGateQuantizer : public VDSPModule<VControlGateQuantizer> {
  VDECLARE_CLASS(VControlGateQuantizer)

  static constexpr const char* kClassID = "Tevrand/Logic/C-GateQuant";
  static constexpr PortSpec kPorts[] = {
      ControlIn("Gate", 0.0f, -1.0f, 1.0f),
      ControlIn("BPM", 0.0f, -4.0f, 4.0f, Shared<SharedConverter::kBPM>),
      ControlIn("BPMScale", 1.0f, -1.0f, 1.0f),
      ControlOut("Gate"),
  };
  static constexpr int32_t kGate = InIndex(kPorts, "Gate");
  static constexpr int32_t kBPM = InIndex(kPorts, "BPM");
  static constexpr int32_t kBPMScale = InIndex(kPorts, "BPMScale");

  using State = GateQuantizerState;
  static void Render(State& state, const VDSPBlock& block) noexcept;

  VControlGateQuantizer() : VDSPModule(GetClass()) { Init(); }
};

// Counts rising gates; with "Mod" n the count runs 0 .. n - 1 and the block of the n-th gate
// gives count 0 with a one-block pulse on "Gate".
class VGateCounter : public VDSPModule<VGateCounter> {
  VDECLARE_CLASS(VGateCounter)

  static constexpr const char* kClassID = "Tevrand/Logic/C-GateCounter";
  static constexpr PortSpec kPorts[] = {
      ControlIn("Reset", 0.0f, 0.0f, 1.0f),
      ControlIn("Gate", 0.0f, 0.0f, 1.0f),
      ControlIn("Mod", 0.0f, 0.0f, 16.0f, Shared<SharedConverter::kInt>),
      ControlOut("Gate"),
      ControlOut("Count"),
  };
  static constexpr int32_t kReset = InIndex(kPorts, "Reset");
  static constexpr int32_t kGate = InIndex(kPorts, "Gate");
  static constexpr int32_t kMod = InIndex(kPorts, "Mod");

  using State = GateCounterState;
  static void Render(State& state, const VDSPBlock& block) noexcept;

  VGateCounter() : VDSPModule(GetClass()) { Init(); }
};

}  // namespace VDSP
