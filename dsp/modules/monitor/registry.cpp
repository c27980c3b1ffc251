// The module classes of the category "Tevrand/Monitor/", in registration order. A new module
// of this folder joins the list with one line.
#include "dsp/modules/registry.h"
#include "dsp/modules/monitor/displays.h"

namespace VDSP {

namespace {
// clang-format off
constexpr VClassGetter kClasses[] = {
    &VAudioDisplay::GetClass,
    &VControlDisplay::GetClass,
};
// clang-format on
}  // namespace

std::span<const VClassGetter> MonitorModuleClasses() { return kClasses; }

}  // namespace VDSP
