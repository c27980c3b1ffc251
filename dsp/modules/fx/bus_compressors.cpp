#include "dsp/modules/fx/bus_compressors.h"

#include <cmath>
#include <string>

#include "dsp/core/fast_math.h"
#include "dsp/kernels/control_select.h"
#include "dsp/kernels/processing_frame.h"
#include "foundation/core/types.h"
#include "foundation/text/number_text.h"

namespace VDSP {

VDSP_IMPLEMENT_CONVERT_MODE_VALUES(VCompressorSSLMixbusS, ConvertAttackMode, {"0.1f ms", 820.0f},
                                   {"0.3 ms", 2700.0f}, {"1 ms", 8200.0f}, {"3 ms", 27000.0f},
                                   {"10 ms", 82000.0f}, {"30 ms", 270000.0f})
VDSP_IMPLEMENT_CONVERT_MODE_VALUES(VCompressorSSLMixbusS, ConvertRatioMode, {"2", 2.0f},
                                   {"4", 4.0f}, {"10", 10.0f})
VDSP_IMPLEMENT_CONVERT_MODE_VALUES(VCompressorSSLMixbusS, ConvertReleaseMode, {"0.1f s", 180000.0f},
                                   {"0.3 s", 270000.0f}, {"0.6 s", 560000.0f},
                                   {"1.2 s", 1200000.0f}, {"Auto", 0.0f})
VDSP_IMPLEMENT_CONVERT_MODE_VALUES(VCompressorUrei1176S, ConvertRatioMode, {"4", 0.0f}, {"8", 1.0f},
                                   {"12", 2.0f}, {"20", 3.0f}, {"Nuke", 4.0f})

// --- The side-chain high-pass converter -----------------------------------------------------

namespace buscomp {

namespace {
constexpr double kOffFrequency = 20.0;
}  // namespace

float VConvertFrequencyHPBase::TextToValue(const char* text, float) const {
  const std::string compact = CompactUpperText(text);
  double f = kOffFrequency;
  if (compact.find("OFF") == std::string::npos) {
    f = EvaluateValueText(compact.c_str());
    const size_t khz = compact.find("KHZ");
    if (khz != std::string::npos && khz > 0) f *= 1000.0;
  }
  if (!(f >= kOffFrequency)) f = kOffFrequency;
  return FiniteValue(std::log(f) * 1.442695 - 1.0);
}

void VConvertFrequencyHPBase::WriteValueText(float value, char* buffer, int32_t size, float) const {
  if (size < 1) return;
  const double f = std::exp2(static_cast<double>(Clamp(value, -200.0f, 100.0f)) + 1.0);
  if (f <= 20.01) {
    VFoundation::VSPrintf(buffer, static_cast<size_t>(size), "%s", "Off");
    return;
  }
  char number[40];
  VFoundation::VFormatDouble(f, number, f >= 1000.0 ? 5 : (f >= 100.0 ? 4 : 3), false);
  VFoundation::VSPrintf(buffer, static_cast<size_t>(size), "%s Hz", number);
}

}  // namespace buscomp

VIMPLEMENT_CLASS_GETTER(VCompressorSSLMixbusS::VConvertFrequencyHP,
                        "VCompressorSSLMixbusS::VConvertFrequencyHP", VDSPPortConvert, nullptr,
                        nullptr)
VFoundation::VObject* VCompressorSSLMixbusS::VConvertFrequencyHP::Create() {
  return new VConvertFrequencyHP();
}
VCompressorSSLMixbusS::VConvertFrequencyHP::VConvertFrequencyHP(VFoundation::VClass* cls)
    : VConvertFrequencyHPBase(cls ? cls : GetClass()) {}
VCompressorSSLMixbusS::VConvertFrequencyHP*
VCompressorSSLMixbusS::VConvertFrequencyHP::GetShared() {
  return GetSharedConverterInstance<VConvertFrequencyHP>();
}

VIMPLEMENT_CLASS_GETTER(VCompressorUrei1176S::VConvertFrequencyHP,
                        "VCompressorUrei1176S::VConvertFrequencyHP", VDSPPortConvert, nullptr,
                        nullptr)
VFoundation::VObject* VCompressorUrei1176S::VConvertFrequencyHP::Create() {
  return new VConvertFrequencyHP();
}
VCompressorUrei1176S::VConvertFrequencyHP::VConvertFrequencyHP(VFoundation::VClass* cls)
    : VConvertFrequencyHPBase(cls ? cls : GetClass()) {}
VCompressorUrei1176S::VConvertFrequencyHP* VCompressorUrei1176S::VConvertFrequencyHP::GetShared() {
  return GetSharedConverterInstance<VConvertFrequencyHP>();
}

// --- The shared routing ---------------------------------------------------------------------

namespace {

// The side-chain high-pass of the "SidechainHP" value: 2^(v + 1) Hz, and 2.3 Hz for "Off".
template <class Module>
float SidechainHighPass(const VDSPBlock& block) {
  const float hp = FastPow2(block.Control(InIndex(Module::kPorts, "SidechainHP")) + 1.0f);
  return 20.01f > hp ? 2.3f : hp;
}

template <class Module>
float Mix(const VDSPBlock& block) {
  return UnitClamp(block.Control(Module::kDryWet));
}

// Bypass or one block through the core: "In" below 0.5 copies the inputs and reports no
// reduction; otherwise the detector listens to the main inputs or, with "ExtSidechain" on,
// to SideChain1/2 alone, and the gain acts on the main inputs.
template <class Module, class Core>
void RunCore(Core& core, const VDSPBlock& block) {
  const float* in1 = block.In(InIndex(Module::kPorts, "In1"));
  const float* in2 = block.In(InIndex(Module::kPorts, "In2"));
  float* out1 = block.Out(OutIndex(Module::kPorts, "Out1"));
  float* out2 = block.Out(OutIndex(Module::kPorts, "Out2"));
  if (block.Control(InIndex(Module::kPorts, "In")) < 0.5f) {
    for (int32_t i = 0; i < block.frames; ++i) {
      out1[i] = in1[i];
      out2[i] = in2[i];
    }
    block.SetControlOut(Module::kComp, 0.0f);
    return;
  }
  const bool external = block.Control(InIndex(Module::kPorts, "ExtSidechain")) >= 0.5f;
  const float* side1 = external ? block.In(InIndex(Module::kPorts, "SideChain1")) : in1;
  const float* side2 = external ? block.In(InIndex(Module::kPorts, "SideChain2")) : in2;
  core.ProcessStereo(side1, side2, in1, in2, out1, out2, block.frames);
  block.SetControlOut(Module::kComp, core.GainReduction());
}

// A voice's core learns the rate at Prepare; a restart returns it to its defaults at that rate.
template <class State>
void PrepareCore(State& state, const SongInfo& context) {
  state.rate = context.rate;
  state.core.SetSampleRate(context.rate);
}
template <class State>
void ResetCore(State& state) {
  state.core.ResetCore();
  state.core.SetSampleRate(state.rate);
}

// A knob of the cores, which expect 0 .. 1: a connected value beyond the range (which would
// overflow the cores' exponentials) is taken at the range's end.
float Knob(const VDSPBlock& block, int32_t input) { return UnitClamp(block.Control(input)); }

}  // namespace

// --- A-SSLMixbusS ---------------------------------------------------------------------------

void VCompressorSSLMixbusS::PrepareState(State& state, const SongInfo& context) {
  PrepareCore(state, context);
}

// A reset leaves the core running: its state is cleared only when the voice is made (the
// core's constructor), and a new preparation only gives it the rate.
void VCompressorSSLMixbusS::ResetState(State&) noexcept {}

// A machine that starts to rest gives the core back as a new voice has it, so the first note
// after the rest is not held down by the gain reduction of the last one.
void VCompressorSSLMixbusS::RestartState(State& state) noexcept { ResetCore(state); }

void VCompressorSSLMixbusS::Render(State& state, const VDSPBlock& block) noexcept {
  const int32_t ratio = SelectItem(block.Control(kRatio), 3);
  const int32_t attack = SelectItem(block.Control(kAttack), 6);
  const int32_t release = SelectItem(block.Control(kRelease), 5);
  VBusCompressorCore& core = state.core;
  core.SetInputGain(Knob(block, kInput));
  core.SetThreshold(Knob(block, kThreshold));
  core.SetAttack(kAttackValues[attack]);
  core.SetRelease(kReleaseValues[release]);
  core.SetMakeup(Knob(block, kMakeup));
  core.SetRatio(kRatioValues[ratio]);
  core.SetSidechainHighPass(SidechainHighPass<VCompressorSSLMixbusS>(block));
  core.SetMix(Mix<VCompressorSSLMixbusS>(block));
  RunCore<VCompressorSSLMixbusS>(core, block);
}

// --- A-Urei1176S ----------------------------------------------------------------------------

void VCompressorUrei1176S::PrepareState(State& state, const SongInfo& context) {
  PrepareCore(state, context);
}

// A reset leaves the core as it is: its state is cleared only when the voice is made (the
// core's constructor), and a new preparation only gives it the rate.
void VCompressorUrei1176S::ResetState(State&) noexcept {}

// A machine that starts to rest stops the core's detector where it stood: the restart gives
// it back as a new voice has it, so the first note after the rest is not held down by the
// gain reduction of the last one.
void VCompressorUrei1176S::RestartState(State& state) noexcept { ResetCore(state); }

void VCompressorUrei1176S::Render(State& state, const VDSPBlock& block) noexcept {
  VFETCompressorCore& core = state.core;
  core.SetInputGain(Knob(block, kInput));
  core.SetOutputGain(Knob(block, kOutput));
  core.SetAttack(Knob(block, kAttack));
  core.SetRelease(Knob(block, kRelease));
  core.SetDrive(Knob(block, kDrive));
  core.SetRatioIndex(SelectItem(block.Control(kRatio), kRatioCount));
  core.SetSidechainHighPass(SidechainHighPass<VCompressorUrei1176S>(block));
  core.SetMix(Mix<VCompressorUrei1176S>(block));
  RunCore<VCompressorUrei1176S>(core, block);
}

}  // namespace VDSP
