/*
 * Checks the shared set of standard cursors and the calls that pass a cursor index on to the
 * installed CursorService. RecordingCursors takes the place of the window layer and notes what it
 * is told. Both tests free the shared set at the end, so neither leaves cursors behind for the
 * other.
 */
#include "gui/toolkit/mouse_cursor.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/gui/cursor.h"

namespace {

using VApplication::VMouseCursor;

struct RecordingCursors : platform::gui::CursorService {
  void SetCursor(int32_t index) override { shown.push_back(index); }
  void ShowPointer() override { ++showCalls; }
  bool PointerPosition(int32_t* x, int32_t* y) override {
    *x = 12;
    *y = 34;
    return true;
  }
  std::vector<int32_t> shown;
  int showCalls = 0;
};

TEST(MouseCursors, StandardCursorsAreSharedByIndex) {
  VMouseCursor* first[VMouseCursor::kStandardCount];
  for (uint32_t i = 0; i < 9; ++i) {
    first[i] = VMouseCursor::GetStandardCursor(i);
    ASSERT_NE(first[i], nullptr) << i;
    EXPECT_EQ(first[i]->GetIndex(), static_cast<int32_t>(i));
  }
  for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(VMouseCursor::GetStandardCursor(i), first[i]);
  EXPECT_EQ(VMouseCursor::GetStandardCursor(9), nullptr);
  // The largest unsigned value must be refused as well, not wrap round to a valid index.
  EXPECT_EQ(VMouseCursor::GetStandardCursor(0xffffffffu), nullptr);
  VMouseCursor::FreeStandardCursors();
  EXPECT_NE(VMouseCursor::GetStandardCursor(3), nullptr);  // made again on request
  VMouseCursor::FreeStandardCursors();
}

TEST(MouseCursors, TheWindowLayerShowsThemByIndex) {
  RecordingCursors service;
  EXPECT_TRUE(VMouseCursor::Set(VMouseCursor::GetStandardCursor(5)));  // no service yet
  platform::gui::CursorService* previous = platform::gui::SetCursorService(&service);
  EXPECT_FALSE(VMouseCursor::Set(nullptr));
  EXPECT_TRUE(VMouseCursor::Set(VMouseCursor::GetStandardCursor(2)));
  EXPECT_TRUE(VMouseCursor::Set(VMouseCursor::GetStandardCursor(8)));
  VMouseCursor::ShowPointer();
  EXPECT_EQ(VMouseCursor::GetPointerPosition(), VFoundation::SPoint(12, 34));
  // The service is a local, so the previous one must be back before it leaves scope. The position
  // then reads (0, 0) instead of (12, 34).
  platform::gui::SetCursorService(previous);
  // Neither the null cursor nor the call made before installation left an entry.
  EXPECT_EQ(service.shown, (std::vector<int32_t>{2, 8}));
  EXPECT_EQ(service.showCalls, 1);
  EXPECT_EQ(VMouseCursor::GetPointerPosition(), VFoundation::SPoint(0, 0));
  VMouseCursor::FreeStandardCursors();
}

}  // namespace
