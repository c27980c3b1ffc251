// The install job's walk over the sections: progress, conditionals, exit, abort, failures,
// splash screens, cancel; and the {PreRun} walk.
#include "installer/job/install_job.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/core/exception.h"
#include "foundation/core/object.h"
#include "installer/framework/job_server.h"
#include "installer/script/message_handler.h"
#include "installer/script/ploven_copy.h"
#include "installer/script/script_test_support.h"

namespace {

using Rows = std::vector<std::string>;

// Records each status text with the job's overall progress at that moment; a text "cancel"
// cancels the job.
class RecordingHandler : public CSetMessageHandler {
 public:
  void SetMessage(const VFoundation::VString& text) override {
    messages.emplace_back(text.CString());
    // The value is taken while the instruction is still running, so its own share is not in it
    // yet: the first message of a run sees 0. Without a job, as in the {PreRun} walk, it is -1.
    progress.push_back(job != nullptr ? job->GetProgress() : -1.0f);
    // Cancels from inside a running instruction, which lets a test place the cancel at an exact
    // point of the walk.
    if (text.IsEqualToCString("cancel") && job != nullptr) job->Cancel();
  }
  void SetRebootRequired() override {}
  // Not owned; RunParsed points it at the new job before the run starts.
  CInstallerThread* job = nullptr;
  Rows messages;
  std::vector<float> progress;
};

// Keeps how the job ended: -1 while no end was heard, 1 for success, 0 for failure. The value is
// atomic because the test polls it while the job server works.
class RecordingDelegate : public VInstall::IVJobDelegate {
 public:
  void JobQueued(VInstall::VJobServer*, VInstall::VJob*) override {}
  void JobStarted(VInstall::VJobServer*, VInstall::VJob*) override {}
  void JobSucceeded(VInstall::VJobServer*, VInstall::VJob*) override { result = 1; }
  void JobFailed(VInstall::VJobServer*, VInstall::VJob*) override { result = 0; }
  std::atomic<int> result{-1};
};

// Registers its handler for the SetMessage instructions, so the texts in m_handler show which
// instructions ran and in what order. The destructor takes the handler out again because it dies
// with the fixture.
class InstallJobTest : public scripttest::ScriptTest, public ::testing::Test {
 protected:
  InstallJobTest() { SetMessageHandler(&m_handler); }
  ~InstallJobTest() override { SetMessageHandler(nullptr); }

  // Parses the sections and runs the job over them; answers its result.
  bool RunSections(const std::string& sections) {
    EXPECT_TRUE(Parse(scripttest::kHead + "{MainInstall}\n" + sections));
    return RunParsed();
  }
  // Kept apart from RunSections so that a test can change the parsed sections, such as their
  // selection, before the run.
  bool RunParsed() {
    // The temporary owner ends with this statement, so m_job must hold a reference of its own;
    // tests still ask the job for its progress after the run.
    m_job = VFoundation::VOwned<CInstallerThread>(new CInstallerThread(nullptr, &Parser(), nullptr))
                .get();
    m_handler.job = m_job.Get();
    m_handler.messages.clear();
    m_handler.progress.clear();
    return m_job->Run();
  }

