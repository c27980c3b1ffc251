// The module classes of the category "Tevrand/Phys/", in registration order. A new module
// of this folder joins the list with one line.
#include "dsp/modules/registry.h"
#include "dsp/modules/phys/string_resonator.h"

namespace VDSP {

namespace {
constexpr VClassGetter kClasses[] = {
    &VStringResonator::GetClass,
};
}  // namespace

std::span<const VClassGetter> PhysModuleClasses() { return kClasses; }

}  // namespace VDSP
