// The module classes of the category "Tevrand/Osc/", in registration order. A new module
// of this folder joins the list with one line.
#include "dsp/modules/registry.h"
#include "dsp/modules/osc/hypersaw.h"
#include "dsp/modules/osc/mega.h"
#include "dsp/modules/osc/oscillators.h"
#include "dsp/modules/osc/sample_osc.h"
#include "dsp/modules/osc/sh101.h"
#include "dsp/modules/osc/sine_bank.h"
#include "dsp/modules/osc/trapezoid.h"
#include "dsp/modules/osc/vector_osc.h"

namespace VDSP {

namespace {
// One class a line, so that families added side by side merge without touching each other.
// clang-format off
constexpr VClassGetter kClasses[] = {
    &VOscFM::GetClass,
    &VOscFMSync::GetClass,
    &VOscHyperSaw::GetClass,
    &VOscMega::GetClass,
    &VOscPhase::GetClass,
    &VOscSinCos::GetClass,
    &VOscSinBank::GetClass,
    &VOscSample::GetClass,
    &VOscSH101::GetClass,
    &VOscTrapezoid::GetClass,
    &VOscVector::GetClass,
    &VOscVectorShaper::GetClass,
};
// clang-format on
}  // namespace

std::span<const VClassGetter> OscModuleClasses() { return kClasses; }

}  // namespace VDSP
