// The module classes of the category "Tevrand/FX/", in registration order. A new module
// of this folder joins the list with one line.
#include "dsp/modules/registry.h"
#include "dsp/modules/fx/bus_compressors.h"
#include "dsp/modules/fx/compressors.h"

namespace VDSP {

namespace {
constexpr VClassGetter kClasses[] = {
    &VCompressor::GetClass,
    &VCompressorS::GetClass,
    &VCompressorSSLMixbusS::GetClass,
    &VCompressorUrei1176S::GetClass,
};
}  // namespace

std::span<const VClassGetter> FXModuleClasses() { return kClasses; }

}  // namespace VDSP
