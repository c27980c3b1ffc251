// The stereo bus compressors on the circuit-modelled cores of dsp/core: A-SSLMixbusS on the
// console bus compressor (stepped attack, release with an automatic position, and ratio) and
// A-Urei1176S on the FET limiter (continuous attack and release, drive, stepped ratio with
// "Nuke"). Both share the last controls: dry/wet mix, an in/out switch, an external side
// chain and a side-chain high-pass; "Comp" reports the block's deepest gain reduction, 0.05
// per dB. The modules map the knobs onto the cores once per block, route the side chain and
// bypass; the cores do the per-sample work.
#pragma once

#include <cstdint>
#include <new>

#include "dsp/core/bus_compressor.h"
#include "dsp/core/fet_compressor.h"
#include "dsp/engine/convert_enum.h"
#include "dsp/engine/converters.h"
#include "dsp/engine/module.h"
#include "dsp/engine/port_convert.h"
#include "dsp/modules/port_vocabulary.h"

namespace VDSP {

namespace buscomp {

// The display range of a knob that runs from 0 to 1 (a VConvertDoubleScaled).
struct ScaledRange {
  float minimum;
  float maximum;
  const char* unit;
  int32_t digits;
};

// The shared scaled converter of one range, made on first use (while the ports are built)
// and kept on the shared converter list. The ranges only shape the texts the editor shows.
template <const ScaledRange& kRange>
VDSPPortConvert* ScaledConverter() {
  static VDSPPortConvert* instance = nullptr;
  if (instance == nullptr) {
    auto* converter = new (std::nothrow) VConvertDoubleScaled();
    if (converter) converter->SetRange(kRange.minimum, kRange.maximum, kRange.unit, kRange.digits);
    GetSharedConverterList()->Append(converter, &instance);
  }
  return instance;
}

inline constexpr ScaledRange kSSLInput{0.0f, 30.0f, "dB", 3};
inline constexpr ScaledRange kSSLThreshold{-15.0f, 15.0f, "dB", 3};
inline constexpr ScaledRange kSSLMakeup{-5.0f, 15.0f, "dB", 3};
inline constexpr ScaledRange kFETInput{-30.0f, 30.0f, "dB", 3};
inline constexpr ScaledRange kFETOutput{-30.0f, 0.0f, "dB", 3};
inline constexpr ScaledRange kFETTime{1.0f, 7.0f, "", 3};
inline constexpr ScaledRange kFETDrive{0.0f, 1.0f, "", 3};

// The side-chain high-pass converter: a value v stands for 2^(v + 1) Hz; "Off" (and anything
// below 20 Hz) is 20 Hz, shown "Off".
class VConvertFrequencyHPBase : public VDSPPortConvert {
 public:
  explicit VConvertFrequencyHPBase(VFoundation::VClass* cls) : VDSPPortConvert(cls) {}
  const char* GetTypeName() const override { return "Frequency"; }
  const char* GetHint() const override { return "(0=0 Hz 100=100 Hz)"; }
  float TextToValue(const char* text, float aux) const override;

 protected:
  void WriteValueText(float value, char* buffer, int32_t size, float aux) const override;
};

}  // namespace buscomp

#define VDSP_BUS_COMPRESSOR_SHARED_PORTS(HPConverter)                                           \
  ControlIn("Dry:Wet", 1.0f, 0.0f, 1.0f, Shared<SharedConverter::kMix>),                        \
      ControlIn("In", 1.0f, 0.0f, 1.0f, Shared<SharedConverter::kSwitch>),                      \
      ControlIn("ExtSidechain", 0.0f, 0.0f, 1.0f, Shared<SharedConverter::kSwitch>),            \
      ControlInText("SidechainHP", "Off", "Off", "2000", SharedOf<HPConverter>),                \
      ControlOut("Comp"), port::kIn1, port::kIn2, AudioIn("SideChain1"), AudioIn("SideChain2"), \
      port::kOut1, port::kOut2

class VCompressorSSLMixbusS : public VDSPModule<VCompressorSSLMixbusS> {
  VDSP_MODULE(VCompressorSSLMixbusS, "Tevrand/FX/A-SSLMixbusS")
  VDSP_DECLARE_CONVERT_MODE(ConvertAttackMode);
  VDSP_DECLARE_CONVERT_MODE(ConvertRatioMode);
  VDSP_DECLARE_CONVERT_MODE(ConvertReleaseMode);

