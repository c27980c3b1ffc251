/*
 * Registers the view classes, then looks fifteen of them up by class name, creates one of each and
 * checks that it is a control or a control style. The lookups depend on the registration call that
 * comes first, and the style registry is emptied at the end.
 */
#include "gui/views/registry.h"

#include <gtest/gtest.h>

#include <string>

#include "gui/toolkit/ctrl.h"
#include "gui/toolkit/ctrl_style.h"

namespace VCtrl {
namespace {

TEST(ViewRegistry, EveryViewIsCreatedByItsClassName) {
  EXPECT_EQ(RegisterViewClasses(), 0);
  int32_t count = 0;
  const ViewClassGetter* getters = RegisteredViewClassGetters(&count);
  ASSERT_GT(count, 0);
  for (const std::string name :
       {"CtrlTabPanel", "CtrlTabPanelStyle", "CtrlToolBar", "CtrlLayoutVBox", "CtrlLayoutVBoxStyle",
        "CtrlTreeView", "CtrlTreeViewStyle", "CtrlTableView", "CtrlTableColumn",
        "CtrlTableHeaderView", "CtrlTableViewStyle", "CtrlHexEdit", "CtrlHexEditStyle",
        "CtrlHolographicPanel", "CtrlHolographicPanelStyle"}) {
    VFoundation::VClass* cls = VFoundation::VClass::ClassWithName(name.c_str());
    ASSERT_NE(cls, nullptr) << name;
    VFoundation::VObject* made = cls->CreateInstance();
    ASSERT_NE(made, nullptr) << name;
    EXPECT_TRUE(made->IsKindOfClass(Ctrl::GetClass()) || made->IsKindOfClass(CtrlStyle::GetClass()))
        << name;
    // CreateInstance leaves the caller a reference, which is given back here.
    made->Release();
  }
  for (int32_t i = 0; i < count; ++i) EXPECT_NE(getters[i](), nullptr);
  CtrlStyle::ClearRegistry();
}

}  // namespace
}  // namespace VCtrl
