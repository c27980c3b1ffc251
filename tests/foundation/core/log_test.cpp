// The shared log: exact line texts, indentation, timed scopes, the lock time-out, the file
// log, the alert box and the host description.
#include <gtest/gtest.h>

#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "foundation/core/log.h"
#include "foundation/core/stop_watch.h"
#include "foundation/io/host_info.h"
#include "platform/held_lock.h"
#include "platform/interaction.h"

using namespace VFoundation;

namespace {

std::string ReadFile(const std::filesystem::path& path) {
  // Binary mode keeps the line ends as they are in the file. A file that does not open gives an
  // empty string, not an error.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::filesystem::path TempPath(const char* name) {
  // The process id keeps test programs that run at the same time out of each other's files.
  return std::filesystem::temp_directory_path() /
         (std::string("velmorin_log_") + std::to_string(getpid()) + "_" + name);
}

// Runs in a fresh state: the library has not started logging.
TEST(LogBeforeStart, MessagesGoToTheErrorStreamAndThereIsNoSharedLog) {
  // Stops here if anything earlier in the process turned logging on, since the checks below hold
  // only before that.
  ASSERT_FALSE(VLog::IsLoggingOn());
  EXPECT_EQ(VLog::SharedLog(), nullptr);
  testing::internal::CaptureStderr();
  VLog::Printf("%i classes failed to initialize.\n", 3);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "3 classes failed to initialize.\n");
}

TEST(Log, LevelIndentsWithOneSpacePerLevel) {
  VLogCapture capture;
  VLog::IncreaseIndent();
  VLog::IncreaseIndent();
  VLog::Printf("two %s\n", "deep");
  VLog::DecreaseIndent();
  VLog::DecreaseIndent();
  VLog::Printf("flat\n");
  EXPECT_EQ(capture.Lines(), (std::vector<std::string>{"  two deep\n", "flat\n"}));
}

TEST(Log, LevelStaysWithinZeroAndTen) {
  VLogCapture capture;
  // Lowering the level at 0 leaves it at 0, and the twelve raises below stop at 10, so the line
  // gets ten blanks.
  VLog::DecreaseIndent();
  EXPECT_EQ(capture.Log()->GetLevel(), 0);
  for (int i = 0; i < 12; ++i) VLog::IncreaseIndent();
  EXPECT_EQ(capture.Log()->GetLevel(), 10);
  VLog::Printf("x");
  EXPECT_EQ(capture.Text(), std::string(10, ' ') + "x");
}

TEST(Log, FormattedPercentSignIsWrittenUnchanged) {
  VLogCapture capture;
  // The percent signs in the argument must come through as text. Using the finished line as a
  // format a second time would look for arguments that were not passed.
  VLog::Printf("%s\n", "100%s done %d");
  EXPECT_EQ(capture.Text(), "100%s done %d\n");
}

TEST(Log, LineIsCutAt1023Characters) {
  VLogCapture capture;
  const std::string longText(3000, 'a');
  VLog::Printf("%s", longText.c_str());
  // At level 0 with no scope open nothing stands before the text, so all 1023 characters are the
  // message's own.
  EXPECT_EQ(capture.Text(), std::string(1023, 'a'));
}

TEST(Log, TimedScopeLinesAndTheElapsedPrefix) {
  VLogCapture capture;
  VLog::BeginContext("Load");
  // Gives both elapsed figures below a floor of 0.03 seconds. The patterns allow one digit before
  // the point, so the scope must also end within ten seconds.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  VLog::Printf("inside\n");
  VLog::EndContext();
  VLog::Printf("after\n");
  const std::vector<std::string> lines = capture.Lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "[ Load - START ]\n");
  // One level of indentation, the scope's seconds with four decimals and a blank, the text.
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines[1], m, std::regex(R"( (\d\.\d{4}) inside\n)"))) << lines[1];
  EXPECT_GE(std::stod(m[1]), 0.03);
  ASSERT_TRUE(std::regex_match(lines[2], m, std::regex(R"(\[ Load - END \] (\d\.\d{4})\n)")))
      << lines[2];
  EXPECT_GE(std::stod(m[1]), 0.03);
  EXPECT_EQ(lines[3], "after\n");
}

