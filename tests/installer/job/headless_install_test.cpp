// The install without a window: choosing sections, a whole run with its log, bad input and an
// interrupted install.
#include "installer/job/headless_install.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "installer/framework/file_operations.h"
#include "installer/script/ploven_streams.h"
#include "installer/script/script_test_support.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;

// Runs scripts in a folder of their own: payloads and logs lie under Root(), and "opt" is the
// install's target. Install() leaves the printed lines in m_out, while Rows() reads the log file
// from disk.
class HeadlessInstallTest : public scripttest::ScriptTest, public ::testing::Test {
 protected:
  HeadlessInstallTest() {
    m_options.progressPeriod = 0.01;
    // The target must exist even when nothing gets installed, since fs::is_empty throws for a
    // missing path.
    fs::create_directories(At("opt"));
  }
  // The hook is static and the tests' hooks capture local variables by reference, so one left in
  // place would touch dead variables during a later test's copy.
  ~HeadlessInstallTest() override { VInstall::VFileManager::SetCopyWriteHook(nullptr); }

  // Cuts the shared head off at {Pages}, adds the log folder as the last line before it, and then
  // writes the {Pages} heading anew, so the setting lands ahead of the pages.
  std::string Script(const std::string& sections, const std::string& pages = "") {
    return scripttest::kHead.substr(0, scripttest::kHead.find("{Pages}")) + "APPLICATION_LOGPATH," +
           Root() + "/logs\n{Pages}\n" + pages + "{MainInstall}\n" + sections;
  }
  // Runs the install; its printed lines go to m_out.
  int Install(const std::string& sections, const std::string& pages = "") {
    // EXPECT is used because ASSERT returns without a value, which a function returning int does
    // not allow.
    EXPECT_TRUE(Parse(Script(sections, pages)));
    std::FILE* out = std::tmpfile();
    const int result = RunHeadlessInstall(Parser(), m_options, out);
    m_out = scripttest::TakeOutput(out);
    return result;
  }
  // The rows of the log's table, without their padding.
  std::vector<std::string> Rows() {
    const std::string text = ReadFile(Root() + "/logs/Velmorin_installLog.log");
    std::vector<std::string> rows;
    // Starts at the table's first rule line. If there is none, start is npos, the loop ends at
    // once and the result is empty.
    size_t start = text.find("+---------+");
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      std::string line = text.substr(start, end - start);
      // rfind with position 0 is a test for the line's beginning. It drops the rule lines, which
      // start with '+', and the heading row. Trailing blanks and bars are then cut, so a message
      // that itself ended in '|' would lose it.
      if (line.rfind('|', 0) == 0 && line.rfind("|  Error  |", 0) != 0)
        rows.push_back(line.substr(0, line.find_last_not_of(" |") + 1));
    }
    return rows;
  }
  std::string At(const std::string& relative) const { return Root() + "/" + relative; }

  HeadlessInstallOptions m_options;
  std::string m_out;
};

// Naming a section to select turns the other optional ones off: "Docs" alone leaves Core, which is
// required, and drops Extra. With no names given, all three stay selected.
TEST_F(HeadlessInstallTest, ChoosingSections) {
  const std::string sections =
      "{Section},1,Core,d,Required\nNoOp\n{Section},2,Docs,d,Optional\nNoOp\n"
      "{Section},3,Extra,d,Optional\nNoOp\n";
  struct Case {
    std::vector<std::string> selected;
    std::vector<std::string> deselected;
    bool chosen;
    std::vector<bool> flags;
  } cases[] = {
      {{}, {}, true, {true, true, true}},
      {{"Docs"}, {}, true, {true, true, false}},
      {{}, {"Extra"}, true, {true, true, false}},
      {{}, {"Core"}, false, {}},     // not optional
      {{"Nothing"}, {}, false, {}},  // no such section
  };
  for (const Case& c : cases) {
    // A fresh parse for each case keeps the selection of the case before from showing through.
    ASSERT_TRUE(Parse(Script(sections)));
    m_options.selected = c.selected;
    m_options.deselected = c.deselected;
    std::FILE* sink = std::tmpfile();
    EXPECT_EQ(ChooseSections(Parser(), m_options, sink), c.chosen);
    std::fclose(sink);
    // Refused choices have an empty flags list, so their sections are not looked at.
    for (size_t i = 0; i < c.flags.size(); ++i) {
      EXPECT_EQ(Parser().GetSections().At(static_cast<int32_t>(i))->IsSelected(), c.flags[i]) << i;
    }
  }
}

