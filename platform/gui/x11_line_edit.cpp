#include "platform/gui/line_edit.h"

namespace platform::gui {

std::unique_ptr<LineEdit> CreateX11LineEdit(uintptr_t, const LineEditSpec&, LineEditOwner*) {
  return nullptr;
}

}  // namespace platform::gui
