// VStringResonator ("A-StringRes"): a waveguide string excited by any audio. The input is
// injected into two delay rails closed in a loop (the loop inverts once per pass, so the
// lowest resonance lies an octave below the pitch and only odd partials ring); the sum of the
// rails at a pickup point is the output. Per rail a pair of first-order allpasses carries the
// fractional length and, with "Stiff", a dispersive share of it, and a three-tap FIR sets the
// decay ("Decay") and the brightness ("Tone").
//
// Length, stiffness and pickup are not changed in place: every 10 ms a second copy of the rail
// processing takes the newest values, runs silently for 5 ms and is then cross-faded in over
// 5 ms, so a retuned string glides within 10 ms without a jump.
#pragma once

#include <cstdint>

#include "dsp/core/buffer_pow2.h"
#include "dsp/engine/module.h"
#include "dsp/modules/port_vocabulary.h"

namespace VDSP {

// Two first-order allpass stages in series with one coefficient, and the integer delay that
// goes with them.
struct VDispersionAllpass {
  float state[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // x1, y1 of the first stage, x1, y1 of the second
  float coefficient = 0.0f;
  float fraction = 0.0f;  // the allpasses' low-frequency delay (samples)
  int32_t delay = 1;      // the integer share of the length (samples)

  // Splits a length L (samples) into an integer delay and the allpasses' share: at least 2
  // samples (more with stiffness, up to 45 % of L) move into the allpasses, while the integer
  // delay keeps at least one sample. Sets every state to `value`.
  void Setup(float length, float stiffness, float value) noexcept;
  float Process(float x) noexcept {
    const float y1 = coefficient * (x - state[1]) + state[0];
    state[0] = x;
    state[1] = y1;
    const float y2 = coefficient * (y1 - state[3]) + state[2];
    state[2] = y1;
    state[3] = y2;
    return y2;
  }
};

// The three-tap loss filter c1 x[n] + c0 x[n-1] + c1 x[n-2].
struct VStringLoss {
  float c0 = 0.0f;
  float c1 = 0.0f;
  float z1 = 0.0f;
  float z2 = 0.0f;

  float Process(float x) noexcept {
    const float y = c1 * (x + z2) + c0 * z1;
    z2 = z1;
    z1 = x;
    return y;
  }
};

// One rail's processing for one parameter set.
struct VStringPath {
  VDispersionAllpass allpass;
  VStringLoss loss;

  float Process(float x) noexcept { return loss.Process(allpass.Process(x)); }
};

struct VStringWaveguide {
  enum : int32_t { kA = 0, kB = 1, kC = 2, kD = 3 };  // A, B upper rail; C, D lower rail

  VBufferPow2 upper;
  VBufferPow2 lower;
  int32_t upperIndex = 0;
  int32_t lowerIndex = 0;
  VStringPath path[4];  // A and C carry the newest parameters, B and D the previous ones
  int32_t pickupNew = 0;
  int32_t pickupOld = 0;
  float dcCoefficient = 0.0f;
  float dcState = 0.0f;
  float inputGain = 1.0f;
  float denormalOffset = 1e-8f;
  int32_t cycleCount = 0;
  float crossFade = 0.0f;
  float cyclePhase = 0.0f;
  float phaseStep = 0.0f;
  float targetPeriod = 10.0f;
  float pickupPosition = 0.0f;
  float stiffness = 0.0f;

  // Sets the lengths for a loop period P (samples), the pickup and the stiffness: set 0 is A
  // and C, set 1 is B and D.
  void SetDelay(float period, float pickup, float stiff, int32_t set) noexcept;
  void DesignLoss(float decay, float tone, float rate, float samplePeriod) noexcept;
  void Inject(float sample, float position) noexcept;
  void Glide() noexcept;
  float Tick() noexcept;
};

class VStringResonator : public VDSPModule<VStringResonator> {
  VDSP_MODULE(VStringResonator, "Tevrand/Phys/A-StringRes")

  static constexpr PortSpec kPorts[] = {
      port::Pitch(-4.0f, 4.0f),
      ControlIn("Decay", 1.0f, 0.0f, 20.0f, Shared<SharedConverter::kTime>),
      ControlIn("Stiff", 0.1f, 0.0f, 1.0f),
      ControlIn("Tone", 0.9f, 0.0f, 1.0f),
      ControlIn("InPos", 0.1f, 0.0f, 1.0f),
      ControlIn("OutPos", 0.75f, 0.0f, 1.0f),
      port::kIn,
      port::kOut,
  };
  VDSP_INPUTS(kPorts, Pitch, Decay, Stiff, Tone, InPos, OutPos, In)
  VDSP_OUTPUTS(kPorts, Out)

  using State = VStringWaveguide;
  static void PrepareState(State& state, const SongInfo& context);
  static void ResetState(State& state) noexcept;
  // The state Prepare left: silent rails and the parameter cycle at its start.
  static void RestartState(State& state) noexcept;
  static void Render(State& state, const VDSPBlock& block) noexcept;
};

}  // namespace VDSP
