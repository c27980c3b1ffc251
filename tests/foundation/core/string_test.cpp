/*
 * Checks VString and the free C-string functions, mostly with tables of inputs and expected texts.
 * The cases dwell on the edges: null and empty input, counts beyond the text, and calls whose
 * source or output is the string's own buffer. Later tests send strings through binary and XML
 * files and read them back into objects that already hold other text. The pool tests share one
 * process-wide pool, so they drain it around their work, and the one that destroys it must set it
 * up again. The last tests repeat number formatting and parsing under a locale with a decimal
 * comma.
 */
#include "foundation/core/string.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

#include "foundation/core/critical_section.h"
#include "foundation/core/types.h"
#include "foundation/core/xml_file.h"
#include "foundation/io/ai_file.h"
#include "foundation/support/locale_test_support.h"
#include "platform/held_lock.h"

using VFoundation::VString;

namespace {

// Copies the text out so that EXPECT_EQ compares and prints contents. The copy also outlives a
// temporary VString passed in.
std::string S(const VString& s) { return std::string(s.CString()); }

// ---------------------------------------------------------------------------------------
// Construction and assignment

TEST(StringConstruction, DefaultAndNullAreEmptyWith128Bytes) {
  VString a;
  VString b(static_cast<const char*>(nullptr));
  VString c(static_cast<const char*>(nullptr), 5);
  // A count of 0 takes nothing from a text that is not empty.
  VString d("abc", 0);
  for (const VString* s : {&a, &b, &c, &d}) {
    EXPECT_TRUE(s->IsEmpty());
    EXPECT_EQ(s->Capacity(), 128u);
    EXPECT_STREQ(s->CString(), "");
  }
}

TEST(StringConstruction, PrefixConstructorStopsAtTheTextsEnd) {
  EXPECT_EQ(S(VString("abcdef", 3)), "abc");
  // n beyond the text: only the text is read (ASan would report a read past "ab").
  VString s("ab", 1000);
  EXPECT_EQ(S(s), "ab");
  EXPECT_EQ(s.Length(), 2u);
}

TEST(StringConstruction, CapacityIsRoundedToWholeSteps) {
  // 200 characters and the terminator need 201 bytes, which the 128-byte steps round up to 256.
  const std::string text(200, 'x');
  VString s(text.c_str());
  EXPECT_EQ(s.Length(), 200u);
  EXPECT_EQ(s.Capacity(), 256u);
  VString copy(s);
  EXPECT_EQ(S(copy), text);
}

TEST(StringAssign, CopiesAtMostTheTextsLength) {
  // A count larger than the text must not copy bytes past its terminator.
  static const char kShort[] = "abc";
  VString s("previous text");
  s.Assign(kShort, 64);
  EXPECT_EQ(S(s), "abc");
  EXPECT_EQ(s.Length(), 3u);
  s.Assign("abcdef", 2);
  EXPECT_EQ(S(s), "ab");
  s.Assign(nullptr, 3);
  EXPECT_TRUE(s.IsEmpty());
}

TEST(StringAssign, OwnBufferIsCutButNeverExtended) {
  VString s("abcdef");
  // The source is the destination's own buffer, so the text is shortened in place.
  s.Assign(s.CString(), 3);
  EXPECT_EQ(S(s), "abc");
  // Asking for more than the text holds leaves it as it is (no stale bytes come back).
  s.Assign(s.CString(), 100);
  EXPECT_EQ(S(s), "abc");
  EXPECT_EQ(s.Length(), 3u);
}

TEST(StringAssign, PiecesOfTheOwnTextSurviveAssignment) {
  VString s("hello world");
  // The source begins inside the buffer being overwritten, so the copy must cope with overlap and
  // must not clear or free the old text first.
  s = s.CString() + 6;
  EXPECT_EQ(S(s), "world");
  VString t("0123456789");
  t.Assign(t.CString() + 2, 4);
  EXPECT_EQ(S(t), "2345");
  VString u("abc");
  u = u;  // self-assignment
  EXPECT_EQ(S(u), "abc");
  u = u.CString();
  EXPECT_EQ(S(u), "abc");
}

TEST(StringAssign, CharacterAndNull) {
  VString s("abc");
  s = 'x';
  EXPECT_EQ(S(s), "x");
  // Assigning the terminator character gives an empty text, not a text of length 1.
  s = '\0';
  EXPECT_TRUE(s.IsEmpty());
  s = "abc";
  s = static_cast<const char*>(nullptr);
  EXPECT_TRUE(s.IsEmpty());
}

TEST(StringAssign, FormatIsCutAt2047Characters) {
  // With the terminator, the longest result fills 2048 bytes. The rest is dropped without an
  // error, and the string stays usable for the next Format.
  const std::string big(5000, 'y');
  VString s;
  s.Format("%s", big.c_str());
  EXPECT_EQ(s.Length(), 2047u);
  s.Format("%d-%s", 7, "x");
  EXPECT_EQ(S(s), "7-x");
}

struct DoubleCase {
  double value;
  const char* text;
};

// Whole numbers in the 32-bit range print without decimals. Fractions print with up to eight
// decimals and lose their trailing zeros, so 0.125 stays "0.125" and 1/3 becomes "0.33333333".
// 1e-9 rounds to zero at eight decimals and keeps one of them, giving "0.0". Whole numbers outside
// the range end in ".0".
TEST(StringSetDouble, Table) {
  const DoubleCase cases[] = {
      {2.0, "2"},
      {0.5, "0.5"},
      {0.125, "0.125"},
      {1e-9, "0.0"},
      {-3.0, "-3"},
      {-0.25, "-0.25"},
      {1.0 / 3.0, "0.33333333"},
      {2147483647.0, "2147483647"},
      {-2147483648.0, "-2147483648"},
      // Whole numbers beyond the 32-bit range keep their value instead of overflowing a cast.
      {2147483648.0, "2147483648.0"},
      {1e10, "10000000000.0"},
      {-5e12, "-5000000000000.0"},
  };
  for (const DoubleCase& c : cases) {
    VString s;
    s.SetDouble(c.value);
    EXPECT_EQ(S(s), c.text) << c.value;
  }
}

TEST(StringSetInt, Decimal) {
  VString s;
  s.SetInt(-42);
  EXPECT_EQ(S(s), "-42");
  // INT32_MIN has no positive counterpart in 32 bits, so code that negates before printing the
  // digits would overflow here.
  s.SetInt(INT32_MIN);
  EXPECT_EQ(S(s), "-2147483648");
}

// ---------------------------------------------------------------------------------------
// Appending

TEST(StringAppend, GrowsAndKeepsTheText) {
  VString s;
  std::string expected;
  // 300 characters outgrow the first 128 bytes, so the buffer has to be enlarged along the way
  // without losing text.
  for (int i = 0; i < 300; ++i) {
    s.AppendChar(static_cast<char>('a' + i % 26));
    expected += static_cast<char>('a' + i % 26);
  }
  EXPECT_EQ(S(s), expected);
  EXPECT_GT(s.Capacity(), s.Length());
  // Neither a null text nor the terminator character adds anything.
  s.Append(nullptr);
  s.AppendChar('\0');
  EXPECT_EQ(S(s), expected);
}

TEST(StringAppend, OwnTextCanBeAppendedWhileTheBufferGrows) {
  VString s(std::string(100, 'q').c_str());
  s += s;  // 200 characters: the buffer moves while its own text is being read
  EXPECT_EQ(S(s), std::string(200, 'q'));
  // The source is the last 10 of 200 characters in the string's own buffer, so the length becomes
  // 210.
  s.Append(s.CString() + 190);
  EXPECT_EQ(s.Length(), 210u);
}

TEST(StringAppend, NumbersObjectsAndConcatenation) {
  VString s("n=");
  s.AppendInt(-7);
  s += ' ';
  s.AppendFloat(1.5f);
  EXPECT_EQ(S(s), "n=-7 1.500000");
  VString big;
  big.AppendFloat(3.0e38f);  // "%f" of this needs 46 characters: cut at 31
  EXPECT_EQ(big.Length(), 31u);
  VString d("x");
  // Appending an object adds its description. For a VString that is the class name in brackets and
  // a blank, not the text it holds. A null object adds nothing.
  d += static_cast<VFoundation::VObject*>(&s);
  d += static_cast<VFoundation::VObject*>(nullptr);
  EXPECT_EQ(S(d), "x[VString] ");
  EXPECT_EQ(S(VString("ab") + "cd"), "abcd");
  EXPECT_EQ(S(VString("ab") + nullptr), "ab");
}

// The dot is supplied only when the extension does not bring its own, so "wav" and ".wav" give the
// same result.
TEST(StringAppend, PathExtension) {
  VString a("song");
  a.AppendPathExtension("wav");
  EXPECT_EQ(S(a), "song.wav");
  VString b("song");
  b.AppendPathExtension(".wav");
  EXPECT_EQ(S(b), "song.wav");
  b.AppendPathExtension(nullptr);
  EXPECT_EQ(S(b), "song.wav");
}

struct JoinCase {
  const char* path;
  const char* component;
  const char* result;
};

// A '/' is put in only when the path is not empty, does not end in a separator and the component
// does not start with one. Both '/' and '\' count as separators. Existing separators are never
// merged: "a/" and "/b" give "a//b".
TEST(StringAppend, PathComponentTable) {
  const JoinCase cases[] = {
      {"a", "b", "a/b"},    {"a", "\\b", "a\\b"},        {"a", "/b", "a/b"},   {"a/", "b", "a/b"},
      {"a\\", "b", "a\\b"}, {"a\\", "\\b", "a\\\\b"},    {"a/", "/b", "a//b"}, {"", "b", "b"},
      {"/", "usr", "/usr"}, {"/usr", "lib", "/usr/lib"},
  };
  for (const JoinCase& c : cases) {
    VString s(c.path);
    s.AppendPathComponent(c.component);
    EXPECT_EQ(S(s), c.result) << c.path << " + " << c.component;
    VString t(c.path);
    t.AppendPathComponent(VString(c.component));
    EXPECT_EQ(S(t), c.result);
  }
  VString n("a");
  n.AppendPathComponent(static_cast<const char*>(nullptr));
  EXPECT_EQ(S(n), "a");
  VString self("x");
  // The component is the string itself. If the '/' were written before the component's length was
  // taken, the separator would be appended a second time.
  self.AppendPathComponent(self);
  EXPECT_EQ(S(self), "x/x");
}

// ---------------------------------------------------------------------------------------
// Reading and searching

TEST(StringRead, CharacterAtIndexAndSearches) {
  VString s("hello");
  EXPECT_EQ(s.CharacterAtIndex(1), 'e');
  // Index 5 is the terminator, and indexes past it also answer '\0' instead of reading outside the
  // buffer.
  EXPECT_EQ(s.CharacterAtIndex(5), '\0');
  EXPECT_EQ(s.CharacterAtIndex(500), '\0');
  EXPECT_EQ(s.IndexOfChar('l'), 2);
  EXPECT_EQ(s.IndexOfChar('z'), -1);
  EXPECT_EQ(VString().IndexOfChar('a'), -1);
  EXPECT_EQ(s.IndexOfString(VString("llo")), 2);
  EXPECT_EQ(s.IndexOfString(VString("lx")), -1);
  // An empty text is found at 0, even inside an empty string.
  EXPECT_EQ(s.IndexOfString(VString("")), 0);
  EXPECT_EQ(VString().IndexOfString(VString()), 0);
}

TEST(StringRead, HasPrefixWritesTheRest) {
  VString s("CC64");
  VString rest("old");
  EXPECT_TRUE(s.HasPrefix("CC", rest));
  EXPECT_EQ(S(rest), "64");
  // Filled again to show that a failed match leaves the rest as it was. The comparison respects
  // case.
  rest = "old";
  EXPECT_FALSE(s.HasPrefix("cc", rest));
  EXPECT_EQ(S(rest), "old");
  EXPECT_FALSE(s.HasPrefix("CC640", rest));
  // A null prefix counts as empty: it matches, and the rest is the whole text.
  EXPECT_TRUE(s.HasPrefix(nullptr, rest));
  EXPECT_EQ(S(rest), "CC64");
  EXPECT_TRUE(s.HasPrefix("CC", s));  // the rest may be the string itself
  EXPECT_EQ(S(s), "64");
}

struct ExtensionCase {
  const char* path;
  const char* extension;
  bool ignoreCase;
  bool result;
};

// The text must end in a dot followed by the extension, so "wav" and "xwav" fail while ".wav"
// passes. A null extension never matches. An empty one matches only a text whose last character is
// the dot: "a." passes, "a.b" does not. The method and the free function must agree on every row.
TEST(StringRead, HasPathExtensionTable) {
  const ExtensionCase cases[] = {
      {"x.WAV", "wav", true, true},    {"x.WAV", "wav", false, false},
      {"x.wav", "wav", false, true},   {"wav", "wav", false, false},
      {".wav", "wav", false, true},    {"xwav", "wav", false, false},
      {"x.wav", nullptr, true, false}, {"", "", false, false},
      {"a.b", "", false, false},       {"a.", "", false, true},
  };
  for (const ExtensionCase& c : cases) {
    EXPECT_EQ(VString(c.path).HasPathExtension(c.extension, c.ignoreCase), c.result)
        << c.path << " / " << (c.extension ? c.extension : "(null)");
    EXPECT_EQ(VFoundation::VHasPathExtension(c.path, c.extension, c.ignoreCase), c.result);
  }
  EXPECT_FALSE(VFoundation::VHasPathExtension(nullptr, "wav", true));
}

// A dot counts only after the last separator of either kind, so "a.b/c" has no extension. A final
// dot and a leading dot both count here.
TEST(StringRead, HasAnyPathExtension) {
  const std::pair<const char*, bool> cases[] = {
      {"a/b.c", true}, {"a.b/c", false}, {"a.b\\c", false}, {"", false},
      {"a.", true},    {"abc", false},   {"/x/.rc", true},
  };
  for (const auto& [path, result] : cases) {
    EXPECT_EQ(VString(path).HasPathExtension(), result) << path;
    EXPECT_EQ(VFoundation::VHasAnyPathExtension(path), result) << path;
  }
  EXPECT_FALSE(VFoundation::VHasAnyPathExtension(nullptr));
}

TEST(StringRead, IntAndDoubleValues) {
  struct IntCase {
    const char* text;
    bool rounding;
    int32_t value;
  };
  // With rounding, halves go up: 2.5 gives 3 and -2.5 gives -2, as if 0.5 were added and the
  // result rounded down. Without rounding, the fraction is dropped. Values beyond 32 bits stop at
  // INT32_MAX or INT32_MIN, and a text with no number gives 0.
  const IntCase cases[] = {
      {"2.5", true, 3},
      {"-2.5", true, -2},
      {"2.4999", true, 2},
      {"2.9", false, 2},
      {"", true, 0},
      {"", false, 0},
      {"abc", false, 0},
      {" 12x", false, 12},
      {"-0.5", true, 0},
      {"99999999999", false, INT32_MAX},
      {"-99999999999", false, INT32_MIN},
      {"1e20", true, INT32_MAX},
  };
  for (const IntCase& c : cases) {
    EXPECT_EQ(VString(c.text).IntValue(c.rounding), c.value) << c.text << " " << c.rounding;
  }
  EXPECT_DOUBLE_EQ(VString("2.25").DoubleValue(), 2.25);
  EXPECT_DOUBLE_EQ(VString("").DoubleValue(), 0.0);
}

TEST(StringCompare, EqualityAndOrder) {
  VString s("abc");
  EXPECT_TRUE(s.IsEqualToCString("abc"));
  EXPECT_FALSE(s.IsEqualToCString("abcd"));
  // Null is not treated as an empty text here: no string equals it, and none sorts before it.
  EXPECT_FALSE(s.IsEqualToCString(nullptr));
  EXPECT_TRUE(s.IsNotEqualToCString(nullptr));
  EXPECT_TRUE(s.IsEqualToString(VString("abc")));
  EXPECT_TRUE(s.IsNotEqualToString(VString("ABC")));
  EXPECT_TRUE(s.IsLessThanCString("abd"));
  EXPECT_FALSE(s.IsLessThanCString("abc"));
  EXPECT_FALSE(s.IsLessThanCString(nullptr));
  // Bytes compare unsigned: 0xE9 sorts after every ASCII letter.
  EXPECT_TRUE(s.IsLessThanString(VString("\xE9t\xE9")));
  // 0xE9 is 233 and 'z' is 122. With signed characters 0xE9 would be -23 and the order would flip.
  EXPECT_FALSE(VString("\xE9").IsLessThanCString("z"));
}

TEST(StringCompare, IsEqualNeedsAStringOfTheSameClass) {
  VString s("abc");
  VString t("abc");
  // The class is part of equality, so a plain object is unequal whatever the string holds.
  VFoundation::VObject plain;
  EXPECT_TRUE(s.IsEqual(&t));
  EXPECT_FALSE(s.IsEqual(&plain));
  EXPECT_FALSE(s.IsEqual(nullptr));
  EXPECT_EQ(S(s.Description()), "[VString] ");
}

// ---------------------------------------------------------------------------------------
// Changing in place and substrings

TEST(StringChange, UpperCaseAndWhitespace) {
  // Only ASCII letters change. The byte 0xE9 must pass through, because treating it as a letter
  // would depend on the encoding.
  VString s("aBc-1\xE9");
  s.ToUpper();
  EXPECT_EQ(S(s), "ABC-1\xE9");
  EXPECT_EQ(VString::CharToUpper('q'), 'Q');
  // Blanks, tabs and line feeds are removed, but the carriage return is kept, which leaves four
  // characters.
  VString w(" a\tb\nc\r");
  w.RemoveWhitespace();
  EXPECT_EQ(S(w), "abc\r");
  EXPECT_EQ(w.Length(), 4u);
}

struct PathCase {
  const char* path;
  const char* result;
};

// The text is cut at the last separator of either kind. The separator itself is kept only where it
// marks a root, as in "/file" or after a drive colon: "C:\file" gives "C:\", while "C:\a\b" gives
// "C:\a". Without a separator there is no directory and the result is empty.
TEST(StringPath, DirectoryPathTable) {
  const PathCase cases[] = {
      {"C:\\file", "C:\\"}, {"C:\\a\\b", "C:\\a"},
      {"a/b", "a"},         {"file", ""},
      {"/file", "/"},       {"\\file", "\\"},
      {"a\\b", "a"},        {"/usr/lib/x.so", "/usr/lib"},
      {"a/b/", "a/b"},      {"", ""},
  };
  for (const PathCase& c : cases) {
    EXPECT_EQ(S(VString(c.path).DirectoryPath()), c.result) << c.path;
    VString out("stale");
    VString(c.path).GetDirectoryPath(out);
    EXPECT_EQ(S(out), c.result) << c.path;
    // The output may be the string being read, so the result must not depend on text that was
    // already overwritten.
    VString self(c.path);
    self.GetDirectoryPath(self);
    EXPECT_EQ(S(self), c.result) << c.path;
  }
}

// The result is whatever follows the last separator, so a path that ends in one has an empty last
// component.
TEST(StringPath, LastPathComponentTable) {
  const PathCase cases[] = {
      {"a/b", "b"}, {"a\\b", "b"}, {"file", "file"}, {"dir/", ""}, {"/x/y.wav", "y.wav"}, {"", ""},
  };
  for (const PathCase& c : cases) {
    EXPECT_EQ(S(VString(c.path).LastPathComponent()), c.result) << c.path;
    VString self(c.path);
    self.GetLastPathComponent(self);
    EXPECT_EQ(S(self), c.result) << c.path;
  }
}

// The dot must lie in the last component: "dir.v2/file" has no extension. The result excludes the
// dot, so "a." and "a" both give an empty text.
TEST(StringPath, PathExtensionTable) {
  const PathCase cases[] = {
      {"a.wav", "wav"}, {"a", ""}, {"a.b.c", "c"}, {"dir.v2/file", ""}, {"x/.rc", "rc"}, {"a.", ""},
  };
  for (const PathCase& c : cases) EXPECT_EQ(S(VString(c.path).PathExtension()), c.result) << c.path;
}

// Only the last extension goes. A dot that begins the last component is not taken as one, so
// ".profile" and "a/.x" stay whole, although PathExtension reads "rc" from "x/.rc".
TEST(StringPath, DeletePathExtensionTable) {
  const PathCase cases[] = {
      {"a.wav", "a"},
      {".profile", ".profile"},
      {"a/b.c.d", "a/b.c"},
      {"dir.v2/file", "dir.v2/file"},
      {"a/.x", "a/.x"},
      {"noext", "noext"},
      {"", ""},
  };
  for (const PathCase& c : cases) {
    VString s(c.path);
    s.DeletePathExtension();
    EXPECT_EQ(S(s), c.result) << c.path;
  }
}

// Unlike DirectoryPath, a path without a separator is left alone: "a" stays "a" instead of
// becoming empty. The root "/" also survives.
TEST(StringPath, DeleteLastPathComponentTable) {
  const PathCase cases[] = {
      {"a/b", "a"}, {"a\\b", "a"},   {"/a", "/"},        {"/", "/"},
      {"a", "a"},   {"a/b/", "a/b"}, {"x\\y/z", "x\\y"},
  };
  for (const PathCase& c : cases) {
    VString s(c.path);
    s.DeleteLastPathComponent();
    EXPECT_EQ(S(s), c.result) << c.path;
  }
}

TEST(StringSubstrings, LeftAndRightClamp) {
  VString s("abcdef");
  EXPECT_EQ(S(s.Left(2)), "ab");
  EXPECT_EQ(S(s.Left(100)), "abcdef");
  EXPECT_EQ(S(s.Left(0)), "");
  EXPECT_EQ(S(s.Right(2)), "ef");
  EXPECT_EQ(S(s.Right(100)), "abcdef");
  EXPECT_EQ(S(s.Right(0)), "");
  VString out;
  s.GetLeft(3, out);
  EXPECT_EQ(S(out), "abc");
  s.GetRight(3, out);
  EXPECT_EQ(S(out), "def");
  // Source and output are the same object. The last four of "abcdef" must move to the front of the
  // buffer they are read from, giving "cdef", which the next call cuts to "c".
  s.GetRight(4, s);
  EXPECT_EQ(S(s), "cdef");
  s.GetLeft(1, s);
  EXPECT_EQ(S(s), "c");
}

// ---------------------------------------------------------------------------------------
// Free C-string functions

TEST(StringFunctions, NullsAreEmptyTexts) {
  EXPECT_EQ(VFoundation::VStrLen(nullptr), 0u);
  EXPECT_EQ(VFoundation::VStrLen("abc"), 3u);
  EXPECT_EQ(VFoundation::VStrCaseCmp("ABC", "abc"), 0);
  // Null counts as an empty text and so sorts before "a".
  EXPECT_LT(VFoundation::VStrCaseCmp(nullptr, "a"), 0);
  EXPECT_EQ(VFoundation::VStrNCaseCmp("ABCx", "abcy", 3), 0);
  // The copy belongs to the caller and is released with free. A null source still gives an
  // allocated empty text, so the result can be used and freed the same way.
  char* copy = VFoundation::VStrDup("text");
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "text");
  std::free(copy);
  copy = VFoundation::VStrDup(nullptr);
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "");
  std::free(copy);
}

