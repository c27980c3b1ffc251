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

namespace VDSP {

// The ports of both phasers, with the mode list of each.
template <ConverterGetter kModes>
constexpr std::array<PortSpec, 10> PhaserPorts() {
  return {
      ControlIn("Drive", 1.0f, 0.0f, 3.0f, Shared<SharedConverter::kAmp>),
      EnumIn("Mode", 5, kModes),
      ControlIn("Pitch", 0.0f, -4.0f, 6.0f, Shared<SharedConverter::kPitchRelative>),
      ControlIn("Res", 0.5f, 0.0f, 1.01f, Shared<SharedConverter::kFloat>),
      ControlIn("Mix", 0.5f, 0.0f, 1.0f, Shared<SharedConverter::kPercentage>),
      ControlIn("PM", 0.0f, 0.0f, 1.0f, Shared<SharedConverter::kFloat>),
      ControlIn("FM", 0.0f, 0.0f, 1.0f, Shared<SharedConverter::kFloat>),
      AudioIn("In"),
      AudioIn("ModIn"),
      AudioOut("Out"),
  };
}

// The port indices of both phasers (their tables differ only in the mode list).
struct PhaserPortIndices {
  static constexpr auto kTable = PhaserPorts<nullptr>();
  static constexpr int32_t kDrive = InIndex(kTable, "Drive");
  static constexpr int32_t kMode = InIndex(kTable, "Mode");
  static constexpr int32_t kPitch = InIndex(kTable, "Pitch");
  static constexpr int32_t kRes = InIndex(kTable, "Res");
  static constexpr int32_t kMix = InIndex(kTable, "Mix");
  static constexpr int32_t kPM = InIndex(kTable, "PM");
  static constexpr int32_t kFM = InIndex(kTable, "FM");
  static constexpr int32_t kIn = InIndex(kTable, "In");
  static constexpr int32_t kModIn = InIndex(kTable, "ModIn");
  static constexpr int32_t kOut = OutIndex(kTable, "Out");
};

class VFilterPhaser8 : public VDSPModule<VFilterPhaser8>, public PhaserPortIndices {
  VDECLARE_CLASS(VFilterPhaser8)
  VDSP_DECLARE_CONVERT_MODE(ConvertMode);

  static constexpr const char* kClassID = "Tevrand/Filter/A-Phaser8";
  static constexpr auto kPorts = PhaserPorts<SharedOf<ConvertMode>>();

  struct State {
    PhaserCommon common;
    float stageInPrev[phaser::kMaxStages] = {phaser::kStartStageIn};
    float stageOut[phaser::kMaxStages] = {};
    float feedbackDC = 0.0f;  // running low-pass of the last stage's output
  };
  static void PrepareState(State& state, const SongInfo& context) noexcept;
  static void ResetState(State& state) noexcept;
  VDSP_DECLARE_LANE_RENDERS(State);

  VFilterPhaser8() : VDSPModule(GetClass()) { Init(); }
};

class VFilterPhaserOTA8 : public VDSPModule<VFilterPhaserOTA8>, public PhaserPortIndices {
  VDECLARE_CLASS(VFilterPhaserOTA8)
  VDSP_DECLARE_CONVERT_MODE(ConvertMode);

  static constexpr const char* kClassID = "Tevrand/Filter/A-PhaserOTA8";
  static constexpr auto kPorts = PhaserPorts<SharedOf<ConvertMode>>();
  // The mode that feeds back after the first stage while unmodulated.
  static constexpr int32_t kInnerMode = 3;

  struct State {
    PhaserCommon common;
    float stageInPrev[phaser::kMaxStages] = {phaser::kStartStageIn};
    float stageInteg[phaser::kMaxStages] = {};
  };
  static void PrepareState(State& state, const SongInfo& context) noexcept;
  static void ResetState(State& state) noexcept;
  VDSP_DECLARE_LANE_RENDERS(State);

  VFilterPhaserOTA8() : VDSPModule(GetClass()) { Init(); }
};

}  // namespace VDSP
