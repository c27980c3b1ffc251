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
// node renders its voices side by side, four to a vector and two vectors in one loop, when
// they run the same path (plain or modulated); a voice renders the same alone.
#pragma once

#include <array>
#include <cstdint>

#include "dsp/engine/convert_enum.h"
#include "dsp/engine/module.h"
#include "dsp/kernels/ladder.h"
#include "dsp/kernels/ladder_sh101.h"
#include "foundation/core/complex.h"

namespace VDSP {

// The ports of the single-response ladders; the drive ranges differ between members.
constexpr std::array<PortSpec, 10> LadderPorts(ConverterGetter modes, float driveMin,
                                               float driveMax) {
  return {
      ControlIn("Drive", 1.0f, driveMin, driveMax, Shared<SharedConverter::kAmp>),
      EnumIn("Mode", 3, modes),
      ControlIn("Pitch", 0.0f, -6.0f, 6.0f, Shared<SharedConverter::kPitchRelative>),
      ControlIn("Res", 0.5f, 0.0f, 1.2f, Shared<SharedConverter::kFloat>),
      ControlIn("OutDrive", 1.0f, driveMin, driveMax, Shared<SharedConverter::kAmp>),
      ControlIn("PM", 0.0f, 0.0f, 1.0f, Shared<SharedConverter::kFloat>),
      ControlIn("FM", 0.0f, 0.0f, 1.0f, Shared<SharedConverter::kFloat>),
      AudioIn("In"),
      AudioIn("ModIn"),
      AudioOut("Out"),
  };
}

// A single-response ladder member over its core: the state, the hooks and the port indices
// that the five members share.
template <class Self, class Core>
class VLadderFilter : public VDSPModule<Self> {
 public:
  static constexpr auto kPortLayout = LadderPorts(nullptr, 0.5f, 2.0f);
  static constexpr int32_t kDrive = InIndex(kPortLayout, "Drive");
  static constexpr int32_t kMode = InIndex(kPortLayout, "Mode");
  static constexpr int32_t kPitch = InIndex(kPortLayout, "Pitch");
  static constexpr int32_t kRes = InIndex(kPortLayout, "Res");
  static constexpr int32_t kOutDrive = InIndex(kPortLayout, "OutDrive");
  static constexpr int32_t kPM = InIndex(kPortLayout, "PM");
  static constexpr int32_t kFM = InIndex(kPortLayout, "FM");
  static constexpr int32_t kIn = InIndex(kPortLayout, "In");
  static constexpr int32_t kModIn = InIndex(kPortLayout, "ModIn");
  static constexpr int32_t kOut = OutIndex(kPortLayout, "Out");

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
  using VDSPModule<Self>::VDSPModule;
};

class VFilterMoog4 : public VLadderFilter<VFilterMoog4, ladder::Moog4Core> {
  VDECLARE_CLASS(VFilterMoog4)
  VDSP_DECLARE_CONVERT_MODE(ConvertMode);
  static constexpr const char* kClassID = "Tevrand/Filter/A-MGFX4";
  static constexpr auto kPorts = LadderPorts(SharedOf<ConvertMode>, 0.5f, 2.0f);
  VFilterMoog4() : VLadderFilter(GetClass()) { Init(); }
};

class VFilterMoogTaurus : public VLadderFilter<VFilterMoogTaurus, ladder::TaurusCore> {
  VDECLARE_CLASS(VFilterMoogTaurus)
  VDSP_DECLARE_CONVERT_MODE(ConvertMode);
  static constexpr const char* kClassID = "Tevrand/Filter/A-Taurus";
  static constexpr auto kPorts = LadderPorts(SharedOf<ConvertMode>, 0.5f, 2.0f);
  VFilterMoogTaurus() : VLadderFilter(GetClass()) { Init(); }
};

class VFilterTB303 : public VLadderFilter<VFilterTB303, ladder::TB303Core> {
  VDECLARE_CLASS(VFilterTB303)
  VDSP_DECLARE_CONVERT_MODE(ConvertMode);
  static constexpr const char* kClassID = "Tevrand/Filter/A-TB303";
  static constexpr auto kPorts = LadderPorts(SharedOf<ConvertMode>, 0.0f, 3.0f);
  VFilterTB303() : VLadderFilter(GetClass()) { Init(); }
};

class VFilterJuno106 : public VLadderFilter<VFilterJuno106, ladder::Juno106Core> {
  VDECLARE_CLASS(VFilterJuno106)
  VDSP_DECLARE_CONVERT_MODE(ConvertMode);
  static constexpr const char* kClassID = "Tevrand/Filter/A-Juno106";
  static constexpr auto kPorts = LadderPorts(SharedOf<ConvertMode>, 0.5f, 2.0f);
  VFilterJuno106() : VLadderFilter(GetClass()) { Init(); }
};

// Each voice draws its denormal noise from its own seed, taken from the clock.
class VFilterMoogProdigy : public VLadderFilter<VFilterMoogProdigy, ladder::ProdigyCore> {
  VDECLARE_CLASS(VFilterMoogProdigy)
  VDSP_DECLARE_CONVERT_MODE(ConvertMode);
  static constexpr const char* kClassID = "Tevrand/Filter/A-Prodigy";
  static constexpr auto kPorts = LadderPorts(SharedOf<ConvertMode>, 0.5f, 2.0f);
  VFilterMoogProdigy() : VLadderFilter(GetClass()) { Init(); }
};

// Mixes the unsaturated ladder signals with the responses "Mode1" and "Mode2" and crossfades
// them by "Morph". "MisDC" is kept for saved machines and changes nothing.
class VFilterMoog4Mix : public VDSPModule<VFilterMoog4Mix> {
  VDECLARE_CLASS(VFilterMoog4Mix)
  VDSP_DECLARE_CONVERT_MODE(ConvertMode);

