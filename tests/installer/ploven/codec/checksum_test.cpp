// CRC-8, CRC-16 and MD5, with the packing of decoded samples.
#include "installer/ploven/codec/checksum.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "installer/ploven/codec/stream_builder.h"

namespace ploven_test {
namespace {

// Checks the checksum routines against known values and against slower or simpler calculations of
// the same result. The CRC functions are compared with their tables and with bit-by-bit reference
// versions. The MD5 tests run a context through Init, then Update or Accumulate, then Final, and
// compare the digest as hex text. Sample packing is judged indirectly: the digest of the packed
// samples must equal that of bytes written out by hand, so it relies on plain MD5 being right.
const uint8_t* Text(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

// Reads exactly 16 bytes and gives 32 lower-case digits; "%02x" keeps leading zeros, so 0x0A
// becomes "0a".
std::string Hex(const uint8_t* digest) {
  std::string out;
  char buf[3];
  for (int i = 0; i < 16; ++i) {
    std::snprintf(buf, sizeof(buf), "%02x", digest[i]);
    out += buf;
  }
  return out;
}

std::string Md5Of(const std::string& text) {
  Md5Context ctx;
  Md5Context::Init(&ctx);
  // The length comes from size(), so zero bytes inside the text are hashed too; BytesDigest
  // depends on that.
  Md5Context::Update(&ctx, Text(text.c_str()), text.size());
  uint8_t digest[16];
  Md5Context::Final(digest, &ctx);
  return Hex(digest);
}

TEST(Crc, CheckValues) {
  EXPECT_EQ(crc8(Text("123456789"), 9), 0xF4);
  EXPECT_EQ(crc16(Text("123456789"), 9), 0xFEE8);
  // No input leaves the starting value of 0.
  EXPECT_EQ(crc8(Text(""), 0), 0);
  EXPECT_EQ(crc16(Text(""), 0), 0);
}

TEST(Crc, TablesAgreeWithTheBitwiseDefinition) {
  Bytes data;
  uint32_t state = 12345;
  for (int i = 0; i < 1000; ++i) {
    state = state * 1103515245u + 12345u;
    // Takes bits 16 to 23, since the lowest bits of such a generator repeat after very few steps.
    data.push_back(static_cast<uint8_t>(state >> 16));
  }
  // The counter is an int because a uint8_t would wrap before reaching 256 and the loop would not
  // end.
  for (int b = 0; b < 256; ++b) {
    const uint8_t byte = static_cast<uint8_t>(b);
    // Starting from 0, the CRC of a single byte is simply its table entry.
    EXPECT_EQ(crc8(&byte, 1), Crc8Table[b]);
    EXPECT_EQ(crc16(&byte, 1), Crc16Table[b]);
    EXPECT_EQ(Crc8Table[b], ReferenceCrc8(&byte, 1));
    EXPECT_EQ(Crc16Table[b], ReferenceCrc16(&byte, 1));
  }
  EXPECT_EQ(crc8(data.data(), data.size()), ReferenceCrc8(data.data(), data.size()));
  EXPECT_EQ(crc16(data.data(), data.size()), ReferenceCrc16(data.data(), data.size()));
}

TEST(Md5, Rfc1321TestSuite) {
  EXPECT_EQ(Md5Of(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(Md5Of("a"), "0cc175b9c0f1b6a831c399e269772661");
  EXPECT_EQ(Md5Of("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(Md5Of("message digest"), "f96b697d7cb7938d525a2f31aaf161d0");
  EXPECT_EQ(Md5Of("abcdefghijklmnopqrstuvwxyz"), "c3fcd3d76192e4007dfb496cca67e13b");
  EXPECT_EQ(Md5Of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"),
            "d174ab98d277d9f5a5611c2c9f419d9f");
  // 80 bytes, more than one 64-byte MD5 block.
  EXPECT_EQ(
      Md5Of("12345678901234567890123456789012345678901234567890123456789012345678901234567890"),
      "57edf4a22be3c955ac49da2e2107b67a");
}

TEST(Md5, UpdatesInPiecesEqualOneUpdate) {
  std::string text;
  for (int i = 0; i < 1000; ++i) text += static_cast<char>('a' + i % 26);
  const std::string whole = Md5Of(text);
  // Sizes just below, at and above the 64-byte block test how a partly filled block is carried
  // between updates.
  for (size_t piece : {1u, 3u, 55u, 63u, 64u, 65u, 200u}) {
    Md5Context ctx;
    Md5Context::Init(&ctx);
    for (size_t at = 0; at < text.size(); at += piece)
      Md5Context::Update(&ctx, Text(text.c_str()) + at, std::min(piece, text.size() - at));
    uint8_t digest[16];
    Md5Context::Final(digest, &ctx);
    EXPECT_EQ(Hex(digest), whole) << piece;
  }
}

// Digest of the samples packed by Accumulate against the digest of bytes laid out by hand.
std::string AccumulateDigest(const Channels& audio, uint32_t bytes_per_sample) {
  Md5Context ctx;
  Md5Context::Init(&ctx);
  std::vector<const int32_t*> pointers;
  for (const auto& c : audio) pointers.push_back(c.data());
  // The sample count is taken from the first channel, so `audio` needs at least one channel and
  // all must be equally long.
  EXPECT_TRUE(Md5Context::Accumulate(&ctx, pointers.data(), static_cast<uint32_t>(audio.size()),
                                     static_cast<uint32_t>(audio[0].size()), bytes_per_sample));
  uint8_t digest[16];
  Md5Context::Final(digest, &ctx);
  return Hex(digest);
}

std::string BytesDigest(const Bytes& bytes) {
  return Md5Of(std::string(bytes.begin(), bytes.end()));
}

TEST(Md5, AccumulatePacksInterleavedLittleEndianSamples) {
  // Two channels, 3 samples of 24 bits: L0 R0 L1 R1 L2 R2, 3 bytes each.
  const Channels audio24 = {{0x123456, -1, -8388608}, {0x000102, 0x7FFFFF, 5}};
  EXPECT_EQ(AccumulateDigest(audio24, 3),
            BytesDigest({0x56, 0x34, 0x12, 0x02, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F,
                         0x00, 0x00, 0x80, 0x05, 0x00, 0x00}));
  // -2 in 16 bits packs as FE FF, in the one- and two-channel paths alike.
  EXPECT_EQ(AccumulateDigest({{-2, 1}}, 2), BytesDigest({0xFE, 0xFF, 0x01, 0x00}));
  EXPECT_EQ(AccumulateDigest({{-2, 1}, {3, -32768}}, 2),
            BytesDigest({0xFE, 0xFF, 0x03, 0x00, 0x01, 0x00, 0x00, 0x80}));
  // Three channels of one byte: the first sample of each channel, -2, 3, 7, then the second, 1,
  // -128, 8.
  EXPECT_EQ(AccumulateDigest({{-2, 1}, {3, -128}, {7, 8}}, 1),
            BytesDigest({0xFE, 0x03, 0x07, 0x01, 0x80, 0x08}));
}

TEST(Md5, AccumulatingNoSamplesHashesNothing) {
  Md5Context ctx;
  Md5Context::Init(&ctx);
  // With a count of zero samples, even a null channel pointer must be accepted.
  const int32_t* none[1] = {nullptr};
  EXPECT_TRUE(Md5Context::Accumulate(&ctx, none, 1, 0, 2));
  uint8_t digest[16];
  Md5Context::Final(digest, &ctx);
  // The same digest as for the empty text.
  EXPECT_EQ(Hex(digest), "d41d8cd98f00b204e9800998ecf8427e");
}

}  // namespace
}  // namespace ploven_test
