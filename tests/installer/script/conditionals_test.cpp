/*
 * Checks how script conditionals turn their arguments into a step count, which GetStepCount
 * answers once Execute has run. The file, folder and prompt conditionals come out of the parser,
 * so variable substitution, padding and the "If " prefix are exercised on the way; the jump
 * statement is built straight from its arguments. The first number is the count when the condition
 * holds, the second when it doesn't. RunnerStepCount then reads the executed conditional and
 * raises a count below one to one.
 */
#include "installer/script/conditionals.h"

#include <gtest/gtest.h>

#include <string>

#include "installer/script/script_test_support.h"
#include "platform/interaction.h"

namespace {

using VFoundation::VString;

class ConditionalTest : public ::testing::Test, public scripttest::ScriptTest {
 protected:
  // The conditional of the line, made by the parser, executed; answers its step count.
  int32_t Steps(const std::string& line) {
    VFoundation::VOwned<IInstallerInstruction> made(
        ParseInstructionLine(VString(line.c_str()), &Parser()));
    auto* conditional = dynamic_cast<IConditionalStatement*>(made.get());
    EXPECT_NE(conditional, nullptr) << line;
    // EXPECT_NE records the failure but goes on, so this return keeps the null pointer from being
    // used; no case expects -100.
    if (conditional == nullptr) return -100;
    EXPECT_TRUE(conditional->Execute());
    return conditional->GetStepCount();
  }
};

TEST_F(ConditionalTest, FilesAndFolders) {
  testsupport::WriteFile(Root() + "/dir/file.txt", "x");
  Parser().AddVariable("BASE", Root().c_str());
  struct Case {
    std::string line;
    int32_t steps;
  } cases[] = {
      {"FileExists,$BASE$/dir,1,3", 1},  // a folder counts as existing
      {"FolderExists,$BASE$/dir,1,3", 1},
      {"FolderExists,$BASE$\\dir\\file.txt,1,3", 3},
      {"FileExists, $BASE$/dir/file.txt ,2,3", 2},
      {"If FileExists,$BASE$/missing,1,3,ignored", 3},
      {"FileExists,$NOPE$/dir,1,3", 3},
      {"FileExists,$BASE$/dir,1x,abc", 1},
      {"FileExists,$BASE$/missing,1x,abc", 0},
  };
  // Numbers are read up to the first character that doesn't fit: "1x" gives 1 and "abc" gives 0.
  // The undefined $NOPE$ takes the second count.
  for (const Case& c : cases) EXPECT_EQ(Steps(c.line), c.steps) << c.line;
}

TEST_F(ConditionalTest, PromptUserAsksThroughTheInteractionService) {
  platform::RecordingInteraction fake;
  platform::ScopedInteraction use(&fake);
  fake.QueueAnswer(platform::Answer::kOk);
  EXPECT_EQ(Steps("PromptUser,Install into a\\b?,1,4"), 1);
  fake.QueueAnswer(platform::Answer::kCancel);
  EXPECT_EQ(Steps("If PromptUser,Really?,1,4"), 4);
  const auto calls = fake.Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].kind, platform::RecordingInteraction::Kind::kOkCancel);
  EXPECT_EQ(calls[0].title, "Confirm:");
  EXPECT_EQ(calls[0].text, "Install into a/b?");
}

TEST_F(ConditionalTest, SkipInstructionsAndTheRunnersFloorOfOne) {
  struct Case {
    const char* arguments;
    int32_t steps;
    int32_t runnerSteps;
  } cases[] = {{"2", 2, 2}, {" 3 ", 3, 3}, {"abc", 0, 1}, {"-4", -4, 1}, {"", 0, 1}};
  for (const Case& c : cases) {
    CScriptJumpConditionalStatement jump{VString(c.arguments)};
    EXPECT_TRUE(jump.Execute());
    EXPECT_EQ(jump.GetStepCount(), c.steps) << c.arguments;
    VString problem;
    EXPECT_EQ(RunnerStepCount(jump, &problem), c.runnerSteps) << c.arguments;
    // A problem is reported exactly when the count had to be raised, as for -4, which becomes 1.
    EXPECT_EQ(problem.IsEmpty(), c.steps >= 1);
    if (c.steps < 1) {
      EXPECT_NE(std::string(problem.CString()).find("CScriptJumpConditionalStatement"),
                std::string::npos);
    }
  }
  // Both counts are 0, so the result doesn't depend on whether the path exists.
  CFileExistsConditionalStatement zero{VString("/,0,0")};
  EXPECT_TRUE(zero.Execute());
  EXPECT_EQ(zero.GetStepCount(), 0);
  EXPECT_EQ(RunnerStepCount(zero, nullptr), 1);
}

}  // namespace
