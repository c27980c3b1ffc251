// The module classes of the category "Tevrand/FX/", in registration order. A new module
// of this folder joins the list with one line.
#include "dsp/modules/registry.h"
#include "dsp/modules/fx/audio_freeze.h"
#include "dsp/modules/fx/bus_compressors.h"
#include "dsp/modules/fx/chorus.h"
#include "dsp/modules/fx/compressors.h"
#include "dsp/modules/fx/freq_shifter.h"
#include "dsp/modules/fx/reverb.h"
#include "dsp/modules/fx/ring_mod.h"
#include "dsp/modules/fx/scratch.h"
#include "dsp/modules/fx/trance_gate.h"

namespace VDSP {

namespace {
// One class a line, so that families added side by side merge without touching each other.
// clang-format off
constexpr VClassGetter kClasses[] = {
    &VAudioFreeze::GetClass,
    &VCompressor::GetClass,
    &VCompressorS::GetClass,
    &VCompressorSSLMixbusS::GetClass,
    &VCompressorUrei1176S::GetClass,
    &VChorusS::GetClass,
    &VFlangerS::GetClass,
    &VFreqShifter::GetClass,
    &VScratch::GetClass,
    &VReverbS::GetClass,
    &VTranceGateAuto::GetClass,
    &VRingMod::GetClass,
};
// clang-format on
}  // namespace

std::span<const VClassGetter> FXModuleClasses() { return kClasses; }

}  // namespace VDSP
