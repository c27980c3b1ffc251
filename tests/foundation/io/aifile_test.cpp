// Chunked binary files: byte layouts, byte orders, chunk bounds, padding, strings, error
// codes, and refusal of sizes and lengths that claim more bytes than remain.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/io/ai_file.h"
#include "foundation/support/file_bytes_test_support.h"

using namespace VFoundation;
namespace fs = std::filesystem;

namespace {

using filetest::Bytes;
using filetest::Concat;

// Checks VAIFile from both sides: what it writes is compared with bytes put together by hand, and
// hand-built bytes are fed to it for reading. The fixture hands the tests one scratch path,
// m_path; SetFileBytes and FileBytes go around VAIFile, so a matching mistake in its writer and
// reader cannot hide. Reading tests open the file, enter chunks with ReadChunkHeader, take values
// with >> and leave with EndChunk. The open flags pick byte order, padding and chunk-bounded
// reading, and a reader has to use the same order as the writer.
class AIFileTest : public filetest::ScratchFileTest {
 protected:
  AIFileTest() : ScratchFileTest("aif") {}

  // Opens m_path for reading into a new file object.
  VOwned<VAIFile> OpenForReading(uint32_t flags) {
    // Returned even when Open fails: ASSERT macros need a function returning void, so a failure is
    // only recorded here and the test goes on with an unopened file.
    VOwned<VAIFile> f(new VAIFile());
    EXPECT_TRUE(f->Open(m_path.c_str(), flags));
    return f;
  }
};

// Takes exactly four characters and drops the terminator, so shorter names need trailing spaces,
// as in "odd ".
Bytes Tag(const char* t) { return Bytes(t, t + 4); }
// Builds the bytes with shifts instead of the library's swap functions, so the expected layouts do
// not depend on the code under test. For 12 the result is 0 0 0 12 in big-endian order and 12 0 0
// 0 in little-endian.
Bytes U32(uint32_t v, bool little) {
  Bytes b(4);
  for (int i = 0; i < 4; ++i) b[little ? i : 3 - i] = static_cast<uint8_t>(v >> (8 * i));
  return b;
}

// The first character lands in the highest byte: 'V' is 0x56, so "VArc" gives 0x56417263. That is
// why a tag stored high byte first reads as text in a hex dump.
TEST(AIFileTags, FourCharacterCodes) {
  EXPECT_EQ(VMakeTag("VArc"), 0x56417263u);
  EXPECT_EQ(VMakeTag("Info"), 0x496E666Fu);
  EXPECT_EQ(VHostToBigEndian32(0x01020304u), VHostIsBigEndian() ? 0x01020304u : 0x04030201u);
  EXPECT_EQ(VSwapBytes16(0x1234), 0x3412);
  EXPECT_EQ(VSwapBytes32(0x12345678u), 0x78563412u);
  // Pins the host itself: the suite passes only on a little-endian machine, although the check on
  // VHostToBigEndian32 allows for both kinds.
  EXPECT_FALSE(VHostIsBigEndian());
}

// "VArc" holding "Info" with a 3-byte payload, padded: tags identical in both byte orders,
// sizes in the file's order, the pad byte counted.
TEST_F(AIFileTest, PaddedNestedChunkLayoutInBothByteOrders) {
  for (bool little : {false, true}) {
    SCOPED_TRACE(little ? "little-endian" : "big-endian");
    VOwned<VAIFile> f(new VAIFile());
    const uint32_t order = little ? IAIFile::kLittleEndian : 0;
    ASSERT_TRUE(f->Open(m_path.c_str(), IAIFile::kWrite | IAIFile::kPadChunks | order));
    EXPECT_TRUE(f->BeginChunkNamed("VArc"));
    EXPECT_TRUE(f->BeginChunk(VMakeTag("Info")));
    *f << static_cast<uint8_t>('a') << static_cast<uint8_t>('b') << static_cast<uint8_t>('c');
    EXPECT_TRUE(f->EndChunk());
    EXPECT_TRUE(f->EndChunk());
    EXPECT_TRUE(f->Close());
    // The outer size is the inner header plus its padded payload: 8 + 3 + 1 = 12. The inner size
    // is 4, not 3, so a reader cannot tell from the header that the last byte is padding.
    EXPECT_EQ(
        FileBytes(),
        Concat({Tag("VArc"), U32(12, little), Tag("Info"), U32(4, little), {'a', 'b', 'c', 0}}));
  }
}

// The VArc payload spans offsets 8 to 20 and the Info payload 16 to 20, with "next" starting at
// 20. The final header is found only if both EndChunk calls land exactly on those ends.
TEST_F(AIFileTest, ReadingBackFollowsTheChunkBounds) {
  SetFileBytes(Concat({Tag("VArc"),
                       U32(12, false),
                       Tag("Info"),
                       U32(4, false),
                       {'a', 'b', 'c', 0},
                       Tag("next"),
                       U32(0, false)}));
  VOwned<VAIFile> f = OpenForReading(IAIFile::kRead | IAIFile::kChunkBounded | IAIFile::kPadChunks);
  uint32_t tag = 0, size = 0;
  ASSERT_TRUE(f->ReadChunkHeader(&tag, &size));
  EXPECT_EQ(tag, 0x56417263u);
  EXPECT_EQ(size, 12u);
  ASSERT_TRUE(f->ReadChunkHeader(&tag, &size));
  EXPECT_EQ(tag, 0x496E666Fu);
  EXPECT_EQ(size, 4u);
  uint8_t first = 0;
  *f >> first;
  EXPECT_EQ(first, 'a');
  EXPECT_EQ(f->BytesLeftInChunk(), 3u);
  const int32_t before = f->Tell();
  // Starts at 77 so that the expected 0 can only come from the reader having stored it; a refused
  // read overwrites the variable rather than leaving it alone.
  uint32_t value = 77;
  *f >> value;  // 4 bytes do not fit in the 3 left: 0, nothing read
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(f->Tell(), before);
  EXPECT_TRUE(f->EndChunk());  // skips the rest
  EXPECT_EQ(f->BytesLeftInChunk(), 0u);
  EXPECT_TRUE(f->EndChunk());
  ASSERT_TRUE(f->ReadChunkHeader(&tag, &size));
  EXPECT_EQ(tag, VMakeTag("next"));
}

// Here the header gives the unpadded size 3, unlike the files VAIFile pads itself. The payload
// ends at offset 11 and "next" starts at 12, so EndChunk must step over one byte more than the
// size says. Without that step the next tag would begin with the zero byte.
TEST_F(AIFileTest, OddChunkFromAnotherWriterSkipsItsPadByte) {
  SetFileBytes(
      Concat({Tag("odd "), U32(3, false), {'x', 'y', 'z', 0}, Tag("next"), U32(0, false)}));
  VOwned<VAIFile> f = OpenForReading(IAIFile::kRead | IAIFile::kChunkBounded | IAIFile::kPadChunks);
  uint32_t tag = 0, size = 0;
  ASSERT_TRUE(f->ReadChunkHeader(&tag, &size));
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(f->ChunkSize(), 3u);
  EXPECT_TRUE(f->EndChunk());
  ASSERT_TRUE(f->ReadChunkHeader(&tag, &size));
  EXPECT_EQ(tag, VMakeTag("next"));
}

// One object goes through all the failures in turn, so each GetLastError must be read before the
// next call replaces the code. A null path and an empty one give different codes.
TEST_F(AIFileTest, OpenAndCloseErrorCodes) {
  VOwned<VAIFile> f(new VAIFile());
  EXPECT_FALSE(f->Open(nullptr, IAIFile::kRead));
  EXPECT_EQ(f->GetLastError(), IAIFile::kErrorNoPath);
  EXPECT_FALSE(f->Open("", IAIFile::kRead));
  EXPECT_EQ(f->GetLastError(), IAIFile::kErrorCannotOpen);
  EXPECT_FALSE(f->Open("/nonexistent-folder/f.bin", IAIFile::kRead));
  EXPECT_EQ(f->GetLastError(), IAIFile::kErrorCannotOpen);
  // Success here does not mean a file is open. Tell gives -1, FileSize gives 0 and Close fails, so
  // callers passing computed flags cannot rely on the return value alone.
  EXPECT_TRUE(f->Open(m_path.c_str(), 0));  // neither read nor write: opens nothing
  EXPECT_EQ(f->Tell(), -1);
  EXPECT_EQ(f->FileSize(), 0u);
  EXPECT_FALSE(f->Close());
  EXPECT_EQ(f->GetLastError(), IAIFile::kErrorNotOpen);
  ASSERT_TRUE(f->Open(m_path.c_str(), IAIFile::kWrite | IAIFile::kLittleEndian));
  EXPECT_TRUE(f->IsWriting());
  EXPECT_TRUE(f->IsLittleEndian());
  EXPECT_FALSE(f->EndChunk());  // no chunk open while writing
  EXPECT_EQ(f->GetLastError(), IAIFile::kErrorNoChunkToEnd);
  EXPECT_TRUE(f->Close());
  // The failed EndChunk above left kErrorNoChunkToEnd behind; a successful Close clears both that
  // code and the flags.
  EXPECT_EQ(f->GetLastError(), IAIFile::kErrorNone);
  EXPECT_EQ(f->GetFlags(), 0u);
}

// The limit of 16 holds for writing and for reading. A refused BeginChunkNamed must not change the
// level, or the 16 EndChunk calls that follow would not match the chunks really open.
TEST_F(AIFileTest, MoreThanSixteenNestedChunksAreRefused) {
  VOwned<VAIFile> f(new VAIFile());
  ASSERT_TRUE(f->Open(m_path.c_str(), IAIFile::kWrite));
  for (int i = 0; i < 16; ++i) ASSERT_TRUE(f->BeginChunkNamed("nest"));
  EXPECT_FALSE(f->BeginChunkNamed("nest"));
  EXPECT_EQ(f->GetLastError(), IAIFile::kErrorTooDeep);
  for (int i = 0; i < 16; ++i) ASSERT_TRUE(f->EndChunk());
  ASSERT_TRUE(f->Close());
  ASSERT_TRUE(f->Open(m_path.c_str(), IAIFile::kRead | IAIFile::kChunkBounded));
  uint32_t tag = 0, size = 0;
  for (int i = 0; i < 16; ++i) ASSERT_TRUE(f->ReadChunkHeader(&tag, &size)) << i;
  // The last header read is the innermost one. Its size of 0 also shows that the refused
  // seventeenth chunk wrote no header, which would have made this size 8.
  EXPECT_EQ(size, 0u);
  // The file has no bytes left at this point either, yet the depth is what gets reported, not
  // kErrorTruncated.
  EXPECT_FALSE(f->ReadChunkHeader(&tag, &size));
  EXPECT_EQ(f->GetLastError(), IAIFile::kErrorTooDeep);
}

// A string is stored as a 16-bit length that counts the terminator, then the bytes. "hi" takes 5
// bytes: 0 3 'h' 'i' 0. A null pointer is written like an empty string, 0 1 0. At 70000 characters
// the length tops out at 65535, which leaves space for text alone.
TEST_F(AIFileTest, StringsAreLengthPrefixedAndCutAt65535Bytes) {
  const std::string longText(70000, 's');
  VOwned<VAIFile> f(new VAIFile());
  ASSERT_TRUE(f->Open(m_path.c_str(), IAIFile::kWrite));
  *f << longText.c_str();
  *f << static_cast<const char*>(nullptr);
  *f << "hi";
  f->Close();
  const Bytes bytes = FileBytes();
  ASSERT_EQ(bytes.size(), 2u + 65535u + 3u + 5u);
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(bytes[1], 0xFF);
  EXPECT_EQ(bytes[2 + 65534], 's');  // no room left for the terminator
  // Offset 65537 is 2 length bytes plus 65535 characters, the place where the null string begins.
  // Both short strings must follow with nothing in between.
  EXPECT_EQ(Bytes(bytes.begin() + 65537, bytes.end()), (Bytes{0, 1, 0, 0, 3, 'h', 'i', 0}));

  ASSERT_TRUE(f->Open(m_path.c_str(), IAIFile::kRead));
  // Must start as null, because >> frees whatever block the pointer holds before it stores a new
  // one. After the last read the block belongs to the caller, hence the delete[] below.
  char* text = nullptr;
  *f >> text;
  // The stored bytes hold no terminator, so this length comes out right only if the reader adds
  // its own.
  EXPECT_EQ(std::strlen(text), 65535u);
  *f >> text;  // the previous block is freed by the reader
  EXPECT_STREQ(text, "");
  *f >> text;
  EXPECT_STREQ(text, "hi");
  delete[] text;
}

// The byte is taken as signed: 0x80 is -128 and gives false, while 0x7F is 127 and gives true.
// Each variable starts at the opposite of its expected result, so a read that stores nothing would
// fail.
TEST_F(AIFileTest, BoolReadsTrueOnlyForPositiveSignedBytes) {
  SetFileBytes({0x80, 0x01, 0x00, 0x7F});
  VOwned<VAIFile> f = OpenForReading(IAIFile::kRead);
  bool a = true, b = false, c = true, d = false;
  *f >> a >> b >> c >> d;
  EXPECT_FALSE(a);
  EXPECT_TRUE(b);
  EXPECT_FALSE(c);
  EXPECT_TRUE(d);
}

TEST_F(AIFileTest, ValuesRoundTripInBothByteOrders) {
  for (uint32_t order : {0u, IAIFile::kLittleEndian}) {
    SCOPED_TRACE(order);
    VOwned<VAIFile> f(new VAIFile());
    ASSERT_TRUE(f->Open(m_path.c_str(), IAIFile::kWrite | order));
    // The values go inside a chunk because the uint16_t reader returns 0 without one.
    ASSERT_TRUE(f->BeginChunkNamed("vals"));
    *f << int64_t{-5} << int32_t{-7} << uint64_t{0x0102030405060708ull} << 2.5
       << uint32_t{0xA0B0C0D0u} << 1.25f << int16_t{-300} << uint16_t{0xBEEF} << int8_t{-2}
       << uint8_t{200} << true << "text";
    ASSERT_TRUE(f->EndChunk());
    f->Close();
    // The first value's bytes show the order: -5 as 64 bits.
    const Bytes bytes = FileBytes();
    // Offset 8 is the first byte after the chunk header. As 64 bits, -5 is seven 0xFF bytes and a
    // low byte 0xFB; little-endian order puts 0xFB at offset 8, big-endian at offset 15.
    EXPECT_EQ(bytes[8], order ? 0xFB : 0xFF);
    EXPECT_EQ(bytes[15], order ? 0xFF : 0xFB);

    ASSERT_TRUE(f->Open(m_path.c_str(), IAIFile::kRead | IAIFile::kChunkBounded | order));
    uint32_t tag = 0, size = 0;
    ASSERT_TRUE(f->ReadChunkHeader(&tag, &size));
    int64_t a = 0;
    int32_t b = 0;
    uint64_t c = 0;
    double d = 0;
    uint32_t e = 0;
    float g = 0;
    int16_t h = 0;
    uint16_t i = 0;
    int8_t j = 0;
    uint8_t k = 0;
    bool l = false;
    char* m = nullptr;
    *f >> a >> b >> c >> d >> e >> g >> h >> i >> j >> k >> l >> m;
    EXPECT_EQ(a, -5);
    EXPECT_EQ(b, -7);
    EXPECT_EQ(c, 0x0102030405060708ull);
    EXPECT_EQ(d, 2.5);
    EXPECT_EQ(e, 0xA0B0C0D0u);
    EXPECT_EQ(g, 1.25f);
    EXPECT_EQ(h, -300);
    EXPECT_EQ(i, 0xBEEF);
    EXPECT_EQ(j, -2);
    EXPECT_EQ(k, 200);
    EXPECT_TRUE(l);
    EXPECT_STREQ(m, "text");
    // Zero left means that reader and writer agree on the width of each value, not just on its
    // contents.
    EXPECT_EQ(f->BytesLeftInChunk(), 0u);
    delete[] m;
  }
}

// The two 16-bit readers differ: with no chunk open the unsigned one stores 0 and does not move,
// while the signed one reads the same two bytes as 0x1234.
TEST_F(AIFileTest, SixteenBitUnsignedReaderNeedsAnOpenChunk) {
  SetFileBytes({0x12, 0x34});
  VOwned<VAIFile> f = OpenForReading(IAIFile::kRead);
  uint16_t v = 9;
  *f >> v;
  EXPECT_EQ(v, 0);
  EXPECT_EQ(f->Tell(), 0);
  int16_t s = 0;
  *f >> s;
  EXPECT_EQ(s, 0x1234);
}

// Undoing a header closes the chunk again and moves back over its 8 bytes, so level and position
// both return to 0. With no chunk open there is nothing to undo and the call fails.
TEST_F(AIFileTest, UnreadChunkHeaderLetsTheHeaderBeReadAgain) {
  SetFileBytes(Concat({Tag("abcd"), U32(2, false), {1, 2}}));
  VOwned<VAIFile> f = OpenForReading(IAIFile::kRead | IAIFile::kChunkBounded);
  uint32_t tag = 0, size = 0;
  EXPECT_FALSE(f->UnreadChunkHeader());
  ASSERT_TRUE(f->ReadChunkHeader(&tag, &size));
  EXPECT_TRUE(f->UnreadChunkHeader());
  EXPECT_EQ(f->GetLevel(), 0);
  EXPECT_EQ(f->Tell(), 0);
  ASSERT_TRUE(f->ReadChunkHeader(&tag, &size));
  EXPECT_EQ(tag, VMakeTag("abcd"));
}

TEST_F(AIFileTest, BoundedBulkReadZeroesWhatTheChunkDoesNotHold) {
  // The four 1s after the chunk are bait: if the read went past the 3 bytes of payload, they would
  // show up in the buffer where zeros are expected.
  SetFileBytes(Concat({Tag("blob"), U32(3, false), {7, 8, 9}, {1, 1, 1, 1}}));
  VOwned<VAIFile> f = OpenForReading(IAIFile::kRead | IAIFile::kChunkBounded);
  uint32_t tag = 0, size = 0;
  ASSERT_TRUE(f->ReadChunkHeader(&tag, &size));
  uint8_t buf[6];
  // The 0xEE fill proves the zeros are written by Read and were not there before.
  std::memset(buf, 0xEE, sizeof buf);
  EXPECT_FALSE(f->Read(buf, 6));
  EXPECT_EQ(Bytes(buf, buf + 6), (Bytes{7, 8, 9, 0, 0, 0}));
  // Capturing must start before the call, since the message goes out while Read runs.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(f->Read(nullptr, 12));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERR: Trying to read 12 bytes into a NULL pointer\n");
}

// Sizes and lengths read from a file are not trusted.
TEST_F(AIFileTest, ChunkClaimingMoreThanTheFileHoldsIsRefused) {
  // Only 3 bytes follow a claim of 0xFFFFFFF0, which is -16 as a signed 32-bit number, so a signed
  // comparison would let it through. The file is opened without kChunkBounded: the check against
  // the file's size does not depend on that flag.
  SetFileBytes(Concat({Tag("huge"), U32(0xFFFFFFF0u, false), {1, 2, 3}}));
  VOwned<VAIFile> f = OpenForReading(IAIFile::kRead);
  uint32_t tag = 0, size = 0;
  EXPECT_FALSE(f->ReadChunkHeader(&tag, &size));
  EXPECT_EQ(f->GetLastError(), IAIFile::kErrorTruncated);
  EXPECT_EQ(f->GetLevel(), 0);
}

// The outer chunk has 12 - 8 = 4 bytes left after the inner header, but the file has 44, enough
// for the claimed 40. Only a check against the parent can refuse it. The outer chunk stays open,
// so the level is 1.
TEST_F(AIFileTest, ChunkClaimingMoreThanItsParentHoldsIsRefused) {
  SetFileBytes(Concat(
      {Tag("outr"), U32(12, false), Tag("innr"), U32(40, false), {0, 0, 0, 0}, Bytes(40, 0)}));
  VOwned<VAIFile> f = OpenForReading(IAIFile::kRead | IAIFile::kChunkBounded);
  uint32_t tag = 0, size = 0;
  ASSERT_TRUE(f->ReadChunkHeader(&tag, &size));
  EXPECT_FALSE(f->ReadChunkHeader(&tag, &size));
  EXPECT_EQ(f->GetLastError(), IAIFile::kErrorTruncated);
  EXPECT_EQ(f->GetLevel(), 1);
}

// Each case breaks a different limit. In the first, 200 bytes are claimed with 4 left in the
// chunk, and the file has enough beyond it to satisfy a check on the file alone. In the second,
// reading is unbounded and 65535 runs past the end of the file. In the third, a length can be read
// but no terminator fits after it.
TEST_F(AIFileTest, StringLengthBeyondWhatRemainsReadsEmpty) {
  struct Case {
    const char* name;
    Bytes bytes;
    uint32_t flags;
  };
  const Case cases[] = {
      {"past the chunk",
       Concat({Tag("strg"), U32(6, false), {0, 200, 'a', 'b', 'c', 'd'}, Bytes(300, 'x')}),
       IAIFile::kRead | IAIFile::kChunkBounded},
      {"past the file", Concat({Tag("strg"), U32(6, false), {0xFF, 0xFF, 'a', 'b', 'c', 'd'}}),
       IAIFile::kRead},
      {"fewer than 3 bytes left", Concat({Tag("strg"), U32(2, false), {0, 0}}),
       IAIFile::kRead | IAIFile::kChunkBounded},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetFileBytes(c.bytes);
    VOwned<VAIFile> f = OpenForReading(c.flags);
    uint32_t tag = 0, size = 0;
    ASSERT_TRUE(f->ReadChunkHeader(&tag, &size));
    char* text = nullptr;
    *f >> text;
    // Callers may use the result as a string without a null test, and still have to free it.
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "");
    // Offset 14 is the end of the 6-byte payload after its 8-byte header; a refused string must
    // not carry the position past it.
    EXPECT_LE(f->Tell(), 8 + 6);
    delete[] text;
  }
}

