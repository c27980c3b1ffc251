// The module classes of the category "Tevrand/Level/", in registration order. A new module
// of this folder joins the list with one line.
#include "dsp/modules/registry.h"
#include "dsp/modules/level/env_follower.h"

namespace VDSP {

namespace {
constexpr VClassGetter kClasses[] = {
    &VEnvFollower::GetClass,
};
}  // namespace

std::span<const VClassGetter> LevelModuleClasses() { return kClasses; }

}  // namespace VDSP
