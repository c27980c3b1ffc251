// The state-variable filter family, built on the kernel of dsp/kernels/svf.h:
//   - VControlFilterSVF2 ("C-SVF2"): one step per block on a control value, seven responses;
//   - VFilterSVF1 ("A-SVF1"): a saturating one-pole low- or high-pass;
//   - VFilterSVF1Tone ("A-Tone"): a linear first-order tone control between low- and high-pass;
//   - VFilterSVF2Multi ("A-SVF2Multi"): one driven two-pole stage on five outputs at once;
//   - VFilterSVF4 ("A-SVF4"): one or two driven stages, ten responses, a tanh output clipper
//     with a DC blocker; VFilterSVF4Clean ("A-SVF4Clean"): the same responses, linear;
//   - VFilterSVF4Mix ("A-SVF4Mix"): one or two driven stages morphing from low- to high-pass.
//
// Pitches are octaves above the tuning reference. Coefficients are designed once per block
// and glide over the block; the audio-rate filters with "PM" and "FM" modulate their cutoff
// per sample from "ModIn" when either depth is set. A change of the mode clears a voice;
// voices are not reset from note to note (ResetVoices does nothing).
#pragma once

#include <cstdint>

#include "dsp/engine/convert_enum.h"
#include "dsp/engine/module.h"
#include "dsp/kernels/svf.h"

namespace VDSP {

class VControlFilterSVF2 : public VDSPModule<VControlFilterSVF2> {
  VDECLARE_CLASS(VControlFilterSVF2)
  VDSP_DECLARE_CONVERT_MODE(ConvertMode);

  static constexpr const char* kClassID = "Tevrand/Filter/C-SVF2";
  static constexpr PortSpec kPorts[] = {
      EnumIn("Mode", 0, SharedOf<ConvertMode>),
      ControlIn("Freq", 5.0f, 0.0f, 50.0f, Shared<SharedConverter::kFrequency>),
      ControlIn("Res", 0.0f, 0.0f, 1.0f, Shared<SharedConverter::kFloat>),
      ControlIn("In", 0.0f, 0.0f, 1.0f, Shared<SharedConverter::kFloat>),
      ControlOut("Out"),
  };
  static constexpr int32_t kMode = InIndex(kPorts, "Mode");
  static constexpr int32_t kFreq = InIndex(kPorts, "Freq");
  static constexpr int32_t kRes = InIndex(kPorts, "Res");
  static constexpr int32_t kIn = InIndex(kPorts, "In");
  static constexpr int32_t kOut = OutIndex(kPorts, "Out");
  // L1, L2, H1, H2, B2, N2 (high + low), P2 (low - high).
  static constexpr int32_t kModeCount = 7;

  struct State {
    VFilterSVFCommon svf;
    int32_t mode = -1;  // the response of the last block; -1 until the first
    // The frequency and resonance the coefficients were designed for; -1 when they are not
    // designed (a new or reset voice), so that steady controls design them once.
    float designFreq = -1.0f;
    float designRes = -1.0f;
  };
  static void PrepareState(State& state, const SongInfo& context) noexcept;
  static void ResetState(State& state) noexcept;
  static void Render(State& state, const VDSPBlock& block) noexcept;

  VControlFilterSVF2() : VDSPModule(GetClass()) { Init(); }
};

class VFilterSVF1 : public VDSPModule<VFilterSVF1> {
  VDECLARE_CLASS(VFilterSVF1)
  VDSP_DECLARE_CONVERT_MODE(ConvertMode);

  static constexpr const char* kClassID = "Tevrand/Filter/A-SVF1";
  static constexpr PortSpec kPorts[] = {
      EnumIn("Mode", 0, SharedOf<ConvertMode>),
      ControlIn("Pitch", 0.0f, -4.0f, 6.0f, Shared<SharedConverter::kPitchRelative>),
      AudioIn("In"),
      AudioOut("Out"),
  };
  static constexpr int32_t kMode = InIndex(kPorts, "Mode");
  static constexpr int32_t kPitch = InIndex(kPorts, "Pitch");
  static constexpr int32_t kIn = InIndex(kPorts, "In");
  static constexpr int32_t kOut = OutIndex(kPorts, "Out");

