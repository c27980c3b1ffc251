// The module classes of the category "Tevrand/Filter/", in registration order. A new module
// of this folder joins the list with one line.
#include "dsp/modules/registry.h"
#include "dsp/modules/filter/bandlimit.h"
#include "dsp/modules/filter/biquad.h"
#include "dsp/modules/filter/comb.h"
#include "dsp/modules/filter/crossover.h"
#include "dsp/modules/filter/eq.h"
#include "dsp/modules/filter/fir.h"
#include "dsp/modules/filter/jupiter.h"
#include "dsp/modules/filter/ladder.h"
#include "dsp/modules/filter/mgf4.h"
#include "dsp/modules/filter/ms20.h"
#include "dsp/modules/filter/phaser.h"
#include "dsp/modules/filter/smooth.h"
#include "dsp/modules/filter/ssl_eq.h"
#include "dsp/modules/filter/svf.h"

namespace VDSP {

namespace {
// One class a line, so that families added side by side merge without touching each other.
// clang-format off
constexpr VClassGetter kClasses[] = {
    &VFilterBandlimit::GetClass,
    &VFilterBandlimitFIR::GetClass,
    &VControlFilterSVF2::GetClass,
    &VControlSmooth::GetClass,
    &VEqCutting::GetClass,
    &VEqShelving::GetClass,
    &VFilterBiquad4::GetClass,
    &VFilterComb::GetClass,
    &VFilterCombExt::GetClass,
    &VFilterCrossover4::GetClass,
    &VFilterEQ2::GetClass,
    &VFilterFIR::GetClass,
    &VFilterJupiter6OTA::GetClass,
    &VFilterJupiter6::GetClass,
    &VFilterJuno106::GetClass,
    &VFilterLadder4::GetClass,
    &VFilterMoog4::GetClass,
    &VFilterMoog4Mix::GetClass,
    &VFilterMS20::GetClass,
    &VFilterPhaser8::GetClass,
    &VFilterPhaserOTA8::GetClass,
    &VFilterMoogProdigy::GetClass,
    &VFilterSH101::GetClass,
    &VFilterSVF1::GetClass,
    &VFilterSVF1Tone::GetClass,
    &VFilterSVF2Multi::GetClass,
    &VFilterSVF4::GetClass,
    &VFilterSVF4Clean::GetClass,
    &VFilterSVF4Mix::GetClass,
    &VFilterMoogTaurus::GetClass,
    &VFilterTB303::GetClass,
    &VSSLEq::GetClass,
    &VSSLEqS::GetClass,
};
// clang-format on
}  // namespace

std::span<const VClassGetter> FilterModuleClasses() { return kClasses; }

}  // namespace VDSP
