/*
 * Feeds whole scripts to the parser and checks what it keeps: variables, pages, sections with
 * their instructions, pre-run instructions and exclusive lines, or the error when it refuses the
 * script. The tests go roughly in the order of a script, from the marker line to the sections of
 * {MainInstall}, and the last one reads scripts from disk. Parse takes the text and optionally
 * hands back the error, after which Parser() gives the result. The order of a script's parts
 * matters, so tests of later parts start from kHead.
 */
#include "installer/script/parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "installer/script/script_test_support.h"

namespace {

using scripttest::kHead;

// Several tests call Parse in a loop and then count what was kept, so each call has to start from
// an empty result.
class ParserTest : public ::testing::Test, public scripttest::ScriptTest {
 protected:
  std::vector<std::string> PageTypes() {
    std::vector<std::string> types;
    for (int32_t i = 0; i < Parser().GetPages().Count(); ++i) {
      types.push_back(Parser().GetPages().At(i)->GetType().CString());
    }
    return types;
  }
  // The index counts kept sections only; one dropped for its platform has no place in the list.
  // The section must exist, as nothing is checked here.
  std::vector<std::string> InstructionClasses(int32_t section) {
    std::vector<std::string> names;
    auto& list = Parser().GetSections().At(section)->GetInstructions();
    for (int32_t i = 0; i < list.Count(); ++i) names.push_back(list.At(i)->GetClassName());
    return names;
  }
};

// Blanks, tabs and a carriage return around the marker are ignored, but its case and the absence
// of further text count. The lines after it are the same in each case, so the outcome depends on
// the marker alone.
TEST_F(ParserTest, MarkerLine) {
  struct Case {
    const char* first;
    bool accepted;
  } cases[] = {{"{TevrandInstallSystem}", true},
               {" \t{TevrandInstallSystem} \t\r", true},
               {"{tevrandinstallsystem}", false},
               {"{TevrandInstallSystem}x", false},
               {"", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(Parse(std::string(c.first) + "\n{Variables}\nA,1\n"), c.accepted) << c.first;
  }
  EXPECT_FALSE(Parse(""));
}

// In the first case {Variables} has a trailing blank and so does not count as the header, which
// leaves the variables undefined when {Pages} comes. A global key without a value is an error,
// whereas a plain variable without one is accepted, as LONELY shows below.
TEST_F(ParserTest, OrderErrors) {
  struct Case {
    std::string script;
    const char* error;
  } cases[] = {
      {"{TevrandInstallSystem}\n{Variables} \nA,1\n{GlobalSetup}\nAPPLICATION_NAME,x\n{Pages}\n",
       "Variables and Global setup must have been defined before the pages section"},
      {"{TevrandInstallSystem}\n{Pages}\n{Variables}\n{GlobalSetup}\n",
       "Variables and Global setup must have been defined before the pages section"},
      {"{TevrandInstallSystem}\n{Variables}\n{GlobalSetup}\n{MainInstall}\n",
       "Variables and Pages and Globals must have been defined before the Main install section"},
      {"{TevrandInstallSystem}\n{GlobalSetup}\nAPPLICATION_NAME\n",
       "Parsing global variable APPLICATION_NAME is missing the defined value"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(Parse(c.script, &error));
    EXPECT_EQ(error, c.error) << c.script;
  }
}

// A line is a comment only when its first character after blanks is "#", so the one in "a#b"
// stays. Variables are cut at the first comma and trimmed on both sides. Of the globals,
// APPLICATION_REGISTRY ends at its second comma while APPLICATION_VERSION keeps the rest of the
// line, and an unknown key is dropped without an error.
TEST_F(ParserTest, VariablesGlobalsAndComments) {
  ASSERT_TRUE(
      Parse("{TevrandInstallSystem}\n"
            "# a comment\n"
            "{Variables}\n"
            "   # an indented comment\n"
            " NAME , va,lue \t\r\n"
            "LONELY\n"
            "HASH,a#b\n"
            "A,first\n"
            "A,second\n"
            "\n \t\n"
            "{GlobalSetup}\n"
            "APPLICATION_REGISTRY , Software\\Tevrand\\Velmorin , ignored\n"
            "APPLICATION_VERSION,1.0,beta\n"
            "OTHER_KEY,dropped\n"));
  EXPECT_EQ(Value("NAME"), "va,lue");
  EXPECT_EQ(Value("LONELY"), "NULL");
  EXPECT_EQ(Value("HASH"), "a#b");
  EXPECT_EQ(Value("A"), "first");  // the first definition wins
  EXPECT_EQ(Value("APPLICATION_REGISTRY"), "Software\\Tevrand\\Velmorin");
  EXPECT_EQ(Value("APPLICATION_VERSION"), "1.0,beta");
  EXPECT_EQ(Value("OTHER_KEY"), "<none>");
  // Ten folder variables, then the script's in order (both A's kept).
  EXPECT_EQ(Parser().GetVariables().Count(), 10 + 5 + 2);
}

TEST_F(ParserTest, LongLinesAreReadWhole) {
  const std::string value(5000, 'v');
  ASSERT_TRUE(Parse("{TevrandInstallSystem}\n{Variables}\nLONG," + value + "\nNEXT,2\n"));
  EXPECT_EQ(Value("LONG"), value);
  // Shows that no remainder of the long line was taken for a line of its own.
  EXPECT_EQ(Value("NEXT"), "2");
}

// APPLICATION_NAME may hold a blank but no slash, backslash or "..", whichever block defines it. A
// carriage return inside a value is refused for other variables too; one at the end of a line is
// merely trimmed.
TEST_F(ParserTest, UnsafeVariablesAreRefused) {
  struct Case {
    std::string lines;
    bool refused;
  } cases[] = {{"{GlobalSetup}\nAPPLICATION_NAME,Velmorin 2\n", false},
               {"{GlobalSetup}\nAPPLICATION_NAME,../escape\n", true},
               {"{GlobalSetup}\nAPPLICATION_NAME,a/b\n", true},
               {"{GlobalSetup}\nAPPLICATION_NAME,a\\b\n", true},
               {"{Variables}\nAPPLICATION_NAME,..\n", true},
               {"{Variables}\nX,line\rbreak\n", true},
               {"{GlobalSetup}\nAPPLICATION_LOGPATH,a\rb\n", true}};
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(!Parse("{TevrandInstallSystem}\n" + c.lines, &error), c.refused) << c.lines;
    // A refusal has to come with a message, and an accepted script must leave none.
    EXPECT_EQ(!error.empty(), c.refused) << error;
  }
}

// Reading the pages traces each line, and each block line and block member, on the error
// stream; nothing goes to the output.
TEST_F(ParserTest, PagesAndPlatformBlocks) {
  // Both captures have to begin before Parse, or the first traces would escape them.
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  // Kept in a variable instead of asserted here, because a failed assertion would leave the test
  // with both streams still captured.
  const bool parsed =
      (Parse("{TevrandInstallSystem}\n{Variables}\n{GlobalSetup}\n{Pages}\n"
             "DocumentView , readme.txt , more\n"
             "!MACOSX\n"
             "MacOnly,x\n"
             "!end\n"
             "!WIN32\n"
             "WindowsOnly,y\n"
             "!end\n"
             "NoComma\n"
             "!OTHER\n"
             "KeepsLastPlatform,z\n"
             "!end\n"
             "Last,w\n"));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Page str  = DocumentView , readme.txt , more\n"
            "Page str  = !MACOSX\nOpened proc\n"
            "Page str  = MacOnly,x\nInside proc\nNon matching proc\n"
            "Page str  = !end\nOpened proc\n"
            "Page str  = !WIN32\nOpened proc\n"
            "Page str  = WindowsOnly,y\nInside proc\n"
            "Page str  = !end\nOpened proc\n"
            "Page str  = NoComma\n"
            "Page str  = !OTHER\nOpened proc\n"
            "Page str  = KeepsLastPlatform,z\nInside proc\n"
            "Page str  = !end\nOpened proc\n"
            "Page str  = Last,w\n");
  ASSERT_TRUE(parsed);
  // MacOnly is dropped by its block, and NoComma makes no page because it has no parameter. !OTHER
  // is no known platform and leaves the previous one, WIN32, in force, so its page is kept.
  EXPECT_EQ(PageTypes(),
            (std::vector<std::string>{"DocumentView", "WindowsOnly", "KeepsLastPlatform", "Last"}));
  EXPECT_STREQ(Parser().GetPages().At(0)->GetParameter().CString(), "readme.txt , more");
}

// The fields after {Section} are size, name, description, option and an optional platform. The
// size is read as far as its digits go: "12abc" gives 12, "abc" gives 0 and -5 stays negative.
// Only "Optional" with its capital makes a section optional. A section for MACOSX or TIGER+ is
// left out without an error, while WIN32 is kept as platform 1.
TEST_F(ParserTest, SectionLines) {
  struct Case {
    const char* line;
    const char* error;  // null: parses
    int32_t sections;   // kept sections
    int64_t size;
    bool optional;
    uint32_t platform;
  } cases[] = {
      {"{Section},12,Core", "The section doesnt have the full 3 arguments required!", 0, 0, false,
       0},
      {"{Section},12,Core,Main files", "Failed to aquire all the arguments", 0, 0, false, 0},
      {"{Section},12,Core,Main files,Optional", nullptr, 1, 12, true, 0},
      {"{Section},12, Core , Main files , Required", nullptr, 1, 12, false, 0},
      {"{Section},12,Core,Main files,Optional, MACOSX", nullptr, 0, 0, false, 0},
      {"{Section},12,Core,Main files,Optional,TIGER+", nullptr, 0, 0, false, 0},
      {"{Section},12,Core,Main files,Optional,WIN32", nullptr, 1, 12, true, 1},
      {"{Section},12abc,Core,Main files,optional", nullptr, 1, 12, false, 0},
      {"{Section},abc,Core,Main files,Optional", nullptr, 1, 0, true, 0},
      {"{Section}, -5,Core,Main files,Optional", nullptr, 1, -5, true, 0},
  };
  for (const Case& c : cases) {
    std::string error;
    // kHead supplies the parts that have to come before {MainInstall}; without them the order
    // error would hide the result of the section line.
    const bool parsed = Parse(kHead + "{MainInstall}\n" + c.line + "\nNoOp\n", &error);
    SCOPED_TRACE(c.line);
    if (c.error != nullptr) {
      EXPECT_FALSE(parsed);
      EXPECT_EQ(error, c.error);
      continue;
    }
    ASSERT_TRUE(parsed) << error;
    ASSERT_EQ(Parser().GetSections().Count(), c.sections);
    // The script parsed but the section was left out, so there is nothing to compare.
    if (c.sections == 0) continue;
    CInstallerSection* section = Parser().GetSections().At(0);
    EXPECT_STREQ(section->GetName().CString(), "Core");
    EXPECT_STREQ(section->GetDescription().CString(), "Main files");
    EXPECT_EQ(section->GetSize(), c.size);
    EXPECT_EQ(section->IsOptional(), c.optional);
    // Sections start out selected, optional or not.
    EXPECT_TRUE(section->IsSelected());
    EXPECT_EQ(section->GetPlatform(), c.platform);
    EXPECT_EQ(InstructionClasses(0), std::vector<std::string>{"CNoOpInstruction"});
  }
}

// Six lines of the first section give three instructions. The two ShortCut keywords make nothing,
// the misspelt CopyFIle is skipped without failing the parse, and FileExists makes the same class
// with or without "If".
TEST_F(ParserTest, InstructionLinesOfSectionsAndPreRun) {
  ASSERT_TRUE(Parse(kHead + "{PreRun}\n"
                            "SetMessage,Starting\n"
                            "{MainInstall}\n"
                            "{Section},1,Core,Main,Required\n"
                            "CreateShortCut,a,b,c\n"
                            "CreateShortcut,a,b,c\n"
                            "AddQuickLaunchShortCut,x\n"
                            "CopyFIle,a,b\n"
                            "If FileExists,/x,1,2\n"
                            "FileExists,/x,1,2\n"
                            "{Section},2,Extra,More,Optional\n"
                            "NoOp\n"
                            "{PreRun}\n"
                            "ExitSection\n"
                            "{Exclusive}\n"
                            "Core\n"));
  EXPECT_EQ(InstructionClasses(0), (std::vector<std::string>{"CCreateShortcutInstruction",
                                                             "CFileExistsConditionalStatement",
                                                             "CFileExistsConditionalStatement"}));
  // Everything after {MainInstall} belongs to its sections: {PreRun} and {Exclusive} too.
  EXPECT_EQ(InstructionClasses(1),
            (std::vector<std::string>{"CNoOpInstruction", "CExitSectionInstruction"}));
  // Only the {PreRun} before {MainInstall} counts; ExitSection under the later one went to the
  // second section.
  ASSERT_EQ(Parser().GetPreRunInstructions().Count(), 1);
  EXPECT_STREQ(Parser().GetPreRunInstructions().At(0)->GetClassName(), "CSetMessageInstruction");
  // Instructions read from a script get their parser as context.
  EXPECT_EQ(Parser().GetPreRunInstructions().At(0)->GetContext(), &Parser());
  EXPECT_EQ(Parser().GetExclusiveLines().Count(), 0);
}

// Text outside a block and unknown headers are passed over. Exclusive lines are stored as written,
// with their trailing blanks, until {Variables} ends the block.
TEST_F(ParserTest, ExclusiveLinesAndTopLevelNoise) {
  ASSERT_TRUE(Parse(
      "{TevrandInstallSystem}\nstray line\n{Unknown}\n{Exclusive}\nCore  \nExtra\n{Variables}\n"));
  ASSERT_EQ(Parser().GetExclusiveLines().Count(), 2);
  EXPECT_STREQ(Parser().GetExclusiveLines().At(0)->CString(), "Core  ");
}

TEST_F(ParserTest, ScriptFiles) {
  const std::string good = Root() + "/Setup.tis";
  testsupport::WriteFile(good, kHead + "{MainInstall}\n{Section},1,Core,Main,Required\r\nNoOp\r\n");
  // The content is a valid script, so only the capitals in the file name ending can cause the
  // refusal.
  testsupport::WriteFile(Root() + "/Upper.TIS", kHead);
  // Writing a file below it makes Folder.tis a folder, which has the right ending but is no
  // script.
  testsupport::WriteFile(Root() + "/Folder.tis/x", "");
  EXPECT_TRUE(Parser().ParseInstallScript(good.c_str()));
  EXPECT_EQ(Parser().GetSections().Count(), 1);
  // A second parser keeps the refused files apart from the result read above.
  CInstallScriptParser other;
  EXPECT_FALSE(other.ParseInstallScript((Root() + "/Upper.TIS").c_str()));
  EXPECT_FALSE(other.ParseInstallScript((Root() + "/missing.tis").c_str()));
  EXPECT_FALSE(other.ParseInstallScript((Root() + "/Folder.tis").c_str()));
  EXPECT_FALSE(other.ParseInstallScript(nullptr));
}

}  // namespace
