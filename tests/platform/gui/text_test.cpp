/*
 * Checks how text from outside is made valid and bounded, how fonts measure it, and which face
 * names count as installed. Sanitising and measuring share one byte limit, so a huge string costs
 * no more than one at the limit, and both accept null as empty text. The font and face tests use
 * the fonts installed on the machine, and Liberation Sans has to be among them.
 */
#include "platform/gui/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

namespace {

using platform::gui::SanitizeText;
using platform::gui::TextFont;

// U+FFFD in UTF-8, three bytes long, so replacing a single bad byte makes the text longer.
const std::string kFffd = "\xEF\xBF\xBD";

TEST(TextSanitising, InvalidBytesBecomeReplacementCharacters) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},  // valid two-byte sequence
      {"a\xFF"
       "b",
       "a" + kFffd + "b"},                                  // never valid
      {"\xC0\xAF", kFffd + kFffd},                          // overlong
      {"\xED\xA0\x80", kFffd + kFffd + kFffd},              // surrogate
      {"\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},  // above U+10FFFF
      {"x\xE2\x82", "x" + kFffd + kFffd},                   // cut sequence
  };
  // Each byte of a bad sequence gets its own replacement: the overlong pair gives two, the
  // surrogate three, and the cut sequence two although only its last byte is absent.
  for (const auto& c : cases) EXPECT_EQ(SanitizeText(c.in.c_str()), c.out) << c.in;
  EXPECT_EQ(SanitizeText(nullptr), "");
}

TEST(TextSanitising, OnlyTheFirst4096BytesCount) {
  const std::string megabyte(1 << 20, 'w');
  EXPECT_EQ(SanitizeText(megabyte.c_str()).size(), platform::gui::kMaxTextBytes);
  // A sequence cut by the limit is replaced, not kept half.
  std::string cut(platform::gui::kMaxTextBytes - 1, 'a');
  // With the limit at 4096 this puts the lead byte at the last counted place and its second byte
  // beyond it. The lead byte alone is replaced, so the result has 4095 + 3 = 4098 bytes: the limit
  // holds for the input, not the output.
  cut += "\xC3\xA9";
  EXPECT_EQ(SanitizeText(cut.c_str()), std::string(platform::gui::kMaxTextBytes - 1, 'a') + kFffd);
}

TEST(TextFonts, TheCellHeightIsTheFontSize) {
  for (int32_t size : {9, 14, 24, 40}) {
    auto font = TextFont::Create("Liberation Sans", size, 0.0, false);
    ASSERT_TRUE(font);
    const auto extent = font->Measure("Cutoff");
    // One pixel of tolerance leaves room for rounding of the font's metrics.
    EXPECT_NEAR(extent.height, size, 1) << size;
    EXPECT_GT(extent.width, 0);
  }
  auto bold = TextFont::Create("Liberation Sans", 14, 0.0, true);
  auto normal = TextFont::Create("Liberation Sans", 14, 0.0, false);
  EXPECT_GT(bold->Measure("Resonance").width, normal->Measure("Resonance").width);
}

TEST(TextFonts, AHugeTextIsMeasuredByItsFirst4096BytesInBoundedTime) {
  auto font = TextFont::Create("Liberation Sans", 14, 0.0, false);
  const std::string megabyte(1 << 20, 'w');
  const std::string limit(platform::gui::kMaxTextBytes, 'w');
  const auto start = std::chrono::steady_clock::now();
  // Only this call is timed; the font and both strings are built before the clock starts.
  const auto huge = font->Measure(megabyte.c_str());
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Equal widths show that nothing beyond the limit was measured.
  EXPECT_EQ(huge.width, font->Measure(limit.c_str()).width);
  EXPECT_LT(seconds, 1.0);
  EXPECT_EQ(font->Measure(nullptr).width, 0);
}

TEST(FaceNames, MetricAliasesFollowTheirInstalledFamilies) {
  const auto names = platform::gui::InstalledFaceNames();
  auto has = [&names](const char* name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  ASSERT_TRUE(has("Liberation Sans"));  // fonts-liberation2 is a build dependency
  EXPECT_TRUE(has("Arial"));
  EXPECT_TRUE(has("Helvetica"));
  // Compared with each other, not with true, so the test holds whether or not Liberation Mono is
  // installed.
  EXPECT_EQ(has("Courier New"), has("Liberation Mono"));
  // Names match by exact case.
  EXPECT_FALSE(has("arial"));
}

// A face asked alone follows the list's rule: every listed name is installed, names are
// compared exactly, and an alias stands or falls with its family.
TEST(FaceNames, AFaceAskedAloneFollowsTheListsRule) {
  // This direction takes each listed name to the single query; the table below adds names that
  // must be refused, such as a part of a family name or one without its space.
  for (const std::string& name : platform::gui::InstalledFaceNames()) {
    EXPECT_TRUE(platform::gui::FaceInstalled(name)) << name;
  }
  const struct {
    const char* face;
    bool installed;
  } cases[] = {
      {"Liberation Sans", true},
      {"Arial", true},
      {"Helvetica", true},
      {"arial", false},
      {"liberation sans", false},
      {"Liberation", false},
      {"LiberationSans", false},
      {"No Such Face", false},
      {"", false},
  };
  for (int round = 0; round < 2; ++round) {  // the kept answers are the same
    for (const auto& c : cases)
      EXPECT_EQ(platform::gui::FaceInstalled(c.face), c.installed) << c.face;
  }
  // Again an equality, since this family may be absent.
  EXPECT_EQ(platform::gui::FaceInstalled("Courier New"),
            platform::gui::FaceInstalled("Liberation Mono"));
}

}  // namespace
