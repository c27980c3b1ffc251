/*
 * Registers the view classes through two tables of class getters and takes them down again. At
 * start the first table goes to the toolkit, the toolkit is initialized, and then each getter of
 * the second table runs, with null results counted and logged. At stop the toolkit goes first, and
 * the styles the views share are freed once it reports that it is no longer initialized. The order
 * matters in both directions: the toolkit can place the views in its own sequence only when it has
 * their table beforehand.
 */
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
#include "gui/views/hex_edit.h"
#include "gui/views/holographic_panel.h"
#include "gui/views/layout_vbox.h"
#include "gui/views/pref_panels.h"
#include "gui/views/preferences_panel.h"
#include "gui/views/property_list.h"
#include "gui/views/shortcuts_editor.h"
#include "gui/views/tab_panel.h"
#include "gui/views/table_view.h"
#include "gui/views/tree_view.h"

namespace VCtrl {

namespace {

// In registration order, one class a line; a style comes before the view that uses it.
// clang-format off
const ClassGetter kGetters[] = {
    &CtrlListBoxStyle::GetClass,
    &CtrlListBox::GetClass,
    &CtrlOptionMenuItem::GetClass,
    &CtrlOptionMenu::GetClass,
    &CtrlPopUpMenuStyle::GetClass,
    &CtrlPopUpMenu::GetClass,
    &CtrlMenuItemStyle::GetClass,
    &CtrlMenuItem::GetClass,
    &CtrlMenu::GetClass,
    &CtrlMenuRadial::GetClass,
    &CtrlScrollViewStyle::GetClass,
    &CtrlScrollView::GetClass,
    &CtrlCollapsePanelStyle::GetClass,
    &CtrlCollapsePanel::GetClass,
    &CtrlAutoScrollBoxItem::GetClass,
    &CtrlAutoScrollBox::GetClass,
    &CtrlAutoScrollView::GetClass,
    &CtrlComboBox::GetClass,
    &CtrlComboBox2Style::GetClass,
    &CtrlComboBox2::GetClass,
    &CtrlTabPanelStyle::GetClass,
    &CtrlTabPanel::GetClass,
    &CtrlToolBar::GetClass,
    &CtrlTreeViewStyle::GetClass,
    &CtrlTreeView::GetClass,
    &CtrlLayoutVBoxStyle::GetClass,
    &CtrlLayoutVBox::GetClass,
    &CtrlHexEditStyle::GetClass,
    &CtrlHexEdit::GetClass,
    &CtrlHolographicPanelStyle::GetClass,
    &CtrlHolographicPanel::GetClass,
    &CtrlTableViewStyle::GetClass,
    &CtrlTableColumn::GetClass,
    &CtrlTableHeaderCell::GetClass,
    &CtrlTableHeaderView::GetClass,
    &CtrlTableView::GetClass,
    &CtrlPreferencesPanelStyle::GetClass,
    &CtrlPrefPanelBase::GetClass,
    &CtrlLongPreferencePanel::GetClass,
    &CtrlMidiNotePreferencePanel::GetClass,
    &CtrlBooleanPreferencePanel::GetClass,
    &CtrlFloatPreferencePanel::GetClass,
    &CtrlPathPreferencePanel::GetClass,
    &CtrlMultiPathPreferencePanel::CtrlMultiPathSubPanel::GetClass,
    &CtrlMultiPathPreferencePanel::GetClass,
    &CtrlSelectionPreferencePanel::GetClass,
    &CtrlNotifyPreferencePanel::GetClass,
    &CtrlKeyboardShortcutsPreferencePanel::GetClass,
    &CtrlPreferencesPanel::CtrlPreferenceGroupPanel::GetClass,
    &CtrlPreferencesPanel::CtrlPreferenceCategoryPanel::GetClass,
    &CtrlPreferencesPanel::GetClass,
    &CtrlKeyboardShortcutsEditor::GetClass,
    &CtrlPropertyList::GetClass,
};
// clang-format on

// The views' places in the toolkit's registration order.
const ClassEntry kToolkitOrder[] = {
    {"CtrlComboBox", &CtrlComboBox::GetClass},
    {"CtrlComboBox2", &CtrlComboBox2::GetClass},
    {"CtrlComboBox2Style", &CtrlComboBox2Style::GetClass},
    {"CtrlPopUpMenu", &CtrlPopUpMenu::GetClass},
    {"CtrlPopUpMenuStyle", &CtrlPopUpMenuStyle::GetClass},
    {"CtrlPropertyList", &CtrlPropertyList::GetClass},
    {"CtrlHolographicPanel", &CtrlHolographicPanel::GetClass},
    {"CtrlHolographicPanelStyle", &CtrlHolographicPanelStyle::GetClass},
    {"CtrlListBox", &CtrlListBox::GetClass},
    {"CtrlListBoxStyle", &CtrlListBoxStyle::GetClass},
    {"CtrlMenu", &CtrlMenu::GetClass},
    {"CtrlMenuRadial", &CtrlMenuRadial::GetClass},
    {"CtrlMenuItemStyle", &CtrlMenuItemStyle::GetClass},
    {"CtrlScrollView", &CtrlScrollView::GetClass},
    {"CtrlScrollViewStyle", &CtrlScrollViewStyle::GetClass},
    {"CtrlTableView", &CtrlTableView::GetClass},
    {"CtrlTableViewStyle", &CtrlTableViewStyle::GetClass},
    {"CtrlTableHeaderView", &CtrlTableHeaderView::GetClass},
    {"CtrlTableColumn", &CtrlTableColumn::GetClass},
    {"CtrlTableHeaderCell", &CtrlTableHeaderCell::GetClass},
    {"CtrlTabPanel", &CtrlTabPanel::GetClass},
    {"CtrlTabPanelStyle", &CtrlTabPanelStyle::GetClass},
    {"CtrlToolBar", &CtrlToolBar::GetClass},
    {"CtrlTreeView", &CtrlTreeView::GetClass},
    {"CtrlTreeViewStyle", &CtrlTreeViewStyle::GetClass},
    {"CtrlAutoScrollBox", &CtrlAutoScrollBox::GetClass},
    {"CtrlCollapsePanel", &CtrlCollapsePanel::GetClass},
    {"CtrlCollapsePanelStyle", &CtrlCollapsePanelStyle::GetClass},
    {"CtrlLayoutVBox", &CtrlLayoutVBox::GetClass},
    {"CtrlLayoutVBoxStyle", &CtrlLayoutVBoxStyle::GetClass},
    {"CtrlHexEdit", &CtrlHexEdit::GetClass},
    {"CtrlHexEditStyle", &CtrlHexEditStyle::GetClass},
    {"CtrlKeyboardShortcutsEditor", &CtrlKeyboardShortcutsEditor::GetClass},
    {"CtrlAutoScrollView", &CtrlAutoScrollView::GetClass},
};

}  // namespace

// The length comes from the array itself, so a new line in the table needs no other edit. The
// table has static storage, and its address stays valid after this returns.
void AddViewsToToolkitStart() {
  AddClassGetters(kToolkitOrder, static_cast<int32_t>(std::size(kToolkitOrder)));
}

// The answer points at the static table itself, which the caller must not free. Nothing marks the
// end of the table, so the count is the only way to know where to stop; a caller that needs no
// length may pass null.
const ClassGetter* RegisteredViewClassGetters(int32_t* count) {
  if (count) *count = static_cast<int32_t>(std::size(kGetters));
  return kGetters;
}

// Nothing here skips a second call: it hands the table over, starts the toolkit and runs the
// getters again. Each start therefore needs its own UninitializeViewsLibrary.
void InitializeViewsLibrary() {
  AddViewsToToolkitStart();
  InitializeLibrary();
  int32_t failures = 0;
  // A getter that answers null does not end the loop, so the classes after it are still asked for.
  // The caller gets no result: with two nulls the only sign is the log line that begins with 2.
  for (ClassGetter getter : kGetters) {
    if (getter() == nullptr) ++failures;
  }
  if (failures > 0) VFoundation::VLog::Printf("%i view classes failed to initialize.\n", failures);
}

// Pairs with one InitializeViewsLibrary.
void UninitializeViewsLibrary() {
  UninitializeLibrary();
  // The question comes after the toolkit's own stop because only then is the count up to date.
  // After two starts, the first stop leaves the toolkit running and the shared styles in place for
  // the remaining user; the second stop frees them.
  if (!IsLibraryInitialized()) {
    CtrlCollapsePanelStyle::FreeDefault();
    prefpanels::FreeSharedStyles();
  }
}

}  // namespace VCtrl
