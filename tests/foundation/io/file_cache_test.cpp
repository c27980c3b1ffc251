// Values derived from files, kept while the files stay as they were.
#include "foundation/io/file_cache.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

using namespace VFoundation;
namespace fs = std::filesystem;

namespace {

class FileCacheTest : public testing::Test {
 protected:
  void SetUp() override {
    m_root =
        fs::temp_directory_path() / ("velmorin_fc_" + std::to_string(getpid()) + "_" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_root);
    fs::create_directories(m_root);
  }
  void TearDown() override { fs::remove_all(m_root); }

  std::string Write(const std::string& name, const std::string& text) {
    const fs::path path = m_root / name;
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }
  static VFileSnapshot Snapshot(const std::string& path) {
    VFileSnapshot snapshot;
    EXPECT_TRUE(VFileSnapshot::Take(path.c_str(), &snapshot)) << path;
    return snapshot;
  }
  // The file's modification time set back to what it was: only the bytes tell the change.
  static void KeepTime(const std::string& path, const VFileSnapshot& before) {
    const timespec times[2] = {{before.modifiedSeconds, before.modifiedNanoseconds},
                               {before.modifiedSeconds, before.modifiedNanoseconds}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }

  fs::path m_root;
};

TEST_F(FileCacheTest, SnapshotHoldsTheBytesOfRegularFilesOnly) {
  const std::string path = Write("a.xml", "<root/>");
  const VFileSnapshot snapshot = Snapshot(path);
  EXPECT_EQ(std::string(snapshot.bytes.begin(), snapshot.bytes.end()), "<root/>");
  EXPECT_EQ(snapshot.size, 7);
  EXPECT_TRUE(snapshot.StillDescribes(path.c_str()));
  fs::rename(Write("b.xml", "<root/>"), path);  // the same bytes in another file
  EXPECT_FALSE(snapshot.StillDescribes(path.c_str()));
  EXPECT_TRUE(Snapshot(path).StillDescribes(path.c_str()));
  EXPECT_FALSE(snapshot.StillDescribes(m_root.c_str()));
  VFileSnapshot none;
  EXPECT_FALSE(VFileSnapshot::Take(m_root.c_str(), &none));
  EXPECT_FALSE(VFileSnapshot::Take((m_root / "missing").c_str(), &none));
  EXPECT_FALSE(VFileSnapshot::Take(nullptr, &none));
  // A FIFO is refused at once rather than waited on for a writer.
  const std::string fifo = (m_root / "fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(VFileSnapshot::Take(fifo.c_str(), &none));
}

// A stored value serves the file while it is unchanged; every kind of change on disk makes
// the next look-up miss, and the entry of the old state is gone.
TEST_F(FileCacheTest, AChangedFileIsNotServed) {
  struct Case {
    const char* change;
    std::function<void(const std::string& path, const VFileSnapshot& before)> apply;
  };
  const Case cases[] = {
      {"rewritten in place, same size and time",
       [&](const std::string& path, const VFileSnapshot& before) {
         std::ofstream(path, std::ios::binary) << "<rooT/>";
         KeepTime(path, before);
       }},
      {"replaced by a rename",
       [&](const std::string& path, const VFileSnapshot&) {
         fs::rename(Write("b.xml", "<root/>"), path);
       }},
      {"grown", [&](const std::string& path,
                    const VFileSnapshot&) { std::ofstream(path, std::ios::app) << " "; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    VFileCache<std::string> cache(4);
    const std::string path = Write("a.xml", "<root/>");
    const VFileSnapshot before = Snapshot(path);
    cache.Store(path, before, std::make_shared<const std::string>("parsed"));
    const std::shared_ptr<const std::string> hit = cache.Find(path, Snapshot(path));
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(*hit, "parsed");
    EXPECT_EQ(cache.FindUnchanged(path), hit);
    c.apply(path, before);
    EXPECT_EQ(cache.FindUnchanged(path), nullptr);
    const VFileSnapshot after = Snapshot(path);
    EXPECT_EQ(cache.Find(path, after), nullptr);
    // The old state's entry went with the miss: the old snapshot no longer finds it either.
    EXPECT_EQ(cache.Find(path, before), nullptr);
  }
}

// The look-up without a snapshot reads the file in pieces: a change in any piece, or a file
// cut short or grown past the stored bytes, is a miss, whatever the identity says.
TEST_F(FileCacheTest, FindUnchangedComparesTheWholeFile) {
  const std::string stored(40000, 'x');
  struct Case {
    const char* change;
    std::string text;
  };
  const Case cases[] = {
      {"unchanged", stored},
      {"first byte", "y" + stored.substr(1)},
      {"last byte", stored.substr(0, stored.size() - 1) + "y"},
      {"one byte at a piece boundary", stored.substr(0, 16384) + "y" + stored.substr(16385)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    VFileCache<std::string> cache(4);
    const std::string path = Write("big.xml", stored);
    const VFileSnapshot before = Snapshot(path);
    cache.Store(path, before, std::make_shared<const std::string>("parsed"));
    Write("big.xml", c.text);
    KeepTime(path, before);
    EXPECT_EQ(cache.FindUnchanged(path) != nullptr, c.text == stored);
  }
  VFileCache<std::string> cache(4);
  const std::string path = Write("big.xml", stored);
  cache.Store(path, Snapshot(path), std::make_shared<const std::string>("parsed"));
  std::ofstream(path, std::ios::app) << "more";
  EXPECT_EQ(cache.FindUnchanged(path), nullptr);
  fs::remove(path);
  EXPECT_EQ(cache.FindUnchanged(path), nullptr);
  EXPECT_EQ(cache.FindUnchanged((m_root / "never").string()), nullptr);
}

// A file last written long before it was read is known by its identity alone: bytes rewritten
// with its time and size kept are not read again (what the process read is served), while a
// new time, a new size or a new file is a miss. The same file read just after it was written
// is compared by its bytes (see above), since a write within one clock tick keeps its time.
TEST_F(FileCacheTest, ASettledFileIsKnownByItsIdentityAlone) {
  struct Case {
    const char* change;
    std::function<void(const std::string& path, const VFileSnapshot& before)> apply;
    bool served;
  };
  const auto old = [](const std::string& path, int64_t seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  };
  const Case cases[] = {
      {"unchanged", [](const std::string&, const VFileSnapshot&) {}, true},
      {"rewritten, same size and time",
       [&](const std::string& path, const VFileSnapshot& before) {
         std::ofstream(path, std::ios::binary) << "<rooT/>";
         KeepTime(path, before);
       },
       true},
      {"touched", [&](const std::string& path, const VFileSnapshot&) { old(path, 1000000100); },
       false},
      {"grown",
       [&](const std::string& path, const VFileSnapshot& before) {
         std::ofstream(path, std::ios::app) << " ";
         KeepTime(path, before);
       },
       false},
      {"replaced by a rename",
       [&](const std::string& path, const VFileSnapshot& before) {
         const std::string other = Write("b.xml", "<root/>");
         KeepTime(other, before);
         fs::rename(other, path);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    VFileCache<std::string> cache(4);
    const std::string path = Write("a.xml", "<root/>");
    old(path, 1000000000);
    const VFileSnapshot before = Snapshot(path);
    EXPECT_TRUE(before.IsSettled());
    cache.Store(path, before, std::make_shared<const std::string>("parsed"));
    c.apply(path, before);
    EXPECT_EQ(cache.FindUnchanged(path) != nullptr, c.served);
  }
  const std::string fresh = Write("c.xml", "<root/>");
  EXPECT_FALSE(Snapshot(fresh).IsSettled());
}

// The settling edge (3 seconds): a file last written 2 seconds before it was read is compared
// by its bytes (a rewrite with its time and size kept is a miss), one written 3 seconds before
// by its identity (the same rewrite is served). A snapshot compared and found equal counts as
// read then, so the file read at 2 seconds settles once a second more has passed.
TEST_F(FileCacheTest, AFileSettlesThreeSecondsAfterItsLastWrite) {
  const auto now = [] { return static_cast<int64_t>(std::time(nullptr)); };
  // A snapshot of the file dated `age` seconds back, taken within one second of the clock.
  const auto snapshotAged = [&](const std::string& path, int64_t age) {
    for (;;) {
      const int64_t start = now();
      const timespec times[2] = {{start - age, 0}, {start - age, 0}};
      EXPECT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
      VFileSnapshot snapshot = Snapshot(path);
      if (now() == start) return snapshot;
    }
  };
  const auto rewrite = [](const std::string& path, const VFileSnapshot& before, char mark) {
    std::ofstream(path, std::ios::binary) << "<root" << mark << "/>";
    KeepTime(path, before);
  };
  constexpr int64_t kSettled = VFileSnapshot::kSettledSeconds;
  const struct {
    int64_t age;
    bool served;
  } ages[] = {{kSettled - 1, false}, {kSettled, true}};
  for (const auto& a : ages) {
    SCOPED_TRACE(a.age);
    const std::string path = Write("a.xml", "<root />");
    const VFileSnapshot before = snapshotAged(path, a.age);
    EXPECT_EQ(before.IsSettled(), a.served);
    VFileCache<std::string> cache(4);
    cache.Store(path, before, std::make_shared<const std::string>("parsed"));
    rewrite(path, before, 'T');
    EXPECT_EQ(cache.FindUnchanged(path) != nullptr, a.served);
  }

  const std::string path = Write("b.xml", "<root />");
  const VFileSnapshot before = snapshotAged(path, kSettled - 1);
  VFileCache<std::string> cache(4);
  cache.Store(path, before, std::make_shared<const std::string>("parsed"));
  const int64_t start = now();
  while (now() == start) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_NE(cache.FindUnchanged(path), nullptr);  // the bytes compared, now settled
  rewrite(path, before, 'T');
  EXPECT_NE(cache.FindUnchanged(path), nullptr);
}

// The process's snapshot and parsed document of a file serve every later reader until the file
// changes: a settled file's bytes rewritten with its identity kept still give what was read
// first, and a new time gives the new bytes and document.
TEST_F(FileCacheTest, KnownSnapshotsAndDocumentsAreReadAgainOnlyWhenTheFileChanged) {
  const std::string path = Write("known.xml", "<root><a v=\"1\"/></root>");
  const timespec longAgo[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), longAgo, 0), 0);
  auto value = [&] {
    VXMLFile file;
    if (!OpenKnownDocument(&file, path.c_str(), "root")) return std::string("none");
    bool first = true;
    const char* text = nullptr;
    if (!file.NextChild("a", &first) || !file.GetCStringAttribute("v", &text) || !text) {
      return std::string("unread");
    }
    return std::string(text);
  };
  auto bytes = [&] {
    VFileSnapshot snapshot;
    if (!TakeKnownSnapshot(path.c_str(), &snapshot)) return std::string("none");
    return std::string(snapshot.bytes.begin(), snapshot.bytes.end());
  };
  EXPECT_EQ(value(), "1");
  EXPECT_EQ(bytes(), "<root><a v=\"1\"/></root>");
  const VFileSnapshot before = Snapshot(path);
  Write("known.xml", "<root><a v=\"2\"/></root>");
  KeepTime(path, before);
  EXPECT_EQ(value(), "1");
  EXPECT_EQ(bytes(), "<root><a v=\"1\"/></root>");
  const timespec later[2] = {{1000000010, 0}, {1000000010, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), later, 0), 0);
  EXPECT_EQ(value(), "2");
  EXPECT_EQ(bytes(), "<root><a v=\"2\"/></root>");
  fs::remove(path);
  EXPECT_EQ(value(), "none");
  EXPECT_EQ(bytes(), "none");
}

TEST_F(FileCacheTest, TheLeastRecentlyUsedPathGoesFirst) {
  VFileCache<int> cache(2);
  const std::string a = Write("a", "1");
  const std::string b = Write("b", "2");
  const std::string c = Write("c", "3");
  cache.Store(a, Snapshot(a), std::make_shared<const int>(1));
  cache.Store(b, Snapshot(b), std::make_shared<const int>(2));
  ASSERT_NE(cache.Find(a, Snapshot(a)), nullptr);  // b is now the least recently used
  cache.Store(c, Snapshot(c), std::make_shared<const int>(3));
  EXPECT_EQ(cache.Find(b, Snapshot(b)), nullptr);
  ASSERT_NE(cache.Find(a, Snapshot(a)), nullptr);
  ASSERT_NE(cache.Find(c, Snapshot(c)), nullptr);
  EXPECT_EQ(*cache.Find(c, Snapshot(c)), 3);
  // Storing a path again replaces its entry.
  cache.Store(c, Snapshot(c), std::make_shared<const int>(4));
  EXPECT_EQ(*cache.Find(c, Snapshot(c)), 4);
  EXPECT_NE(cache.Find(a, Snapshot(a)), nullptr);
  cache.Clear();
  EXPECT_EQ(cache.Find(a, Snapshot(a)), nullptr);
}

// Load parses a file once while it is unchanged; a parse that fails stores nothing, so the
// next load tries again, and a file that cannot be read is not parsed at all.
TEST_F(FileCacheTest, LoadParsesOnceWhileTheFileIsUnchanged) {
  VFileCache<std::string> cache(4);
  const std::string path = Write("a.xml", "good");
  auto parse = [](const VFileSnapshot& snapshot) {
    const std::string text(snapshot.bytes.begin(), snapshot.bytes.end());
    return text == "bad" ? nullptr : std::make_shared<const std::string>("parsed " + text);
  };
  ASSERT_NE(cache.Load(path, parse), nullptr);
  ASSERT_NE(cache.Load(path, parse), nullptr);
  EXPECT_EQ(*cache.Load(path, parse), "parsed good");
  EXPECT_EQ(cache.ParseCount(), 1);
  Write("a.xml", "bad");
  EXPECT_EQ(cache.Load(path, parse), nullptr);
  EXPECT_EQ(cache.Load(path, parse), nullptr);
  EXPECT_EQ(cache.ParseCount(), 3);
  Write("a.xml", "fine");
  EXPECT_EQ(*cache.Load(path, parse), "parsed fine");
  EXPECT_EQ(cache.Load((m_root / "missing").string(), parse), nullptr);
  EXPECT_EQ(cache.ParseCount(), 4);
}

}  // namespace
