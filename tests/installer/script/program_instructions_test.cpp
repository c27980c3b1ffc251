// The instructions that start programs, open files, register libraries and write shortcuts,
// with a program that records its argument vector and a library with both registration
// entries.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "foundation/core/object.h"
#include "installer/script/instructions.h"
#include "installer/script/script_test_support.h"
#include "platform/open_url.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;
using Rows = std::vector<std::string>;

// Waits up to five seconds for the file.
bool WaitForFile(const std::string& path) {
  // The steady clock keeps the limit at five seconds even when the system time is changed
  // meanwhile.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!fs::exists(path)) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The recorded arguments, without the process id line.
Rows RecordedArguments(const std::string& path) {
  // A file that cannot be opened gives an empty list. Argument lines are recorded in brackets, so
  // an argument beginning with "pid " is not mistaken for the process id line.
  Rows lines;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("pid ", 0) != 0) lines.push_back(line);
  }
  return lines;
}

// Expects the process id line to come first, as a word and a number. The result is 0 if the number
// cannot be read, so callers wait for the record before asking.
pid_t RecordedPid(const std::string& path) {
  std::ifstream in(path);
  std::string word;
  long pid = 0;
  in >> word >> pid;
  return static_cast<pid_t>(pid);
}

// Fixture that steers the recorder program and the registration library through environment
// variables, which started programs inherit. Instructions are parsed against a minimal script and
// write their rows and uninstall entries to m_log, which the tests then compare as exact texts.
class ProgramInstructionsTest : public scripttest::ScriptTest, public ::testing::Test {
 protected:
  ProgramInstructionsTest() {
    EXPECT_TRUE(Parse(scripttest::kHead + "{MainInstall}\n"));
    m_record = Root() + "/record.txt";
    setenv("ARGV_RECORD_FILE", m_record.c_str(), 1);
    setenv("REGISTRATION_RECORD_FILE", (Root() + "/registration.txt").c_str(), 1);
  }
  ~ProgramInstructionsTest() override {
    // The environment belongs to the whole process, so a sleep time or exit code left set would
    // reach the programs of the next test.
    for (const char* name : {"ARGV_RECORD_FILE", "ARGV_SLEEP_MS", "ARGV_EXIT_CODE",
                             "REGISTRATION_RECORD_FILE", "REGISTRATION_RESULT"}) {
      unsetenv(name);
    }
    platform::SetOpenerProgram("");
  }

  // The caller owns the returned instruction and wraps it in VOwned. A line that does not parse
  // marks the test as failed but does not end it, and the result is null. The log is attached here
  // because Execute writes its rows there.
  IInstallerInstruction* Make(const std::string& line) {
    IInstallerInstruction* instruction =
        ParseInstructionLine(VFoundation::VString(line.c_str()), &Parser());
    EXPECT_NE(instruction, nullptr) << line;
    if (instruction != nullptr) instruction->SetLog(&m_log);
    return instruction;
  }
  bool Run(const std::string& line) {
    // False stands for a line that did not parse as well as for a failed Execute; the first case
    // also leaves a failed expectation from Make.
    VFoundation::VOwned<IInstallerInstruction> instruction(Make(line));
    return instruction && instruction->Execute();
  }
  // Assigns into the same object, so an instruction holding the address of m_log stays valid.
  void Clear() { m_log = scripttest::RecordingLog(); }

  std::string m_record;
  scripttest::RecordingLog m_log;
};

// A non-zero exit code is still a successful instruction: 3 only shows up in the log, and Execute
// returns true.
TEST_F(ProgramInstructionsTest, SyncLaunchPassesTheFieldsAsTheArgumentVector) {
  setenv("ARGV_EXIT_CODE", "3", 1);
  const std::string program = ARGV_RECORDER;
  // No shell, no joined text, no change of '/': each field is one argument.
  ASSERT_TRUE(Run("ExecuteApplicationSync," + program + ",/S,, $A$ and b ,x;rm -rf /,\"q\""));
  // The empty second field stays an argument of its own. The third loses its outer blanks and has
  // $A$ replaced by 1, while the semicolon and the quotes arrive unchanged.
  EXPECT_EQ(RecordedArguments(m_record),
            (Rows{"[/S]", "[]", "[1 and b]", "[x;rm -rf /]", "[\"q\"]"}));
  EXPECT_EQ(m_log.rows, (Rows{"ok: ExecuteApplication. " + program + " exited with code 3",
                              "ok: ExecuteApplication. Src=" + program}));
  EXPECT_TRUE(m_log.entries.empty());
}

