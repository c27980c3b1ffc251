// The module classes of the category "Tevrand/Env/", in registration order. A new module
// of this folder joins the list with one line.
#include "dsp/modules/registry.h"
#include "dsp/modules/env/envelopes.h"

namespace VDSP {

namespace {
constexpr VClassGetter kClasses[] = {
    &VEnvADSR::GetClass,      &VEnvADSRAmp::GetClass,    &VEnvADSRCurved::GetClass,
    &VEnvAR::GetClass,        &VEnvARAmp::GetClass,      &VEnvSHADSR::GetClass,
    &VEnvSHADSRAmp::GetClass, &VEnvMultistage::GetClass, &VEnvSequence::GetClass,
};
}  // namespace

std::span<const VClassGetter> EnvModuleClasses() { return kClasses; }

}  // namespace VDSP