TEST_F(HeadlessInstallTest, AWholeInstall) {
  WriteFile(At("payload/a.txt"), "a");
  // The result is 1, not -1, because the install did run; -1 is for one that was not started.
  ASSERT_EQ(Install("{Section},1,Core,d,Required\nCopyFile," + At("payload/a.txt") + "," +
                    At("opt/a.txt") + "\nCopyFile," + At("payload/missing.txt") + "," +
                    At("opt/b.txt") + "\nRebootRequired\n"),
            1);
  EXPECT_EQ(ReadFile(At("opt/a.txt")), "a");
  // One failed copy gives two rows, the instruction's own and the section's, which is why the
  // printed line below speaks of 2 failures. 511 is octal 777 written in decimal.
  EXPECT_EQ(Rows(),
            (std::vector<std::string>{
                "|         |CopyFile. Src=" + At("payload/a.txt") + ", Dst=" + At("opt/a.txt"),
                "|         |CopyFile. Permission change Dst=" + At("opt/a.txt") + " to 511",
                "| Failure |CopyFile. Source file " + At("payload/missing.txt") + " doesnt exist",
                "|Exception|Failed to execute CCopyFileInstruction instruction properly, "
                "in section Core"}));
  // The walk went on after the failed copy, and its end says so.
  EXPECT_NE(m_out.find("Progress: 100%\nInstallation finished with 2 failures (see " +
                       At("logs/Velmorin_installLog.log") + ")\n"),
            std::string::npos)
      << m_out;
  // RebootRequired stands after the failed copy, so this line also shows that the walk reached it.
  EXPECT_NE(m_out.find("Restart the computer to finish the install\n"), std::string::npos);
  // The log was closed: it ends with the rule line.
  const std::string log = ReadFile(At("logs/Velmorin_installLog.log"));
  // Searching from size - 2 passes over the final newline and finds the one before the last line.
  const size_t last = log.rfind('\n', log.size() - 2) + 1;
  EXPECT_EQ(log.substr(last), "+---------+" + std::string(240, '-') + "+\n");
}

TEST_F(HeadlessInstallTest, AFullDiskLeavesNoHalfWrittenFile) {
  WriteFile(At("payload/big.bin"), std::string(3 * VInstall::VFileManager::kCopyBlockBytes, 'b'));
  int blocks = 0;
  // The hook lets block 1 through and answers false for block 2 of 3, so the write fails with part
  // of the file already written.
  VInstall::VFileManager::SetCopyWriteHook([&blocks](size_t) { return ++blocks < 2; });
  EXPECT_EQ(Install("{Section},1,Core,d,Required\nCopyFile," + At("payload/big.bin") + "," +
                    At("opt/big.bin") + "\n"),
            1);
  // Neither the destination nor a temporary file may be left in the folder.
  EXPECT_TRUE(fs::is_empty(At("opt")));
  EXPECT_EQ(Rows().back(),
            "|Exception|Failed to execute CCopyFileInstruction instruction properly, in section "
            "Core");
}

