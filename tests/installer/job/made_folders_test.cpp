// The ledger's folder lines: the folders that hold a record, noted by its uninstall just before it
// removes the record. A later run's end removes each such folder whose record is gone when it is
// still the folder noted (device and inode) and empty, the deepest first, and the line goes
// whatever it finds; while the record is there the line stays, through compaction too. A build
// that knows no folder line reads it as a stack holding only its record's mark.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/registry_ledger.h"
#include "app/sandbox_support.h"
#include "installer/job/path_scope.h"
#include "installer/job/run_ledger.h"
#include "installer/ledger/ledger.h"
#include "installer/ledger/ledger_lines.h"

namespace {

namespace fs = std::filesystem;

class MadeFoldersTest : public ::testing::Test {
 protected:
  MadeFoldersTest() {
    fs::create_directories(Logs());
    testsupport::WriteFile(Record(), "the record");
    // The ledger's folder is there (folder lines never make it).
    fs::create_directories(fs::path(Ledger()).parent_path());
  }
  fs::path Product() const { return m_box.Root() / "opt/Product"; }
  fs::path Logs() const { return Product() / "Logs"; }
  fs::path Record() const { return Logs() / "Product_uninstaller.tus"; }
  static std::string Ledger() { return VApplication::VRegistryLedger::LedgerPath(); }

  // The record's uninstall notes the folders that hold it (the deepest last, as it removes them).
  void NoteTheRecordsFolders() {
    CPathScope scope;
    scope.roots = {m_box.Root().string()};
    CRunLedger run(Record().string(), [](const std::string&, bool) {});
    run.NoteFoldersOfTheRecord({Logs().string(), Product().string()}, scope);
    run.End();
  }
  // A later run's end (another product's): what it said.
  std::vector<std::string> EndALaterRun() {
    std::vector<std::string> said;
    CRunLedger run("", [&said](const std::string& line, bool) { said.push_back(line); });
    run.Get();
    run.End();
    return said;
  }

  testsupport::Sandbox m_box;
};

TEST_F(MadeFoldersTest, ALaterRunRemovesWhatIsStillTheFolderMadeAndEmptyOnceTheRecordIsGone) {
  struct Case {
    const char* what;
    void (*after)(const fs::path& product);  // what happened after the uninstall was ended
    bool logsGo;
    bool productGoes;
  } cases[] = {
      {"both left empty", [](const fs::path&) {}, true, true},
      {"the record's folder removed already",
       [](const fs::path& product) { fs::remove(product / "Logs"); }, true, true},
      {"the user put a file into the product's folder",
       [](const fs::path& product) { testsupport::WriteFile(product / "notes.txt", "mine"); }, true,
       false},
      {"the record's folder replaced by another one",
       [](const fs::path& product) {
         // (Made while the first is there, so that it is another inode.)
         fs::rename(product / "Logs", product / "Old");
         fs::create_directory(product / "Logs");
         fs::remove(product / "Old");
       },
       false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::create_directories(Logs());
    testsupport::WriteFile(Record(), "the record");
    NoteTheRecordsFolders();
    // While the record is there its lines stay and nothing is removed.
    EXPECT_TRUE(EndALaterRun().empty());
    ASSERT_TRUE(fs::exists(Logs()));
    ASSERT_TRUE(fs::exists(Ledger()));
    // The uninstall removed the record and was ended there.
    fs::remove(Record());
    c.after(Product());
    const std::vector<std::string> said = EndALaterRun();
    EXPECT_EQ(fs::exists(Logs()), !c.logsGo);
    EXPECT_EQ(fs::exists(Product()), !c.productGoes);
    // Each folder removed is named, with the record whose uninstall left it.
    const std::string named = said.empty() ? "" : said.back();
    if (c.productGoes) {
      ASSERT_FALSE(said.empty());
      EXPECT_EQ(named, "removed   [Folder]," + Product().string() +
                           " (left empty by the uninstall of " + Record().string() +
                           ", which was ended before it removed it)");
    }
    // Either way the lines went, and the ledger with them.
    EXPECT_FALSE(fs::exists(Ledger())) << testsupport::ReadFile(Ledger());
    std::error_code error;
    fs::remove_all(Product(), error);
  }
}

// Compaction (many lines no stack holds any more) keeps a folder line whose record is there; a
// ledger that then holds nothing else stays until the record goes.
TEST_F(MadeFoldersTest, CompactionKeepsTheLineOfARecordThatIsThere) {
  NoteTheRecordsFolders();
  {
    CLedger ledger("");
    for (int i = 0; i < 200; ++i) {
      CSharedPath path;
      path.file = false;
      path.key = "Software\\Gone";
      path.name = "V" + std::to_string(i);
      ASSERT_TRUE(ledger.Append(path));
    }
  }
  const std::string text = testsupport::ReadFile(Ledger());
  EXPECT_EQ(text.find("Software\\Gone"), std::string::npos) << text;
  EXPECT_NE(text.find(Logs().string() + "/\t"), std::string::npos) << text;
  EXPECT_NE(text.find(Product().string() + "/\t"), std::string::npos) << text;
  fs::remove(Record());
  EndALaterRun();
  EXPECT_FALSE(fs::exists(Product()));
  EXPECT_FALSE(fs::exists(Ledger()));
}

// What a build without folder lines makes of one: a stack line it reads, holding only the
// record's mark, with nothing to act on; once the record is gone it holds nothing.
TEST(MadeFolderLineTest, AnOlderReaderTakesItForAStackThatGoesWithItsRecord) {
  const CMadeFolder made = {"/opt/Product/Logs", 2049, 1234567, "/opt/Product/Logs/P.tus"};
  std::string line = LineOf(7, StackFields(MadeFolderStack(made)));
  line.pop_back();  // its end
  std::string_view number;
  CSharedPath read;
  ASSERT_TRUE(ReadStackLine(line, &number, &read)) << line;
  EXPECT_EQ(number, "7");
  CMadeFolder back;
  ASSERT_TRUE(ReadMadeFolder(read, &back));
  EXPECT_EQ(back.path, made.path);
  EXPECT_EQ(back.device, made.device);
  EXPECT_EQ(back.inode, made.inode);
  EXPECT_EQ(back.record, made.record);
  for (const RecordState state : {RecordState::kThere, RecordState::kGone}) {
    bool acts = true;
    const CSharedPath held = WithoutGoneRecords(read, {{made.record, state}}, &acts);
    EXPECT_FALSE(acts);
    EXPECT_EQ(held.Empty(), state == RecordState::kGone);
  }
  // No file's stack is read as a folder's.
  CSharedPath file;
  file.file = true;
  file.key = "/opt/Product/Logs";
  EXPECT_FALSE(IsMadeFolderStack(file));
  EXPECT_FALSE(ReadMadeFolder(file, &back));
}

}  // namespace