  struct State {
    VFilterSVFCommon svf;
    int32_t mode = -1;
  };
  static void PrepareState(State& state, const SongInfo& context) noexcept;
  static void ResetState(State& state) noexcept;
  VDSP_DECLARE_LANE_RENDERS(State);

  VFilterSVF1() : VDSPModule(GetClass()) { Init(); }
};

class VFilterSVF1Tone : public VDSPModule<VFilterSVF1Tone> {
  VDECLARE_CLASS(VFilterSVF1Tone)
  VDSP_DECLARE_CONVERT_MODE(ConvertMode);

  static constexpr const char* kClassID = "Tevrand/Filter/A-Tone";
  static constexpr PortSpec kPorts[] = {
      EnumIn("Mode", 0, SharedOf<ConvertMode>),
      ControlIn("Pitch", 0.0f, -4.0f, 6.0f, Shared<SharedConverter::kPitchRelative>),
      ControlIn("Tone", 0.5f, 0.0f, 1.0f, Shared<SharedConverter::kPercentage>),
      AudioIn("In"),
      AudioOut("Out"),
  };
  static constexpr int32_t kPitch = InIndex(kPorts, "Pitch");
  static constexpr int32_t kTone = InIndex(kPorts, "Tone");
  static constexpr int32_t kIn = InIndex(kPorts, "In");
  static constexpr int32_t kOut = OutIndex(kPorts, "Out");

  struct State {
    int32_t mode = -1;
    float lastIn = 0.0f;   // the previous input sample
    float lastOut = 0.0f;  // the filter state, the previous output
    // The block's coefficients: y += a (g x + h x[-1] - y).
    float a = 0.0f;
    float g = 0.0f;
    float h = 0.0f;
  };
  VDSP_DECLARE_LANE_RENDERS(State);

  VFilterSVF1Tone() : VDSPModule(GetClass()) { Init(); }
};

// Output "High" carries the band-pass and "Band" the high-pass: saved machines connect to
// the outputs by these names.
class VFilterSVF2Multi : public VDSPModule<VFilterSVF2Multi> {
  VDECLARE_CLASS(VFilterSVF2Multi)

  static constexpr const char* kClassID = "Tevrand/Filter/A-SVF2Multi";
  static constexpr PortSpec kPorts[] = {
      ControlIn("Drive", 1.0f, 0.0f, 3.0f, Shared<SharedConverter::kAmp>),
      ControlIn("Pitch", 0.0f, -4.0f, 6.0f, Shared<SharedConverter::kPitchRelative>),
      ControlIn("Res", 0.5f, 0.0f, 1.2f, Shared<SharedConverter::kFloat>),
      ControlIn("PM", 0.0f, 0.0f, 1.0f, Shared<SharedConverter::kFloat>),
      ControlIn("FM", 0.0f, 0.0f, 1.0f, Shared<SharedConverter::kFloat>),
      AudioIn("In"),
      AudioIn("ModIn"),
      AudioOut("Low"),
      AudioOut("High"),
      AudioOut("Band"),
      AudioOut("Notch"),
      AudioOut("Peak"),
  };
  static constexpr int32_t kDrive = InIndex(kPorts, "Drive");
  static constexpr int32_t kPitch = InIndex(kPorts, "Pitch");
  static constexpr int32_t kRes = InIndex(kPorts, "Res");
  static constexpr int32_t kPM = InIndex(kPorts, "PM");
  static constexpr int32_t kFM = InIndex(kPorts, "FM");
  static constexpr int32_t kIn = InIndex(kPorts, "In");
  static constexpr int32_t kModIn = InIndex(kPorts, "ModIn");
  static constexpr int32_t kLow = OutIndex(kPorts, "Low");
  static constexpr int32_t kHigh = OutIndex(kPorts, "High");
  static constexpr int32_t kBand = OutIndex(kPorts, "Band");
  static constexpr int32_t kNotch = OutIndex(kPorts, "Notch");
  static constexpr int32_t kPeak = OutIndex(kPorts, "Peak");

  struct State {
    VFilterSVFCommon svf;
    float pmPrev = 0.0f;  // the previous phase-modulation term
    float gain = 0.0f;    // the block's input gain
  };
  static void PrepareState(State& state, const SongInfo& context) noexcept;
  static void ResetState(State& state) noexcept;
  VDSP_DECLARE_LANE_RENDERS(State);

