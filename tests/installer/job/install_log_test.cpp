// The install log and the uninstall script, compared byte for byte with files written here.
#include "installer/job/install_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "foundation/core/exception.h"
#include "foundation/core/object.h"
#include "installer/script/parser.h"
#include "installer/script/script_test_support.h"
#include "platform/scoped_environment.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using VFoundation::VString;

// The rule is 252 characters without its newline: 9 dashes for the marker column, 240 for the text
// column and three plus signs. Row builds lines of the same width.
const std::string kRule = "+---------+" + std::string(240, '-') + "+\n";

// The marker is not padded here, so it must be exactly 9 characters. The text may have at most
// 240: with a longer one the unsigned subtraction wraps and the string constructor throws instead
// of cutting the text.
std::string Row(const char* marker, const std::string& text) {
  return std::string("|") + marker + "|" + text + std::string(240 - text.size(), ' ') + "|\n";
}

class RecordingList : public IInstallMessageList {
 public:
  void AddMessage(const VString& text) override { messages.emplace_back(text.CString()); }
  std::vector<std::string> messages;
};

// The log without its first line, which holds the date; that line is checked for its form.
std::string AfterDateLine(const std::string& log) {
  // Without a newline, end is npos: the pattern is tried on the whole text, and end + 1 wraps to
  // 0, so the caller gets the whole log back. EXPECT is used because the ASSERT macros need a
  // function that returns void.
  const size_t end = log.find('\n');
  EXPECT_NE(end, std::string::npos);
  EXPECT_TRUE(std::regex_match(log.substr(0, end),
                               std::regex("[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]\\d \\d{2}:\\d{2}:"
                                          "\\d{2} \\d{4}")))
      << log.substr(0, end);
  return log.substr(end + 1);
}

class InstallLogTest : public scripttest::ScriptTest, public ::testing::Test {
 protected:
  std::string Folder() const { return Root() + "/logs"; }
  std::string LogText() { return ReadFile(Folder() + "/Velmorin_installLog.log"); }
  std::string UninstallText() { return ReadFile(Folder() + "/Velmorin_uninstaller.tus"); }
};

const std::string kUninstallHead =
    "{TevrandInstallSystem}\n{UninstallScript}\nAPPLICATION_NAME,Velmorin\n\n\n";

TEST_F(InstallLogTest, BothFilesByteForByte) {
  fs::create_directories(Folder());
  VFoundation::VObjectArrayTmpl<CInstallerVariable> variables;
  variables.Add(VFoundation::VOwned<CInstallerVariable>(new CInstallerVariable("A", "1")).get());
  variables.Add(VFoundation::VOwned<CInstallerVariable>(
                    new CInstallerVariable("APPLICATION_NAME", "Velmorin"))
                    .get());
  VFoundation::VObjectArrayTmpl<CInstallerPage> pages;
  pages.Add(
      VFoundation::VOwned<CInstallerPage>(new CInstallerPage("DocumentView", "readme.txt")).get());
  VFoundation::VObjectArrayTmpl<CInstallerSection> sections;
  sections.Add(
      VFoundation::VOwned<CInstallerSection>(new CInstallerSection("Core", "The instrument", false))
          .get());
  sections.Add(
      VFoundation::VOwned<CInstallerSection>(new CInstallerSection("Extra", "More", true)).get());

  RecordingList list;
  const std::string longText(300, 'x');
  {
    // Both files are read after this block, because the closing rule of the table is expected only
    // once the log is released. The list is declared outside so that it outlives the log.
    VFoundation::VOwned<CInstallLog> log(new CInstallLog());
    ASSERT_TRUE(log->Open(VString(Folder().c_str()), VString("Velmorin")));
    log->DumpVariables(variables);
    log->DumpPages(pages);
    log->DumpSections(sections);
    log->WriteTableHeader();
    log->SetMessageList(&list);
    // True leaves the marker column blank, false writes Failure. The 300-character text is cut to
    // 240 in the table but reaches the list whole.
    log->WriteRow(VString("ten chars!"), true);
    log->WriteRow(VString(longText.c_str()), false);
    // A line break would split the table row, so the file gets "two lines" with a space, while the
    // list receives the text unchanged.
    log->WriteException(VString("two\nlines"));
    log->WriteUninstallEntry(VString("/opt/V/a.txt"), kUninstallFile);
    log->WriteUninstallEntry(VString("/opt/V"), kUninstallFolder);
    log->WriteUninstallEntry(VString("Software\\V,Path,/opt/V"), kUninstallRegistry);
    log->WriteUninstallEntry(VString("/opt/V/shared.so"), kUninstallShared);
    log->WriteUninstallEntry(VString("/opt/V/lib.so"), kUninstallRegisterDLL);
    log->WriteUninstallEntry(VString("/opt/V/five"), 5);  // no kind: nothing
    // The script holds one entry to a line, so the part after the break would read as a [File]
    // entry of its own. The log refuses the whole entry, leaves the script as it was and reports
    // an Exception row and a list message.
    log->WriteUninstallEntry(VString("/opt/V/x\n[File],/etc/passwd"), kUninstallFile);
  }  // released: closed

  // Names are padded to 25 characters before the two tabs. Section descriptions are padded to 75,
  // so "The instrument" (14) takes 61 spaces and "More" (4) takes 71. The last column is 25 wide:
  // "Optional" and 17 spaces, or blanks alone.
  const std::string expectedLog =
      "\n\n\nVARIABLES DECLARED ------------------------------------------\n\n"
      "A                        \t\t1\n"
      "APPLICATION_NAME         \t\tVelmorin\n"
      "\n--------------------------------------------------------------\n"
      "\n\n\nPAGES DECLARED ----------------------------------------------\n\n"
      "DocumentView             \t\treadme.txt\n"
      "\n--------------------------------------------------------------\n"
      "\n\n\nSECTIONS DECLARED -------------------------------------------\n\n"
      "Core                     \t\tThe instrument" +
      std::string(61, ' ') + "\t\t" + std::string(25, ' ') + "\n" +
      "Extra                    \t\tMore" + std::string(71, ' ') + "\t\tOptional" +
      std::string(17, ' ') + "\n" +
      "\n--------------------------------------------------------------\n\n\n\n" + kRule +
      Row("  Error  ", "  Instruction Description") + kRule + Row("         ", "ten chars!") +
      Row(" Failure ", std::string(240, 'x')) + Row("Exception", "two lines") +
      Row("Exception", "Refused an uninstall entry holding a line break") + kRule;
  const std::string log = LogText();
  EXPECT_EQ(AfterDateLine(log), expectedLog);
  // Starts at the first rule, since the date line and the dumps have other lengths. The length
  // leaves out the newline: 1 + 9 + 1 + 240 + 1 = 252.
  size_t start = log.find("+---------+");
  for (size_t end; (end = log.find('\n', start)) != std::string::npos; start = end + 1) {
    EXPECT_EQ(end - start, 252u);  // every table line
  }

  EXPECT_EQ(UninstallText(), kUninstallHead +
                                 "[File],/opt/V/a.txt\n"
                                 "[Folder],/opt/V\n"
                                 "[Registry],Software\\V,Path,/opt/V\n"
                                 "[Shared],/opt/V/shared.so\n"
                                 "[RegisterDLL],/opt/V/lib.so\n");
  EXPECT_EQ(list.messages,
            (std::vector<std::string>{"ten chars!", longText, "two\nlines",
                                      "Refused an uninstall entry holding a line break"}));
}

