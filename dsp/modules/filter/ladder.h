// The four-stage ladder filters, built on the kernels of dsp/kernels/ladder.h and
// dsp/kernels/ladder_sh101.h:
//   - VFilterMoog4 ("A-MGFX4"), VFilterMoogTaurus ("A-Taurus"), VFilterTB303 ("A-TB303"),
//     VFilterJuno106 ("A-Juno106") and VFilterMoogProdigy ("A-Prodigy"): one ladder each,
//     24 responses mixed from the input tap and the four stages, drive and output levels, a
//     saturating output and 10 Hz couplings on input and output;
//   - VFilterMoog4Mix ("A-MGFX4Mix"): the Moog4 ladder crossfading two responses;
//   - VFilterSH101 ("A-SH101"): the SH101 ladder with 22 responses, which also draws its
//     idealised response curve for the editor.
//
// Pitches are octaves above the tuning reference. The cutoff glides across each block and
// "ModIn" modulates it per sample (phase and frequency) when "PM" or "FM" is set. A mode
// change only changes the output mix; voices are not reset from note to note. A polyphonic
// node renders the voices that run the same path (plain, steady or modulated) as narrow as
// their count allows: one voice on plain floats, up to four side by side in a vector of four,
// more in vectors of eight (AVX2) or four, two vectors in one loop. A voice renders the same
// bits in every form, and alone.
#pragma once

#include <array>
#include <cstdint>

#include "dsp/engine/convert_enum.h"
#include "dsp/engine/module.h"
#include "dsp/kernels/ladder.h"
#include "dsp/kernels/ladder_sh101.h"
#include "dsp/modules/filter/driven_ports.h"
#include "dsp/modules/port_vocabulary.h"
#include "foundation/core/complex.h"

namespace VDSP {

// The state and hooks of every ladder module: prepare and reset, the block's settings and the
// key of its path (BeginLanes), the loop of a group, one voice alone, Process (which renders
// the voices of a path side by side, eight as two groups in one loop) and Run, the loop of a
// path for one voice access or two. The last argument is the module's loop, called at
// kGroups groups.
#define VDSP_DECLARE_LADDER_HOOKS(StateType, ...)                                                 \
  using State = StateType;                                                                        \
  template <int32_t kGroups = 1, class V>                                                         \
  [[gnu::always_inline]] static void Run(int32_t key, const V* groups, int32_t frames) noexcept { \
    __VA_ARGS__(static_cast<ladder::Path>(key), groups, frames, {kIn, kModIn, kOut});             \
  }                                                                                               \
  static void PrepareState(State& state, const SongInfo& context) noexcept;                       \
  static void ResetState(State& state) noexcept;                                                  \
  static int32_t BeginLanes(State& state, const VDSPBlock& block) noexcept;                       \
  static void RenderLanes(int32_t key, lanes::LaneVoices<State>& group, int32_t frames) noexcept; \
  static void Render(State& state, const VDSPBlock& block) noexcept;                              \
  void Process(SongInfo* context, const VDSPVoiceList& voices) override

// A single-response ladder member over its core: the state, the hooks and the port indices
// that the five members share.
template <class Self, class Core>
class VLadderFilter : public VDSPModule<Self>, public DrivenFilterPortTable {
 public:
  VDSP_DECLARE_LADDER_HOOKS(ladder::State, ladder::Run<Core, kGroups>);

