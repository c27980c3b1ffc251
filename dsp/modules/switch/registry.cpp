// The module classes of the category "Tevrand/Switch/", in registration order. A new module
// of this folder joins the list with one line.
#include "dsp/modules/registry.h"
#include "dsp/modules/switch/control_switches.h"

namespace VDSP {

namespace {
constexpr VClassGetter kClasses[] = {
    &VControlBypass::GetClass,
    &VSampleAndHold::GetClass,
};
}  // namespace

std::span<const VClassGetter> SwitchModuleClasses() { return kClasses; }

}  // namespace VDSP