// What the installer does when the install starts, twice: one log (the second run's), one
// uninstall script with two heads, the created log folder as the first entry.
TEST_F(InstallLogTest, TwoRunsOfTheInstallersOpening) {
  // Only the parent is made here. The logs folder is left to the first run, which therefore
  // records it; the second run finds it in place and adds just its head.
  fs::create_directories(Root() + "/opt");
  ASSERT_TRUE(Parse(scripttest::kHead.substr(0, scripttest::kHead.find("{Pages}")) +
                    "APPLICATION_LOGPATH,$B$/logs\n{Pages}\n{MainInstall}\n"));
  // B is added after parsing, so the $B$ in the log path has to be resolved when CreateInstallLog
  // uses it.
  Parser().AddVariable("B", (Root() + "/opt").c_str());
  const std::string folder = Root() + "/opt/logs";
  for (int run = 0; run < 2; ++run) {
    VFoundation::VOwned<CInstallLog> log(CreateInstallLog(Parser(), nullptr));
    log->WriteRow(VString(run == 0 ? "first" : "second"), true);
  }
  // The log is started afresh by the second run, but the uninstall script is appended to, so the
  // folder entry of the first run is not lost.
  const std::string log = ReadFile(folder + "/Velmorin_installLog.log");
  EXPECT_EQ(log.find("first"), std::string::npos);
  EXPECT_NE(log.find(Row("         ", "second")), std::string::npos);
  EXPECT_EQ(ReadFile(folder + "/Velmorin_uninstaller.tus"),
            kUninstallHead + "[Folder]," + folder + "\n" + kUninstallHead);
}

// A root that is not there yet is made with the log's folders, each recorded, and a start that
// does not go ahead takes every one of them back.
TEST_F(InstallLogTest, ARootNotMadeYetIsMadeWithTheLogsFoldersAndTakenBackWithThem) {
  const std::string root = Root() + "/fresh";
  const testsupport::ScopedEnvironment sandbox("TEVRAND_ROOT", root.c_str());
  const std::string folder = root + "/opt/logs";
  {
    VFoundation::VOwned<CInstallLog> log(new CInstallLog());
    ASSERT_TRUE(log->Open(VString(folder.c_str()), VString("Velmorin"))) << log->GetOpenError();
    // This reads the script while the log is still open, so the entries must already have reached
    // the file. They run from the outermost folder inward, the order in which folders have to be
    // made.
    EXPECT_EQ(ReadFile(folder + "/Velmorin_uninstaller.tus"),
              kUninstallHead + "[Folder]," + root + "\n[Folder]," + root + "/opt\n[Folder]," +
                  folder + "\n");
    log->Abandon();
  }
  EXPECT_FALSE(fs::exists(root));
  // A default-constructed directory_iterator is the end iterator, so equality means that nothing
  // at all is left below the test's root.
  EXPECT_EQ(fs::directory_iterator(Root()), fs::directory_iterator());
}

