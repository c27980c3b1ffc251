// Archives: the byte layout of an archive, reading it back, tolerance of other writers'
// chunk orders and extra chunks, and the seed files of the chunked-file fuzz target.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/io/arc.h"
#include "foundation/support/file_bytes_test_support.h"

using namespace VFoundation;
namespace fs = std::filesystem;

namespace {

using filetest::Bytes;
using filetest::Concat;

// Writes archives with VArchive and compares them with hand-built bytes, then reads back both its
// own output and files laid out as another writer might. The small builders nest: element chunks
// go into an array, the array into a named chunk, and that into "VArc", with each size taken from
// the finished payload. The last part makes seed files for a fuzz target by running the same
// writer and checks them against a stored corpus. Two environment variables control that part: one
// gives the corpus folder, the other turns checking into rewriting.
Bytes Tag(const char* t) { return Bytes(t, t + 4); }
Bytes U32(uint32_t v, bool little = false) {
  Bytes b(4);
  for (int i = 0; i < 4; ++i) b[little ? i : 3 - i] = static_cast<uint8_t>(v >> (8 * i));
  return b;
}

// SerializeBinary works in both directions; the mode the file was opened with decides which. Write
// and Read therefore differ only in their flags, and a test must pass the same order and padding
// flags to both.
class ArchiveTest : public filetest::ScratchFileTest {
 protected:
  ArchiveTest() : ScratchFileTest("arc") {}

