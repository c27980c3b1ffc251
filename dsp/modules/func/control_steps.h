// Control modules that fold or step a value once per block, and the key-range gate:
//   VControlModulo "Tevrand/Func/C-Modulo"         In x Scale wrapped into [0, Modulus), with a
//                                                  gate that is 1 in the lower half of the period
//   VControlQuantizer "Tevrand/Func/C-Quant"       In stepped down to multiples of 1 / Steps after
//                                                  an offset of Offset steps
//   VMidiKeyGate "Tevrand/InOut/C-MidiKeyGate"     passes gate and pitch while the voice's key
//                                                  lies within Min .. Max; the pitch holds else
// Each voice keeps the reciprocal of its divisor and divides only when the divisor changes.
#pragma once

#include <cstdint>

#include "dsp/engine/module.h"
#include "dsp/modules/port_vocabulary.h"

namespace VDSP {

class VControlModulo : public VDSPModule<VControlModulo> {
  VDSP_MODULE(VControlModulo, "Tevrand/Func/C-Modulo")
  static constexpr PortSpec kPorts[] = {
      ControlIn("In", 0.0f, -1.0f, 1.0f),
      ControlIn("Scale", 1.0f, 0.0f, 16.0f),
      ControlIn("Modulus", 1.0f, 0.0f, 16.0f),
      port::kControlOut,
      ControlOut("Gate"),
  };
  VDSP_INPUTS(kPorts, In, Scale, Modulus)
  VDSP_OUTPUTS(kPorts, Out, Gate)

  struct State {
    float modulus = 1.0f;     // the modulus the reciprocal belongs to
    float reciprocal = 1.0f;  // 1 / modulus, 1e10 for a modulus of 0
  };
  static void Render(State& state, const VDSPBlock& block) noexcept;
};

class VControlQuantizer : public VDSPModule<VControlQuantizer> {
  VDSP_MODULE(VControlQuantizer, "Tevrand/Func/C-Quant")
  static constexpr PortSpec kPorts[] = {
      ControlIn("In", 0.0f, -1.0f, 1.0f),
      ControlIn("Steps", 1.0f, 1.0f, 16.0f),
      ControlIn("Offset", 0.0f, 0.0f, 15.0f),
      port::kControlOut,
  };
  VDSP_INPUTS(kPorts, In, Steps, Offset)

  struct State {
    float steps = 0.0f;       // the step count the reciprocal belongs to
    float reciprocal = 0.0f;  // 1 / steps, 1e6 for a step count of 0
  };
  // The cache stays valid across a reset.
  static void ResetState(State&) noexcept {}
  static void Render(State& state, const VDSPBlock& block) noexcept;
};

// "Midi Key" is meant to be connected to a source of key numbers 0 to 127.
class VMidiKeyGate : public VDSPModule<VMidiKeyGate> {
  VDSP_MODULE(VMidiKeyGate, "Tevrand/InOut/C-MidiKeyGate")
  static constexpr PortSpec kPorts[] = {
      port::kGate,
      port::Pitch(-3.0f, 3.0f),
      ControlIn("Midi Key", 0.0f, 0.0f, 1.0f, Shared<SharedConverter::kMidiKey>),
      ControlIn("Min", 64.0f, 0.0f, 127.0f, Shared<SharedConverter::kMidiKey>),
      ControlIn("Max", 64.0f, 0.0f, 127.0f, Shared<SharedConverter::kMidiKey>),
      ControlOut("Gate Out"),
      ControlOut("Pitch Out"),
  };
  static constexpr int32_t kGateIn = InIndex(kPorts, "Gate");
  VDSP_INPUTS(kPorts, Pitch)
  static constexpr int32_t kKey = InIndex(kPorts, "Midi Key");
  VDSP_INPUTS(kPorts, Min, Max)
  static constexpr int32_t kGateOut = OutIndex(kPorts, "Gate Out");
  static constexpr int32_t kPitchOut = OutIndex(kPorts, "Pitch Out");

  struct State {};
  static void Render(State& state, const VDSPBlock& block) noexcept;
};

}  // namespace VDSP
