// The module classes of the category "Tevrand/Seq/", in registration order. A new module
// of this folder joins the list with one line.
#include "dsp/modules/registry.h"
#include "dsp/modules/seq/arpeggiator.h"
#include "dsp/modules/seq/chord_strum.h"
#include "dsp/modules/seq/sequencers.h"
#include "dsp/modules/seq/song_clock.h"

namespace VDSP {

namespace {
// One class a line, in registration order.
// clang-format off
constexpr VClassGetter kClasses[] = {
    &VArpeggiator::GetClass,
    &VChord::GetClass,
    &VSequencer::GetClass,
    &VSequencer4::GetClass,
    &VSequencer8::GetClass,
    &VSongClock::GetClass,
};
// clang-format on
}  // namespace

std::span<const VClassGetter> SeqModuleClasses() { return kClasses; }

}  // namespace VDSP
