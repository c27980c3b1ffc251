/*
 * Runs the installer's text helpers over fixed inputs and compares the answers with literal
 * results. Most of the weight is on edges: empty text, indices outside the text, missing
 * delimiters and whitespace that must stay. The path test goes through Components, which turns an
 * object array into standard strings that compare with a list. No state is shared, so the tests
 * may run in any order.
 */
#include "installer/framework/string_additions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace VInstall {
namespace {

using VFoundation::VString;

// The start index is itself searched: in "a,b,c" a search from 1 finds the comma at 1, and one
// from 2 finds the next at 3. A negative start or one at the text's length, 5 here, gives -1.
TEST(InstallerStrings, FindCharacter) {
  struct Case {
    const char* text;
    char c;
    int32_t start;
    int32_t expected;
  } cases[] = {{"a,b,c", ',', 0, 1},  {"a,b,c", ',', 1, 1},  {"a,b,c", ',', 2, 3},
               {"a,b,c", ',', 4, -1}, {"a,b,c", ',', 5, -1}, {"a,b,c", ',', -1, -1},
               {"", ',', 0, -1},      {"abc", 'x', 0, -1}};
  for (const Case& c : cases) {
    EXPECT_EQ(FindCharacter(VString(c.text), c.c, c.start), c.expected)
        << c.text << " from " << c.start;
  }
}

// Case counts, an empty prefix matches, and a null prefix is answered with false.
TEST(InstallerStrings, HasPrefixIsExactAndBounded) {
  EXPECT_TRUE(HasPrefix(VString("{Pages}"), "{Pa"));
  EXPECT_TRUE(HasPrefix(VString("abc"), ""));
  EXPECT_FALSE(HasPrefix(VString("{pages}"), "{Pa"));
  EXPECT_FALSE(HasPrefix(VString("ab"), "abc"));
  EXPECT_FALSE(HasPrefix(VString("ab"), nullptr));
}

// The two sides trim different sets. The left side stops at a newline, so "\t\n" leaves "\n",
// while the right side removes newlines too but stops at a carriage return.
TEST(InstallerStrings, BlankAndTrimming) {
  EXPECT_TRUE(IsBlank(VString("")));
  EXPECT_TRUE(IsBlank(VString(" \t ")));
  EXPECT_FALSE(IsBlank(VString(" x ")));
  EXPECT_FALSE(IsBlank(VString("\r")));
  struct Case {
    const char* text;
    const char* left;
    const char* right;
    const char* both;
  } cases[] = {
      {"  a b \t", "a b \t", "  a b", "a b"},
      {"x \r \n", "x \r \n", "x \r", "x \r"},  // a carriage return stays
      {"\t\n", "\n", "", ""},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(TrimLeft(VString(c.text)).CString(), c.left) << '"' << c.text << '"';
    EXPECT_STREQ(TrimRight(VString(c.text)).CString(), c.right) << '"' << c.text << '"';
    VString both(c.text);
    Trim(both);
    EXPECT_STREQ(both.CString(), c.both) << '"' << c.text << '"';
  }
}

TEST(InstallerStrings, TextBetweenCharacters) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"{Variables}", "Variables"},  // both
      {"Variables}", "Variables"},   // no opening character: from the start
      {"{Variables", "Variables"},   // no closing character: to the end
      {"a{b}c{d}", "b"},             // the first pair only
      {"", ""},
  };
  for (const Case& c : cases) {
    // The non-empty start value shows that the helper appends: "a{b}c{d}" must give "pre:b", not
    // "b".
    VString out("pre:");
    GetTextBetweenCharacters(VString(c.text), '{', '}', out);
    EXPECT_EQ(std::string(out.CString()), std::string("pre:") + c.expected) << c.text;
  }
}

// Both indices are excluded: 1 and 6 are the two dollar signs, so characters 2 to 5 come back.
// Indices outside the text take in its ends, and reversed ones give an empty text.
TEST(InstallerStrings, SubstringBetweenIndices) {
  const VString text("a$NAME$b");
  EXPECT_STREQ(SubstringBetweenIndices(text, 1, 6).CString(), "NAME");
  EXPECT_STREQ(SubstringBetweenIndices(text, 1, 2).CString(), "");
  EXPECT_STREQ(SubstringBetweenIndices(text, 5, 1).CString(), "");
  EXPECT_STREQ(SubstringBetweenIndices(text, -1, 100).CString(), "a$NAME$b");
}

// Halves round upwards, not away from zero: 2.5 gives 3 but -2.5 gives -2. Without rounding the
// fraction is dropped towards zero.
TEST(InstallerStrings, RoundedIntegerValues) {
  struct Case {
    const char* text;
    int32_t rounded;
    int32_t truncated;
  } cases[] = {{"2.5", 3, 2},    {"2.4", 2, 2}, {"-2.5", -2, -2},
               {"-2.6", -3, -2}, {"", 0, 0},    {"12abc", 12, 12}};
  for (const Case& c : cases) {
    EXPECT_EQ(VString(c.text).IntValue(true), c.rounded) << c.text;
    EXPECT_EQ(VString(c.text).IntValue(false), c.truncated) << c.text;
  }
}

// Copies the texts out, so the result stays valid after the array's owner goes out of scope.
std::vector<std::string> Components(const char* path) {
  VFoundation::VOwned<VFoundation::VObjectArray> array(PathComponents(VString(path)));
  std::vector<std::string> out;
  for (int32_t i = 0; i < array->Count(); ++i) {
    out.push_back(static_cast<VString*>(array->ObjectAtIndex(i))->CString());
  }
  return out;
}

// The first component tells absolute from relative: "/" for a rooted path, empty otherwise. A
// trailing slash adds no component, and a backslash separates like a slash.
TEST(InstallerStrings, PathComponents) {
  using List = std::vector<std::string>;
  EXPECT_EQ(Components("/"), (List{"/"}));
  EXPECT_EQ(Components("/opt/Tevrand/Velmorin"), (List{"/", "opt", "Tevrand", "Velmorin"}));
  EXPECT_EQ(Components("/opt/"), (List{"/", "opt"}));
  EXPECT_EQ(Components("a/b"), (List{"", "a", "b"}));
  EXPECT_EQ(Components("a"), (List{"", "a"}));
  EXPECT_EQ(Components(""), (List{""}));
  EXPECT_EQ(Components("a\\b"), (List{"", "a", "b"}));
}

}  // namespace
}  // namespace VInstall
