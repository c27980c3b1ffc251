// The stereo reverb A-ReverbS: two independent networks, one per channel, each of eight
// parallel damped feedback combs followed by four allpass stages in series. "Size" scales
// every delay length, "Pinch" shortens the combs and "Squeeze" pulls every tuning toward one
// value; "Freeze" mutes the input and lets the combs recirculate without loss.
#pragma once

#include <cstdint>

#include "dsp/core/buffer_ring.h"
#include "dsp/engine/module.h"

namespace VDSP {

class VReverbS : public VDSPModule<VReverbS> {
  VDSP_MODULE(VReverbS, "Tevrand/FX/A-ReverbS")

  static constexpr PortSpec kPorts[] = {
      ControlIn("Size", 1.0f, 0.0f, 1.0f, Shared<SharedConverter::kPercentage>),
      ControlIn("Decay-Time", 0.5f, 0.0f, 1.0f, Shared<SharedConverter::kPercentage>),
      ControlIn("Damp", 0.1f, 0.0f, 1.0f, Shared<SharedConverter::kPercentage>),
      ControlIn("Pinch", 0.0f, 0.0f, 1.0f, Shared<SharedConverter::kPercentage>),
      ControlIn("Squeeze", 0.0f, 0.0f, 1.0f, Shared<SharedConverter::kPercentage>),
      ControlIn("Freeze", 0.0f, 0.0f, 1.0f, Shared<SharedConverter::kSwitch>),
      ControlIn("Mix", 0.25f, 0.0f, 1.0f, Shared<SharedConverter::kMix>),
      AudioIn("AudIn1"),
      AudioIn("AudIn2"),
      AudioOut("AudOut1"),
      AudioOut("AudOut2"),
  };
  VDSP_INPUTS(kPorts, Size)
  static constexpr int32_t kDecayTime = InIndex(kPorts, "Decay-Time");
  VDSP_INPUTS(kPorts, Damp, Pinch, Squeeze, Freeze, Mix)
  static constexpr int32_t kIn1 = InIndex(kPorts, "AudIn1");
  static constexpr int32_t kIn2 = InIndex(kPorts, "AudIn2");
  static constexpr int32_t kOut1 = OutIndex(kPorts, "AudOut1");
  static constexpr int32_t kOut2 = OutIndex(kPorts, "AudOut2");

  static constexpr int kCombs = 8;      // per side
  static constexpr int kAllpasses = 4;  // per side
  // The tunings in seconds at any rate, left side then right side.
  static constexpr float kCombTuning[2][kCombs] = {
      {0.0253061f, 0.0269388f, 0.0289569f, 0.0307483f, 0.0322449f, 0.0338095f, 0.0338095f,
       0.0353061f},
      {0.0258277f, 0.0274603f, 0.0294785f, 0.0312698f, 0.0327664f, 0.0343311f, 0.0343311f,
       0.0358277f}};
  static constexpr float kAllpassTuning[2][kAllpasses] = {
      {0.0126077f, 0.01f, 0.00773243f, 0.00510204f},
      {0.0131293f, 0.0105215f, 0.00825397f, 0.00562358f}};
  static constexpr float kCombSqueezeTarget = 0.03175f;
  static constexpr float kAllpassSqueezeTarget = 0.0091f;

  // One channel's network. The eight comb lines move on together, so they are kept side by
  // side: row r of `combs` holds sample r of every comb, and a frame writes one row; the four
  // allpass lines are kept the same way in the rows of `allpasses`. Each ring is as long as
  // its longest delay at the rate, and keeps the row the next frame writes.
  struct Network {
    VBufferRing combs;      // rows of kCombs samples
    VBufferRing allpasses;  // rows of kAllpasses samples
    int32_t combLength[kCombs] = {5, 5, 5, 5, 5, 5, 5, 5};
    float combState[kCombs] = {};
    int32_t allpassLength[kAllpasses] = {5, 5, 5, 5};
    int32_t combRow = 0;
    int32_t allpassRow = 0;
  };
  struct State {
    Network side[2];
    float lastSize = 0.0f;
    float lastPinch = 0.0f;
    float lastSqueeze = 0.0f;
    float denormalOffset = 1e-8f;
  };
  static void PrepareState(State& state, const SongInfo& context);
  static void ResetState(State& state) noexcept;
  // ResetState without clearing the lines.
  static void ResetScalars(State& state) noexcept;
  static void Render(State& state, const VDSPBlock& block) noexcept;
};

}  // namespace VDSP
