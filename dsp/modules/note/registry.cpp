// The module classes of the category "Tevrand/Note/", in registration order. A new module
// of this folder joins the list with one line.
#include "dsp/modules/registry.h"
#include "dsp/modules/note/pitch_table.h"

namespace VDSP {

namespace {
constexpr VClassGetter kClasses[] = {
    &VPitchTable::GetClass,
};
}  // namespace

std::span<const VClassGetter> NoteModuleClasses() { return kClasses; }

}  // namespace VDSP
