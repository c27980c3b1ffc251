// The start and stop of the views: starts the toolkit and registers the views' classes once,
// in a fixed order, so that skins can create them by name. Both are counted, as the
// toolkit's are.
#pragma once

#include <cstdint>

#include "gui/toolkit/toolkit_library.h"

namespace VCtrl {

void InitializeViewsLibrary();
// Gives the toolkit's start-up the views' classes of its registration order (what
// InitializeViewsLibrary does first): a later InitializeLibrary registers them in their places.
void AddViewsToToolkitStart();
void UninitializeViewsLibrary();

// The class getters run by InitializeViewsLibrary, in order.
const ClassGetter* RegisteredViewClassGetters(int32_t* count);

}  // namespace VCtrl
