// The port rows that many modules share, so that a name, range and converter said once mean
// the same everywhere. A module's table lists them beside its own rows:
//   static constexpr PortSpec kPorts[] = {port::kIn, port::kModIn, port::kOut};
#pragma once

#include <array>
#include <cstddef>

#include "dsp/engine/module.h"

namespace VDSP::port {

// The audio input and output of a one-in, one-out module.
inline constexpr PortSpec kIn = AudioIn("In");
inline constexpr PortSpec kOut = AudioOut("Out");
// The control output of a control module.
inline constexpr PortSpec kControlOut = ControlOut("Out");
// The stereo pair.
inline constexpr PortSpec kIn1 = AudioIn("In1");
inline constexpr PortSpec kIn2 = AudioIn("In2");
inline constexpr PortSpec kOut1 = AudioOut("Out1");
inline constexpr PortSpec kOut2 = AudioOut("Out2");

// A gate input from 0 to 1.
inline constexpr PortSpec kGate = ControlIn("Gate", 0.0f, 0.0f, 1.0f);
// A start phase in turns.
inline constexpr PortSpec kPhase =
    ControlIn("Phase", 0.0f, 0.0f, 1.0f, Shared<SharedConverter::kAngle>);
// An oscillator's pulse at the start of each cycle, for hard sync.
inline constexpr PortSpec kSyncOut = AudioOut("SyncOut");

// A filter's cutoff modulation: the audio source and its phase and frequency depths.
inline constexpr PortSpec kModIn = AudioIn("ModIn");
inline constexpr PortSpec kPM = ControlIn("PM", 0.0f, 0.0f, 1.0f);
inline constexpr PortSpec kFM = ControlIn("FM", 0.0f, 0.0f, 1.0f);
// A resonance that self-oscillates near its top.
inline constexpr PortSpec kRes = ControlIn("Res", 0.5f, 0.0f, 1.2f);
// A resonance that ends just above 1, for filters that should not run away.
inline constexpr PortSpec kResUnity = ControlIn("Res", 0.5f, 0.0f, 1.01f);
// The last rows of a filter whose cutoff an audio source modulates: the two depths, the
// audio input, the modulation source and the output.
inline constexpr std::array<PortSpec, 5> kModulatedFilter = {kPM, kFM, kIn, kModIn, kOut};
// The input gain of a saturating stage, in its range, default 1.
constexpr PortSpec Drive(float minimum, float maximum) {
  return ControlIn("Drive", 1.0f, minimum, maximum, Shared<SharedConverter::kAmp>);
}
// The output gain of a saturating stage.
constexpr PortSpec OutDrive(float minimum, float maximum) {
  return ControlIn("OutDrive", 1.0f, minimum, maximum, Shared<SharedConverter::kAmp>);
}
// A pitch in octaves relative to the tuning reference, default 0.
constexpr PortSpec Pitch(float minimum, float maximum) {
  return ControlIn("Pitch", 0.0f, minimum, maximum, Shared<SharedConverter::kPitchRelative>);
}
// The response list of a module (its ConvertMode), first item by default.
template <class Modes>
inline constexpr PortSpec kMode = EnumIn("Mode", 0, SharedOf<Modes>);

// A table of a module's own rows followed by a run of shared rows:
//   static constexpr auto kPorts = port::Join({port::kMode<ConvertMode>, port::kResUnity},
//                                             port::kModulatedFilter);
template <size_t N, size_t M>
constexpr std::array<PortSpec, N + M> Join(const std::array<PortSpec, N>& own,
                                           const std::array<PortSpec, M>& shared) {
  std::array<PortSpec, N + M> rows{};
  for (size_t i = 0; i < N; ++i) rows[i] = own[i];
  for (size_t i = 0; i < M; ++i) rows[N + i] = shared[i];
  return rows;
}
template <size_t N, size_t M>
constexpr std::array<PortSpec, N + M> Join(const PortSpec (&own)[N],
                                           const std::array<PortSpec, M>& shared) {
  return Join(std::to_array(own), shared);
}

}  // namespace VDSP::port