  static constexpr const char* kClassID = "Tevrand/Filter/A-MGFX4Mix";
  static constexpr PortSpec kPorts[] = {
      ControlIn("Drive", 1.0f, 0.5f, 2.0f, Shared<SharedConverter::kAmp>),
      EnumIn("Mode1", 3, SharedOf<ConvertMode>),
      EnumIn("Mode2", 9, SharedOf<ConvertMode>),
      ControlIn("Morph", 0.0f, 0.0f, 1.0f, Shared<SharedConverter::kFloat>),
      ControlIn("Pitch", 0.0f, -6.0f, 6.0f, Shared<SharedConverter::kPitchRelative>),
      ControlIn("Res", 0.5f, 0.0f, 1.2f, Shared<SharedConverter::kFloat>),
      ControlIn("MisDC", 0.0f, 0.0f, 1.0f, Shared<SharedConverter::kFloat>),
      ControlIn("PM", 0.0f, 0.0f, 1.0f, Shared<SharedConverter::kFloat>),
      ControlIn("FM", 0.0f, 0.0f, 1.0f, Shared<SharedConverter::kFloat>),
      AudioIn("In"),
      AudioIn("ModIn"),
      AudioOut("Out"),
  };
  static constexpr int32_t kDrive = InIndex(kPorts, "Drive");
  static constexpr int32_t kMode1 = InIndex(kPorts, "Mode1");
  static constexpr int32_t kMode2 = InIndex(kPorts, "Mode2");
  static constexpr int32_t kMorph = InIndex(kPorts, "Morph");
  static constexpr int32_t kPitch = InIndex(kPorts, "Pitch");
  static constexpr int32_t kRes = InIndex(kPorts, "Res");
  static constexpr int32_t kPM = InIndex(kPorts, "PM");
  static constexpr int32_t kFM = InIndex(kPorts, "FM");
  static constexpr int32_t kIn = InIndex(kPorts, "In");
  static constexpr int32_t kModIn = InIndex(kPorts, "ModIn");
  static constexpr int32_t kOut = OutIndex(kPorts, "Out");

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

  VFilterMoog4Mix() : VDSPModule(GetClass()) { Init(); }
};

class VFilterSH101 : public VDSPModule<VFilterSH101> {
  VDECLARE_CLASS(VFilterSH101)
  VDSP_DECLARE_CONVERT_MODE(ConvertMode);

  static constexpr const char* kClassID = "Tevrand/Filter/A-SH101";
  static constexpr PortSpec kPorts[] = {
      ControlIn("Drive", 1.0f, 0.5f, 2.0f, Shared<SharedConverter::kAmp>),
      EnumIn("Mode", 1, SharedOf<ConvertMode>),
      ControlInText("Pitch", "0 st", "-72 st", "+72 st", Shared<SharedConverter::kPitchRelative>),
      ControlIn("Res", 0.5f, 0.0f, 1.2f, Shared<SharedConverter::kFloat>),
      ControlIn("OutDrive", 1.0f, 0.5f, 2.0f, Shared<SharedConverter::kAmp>),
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
  static constexpr int32_t kFM = InIndex(kPorts, "FM");
  static constexpr int32_t kIn = InIndex(kPorts, "In");
  static constexpr int32_t kModIn = InIndex(kPorts, "ModIn");
  static constexpr int32_t kOut = OutIndex(kPorts, "Out");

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

  VFilterSH101() : VDSPModule(GetClass()) { Init(); }
};

}  // namespace VDSP