// Each case stops at a different check: a missing file, a file without execute permission, and a
// folder in place of a program.
TEST_F(ProgramInstructionsTest, ProgramsThatCannotStart) {
  WriteFile(Root() + "/script.sh", "#!/bin/sh\n");  // not executable
  const std::string program = ARGV_RECORDER;
  struct Case {
    std::string line;
    std::string row;
  } cases[] = {
      // Without a comma the text is taken untrimmed: the blank makes it a missing file.
      {"ExecuteApplication," + program + " ",
       "failure: ExecuteApplication. Application file " + program + "  doesnt exist"},
      {"ExecuteApplicationSync," + Root() + "/script.sh,a",
       "failure: ExecuteApplication. Cannot start " + Root() +
           "/script.sh: the program may not be executed"},
      {"ExecuteApplication," + Root() + ",a", "failure: ExecuteApplication. Cannot start " +
                                                  Root() + ": the program is not a regular file"},
  };
  for (const Case& c : cases) {
    Clear();
    EXPECT_FALSE(Run(c.line)) << c.line;
    // Must be an ASSERT, since front() on an empty vector is undefined.
    ASSERT_FALSE(m_log.rows.empty()) << c.line;
    EXPECT_EQ(m_log.rows.front(), c.row);
  }
  // One check after the loop covers all three cases, as a recorder started by any of them would
  // have left this file.
  EXPECT_FALSE(fs::exists(m_record));
}

