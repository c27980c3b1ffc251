#include "gui/views/views_library.h"

#include <iterator>

#include "foundation/core/log.h"
#include "gui/views/ctrl_auto_scroll.h"
#include "gui/views/ctrl_combo_box.h"
#include "gui/views/ctrl_list_box.h"
#include "gui/views/ctrl_menu.h"
#include "gui/views/ctrl_menu_radial.h"
#include "gui/views/ctrl_option_menu.h"
#include "gui/views/ctrl_popup_menu.h"
#include "gui/views/ctrl_scroll_view.h"

namespace VCtrl {

namespace {

// In registration order; each view adds its classes in its place.
const ClassGetter kGetters[] = {
    &CtrlMenu::GetClass,       &CtrlMenuItem::GetClass,  &CtrlMenuItemStyle::GetClass,
    &CtrlMenuRadial::GetClass, &CtrlPopUpMenu::GetClass, &CtrlPopUpMenuStyle::GetClass,
};

}  // namespace

const ClassGetter* RegisteredViewClassGetters(int32_t* count) {
  if (count) *count = static_cast<int32_t>(std::size(kGetters));
  return kGetters;
}

void InitializeViewsLibrary() {
  InitializeLibrary();
  int32_t failures = 0;
  for (ClassGetter getter : kGetters) {
    if (getter() == nullptr) ++failures;
  }
  if (failures > 0) VFoundation::VLog::Printf("%i view classes failed to initialize.\n", failures);
}

void UninitializeViewsLibrary() {
  UninitializeLibrary();
  if (!IsLibraryInitialized()) CtrlCollapsePanelStyle::FreeDefault();
}

}  // namespace VCtrl
