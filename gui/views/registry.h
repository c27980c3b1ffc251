// The class list of the views: the toolkit's start builds the toolkit's own classes, and
// RegisterViewClasses builds these, so that skins and code create every view by class name.
#pragma once

#include <cstdint>

#include "foundation/core/object.h"

namespace VCtrl {

using ViewClassGetter = VFoundation::VClass* (*)();

// The getters in registration order.
const ViewClassGetter* RegisteredViewClassGetters(int32_t* count);
// Builds every class record of the list; answers how many gave none.
int32_t RegisterViewClasses();

}  // namespace VCtrl
