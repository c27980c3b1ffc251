// Files, folders and disks.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/core/exception.h"
#include "foundation/core/log.h"
#include "foundation/io/file_manager.h"

using namespace VFoundation;
namespace fs = std::filesystem;

namespace {

// Runs the file, folder and disk calls against real files in a temporary folder, and checks the
// pooled file records, the drive list and the shared manager beside them. Tests that touch files
// use this fixture, which gives them an empty folder before the body and deletes it afterwards.
// Listings and records are reference counted, so a test calls Release on what it receives or
// creates, while file contents come back in a VObjectRef. The drive list, the record pool and the
// default manager outlive a single test, so their tests first set or measure the state they
// compare with.
class FileManagerTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name together keep parallel runs and other tests out of this
    // folder.
    m_root =
        fs::temp_directory_path() / ("velmorin_fm_" + std::to_string(getpid()) + "_" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what a run with the same id left behind if it ended before TearDown; a missing path
    // is no error here.
    fs::remove_all(m_root);
    fs::create_directories(m_root);
  }
  void TearDown() override { fs::remove_all(m_root); }

  // Creates the file or empties an existing one. The stream closes on return, so the bytes can be
  // read back at once, and zero bytes inside the string are written too.
  void Touch(const fs::path& p, const std::string& bytes = "") {
    std::ofstream out(p, std::ios::binary);
    out << bytes;
  }

  static std::vector<std::string> Paths(VFileInfoArray* list) {
    std::vector<std::string> paths;
    for (int32_t i = 0; i < list->Count(); ++i) paths.emplace_back(list->At(i)->GetPath());
    return paths;
  }

  fs::path m_root;
};

TEST_F(FileManagerTest, ExistenceAndFolderTests) {
  Touch(m_root / "f");
  bool folder = true;
  EXPECT_TRUE(VFileManager::FileExistsAtPath((m_root / "f").c_str(), &folder));
  EXPECT_FALSE(folder);
  EXPECT_TRUE(VFileManager::FileExistsAtPath(m_root.c_str(), &folder));
  EXPECT_TRUE(folder);
  // Set to true so that the false below proves a missing path overwrites the flag instead of
  // leaving it alone.
  folder = true;
  EXPECT_FALSE(VFileManager::FileExistsAtPath((m_root / "missing").c_str(), &folder));
  EXPECT_FALSE(folder);
  EXPECT_FALSE(VFileManager::FileExistsAtPath(nullptr));
  EXPECT_TRUE(VFileManager::IsDirectoryAtPath(m_root.c_str()));
  EXPECT_FALSE(VFileManager::IsDirectoryAtPath((m_root / "f").c_str()));
  EXPECT_EQ(VFileManager::PathSeparator(), '/');
}

TEST(FileManager, SeparatorsAreNormalisedToSlashes) {
  char path[] = "a/b\\c/";
  // Whatever the name says, backslashes become forward slashes: "a/b\c/" turns into "a/b/c/". The
  // text is edited in place, hence the writable array.
  VFileManager::ConvertSlashesToBackslashes(path);
  EXPECT_STREQ(path, "a/b/c/");
  VFileManager::ConvertSlashesToBackslashes(nullptr);
}

TEST_F(FileManagerTest, CreateDirectoryMakesEveryMissingFolder) {
  const fs::path target = m_root / "x" / "y";
  EXPECT_TRUE(VFileManager::CreateDirectoryAtPath(target.c_str()));
  EXPECT_TRUE(fs::is_directory(m_root / "x"));
  EXPECT_TRUE(fs::is_directory(target));
  // Both exist: true, nothing created.
  EXPECT_TRUE(VFileManager::CreateDirectoryAtPath((target.string() + "//").c_str()));
  // A file in the way stops it.
  Touch(m_root / "file");
  EXPECT_FALSE(VFileManager::CreateDirectoryAtPath((m_root / "file" / "sub").c_str()));
  EXPECT_FALSE(VFileManager::CreateDirectoryAtPath(""));
}

TEST_F(FileManagerTest, CreateDirectoryKeepsRelativePathsRelative) {
  const fs::path previous = fs::current_path();
  // The working directory belongs to the whole process, so it is put back before the result is
  // checked through the absolute root.
  fs::current_path(m_root);
  EXPECT_TRUE(VFileManager::CreateDirectoryAtPath("rel/a"));
  fs::current_path(previous);
  EXPECT_TRUE(fs::is_directory(m_root / "rel" / "a"));
}