TEST(StringFunctions, SuffixAndLastChar) {
  // The suffix comes first, then the text, and the answer is the index where the suffix starts. An
  // empty suffix starts at the text's end, which is 3 for "abc".
  EXPECT_EQ(VFoundation::VIndexOfSuffix(".wav", "a.wav"), 1);
  EXPECT_EQ(VFoundation::VIndexOfSuffix(".wav", "a.wa"), -1);
  EXPECT_EQ(VFoundation::VIndexOfSuffix("", "abc"), 3);
  EXPECT_EQ(VFoundation::VIndexOfSuffix("long suffix", "abc"), -1);
  EXPECT_EQ(VFoundation::VFindLastChar("a/b/c", '/', 5), 3);
  // The last argument limits the search to that many leading characters. The slashes are at 1 and
  // 3, so a limit of 3 looks at indexes 0 to 2 and finds only the first.
  EXPECT_EQ(VFoundation::VFindLastChar("a/b/c", '/', 3), 1);
  EXPECT_EQ(VFoundation::VFindLastChar("abc", '/', 3), -1);
  EXPECT_EQ(VFoundation::VFindLastChar(nullptr, '/', 3), -1);
}

TEST(StringFunctions, AppendPathComponentIntoABuffer) {
  // 12 bytes hold 11 characters and the terminator. "/usr/lib" takes 8, which leaves 3 for the
  // next append: the separator and "x8" out of "x86_64".
  char buffer[12] = "/usr";
  EXPECT_TRUE(VFoundation::VAppendPathComponent(buffer, sizeof buffer, "lib"));
  EXPECT_STREQ(buffer, "/usr/lib");
  // Too long: cut to the buffer, always terminated, and reported.
  EXPECT_FALSE(VFoundation::VAppendPathComponent(buffer, sizeof buffer, "x86_64"));
  EXPECT_STREQ(buffer, "/usr/lib/x8");
  // Three characters and the terminator already fill this buffer, so nothing is added, not even
  // the separator.
  char full[4] = "abc";
  EXPECT_FALSE(VFoundation::VAppendPathComponent(full, sizeof full, "d"));
  EXPECT_STREQ(full, "abc");
  char empty[8] = "";
  EXPECT_TRUE(VFoundation::VAppendPathComponent(empty, sizeof empty, "b"));
  EXPECT_STREQ(empty, "b");
  // Having nothing to append counts as success, but having no buffer does not.
  EXPECT_TRUE(VFoundation::VAppendPathComponent(empty, sizeof empty, nullptr));
  EXPECT_FALSE(VFoundation::VAppendPathComponent(nullptr, 8, "b"));
}

