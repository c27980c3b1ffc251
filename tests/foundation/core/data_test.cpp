// Byte buffers: storage, lengths, comparison, copies, binary form and unscrambling.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/core/data.h"
#include "foundation/core/range.h"
#include "foundation/core/string.h"
#include "foundation/io/ai_file.h"

using namespace VFoundation;

namespace {

// Callers often pass a temporary vector that is gone after the statement, so the VData has to hold
// its own copy of the bytes. The caller owns the returned object and must release it.
VData* DataWith(const std::vector<uint8_t>& bytes) {
  return new VData(bytes.data(), static_cast<int32_t>(bytes.size()));
}

// Empty data has a null pointer, which is turned into an empty vector instead of being used for
// pointer arithmetic.
std::vector<uint8_t> BytesOf(const VData* data) {
  const uint8_t* p = data->GetBytePtr();
  return p ? std::vector<uint8_t>(p, p + data->GetLength()) : std::vector<uint8_t>();
}

class DataFileTest : public testing::Test {
 protected:
  void SetUp() override {
    // The running test's name is part of the path, so two tests of this fixture do not share a
    // file.
    m_path = testing::TempDir() + "data_test_" +
             testing::UnitTest::GetInstance()->current_test_info()->name() + ".bin";
  }
  void TearDown() override { std::remove(m_path.c_str()); }
  std::string m_path;
};

}  // namespace

TEST(DataTest, ANewDataOfALengthIsOwnedAlignedAndZero) {
  // 37 is not a multiple of 16, so the alignment seen below comes from the allocation and not from
  // the length.
  VData* data = new VData(37);
  EXPECT_EQ(data->GetLength(), 37);
  EXPECT_TRUE(data->IsOwned());
  ASSERT_NE(data->GetPtr(), nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(data->GetPtr()) % 16, 0u);
  EXPECT_EQ(BytesOf(data), std::vector<uint8_t>(37, 0));
  data->Release();

  // Zero and negative lengths both give empty data: length 0, no storage and nothing owned.
  for (int32_t length : {0, -5}) {
    VData* empty = new VData(length);
    EXPECT_EQ(empty->GetLength(), 0);
    EXPECT_EQ(empty->GetPtr(), nullptr);
    EXPECT_FALSE(empty->IsOwned());
    empty->Release();
  }
}

TEST(DataTest, SetLengthKeepsTheOldBytesOnlyWhenAsked) {
  struct Case {
    int32_t newLength;
    bool keep;
    std::vector<uint8_t> prefix;  // bytes that must survive
  } cases[] = {
      {6, true, {1, 2, 3, 4}},
      {2, true, {1, 2}},
      {6, false, {}},
      {0, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.newLength << (c.keep ? " keep" : ""));
    VData* data = DataWith({1, 2, 3, 4});
    EXPECT_TRUE(data->SetLength(c.newLength, c.keep));
    EXPECT_EQ(data->GetLength(), c.newLength);
    // Shrinking to 0 gives up the storage, so the data no longer owns anything. In the case
    // without keep the prefix is empty, which leaves the contents unchecked.
    EXPECT_EQ(data->IsOwned(), c.newLength > 0);
    if (c.newLength > 0) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(data->GetPtr()) % 16, 0u);
    }
    const std::vector<uint8_t> bytes = BytesOf(data);
    // std::equal reads as many bytes as the prefix has, so the result must be at least that long
    // first.
    ASSERT_GE(bytes.size(), c.prefix.size());
    EXPECT_TRUE(std::equal(c.prefix.begin(), c.prefix.end(), bytes.begin()));
    data->Release();
  }
}

TEST(DataTest, SetLengthToTheSameOrANegativeLengthChangesNothing) {
  VData* data = DataWith({9, 8, 7});
  void* storage = data->GetPtr();
  // An equal length returns early with true: the storage stays the same, and so do the bytes, even
  // though keep is false. A negative length is refused with the data left as it was.
  EXPECT_TRUE(data->SetLength(3, false));
  EXPECT_EQ(data->GetPtr(), storage);
  EXPECT_FALSE(data->SetLength(-1, true));
  EXPECT_EQ(data->GetPtr(), storage);
  EXPECT_EQ(BytesOf(data), (std::vector<uint8_t>{9, 8, 7}));
  data->Release();
}