// A signal during a long copy ends the install within a second: the copy stops between two
// blocks, the destination stays as it was (here: absent), nothing temporary is left, and the
// next copy never starts.
TEST_F(HeadlessInstallTest, AnInterruptedInstallStopsSoonAndSaysSo) {
  // 64 blocks at 50 ms each take at least 3.2 seconds, well above the one second allowed below, so
  // a copy that ignored the signal would fail the test.
  WriteFile(At("payload/big.bin"), std::string(64 * VInstall::VFileManager::kCopyBlockBytes, 'b'));
  int blocks = 0;
  VInstall::VFileManager::SetCopyWriteHook([&blocks](size_t) {
    // The install must have its own handler in place by now, because the default action of SIGTERM
    // would end the test process.
    if (++blocks == 1) std::raise(SIGTERM);  // as if sent while the first block is written
    // A slow disk: the whole copy would take far longer than a second.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return true;
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Install("{Section},1,Core,d,Required\nCopyFile," + At("payload/big.bin") + "," +
                    At("opt/big.bin") + "\nCopyFile," + At("payload/big.bin") + "," +
                    At("opt/second.bin") + "\n"),
            1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  // Fewer than 64 calls means that the first copy itself was broken off, not just the second one
  // skipped.
  EXPECT_LT(blocks, 64);
  EXPECT_TRUE(fs::is_empty(At("opt")));
  // The cancel is the last row, so the broken copy adds no failure row after it.
  EXPECT_EQ(Rows().back(), "|Exception|Installation cancelled");
  EXPECT_NE(m_out.find("Cancelling the installation\n"), std::string::npos) << m_out;
  EXPECT_NE(m_out.find("Installation failed\n"), std::string::npos) << m_out;
}

// Each piece has three sounds and an Info.txt. Size 0 allows two files a folder, so s0 and s1
// arrive but not s2; size 1 allows ten, so all three do. Info.txt arrives in both cases, and the
// .ploven streams come out as .wav files.
TEST_F(HeadlessInstallTest, KitPiecesChosenOnTheCommandLine) {
  for (const char* piece : {"Drums/Kit", "Drums/Snare", "Perc/Shaker"}) {
    for (int i = 0; i < 3; ++i) {
      scripttest::WriteStream(
          At("content/" + std::string(piece) + "/Soft/s" + std::to_string(i) + ".ploven"), i);
    }
    WriteFile(At("content/" + std::string(piece) + "/Info.txt"), piece);
  }
  const std::string page = "WexelKitPieceView,WEXEL,1," + At("content") +
                           ",Pick pieces,[{2:Small:Two a folder},{10:Full:All}]\n";
  const std::string section =
      "{Section},1,Core,d,Required\nPlovenCopyDirectory," + At("content") + "," + At("opt") + "\n";
  const std::string variable = "WEXEL," + At("opt") + "\n";
  auto script = [&](const std::string& pages) {
    std::string text = Script(section, pages);
    // Puts the WEXEL line right after the head's "A,1" line; 4 is the length of the text replaced.
    // If the head no longer held that line, find would give npos and replace would throw.
    text.replace(text.find("A,1\n"), 4, "A,1\n" + variable);
    return text;
  };
  struct Case {
    int size;
    // A piece can be named with a space or a slash between its folders: "Drums Kit" picks
    // Drums/Kit.
    std::vector<std::string> pieces;
    // An unknown size or piece gives -1 before anything is copied, so the list of files stays
    // empty.
    int result;
    std::vector<std::string> files;
  } cases[] = {
      {0,
       {"Drums Kit", "Perc/Shaker"},
       0,
       {"Drums/Kit/Info.txt", "Drums/Kit/Soft/s0.wav", "Drums/Kit/Soft/s1.wav",
        "Perc/Shaker/Info.txt", "Perc/Shaker/Soft/s0.wav", "Perc/Shaker/Soft/s1.wav"}},
      {1,
       {"Drums/Snare"},
       0,
       {"Drums/Snare/Info.txt", "Drums/Snare/Soft/s0.wav", "Drums/Snare/Soft/s1.wav",
        "Drums/Snare/Soft/s2.wav"}},
      {2, {}, -1, {}},              // no such install size
      {0, {"Drums Bell"}, -1, {}},  // no such piece
  };
  for (const Case& c : cases) {
    // Files left from the case before would otherwise be counted as this one's.
    fs::remove_all(At("opt"));
    fs::create_directories(At("opt"));
    m_options.kitSize = c.size;
    m_options.kitPieces = c.pieces;
    ASSERT_TRUE(Parse(script(page)));
    std::FILE* out = std::tmpfile();
    EXPECT_EQ(RunHeadlessInstall(Parser(), m_options, out), c.result) << c.size;
    m_out = scripttest::TakeOutput(out);
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(At("opt"))) {
      const std::string relative = fs::relative(entry.path(), At("opt")).string();
      if (entry.is_regular_file()) files.push_back(relative);
    }
    // Directory iteration has no fixed order, so the names are sorted before comparing.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, c.files) << m_out;
  }
  // Without the page the copy has no host and fails.
  fs::remove_all(At("opt"));
  fs::create_directories(At("opt"));
  // Clears the unknown piece "Drums Bell" left by the last case. The result expected here is 1, a
  // run with a failure, not the -1 of a refused choice.
  m_options = HeadlessInstallOptions();
  ASSERT_TRUE(Parse(script("")));
  std::FILE* out = std::tmpfile();
  EXPECT_EQ(RunHeadlessInstall(Parser(), m_options, out), 1);
  m_out = scripttest::TakeOutput(out);
  EXPECT_EQ(Rows().back(),
            "|Exception|Failed to execute CPlovenCopyDirectoryInstruction instruction properly, in "
            "section Core");
}

TEST_F(HeadlessInstallTest, AnInstallWhoseLogCannotOpenDoesNotStart) {
  // A folder with the name of the uninstaller file keeps the log from opening.
  fs::create_directories(At("logs/Velmorin_uninstaller.tus"));
  WriteFile(At("payload/a.txt"), "a");
  EXPECT_EQ(Install("{Section},1,Core,d,Required\nCopyFile," + At("payload/a.txt") + "," +
                    At("opt/a.txt") + "\n"),
            -1);
  // The source exists and the copy could have worked, so its absence shows that no instruction
  // ran.
  EXPECT_FALSE(fs::exists(At("opt/a.txt")));
  EXPECT_NE(m_out.find("The installation was not started"), std::string::npos) << m_out;
}

}  // namespace
