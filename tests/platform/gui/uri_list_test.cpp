/*
 * Checks small helpers that need no X server: turning dropped URI lists into paths and back,
 * mapping keysyms to virtual keys, and telling a double click from two single ones. Each case
 * passes plain values in and compares the answer.
 */
#include "platform/gui/uri_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gui/x11_window.h"

namespace {

TEST(UriListTest, FileUrisBecomePathsAndEverythingElseIsSkipped) {
  const std::string list =
      "# a comment\r\n"
      "file:///tmp/one.wav\r\n"
      "http://example.com/two.wav\r\n"
      "file://localhost/tmp/three%20four.wav\r\n"
      "file://otherhost/tmp/five.wav\r\n"
      "file:///tmp/bad%zz.wav\r\n"
      "file:///tmp/nul%00.wav\r\n"
      "\r\n"
      "file:///tmp/" +
      std::string(600, 'x') + ".wav";
  // An empty host and localhost both mean this machine; another host's file is skipped. A bad
  // escape or an encoded NUL drops its whole entry, and the last line counts without a line end.
  const std::vector<std::string> expected = {"/tmp/one.wav", "/tmp/three four.wav",
                                             "/tmp/" + std::string(600, 'x') + ".wav"};
  EXPECT_EQ(platform::gui::ParseUriList(list), expected);
}

TEST(UriListTest, PathsRoundTrip) {
  // The percent sign must itself be escaped, or reading back would take "%pe" for a broken escape.
  for (const char* path : {"/tmp/a b.wav", "/tmp/%percent#hash", "/tmp/ümlaut"}) {
    std::string back;
    ASSERT_TRUE(platform::gui::FileUriToPath(platform::gui::PathToFileUri(path), &back)) << path;
    EXPECT_EQ(back, path);
  }
}

TEST(UriListTest, ALongListIsBounded) {
  std::string list;
  // A bare line feed ends an entry as well as CR LF does.
  for (int i = 0; i < 100; ++i) list += "file:///tmp/f" + std::to_string(i) + "\n";
  EXPECT_EQ(platform::gui::ParseUriList(list, 10).size(), 10u);
}

TEST(KeyMapTest, KeysymsBecomeVirtualKeys) {
  const struct {
    uint32_t keysym;
    int32_t key;
  } cases[] = {{'a', 'A'},   {'Z', 'Z'},   {'7', '7'},   {0xffbe, 112}, {0xffc9, 123},
               {0xff1b, 27}, {0xff0d, 13}, {0xffe9, 18}, {0xffe1, 16},  {0xffeb, 91},
               {0xff51, 37}, {0xffff, 46}, {0x1234, 0}};
  // Small letters map to the capital's code, and an unknown keysym gives 0.
  for (const auto& c : cases)
    EXPECT_EQ(platform::gui::KeysymToVirtualKey(c.keysym), c.key) << c.keysym;
}

TEST(DoubleClickTest, ASecondPressCloseInTimeAndPlaceIsADoubleClick) {
  const struct {
    int64_t secondTime;
    int32_t secondX;
    bool isDouble;
  } cases[] = {{100, 10, true}, {500, 14, true}, {501, 10, false}, {100, 15, false}};
  for (const auto& c : cases) {
    platform::gui::DoubleClickDetector detector;
    EXPECT_FALSE(detector.Press(0, 10, 10));
    // Both limits are inclusive: 500 ms and 4 pixels still pair, 501 ms or 5 pixels do not.
    EXPECT_EQ(detector.Press(c.secondTime, c.secondX, 10), c.isDouble) << c.secondTime;
  }
  platform::gui::DoubleClickDetector detector;  // a third press starts anew
  detector.Press(0, 0, 0);
  EXPECT_TRUE(detector.Press(10, 0, 0));
  EXPECT_FALSE(detector.Press(20, 0, 0));
}

}  // namespace