TEST(DataTest, DataAreEqualByLengthAndBytes) {
  VData* empty1 = new VData();
  VData* empty2 = new VData();
  VData* abc1 = DataWith({'a', 'b', 'c'});
  VData* abc2 = DataWith({'a', 'b', 'c'});
  VData* abd = DataWith({'a', 'b', 'd'});
  VData* ab = DataWith({'a', 'b'});
  struct Case {
    VData* left;
    VData* right;
    bool equal;
  } cases[] = {
      {empty1, empty2, true}, {abc1, abc2, true}, {abc1, abc1, true},
      {abc1, abd, false},     {abc1, ab, false},  {empty1, ab, false},
  };
  for (const Case& c : cases) {
    // The typed comparison and the general one inherited by objects must agree for each pair,
    // including data compared with itself and two empty ones.
    EXPECT_EQ(c.left->IsEqualToData(c.right), c.equal);
    EXPECT_EQ(c.left->IsEqual(c.right), c.equal);
  }
  EXPECT_FALSE(abc1->IsEqualToData(nullptr));
  VObject* other = new VObject();
  // A plain object has no bytes, but that does not make it equal to empty data: the class is
  // compared too.
  EXPECT_FALSE(empty1->IsEqual(other));
  EXPECT_FALSE(empty1->IsEqual(nullptr));
  other->Release();
  for (VData* d : {empty1, empty2, abc1, abc2, abd, ab}) d->Release();
}

TEST(DataTest, CopyAndSetDataMakeOwnedCopiesInTheirOwnStorage) {
  VData* source = DataWith({5, 6, 7});
  VObject* copied = source->Copy();
  ASSERT_NE(copied, nullptr);
  // Copy returns a plain VObject pointer, so the class is confirmed before the cast.
  ASSERT_TRUE(copied->IsMemberOfClass(VData::GetClass()));
  VData* copy = static_cast<VData*>(copied);
  EXPECT_NE(copy->GetPtr(), source->GetPtr());
  EXPECT_TRUE(copy->IsOwned());
  EXPECT_TRUE(copy->IsEqualToData(source));

  VData* target = DataWith({1});
  // The target holds 1 byte and must grow to 3 in storage of its own; sharing the source's pointer
  // would have both objects using one block.
  target->SetData(source);
  EXPECT_NE(target->GetPtr(), source->GetPtr());
  EXPECT_EQ(BytesOf(target), (std::vector<uint8_t>{5, 6, 7}));
  // Null is accepted and empties the target.
  target->SetData(nullptr);
  EXPECT_EQ(target->GetLength(), 0);
  for (VData* d : {source, copy, target}) d->Release();
}

TEST(DataTest, ByteRangesAreReadAndReplacedOnlyInsideTheData) {
  VData* data = DataWith({0, 1, 2, 3, 4, 5});
  // Filled with a value that does not occur in the data, so that a byte written by mistake would
  // show.
  uint8_t out[3] = {0xEE, 0xEE, 0xEE};
  data->GetBytes(out, 2, 3);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 3), (std::vector<uint8_t>{2, 3, 4}));
  std::memset(out, 0xEE, sizeof out);
  // Start 4 plus count 3 is 7, beyond the 6 bytes. The request is dropped whole instead of being
  // cut to the 2 bytes that exist, and a negative start is treated the same way.
  data->GetBytes(out, 4, 3);  // past the end: nothing is copied
  data->GetBytes(out, -1, 2);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 3), (std::vector<uint8_t>{0xEE, 0xEE, 0xEE}));

  const uint8_t source[] = {9, 9, 9};
  EXPECT_TRUE(data->ReplaceBytesInRange(1, 2, source));
  // Position 6 is just past the last byte, which is allowed because the length is 0.
  EXPECT_TRUE(data->ReplaceBytesInRange(6, 0, source));  // an empty range needs no room
  EXPECT_FALSE(data->ReplaceBytesInRange(0, 1, nullptr));
  // 5 + 2 = 7 passes the end, so nothing is written, not even the byte that would fit. The final
  // contents show that the first replacement alone took effect.
  EXPECT_FALSE(data->ReplaceBytesInRange(5, 2, source));
  EXPECT_FALSE(data->ReplaceBytesInRange(-1, 1, source));
  EXPECT_EQ(BytesOf(data), (std::vector<uint8_t>{0, 9, 9, 3, 4, 5}));
  data->Release();
}

TEST(DataTest, HandedStorageIsFreedOnlyWhenOwned) {
  uint8_t external[4] = {1, 2, 3, 4};
  VData* data = new VData();
  // The array lives on the stack, so the data must not free it when the next call replaces it; the
  // false argument says so.
  data->SetBytesNoCopy(external, 4, false);
  EXPECT_EQ(data->GetPtr(), external);
  EXPECT_FALSE(data->IsOwned());
  // Ownership passes to the data with the true argument, so the block comes from the library's own
  // allocator and is not freed here.
  void* block = VAllocAligned(8);
  data->SetBytesNoCopy(block, 8, true);  // the data frees it (leak checking would notice)
  EXPECT_TRUE(data->IsOwned());
  data->Release();
}