  RecordingHandler m_handler;
  VFoundation::VObjectRef<CInstallerThread> m_job;
};

// Three sections weigh one third each. When "three" is sent, One has finished and Two was skipped,
// so the progress already stands at two thirds.
TEST_F(InstallJobTest, AnUnselectedSectionAddsItsShareAtOnce) {
  ASSERT_TRUE(Parse(scripttest::kHead +
                    "{MainInstall}\n{Section},1,One,a,Required\nSetMessage,one\n"
                    "{Section},2,Two,b,Optional\nSetMessage,two\n"
                    "{Section},3,Three,c,Required\nSetMessage,three\n"));
  // Has to come after the parse, which creates the sections, and before the run, which reads the
  // selection.
  Parser().GetSections().At(1)->SetSelected(false);
  ASSERT_TRUE(RunParsed());
  EXPECT_EQ(m_handler.messages, (Rows{"one", "three"}));
  ASSERT_EQ(m_handler.progress.size(), 2u);
  EXPECT_FLOAT_EQ(m_handler.progress[0], 0.0f);
  EXPECT_NEAR(m_handler.progress[1], 2.0f / 3.0f, 1e-6);  // one third, then one more at once
  EXPECT_NEAR(m_job->GetProgress(), 1.0f, 1e-6);
}

// A jump counts from its own instruction: step 3 at the first of four lands on the fourth.
// ExitSection leaves just its section, while an abort ends the whole run.
TEST_F(InstallJobTest, WalkTable) {
  struct Case {
    const char* name;
    std::string sections;
    // False stands for a plain abort; with "Exit" the run also ends early but counts as a success.
    bool result;
    Rows messages;
    // Sections share the whole equally and instructions share their section, and what is jumped
    // over is not made up for. The skip case ends at 2/4. In the exit case one of five
    // instructions counts in the first half, 0.5 * 0.2, and the second section adds 0.5. The abort
    // comes after one of three in the first half, 0.5 / 3.
    float progress;
  } cases[] = {
      {"a conditional's step 3 skips two of four",
       "{Section},1,S,d,Required\nSkipInstructions,3\nSetMessage,2\nSetMessage,3\nSetMessage,4\n",
       true,
       {"4"},
       0.5f},
      {"exit second of five; the next section runs",
       "{Section},1,S,d,Required\nSetMessage,1\nExitSection\nSetMessage,3\nSetMessage,4\n"
       "SetMessage,5\n{Section},2,T,d,Required\nSetMessage,next\n",
       true,
       {"1", "next"},
       0.5f + 0.5f * 0.2f},
      {"abort ends the run with false",
       "{Section},1,S,d,Required\nSetMessage,1\nAbortInstallation\nSetMessage,3\n"
       "{Section},2,T,d,Required\nSetMessage,next\n",
       false,
       {"1"},
       0.5f / 3.0f},
      {"abort with Exit ends the run with true",
       "{Section},1,S,d,Required\nAbortInstallation,Exit\n{Section},2,T,d,Required\nSetMessage,x\n",
       true,
       {},
       0.0f},
      {"a step below 1 moves one on",
       "{Section},1,S,d,Required\nSkipInstructions,0\nSetMessage,2\n",
       true,
       {"2"},
       1.0f},
      {"no sections", "", true, {}, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RunSections(c.sections), c.result);
    EXPECT_EQ(m_handler.messages, c.messages);
    // The progress is a sum of float shares, so it is compared with a tolerance.
    EXPECT_NEAR(m_job->GetProgress(), c.progress, 1e-6);
  }
}

// A failed instruction is logged twice, first by itself and then by the walk with the section's
// name. The step of -2 is logged as an exception and treated as a step of 1, so "after" still
// runs.
TEST_F(InstallJobTest, FailuresAndExceptionsAreRowsAndTheWalkGoesOn) {
  ASSERT_TRUE(Parse(scripttest::kHead +
                    "{MainInstall}\n{Section},1,Core,d,Required\nCopyFile,/nowhere/a,/nowhere/b\n"
                    "SkipInstructions,-2\nSetMessage,after\n"));
  const std::string folder = Root() + "/logs";
  std::filesystem::create_directories(folder);
  VFoundation::VOwned<CInstallLog> file(new CInstallLog());
  ASSERT_TRUE(file->Open(VFoundation::VString(folder.c_str()), VFoundation::VString("V")));
  m_job =
      VFoundation::VOwned<CInstallerThread>(new CInstallerThread(nullptr, &Parser(), file.get()))
          .get();
  m_handler.job = m_job.Get();
  // Failures do not make the run false; they show in the log alone.
  EXPECT_TRUE(m_job->Run());
  m_job = nullptr;
  file->Close();
  const std::string text = testsupport::ReadFile(folder + "/V_installLog.log");
  Rows rows;
  size_t start = text.find('\n') + 1;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = text.substr(start, end - start);
    if (line.rfind('|', 0) != 0) continue;
    line = line.substr(0, line.find_last_not_of(" |") + 1);
    rows.push_back(line);
  }
  EXPECT_EQ(rows,
            (Rows{"| Failure |CopyFile. Source file /nowhere/a doesnt exist",
                  "|Exception|Failed to execute CCopyFileInstruction instruction properly, in "
                  "section Core",
                  "|Exception|Step count -2 of CScriptJumpConditionalStatement instruction is "
                  "below 1; going on with the next one"}));
  EXPECT_EQ(m_handler.messages, Rows{"after"});
}

