// The module classes of the category "Tevrand/Filter/", in registration order. A new module
// of this folder joins the list with one line.
#include "dsp/modules/registry.h"
#include "dsp/modules/filter/bandlimit.h"
#include "dsp/modules/filter/biquad.h"
#include "dsp/modules/filter/comb.h"
#include "dsp/modules/filter/crossover.h"
#include "dsp/modules/filter/eq.h"
#include "dsp/modules/filter/fir.h"
#include "dsp/modules/filter/svf.h"

namespace VDSP {

namespace {
// clang-format off
constexpr VClassGetter kClasses[] = {
    &VControlFilterSVF2::GetClass, &VFilterSVF1::GetClass, &VFilterSVF1Tone::GetClass,
    &VFilterSVF2Multi::GetClass,   &VFilterSVF4::GetClass, &VFilterSVF4Clean::GetClass,
    &VFilterSVF4Mix::GetClass,
    &VFilterEQ2::GetClass,
    &VEqCutting::GetClass,
    &VEqShelving::GetClass,
    &VFilterBiquad4::GetClass,
    &VFilterComb::GetClass,
    &VFilterCombExt::GetClass,
    &VFilterCrossover4::GetClass,
    &VFilterBandlimit::GetClass,
    &VFilterBandlimitFIR::GetClass,
    &VFilterFIR::GetClass,
};
// clang-format on
}  // namespace

std::span<const VClassGetter> FilterModuleClasses() { return kClasses; }

}  // namespace VDSP