TEST(Log, NestedScopesRestoreTheLevelEachTime) {
  VLogCapture capture;
  VLog* log = capture.Log();
  VLog::BeginContext("a");
  VLog::BeginContext("b");
  VLog::BeginContext("c");
  EXPECT_EQ(log->GetLevel(), 3);
  EXPECT_EQ(log->ContextCount(), 3);
  VLog::EndContext();
  EXPECT_EQ(log->GetLevel(), 2);
  VLog::EndContext();
  EXPECT_EQ(log->GetLevel(), 1);
  VLog::EndContext();
  EXPECT_EQ(log->GetLevel(), 0);
  VLog::EndContext();  // none open: nothing happens
  const std::vector<std::string> lines = capture.Lines();
  // Three starts and three ends; the fourth EndContext adds no line.
  ASSERT_EQ(lines.size(), 6u);
  // Start and end lines stand at the enclosing level and carry no elapsed prefix.
  EXPECT_EQ(lines[0], "[ a - START ]\n");
  EXPECT_EQ(lines[1], " [ b - START ]\n");
  EXPECT_EQ(lines[2], "  [ c - START ]\n");
  // Scopes end in reverse order, so the first end line is c's, indented by the two scopes still
  // open around it.
  EXPECT_TRUE(std::regex_match(lines[3], std::regex(R"(  \[ c - END \] \d\.\d{4}\n)"))) << lines[3];
  EXPECT_TRUE(std::regex_match(lines[5], std::regex(R"(\[ a - END \] \d\.\d{4}\n)"))) << lines[5];
}

TEST(Log, PrintfToHasNoElapsedPrefix) {
  VLogCapture capture;
  VLog::BeginContext("s");
  // Drops the scope's start line, so that the text checked below is PrintfTo's alone.
  capture.Clear();
  VLog::PrintfTo(capture.Log(), "plain %i\n", 1);
  // The open scope still indents the line by one blank; only its seconds are left out.
  EXPECT_EQ(capture.Text(), " plain 1\n");
  VLog::EndContext();
}

TEST(Log, MessageIsDroppedWhenTheLockIsHeldPastTheTimeOut) {
  VLogCapture capture;
  VLog::SharedLog();  // made and installed by the capture
  testing_support::HeldOnAnotherThread holder(capture.Log()->GetLock());
  const auto start = std::chrono::steady_clock::now();
  // The holder lets go only after this call has returned, so a Printf that waited without a limit
  // would hang the test here.
  VLog::Printf("lost\n");
  const auto waited = std::chrono::steady_clock::now() - start;
  holder.Release();
  EXPECT_EQ(capture.Text(), "");
  // The lower bound shows that Printf did wait for the lock before giving up; the upper one leaves
  // room for a slow machine.
  EXPECT_GE(waited, std::chrono::milliseconds(95));
  EXPECT_LT(waited, std::chrono::milliseconds(1000));
}

TEST(Log, PlainLogWritesToTheErrorStreamAddingALineEnd) {
  VLog* log = new VLog();
  testing::internal::CaptureStderr();
  log->WriteString("no end");
  log->WriteString("has end\n");
  log->WriteString("");
  // A line end is added only where one is missing, and the empty string writes nothing at all, not
  // even a line end.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "no end\nhas end\n");
  log->Release();
}

TEST(Log, SeparatorIs78Dashes) {
  VLogCapture capture;
  capture.Log()->WriteSeparator();
  EXPECT_EQ(capture.Text(), std::string(78, '-') + "\n");
}

TEST(Log, StoppedLoggingGoesBackToTheErrorStream) {
  VLogCapture capture;
  VLog::StopLogging();
  EXPECT_EQ(VLog::SharedLog(), nullptr);
  testing::internal::CaptureStderr();
  VLog::Printf("after stop %i\n", 7);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "after stop 7\n");
  EXPECT_EQ(capture.Text(), "");
  // Logging is switched for the whole process, so it is turned on again for the tests that run
  // after this one.
  VLog::StartLogging();
  EXPECT_TRUE(VLog::IsLoggingOn());
}

TEST(Log, SharedLogIsMadeOnFirstUseOnceStarted) {
  VLogCapture capture;
  // With logging still on, dropping the capture's log leaves the place empty. The next call fills
  // it with a plain VLog, and later calls answer that same object.
  VLog::ReleaseSharedLog();
  VLog* made = VLog::SharedLog();
  ASSERT_NE(made, nullptr);
  EXPECT_STREQ(made->GetClassName(), "VLog");
  EXPECT_EQ(VLog::SharedLog(), made);
}