// The log folders the install makes are not writable for everyone: the umask applies.
TEST_F(InstallLogTest, TheLogFoldersFollowTheUmask) {
  ASSERT_TRUE(Parse(scripttest::kHead.substr(0, scripttest::kHead.find("{Pages}")) +
                    "APPLICATION_LOGPATH," + Root() + "/opt/V/logs\n{Pages}\n{MainInstall}\n"));
  // The umask belongs to the whole process, so the old value is put back before the checks.
  // Setting 022 makes the result independent of the caller's own setting: a folder requested with
  // 0777 ends up as 0755.
  const mode_t previous = umask(022);
  { VFoundation::VOwned<CInstallLog> log(CreateInstallLog(Parser(), nullptr)); }
  umask(previous);
  for (const char* folder : {"/opt", "/opt/V", "/opt/V/logs"}) {
    const fs::perms perms = fs::status(Root() + folder).permissions();
    EXPECT_EQ(perms & (fs::perms::group_write | fs::perms::others_write), fs::perms::none)
        << folder;
  }
}

TEST_F(InstallLogTest, AnInstallWithoutItsRecordDoesNotStart) {
  const std::string head = scripttest::kHead.substr(0, scripttest::kHead.find("{Pages}"));
  // No log path.
  ASSERT_TRUE(Parse(scripttest::kHead + "{MainInstall}\n"));
  try {
    VFoundation::VOwned<CInstallLog> log(CreateInstallLog(Parser(), nullptr));
    // Reached only when nothing was thrown; without it the test would pass on an install that
    // starts.
    ADD_FAILURE();
  } catch (VFoundation::VException& exception) {
    EXPECT_STREQ(
        exception.GetDescriptionText().CString(),
        "The application name or log path is NULL. Impossible to start thread without it!");
  }
  // A log file that cannot be opened (a folder stands where it goes).
  ASSERT_TRUE(Parse(head + "APPLICATION_LOGPATH," + Root() + "/logs\n{Pages}\n{MainInstall}\n"));
  fs::create_directories(Root() + "/logs/Velmorin_installLog.log");
  try {
    VFoundation::VOwned<CInstallLog> log(CreateInstallLog(Parser(), nullptr));
    ADD_FAILURE();
  } catch (VFoundation::VException& exception) {
    EXPECT_EQ(std::string(exception.GetDescriptionText().CString()),
              "Cannot open the install log and the uninstall record of Velmorin in " + Root() +
                  "/logs. The installation was not started");
  }
  // A folder that cannot be made.
  testsupport::WriteFile(Root() + "/file", "x");
  // The log path runs through a regular file, so no folder can be made below it.
  ASSERT_TRUE(
      Parse(head + "APPLICATION_LOGPATH," + Root() + "/file/logs\n{Pages}\n{MainInstall}\n"));
  EXPECT_THROW(VFoundation::VOwned<CInstallLog>(CreateInstallLog(Parser(), nullptr)),
               VFoundation::VException);
}

// A pipe, a device or a link where the log or the record goes is not written through and
// does not hold the start up: the install is not started, and what the link points to stays.
TEST_F(InstallLogTest, ALogOrRecordThatIsNoFileDoesNotStartTheInstall) {
  const std::string head = scripttest::kHead.substr(0, scripttest::kHead.find("{Pages}"));
  ASSERT_TRUE(Parse(head + "APPLICATION_LOGPATH," + Folder() + "\n{Pages}\n{MainInstall}\n"));
  const std::string canary = Root() + "/canary.txt";
  // In each of the six rounds one of the two files is replaced and the place of the other stays
  // empty, so a check that covers just one of them shows up.
  for (const char* name : {"Velmorin_uninstaller.tus", "Velmorin_installLog.log"}) {
    for (const char* kind : {"pipe", "device", "link"}) {
      SCOPED_TRACE(std::string(name) + " as a " + kind);
      // Removing a link deletes the link and not its target, so the clean-up between rounds leaves
      // the canary alone.
      fs::remove_all(Folder());
      fs::create_directories(Folder());
      testsupport::WriteFile(canary, "the user's file");
      const std::string path = Folder() + "/" + name;
      if (std::string(kind) == "pipe") {
        // Opening a pipe for writing blocks by default until a reader comes, so an open that
        // ignores the file type would hang here rather than fail.
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
      } else {
        // The device round uses a link as well. Writes to /dev/zero succeed and are discarded, so
        // a log opened there would seem to work and keep no record.
        fs::create_symlink(std::string(kind) == "device" ? "/dev/zero" : canary, path);
      }
      EXPECT_THROW(VFoundation::VOwned<CInstallLog>(CreateInstallLog(Parser(), nullptr)),
                   VFoundation::VException);
      EXPECT_EQ(ReadFile(canary), "the user's file");
    }
  }
}

}  // namespace
