/*
 * Checks the class tables of the views library and of the toolkit after InitializeViewsLibrary:
 * getters, names and lookups by name must agree, and each view class must create an instance of
 * its own kind. Both tests pair the start with UninitializeViewsLibrary and then empty the style
 * registry.
 */
#include "gui/views/views_library.h"

#include <gtest/gtest.h>

#include <string>

#include "gui/toolkit/ctrl_style.h"
#include "gui/toolkit/toolkit_library.h"

namespace VCtrl {
namespace {

TEST(ViewsLibrary, EveryViewIsFoundAndCreatedByItsClassName) {
  InitializeViewsLibrary();
  int32_t count = 0;
  const ClassGetter* getters = RegisteredViewClassGetters(&count);
  // An exact count, so a class added to or taken from the table needs a new number here.
  ASSERT_EQ(count, 53);
  for (int32_t i = 0; i < count; ++i) {
    VFoundation::VClass* cls = getters[i]();
    ASSERT_NE(cls, nullptr) << i;
    const std::string name = cls->GetName();
    EXPECT_EQ(VFoundation::VClass::ClassWithName(name.c_str()), cls) << name;
    VFoundation::VObject* made = cls->CreateInstance();
    ASSERT_NE(made, nullptr) << name;
    EXPECT_TRUE(made->IsKindOfClass(cls)) << name;
    made->Release();
  }
  UninitializeViewsLibrary();
  CtrlStyle::ClearRegistry();
}

TEST(ViewsLibrary, TheToolkitsStartRegistersItsSeventyFourClassesInOrder) {
  InitializeViewsLibrary();
  int32_t orderCount = 0;
  const char* const* order = ClassRegistrationOrder(&orderCount);
  int32_t count = 0;
  const ClassGetter* getters = RegisteredClassGetters(&count);
  // The names and the getters are walked with one index below, so both lengths are settled first.
  ASSERT_EQ(orderCount, 74);
  ASSERT_EQ(count, 74);
  for (int32_t i = 0; i < count; ++i) {
    VFoundation::VClass* cls = getters[i]();
    ASSERT_NE(cls, nullptr) << order[i];
    // Getter i and name i must stand for the same class: the two arrays run in parallel.
    EXPECT_STREQ(cls->GetName(), order[i]) << i;
    EXPECT_EQ(VFoundation::VClass::ClassWithName(order[i]), cls) << order[i];
  }
  // A few places of the order: the views' classes sit between the toolkit's own.
  const struct {
    int32_t index;
    const char* name;
  } places[] = {{0, "Ctrl"},
                {7, "CtrlComboBox"},
                {10, "CtrlClassView"},
                {18, "CtrlPopUpMenu"},
                {29, "CtrlPropertyList"},
                {58, "VApplicationFrame"},
                {72, "CtrlKeyboardShortcutsEditor"},
                {73, "CtrlAutoScrollView"}};
  for (const auto& place : places) EXPECT_STREQ(order[place.index], place.name);
  UninitializeViewsLibrary();
  CtrlStyle::ClearRegistry();
}

}  // namespace
}  // namespace VCtrl
