/*
 * Checks that starts and stops of the application library are counted: only the stop matching the
 * first start tears down the fonts, pooled texts, cursor and module path. The test runs one nested
 * start and stop, then a fresh start.
 */
#include "gui/toolkit/application_library.h"

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/sandbox_support.h"
#include "gui/toolkit/font.h"
#include "gui/toolkit/mouse_cursor.h"
#include "gui/toolkit/text.h"

namespace {

TEST(ApplicationLibrary, StartsOnceAndStopsWithTheLastMatchingCall) {
  testsupport::Sandbox sandbox;
  EXPECT_FALSE(VApplication::UninitializeLibrary());  // no start yet: nothing happens
  EXPECT_FALSE(VApplication::IsLibraryInitialized());

  EXPECT_TRUE(VApplication::InitializeLibrary());
  EXPECT_TRUE(VApplication::InitializeLibrary());
  EXPECT_GT(VApplication::VFontManager::FontCount(), 0);
  // Releasing the text puts it in the pool, giving the later checks something to see kept or
  // emptied.
  VApplication::VText::CreateText()->Release();
  EXPECT_EQ(VApplication::VText::PoolCount(), 1);
  VApplication::VMouseCursor::GetStandardCursor(2);

  // Two starts are open, so this stop answers false and leaves everything in place.
  EXPECT_FALSE(VApplication::UninitializeLibrary());
  EXPECT_TRUE(VApplication::IsLibraryInitialized());
  EXPECT_EQ(VApplication::VText::PoolCount(), 1);

  // Counted while the standard cursor is still alive; the final stop must lower it by exactly one.
  const int32_t liveCursors = VApplication::VMouseCursor::GetClass()->GetLiveCount();
  EXPECT_TRUE(VApplication::UninitializeLibrary());
  EXPECT_FALSE(VApplication::IsLibraryInitialized());
  EXPECT_EQ(VApplication::VText::PoolCount(), 0);
  EXPECT_EQ(VApplication::VFontManager::FontCount(), 0);
  EXPECT_EQ(VApplication::VMouseCursor::GetClass()->GetLiveCount(), liveCursors - 1);
  EXPECT_STREQ(VApplication::GetModuleFilePath().CString(), "");
  // A surplus stop is refused and must not upset the start that follows.
  EXPECT_FALSE(VApplication::UninitializeLibrary());

  EXPECT_TRUE(VApplication::InitializeLibrary());  // and it starts again
  EXPECT_TRUE(VApplication::IsLibraryInitialized());
  EXPECT_TRUE(VApplication::UninitializeLibrary());
}

}  // namespace