// ---------------------------------------------------------------------------------------
// Binary form

TEST(StringBinary, RoundTripThroughAChunkedFile) {
  // mkstemp writes the real name over the X characters, so this has to be a writable array and not
  // a pointer to a literal.
  char path[] = "/tmp/string_test_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  {
    VFoundation::VAIFile out;
    ASSERT_TRUE(out.Open(path, VFoundation::IAIFile::kWrite));
    VString a("first text");
    // Empty, so the round trip also covers a record without text.
    VString b;
    EXPECT_TRUE(a.SerializeBinary(&out));
    EXPECT_TRUE(b.SerializeBinary(&out));
    out.Close();
  }
  {
    VFoundation::VAIFile in;
    ASSERT_TRUE(in.Open(path, VFoundation::IAIFile::kRead));
    // Both strings start with other text to show that reading replaces it, even when the stored
    // text is empty.
    VString a("old");
    VString b("old");
    EXPECT_TRUE(a.SerializeBinary(&in));
    EXPECT_TRUE(b.SerializeBinary(&in));
    EXPECT_EQ(S(a), "first text");
    EXPECT_EQ(S(b), "");
    in.Close();
  }
  std::remove(path);
  VString s("x");
  EXPECT_FALSE(s.SerializeBinary(nullptr));
}

