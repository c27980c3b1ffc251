/*
 * Checks that starts and stops of the music view library are counted: after two starts one stop
 * leaves it initialized, and a stop before any start changes nothing. While it runs, its view
 * classes are found by name and can be instantiated.
 */
#include "gui/views/music/music_library.h"

#include <gtest/gtest.h>

#include "foundation/core/object.h"

namespace VCtrlView {
namespace {

TEST(MusicLibrary, CountedStartAndStop) {
  EXPECT_FALSE(IsLibraryInitialized());
  UninitializeLibrary();  // before any start: nothing
  EXPECT_EQ(LibraryInitCount(), 0);
  InitializeLibrary();
  InitializeLibrary();
  EXPECT_TRUE(IsLibraryInitialized());
  for (const char* name : {"CtrlPatternEditor", "CtrlAudioBufferView", "CtrlKeyboard",
                           "CtrlKeyboardStyle", "CtrlScoreViewStyle", "CtrlScoreView"}) {
    VFoundation::VClass* cls = VFoundation::VClass::ClassWithName(name);
    ASSERT_NE(cls, nullptr) << name;
    VFoundation::VObject* made = cls->CreateInstance();
    ASSERT_NE(made, nullptr) << name;
    // CreateInstance hands its caller a reference, so each object made here is released.
    made->Release();
  }
  UninitializeLibrary();
  EXPECT_TRUE(IsLibraryInitialized());
  UninitializeLibrary();
  EXPECT_FALSE(IsLibraryInitialized());
  // A start after the stop finds the records and sets the flag again.
  InitializeLibrary();
  EXPECT_TRUE(IsLibraryInitialized());
  EXPECT_NE(VFoundation::VClass::ClassWithName("CtrlKeyboard"), nullptr);
  UninitializeLibrary();
}

}  // namespace
}  // namespace VCtrlView
