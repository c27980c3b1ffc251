// The module classes of the category "Tevrand/Delay/", in registration order. A new module
// of this folder joins the list with one line.
#include "dsp/modules/registry.h"
#include "dsp/modules/delay/audio_delays.h"
#include "dsp/modules/delay/control_delays.h"

namespace VDSP {

namespace {
constexpr VClassGetter kClasses[] = {
    &VControlDelay::GetClass, &VControlDelayFeed::GetClass, &VDelay::GetClass,
    &VDelayFeed::GetClass,    &VDelayFeedComp::GetClass,    &VDelayExt::GetClass,
};
}  // namespace

std::span<const VClassGetter> DelayModuleClasses() { return kClasses; }

}  // namespace VDSP
