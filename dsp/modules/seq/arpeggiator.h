// The arpeggiator: plays the keys the player holds one at a time, moving to the next note of
// its pattern on each rise of "Step". "Gate" is high while keys are held and "Step" is high;
// "Pitch" is the note in octaves relative to A4.
//
// The held keys come from the machine's MIDI input (its voice pool keeps them sorted, a key
// held twice listed twice); the node finds that list through the MIDI root the graph gives
// every module. Without a list nothing is held and "Gate" stays 0.
//
// The walks go through the sorted list by position, so a doubled key is played twice in a row
// and no pattern can stick on it.
#pragma once

#include <cstdint>

#include "dsp/engine/convert_enum.h"
#include "dsp/engine/module.h"
#include "dsp/modules/port_vocabulary.h"
#include "foundation/core/random.h"

namespace VDSP {

class VVoiceIndexPool;

// The held keys as the arpeggiator reads them: ascending, `count` entries.
struct HeldKeys {
  const int32_t* keys = nullptr;
  int32_t count = 0;
};

struct ArpState {
  int32_t current = 0;      // the note on "Pitch"
  int32_t currentPos = -1;  // its position in the held list, -1 when not known
  int32_t reference = 0;    // the walk's last note in the alternating modes, "UpDn"'s origin
  int32_t referencePos = -1;
  int32_t direction = 1;  // +1 up, -1 down
  int32_t onLow = 0;      // alternating modes: the lowest key was played last
  bool previousHeld = false;
  bool previousHigh = false;
  VFoundation::VRandom random;
};

struct ArpOutputs {
  float gate = 0.0f;
  float pitch = 0.0f;
};

// One block of the arpeggiator with `mode` 0 .. 8 (clamped and floored here).
ArpOutputs StepArpeggiator(ArpState& state, const HeldKeys& held, float step, float mode) noexcept;

class VArpeggiator : public VDSPModule<VArpeggiator> {
  VDSP_MODULE(VArpeggiator, "Tevrand/Seq/C-Arpeggiator")
  VDSP_DECLARE_CONVERT_MODE(ConvertMode);

  static constexpr PortSpec kPorts[] = {
      ControlIn("Step", 0.0f, 0.0f, 1.0f),
      port::kMode<ConvertMode>,
      ControlOut("Gate"),
      ControlOut("Pitch"),
  };
  VDSP_INPUTS(kPorts, Step, Mode)

  // The held-key list the node reads (not owned); a copy starts without one until its graph
  // gives it the MIDI root.
  struct Shared {
    const VVoiceIndexPool* heldNotes = nullptr;
  };
  static void CopyShared(const Shared&, Shared&) noexcept {}
  using State = ArpState;
  // A reset sets the current note to 0 only.
  static void ResetState(State& state) noexcept {
    state.current = 0;
    state.currentPos = -1;
  }
  // A voice draws its random numbers from a state seeded from the clock.
  static void PrepareState(State& state, const SongInfo&) noexcept;
  static void Render(const Shared& shared, State& state, const VDSPBlock& block) noexcept;

  // Binds the node to the held keys of the MIDI root's voice pool (none for another root).
  void SetMidiRoot(VDSPNode* root) override;
  // Binds the node to a held-key list directly (null: none).
  void SetHeldNotes(const VVoiceIndexPool* pool) { GetShared().heldNotes = pool; }
};

}  // namespace VDSP
