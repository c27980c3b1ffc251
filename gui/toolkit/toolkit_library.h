// The start and stop of the toolkit: registers the toolkit's classes once, in a fixed order
// (so that skins can create them by name), and on the stop that matches the first start runs
// the finalisers of the shared objects (default font, focus and capture controls, property
// keys, style registry, shared event). Both are counted.
#pragma once

#include <cstdint>

#include "foundation/core/object.h"

namespace VCtrl {

void InitializeLibrary();
void UninitializeLibrary();
bool IsLibraryInitialized();

// The class getters run by InitializeLibrary, in order.
using ClassGetter = VFoundation::VClass* (*)();
const ClassGetter* RegisteredClassGetters(int32_t* count);

// A registered name without a class behind it: its factory makes nothing.
class VApplicationFrame : public VFoundation::VObject {
  VDECLARE_CLASS(VApplicationFrame)
};

}  // namespace VCtrl
