/*
 * Checks the parser's variables: which built-in folders it starts with, where their values come
 * from, and how references between '$' signs are replaced in a text. The fixture's parser is made
 * inside a sandbox, and a test that needs other variables calls Parse, which starts a new parser.
 * Expand then runs the substitution on a string of its own.
 */
#include "installer/script/variable.h"

#include <gtest/gtest.h>

#include <string>

#include "app/registry.h"
#include "installer/script/script_test_support.h"

namespace {

class VariableTest : public ::testing::Test, public scripttest::ScriptTest {
 protected:
  std::string Expand(const char* text) {
    VFoundation::VString value(text);
    Parser().SubstituteVariables(value);
    return value.CString();
  }
};

TEST_F(VariableTest, FolderVariablesInOrderInsideTheSandbox) {
  const char* names[] = {
      "OS_FOLDER",           "TEMP_FOLDER", "SYSTEM_FOLDER", "DESKTOP_FOLDER", "DOCUMENTS_FOLDER",
      "PROGRAMFILES_FOLDER", "RTAS_FOLDER", "VST_FOLDER",    "CWD_FOLDER",     "STARTMENU_FOLDER"};
  // An assertion, because the loop below indexes up to 9. There is no UNAME among the ten, as this
  // parser was made without a user name.
  ASSERT_EQ(Parser().GetVariables().Count(), 10);
  for (int32_t i = 0; i < 10; ++i) {
    EXPECT_STREQ(Parser().GetVariables().At(i)->GetName().CString(), names[i]);
  }
  EXPECT_EQ(Value("OS_FOLDER"), "/");
  EXPECT_EQ(Value("SYSTEM_FOLDER"), "/usr/lib");
  for (const char* sandboxed :
       {"TEMP_FOLDER", "DESKTOP_FOLDER", "DOCUMENTS_FOLDER", "PROGRAMFILES_FOLDER", "RTAS_FOLDER",
        "VST_FOLDER", "STARTMENU_FOLDER"}) {
    // rfind from position 0 can only match at the start, so 0 means "begins with". The added '/'
    // keeps a sibling folder whose name merely starts like the root from passing.
    EXPECT_EQ(Value(sandboxed).rfind(Root() + "/", 0), 0u) << sandboxed << " " << Value(sandboxed);
  }
  EXPECT_EQ(Value("RTAS_FOLDER").rfind(Value("PROGRAMFILES_FOLDER") + "/", 0), 0u);
  EXPECT_EQ(Value("UNAME"), "<none>");
  CInstallScriptParser named("tester");
  ASSERT_NE(named.FindVariable("UNAME"), nullptr);
  EXPECT_STREQ(named.FindVariable("UNAME")->GetValue().CString(), "tester");
}

TEST_F(VariableTest, VstFolderComesFromTheRegistryStore) {
  const std::string fallback = Value("VST_FOLDER");
  EXPECT_EQ(fallback.substr(fallback.size() - 5), "/.vst");
  VApplication::VRegistry("Software\\Vst").SetString("VstPluginsPath", "/plugins/vst");
  // The fixture's parser was made before the store held the path, so a new one is needed to pick
  // it up.
  CInstallScriptParser parser;
  EXPECT_STREQ(parser.FindVariable("VST_FOLDER")->GetValue().CString(), "/plugins/vst");
}

TEST_F(VariableTest, Substitution) {
  ASSERT_TRUE(
      Parse("{TevrandInstallSystem}\n{Variables}\n"
            "VST_FOLDER,/elsewhere\n"
            "A,x\n"
            "B,$A$y\n"
            "C,$B$\\z\n"));
  const std::string programs = Value("PROGRAMFILES_FOLDER");
  // Backslashes turn into '/' only in a text where a reference was replaced. $C$ goes to $B$\z,
  // then $A$y\z, then xy\z, and comes out as xy/z.
  struct Case {
    const char* text;
    std::string expected;
  } cases[] = {
      {"$PROGRAMFILES_FOLDER$/a/b", programs + "/a/b"},
      {"$PROGRAMFILES_FOLDER$\\a\\b", programs + "/a/b"},
      {"a$***$b", "a,b"},
      {"$NOPE$\\x $A$", "$NOPE$\\x $A$"},  // the first reference is undefined: unchanged
      {"no\\reference", "no\\reference"},
      {"$A$ costs $5", "x costs $5"},
      {"$C$", "xy/z"},  // chained values
      {"$VST_FOLDER$", Value("VST_FOLDER")},
      {"$$", "$$"},
  };
  for (const Case& c : cases) EXPECT_EQ(Expand(c.text), c.expected) << c.text;
  EXPECT_NE(Value("VST_FOLDER"), "/elsewhere");  // a built-in folder cannot be redefined
}

TEST_F(VariableTest, SelfReferenceStopsWithTheReferenceKept) {
  // Three ways never to finish: LOOP gives itself back, GROW gains a g each round, and P and Q
  // swap for ever.
  ASSERT_TRUE(
      Parse("{TevrandInstallSystem}\n{Variables}\nLOOP,$LOOP$\nGROW,g$GROW$\n"
            "P,$Q$\nQ,$P$\n"));
  for (const char* text : {"$LOOP$", "a $GROW$ b", "$P$"}) {
    // A new capture for each text, so each one has to log its own stop.
    testsupport::ScopedCapture log;
    const std::string expanded = Expand(text);
    EXPECT_NE(expanded.find('$'), std::string::npos) << text;
    EXPECT_LE(expanded.size(), CInstallScriptParser::kMaxExpandedBytes);
    EXPECT_NE(log.Text().find("SubstituteVariables: stopped"), std::string::npos) << text;
  }
}

}  // namespace
