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
#include "dsp/modules/filter/driven_ports.h"
#include "dsp/modules/port_vocabulary.h"

namespace VDSP {

class VControlFilterSVF2 : public VDSPModule<VControlFilterSVF2> {
  VDSP_MODULE(VControlFilterSVF2, "Tevrand/Filter/C-SVF2")
  VDSP_DECLARE_CONVERT_MODE(ConvertMode);

  static constexpr PortSpec kPorts[] = {
      port::kMode<ConvertMode>,
      ControlIn("Freq", 5.0f, 0.0f, 50.0f, Shared<SharedConverter::kFrequency>),
      ControlIn("Res", 0.0f, 0.0f, 1.0f),
      ControlIn("In", 0.0f, 0.0f, 1.0f),
      port::kControlOut,
  };
  VDSP_INPUTS(kPorts, Mode, Freq, Res, In)
  VDSP_OUTPUTS(kPorts, Out)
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
};

class VFilterSVF1 : public VDSPModule<VFilterSVF1> {
  VDSP_MODULE(VFilterSVF1, "Tevrand/Filter/A-SVF1")
  VDSP_DECLARE_CONVERT_MODE(ConvertMode);

  static constexpr PortSpec kPorts[] = {
      port::kMode<ConvertMode>,
      port::Pitch(-4.0f, 6.0f),
      port::kIn,
      port::kOut,
  };
  VDSP_INPUTS(kPorts, Mode, Pitch, In)
  VDSP_OUTPUTS(kPorts, Out)

  struct State {
    VFilterSVFCommon svf;
    int32_t mode = -1;
  };
  VDSP_DECLARE_LANE_HOOKS(State);
};

class VFilterSVF1Tone : public VDSPModule<VFilterSVF1Tone> {
  VDSP_MODULE(VFilterSVF1Tone, "Tevrand/Filter/A-Tone")
  VDSP_DECLARE_CONVERT_MODE(ConvertMode);

  static constexpr PortSpec kPorts[] = {
      port::kMode<ConvertMode>,
      port::Pitch(-4.0f, 6.0f),
      ControlIn("Tone", 0.5f, 0.0f, 1.0f, Shared<SharedConverter::kPercentage>),
      port::kIn,
      port::kOut,
  };
  VDSP_INPUTS(kPorts, Pitch, Tone, In)
  VDSP_OUTPUTS(kPorts, Out)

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
};

// Output "High" carries the band-pass and "Band" the high-pass: saved machines connect to
// the outputs by these names.
class VFilterSVF2Multi : public VDSPModule<VFilterSVF2Multi> {
  VDSP_MODULE(VFilterSVF2Multi, "Tevrand/Filter/A-SVF2Multi")

  static constexpr PortSpec kPorts[] = {
      port::Drive(0.0f, 3.0f),
      port::Pitch(-4.0f, 6.0f),
      port::kRes,
      port::kPM,
      port::kFM,
      port::kIn,
      port::kModIn,
      AudioOut("Low"),
      AudioOut("High"),
      AudioOut("Band"),
      AudioOut("Notch"),
      AudioOut("Peak"),
  };
  VDSP_INPUTS(kPorts, Drive, Pitch, Res, PM, FM, In, ModIn)
  VDSP_OUTPUTS(kPorts, Low, High, Band, Notch, Peak)

  struct State {
    VFilterSVFCommon svf;
    float pmPrev = 0.0f;  // the previous phase-modulation term
    float gain = 0.0f;    // the block's input gain
  };
  VDSP_DECLARE_LANE_HOOKS(State);
};

// The responses of the four-pole filters: low, high, band, notch (high + low) and peak
// (low - high), each of one stage (2 poles) or two (4 poles).
class VFilterSVF4 : public VDSPModule<VFilterSVF4>, public DrivenFilterPortTable {
  VDSP_MODULE(VFilterSVF4, "Tevrand/Filter/A-SVF4")
  VDSP_DECLARE_CONVERT_MODE(ConvertMode);

  static constexpr auto kPorts = DrivenFilterPorts(SharedOf<ConvertMode>, 0, 0.5f, 2.0f);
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
  VDSP_DECLARE_LANE_HOOKS(State);
};

class VFilterSVF4Clean : public VDSPModule<VFilterSVF4Clean> {
  VDSP_MODULE(VFilterSVF4Clean, "Tevrand/Filter/A-SVF4Clean")
  VDSP_DECLARE_CONVERT_MODE(ConvertMode);

  static constexpr auto kPorts =
      port::Join({port::kMode<ConvertMode>, port::Pitch(-4.0f, 6.0f), port::kResUnity},
                 port::kModulatedFilter);
  VDSP_INPUTS(kPorts, Mode, Pitch, Res, PM, FM, In, ModIn)
  VDSP_OUTPUTS(kPorts, Out)
  // The resonance is held at or below this value, so the linear stages stay stable.
  static constexpr float kMaxRes = 0.99f;

  struct State {
    VFilterSVFCommon svf;
    int32_t mode = -1;
    float pmPrev = 0.0f;
  };
  VDSP_DECLARE_LANE_HOOKS(State);
};

// Modes LAH2/LAH4 (low to -high through low - high), LBH2/LBH4 (through the band-pass) and
// LNH2/LNH4 (low to +high through the notch), of one or two stages.
class VFilterSVF4Mix : public VDSPModule<VFilterSVF4Mix> {
  VDSP_MODULE(VFilterSVF4Mix, "Tevrand/Filter/A-SVF4Mix")
  VDSP_DECLARE_CONVERT_MODE(ConvertMode);

  static constexpr auto kPorts = port::Join(
      {
          port::Drive(0.5f, 2.0f),
          port::kMode<ConvertMode>,
          port::Pitch(-4.0f, 6.0f),
          port::kRes,
          ControlIn("Mix", 0.0f, 0.0f, 1.0f),
      },
      port::kModulatedFilter);
  VDSP_INPUTS(kPorts, Drive, Mode, Pitch, Res, Mix, PM, FM, In, ModIn)
  VDSP_OUTPUTS(kPorts, Out)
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
  VDSP_DECLARE_LANE_HOOKS(State);
};

}  // namespace VDSP