 protected:
  using ModuleBase = VLadderFilter;
  using VDSPModule<Self>::VDSPModule;
};

// A single-response ladder member in one row: the class over its core, its record, its own
// mode list (saved machines name it "<class>::ConvertMode") and the driven filter table with
// the member's drive range and the response L4 by default.
#define VDSP_LADDER_FILTER(ClassName, ClassID, Core, driveMin, driveMax) \
  class ClassName : public VLadderFilter<ClassName, Core> {              \
    VDSP_MODULE(ClassName, ClassID)                                      \
    VDSP_DECLARE_CONVERT_MODE(ConvertMode);                              \
    static constexpr auto kPorts =                                       \
        DrivenFilterPorts(SharedOf<ConvertMode>, 3, driveMin, driveMax); \
  }

VDSP_LADDER_FILTER(VFilterMoog4, "Tevrand/Filter/A-MGFX4", ladder::Moog4Core, 0.5f, 2.0f);
VDSP_LADDER_FILTER(VFilterMoogTaurus, "Tevrand/Filter/A-Taurus", ladder::TaurusCore, 0.5f, 2.0f);
VDSP_LADDER_FILTER(VFilterTB303, "Tevrand/Filter/A-TB303", ladder::TB303Core, 0.0f, 3.0f);
VDSP_LADDER_FILTER(VFilterJuno106, "Tevrand/Filter/A-Juno106", ladder::Juno106Core, 0.5f, 2.0f);
// Each voice draws its denormal noise from its own seed, taken from the clock.
VDSP_LADDER_FILTER(VFilterMoogProdigy, "Tevrand/Filter/A-Prodigy", ladder::ProdigyCore, 0.5f, 2.0f);

#undef VDSP_LADDER_FILTER

// Mixes the unsaturated ladder signals with the responses "Mode1" and "Mode2" and crossfades
// them by "Morph". "MisDC" is kept for saved machines and changes nothing.
class VFilterMoog4Mix : public VDSPModule<VFilterMoog4Mix> {
  VDSP_MODULE(VFilterMoog4Mix, "Tevrand/Filter/A-MGFX4Mix")
  VDSP_DECLARE_CONVERT_MODE(ConvertMode);

  static constexpr auto kPorts = port::Join(
      {
          port::Drive(0.5f, 2.0f),
          EnumIn("Mode1", 3, SharedOf<ConvertMode>),
          EnumIn("Mode2", 9, SharedOf<ConvertMode>),
          ControlIn("Morph", 0.0f, 0.0f, 1.0f),
          port::Pitch(-6.0f, 6.0f),
          port::kRes,
          ControlIn("MisDC", 0.0f, 0.0f, 1.0f),
      },
      port::kModulatedFilter);
  VDSP_INPUTS(kPorts, Drive, Mode1, Mode2, Morph, Pitch, Res, PM, FM, In, ModIn)
  VDSP_OUTPUTS(kPorts, Out)

  VDSP_DECLARE_LADDER_HOOKS(ladder::State, ladder::RunMorph<kGroups>);
};

class VFilterSH101 : public VDSPModule<VFilterSH101> {
  VDSP_MODULE(VFilterSH101, "Tevrand/Filter/A-SH101")
  VDSP_DECLARE_CONVERT_MODE(ConvertMode);

  static constexpr PortSpec kPorts[] = {
      port::Drive(0.5f, 2.0f),
      EnumIn("Mode", 1, SharedOf<ConvertMode>),
      ControlInText("Pitch", "0 st", "-72 st", "+72 st", Shared<SharedConverter::kPitchRelative>),
      port::kRes,
      port::OutDrive(0.5f, 2.0f),
      port::kFM,
      port::kIn,
      port::kModIn,
      port::kOut,
  };
  VDSP_INPUTS(kPorts, Drive, Mode, Pitch, Res, OutDrive, FM, In, ModIn)
  VDSP_OUTPUTS(kPorts, Out)

  VDSP_DECLARE_LADDER_HOOKS(sh101::State, sh101::Run<kGroups>);

  // The response of the linear ladder at the complex frequency s (radians per second), for
  // the corner wc (radians per second), the loop gain k and the five output weights.
  static VFoundation::VComplex ResponseAt(const VFoundation::VComplex& s, float wc, float k,
                                          const float* weights);

  // The idealised response for the current mode, pitch and resonance: row 0 the positions
  // (20 Hz to 20 kHz on a logarithmic axis, 0 to 1), row 1 the levels (-80 dB at 0, +40 dB
  // at 1, within [-1/6, 7/6]).
  bool HasPlot() override { return true; }
  bool RenderPlot(VFoundation::VArray2<float>* plot) override;
  bool IsPlotOfValues() const override { return true; }
};

#undef VDSP_DECLARE_LADDER_HOOKS

}  // namespace VDSP
