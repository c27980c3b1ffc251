// The music views' library start and stop: the counted initialiser builds the class records of
// the keyboard, pattern editor, audio buffer view and score view (with their styles), so that
// skins and code create them by class name. The records stay built until the foundation's
// registry teardown; a later start finds them and only sets the flag again.
#pragma once

#include <cstdint>

#include "foundation/core/object.h"

namespace VCtrlView {

void InitializeLibrary();
void UninitializeLibrary();

bool IsLibraryInitialized();
int32_t LibraryInitCount();

using ClassGetter = VFoundation::VClass* (*)();
// The getters the initialiser runs, in registration order.
const ClassGetter* RegisteredClassGetters(int32_t* count);

}  // namespace VCtrlView