TEST(LogFile, FirstLineIsTheDateWithoutALineEnd) {
  const auto path = TempPath("first.log");
  {
    VLogCapture capture;
    VLogFile* file = new VLogFile(path.c_str());
    ASSERT_TRUE(file->IsOpen());
    EXPECT_FALSE(file->Open(path.c_str()));  // already open
    VLog::SetSharedLog(file);
    // The log stays in use after this, as the shared place holds a reference of its own.
    file->Release();
    // The message brings a leading line end because the date before it has none.
    VLog::Printf("\n[ Velmorin - Constructor START ]\n");
    VLog::Printf("Loading Graph...\n");
  }
  const std::string text = ReadFile(path);
  EXPECT_TRUE(std::regex_match(
      text, std::regex(R"([A-Z][a-z]{2} [A-Z][a-z]{2} [ \d]\d \d\d:\d\d:\d\d \d{4})"
                       R"(\n\[ Velmorin - Constructor START \]\nLoading Graph\.\.\.\n)")))
      << text;
  std::filesystem::remove(path);
}

// Each line is in the file as soon as it is logged, before the next one is made, whatever
// made it (a message, a scope's start and end lines, a line of the longest length, the date
// of a restart), so that a process that dies at any point leaves every line logged until
// then. With flushing after each line turned off, lines wait in the file's buffer until it
// is closed.
TEST(LogFile, EveryLineIsInTheFileBeforeTheNextIsLogged) {
  const auto path = TempPath("each.log");
  // Longer than a line holds: cut after the level's space, the scope's time and as many x.
  const std::string longer(VLog::kLineBytes, 'x');
  // Eight characters stand before the first x: one blank for the level, six for a time such as
  // 0.0001 and one blank after it. One more byte of kLineBytes does not go to the text.
  const std::string kept = std::to_string(VLog::kLineBytes - 1 - 8);
  struct Step {
    const char* name;
    std::function<void(VLogFile*)> log;
    // What the whole file ends with once the step has logged.
    std::string ending;
  };
  // The steps share one file and build on each other: most patterns begin with the end of the line
  // before, so their order matters. The restart pattern spans the whole file, which proves that
  // the earlier lines are gone.
  const Step steps[] = {
      {"message", [](VLogFile*) { VLog::Printf("\nLoading Graph...\n"); },
       R"(\d{4}\nLoading Graph\.\.\.\n)"},
      {"scope start", [](VLogFile*) { VLog::BeginContext("set-up"); },
       R"(\.\.\.\n\[ set-up - START \]\n)"},
      {"longest line", [&](VLogFile*) { VLog::Printf("%s", longer.c_str()); },
       R"(START \]\n \d\.\d{4} x{)" + kept + "}"},
      {"scope end", [](VLogFile*) { VLog::EndContext(); }, R"(x\[ set-up - END \] \d\.\d{4}\n)"},
      {"no line end", [](VLogFile*) { VLog::Printf("%d%%", 50); }, R"(\d\n50%)"},
      {"restart", [&](VLogFile* file) { ASSERT_TRUE(file->Restart(path.c_str())); },
       R"(^[A-Z][a-z]{2} [A-Z][a-z]{2} [ \d]\d \d\d:\d\d:\d\d \d{4})"},
      {"after restart", [](VLogFile*) { VLog::Printf("\nagain\n"); }, R"(\d{4}\nagain\n)"},
  };
  {
    VLogCapture capture;
    VLogFile* file = new VLogFile(path.c_str());
    ASSERT_TRUE(file->IsOpen());
    VLog::SetSharedLog(file);
    file->Release();
    for (const Step& step : steps) {
      step.log(file);
      // Reads through a stream of its own while the log still has the file open, so it sees only
      // what has already left the log's buffer.
      const std::string text = ReadFile(path);
      EXPECT_TRUE(std::regex_search(text, std::regex(step.ending + "$"))) << step.name << "\n"
                                                                          << text;
    }
    file->SetFlushAfterEachLine(false);
    VLog::Printf("buffered\n");
    // This short line stays in the buffer, so the file must not show it until Close writes it out.
    EXPECT_EQ(ReadFile(path).find("buffered"), std::string::npos);
    file->Close();
    EXPECT_NE(ReadFile(path).find("again\nbuffered\n"), std::string::npos) << ReadFile(path);
  }
  std::filesystem::remove(path);
}