  bool Write(VArchive* archive, uint32_t flags = 0) const {
    VOwned<VAIFile> f(new VAIFile());
    EXPECT_TRUE(f->Open(m_path.c_str(), IAIFile::kWrite | flags));
    return archive->SerializeBinary(f.get());
  }
  // Reading is chunk-bounded in these tests, so a damaged length inside an element cannot reach
  // the bytes of the next one.
  bool Read(VArchive* archive, uint32_t flags = 0) const {
    VOwned<VAIFile> f(new VAIFile());
    EXPECT_TRUE(f->Open(m_path.c_str(), IAIFile::kRead | IAIFile::kChunkBounded | flags));
    return archive->SerializeBinary(f.get());
  }
};

// "ARAY" with count 0.
Bytes EmptyArray() { return Concat({Tag("ARAY"), U32(4), U32(0)}); }

TEST_F(ArchiveTest, EmptyArchiveLayout) {
  VOwned<VArchive> archive(new VArchive());
  EXPECT_TRUE(Write(archive.get()));
  // An empty list still writes its array: an 8-byte header and a 4-byte count make the 12 inside
  // Info and Data. Each of those is 20 bytes with its own header, which gives 40 for VArc.
  EXPECT_EQ(FileBytes(), Concat({Tag("VArc"), U32(40), Tag("Info"), U32(12), EmptyArray(),
                                 Tag("Data"), U32(12), EmptyArray()}));

  VOwned<VArchive> back(new VArchive());
  EXPECT_TRUE(Read(back.get()));
  EXPECT_EQ(back->Infos().Count(), 0);
  EXPECT_EQ(back->Datas().Count(), 0);
}

TEST_F(ArchiveTest, FilesAndDataRoundTripInBothByteOrders) {
  for (uint32_t flags : {0u, IAIFile::kLittleEndian | IAIFile::kPadChunks}) {
    SCOPED_TRACE(flags);
    VOwned<VArchive> archive(new VArchive());
    const char* paths[] = {"Presets/a.xml", "Resources"};
    for (int i = 0; i < 2; ++i) {
      VFileInfo* info = VFileInfo::NewFileInfo();
      info->Clear();
      info->SetPath(paths[i]);
      info->m_isDirectory = (i == 1);
      archive->Infos().Add(info);
      // The list keeps its own reference, so the one from creation is dropped right after Add. The
      // object is still used through the list later, when the archive is written.
      info->Release();
    }
    // The second payload starts with a zero byte and needs its explicit length of 5; built from
    // the literal alone it would be empty. Both lengths are odd, so in the padded pass the element
    // chunks of 8 + 3 and 8 + 5 bytes need a pad byte that must not appear in the data read back.
    const std::string payloads[] = {"abc", std::string("\0\1\2\3\4", 5)};
    for (const std::string& p : payloads) {
      VData* data = new VData(p.data(), static_cast<int32_t>(p.size()));
      archive->Datas().Add(data);
      data->Release();
    }
    EXPECT_TRUE(Write(archive.get(), flags));

    VOwned<VArchive> back(new VArchive());
    EXPECT_TRUE(Read(back.get(), flags));
    ASSERT_EQ(back->Infos().Count(), 2);
    EXPECT_STREQ(back->Infos().At(0)->GetPath(), "Presets/a.xml");
    EXPECT_FALSE(back->Infos().At(0)->m_isDirectory);
    EXPECT_STREQ(back->Infos().At(1)->GetPath(), "Resources");
    EXPECT_TRUE(back->Infos().At(1)->m_isDirectory);
    ASSERT_EQ(back->Datas().Count(), 2);
    for (int i = 0; i < 2; ++i) {
      VData* d = back->Datas().At(i);
      ASSERT_EQ(d->GetLength(), static_cast<int32_t>(payloads[i].size()));
      EXPECT_EQ(std::string(static_cast<const char*>(d->GetPtr()), payloads[i].size()),
                payloads[i]);
    }
  }
}

// The element chunk of a VData: a 64-bit length and the bytes.
Bytes DataElem(const std::string& bytes) {
  // The length is 64 bits, high half first, so the fixed part is 8 bytes. For "xy" the payload is
  // 10 bytes and the whole element 18.
  Bytes payload =
      Concat({U32(0), U32(static_cast<uint32_t>(bytes.size())), Bytes(bytes.begin(), bytes.end())});
  return Concat({Tag("elem"), U32(static_cast<uint32_t>(payload.size())), payload});
}
// The element chunk of a VFileInfo: the path string and the folder flag.
Bytes InfoElem(const std::string& path, bool folder) {
  // The path's 16-bit length counts its terminator. For "f.txt" that is 6, and the payload is 2 +
  // 5 + 1 + 1 = 9 bytes, the last being the folder flag.
  Bytes payload =
      Concat({{static_cast<uint8_t>((path.size() + 1) >> 8), static_cast<uint8_t>(path.size() + 1)},
              Bytes(path.begin(), path.end()),
              {0, static_cast<uint8_t>(folder)}});
  return Concat({Tag("elem"), U32(static_cast<uint32_t>(payload.size())), payload});
}
// The count is passed apart from the elements so that a test can make the two disagree. The chunk
// size still follows the real contents.
Bytes Array(uint32_t count, std::initializer_list<Bytes> elems) {
  Bytes payload = U32(count);
  for (const Bytes& e : elems) payload.insert(payload.end(), e.begin(), e.end());
  return Concat({Tag("ARAY"), U32(static_cast<uint32_t>(payload.size())), payload});
}
// Adds no pad byte for an odd payload, so files built this way have to be read without kPadChunks.
Bytes Chunk(const char* tag, const Bytes& payload) {
  return Concat({Tag(tag), U32(static_cast<uint32_t>(payload.size())), payload});
}

// Data comes before Info, an unknown chunk stands between them, and another follows the element
// inside the array. Reading must go by tag, and skip what it does not know without adding an entry
// to either list.
TEST_F(ArchiveTest, OtherWritersOrderAndExtraChunksStillRead) {
  SetFileBytes(
      Chunk("VArc",
            Concat({Chunk("Data", Array(1, {DataElem("xy")})), Chunk("Xtra", {1, 2, 3, 4}),
                    Chunk("Info", Array(1, {InfoElem("f.txt", false), Chunk("junk", {9, 9})}))})));
  VOwned<VArchive> archive(new VArchive());
  EXPECT_TRUE(Read(archive.get()));
  ASSERT_EQ(archive->Infos().Count(), 1);
  EXPECT_STREQ(archive->Infos().At(0)->GetPath(), "f.txt");
  ASSERT_EQ(archive->Datas().Count(), 1);
  EXPECT_EQ(archive->Datas().At(0)->GetLength(), 2);
}

// The file says 3 but holds 2 elements. The reader goes by the chunks it finds, and the mismatch
// is not an error.
TEST_F(ArchiveTest, CountDoesNotLimitTheElements) {
  SetFileBytes(Chunk("VArc", Concat({Chunk("Data", Array(3, {DataElem("a"), DataElem("b")}))})));
  VOwned<VArchive> archive(new VArchive());
  EXPECT_TRUE(Read(archive.get()));
  EXPECT_EQ(archive->Datas().Count(), 2);
}

TEST_F(ArchiveTest, StreamThatIsNotAnArchiveLeavesBothListsEmpty) {
  SetFileBytes(Chunk("RIFF", Bytes(8, 0)));
  VOwned<VArchive> archive(new VArchive());
  // An entry put in beforehand shows that reading empties the lists even when the outer tag is
  // wrong. The return value is deliberately left unchecked, so this test does not settle it.
  VData* stale = new VData(3);
  archive->Datas().Add(stale);
  stale->Release();
  Read(archive.get());
  EXPECT_EQ(archive->Infos().Count(), 0);
  EXPECT_EQ(archive->Datas().Count(), 0);
}

TEST_F(ArchiveTest, DataElementClaimingMoreThanItsChunkReadsNothingPastIt) {
  // An element whose length field says 1000 bytes inside a 10-byte chunk.
  Bytes bad = Concat({Tag("elem"), U32(10), U32(0), U32(1000), {1, 2}});
  // A good element follows the damaged one. Its length of 2 shows that the reader found the next
  // header at the end of the 10-byte chunk and was not thrown off by the claimed 1000.
  SetFileBytes(Chunk("VArc", Chunk("Data", Array(2, {bad, DataElem("ok")}))));
  VOwned<VArchive> archive(new VArchive());
  Read(archive.get());
  // The damaged element keeps its place in the list, so positions of later entries do not shift.
  ASSERT_EQ(archive->Datas().Count(), 2);
  EXPECT_LT(archive->Datas().At(0)->GetLength(), 1000);
  EXPECT_EQ(archive->Datas().At(1)->GetLength(), 2);
}

TEST(ArchiveClass, CreatedByName) {
  VObject* made = VArchive::GetClass()->CreateInstance();
  ASSERT_NE(made, nullptr);
  EXPECT_STREQ(made->GetClassName(), "VArchive");
  made->Release();
}

// The seed corpus of the chunked-file fuzz target is made by this writer. The first byte of
// a seed chooses how the target opens the rest: bit 0 little-endian, bit 1 padded chunks,
// bit 2 chunk-bounded reading. Run with VELMORIN_UPDATE_SEEDS=1 to write the files anew.
Bytes WrittenBy(uint32_t flags, const std::function<void(VAIFile*)>& write) {
  // The process id keeps test processes running side by side from overwriting each other's file.
  // Within one process the name is reused, which works because each call removes the file before
  // returning.
  const fs::path path = fs::temp_directory_path() / ("velmorin_seed_" + std::to_string(getpid()));
  {
    // The inner block ends the file object's life before the bytes are read back below; nothing
    // here calls Close.
    VOwned<VAIFile> f(new VAIFile());
    EXPECT_TRUE(f->Open(path.c_str(), IAIFile::kWrite | flags));
    write(f.get());
  }
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  fs::remove(path);
  return bytes;
}

Bytes Seed(uint8_t selector, const Bytes& body) {
  Bytes seed{selector};
  seed.insert(seed.end(), body.begin(), body.end());
  return seed;
}

// Each selector has to agree with the flags its body was written with, or the target would open
// the file in the wrong order or padding. 7 is little-endian, padded and bounded (1 + 2 + 4), 6 is
// padded and bounded, 4 is bounded only and 0 has none of them.
std::vector<std::pair<std::string, Bytes>> Seeds() {
  auto archive = [](int files) {
    // The count is captured by value because this inner function outlives the call that makes it.
    return [files](VAIFile* f) {
      VOwned<VArchive> a(new VArchive());
      for (int i = 0; i < files; ++i) {
        VFileInfo* info = VFileInfo::NewFileInfo();
        info->Clear();
        info->SetPath(i == 0 ? "Resources/Velmorin.qor" : "Presets");
        info->m_isDirectory = (i == 1);
        a->Infos().Add(info);
        info->Release();
        // Three bytes give an element payload of 11, an odd size, so the padded archive seed
        // really contains pad bytes.
        VData* d = new VData("odd", 3);
        a->Datas().Add(d);
        d->Release();
      }
      a->SerializeBinary(f);
    };
  };
  auto values = [](VAIFile* f) {
    f->BeginChunkNamed("vals");
    *f << "name" << int32_t{-1} << uint16_t{7} << 0.5 << true;
    f->BeginChunkNamed("nest");
    *f << uint8_t{1} << int64_t{2};
    f->EndChunk();
    f->EndChunk();
  };
  Bytes truncated = WrittenBy(0, archive(2));
  // Keeps the front half, so the outer header still claims the full size while only part of the
  // body follows.
  truncated.resize(truncated.size() / 2);
  return {
      {"empty_archive", Seed(4, WrittenBy(0, archive(0)))},
      {"archive_little_padded",
       Seed(7, WrittenBy(IAIFile::kLittleEndian | IAIFile::kPadChunks, archive(2)))},
      {"values_unbounded", Seed(0, WrittenBy(0, values))},
      {"values_bounded_padded", Seed(6, WrittenBy(IAIFile::kPadChunks, values))},
      {"archive_truncated", Seed(4, truncated)},
  };
}

// Without the corpus folder the test is skipped. Files in the folder that Seeds does not name are
// not looked at.
TEST(FuzzSeeds, CorpusFilesAreWhatTheWriterMakes) {
  const char* corpora = std::getenv("VELMORIN_FUZZ_CORPUS");
  if (corpora == nullptr) GTEST_SKIP() << "VELMORIN_FUZZ_CORPUS not set";
  const fs::path corpus = fs::path(corpora) / "aifile";
  // Only the presence of the variable counts: setting it to 0 also rewrites the files.
  const bool update = std::getenv("VELMORIN_UPDATE_SEEDS") != nullptr;
  if (update) fs::create_directories(corpus);
  for (const auto& [name, bytes] : Seeds()) {
    const fs::path file = corpus / name;
    if (update) {
      std::ofstream out(file, std::ios::binary);
      out.write(reinterpret_cast<const char*>(bytes.data()),
                static_cast<std::streamsize>(bytes.size()));
    }
    std::ifstream in(file, std::ios::binary);
    const Bytes stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // After an update this compares what was just written. Otherwise a missing file reads as empty
    // and fails, since a seed holds at least its selector byte. A change to the writer's layout
    // shows up here until the seeds are written anew.
    EXPECT_EQ(stored, bytes) << name;
  }
}

}  // namespace
