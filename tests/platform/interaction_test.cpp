// The interaction service: the headless default never blocks and answers with defaults;
// the recording fake records and answers from its script.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/interaction.h"

using platform::Answer;
using platform::FileRequest;
using platform::RecordingInteraction;

namespace {

// Global because the hook is a plain function pointer with no context argument to carry a
// destination.
std::vector<std::string> g_hookLines;
void RecordHook(const char* line) { g_hookLines.emplace_back(line); }

TEST(HeadlessInteraction, AlertGoesToTheErrorStreamAndTheLogHook) {
  // The list outlives a single run of the test, so lines left from a repeated run would break the
  // exact comparison below.
  g_hookLines.clear();
  platform::SetInteractionLogHook(&RecordHook);
  testing::internal::CaptureStderr();
  // The percent sign checks that the text is not taken as a printf format: "% d" would be read as
  // a conversion, yet both outputs must show "50% done" unchanged.
  EXPECT_EQ(platform::CurrentInteraction().Alert("Alert", "50% done"), Answer::kOk);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Alert: 50% done\n");
  // Unhooked before the comparison, so alerts raised by later tests do not reach the list.
  platform::SetInteractionLogHook(nullptr);
  EXPECT_EQ(g_hookLines, std::vector<std::string>{"Alert: 50% done\n"});
}

TEST(HeadlessInteraction, QuestionsGetTheirDefaultAnswer) {
  platform::HeadlessInteraction headless;
  testing::internal::CaptureStderr();
  EXPECT_EQ(headless.AskOkCancel("Install", "Overwrite?", Answer::kCancel), Answer::kCancel);
  EXPECT_EQ(headless.AskOkCancel("Install", "Overwrite?", Answer::kOk), Answer::kOk);
  EXPECT_EQ(headless.AskYesNoCancel("Install", "Reboot?", Answer::kNo), Answer::kNo);
  EXPECT_EQ(headless.AskYesNoCancel("Install", "Reboot?", Answer::kCancel), Answer::kCancel);
  // A default that is not one of the question's answers cancels.
  EXPECT_EQ(headless.AskOkCancel("Install", "Overwrite?", Answer::kYes), Answer::kCancel);
  EXPECT_EQ(headless.AskYesNoCancel("Install", "Reboot?", Answer::kOk), Answer::kCancel);
  const std::string err = testing::internal::GetCapturedStderr();
  // Searched for rather than compared whole, since the capture holds the output of all six
  // questions. The first and the fifth call both answer Cancel to "Overwrite?", so this line does
  // not tell which of them wrote it.
  EXPECT_NE(err.find("Install: Overwrite? [answered Cancel]\n"), std::string::npos);
  EXPECT_NE(err.find("Install: Reboot? [answered No]\n"), std::string::npos);
}

// Nobody chooses: a suggested folder and name are no choice.
TEST(HeadlessInteraction, ChoosersAreCancelled) {
  platform::HeadlessInteraction headless;
  FileRequest request;
  request.title = "Choose";
  EXPECT_FALSE(headless.ChooseOpenFile(request).has_value());
  EXPECT_FALSE(headless.ChooseFolder(request).has_value());
  EXPECT_FALSE(headless.ChooseSaveFile(request).has_value());
  request.initialFolder = "/tmp/out";
  request.defaultName = "bank.xml";
  EXPECT_FALSE(headless.ChooseOpenFile(request).has_value());
  EXPECT_FALSE(headless.ChooseSaveFile(request).has_value());
}

TEST(RecordingInteraction, RecordsCallsAndAnswersFromItsScript) {
  RecordingInteraction fake;
  // Declared after the fake and so destroyed before it: the previous service is back in place
  // while the fake still exists.
  platform::ScopedInteraction scope(&fake);
  // One answer for two questions: Q1 takes kYes over its default kNo, and Q2 finds the script
  // empty.
  fake.QueueAnswer(Answer::kYes);
  fake.QueuePath(RecordingInteraction::Kind::kOpenFile, std::string("/x/InstallScript.tis"));
  platform::Interaction& service = platform::CurrentInteraction();
  EXPECT_EQ(&service, &fake);
  EXPECT_EQ(service.AskYesNoCancel("T", "Q1", Answer::kNo), Answer::kYes);
  EXPECT_EQ(service.AskYesNoCancel("T", "Q2", Answer::kNo), Answer::kNo);  // script empty: default
  EXPECT_EQ(service.ChooseOpenFile(FileRequest{"Open", "", "", {"tis"}}),
            std::optional<std::string>("/x/InstallScript.tis"));
  // No path was queued for a folder, so the result is empty, but the call still counts as
  // calls[3].
  EXPECT_FALSE(service.ChooseFolder(FileRequest{}).has_value());
  service.Alert("Alert", "boom");
  const auto calls = fake.Calls();
  // Five calls: Q1, Q2, open file, folder, alert. The assertion ends the test before the indexing
  // below could run past a shorter list.
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[0].kind, RecordingInteraction::Kind::kYesNoCancel);
  EXPECT_EQ(calls[0].text, "Q1");
  EXPECT_EQ(calls[2].kind, RecordingInteraction::Kind::kOpenFile);
  EXPECT_EQ(calls[4].kind, RecordingInteraction::Kind::kAlert);
  EXPECT_EQ(calls[4].text, "boom");
}

TEST(ScopedInteraction, PutsThePreviousServiceBack) {
  platform::Interaction* before = &platform::CurrentInteraction();
  {
    RecordingInteraction fake;
    platform::ScopedInteraction scope(&fake);
    EXPECT_EQ(&platform::CurrentInteraction(), &fake);
  }
  // Only addresses are compared, as the fake has already been destroyed here.
  EXPECT_EQ(&platform::CurrentInteraction(), before);
}

}  // namespace
