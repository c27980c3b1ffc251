// The module classes of the category "Tevrand/Delay/", in registration order. A new module
// of this folder joins the list with one line.
#include "dsp/modules/registry.h"
#include "dsp/modules/delay/audio_delays.h"
#include "dsp/modules/delay/control_delays.h"
#include "dsp/modules/delay/grain_delay.h"
#include "dsp/modules/delay/multi_tap.h"
#include "dsp/modules/delay/ping_pong.h"

namespace VDSP {

namespace {
// One class a line, in registration order.
// clang-format off
constexpr VClassGetter kClasses[] = {
    &VControlDelay::GetClass,
    &VControlDelayFeed::GetClass,
    &VDelay::GetClass,
    &VDelayFeed::GetClass,
    &VDelayFeedComp::GetClass,
    &VDelayExt::GetClass,
    &VDelayGrain::GetClass,
    &VDelayMulti4Ext::GetClass,
    &VDelayPP::GetClass,
    &VDelayPPComp::GetClass,
    &VDelayPPExt::GetClass,
};
// clang-format on
}  // namespace

std::span<const VClassGetter> DelayModuleClasses() { return kClasses; }

}  // namespace VDSP