  class VConvertFrequencyHP : public buscomp::VConvertFrequencyHPBase {
    VDECLARE_CLASS(VConvertFrequencyHP)
    explicit VConvertFrequencyHP(VFoundation::VClass* cls = nullptr);
    static VConvertFrequencyHP* GetShared();
  };

  static constexpr PortSpec kPorts[] = {
      ControlIn("Input", 0.0f, 0.0f, 1.0f, &buscomp::ScaledConverter<buscomp::kSSLInput>),
      ControlIn("Threshold", 0.5f, 0.0f, 1.0f, &buscomp::ScaledConverter<buscomp::kSSLThreshold>),
      EnumIn("Attack", 1, SharedOf<ConvertAttackMode>),
      EnumIn("Ratio", 1, SharedOf<ConvertRatioMode>),
      EnumIn("Release", 2, SharedOf<ConvertReleaseMode>),
      ControlIn("Makeup", 0.0f, 0.0f, 1.0f, &buscomp::ScaledConverter<buscomp::kSSLMakeup>),
      VDSP_BUS_COMPRESSOR_SHARED_PORTS(VConvertFrequencyHP),
  };
  VDSP_INPUTS(kPorts, Input, Threshold, Attack, Ratio, Release, Makeup)
  static constexpr int32_t kDryWet = InIndex(kPorts, "Dry:Wet");
  VDSP_OUTPUTS(kPorts, Comp)

  // The core's set-up numbers of the list items (attack and release resistances in ohms, 0
  // the automatic release; ratios).
  static constexpr float kAttackValues[] = {820.0f,   2700.0f,  8200.0f,
                                            27000.0f, 82000.0f, 270000.0f};
  static constexpr float kReleaseValues[] = {180000.0f, 270000.0f, 560000.0f, 1200000.0f, 0.0f};
  static constexpr int32_t kRatioValues[] = {2, 4, 10};

  struct State {
    VBusCompressorCore core;
    float rate = 0.0f;
  };
  static void PrepareState(State& state, const SongInfo& context);
  // The core keeps running across blocks and voice resets; a machine's rest restarts it at
  // its defaults and the voice's rate.
  static void ResetState(State& state) noexcept;
  static void RestartState(State& state) noexcept;
  static void Render(State& state, const VDSPBlock& block) noexcept;
};

class VCompressorUrei1176S : public VDSPModule<VCompressorUrei1176S> {
  VDSP_MODULE(VCompressorUrei1176S, "Tevrand/FX/A-Urei1176S")
  VDSP_DECLARE_CONVERT_MODE(ConvertRatioMode);

  class VConvertFrequencyHP : public buscomp::VConvertFrequencyHPBase {
    VDECLARE_CLASS(VConvertFrequencyHP)
    explicit VConvertFrequencyHP(VFoundation::VClass* cls = nullptr);
    static VConvertFrequencyHP* GetShared();
  };

  static constexpr PortSpec kPorts[] = {
      ControlIn("Input", 0.0f, 0.0f, 1.0f, &buscomp::ScaledConverter<buscomp::kFETInput>),
      ControlIn("Output", 1.0f, 0.0f, 1.0f, &buscomp::ScaledConverter<buscomp::kFETOutput>),
      ControlIn("Attack", 0.0f, 0.0f, 1.0f, &buscomp::ScaledConverter<buscomp::kFETTime>),
      ControlIn("Release", 0.0f, 0.0f, 1.0f, &buscomp::ScaledConverter<buscomp::kFETTime>),
      ControlIn("Drive", 0.5f, 0.0f, 1.0f, &buscomp::ScaledConverter<buscomp::kFETDrive>),
      EnumIn("Ratio", 0, SharedOf<ConvertRatioMode>),
      VDSP_BUS_COMPRESSOR_SHARED_PORTS(VConvertFrequencyHP),
  };
  VDSP_INPUTS(kPorts, Input, Output, Attack, Release, Drive, Ratio)
  static constexpr int32_t kDryWet = InIndex(kPorts, "Dry:Wet");
  VDSP_OUTPUTS(kPorts, Comp)
  static constexpr int32_t kRatioCount = 5;  // "4", "8", "12", "20", "Nuke"

  struct State {
    VFETCompressorCore core;
    float rate = 0.0f;
  };
  static void PrepareState(State& state, const SongInfo& context);
  static void ResetState(State& state) noexcept;
  static void RestartState(State& state) noexcept;
  static void Render(State& state, const VDSPBlock& block) noexcept;
};

#undef VDSP_BUS_COMPRESSOR_SHARED_PORTS

}  // namespace VDSP
