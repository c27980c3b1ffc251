// Converters between polyphonic and monophonic signals and between audio and control rate.
//
//   - A-PolyToMono sums the audio of the listed voices into voice 0's "Out" and marks the
//     voices whose input is still sounding (first sample of the block at least 1e-6 within
//     the last second) in the context's voice activity flags, so that a released voice keeps
//     its place until its sound has died away;
//   - C-PolyToMono sums a control value over the listed voices into voice 0's "Out";
//   - AC-AudioToControl takes the first sample of each block as a control value;
//   - CA-ControlToAudio turns a control value into a held ("OutStep") and a linearly ramped
//     ("OutLin") audio signal.
// The summing modules do their work in the node's Process: their "In" is polyphonic, their
// "Out" monophonic (one value or buffer in voice 0 that every destination voice reads).
#pragma once

#include <cstdint>

#include "dsp/engine/module.h"
#include "dsp/modules/port_vocabulary.h"

namespace VDSP {

class VAudioPolyToMono : public VDSPModule<VAudioPolyToMono> {
  VDSP_MODULE(VAudioPolyToMono, "Tevrand/Convert/A-PolyToMono")

  // The plain audio module's ports, shared with other audio modules.
  static constexpr PortSpec kPorts[] = {port::kIn, port::kOut};
  static constexpr uint32_t kCapabilities = kCapPoly;
  // A first sample below this magnitude counts as silence.
  static constexpr double kSilence = 1e-6;
  // A voice silent for this long (seconds) is no longer marked active.
  static constexpr float kHoldSeconds = 1.0f;

  struct State {
    float silenceSeconds = 0.0f;
  };
  static void Render(State&, const VDSPBlock&) noexcept {}

  // "In" is polyphonic, "Out" monophonic; other identifiers answer the poly flag.
  bool IsPortPoly(const VDSPPortID& id) const override;
  void Process(SongInfo* context, const VDSPVoiceList& voices) override;
};

class VControlPolyToMono : public VDSPModule<VControlPolyToMono> {
  VDSP_MODULE(VControlPolyToMono, "Tevrand/Convert/C-PolyToMono")

  // The plain control module's ports, shared with other control modules.
  static constexpr PortSpec kPorts[] = {ControlIn("In", 0.0f, 0.0f, 1.0f), port::kControlOut};
  static constexpr uint32_t kCapabilities = kCapPoly;
  struct State {};
  static void Render(State&, const VDSPBlock&) noexcept {}

  bool IsPortPoly(const VDSPPortID& id) const override;
  void Process(SongInfo* context, const VDSPVoiceList& voices) override;
};

class VAudioToControl : public VDSPModule<VAudioToControl> {
  VDSP_MODULE(VAudioToControl, "Tevrand/Convert/AC-AudioToControl")

  static constexpr PortSpec kPorts[] = {port::kIn, port::kControlOut};
  struct State {};
  // "Out" = the block's first sample of "In" (unchanged by a block of no frames).
  static void Render(State& state, const VDSPBlock& block) noexcept;
};

class VControlToAudio : public VDSPModule<VControlToAudio> {
  VDSP_MODULE(VControlToAudio, "Tevrand/Convert/CA-ControlToAudio")

  static constexpr PortSpec kPorts[] = {
      ControlIn("In", 0.0f, -1.0f, 1.0f),
      AudioOut("OutStep"),
      AudioOut("OutLin"),
  };
  struct State {
    float ramp = 0.0f;
  };
  // "OutStep" holds "In" over the block; "OutLin" moves in equal steps from the previous
  // block's value to "In".
  static void Render(State& state, const VDSPBlock& block) noexcept;
};

}  // namespace VDSP
