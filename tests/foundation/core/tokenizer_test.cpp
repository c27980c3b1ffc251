/*
 * Checks how VStringTokenizer splits a text into fields, counts them and hands them out. Fields
 * are fetched one at a time, either into a string the caller supplies or as new strings the caller
 * must release, and each fetch moves the position on. The count is stored separately from the
 * position, so a new text restarts the fields while the old count stays until CountTokens is
 * called.
 */
#include "foundation/core/string.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using VFoundation::VString;
using VFoundation::VStringTokenizer;

namespace {

// Takes the tokenizer by reference and uses it up: afterwards no field is left until a new text is
// set.
std::vector<std::string> Tokens(VStringTokenizer& tokenizer) {
  std::vector<std::string> tokens;
  VString token;
  while (tokenizer.NextToken(token)) tokens.emplace_back(token.CString());
  return tokens;
}

struct TokenCase {
  const char* text;
  const char* delimiters;
  std::vector<std::string> tokens;
};

TEST(Tokenizer, CountingRulesTable) {
  // Empty fields before the first delimiter and between two delimiters count; no field
  // follows a final delimiter; an empty text has none.
  const TokenCase cases[] = {
      {"a,,b", ",", {"a", "", "b"}},
      {",a", ",", {"", "a"}},
      {"a,", ",", {"a"}},
      {"1 2  3", " ", {"1", "2", "", "3"}},
      {"", ",", {}},
      {",", ",", {""}},
      {",,", ",", {"", ""}},
      {"abc", ",", {"abc"}},
      {"a;b,c", ",;", {"a", "b", "c"}},
      {"a,b", "", {"a,b"}},
  };
  for (const TokenCase& c : cases) {
    // Each character of the delimiter string separates on its own, and an empty one leaves the
    // text whole. Both arguments are temporaries that end with this line, so the tokenizer cannot
    // rely on them later.
    VStringTokenizer tokenizer{VString(c.text), VString(c.delimiters)};
    EXPECT_EQ(tokenizer.TokenCount(), static_cast<int32_t>(c.tokens.size())) << c.text;
    // Counting must not move the position, or Tokens() below would miss fields.
    EXPECT_EQ(tokenizer.CountTokens(), static_cast<int32_t>(c.tokens.size())) << c.text;
    EXPECT_EQ(Tokens(tokenizer), c.tokens) << c.text;
  }
}

TEST(Tokenizer, CharacterDelimiterAndNullText) {
  VStringTokenizer tokenizer("x/y/z", '/');
  EXPECT_EQ(tokenizer.TokenCount(), 3);
  EXPECT_EQ(Tokens(tokenizer), (std::vector<std::string>{"x", "y", "z"}));
  // A null text behaves like an empty one and has no fields.
  VStringTokenizer empty(nullptr, '/');
  EXPECT_EQ(empty.TokenCount(), 0);
  EXPECT_FALSE(empty.HasMoreTokens());
}

TEST(Tokenizer, NextTokenLeavesOutAloneAtTheEnd) {
  VStringTokenizer tokenizer("a", ',');
  VString out;
  EXPECT_TRUE(tokenizer.HasMoreTokens());
  EXPECT_TRUE(tokenizer.NextToken(out));
  EXPECT_STREQ(out.CString(), "a");
  EXPECT_FALSE(tokenizer.HasMoreTokens());
  out = "kept";
  EXPECT_FALSE(tokenizer.NextToken(out));
  EXPECT_STREQ(out.CString(), "kept");
  EXPECT_EQ(tokenizer.NextTokenString(), nullptr);
}

TEST(Tokenizer, NextTokenStringGivesNewStrings) {
  VStringTokenizer tokenizer("one,,two", ',');
  std::vector<std::string> seen;
  // The loop ends on null, not on an empty text, so the empty middle field does not stop it.
  while (VString* token = tokenizer.NextTokenString()) {
    EXPECT_EQ(token->GetRetainCount(), 1);
    seen.emplace_back(token->CString());
    token->Release();
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"one", "", "two"}));
}

TEST(Tokenizer, SetTextRestartsButKeepsTheStoredCount) {
  VStringTokenizer tokenizer("a,b,c", ',');
  VString out;
  // Moves past "a" so that the restart by SetText can be seen.
  tokenizer.NextToken(out);
  tokenizer.SetText("p,q");
  EXPECT_EQ(tokenizer.TokenCount(), 3);  // as last counted
  EXPECT_EQ(Tokens(tokenizer), (std::vector<std::string>{"p", "q"}));
  // Both fields were already taken, so this counts the whole text and not what is left.
  EXPECT_EQ(tokenizer.CountTokens(), 2);
  tokenizer.SetText(VString("r s"));
  // The delimiter may change after the text is set, because fields are cut only when asked for.
  tokenizer.SetDelimiter(' ');
  EXPECT_EQ(Tokens(tokenizer), (std::vector<std::string>{"r", "s"}));
  tokenizer.SetText(nullptr);
  EXPECT_FALSE(tokenizer.HasMoreTokens());
}

TEST(Tokenizer, CannotBeMadeByName) {
  VFoundation::VClass* cls = VStringTokenizer::GetClass();
  ASSERT_NE(cls, nullptr);
  EXPECT_STREQ(cls->GetName(), "VStringTokenizer");
  // The class is known by name, but creating an instance through it gives null, so callers must
  // use a constructor.
  EXPECT_EQ(cls->CreateInstance(), nullptr);
}

}  // namespace