// The recorder sleeps for 200 ms, so an Execute that waited for it could not return within the 150
// ms allowed below.
TEST_F(ProgramInstructionsTest, LaunchWithoutWaiting) {
  setenv("ARGV_SLEEP_MS", "200", 1);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(Run(std::string("ExecuteApplication,") + ARGV_RECORDER + ",one"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
  // Execute may return before the program has written anything, so the record has to be waited
  // for.
  ASSERT_TRUE(WaitForFile(m_record));
  EXPECT_EQ(RecordedArguments(m_record), Rows{"[one]"});
}

// The recorder writes its record before sleeping, so the file appears at once although the program
// stays for 20 seconds. That makes the file the sign that the program has started and that a wait
// is there to be cancelled.
TEST_F(ProgramInstructionsTest, CancelStopsTheWaitAndTheProgramKeepsRunning) {
  setenv("ARGV_SLEEP_MS", "20000", 1);
  VFoundation::VOwned<IInstallerInstruction> instruction(
      Make(std::string("ExecuteApplicationSync,") + ARGV_RECORDER));
  // Execute blocks until cancelled, so it needs its own thread. The future is declared after the
  // instruction and is destroyed first; its destructor waits for the thread, so the instruction
  // outlives the call even when an ASSERT leaves the test early.
  auto result = std::async(std::launch::async, [&] { return instruction->Execute(); });
  ASSERT_TRUE(WaitForFile(m_record));
  instruction->Cancel();
  // Five seconds is far below the program's 20, so a result in time can only come from the cancel.
  ASSERT_EQ(result.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_FALSE(result.get());
  const pid_t child = RecordedPid(m_record);
  // Signal 0 delivers nothing and only asks whether the process exists.
  EXPECT_EQ(kill(child, 0), 0);  // still running
  // Without this the sleeping program would outlive the test.
  kill(child, SIGKILL);
  // Read only after get() has returned, when the other thread no longer writes to the log.
  EXPECT_EQ(m_log.rows, (Rows{"failure: ExecuteApplication. Cancelled while waiting for " +
                                  std::string(ARGV_RECORDER) + "; the program keeps running",
                              "failure: ExecuteApplication. Src=" + std::string(ARGV_RECORDER)}));
}

// With the recorder as opener, the record shows what an opener would receive: outer blanks are
// trimmed, and the blank inside the name does not split the path.
TEST_F(ProgramInstructionsTest, ExecuteFileHandsThePathToTheOpener) {
  platform::SetOpenerProgram(ARGV_RECORDER);
  WriteFile(Root() + "/read me.txt", "text");
  ASSERT_TRUE(Run("ExecuteFile,  " + Root() + "/read me.txt  "));
  ASSERT_TRUE(WaitForFile(m_record));
  EXPECT_EQ(RecordedArguments(m_record), Rows{"[" + Root() + "/read me.txt]"});
  EXPECT_EQ(m_log.rows, Rows{"ok: ExecuteFile. Src=" + Root() + "/read me.txt"});
  Clear();
  EXPECT_FALSE(Run("ExecuteFile," + Root() + "/none.txt"));
  EXPECT_EQ(m_log.rows,
            Rows{"failure: ExecuteFile. Source file " + Root() + "/none.txt doesnt exist"});
}

// The record file tells whether the library's own entry was reached, apart from what the
// instruction reports. With result 1 the entry ran, yet the instruction fails and adds no
// uninstall entry; only a successful RegisterDLL adds one, of kind 4.
TEST_F(ProgramInstructionsTest, RegisterAndUnregisterLibraries) {
  const std::string library = REGISTRATION_LIBRARY;
  const std::string registration = Root() + "/registration.txt";
  WriteFile(Root() + "/not a library.so", "text");
  struct Case {
    std::string line;
    const char* result;  // REGISTRATION_RESULT
    bool succeeds;
    Rows rows;
    Rows entries;
    const char* recorded;
  } cases[] = {
      {"RegisterDLL," + library,
       "0",
       true,
       {"ok: CRegisterDLLInstruction. Registered DLL"},
       {"4," + library},
       "register\n"},
      {"RegisterDLL," + library,
       "1",
       false,  // S_FALSE is a failure
       {"failure: CRegisterDLLInstruction. Failed to Registered DLL"},
       {},
       "register\n"},
      {"UnRegisterDLL," + library,
       "0",
       true,
       {"ok: CUnRegisterDLLInstruction. Registered DLL"},
       {},
       "unregister\n"},
      {"RegisterDLL," + Root() + "/not a library.so",
       "0",
       false,
       {"failure: CRegisterDLLInstruction. Failed to aquire library handle"},
       {},
       ""},
      {"RegisterDLL," + Root(),
       "0",
       false,
       {"failure: CRegisterDLLInstruction. Failed to aquire library handle"},
       {},
       ""},
      {"UnRegisterDLL," + Root() + "/none.so",
       "0",
       false,
       {"failure: CUnRegisterDLLInstruction. Dll at path = " + Root() + "/none.so doesnt exist"},
       {},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line + " answering " + c.result);
    Clear();
    // Removed for each case, so that a record can only come from the line being run.
    fs::remove(registration);
    setenv("REGISTRATION_RESULT", c.result, 1);
    EXPECT_EQ(Run(c.line), c.succeeds);
    // Whole rows are compared, so the expected texts keep the instruction's exact wording and
    // spelling.
    EXPECT_EQ(m_log.rows, c.rows);
    EXPECT_EQ(m_log.entries, c.entries);
    EXPECT_EQ(fs::exists(registration) ? ReadFile(registration) : "", c.recorded);
  }
}

// The .lnk name given in the script becomes a .desktop file, and the target need not exist. In
// Exec, a $ or quote in the path gets two backslashes: one for quoting the argument, doubled by
// the escaping of string values in desktop entries. Path and Icon carry the text without escapes.
TEST_F(ProgramInstructionsTest, ShortcutsAreDesktopEntries) {
  fs::create_directories(Root() + "/Desktop");
  const std::string target = Root() + "/opt/Velmorin $HOME \"x\"/Velmorin";
  ASSERT_TRUE(
      Run("CreateShortcut," + Root() + "/Desktop/Velmorin.lnk," + target + ",Velmorin 1/2 100%"));
  const std::string entry = Root() + "/Desktop/Velmorin.desktop";
  EXPECT_FALSE(fs::exists(Root() + "/Desktop/Velmorin.lnk"));
  std::ifstream in(entry);
  Rows lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  EXPECT_EQ(lines, (Rows{"[Desktop Entry]", "Type=Application", "Name=Velmorin 1/2 100%",
                         "Exec=\"" + Root() + "/opt/Velmorin \\\\$HOME \\\\\"x\\\\\"/Velmorin\"",
                         "Path=" + Root() + "/opt/Velmorin $HOME \"x\"", "Icon=" + target}));
  // The row and the uninstall entry name the .desktop file actually written, so uninstalling finds
  // it.
  EXPECT_EQ(m_log.rows, Rows{"ok: CreateShortcut. Src=" + entry + " DST=" + target});
  EXPECT_EQ(m_log.entries, Rows{"0," + entry});

  // The folder is not created.
  Clear();
  EXPECT_FALSE(Run("CreateShortcut," + Root() + "/Menu/Velmorin.lnk,/bin/true,True"));
  EXPECT_FALSE(fs::exists(Root() + "/Menu"));
  // On failure the row keeps the .lnk path from the script, and no uninstall entry is added
  // because no file was made.
  EXPECT_EQ(m_log.rows, Rows{"failure: CreateShortcut. Failed to save output file, Src=" + Root() +
                             "/Menu/Velmorin.lnk DST=/bin/true"});
  EXPECT_TRUE(m_log.entries.empty());
}

}  // namespace
