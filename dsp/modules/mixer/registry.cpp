// The module classes of the category "Tevrand/Mixer/", in registration order. A new module
// of this folder joins the list with one line.
#include "dsp/modules/registry.h"
#include "dsp/modules/mixer/amplifiers.h"
#include "dsp/modules/mixer/control_mixers.h"
#include "dsp/modules/mixer/level_mixers.h"
#include "dsp/modules/mixer/matrix_mixer.h"
#include "dsp/modules/mixer/ota_amplifiers.h"
#include "dsp/modules/mixer/position_panners.h"
#include "dsp/modules/mixer/surround_pan.h"

namespace VDSP {

namespace {
// One class a line, in registration order.
// clang-format off
constexpr VClassGetter kClasses[] = {
    &VAmpM::GetClass,
    &VAmp::GetClass,
    &VAmp2::GetClass,
    &VAmpS::GetClass,
    &VAmpOTA::GetClass,
    &VAmpOTAS::GetClass,
    &VAudioMix2::GetClass,
    &VAudioMix4::GetClass,
    &VAudioMixPan4::GetClass,
    &VControlMix2::GetClass,
    &VControlMix4::GetClass,
    &VControlXFade2::GetClass,
    &VControlXFade4::GetClass,
    &VControlMatrixMixer88::GetClass,
    &VCrossfade::GetClass,
    &VCrossfade4::GetClass,
    &VMatrixMixer88::GetClass,
    &VMultiPan4::GetClass,
    &VMultiPan8::GetClass,
    &VSurroundPan::GetClass,
};
// clang-format on
}  // namespace

std::span<const VClassGetter> MixerModuleClasses() { return kClasses; }

}  // namespace VDSP