  VFilterSVF2Multi() : VDSPModule(GetClass()) { Init(); }
};

// The responses of the four-pole filters: low, high, band, notch (high + low) and peak
// (low - high), each of one stage (2 poles) or two (4 poles).
class VFilterSVF4 : public VDSPModule<VFilterSVF4> {
  VDECLARE_CLASS(VFilterSVF4)
  VDSP_DECLARE_CONVERT_MODE(ConvertMode);

  static constexpr const char* kClassID = "Tevrand/Filter/A-SVF4";
  static constexpr PortSpec kPorts[] = {
      ControlIn("Drive", 1.0f, 0.5f, 2.0f, Shared<SharedConverter::kAmp>),
      EnumIn("Mode", 0, SharedOf<ConvertMode>),
      ControlIn("Pitch", 0.0f, -6.0f, 6.0f, Shared<SharedConverter::kPitchRelative>),
      ControlIn("Res", 0.5f, 0.0f, 1.2f, Shared<SharedConverter::kFloat>),
      ControlIn("OutDrive", 1.0f, 0.5f, 2.0f, Shared<SharedConverter::kAmp>),
      ControlIn("PM", 0.0f, 0.0f, 1.0f, Shared<SharedConverter::kFloat>),
      ControlIn("FM", 0.0f, 0.0f, 1.0f, Shared<SharedConverter::kFloat>),
      AudioIn("In"),
      AudioIn("ModIn"),
      AudioOut("Out"),
  };
  static constexpr int32_t kDrive = InIndex(kPorts, "Drive");
  static constexpr int32_t kMode = InIndex(kPorts, "Mode");
  static constexpr int32_t kPitch = InIndex(kPorts, "Pitch");
  static constexpr int32_t kRes = InIndex(kPorts, "Res");
  static constexpr int32_t kOutDrive = InIndex(kPorts, "OutDrive");
  static constexpr int32_t kPM = InIndex(kPorts, "PM");
  static constexpr int32_t kFM = InIndex(kPorts, "FM");
  static constexpr int32_t kIn = InIndex(kPorts, "In");
  static constexpr int32_t kModIn = InIndex(kPorts, "ModIn");
  static constexpr int32_t kOut = OutIndex(kPorts, "Out");
  // L2, L4, H2, H4, B2, B4, N2, N4, P2, P4.
  static constexpr int32_t kModeCount = 10;

  struct State {
    VFilterSVFCommon svf;
    float driveGain = 0.0f;     // input gain, ramped per sample
    float outDriveGain = 0.0f;  // output gain, ramped per sample
    float dcCoefficient = 0.0f;
    float dcState = 0.0f;
    int32_t mode = -1;
    float pmPrev = 0.0f;
    float driveStep = 0.0f;  // the gains' steps per sample in the current block
    float outDriveStep = 0.0f;
  };
  static void PrepareState(State& state, const SongInfo& context) noexcept;
  static void ResetState(State& state) noexcept;
  VDSP_DECLARE_LANE_RENDERS(State);

  VFilterSVF4() : VDSPModule(GetClass()) { Init(); }
};

class VFilterSVF4Clean : public VDSPModule<VFilterSVF4Clean> {
  VDECLARE_CLASS(VFilterSVF4Clean)
  VDSP_DECLARE_CONVERT_MODE(ConvertMode);

  static constexpr const char* kClassID = "Tevrand/Filter/A-SVF4Clean";
  static constexpr PortSpec kPorts[] = {
      EnumIn("Mode", 0, SharedOf<ConvertMode>),
      ControlIn("Pitch", 0.0f, -4.0f, 6.0f, Shared<SharedConverter::kPitchRelative>),
      ControlIn("Res", 0.5f, 0.0f, 1.01f, Shared<SharedConverter::kFloat>),
      ControlIn("PM", 0.0f, 0.0f, 1.0f, Shared<SharedConverter::kFloat>),
      ControlIn("FM", 0.0f, 0.0f, 1.0f, Shared<SharedConverter::kFloat>),
      AudioIn("In"),
      AudioIn("ModIn"),
      AudioOut("Out"),
  };
  static constexpr int32_t kMode = InIndex(kPorts, "Mode");
  static constexpr int32_t kPitch = InIndex(kPorts, "Pitch");
  static constexpr int32_t kRes = InIndex(kPorts, "Res");
  static constexpr int32_t kPM = InIndex(kPorts, "PM");
  static constexpr int32_t kFM = InIndex(kPorts, "FM");
  static constexpr int32_t kIn = InIndex(kPorts, "In");
  static constexpr int32_t kModIn = InIndex(kPorts, "ModIn");
  static constexpr int32_t kOut = OutIndex(kPorts, "Out");
  // The resonance is held at or below this value, so the linear stages stay stable.
  static constexpr float kMaxRes = 0.99f;

