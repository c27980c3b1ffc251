// The module classes of the category "Tevrand/Func/", in registration order. A new module
// of this folder joins the list with one line: while the list is empty it answers an empty
// span; the first module turns it into a constant array as the other folders have it.
#include "dsp/modules/registry.h"

namespace VDSP {

std::span<const VClassGetter> FuncModuleClasses() { return {}; }

}  // namespace VDSP