// The job ends its run before its end is heard: whoever hears it (the wizard shows its
// completion page then) finds the log closed with its failures counted, and the product's record
// free for its next install.
TEST_F(InstallJobTest, TheRunHasEndedWhenItsEndIsHeard) {
  ASSERT_TRUE(
      Parse(scripttest::kHead +
            "{MainInstall}\n{Section},1,Core,d,Required\nCopyFile,/nowhere/a,/nowhere/b\n"));
  const std::string folder = Root() + "/logs";
  std::filesystem::create_directories(folder);
  VFoundation::VOwned<CInstallLog> log(new CInstallLog());
  ASSERT_TRUE(log->Open(VFoundation::VString(folder.c_str()), VFoundation::VString("V")));
  // Takes its readings inside the callback, since the test is about the state at that moment and
  // not some time later.
  struct Heard : VInstall::IVJobDelegate {
    void JobQueued(VInstall::VJobServer*, VInstall::VJob*) override {}
    void JobStarted(VInstall::VJobServer*, VInstall::VJob*) override {}
    void JobSucceeded(VInstall::VJobServer*, VInstall::VJob*) override { Hear(); }
    void JobFailed(VInstall::VJobServer*, VInstall::VJob*) override { Hear(); }
    void Hear() {
      failures = log->GetFailureCount();
      text = testsupport::ReadFile(folder + "/V_installLog.log");
      // Opens a second log with the same folder and name, which works only if the finished run has
      // let go of them.
      VFoundation::VOwned<CInstallLog> next(new CInstallLog());
      reopened = next->Open(VFoundation::VString(folder.c_str()), VFoundation::VString("V"));
      next->Abandon();
      // Set last: the other fields are plain, and the waiting test may read them only after it has
      // seen this atomic become true.
      heard = true;
    }
    CInstallLog* log = nullptr;
    std::string folder;
    int32_t failures = -1;
    std::string text;
    bool reopened = false;
    std::atomic<bool> heard{false};
  } delegate;
  delegate.log = log.get();
  delegate.folder = folder;
  {
    // The inner block ends the server before the results are read, while the delegate and the log,
    // declared outside, still exist.
    VInstall::VJobServer server("Job Server", 1);
    VFoundation::VOwned<CInstallerThread> job(
        new CInstallerThread(&delegate, &Parser(), log.get()));
    ASSERT_TRUE(server.AddJob(job.get()));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The time limit turns an end that is never heard into a failed assertion instead of a test
    // that hangs.
    while (!delegate.heard.load() && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  ASSERT_TRUE(delegate.heard.load());
  EXPECT_EQ(delegate.failures, 2);  // the copy's row and the section's
  // The log's last line is the rule that closes the table.
  const std::string& text = delegate.text;
  // Guards the next line, where size() - 2 is unsigned and would wrap round for a shorter text.
  ASSERT_GT(text.size(), 2u);
  EXPECT_EQ(text[text.rfind('\n', text.size() - 2) + 1], '+') << text;
  EXPECT_TRUE(delegate.reopened);
}

// The same script runs twice. Called directly, Run lets the exception out to the caller; under the
// job server the exception arrives at the delegate as a failed job.
TEST_F(InstallJobTest, ASplashScreenInASectionEndsTheRunAndTheDelegateHearsFailed) {
  ASSERT_TRUE(Parse(scripttest::kHead +
                    "{MainInstall}\n{Section},1,S,d,Required\nShowSplashScreen,a.png,10\n"
                    "SetMessage,after\n"));
  CInstallerThread direct(nullptr, &Parser(), nullptr);
  try {
    direct.Run();
    // Reached just when Run returns without throwing.
    ADD_FAILURE();
  } catch (VFoundation::VException& exception) {
    EXPECT_STREQ(exception.GetDescriptionText().CString(),
                 "You cannot use a splash screen inside the installation thread. Splash screens "
                 "can only be used in the PreRun script section");
  }
  RecordingDelegate delegate;
  {
    VInstall::VJobServer server("Job Server", 1);
    VFoundation::VOwned<CInstallerThread> job(new CInstallerThread(&delegate, &Parser(), nullptr));
    ASSERT_TRUE(server.AddJob(job.get()));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (delegate.result.load() < 0 && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  EXPECT_EQ(delegate.result.load(), 0);
  // Holds for both runs: the exception ends the walk, unlike a failed instruction, which is logged
  // and passed over.
  EXPECT_TRUE(m_handler.messages.empty());
}

// The handler cancels while the first SetMessage runs. That instruction completes, but neither the
// rest of its section nor the next section starts.
TEST_F(InstallJobTest, CancelLetsTheInstructionFinishAndStartsNoOther) {
  EXPECT_FALSE(
      RunSections("{Section},1,S,d,Required\nSetMessage,cancel\nSetMessage,after\n"
                  "{Section},2,T,d,Required\nSetMessage,later\n"));
  EXPECT_EQ(m_handler.messages, Rows{"cancel"});
  EXPECT_TRUE(m_job->IsCancelled());
}

// A cancel during the install's very last instruction still ends the run as cancelled: the
// install did not complete.
TEST_F(InstallJobTest, ACancelDuringTheLastInstructionFailsTheRun) {
  // No instruction follows the cancel, so a check made just before starting the next one would
  // miss it and report success.
  EXPECT_FALSE(RunSections("{Section},1,S,d,Required\nSetMessage,before\nSetMessage,cancel\n"));
  EXPECT_EQ(m_handler.messages, (Rows{"before", "cancel"}));
  EXPECT_TRUE(m_job->IsCancelled());
}

// The rules differ from the install's walk: ExitSection and an abort with "Exit" do not stop it,
// and a plain abort does. Jumps work the same, with a step of 0 moving one on.
TEST_F(InstallJobTest, PreRunWalk) {
  struct Case {
    std::string preRun;
    Rows messages;
  } cases[] = {
      {"SetMessage,1\nAbortInstallation\nSetMessage,3\n", {"1"}},
      {"SetMessage,1\nAbortInstallation,Exit\nSetMessage,3\n", {"1", "3"}},
      {"SetMessage,1\nExitSection\nSetMessage,3\n", {"1", "3"}},
      {"SkipInstructions,2\nSetMessage,2\nSetMessage,3\n", {"3"}},
      {"SkipInstructions,0\nSetMessage,2\n", {"2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.preRun);
    ASSERT_TRUE(Parse(scripttest::kHead + "{PreRun}\n" + c.preRun + "{MainInstall}\n"));
    m_handler.messages.clear();
    Parser().RunPreRunInstructions();
    EXPECT_EQ(m_handler.messages, c.messages);
  }
}

// A kit-piece choice that the install must not ask while it runs: it answers through the
// snapshot it hands out.
class LiveHost : public IPlovenInstallHost {
 public:
  // Its answers are fixed: the pieces are selected, with up to 10 files a folder and one install
  // path.
  class Frozen : public IPlovenInstallHost {
   public:
    bool IsKitPieceSelected(const VFoundation::VString&) override { return true; }
    bool IsInSelectedKitPiece(const VFoundation::VString&) override { return true; }
    int32_t GetMaxFilesPerFolder() override { return 10; }
    int32_t GetInstallPathCount() override { return 1; }
  };
  bool IsKitPieceSelected(const VFoundation::VString&) override { return Asked(); }
  bool IsInSelectedKitPiece(const VFoundation::VString&) override { return Asked(); }
  int32_t GetMaxFilesPerFolder() override { return Asked(); }
  int32_t GetInstallPathCount() override { return Asked(); }
  // The method is const, which is why the counter it raises is mutable.
  std::unique_ptr<IPlovenInstallHost> Snapshot() const override {
    ++snapshots;
    return std::make_unique<Frozen>();
  }
  mutable int snapshots = 0;
  int asked = 0;

 private:
  // Counts the question and answers 0, which the selection methods turn into false. A copy that
  // asked the live host would thus both raise the count and find no piece selected.
  int Asked() {
    ++asked;
    return 0;
  }
};

// The copied file shows that the snapshot's answers were used, and the counters show that it was
// taken once and that the live choice was not asked.
TEST_F(InstallJobTest, TheSampleCopyWorksOnASnapshotOfTheKitPieceChoice) {
  testsupport::WriteFile(Root() + "/content/Kit/a.txt", "a");
  std::filesystem::create_directories(Root() + "/out");
  ASSERT_TRUE(Parse(scripttest::kHead + "{MainInstall}\n{Section},1,One,a,Required\n" +
                    "PlovenCopyDirectory," + Root() + "/content," + Root() + "/out\n"));
  LiveHost host;
  m_job = VFoundation::VOwned<CInstallerThread>(new CInstallerThread(nullptr, &Parser(), nullptr))
              .get();
  // The host has to be set before Run, where the snapshot is taken from it.
  m_job->SetPlovenInstallHost(&host);
  EXPECT_TRUE(m_job->Run());
  EXPECT_EQ(host.snapshots, 1);
  EXPECT_EQ(host.asked, 0);
  EXPECT_EQ(testsupport::ReadFile(Root() + "/out/Kit/a.txt"), "a");
}

}  // namespace