TEST(DataTest, DescriptionNamesClassLengthStorageAndOwnership) {
  VData* data = new VData(4);
  char expected[128];
  // The address differs from run to run, so the expected text is built from the pointer itself.
  // Hexadecimal digits are padded to at least eight, which is why a null pointer reads 0x00000000.
  std::snprintf(expected, sizeof expected, "[VData] Length: 4  Ptr: 0x%08lX  Owned: yes",
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(data->GetPtr())));
  EXPECT_STREQ(data->Description().CString(), expected);
  data->Release();
  VData* empty = new VData();
  EXPECT_STREQ(empty->Description().CString(), "[VData] Length: 0  Ptr: 0x00000000  Owned: no");
  empty->Release();
}

TEST(DataTest, UnscrambleTakesTheTagAndKeyOffAndSubtractsTheKey) {
  const char text[] = "<root/>";
  // Layout: a four-byte tag, one key byte, then the text with the key added to each byte.
  std::vector<uint8_t> file = {'S', 'K', 'I', 'N', 200};
  // The sum wraps at 256: '<' is 60, 60 + 200 = 260 is stored as 4, and 4 - 200 wraps back to 60
  // when the key is subtracted.
  for (const char* p = text; *p; ++p) file.push_back(static_cast<uint8_t>(*p + 200));
  VData* data = DataWith(file);
  // Four tag characters plus the closing zero that Unscramble writes.
  char tag[5];
  EXPECT_STREQ(data->Unscramble(tag), "SKIN");
  // The five leading bytes are gone from the data. The text has no closing zero, so the string is
  // built with an explicit length.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data->GetBytePtr()), data->GetLength()), text);
  EXPECT_TRUE(data->IsOwned());
  data->Release();

  // Though the tag text ends after one character, the full four tag bytes and the key are still
  // removed, which leaves 5 - 5 = 0 bytes.
  VData* early = DataWith({'Q', 0, 'R', ' ', 1});  // a zero byte ends the tag
  EXPECT_STREQ(early->Unscramble(tag), "Q");
  EXPECT_EQ(early->GetLength(), 0);
  early->Release();

  // Four bytes have no room for the key, so the tag comes back empty and the data is not changed.
  VData* shorter = DataWith({'Q', 'O', 'R', ' '});
  EXPECT_STREQ(shorter->Unscramble(tag), "");
  EXPECT_EQ(BytesOf(shorter), (std::vector<uint8_t>{'Q', 'O', 'R', ' '}));
  shorter->Release();
}

TEST_F(DataFileTest, BinaryFormIsA64BitLengthThenTheBytesAndReadsBack) {
  VData* data = DataWith({0xDE, 0xAD, 0xBE});
  VAIFile* file = new VAIFile();
  ASSERT_TRUE(file->Open(m_path.c_str(), IAIFile::kWrite));
  // The same method writes or reads, depending on the mode the file was opened in.
  EXPECT_TRUE(data->SerializeBinary(file));
  file->Close();

  std::FILE* raw = std::fopen(m_path.c_str(), "rb");
  ASSERT_NE(raw, nullptr);
  // Larger than the 11 bytes expected (8 for the length, 3 for the contents), so any extra output
  // would be noticed.
  uint8_t bytes[16];
  const size_t read = std::fread(bytes, 1, sizeof bytes, raw);
  std::fclose(raw);
  // Big-endian file: the length's high half 0, low half 3, then the bytes.
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + read),
            (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 3, 0xDE, 0xAD, 0xBE}));

  // Starts longer than the stored data, to show that reading replaces the old contents and shrinks
  // the length from 8 to 3.
  VData* back = DataWith({1, 2, 3, 4, 5, 6, 7, 8});
  ASSERT_TRUE(file->Open(m_path.c_str(), IAIFile::kRead));
  EXPECT_TRUE(back->SerializeBinary(file));
  file->Close();
  EXPECT_TRUE(back->IsEqualToData(data));
  for (VObject* o : std::initializer_list<VObject*>{data, back, file}) o->Release();
}