// ---------------------------------------------------------------------------------------
// The string pool

TEST(StringPool, ReleasedStringIsHandedOutAgainEmpty) {
  // The pool is shared by all tests in the process. Emptying it first makes the counts below start
  // from 0.
  VString::DrainPool();
  VString* s = VString::StringWithCString("pooled text");
  EXPECT_EQ(s->GetRetainCount(), 1);
  EXPECT_EQ(S(*s), "pooled text");
  EXPECT_EQ(s->Release(), 1);  // the pool holds it now
  EXPECT_TRUE(s->IsPooled());
  EXPECT_EQ(VString::PoolCount(), 1);
  // The pool's own reference passes to the caller: the count is still 1, the text is cleared and
  // the pool is one string shorter.
  VString* again = VString::NewString();
  EXPECT_EQ(again, s);
  EXPECT_FALSE(again->IsPooled());
  EXPECT_EQ(again->GetRetainCount(), 1);
  EXPECT_TRUE(again->IsEmpty());
  EXPECT_EQ(VString::PoolCount(), 0);
  again->Release();
  VString::DrainPool();
  EXPECT_EQ(VString::PoolCount(), 0);
}

TEST(StringPool, LastInFirstOutAndCopy) {
  VString::DrainPool();
  VString* a = VString::StringWithCString("a");
  VString* b = VString::StringWithCString("b");
  VString* copy = static_cast<VString*>(b->Copy());
  EXPECT_EQ(S(*copy), "b");
  EXPECT_NE(copy, b);
  a->Release();
  b->Release();
  // b was released last and comes out first. The results are not stored because they are the
  // objects a and b already point to, and the releases below give back these new references.
  EXPECT_EQ(VString::NewString(), b);
  EXPECT_EQ(VString::NewString(), a);
  a->Release();
  b->Release();
  copy->Release();
  VString::DrainPool();
}