  struct State {
    VFilterSVFCommon svf;
    int32_t mode = -1;
    float pmPrev = 0.0f;
  };
  static void PrepareState(State& state, const SongInfo& context) noexcept;
  static void ResetState(State& state) noexcept;
  VDSP_DECLARE_LANE_RENDERS(State);

  VFilterSVF4Clean() : VDSPModule(GetClass()) { Init(); }
};

// Modes LAH2/LAH4 (low to -high through low - high), LBH2/LBH4 (through the band-pass) and
// LNH2/LNH4 (low to +high through the notch), of one or two stages.
class VFilterSVF4Mix : public VDSPModule<VFilterSVF4Mix> {
  VDECLARE_CLASS(VFilterSVF4Mix)
  VDSP_DECLARE_CONVERT_MODE(ConvertMode);

  static constexpr const char* kClassID = "Tevrand/Filter/A-SVF4Mix";
  static constexpr PortSpec kPorts[] = {
      ControlIn("Drive", 1.0f, 0.5f, 2.0f, Shared<SharedConverter::kAmp>),
      EnumIn("Mode", 0, SharedOf<ConvertMode>),
      ControlIn("Pitch", 0.0f, -4.0f, 6.0f, Shared<SharedConverter::kPitchRelative>),
      ControlIn("Res", 0.5f, 0.0f, 1.2f, Shared<SharedConverter::kFloat>),
      ControlIn("Mix", 0.0f, 0.0f, 1.0f, Shared<SharedConverter::kFloat>),
      ControlIn("PM", 0.0f, 0.0f, 1.0f, Shared<SharedConverter::kFloat>),
      ControlIn("FM", 0.0f, 0.0f, 1.0f, Shared<SharedConverter::kFloat>),
      AudioIn("In"),
      AudioIn("ModIn"),
      AudioOut("Out"),
  };
  static constexpr int32_t kDrive = InIndex(kPorts, "Drive");
  static constexpr int32_t kMode = InIndex(kPorts, "Mode");
  static constexpr int32_t kPitch = InIndex(kPorts, "Pitch");
  static constexpr int32_t kRes = InIndex(kPorts, "Res");
  static constexpr int32_t kMix = InIndex(kPorts, "Mix");
  static constexpr int32_t kPM = InIndex(kPorts, "PM");
  static constexpr int32_t kFM = InIndex(kPorts, "FM");
  static constexpr int32_t kIn = InIndex(kPorts, "In");
  static constexpr int32_t kModIn = InIndex(kPorts, "ModIn");
  static constexpr int32_t kOut = OutIndex(kPorts, "Out");
  static constexpr int32_t kModeCount = 6;

  struct State {
    VFilterSVFCommon svf;
    float driveGain = 0.0f;       // input gain of the current block
    float mixSmoothed = 0.0f;     // "Mix" smoothed once per block
    float mixCoefficient = 0.0f;  // smoothing share per sample (20 Hz)
    float weight0 = 1.0f;         // mixing weights, gliding per sample
    float weight1 = 0.0f;
    float weight2 = 0.0f;
    int32_t mode = -1;
    float pmPrev = 0.0f;
    float denormalOffset = 1e-8f;  // added in the mix smoothing, its sign flipped every block
    float step0 = 0.0f;            // the weights' steps per sample in the current block
    float step1 = 0.0f;
    float step2 = 0.0f;
  };
  static void PrepareState(State& state, const SongInfo& context) noexcept;
  static void ResetState(State& state) noexcept;
  VDSP_DECLARE_LANE_RENDERS(State);

  VFilterSVF4Mix() : VDSPModule(GetClass()) { Init(); }
};

}  // namespace VDSP