TEST_F(FileManagerTest, SortedListingPutsFoldersFirstThenBytesOrder) {
  Touch(m_root / "B.txt", "bb");
  Touch(m_root / "a.txt", "a");
  // This name is missing from the expected list below: the listing leaves the "._" entry out.
  Touch(m_root / "._x");
  fs::create_directory(m_root / "z");
  VFileInfoArray* list =
      VFileManager::DirectoryContentsAtPath(m_root.c_str(), nullptr, true, false);
  ASSERT_NE(list, nullptr);
  // The folder "z" leads although its name sorts last; then 'B' (66) comes before 'a' (97), since
  // bytes are compared without folding case. The false passed last gives bare names, where true
  // gives full paths.
  EXPECT_EQ(Paths(list), (std::vector<std::string>{"z", "B.txt", "a.txt"}));
  EXPECT_TRUE(list->At(0)->m_isDirectory);
  EXPECT_FALSE(list->At(1)->m_isDirectory);
  EXPECT_EQ(list->At(1)->m_size, 2u);
  EXPECT_TRUE(list->At(1)->m_exists);
  EXPECT_TRUE(list->At(1)->m_isWritable);
  // A Windows file time: after 2020-01-01 (132223104000000000).
  EXPECT_GT(list->At(1)->m_lastWritten, 132223104000000000ull);
  list->Release();
}

TEST_F(FileManagerTest, ListingByExtensionIgnoresCaseAndDropsFolders) {
  Touch(m_root / "B.txt");
  Touch(m_root / "a.txt");
  Touch(m_root / "c.wav");
  // A file merely called "txt" has no extension, so it must not match.
  Touch(m_root / "txt");
  fs::create_directory(m_root / "d.txt");
  VFileInfoArray* list = VFileManager::DirectoryContentsAtPath(m_root.c_str(), "TXT", true, true);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(Paths(list),
            (std::vector<std::string>{(m_root / "B.txt").string(), (m_root / "a.txt").string()}));
  list->Release();
}

TEST_F(FileManagerTest, ReadOnlyEntryIsNotWritable) {
  Touch(m_root / "ro");
  // No write bit is left for anyone. TearDown can still delete the file, because deletion depends
  // on the folder's permissions.
  chmod((m_root / "ro").c_str(), 0444);
  VFileInfoArray* list =
      VFileManager::DirectoryContentsAtPath(m_root.c_str(), nullptr, false, false);
  ASSERT_EQ(list->Count(), 1);
  EXPECT_FALSE(list->At(0)->m_isWritable);
  list->Release();
}

TEST_F(FileManagerTest, MissingFolderGivesNullAndTwoLogLines) {
  // Must exist before the call, so that the lines logged by it are caught.
  VLogCapture capture;
  const std::string missing = (m_root / "nope").string();
  EXPECT_EQ(VFileManager::DirectoryContentsAtPath(missing.c_str(), nullptr, true, true), nullptr);
  EXPECT_EQ(capture.Lines(),
            (std::vector<std::string>{
                "VFileManager::DirectoryContentsAtPath: Directory does not exist:\n",
                "  " + missing + "\n"}));
}

TEST_F(FileManagerTest, EmptyFolderGivesAnEmptyList) {
  VFileInfoArray* list = VFileManager::DirectoryContentsAtPath(m_root.c_str(), nullptr, true, true);
  // An empty folder gives a list with no entries, which callers can tell from the null of a
  // missing folder.
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->Count(), 0);
  list->Release();
}

TEST_F(FileManagerTest, ContentsOfFilesEmptyFilesAndMissingFiles) {
  // The explicit length keeps the zero byte and the "c" after it; built from the literal alone,
  // the string would stop at "ab".
  Touch(m_root / "data", std::string("ab\0c", 4));
  VObjectRef<VData> data = VFileManager::ContentsAtPath((m_root / "data").c_str());
  ASSERT_NE(data.Get(), nullptr);
  ASSERT_EQ(data->GetLength(), 4);
  EXPECT_EQ(std::string(static_cast<const char*>(data->GetPtr()), 4), std::string("ab\0c", 4));

  Touch(m_root / "empty");
  VObjectRef<VData> empty = VFileManager::ContentsAtPath((m_root / "empty").c_str());
  ASSERT_NE(empty.Get(), nullptr);
  EXPECT_EQ(empty->GetLength(), 0);

  EXPECT_EQ(VFileManager::ContentsAtPath((m_root / "missing").c_str()).Get(), nullptr);
  EXPECT_EQ(VFileManager::ContentsAtPath(m_root.c_str()).Get(), nullptr);  // a folder is no file
}

TEST_F(FileManagerTest, ContentsThatCannotReachMemoryThrowIdentifierOne) {
  // A sparse file longer than a data can hold.
  const fs::path big = m_root / "big";
  Touch(big);
  // The length is 2147483664, 17 more than the largest signed 32-bit number. The file must exist
  // before it can be resized, hence the Touch.
  fs::resize_file(big, (1ull << 31) + 16);
  try {
    VFileManager::ContentsAtPath(big.c_str());
    FAIL() << "no exception";
  } catch (VException& e) {
    EXPECT_EQ(e.GetIdentifier(), 1);
    EXPECT_EQ(e.GetSource(), nullptr);
    // A null source is printed as "Unknown", and an empty description leaves nothing after "descr:
    // ".
    EXPECT_STREQ(e.Description().CString(), "Exception id: 1 src: Unknown descr: ");
  }
}

