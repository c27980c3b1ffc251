// The module classes of the category "Tevrand/LFO/", in registration order. A new module
// of this folder joins the list with one line.
#include "dsp/modules/registry.h"
#include "dsp/modules/lfo/lfos.h"

namespace VDSP {

namespace {
constexpr VClassGetter kClasses[] = {
    &VLFO::GetClass,
    &VLFOPhase::GetClass,
    &VLFOSwing::GetClass,
    &VLFOSwingDR::GetClass,
};
}  // namespace

std::span<const VClassGetter> LFOModuleClasses() { return kClasses; }

}  // namespace VDSP