TEST_F(AIFileTest, EndChunkBringsAnOverReadingReaderBackToTheChunkEnd) {
  SetFileBytes(Concat({Tag("one "), U32(2, false), {1, 2}, Tag("two "), U32(0, false)}));
  VOwned<VAIFile> f = OpenForReading(IAIFile::kRead);  // not bounded: the reader may over-read
  uint32_t tag = 0, size = 0;
  ASSERT_TRUE(f->ReadChunkHeader(&tag, &size));
  // Eight bytes are taken from a 2-byte payload, so the position goes to 16, inside the "two "
  // header. EndChunk has to move backwards to offset 10; the value itself is of no interest.
  uint64_t over = 0;
  *f >> over;
  EXPECT_TRUE(f->EndChunk());
  ASSERT_TRUE(f->ReadChunkHeader(&tag, &size));
  EXPECT_EQ(tag, VMakeTag("two "));
}

// The origins are 0 for the current position, 1 for the start and 2 for the end. From 4, moving -1
// gives 3; -2 from the end of 6 bytes gives 4. An unknown origin still returns true, so success
// does not prove that the position moved.
TEST_F(AIFileTest, SizeSeekAndEnd) {
  SetFileBytes({1, 2, 3, 4, 5, 6});
  VOwned<VAIFile> f = OpenForReading(IAIFile::kRead);
  EXPECT_EQ(f->FileSize(), 6u);
  EXPECT_TRUE(f->Seek(4, 1));
  EXPECT_EQ(f->Tell(), 4);
  EXPECT_TRUE(f->Seek(-1, 0));
  EXPECT_EQ(f->Tell(), 3);
  EXPECT_TRUE(f->Seek(-2, 2));
  EXPECT_EQ(f->Tell(), 4);
  EXPECT_TRUE(f->Seek(1, 9));  // unknown origin: nothing
  EXPECT_EQ(f->Tell(), 4);
  // Asked for again in mid-file, because measuring the size must not disturb the position.
  EXPECT_EQ(f->FileSize(), 6u);
  EXPECT_EQ(f->Tell(), 4);
  uint8_t buf[4];
  // Two bytes remain at offset 4, so a request for four fails and leaves the file at its end.
  EXPECT_FALSE(f->Read(buf, 4));
  EXPECT_TRUE(f->IsAtEnd());
}

// Objects made through the class come back as a plain VObject pointer and are given up with
// Release, not delete.
TEST(AIFileClass, CreatedByName) {
  VObject* made = VAIFile::GetClass()->CreateInstance();
  ASSERT_NE(made, nullptr);
  EXPECT_STREQ(made->GetClassName(), "VAIFile");
  EXPECT_NE(dynamic_cast<IAIFile*>(made), nullptr);
  made->Release();
}

}  // namespace
