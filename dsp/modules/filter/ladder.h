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

// A single-response ladder member over its core: the state, the hooks and the port indices
// that the five members share.
template <class Self, class Core>
class VLadderFilter : public VDSPModule<Self>, public DrivenFilterPortTable {
 public:
  using State = ladder::State;
  static void PrepareState(State& state, const SongInfo& context) noexcept {
    ladder::Prepare(state, context.period);
  }
  static void ResetState(State& state) noexcept { ladder::Reset(state); }
  static int32_t BeginLanes(State& state, const VDSPBlock& block) noexcept;
  static void RenderLanes(int32_t key, lanes::LaneVoices<State>& group, int32_t frames) noexcept;
  static void Render(State& state, const VDSPBlock& block) noexcept;
  // The loop of a block's path (the key BeginLanes answers), for one voice access or two
  // (one voice, or groups of voices); Process renders eight voices of a path as two groups in
  // one loop.
  template <int32_t kGroups = 1, class V>
  [[gnu::always_inline]] static void Run(int32_t key, const V* groups, int32_t frames) noexcept {
    ladder::Run<Core, kGroups>(static_cast<ladder::Path>(key), groups, frames, {kIn, kModIn, kOut});
  }
  void Process(SongInfo* context, const VDSPVoiceList& voices) override;

 protected:
  using ModuleBase = VLadderFilter;
  using VDSPModule<Self>::VDSPModule;
};

class VFilterMoog4 : public VLadderFilter<VFilterMoog4, ladder::Moog4Core> {
  VDSP_MODULE(VFilterMoog4, "Tevrand/Filter/A-MGFX4")
  VDSP_DECLARE_CONVERT_MODE(ConvertMode);
  static constexpr auto kPorts = DrivenFilterPorts(SharedOf<ConvertMode>, 3, 0.5f, 2.0f);
};

class VFilterMoogTaurus : public VLadderFilter<VFilterMoogTaurus, ladder::TaurusCore> {
  VDSP_MODULE(VFilterMoogTaurus, "Tevrand/Filter/A-Taurus")
  VDSP_DECLARE_CONVERT_MODE(ConvertMode);
  static constexpr auto kPorts = DrivenFilterPorts(SharedOf<ConvertMode>, 3, 0.5f, 2.0f);
};

class VFilterTB303 : public VLadderFilter<VFilterTB303, ladder::TB303Core> {
  VDSP_MODULE(VFilterTB303, "Tevrand/Filter/A-TB303")
  VDSP_DECLARE_CONVERT_MODE(ConvertMode);
  static constexpr auto kPorts = DrivenFilterPorts(SharedOf<ConvertMode>, 3, 0.0f, 3.0f);
};

class VFilterJuno106 : public VLadderFilter<VFilterJuno106, ladder::Juno106Core> {
  VDSP_MODULE(VFilterJuno106, "Tevrand/Filter/A-Juno106")
  VDSP_DECLARE_CONVERT_MODE(ConvertMode);
  static constexpr auto kPorts = DrivenFilterPorts(SharedOf<ConvertMode>, 3, 0.5f, 2.0f);
};

// Each voice draws its denormal noise from its own seed, taken from the clock.
class VFilterMoogProdigy : public VLadderFilter<VFilterMoogProdigy, ladder::ProdigyCore> {
  VDSP_MODULE(VFilterMoogProdigy, "Tevrand/Filter/A-Prodigy")
  VDSP_DECLARE_CONVERT_MODE(ConvertMode);
  static constexpr auto kPorts = DrivenFilterPorts(SharedOf<ConvertMode>, 3, 0.5f, 2.0f);
};

// Mixes the unsaturated ladder signals with the responses "Mode1" and "Mode2" and crossfades
// them by "Morph". "MisDC" is kept for saved machines and changes nothing.
class VFilterMoog4Mix : public VDSPModule<VFilterMoog4Mix> {
  VDSP_MODULE(VFilterMoog4Mix, "Tevrand/Filter/A-MGFX4Mix")
  VDSP_DECLARE_CONVERT_MODE(ConvertMode);

  static constexpr PortSpec kPorts[] = {
      port::Drive(0.5f, 2.0f),
      EnumIn("Mode1", 3, SharedOf<ConvertMode>),
      EnumIn("Mode2", 9, SharedOf<ConvertMode>),
      ControlIn("Morph", 0.0f, 0.0f, 1.0f),
      port::Pitch(-6.0f, 6.0f),
      port::kRes,
      ControlIn("MisDC", 0.0f, 0.0f, 1.0f),
      port::kPM,
      port::kFM,
      port::kIn,
      port::kModIn,
      port::kOut,
  };
  VDSP_INPUTS(kPorts, Drive, Mode1, Mode2, Morph, Pitch, Res, PM, FM, In, ModIn)
  VDSP_OUTPUTS(kPorts, Out)

  using State = ladder::State;
  static void PrepareState(State& state, const SongInfo& context) noexcept;
  static void ResetState(State& state) noexcept;
  static int32_t BeginLanes(State& state, const VDSPBlock& block) noexcept;
  static void RenderLanes(int32_t key, lanes::LaneVoices<State>& group, int32_t frames) noexcept;
  static void Render(State& state, const VDSPBlock& block) noexcept;
  template <int32_t kGroups = 1, class V>
  [[gnu::always_inline]] static void Run(int32_t key, const V* groups, int32_t frames) noexcept {
    ladder::RunMorph<kGroups>(static_cast<ladder::Path>(key), groups, frames, {kIn, kModIn, kOut});
  }
  void Process(SongInfo* context, const VDSPVoiceList& voices) override;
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

  using State = sh101::State;
  static void PrepareState(State& state, const SongInfo& context) noexcept;
  static void ResetState(State& state) noexcept;
  static int32_t BeginLanes(State& state, const VDSPBlock& block) noexcept;
  static void RenderLanes(int32_t key, lanes::LaneVoices<State>& group, int32_t frames) noexcept;
  static void Render(State& state, const VDSPBlock& block) noexcept;
  template <int32_t kGroups = 1, class V>
  [[gnu::always_inline]] static void Run(int32_t key, const V* groups, int32_t frames) noexcept {
    sh101::Run<kGroups>(static_cast<ladder::Path>(key), groups, frames, {kIn, kModIn, kOut});
  }
  void Process(SongInfo* context, const VDSPVoiceList& voices) override;

  // The response of the linear ladder at the complex frequency s (radians per second), for
  // the corner wc (radians per second), the loop gain k and the five output weights.
  static VFoundation::VComplex ResponseAt(const VFoundation::VComplex& s, float wc, float k,
                                          const float* weights);

  // The idealised response for the current mode, pitch and resonance: row 0 the positions
  // (20 Hz to 20 kHz on a logarithmic axis, 0 to 1), row 1 the levels (-80 dB at 0, +40 dB
  // at 1, within [-1/6, 7/6]).
  bool HasPlot() override { return true; }
  bool RenderPlot(VFoundation::VArray2<float>* plot) override;
};

}  // namespace VDSP
