// The module classes of the category "Tevrand/Logic/", in registration order. A new module
// of this folder joins the list with one line.
#include "dsp/modules/registry.h"
#include "dsp/modules/logic/gates.h"

namespace VDSP {

namespace {
constexpr VClassGetter kClasses[] = {
    &VControlGateAlt::GetClass,
    &VControlGateQuantizer::GetClass,
    &VGateCounter::GetClass,
};
}  // namespace

std::span<const VClassGetter> LogicModuleClasses() { return kClasses; }

}  // namespace VDSP
