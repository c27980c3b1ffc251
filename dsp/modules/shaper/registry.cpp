// The module classes of the category "Tevrand/Shaper/", in registration order. A new module
// of this folder joins the list with one line.
#include "dsp/modules/registry.h"
#include "dsp/modules/shaper/diode.h"
#include "dsp/modules/shaper/distort.h"
#include "dsp/modules/shaper/shredder.h"
#include "dsp/modules/shaper/tanh.h"
#include "dsp/modules/shaper/transformer.h"
#include "dsp/modules/shaper/tube_stage.h"
#include "dsp/modules/shaper/vect_shaper.h"
#include "dsp/modules/shaper/xy_pad.h"

namespace VDSP {

namespace {
// One class a line, so that families added side by side merge without touching each other.
// clang-format off
constexpr VClassGetter kClasses[] = {
    &VXY::GetClass,
    &VAudioDiode::GetClass,
    &VAudioDiodeShaper::GetClass,
    &VAudioDiodeShaperS::GetClass,
    &VAudioOTAShaper::GetClass,
    &VAudioShredder::GetClass,
    &VAudioTanh::GetClass,
    &VAudioTanhS::GetClass,
    &VAudioTanhSoftclip::GetClass,
    &VAudioTransformer::GetClass,
    &VAudioVectorShaper::GetClass,
    &VControlVectorShaper::GetClass,
    &VDistort::GetClass,
    &TubeStageKettu2::GetClass,
};
// clang-format on
}  // namespace

std::span<const VClassGetter> ShaperModuleClasses() { return kClasses; }

}  // namespace VDSP