// Restarting the open file empties it and begins it with the date, as opening it anew does;
// a path that names another file (or the open file's path once the file was removed or
// replaced) restarts nothing.
TEST(LogFile, RestartBeginsTheOpenFileAgainOnlyWhenThePathNamesIt) {
  const auto path = TempPath("restart.log");
  struct Case {
    const char* name;
    std::string restartPath;
    // Applied between opening and restarting, to change what the path names while the log keeps
    // its file open.
    void (*change)(const std::filesystem::path& path);
    bool restarted;
    // What the file at the path holds in the end (after the date line when restarted).
    const char* held;
  };
  // A removed file stays open without a name, so later lines never show up at the path. A replaced
  // one leaves a different file under the same path, which the log must neither empty nor write
  // to.
  const Case cases[] = {
      {"same file", path.string(), [](const std::filesystem::path&) {}, true, "second instance\n"},
      {"another path", path.string() + ".other", [](const std::filesystem::path&) {}, false,
       "first instance\nsecond instance\n"},
      {"removed", path.string(), [](const std::filesystem::path& p) { std::filesystem::remove(p); },
       false, ""},
      {"replaced", path.string(),
       [](const std::filesystem::path& p) {
         std::filesystem::remove(p);
         std::ofstream(p) << "someone else's";
       },
       false, "someone else's"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VLogFile* file = new VLogFile(path.c_str());
    ASSERT_TRUE(file->IsOpen());
    file->WriteString("first instance\n");
    c.change(path);
    EXPECT_EQ(file->Restart(c.restartPath.c_str()), c.restarted);
    file->WriteString("second instance\n");
    const std::string text = std::filesystem::exists(path) ? ReadFile(path) : std::string();
    const std::string held = c.held;
    // Keeps the subtraction below from wrapping around when the file is shorter than expected.
    ASSERT_GE(text.size(), held.size()) << text;
    // Only the end is compared, because a date that differs on each run may stand before it.
    EXPECT_EQ(text.substr(text.size() - held.size()), held) << text;
    if (c.restarted) {
      EXPECT_TRUE(std::regex_match(
          text.substr(0, text.size() - held.size()),
          std::regex(R"([A-Z][a-z]{2} [A-Z][a-z]{2} [ \d]\d \d\d:\d\d:\d\d \d{4})")))
          << text;
    } else if (c.restartPath == path.string()) {
      // Reached for the removed and the replaced file, where the whole content must match. The
      // case with another path is left out, since its file still begins with a date.
      EXPECT_EQ(text, held);
    }
    EXPECT_TRUE(file->Close());
    EXPECT_FALSE(file->Restart(path.c_str()));  // nothing open
    file->Release();
    std::filesystem::remove(path);
  }
}

TEST(LogFile, FileThatDoesNotOpenWritesToTheErrorStream) {
  VLogFile* file = new VLogFile("/nonexistent-folder/x/y.log");
  EXPECT_FALSE(file->IsOpen());
  EXPECT_EQ(file->GetPath(), nullptr);
  testing::internal::CaptureStderr();
  file->WriteString("to stderr");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "to stderr\n");
  // No file was ever opened, so there is nothing to close and the answer is false.
  EXPECT_FALSE(file->Close());
  file->Release();
}

TEST(LogFile, LongPathIsKeptTo259Characters) {
  const std::string dir = TempPath("").string();
  const std::string path = dir + std::string(300, 'p');
  // The cut keeps the name usable: under /tmp/ it leaves 259 - 5 = 254 characters for the file
  // name, within the 255 that common Linux file systems allow.
  const std::string cut = path.substr(0, 259);
  VLogFile* file = new VLogFile();
  ASSERT_TRUE(file->Open(path.c_str()));
  EXPECT_EQ(std::string(file->GetPath()), cut);
  EXPECT_TRUE(std::filesystem::exists(cut));
  EXPECT_TRUE(file->Close());
  EXPECT_EQ(file->GetPath(), nullptr);
  file->Release();
  std::filesystem::remove(cut);
}