TEST_F(DataFileTest, AStoredLengthBeyondTheFileIsRefused) {
  std::FILE* raw = std::fopen(m_path.c_str(), "wb");
  ASSERT_NE(raw, nullptr);
  // The length's high half is 0 and its low half 0x7FFFFFF0, about two billion, which still fits a
  // positive 32-bit number. A sign or range check alone would let it through; it must be compared
  // with the 2 bytes left in the file.
  const uint8_t bytes[] = {0, 0, 0, 0, 0x7F, 0xFF, 0xFF, 0xF0, 1, 2};
  std::fwrite(bytes, 1, sizeof bytes, raw);
  std::fclose(raw);

  VData* data = DataWith({4, 4});
  VAIFile* file = new VAIFile();
  ASSERT_TRUE(file->Open(m_path.c_str(), IAIFile::kRead));
  EXPECT_FALSE(data->SerializeBinary(file));
  file->Close();
  // The refusal comes before the old contents are touched, so a failed read leaves the object as
  // it was.
  EXPECT_EQ(BytesOf(data), (std::vector<uint8_t>{4, 4}));
  data->Release();
  file->Release();
}

TEST(DataTest, ReplaceBytesInRangeTakesTheRangesLocationAndLength) {
  VData* data = DataWith({0, 1, 2, 3});
  const uint8_t source[] = {7, 8};
  // The range is location first, then length: bytes 2 and 3 become 7 and 8.
  EXPECT_TRUE(data->ReplaceBytesInRange(VRange(2, 2), source));
  // Location 9 lies beyond the 4 bytes, but with length 0 the position does not matter.
  EXPECT_TRUE(data->ReplaceBytesInRange(VRange(9, 0), source));  // empty: nothing to do
  // 3 + 2 = 5 passes the end, so the call fails without writing.
  EXPECT_FALSE(data->ReplaceBytesInRange(VRange(3, 2), source));
  EXPECT_FALSE(data->ReplaceBytesInRange(VRange(0, 1), nullptr));
  EXPECT_EQ(BytesOf(data), (std::vector<uint8_t>{0, 1, 7, 8}));
  data->Release();
}

// Chunk-bounded reading: a data inside a chunk whose stored length passes the chunk's end
// (though not the file's) is refused; one that fits is read.
TEST_F(DataFileTest, ChunkBoundedReadingRefusesALengthBeyondTheChunk) {
  VAIFile* file = new VAIFile();
  ASSERT_TRUE(file->Open(m_path.c_str(), IAIFile::kWrite));
  // This chunk's contents are 8 bytes of length and 4 of data. The later chunk and the filler put
  // well over 40 further bytes in the file, so a check against the file's end would accept the
  // claimed length; the chunk's end has to be the limit.
  ASSERT_TRUE(file->BeginChunkNamed("DATA"));
  *file << static_cast<uint64_t>(40);  // claims 40 bytes; the chunk holds 4
  *file << static_cast<uint32_t>(0x01020304);
  ASSERT_TRUE(file->EndChunk());
  ASSERT_TRUE(file->BeginChunkNamed("GOOD"));
  *file << static_cast<uint64_t>(2) << static_cast<uint8_t>(5) << static_cast<uint8_t>(6);
  ASSERT_TRUE(file->EndChunk());
  for (int i = 0; i < 16; ++i) *file << static_cast<uint32_t>(0xAAAAAAAA);  // room after the chunks
  file->Close();

  VData* data = DataWith({4, 4});
  // The kChunkBounded flag is what asks for the limit at the chunk's end.
  ASSERT_TRUE(file->Open(m_path.c_str(), IAIFile::kRead | IAIFile::kChunkBounded));
  uint32_t tag = 0, size = 0;
  ASSERT_TRUE(file->ReadChunkHeader(&tag, &size));
  EXPECT_FALSE(data->SerializeBinary(file));
  EXPECT_EQ(BytesOf(data), (std::vector<uint8_t>{4, 4}));
  // The refused read stopped partway through the chunk; EndChunk moves past the rest of it, so the
  // next header read is that of "GOOD".
  ASSERT_TRUE(file->EndChunk());
  ASSERT_TRUE(file->ReadChunkHeader(&tag, &size));
  EXPECT_TRUE(data->SerializeBinary(file));
  EXPECT_EQ(BytesOf(data), (std::vector<uint8_t>{5, 6}));
  file->Close();
  data->Release();
  file->Release();
}

TEST(DataTest, ZeroMemoryClearsAndIgnoresNull) {
  uint8_t bytes[5] = {1, 2, 3, 4, 5};
  // Clears indexes 1 to 3; the untouched 1 and 5 on either side show that neither end is overrun.
  VZeroMemory(bytes + 1, 3);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 5), (std::vector<uint8_t>{1, 0, 0, 0, 5}));
  // Null is ignored even with a length that is not zero.
  VZeroMemory(nullptr, 10);
}