TEST(StringPool, ReleaseWhileAnotherThreadHoldsThePoolDestroysTheString) {
  VString::DrainPool();
  VString* s = VString::StringWithCString("x");
  VFoundation::VClass* cls = VString::GetClass();
  VFoundation::VCriticalSection* lock = VString::GetPoolLock();
  ASSERT_NE(lock, nullptr);
  // Another thread keeps the pool lock from here until holder.Release(), so attempts to take it on
  // this thread fail in between.
  testing_support::HeldOnAnotherThread holder(*lock);
  // Taken while s is alive, so its destruction shows as one less.
  const int32_t liveBefore = cls->GetLiveCount();
  EXPECT_EQ(s->Release(), 0);  // the pool is busy: the string is destroyed, never waited for
  EXPECT_EQ(cls->GetLiveCount(), liveBefore - 1);
  VString* fresh = VString::NewString();  // likewise made new instead of waiting
  EXPECT_EQ(VString::PoolCount(), 0);
  // With the lock free again, releasing the fresh string puts it in the pool instead of destroying
  // it.
  holder.Release();
  fresh->Release();
  EXPECT_EQ(VString::PoolCount(), 1);
  VString::DrainPool();
  // The fresh string added one and draining took it away again, so only s is missing from the
  // earlier count.
  EXPECT_EQ(cls->GetLiveCount(), liveBefore - 1);
}