TEST(Alert, GoesThroughTheInteractionServiceTitledAlert) {
  platform::RecordingInteraction fake;
  platform::ScopedInteraction scope(&fake);
  EXPECT_EQ(VAlert("QOR definition not found: %s\n", "x.qor"), 1);
  const std::string longText(5000, 'z');
  VAlert("%s", longText.c_str());
  const auto calls = fake.Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].title, "Alert");
  EXPECT_EQ(calls[0].text, "QOR definition not found: x.qor\n");
  // An alert's text has its own limit of 2079 characters, longer than the 1023 of a log line.
  EXPECT_EQ(calls[1].text.size(), 2079u);
}

TEST(Alert, HeadlessAlertGoesToTheErrorStreamAndAFileLog) {
  const auto path = TempPath("alert.log");
  VLogCapture capture;
  VLogFile* file = new VLogFile(path.c_str());
  VLog::SetSharedLog(file);
  file->Release();
  testing::internal::CaptureStderr();
  EXPECT_EQ(VAlert("disk %s", "full"), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Alert: disk full\n");
  // Takes the last reference from the file log, so it is gone before its file is read and removed.
  VLog::SetSharedLog(capture.Log());
  EXPECT_NE(ReadFile(path).find("Alert: disk full\n"), std::string::npos);
  std::filesystem::remove(path);
}

TEST(StopWatch, MeasuresElapsedSeconds) {
  VStopWatch watch(true);
  EXPECT_TRUE(watch.IsRunning());
  // One tick is a nanosecond.
  EXPECT_DOUBLE_EQ(VStopWatch::SecondsPerTick(), 1e-9);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const double elapsed = watch.ElapsedSeconds();
  EXPECT_GE(elapsed, 0.02);
  // Generous on purpose: it catches a wrong unit, not a slow machine.
  EXPECT_LT(elapsed, 5.0);
  VStopWatch idle(false);
  EXPECT_FALSE(idle.IsRunning());
}

TEST(HostInfo, PhysicalMemoryUnits) {
  struct Row {
    uint64_t bytes;
    const char* line;
  };
  // The next unit is used only above 1024, not at it. So 1 << 30 bytes stay 1024.000 MB while one
  // byte more prints as 1.000 GB; 1024 stays in bytes, without decimals, and 1536 / 1024 gives
  // 1.500 kB.
  const Row rows[] = {
      {1ull << 30, "Physical Memory:    1024.000 MB\n"},
      {(1ull << 30) + 1, "Physical Memory:    1.000 GB\n"},
      {3ull << 40, "Physical Memory:    3.000 TB\n"},
      {1536, "Physical Memory:    1.500 kB\n"},
      {1024, "Physical Memory:    1024 B\n"},
  };
  for (const Row& row : rows) {
    char buf[128];
    VHostInfo::FormatPhysicalMemory(row.bytes, buf, sizeof buf);
    EXPECT_STREQ(buf, row.line);
  }
}

TEST(HostInfo, DescriptionNamesTheRunningSystem) {
  VLogCapture capture;
  VHostInfo::DetectProcessorFeatures();
  VHostInfo::LogHostInformation(nullptr);
  const std::string text = capture.Text();
  EXPECT_NE(text.find("Detecting host architecture:\n"), std::string::npos);
  EXPECT_NE(text.find(" Operating system:   Linux\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" Byte order:         Little-endian\n"), std::string::npos);
  // Converting to an integer cuts towards zero, so -0.6 becomes 0 and not -1.
  EXPECT_NE(text.find(" (long)(-0.6) = 0\n"), std::string::npos);
  EXPECT_NE(text.find(" CPU features:\n"), std::string::npos);
  EXPECT_TRUE(std::regex_search(text, std::regex(R"( Number of CPUs:     [1-9]\d*\n)")));
  // The entries above are indented by one blank under their heading; the level must be back where
  // it started afterwards.
  EXPECT_EQ(capture.Log()->GetLevel(), 0);
}

TEST(HostInfo, BrandStringIsAlwaysEndedWithinTheBuffer) {
  char small[5];
  // Without the fill, a zero byte that happened to be in the buffer could hide a missing
  // terminator. Five bytes leave room for four characters and the end.
  std::memset(small, 'X', sizeof small);
  VHostInfo::GetProcessorBrandString(small, sizeof small);
  EXPECT_LE(std::strlen(small), 4u);
}

}  // namespace
