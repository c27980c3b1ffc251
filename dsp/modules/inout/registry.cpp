// The module classes of the category "Tevrand/InOut/", in registration order. A new module
// of this folder joins the list with one line.
#include "dsp/modules/registry.h"
#include "dsp/modules/func/control_steps.h"
#include "dsp/modules/inout/boundary.h"
#include "dsp/modules/inout/midi_in.h"

namespace VDSP {

namespace {
constexpr VClassGetter kClasses[] = {
    &VAudioInPort::GetClass,
    &VAudioOutPort::GetClass,
    &VControlInPort::GetClass,
    &VControlOutPort::GetClass,
    &VMidiIn::GetClass,
    // The key gate's code sits with the control functions; its identifier is of this category.
    &VMidiKeyGate::GetClass,
};
}  // namespace

std::span<const VClassGetter> InOutModuleClasses() { return kClasses; }

}  // namespace VDSP
