// The module classes of the category "Tevrand/Func/", in registration order. A new module
// of this folder joins the list with one line.
#include "dsp/modules/registry.h"
#include "dsp/modules/func/audio_arithmetic.h"
#include "dsp/modules/func/audio_function.h"
#include "dsp/modules/func/control_arithmetic.h"
#include "dsp/modules/func/control_function.h"
#include "dsp/modules/func/control_steps.h"

namespace VDSP {

namespace {
// One class a line, in registration order.
// clang-format off
constexpr VClassGetter kClasses[] = {
    &VAudioAdd2::GetClass,
    &VAudioAdd4::GetClass,
    &VAudioDCAdd::GetClass,
    &VAudioDCBlock::GetClass,
    &VAudioMult2::GetClass,
    &VAudioMult4::GetClass,
    &VAudioFunc1::GetClass,
    &VControlConst::GetClass,
    &VControlMult2::GetClass,
    &VControlMult2Mod::GetClass,
    &VControlMult4::GetClass,
    &VControlCubeMult2::GetClass,
    &VControlPitchMult2::GetClass,
    &VControlAdd2::GetClass,
    &VControlAdd4::GetClass,
    &VControlFunc1::GetClass,
    &VControlFunc2::GetClass,
    &VControlModulo::GetClass,
    &VControlQuantizer::GetClass,
};
// clang-format on
}  // namespace

std::span<const VClassGetter> FuncModuleClasses() { return kClasses; }

}  // namespace VDSP
