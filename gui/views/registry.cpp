/*
 * Walks one fixed table of class getters to bring the class records into being, or hands the same
 * table to callers who want to walk it themselves.
 */
#include "gui/views/registry.h"

#include <iterator>

#include "gui/views/hex_edit.h"
#include "gui/views/holographic_panel.h"
#include "gui/views/layout_vbox.h"
#include "gui/views/tab_panel.h"
#include "gui/views/table_view.h"
#include "gui/views/tree_view.h"

namespace VCtrl {

namespace {

// One line per class, in registration order (the comments keep one line each).
constexpr ViewClassGetter kClasses[] = {
    &CtrlTabPanel::GetClass,               //
    &CtrlTabPanelStyle::GetClass,          //
    &CtrlToolBar::GetClass,                //
    &CtrlTableView::GetClass,              //
    &CtrlTableViewStyle::GetClass,         //
    &CtrlTableColumn::GetClass,            //
    &CtrlTableHeaderView::GetClass,        //
    &CtrlTableHeaderCell::GetClass,        //
    &CtrlHexEdit::GetClass,                //
    &CtrlHexEditStyle::GetClass,           //
    &CtrlHolographicPanel::GetClass,       //
    &CtrlHolographicPanelStyle::GetClass,  //
    &CtrlLayoutVBox::GetClass,             //
    &CtrlLayoutVBoxStyle::GetClass,        //
    &CtrlTreeView::GetClass,               //
    &CtrlTreeViewStyle::GetClass,          //
};

}  // namespace

// The table has static storage, so the pointer stays valid for the whole run. A null count is
// allowed and skips the size.
const ViewClassGetter* RegisteredViewClassGetters(int32_t* count) {
  if (count) *count = static_cast<int32_t>(std::size(kClasses));
  return kClasses;
}

// A getter that answers null is counted and the loop goes on, so one failure does not keep the
// later classes from being built.
int32_t RegisterViewClasses() {
  int32_t failures = 0;
  for (ViewClassGetter getter : kClasses) {
    if (getter() == nullptr) ++failures;
  }
  return failures;
}

}  // namespace VCtrl