TEST(StringPool, DestroyPoolFreesPooledStringsAndTheSharedEmptyString) {
  const VString& empty = VString::EmptyString();
  // Repeated calls return the same shared object.
  EXPECT_EQ(&empty, &VString::EmptyString());
  EXPECT_TRUE(empty.IsEmpty());
  VString::StringWithCString("to be pooled")->Release();
  ASSERT_EQ(VString::PoolCount(), 1);
  VFoundation::VClass* cls = VString::GetClass();
  // Counts the pooled string and the shared empty one, both of which DestroyPool must free. The
  // reference taken above no longer refers to a live string after that call.
  const int32_t liveBefore = cls->GetLiveCount();
  VString::DestroyPool();
  EXPECT_EQ(cls->GetLiveCount(), liveBefore - 2);  // the pooled string and the empty one
  EXPECT_EQ(VString::PoolCount(), 0);
  EXPECT_EQ(VString::GetPoolLock(), nullptr);
  // Without a pool, strings are made and destroyed directly.
  VString* direct = VString::NewString();
  // With no pool to take it, the last release destroys the string and answers 0, where a pooled
  // one answers 1.
  EXPECT_EQ(direct->Release(), 0);
  VString::DestroyPool();  // a second call is harmless
  VString::InitPool();     // restore the pool for the other tests
  EXPECT_NE(VString::GetPoolLock(), nullptr);
}