TEST_F(FileManagerTest, RemoveItem) {
  Touch(m_root / "gone");
  EXPECT_TRUE(VFileManager::RemoveItemAtPath((m_root / "gone").c_str()));
  EXPECT_FALSE(fs::exists(m_root / "gone"));
  fs::create_directory(m_root / "full");
  Touch(m_root / "full" / "x");
  // Removal does not descend into folders: one that still holds an entry is refused.
  EXPECT_FALSE(VFileManager::RemoveItemAtPath((m_root / "full").c_str()));
}

TEST(FileInfo, PooledRecordKeepsItsOldPathUntilOverwritten) {
  VFileInfo* info = VFileInfo::NewFileInfo();
  info->SetPath("old/path");
  // Counted while the record is still in use, so its release must add exactly one.
  const int32_t before = VFileInfo::PoolCount();
  info->Release();
  EXPECT_EQ(VFileInfo::PoolCount(), before + 1);
  // The record can still be read after its last release because the pool keeps the object instead
  // of deleting it.
  EXPECT_TRUE(info->IsInPool());
  VFileInfo* again = VFileInfo::NewFileInfo();
  EXPECT_EQ(again, info);
  EXPECT_FALSE(again->IsInPool());
  EXPECT_EQ(again->GetRetainCount(), 1);
  // Reuse does not clear the path, so whoever takes a record from the pool must set it before
  // relying on it.
  EXPECT_STREQ(again->GetPath(), "old/path");
  again->Release();
}

TEST(FileInfo, PathIsCutTo259Characters) {
  VFileInfo* info = VFileInfo::NewFileInfo();
  const std::string longPath(400, 'q');
  info->SetPath(longPath.c_str());
  EXPECT_EQ(std::string(info->GetPath()), std::string(259, 'q'));
  info->Release();
}

TEST(FileInfo, DeepCopyOfAListCopiesTheRecords) {
  VFileInfoArray* list = new VFileInfoArray();
  VFileInfo* info = VFileInfo::NewFileInfo();
  info->SetPath("p");
  info->m_isDirectory = true;
  info->m_size = 9;
  list->Add(info);
  // Gives up the test's own reference; the one held by the list keeps the record alive for the
  // checks below.
  info->Release();
  VObjectContainer* copy = list->DeepCopy();
  auto* typed = dynamic_cast<VFileInfoArray*>(copy);
  ASSERT_NE(typed, nullptr);
  ASSERT_EQ(typed->Count(), 1);
  // Different pointers show that the records themselves were copied, not just referenced again.
  EXPECT_NE(typed->At(0), list->At(0));
  EXPECT_STREQ(typed->At(0)->GetPath(), "p");
  EXPECT_TRUE(typed->At(0)->m_isDirectory);
  EXPECT_EQ(typed->At(0)->m_size, 9u);
  copy->Release();
  list->Release();
}

TEST(DiskInfo, NewRecordDescribesItselfAsUnknown) {
  VDiskInfo* disk = new VDiskInfo();
  EXPECT_STREQ(disk->Description().CString(), "VolumeName [Unknown], Size [0], Free [0]");
  EXPECT_TRUE(disk->ReadFromSystem("/"));
  EXPECT_GT(disk->m_totalBytes, 0u);
  // The sum may fall short of the total, as file systems can reserve blocks that ordinary users
  // cannot get.
  EXPECT_EQ(disk->m_usedBytes + disk->m_freeBytesAvailable <= disk->m_totalBytes, true);
  disk->Release();
}

TEST(DiskInfo, DriveListHoldsTheRootAndIsBuiltOnce) {
  // Another test in the same process may have built the list already, so it is dropped to start
  // from null.
  VDiskInfo::ReleaseDriveList();
  EXPECT_EQ(VDiskInfo::DriveList(), nullptr);
  VDiskInfo::BuildDriveList();
  VObjectArray* list = VDiskInfo::DriveList();
  ASSERT_NE(list, nullptr);
  bool hasRoot = false;
  for (int32_t i = 0; i < list->Count(); ++i) {
    hasRoot = hasRoot || static_cast<VString*>(list->ObjectAtIndex(i))->IsEqualToCString("/");
  }
  EXPECT_TRUE(hasRoot);
  VDiskInfo::BuildDriveList();
  // The same pointer shows that a second build keeps the existing list.
  EXPECT_EQ(VDiskInfo::DriveList(), list);
  VDiskInfo::ReleaseDriveList();
  VDiskInfo::ReleaseDriveList();
  EXPECT_EQ(VDiskInfo::DriveList(), nullptr);
}

TEST(FileManager, DefaultManagerIsSharedUntilReleased) {
  VFileManager* a = VFileManager::DefaultManager();
  EXPECT_EQ(VFileManager::DefaultManager(), a);
  VFileManager::ReleaseDefaultManager();
  VFileManager::ReleaseDefaultManager();
  VFileManager* b = VFileManager::DefaultManager();
  // Not compared with the first pointer, since a new manager may be allocated at the same address.
  EXPECT_NE(b, nullptr);
  VFileManager::ReleaseDefaultManager();
}

}  // namespace
