// The module classes of the category "Tevrand/Convert/", in registration order. A new module
// of this folder joins the list with one line.
#include "dsp/modules/registry.h"
#include "dsp/modules/convert/rate.h"

namespace VDSP {

namespace {
constexpr VClassGetter kClasses[] = {
    &VAudioPolyToMono::GetClass,
    &VAudioToControl::GetClass,
    &VControlPolyToMono::GetClass,
    &VControlToAudio::GetClass,
};
}  // namespace

std::span<const VClassGetter> ConvertModuleClasses() { return kClasses; }

}  // namespace VDSP
