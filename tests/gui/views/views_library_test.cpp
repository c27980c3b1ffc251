#include "gui/views/views_library.h"

#include <gtest/gtest.h>

#include <string>

#include "gui/toolkit/ctrl_style.h"

namespace VCtrl {
namespace {

TEST(ViewsLibrary, EveryViewIsFoundAndCreatedByItsClassName) {
  InitializeViewsLibrary();
  int32_t count = 0;
  const ClassGetter* getters = RegisteredViewClassGetters(&count);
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

}  // namespace
}  // namespace VCtrl