// ---------------------------------------------------------------------------------------
// XML form

class StringXml : public ::testing::Test {
 protected:
  void SetUp() override {
    VString::GetClass();
    // The test's name is part of the path, so the tests of this fixture do not overwrite each
    // other's files.
    m_path = testing::TempDir() + "string_xml_" +
             testing::UnitTest::GetInstance()->current_test_info()->name() + ".xml";
  }
  void TearDown() override { std::remove(m_path.c_str()); }

  // Writes the string under the root; answers the document's text.
  std::string Write(VString* s) {
    VFoundation::VXMLFile file;
    EXPECT_TRUE(file.OpenForWriting(m_path.c_str(), "root"));
    EXPECT_TRUE(file.WriteObject(nullptr, s));
    // Closed before the file is read back below, so that the complete document is on disk.
    EXPECT_TRUE(file.Close());
    std::ifstream in(m_path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // Reads the first VString under the root of the text into `into`.
  static void Read(const std::string& xml, VString* into) {
    VFoundation::VXMLFile file;
    // A failed ASSERT returns from this helper only, which is also why it has to return void. The
    // calling test carries on and compares the old text.
    ASSERT_TRUE(file.OpenForReadingFromMemory("test", xml.data(), static_cast<int32_t>(xml.size()),
                                              "root"));
    EXPECT_TRUE(file.ReadObject(nullptr, into));
  }

  std::string m_path;
};

TEST_F(StringXml, ShortTextsAreAttributesLongerOnesElementText) {
  struct Case {
    std::string text;
    bool asAttribute;
  };
  // Up to ten characters go into the attribute: "exactly10!" has ten, "eleven char" has eleven.
  // Longer texts become element text unless they start or end with a blank or contain two in a
  // row. Markup characters, quotes and line breaks must come back unchanged as well.
  const Case cases[] = {
      {"", true},
      {"a", true},
      {"exactly10!", true},
      {"eleven char", false},
      {"<b> & \"quoted\" 'text'", false},
      {"line\nbreak\tand\rreturn", false},
      {std::string(3000, 'x'), false},
      // Element text would lose these blanks: they stay in the attribute.
      {"  leading blanks", true},
      {"trailing blank ", true},
      {"two  blanks inside", true},
      {"           ", true},
  };
  for (const Case& c : cases) {
    // Cut to 40 characters so that the 3000-character case does not flood a failure message.
    SCOPED_TRACE(c.text.substr(0, 40));
    VString original(c.text.c_str());
    const std::string xml = Write(&original);
    // The bare search works because no text in the table contains "string=" itself.
    EXPECT_EQ(xml.find("string=") != std::string::npos, c.asAttribute) << xml.substr(0, 200);
    VString back("something else");
    Read(xml, &back);
    EXPECT_EQ(std::string(back.CString()), c.text);
  }
}

TEST_F(StringXml, ReadingPrefersTheAttributeThenTheTextThenNothing) {
  struct Case {
    const char* xml;
    const char* expected;
  };
  // The attribute wins over element text. Text is also found after a child element. With neither
  // present, the string becomes empty instead of keeping "previous".
  const Case cases[] = {
      {"<root><VString string=\"attr\">text</VString></root>", "attr"},
      {"<root><VString>text<child/></VString></root>", "text"},
      {"<root><VString><child/>later text</VString></root>", "later text"},
      {"<root><VString string=\"\"/></root>", ""},
      {"<root><VString><child/></VString></root>", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    VString back("previous");
    Read(c.xml, &back);
    EXPECT_STREQ(back.CString(), c.expected);
  }
}

}  // namespace

namespace {

class StringDecimalComma : public localetest::DecimalCommaTest {};

// Number texts of strings end up in files: they keep the decimal point under any locale.
TEST_F(StringDecimalComma, NumbersKeepTheDecimalPoint) {
  VString s;
  s.SetDouble(0.5);
  EXPECT_EQ(S(s), "0.5");
  s.SetDouble(1.0 / 3.0);
  EXPECT_EQ(S(s), "0.33333333");
  VString appended;
  appended.AppendFloat(1.5f);
  EXPECT_EQ(S(appended), "1.500000");
  VString formatted;
  formatted.Format("%g %.2f", 0.25, -1.5);
  EXPECT_EQ(S(formatted), "0.25 -1.50");
  // Parsing must expect the point as well. If it followed the locale, it would stop at the '.' and
  // read 2.
  EXPECT_EQ(VString("2.25").DoubleValue(), 2.25);
  EXPECT_EQ(VString("2.5").IntValue(true), 3);
  // A number too large for a double is held at the largest finite value with its sign, not
  // infinity, and "nan" reads as 0.
  EXPECT_EQ(VString("-1e999").DoubleValue(), -std::numeric_limits<double>::max());
  EXPECT_EQ(VString("nan").DoubleValue(), 0.0);
}

// Declared apart from its definition because GCC does not accept the attribute on a definition. It
// lets the compiler check the arguments, which start at parameter 2, against the format in
// parameter 1.
std::string FormatThroughList(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatThroughList(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The text has to be built before va_end, after which the list may no longer be read.
  std::string text = VFoundation::VVFormatString(format, args);
  va_end(args);
  return text;
}

// The formatting helpers write numbers with the decimal point too, whatever length the text.
TEST_F(StringDecimalComma, FormattedStringsKeepTheDecimalPoint) {
  EXPECT_EQ(VFoundation::VFormatString("%g|%.2f|%s", 0.5, 1.25, "x"), "0.5|1.25|x");
  EXPECT_EQ(FormatThroughList("%g|%.2f|%s", 0.5, 1.25, "x"), "0.5|1.25|x");
  // A long and an empty result must both come back whole; the cut at 2047 characters belongs to
  // VString::Format.
  EXPECT_EQ(FormatThroughList("%s", std::string(600, 'a').c_str()), std::string(600, 'a'));
  EXPECT_EQ(FormatThroughList("%s", ""), "");
}

}  // namespace
