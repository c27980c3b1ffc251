// The phasers: chains of 2, 4, 6 or 8 first-order all-pass stages with a soft-clipped input,
// resonance fed back from the chain's end, and a dry/wet mix in which the chain's output is
// added (modes "+") or subtracted (modes "-"). "ModIn" can phase- and frequency-modulate the
// stage frequency per sample ("PM", "FM"). A change of the mode clears the voice.
//   - VFilterPhaser8 ("A-Phaser8"): plain all-pass stages, a coefficient polynomial per
//     mode, the feedback high-passed at a corner that follows the phaser frequency;
//   - VFilterPhaserOTA8 ("A-PhaserOTA8"): each stage built around a saturating integrator,
//     one coefficient law for every mode; "P4+Derlo" feeds back after the first stage while
//     the frequency is not modulated, and runs as four plain stages subtracting the wet
//     signal while it is.
// Both share the block computations of dsp/kernels/phaser.h.
#pragma once

#include <cstdint>

#include "dsp/engine/convert_enum.h"
#include "dsp/engine/module.h"
#include "dsp/kernels/phaser.h"
#include "dsp/modules/port_vocabulary.h"

namespace VDSP {

// The ports of both phasers, with the mode list of each.
template <ConverterGetter kModes>
constexpr std::array<PortSpec, 10> PhaserPorts() {
  return port::Join(
      {
          port::Drive(0.0f, 3.0f),
          EnumIn("Mode", 5, kModes),
          port::Pitch(-4.0f, 6.0f),
          port::kResUnity,
          ControlIn("Mix", 0.5f, 0.0f, 1.0f, Shared<SharedConverter::kPercentage>),
      },
      port::kModulatedFilter);
}

// The port indices of both phasers (their tables differ only in the mode list).
struct PhaserPortIndices {
  static constexpr auto kTable = PhaserPorts<nullptr>();
  VDSP_INPUTS(kTable, Drive, Mode, Pitch, Res, Mix, PM, FM, In, ModIn)
  VDSP_OUTPUTS(kTable, Out)
};

class VFilterPhaser8 : public VDSPModule<VFilterPhaser8>, public PhaserPortIndices {
  VDSP_MODULE(VFilterPhaser8, "Tevrand/Filter/A-Phaser8")
  VDSP_DECLARE_CONVERT_MODE(ConvertMode);

  static constexpr auto kPorts = PhaserPorts<SharedOf<ConvertMode>>();

  struct State {
    PhaserCommon common;
    float stageInPrev[phaser::kMaxStages] = {phaser::kStartStageIn};
    float stageOut[phaser::kMaxStages] = {};
    float feedbackDC = 0.0f;  // running low-pass of the last stage's output
  };
  VDSP_DECLARE_LANE_HOOKS(State);
};

class VFilterPhaserOTA8 : public VDSPModule<VFilterPhaserOTA8>, public PhaserPortIndices {
  VDSP_MODULE(VFilterPhaserOTA8, "Tevrand/Filter/A-PhaserOTA8")
  VDSP_DECLARE_CONVERT_MODE(ConvertMode);

  static constexpr auto kPorts = PhaserPorts<SharedOf<ConvertMode>>();
  // The mode that feeds back after the first stage while unmodulated.
  static constexpr int32_t kInnerMode = 3;

  struct State {
    PhaserCommon common;
    float stageInPrev[phaser::kMaxStages] = {phaser::kStartStageIn};
    float stageInteg[phaser::kMaxStages] = {};
  };
  VDSP_DECLARE_LANE_HOOKS(State);
};

}  // namespace VDSP
