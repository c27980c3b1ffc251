/*
 * Checks a bit string in memory (setting, comparing and assigning bits) and then its two binary
 * file forms. The file tests share a fixture that makes an empty scratch file, and its Write and
 * Read helpers open that same path one after the other. The same serialize call stores or loads
 * depending on how the file was opened, so a round trip uses it twice. Other tests write the
 * fields by hand to produce damaged input and check that the target keeps its old contents.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "foundation/containers/bit_string.h"
#include "foundation/io/ai_file.h"

namespace VFoundation {
namespace {

// A scratch file written by one callback and read back by another.
class BitFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkstemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal. It also creates the file, and the descriptor is closed because the
    // helpers open by path.
    char name[] = "/tmp/velmorin_bits_XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    m_path = name;
  }
  void TearDown() override { std::remove(m_path.c_str()); }

  // The file is closed before this returns, so a following Read or a plain fopen sees the complete
  // contents. If opening fails, the body does not run.
  void Write(const std::function<void(IAIFile*)>& body) {
    VAIFile* file = new VAIFile();
    ASSERT_TRUE(file->Open(m_path.c_str(), IAIFile::kWrite));
    body(file);
    file->Close();
    file->Release();
  }
  void Read(const std::function<void(IAIFile*)>& body) {
    VAIFile* file = new VAIFile();
    ASSERT_TRUE(file->Open(m_path.c_str(), IAIFile::kRead));
    body(file);
    file->Close();
    file->Release();
  }

  std::string m_path;
};

TEST(BitString, BitsAndEquality) {
  VBitString a(12), b(12);
  EXPECT_FALSE(a.GetBit(0));  // new bit strings start clear
  EXPECT_TRUE(a.IsEqual(&b));
  EXPECT_TRUE(a.SetBit(11, true));
  EXPECT_TRUE(a.GetBit(11));
  EXPECT_FALSE(a.IsEqual(&b));
  b.SetBit(11, true);
  EXPECT_TRUE(a.IsEqual(&b));
  // Bits past the count in the last byte do not count.
  a.SetAllBits();
  // Twelve bits take one and a half bytes, which leaves four bits in the last byte that belong to
  // no index.
  b.SetAllBits();
  b.SetBit(3, false);
  EXPECT_FALSE(a.IsEqual(&b));
  b.SetBit(3, true);
  EXPECT_TRUE(a.IsEqual(&b));

  EXPECT_FALSE(a.GetBit(12));
  EXPECT_FALSE(a.SetBit(12, true));
  EXPECT_FALSE(a.GetBit(UINT32_MAX));

  VBitString eight(8), nine(9);
  // Both strings are entirely clear, so only the differing bit count makes them unequal.
  EXPECT_FALSE(eight.IsEqual(&nine));
  VBitString none1(0), none2(0);
  EXPECT_TRUE(none1.IsEqual(&none2));
  EXPECT_FALSE(none1.IsEqual(nullptr));
}

TEST(BitString, SetAllAndAssign) {
  VBitString notes(128);
  notes.SetAllBits();
  for (uint32_t i = 0; i < 128; ++i) ASSERT_TRUE(notes.GetBit(i));
  notes.SetBit(60, false);
  VBitString copy(3);
  EXPECT_EQ(copy.Assign(&notes), &copy);
  EXPECT_EQ(copy.GetBitCount(), 128u);
  EXPECT_FALSE(copy.GetBit(60));
  EXPECT_TRUE(copy.IsEqual(&notes));
  // Assigning null changes nothing; the 128 bits from before remain.
  copy.Assign(nullptr);
  EXPECT_EQ(copy.GetBitCount(), 128u);
}

TEST_F(BitFile, BinaryRoundTrip) {
  // With 21 bits the third byte is only partly used. The first and last bits are set to catch a
  // lost end.
  VBitString bits(21);
  bits.SetBit(0, true);
  bits.SetBit(20, true);
  Write([&](IAIFile* f) { EXPECT_TRUE(bits.SerializeBinary(f)); });
  VBitString back;
  Read([&](IAIFile* f) { EXPECT_TRUE(back.SerializeBinary(f)); });
  EXPECT_EQ(back.GetBitCount(), 21u);
  EXPECT_TRUE(back.IsEqual(&bits));
}

TEST_F(BitFile, DataShorterThanBitCountIsRefused) {
  // Declares 100 bits but carries 2 bytes of data.
  Write([](IAIFile* f) {
    *f << static_cast<uint32_t>(100);
    *f << static_cast<uint64_t>(2);
    *f << static_cast<uint8_t>(0xFF) << static_cast<uint8_t>(0xFF);
  });
  // Starts with a known size and one set bit, so a partly applied load would be noticed.
  VBitString bits(4);
  bits.SetBit(1, true);
  Read([&](IAIFile* f) { EXPECT_FALSE(bits.SerializeBinary(f)); });
  EXPECT_EQ(bits.GetBitCount(), 4u);  // left as it was
  EXPECT_TRUE(bits.GetBit(1));
  EXPECT_FALSE(bits.GetBit(99));
  Read([&](IAIFile* f) { EXPECT_FALSE(bits.SerializeBinaryFixed(f)); });
  EXPECT_EQ(bits.GetBitCount(), 4u);
}

TEST_F(BitFile, TruncatedFileIsRefused) {
  Write([](IAIFile* f) {
    *f << static_cast<uint32_t>(16);
    *f << static_cast<uint64_t>(1000000);  // claims far more than the file holds
    *f << static_cast<uint8_t>(1);
  });
  // The size equals the bit count in the file, so the refusal must come from the data length.
  VBitString bits(16);
  Read([&](IAIFile* f) { EXPECT_FALSE(bits.SerializeBinary(f)); });
  EXPECT_EQ(bits.GetBitCount(), 16u);
}

TEST_F(BitFile, FixedForm) {
  VBitString notes(128);
  notes.SetBit(127, true);
  notes.SetBit(5, true);
  Write([&](IAIFile* f) { EXPECT_TRUE(notes.SerializeBinaryFixed(f)); });
  FILE* raw = std::fopen(m_path.c_str(), "rb");
  ASSERT_NE(raw, nullptr);
  std::fseek(raw, 0, SEEK_END);
  // Bit count, data length and a data field that takes 128 bytes even though 128 bits need only
  // 16.
  EXPECT_EQ(std::ftell(raw), 4 + 8 + 128);
  std::fclose(raw);
  VBitString back;
  Read([&](IAIFile* f) { EXPECT_TRUE(back.SerializeBinaryFixed(f)); });
  EXPECT_EQ(back.GetData().GetLength(), 16);
  EXPECT_TRUE(back.IsEqual(&notes));

  // The 128-byte field holds 1024 bits, so 1025 is the first count that cannot be stored.
  VBitString tooLong(1025);
  Write([&](IAIFile* f) { EXPECT_FALSE(tooLong.SerializeBinaryFixed(f)); });
}

}  // namespace
}  // namespace VFoundation
