/*
 * Checks that library starts and stops are counted, and that the last stop drops the shared
 * objects while a later start makes them available again. One test walks through the whole cycle,
 * because each stage depends on the count and the globals left by the one before.
 */
#include "gui/toolkit/toolkit_library.h"

#include <gtest/gtest.h>

#include "foundation/containers/dictionary.h"
#include "gui/toolkit/ctrl.h"
#include "gui/toolkit/ctrl_style.h"
#include "gui/toolkit/font.h"
#include "gui/toolkit/toolkit_test_support.h"

namespace {

using VCtrl::Ctrl;

TEST(ToolkitLibrary, CountedStartAndStopRebuildSharedObjectsOnDemand) {
  toolkittest::FaceList faces({"Arial"});
  VCtrl::UninitializeLibrary();  // no start: nothing
  EXPECT_FALSE(VCtrl::IsLibraryInitialized());
  VCtrl::InitializeLibrary();
  VCtrl::InitializeLibrary();
  // Two starts less one stop leave one. Had the early stop counted as -1, this one would already
  // reach zero and the next check would fail.
  VCtrl::UninitializeLibrary();
  EXPECT_TRUE(VCtrl::IsLibraryInitialized());

  auto* style = new VCtrl::CtrlStyle();
  style->Release();
  auto* focus = new Ctrl();
  Ctrl::SetFocusCtrl(focus);
  Ctrl::SetCaptureCtrl(focus);
  focus->Release();  // the globals hold it
  VCtrl::CtrlEvent* event = VCtrl::CtrlEvent::GetSharedEvent(nullptr, 1, 0);
  EXPECT_NE(event, nullptr);
  VApplication::VFont::GetDefaultFont();

  // The count reaches zero while focus and capture still hold the control, so both must be cleared
  // here.
  VCtrl::UninitializeLibrary();
  EXPECT_FALSE(VCtrl::IsLibraryInitialized());
  EXPECT_EQ(Ctrl::GetFocusCtrl(), nullptr);
  EXPECT_EQ(Ctrl::GetCaptureCtrl(), nullptr);
  EXPECT_EQ(Ctrl::sm_keyId, nullptr);

  VCtrl::InitializeLibrary();  // and everything is there again
  EXPECT_EQ(VCtrl::CtrlStyle::GetRegistry()->Count(), 0);
  EXPECT_NE(VCtrl::CtrlEvent::GetSharedEvent(nullptr, 1, 0), nullptr);
  VFoundation::VOwned<Ctrl> ctrl(new Ctrl());
  VFoundation::VOwned<VFoundation::VDictionary> properties(ctrl->GetProperties());
  EXPECT_EQ(properties->Count(), 13);
  EXPECT_NE(VApplication::VFont::GetDefaultFont(), nullptr);
  VCtrl::UninitializeLibrary();
}

}  // namespace
