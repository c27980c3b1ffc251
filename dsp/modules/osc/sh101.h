// SH-101 style oscillator ("A-OscSH101"): a saw, a pulse with width modulation, a sub
// oscillator one octave down in four shapes (sine, triangle, saw, square) and noise, mixed by
// seven levels; up to nine detuned unison copies with a continuous count; hard sync to an
// internal master one octave below the note (the audible oscillator transposed above it by
// "SyncPitch") or to the upward zero crossings of "SyncIn". Steps and corners get band-limited
// step and ramp residuals at their sub-sample times, so the naive waveforms run 4 samples late.
// The output passes a 10 Hz DC blocker and a two-tap average.
#pragma once

#include <cstdint>
#include <vector>

#include "dsp/engine/module.h"
#include "dsp/kernels/noise_generator.h"
#include "dsp/kernels/unison_blep.h"
#include "dsp/modules/osc/unison_voice.h"
#include "dsp/modules/port_vocabulary.h"

namespace VDSP {

// The unison engine: nine records of slave (saw) phase, master phase, sub quadrant, pulse and
// sub-square states and gains.
struct VOscSH101Core {
  enum Level : int32_t { kSaw = 0, kSqr, kSubSin, kSubTri, kSubSaw, kSubSqr, kNoise, kLevels };
  struct Record {
    int32_t quadrant = 0;
    float slave = 0.0f;
    float master = 0.0f;
    float pulse = 0.0f;
    float subSquare = 0.0f;
  };
  // What the render reads per sample, shared by every record. The increments are straight
  // ramps over the block (their ends are their least and greatest values).
  struct Block {
    int32_t frames = 0;
    const float* slaveIncrement = nullptr;
    const float* masterIncrement = nullptr;
    const float* width = nullptr;
    const float* level[kLevels] = {};
    const float* syncIn = nullptr;  // set for the external sync
  };

  Record records[kUnisonMax];
  VUnisonGains unison;
  float previousWidth = 0.0f;
  float previousSync = 0.0f;
  float smoothing = 0.0f;
  VNoiseGenerator noise;

  // Random quadrants and phases from the generator; record 0 at full gain, the others silent.
  void Reset() noexcept;
  // Adds one block of every active record into the accumulator (its entry 0 is sample 0):
  // laneWidth (OscLaneWidth) records side by side in vector lanes, or one record after the
  // other with a lane width of 1 and in blocks that hear the noise (drawn record by record).
  void Render(const Block& block, float* accumulator, int32_t laneWidth) noexcept;

 private:
  template <bool kExternalSync>
  void RenderRecords(const Block& block, float* accumulator) noexcept;
};

class VOscSH101 : public VDSPModule<VOscSH101> {
  VDSP_MODULE(VOscSH101, "Tevrand/Osc/A-OscSH101")

  static constexpr PortSpec kPorts[] = {
      ControlInText("Pitch", "0 st", "-36 st", "36 st", Shared<SharedConverter::kPitchRelative>),
      ControlInText("SyncPitch", "0st", "0 st", "48 st", Shared<SharedConverter::kPitchRelative>),
      ControlIn("Pwm", 0.5f, 0.0f, 1.0f),
      ControlIn("Saw", 0.0f, 0.0f, 1.0f),
      ControlIn("Sqr", 0.0f, 0.0f, 1.0f),
      ControlIn("SubSin", 0.0f, 0.0f, 1.0f),
      ControlIn("SubTri", 0.0f, 0.0f, 1.0f),
      ControlIn("SubSaw", 0.0f, 0.0f, 1.0f),
      ControlIn("SubSqr", 0.0f, 0.0f, 1.0f),
      ControlIn("Noise", 0.0f, 0.0f, 1.0f),
      // "0.1f st" reads as 0.1 semitone.
      ControlInText("Spread", "0.1f st", "0 st", "12 st", Shared<SharedConverter::kPitchCube>),
      ControlIn("Unison", 1.0f, 1.0f, 5.0f),
      ControlIn("ModPWM", 0.0f, 0.0f, 1.0f),
      ControlInText("Sync", "off", "off", "on", Shared<SharedConverter::kSwitch>),
      ControlIn("Amp", 0.75f, 0.0f, 1.0f, Shared<SharedConverter::kAmp>),
      port::kModIn,
      AudioIn("SyncIn"),
      port::kOut,
  };
  VDSP_INPUTS(kPorts, Pitch, SyncPitch, Pwm)
  // The seven levels follow in VOscSH101Core::Level order.
  VDSP_INPUTS(kPorts, Saw, Sqr, SubSin, SubTri, SubSaw, SubSqr, Noise, Spread, Unison, ModPWM, Sync,
              Amp, ModIn, SyncIn)
  static_assert(kNoise - kSaw == VOscSH101Core::kNoise - VOscSH101Core::kSaw);

  struct State {
    VOscSH101Core core;
    VNoiseGenerator drift;
    // Seeds drawn when the voice is built; Reset starts both generators from them again.
    uint32_t coreSeed = core.noise.GetSeed();
    uint32_t driftSeed = drift.GetSeed();
    float denormal = 1e-8f;
    float slaveIncrement = 0.1f, masterIncrement = 0.1f, width = 0.5f, amplitude = 0.5f;
    float level[VOscSH101Core::kLevels] = {};
    float previousX = 0.0f, lowPass = 0.0f, coefficient = 0.0f;
    int32_t tail = 0;
    std::vector<float> accumulator, slaveIncrements, masterIncrements, widths;
    std::vector<float> levels[VOscSH101Core::kLevels];
  };
  static void PrepareState(State& state, const SongInfo& context);
  static void ResetState(State& state) noexcept;
  static void Render(State& state, const VDSPBlock& block) noexcept;

  bool HasPlot() override { return true; }
  // One sub-oscillator cycle of the current mix in each half of the plot, drawn from the
  // control values of the voice of the most recent note (voice 0 when that is not a voice of
  // this node). False when the node has no voices or the array is not two rows.
  bool RenderPlot(VFoundation::VArray2<float>* plot) override;
};

}  // namespace VDSP
