// The module classes of the category "Tevrand/Filter/", in registration order. A new module
// of this folder joins the list with one line.
#include "dsp/modules/registry.h"
#include "dsp/modules/filter/smooth.h"
#include "dsp/modules/filter/svf.h"

namespace VDSP {

namespace {
constexpr VClassGetter kClasses[] = {
    &VControlFilterSVF2::GetClass, &VFilterSVF1::GetClass,    &VFilterSVF1Tone::GetClass,
    &VFilterSVF2Multi::GetClass,   &VFilterSVF4::GetClass,    &VFilterSVF4Clean::GetClass,
    &VFilterSVF4Mix::GetClass,     &VControlSmooth::GetClass,
};
}  // namespace

std::span<const VClassGetter> FilterModuleClasses() { return kClasses; }

}  // namespace VDSP
