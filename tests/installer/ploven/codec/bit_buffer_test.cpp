// Bit buffer: field readers against streams from the test's own writer, refills, the running
// CRC-16, and the writers against the test's own writer.
#include "installer/ploven/codec/bit_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "installer/ploven/codec/checksum.h"
#include "installer/ploven/codec/stream_builder.h"

namespace ploven_test {
namespace {

// Delivers bytes in pieces of at most `chunk`.
struct Source {
  Bytes bytes;
  // Index of the next byte to hand out; it only moves forward, so a refill never repeats or skips
  // input.
  size_t pos = 0;
  // The default is far larger than the few-byte streams that rely on it; tests that want refills
  // in the middle of a field pass a small value.
  size_t chunk = 1 << 20;
  int calls = 0;
};

// `*bytes` goes both ways: on entry the room in `buffer`, on return the count delivered. With
// chunk 3, 8 bytes of room and 5 bytes left, it delivers 3 and then 2.
bool ReadSource(uint8_t buffer[], size_t* bytes, void* cd) {
  auto* s = static_cast<Source*>(cd);
  ++s->calls;
  const size_t n = std::min({*bytes, s->bytes.size() - s->pos, s->chunk});
  if (n == 0) return false;  // the end: reads fail
  std::memcpy(buffer, s->bytes.data() + s->pos, n);
  s->pos += n;
  *bytes = n;
  return true;
}

class Reader {
 public:
  // Uses EXPECT because gtest's ASSERT macros return from the function and cannot be used in a
  // constructor.
  explicit Reader(Bytes bytes, size_t chunk = 1 << 20) {
    source_.bytes = std::move(bytes);
    source_.chunk = chunk;
    EXPECT_TRUE(BitBuffer::Init(&bb_));
  }
  ~Reader() { BitBuffer::Free(&bb_); }
  uint32_t U32(uint32_t bits) {
    // A value no caller expects, so a read that reports success without storing anything still
    // fails the caller's comparison.
    uint32_t v = 0xDEADBEEF;
    EXPECT_TRUE(BitBuffer::ReadRawUInt32(&bb_, &v, bits, ReadSource, &source_));
    return v;
  }
  BitBuffer& bb() { return bb_; }
  Source& source() { return source_; }

 private:
  BitBuffer bb_;
  Source source_;
};

TEST(BitBufferRead, ZeroBitsReadZeroAndConsumeNothing) {
  Reader r({0xAB});
  EXPECT_EQ(r.U32(0), 0u);
  EXPECT_EQ(r.bb().total_consumed_bits, 0u);
  // Starts at 1 so that the zero below must have been stored by the call.
  uint64_t v64 = 1;
  EXPECT_TRUE(BitBuffer::ReadRawUInt64(&r.bb(), &v64, 0, ReadSource, &r.source()));
  EXPECT_EQ(v64, 0u);
  // The whole first byte is still there, so neither zero-width read moved the position.
  EXPECT_EQ(r.U32(8), 0xABu);
}

TEST(BitBufferRead, CrcCoversExactlyTheBytesCompleted) {
  const Bytes bytes = {0x12, 0x34, 0x56, 0x78};
  Reader r(bytes);
  BitBuffer::ResetReadCrc16(&r.bb(), 0);
  // 0x12 is 00010010, and its top six bits are 000100, which is 4.
  EXPECT_EQ(r.U32(6), 0x12u >> 2);
  // Byte 0 still has two unread bits, so it is not in the CRC yet and the seed of 0 shows
  // unchanged.
  EXPECT_EQ(BitBuffer::GetReadCrc16(&r.bb()), 0);
  // 13 bits from bit 6: the last 2 bits of byte 0, all of byte 1, 3 bits of byte 2.
  EXPECT_EQ(r.U32(13), ((0x12u & 3) << 11) | (0x34u << 3) | (0x56u >> 5));
  // 19 bits are consumed: bytes 0 and 1 are complete, while byte 2 is only begun and stays out of
  // the CRC.
  EXPECT_EQ(BitBuffer::GetReadCrc16(&r.bb()), crc16(bytes.data(), 2));
  EXPECT_FALSE(BitBuffer::IsConsumedByteAligned(&r.bb()));
  // Three bits of byte 2 are used, so five remain before the boundary.
  EXPECT_EQ(BitBuffer::BitsLeftForByteAlignment(&r.bb()), 5u);
  // Only the untouched 0x78 counts; the partly read byte 2 does not.
  EXPECT_EQ(BitBuffer::GetInputBytesUnconsumed(&r.bb()), 1u);
}

TEST(BitBufferRead, OneByteReadsSatisfyWideFields) {
  Reader r({0x81, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0xF0, 0x0F, 0x00, 0x80, 0xFF, 0xFF,
            0xFF, 0xFE},
           1);
  // One byte arrives per callback, so this field needs four refills before it can be returned.
  EXPECT_EQ(r.U32(32), 0x81020304u);
  uint64_t v = 0;
  // 36 bits is wider than a 32-bit word and ends in the middle of 0xF0, taking its upper four bits
  // as the last digit F.
  EXPECT_TRUE(BitBuffer::ReadRawUInt64(&r.bb(), &v, 36, ReadSource, &r.source()));
  EXPECT_EQ(v, 0x05060708Full);
  int32_t s = 0;
  // Takes the low half of 0xF0, which brings the position back to a byte boundary.
  EXPECT_TRUE(BitBuffer::ReadRawInt32(&r.bb(), &s, 4, ReadSource, &r.source()));
  EXPECT_EQ(s, 0);
  EXPECT_TRUE(BitBuffer::ReadRawInt32(&r.bb(), &s, 8, ReadSource, &r.source()));
  EXPECT_EQ(s, 15);
  uint32_t le = 0;
  // The bytes 00 80 FF FF come least significant first, giving 0xFFFF8000.
  EXPECT_TRUE(BitBuffer::ReadRawUInt32LittleEndian(&r.bb(), &le, ReadSource, &r.source()));
  EXPECT_EQ(le, 0xFFFF8000u);
  // FF FE has its top bit set, so the 16-bit field must be sign-extended to -2.
  EXPECT_TRUE(BitBuffer::ReadRawInt32(&r.bb(), &s, 16, ReadSource, &r.source()));
  EXPECT_EQ(s, -2);
  // Sixteen bytes at one per call need at least sixteen calls; the bound leaves room for extra
  // ones.
  EXPECT_GE(r.source().calls, 16);
  // The end of the input: the read fails.
  EXPECT_FALSE(BitBuffer::ReadRawInt32(&r.bb(), &s, 8, ReadSource, &r.source()));
}

TEST(BitBufferRead, CodedNumbers) {
  // The smallest and largest value of each coded length from one to six bytes, so a wrong limit
  // between two lengths shows up.
  const std::vector<uint64_t> values = {0,        0x7F,      0x80,      0x7FF,
                                        0x800,    0xFFFF,    0x10000,   0x1FFFFF,
                                        0x200000, 0x3FFFFFF, 0x4000000, 0x7FFFFFFF};
  BitWriter w;
  for (uint64_t v : values) w.Utf8(v);
  w.Utf8((uint64_t{1} << 36) - 1);  // the 7-byte form
  // Pieces of three bytes make the longer codes straddle refills.
  Reader r(w.bytes(), 3);
  for (uint64_t v : values) {
    uint32_t got = 0;
    uint8_t raw[8];
    uint32_t rawlen = 0;
    ASSERT_TRUE(BitBuffer::ReadUtf8UInt32(&r.bb(), &got, ReadSource, &r.source(), raw, &rawlen));
    EXPECT_EQ(got, v);
    // The expected length follows from the value: 0x7FF still fits two bytes, 0x800 needs three.
    EXPECT_EQ(rawlen, v < 0x80        ? 1u
                      : v < 0x800     ? 2u
                      : v < 0x10000   ? 3u
                      : v < 0x200000  ? 4u
                      : v < 0x4000000 ? 5u
                                      : 6u);
  }
  uint64_t wide = 0;
  // The raw-byte outputs are optional here: null is passed for both.
  ASSERT_TRUE(BitBuffer::ReadUtf8UInt64(&r.bb(), &wide, ReadSource, &r.source(), nullptr, nullptr));
  EXPECT_EQ(wide, (uint64_t{1} << 36) - 1);
}

TEST(BitBufferRead, InvalidCodedNumbersStopAtTheBadByte) {
  struct Row {
    Bytes bytes;
    uint32_t bytes_read;
  };
  // In order: a continuation byte in first place, a byte that starts no code, a two-byte lead
  // followed by a non-continuation byte, and the seven-byte lead, which the 32-bit reader does not
  // take.
  const Row rows[] = {
      {{0x80, 0x55}, 1}, {{0xFF, 0x55}, 1}, {{0xC2, 0x41, 0x55}, 2}, {{0xFE, 0x80}, 1}};
  for (const Row& row : rows) {
    Reader r(row.bytes);
    uint32_t v = 0;
    uint8_t raw[8];
    uint32_t rawlen = 0;
    // A malformed code still returns true and is reported through the all-ones value, so callers
    // must check both the result and the value.
    ASSERT_TRUE(BitBuffer::ReadUtf8UInt32(&r.bb(), &v, ReadSource, &r.source(), raw, &rawlen));
    EXPECT_EQ(v, 0xFFFFFFFFu);
    EXPECT_EQ(rawlen, row.bytes_read);
    // The last raw byte is the offending one: for C2 41 55 the reader stops after 41 and leaves 55
    // unread.
    EXPECT_EQ(raw[rawlen - 1], row.bytes[rawlen - 1]);
  }
  Reader r({0xFF, 0x80});
  uint64_t v = 0;
  ASSERT_TRUE(BitBuffer::ReadUtf8UInt64(&r.bb(), &v, ReadSource, &r.source(), nullptr, nullptr));
  EXPECT_EQ(v, ~uint64_t{0});
}

TEST(BitBufferRead, RiceBlocksAndUnaryAcrossRefills) {
  std::vector<int32_t> values;
  uint32_t state = 99;
  for (int i = 0; i < 3000; ++i) {
    state = state * 1664525u + 1013904223u;
    // The shift varies from 8 to 30, which spreads the magnitudes from 24 bits down to two.
    const int32_t magnitude = static_cast<int32_t>(state >> (8 + (state % 23)));
    values.push_back((state & 1) ? magnitude : -magnitude);
  }
  values.push_back(INT32_MIN / 2);
  values.push_back(0);
  for (size_t chunk : {1u, 2u, 7u, 4096u}) {
    for (uint32_t parameter : {0u, 1u, 5u, 14u}) {
      BitWriter w;
      w.Put(5, 3);  // start off the byte boundary
      w.Unary(40);
      std::vector<int32_t> expect;
      for (size_t i = 0; i < values.size(); ++i) {
        // The magnitude stays below 2^(parameter+8). Folding the sign in at most doubles that, so
        // the unary part stays below 512.
        const int32_t v = values[i] % (int32_t{1} << (parameter + 8));  // keeps quotients short
        expect.push_back(v);
        w.Rice(v, parameter);
      }
      w.Unary(3);
      w.AlignWithZeros();
      Reader r(w.bytes(), chunk);
      BitBuffer::ResetReadCrc16(&r.bb(), 0);
      EXPECT_EQ(r.U32(3), 5u);
      uint32_t unary = 0;
      ASSERT_TRUE(BitBuffer::ReadUnaryUnsigned(&r.bb(), &unary, ReadSource, &r.source()));
      EXPECT_EQ(unary, 40u);
      // The block reader fills caller-owned storage, so it must already hold one element for each
      // value requested.
      std::vector<int32_t> got(expect.size());
      ASSERT_TRUE(BitBuffer::ReadRiceSignedBlock(&r.bb(), got.data(),
                                                 static_cast<uint32_t>(got.size()), parameter,
                                                 ReadSource, &r.source()));
      EXPECT_EQ(got, expect) << chunk << " " << parameter;
      ASSERT_TRUE(BitBuffer::ReadUnaryUnsigned(&r.bb(), &unary, ReadSource, &r.source()));
      EXPECT_EQ(unary, 3u);
      const uint32_t rest = BitBuffer::BitsLeftForByteAlignment(&r.bb());
      // Reading the padding completes the last byte, which enters the CRC only then; without this
      // the comparison below would miss it.
      if (!BitBuffer::IsConsumedByteAligned(&r.bb())) r.U32(rest);
      EXPECT_EQ(BitBuffer::GetReadCrc16(&r.bb()), crc16(w.bytes().data(), w.bytes().size()));
      EXPECT_EQ(r.bb().total_consumed_bits, r.bb().total_bits);
    }
  }
}

TEST(BitBufferRead, RiceBlocksWithLongQuotientsAcrossRefills) {
  // Mostly short codes with now and then a quotient longer than a 64-bit word, so the block
  // reader leaves its word-at-a-time loop and comes back to it, at every bit offset; both the
  // processor-specific and the portable form.
  using BlockReader =
      bool (*)(BitBuffer*, int32_t[], uint32_t, uint32_t, BitBufferReadFunction, void*);
  // Shared by all the loops below, so each combination of reader, chunk, parameter and offset
  // draws new values.
  uint32_t state = 7;
  auto next = [&] {
    state = state * 1664525u + 1013904223u;
    return state;
  };
  for (BlockReader read_block : {BlockReader{BitBuffer::ReadRiceSignedBlock},
                                 BlockReader{BitBuffer::ReadRiceSignedBlockPortable}})
    for (size_t chunk : {1u, 3u, 9u, 4096u}) {
      for (uint32_t parameter : {0u, 3u, 12u}) {
        for (uint32_t offset : {0u, 1u, 7u}) {
          BitWriter w;
          w.Put(0, offset);
          std::vector<int32_t> expect;
          for (int i = 0; i < 2000; ++i) {
            const uint32_t x = next();
            // Quotients are normally 0 to 4; about one draw in 97 gives 50 to 249 instead, enough
            // to run past a 64-bit word.
            uint32_t quotient = x % 5;
            if (x % 97 == 0) quotient = 50 + x % 200;
            const uint32_t u = (quotient << parameter) |
                               (parameter == 0 ? 0u : (next() & ((1u << parameter) - 1u)));
            // Undoes the sign folding, where even numbers are non-negative and odd ones negative:
            // u = 4 gives 2, u = 3 gives -2. Rice folds the value again when writing.
            const int32_t v =
                (u & 1u) ? -static_cast<int32_t>(u >> 1) - 1 : static_cast<int32_t>(u >> 1);
            expect.push_back(v);
            w.Rice(v, parameter);
          }
          w.AlignWithZeros();
          Reader r(w.bytes(), chunk);
          BitBuffer::ResetReadCrc16(&r.bb(), 0);
          if (offset > 0) {
            EXPECT_EQ(r.U32(offset), 0u);
          }
          std::vector<int32_t> got(expect.size());
          // Several calls, as partitions would make.
          uint32_t done = 0;
          // The parts add up to the 2000 values written. Each call must resume at the exact bit
          // where the one before stopped.
          for (uint32_t part : {1u, 700u, 299u, 1000u}) {
            ASSERT_TRUE(
                read_block(&r.bb(), got.data() + done, part, parameter, ReadSource, &r.source()));
            done += part;
          }
          EXPECT_EQ(got, expect) << chunk << " " << parameter << " " << offset;
          if (!BitBuffer::IsConsumedByteAligned(&r.bb()))
            r.U32(BitBuffer::BitsLeftForByteAlignment(&r.bb()));
          EXPECT_EQ(BitBuffer::GetReadCrc16(&r.bb()), crc16(w.bytes().data(), w.bytes().size()));
          EXPECT_EQ(r.bb().total_consumed_bits, r.bb().total_bits);
        }
      }
    }
}

TEST(BitBufferRead, RiceFormsAgreeOnEveryParameter) {
  // Codes of every length a reservoir can hold and beyond, for every parameter.
  uint32_t state = 11;
  // Covers parameters 0 to 14.
  for (uint32_t parameter = 0; parameter < 15; ++parameter) {
    BitWriter w;
    std::vector<int32_t> expect;
    for (int i = 0; i < 3000; ++i) {
      state = state * 1664525u + 1013904223u;
      // Quotients run from 0 to 69. A code takes quotient + 1 + parameter bits, so lengths go from
      // 1 up to 69 + 1 + 14 = 84.
      const uint32_t quotient = (state >> 8) % 70u;
      const uint32_t u = (quotient << parameter) |
                         (parameter == 0 ? 0u : ((state >> 16) & ((1u << parameter) - 1u)));
      const int32_t v = (u & 1u) ? -static_cast<int32_t>(u >> 1) - 1 : static_cast<int32_t>(u >> 1);
      expect.push_back(v);
      w.Rice(v, parameter);
    }
    w.AlignWithZeros();
    // Both forms read the same bytes and are held to the same expected values, which proves that
    // they agree with each other.
    for (int form = 0; form < 2; ++form) {
      Reader r(w.bytes(), 1000);
      std::vector<int32_t> got(expect.size());
      const auto n = static_cast<uint32_t>(got.size());
      ASSERT_TRUE(form == 0 ? BitBuffer::ReadRiceSignedBlock(&r.bb(), got.data(), n, parameter,
                                                             ReadSource, &r.source())
                            : BitBuffer::ReadRiceSignedBlockPortable(
                                  &r.bb(), got.data(), n, parameter, ReadSource, &r.source()));
      EXPECT_EQ(got, expect) << parameter << " " << form;
      if (!BitBuffer::IsConsumedByteAligned(&r.bb()))
        r.U32(BitBuffer::BitsLeftForByteAlignment(&r.bb()));
      EXPECT_EQ(r.bb().total_consumed_bits, r.bb().total_bits);
    }
  }
}

TEST(BitBufferRead, SignedFieldBlocksMatchFieldByFieldReads) {
  uint32_t state = 3;
  for (size_t chunk : {1u, 5u, 4096u}) {
    for (uint32_t bits = 0; bits <= 32; ++bits) {
      BitWriter w;
      w.Put(1, 3);  // off the byte boundary
      std::vector<int32_t> expect;
      for (int i = 0; i < 300; ++i) {
        state = state * 1664525u + 1013904223u;
        // Width 32 is handled apart because shifting a 32-bit value by 32 is undefined.
        const uint32_t raw = bits == 0 ? 0u : (bits == 32 ? state : (state & ((1u << bits) - 1u)));
        w.Put(raw, bits);
        int32_t v = static_cast<int32_t>(raw);
        // Sign-extends by hand: for 4 bits, raw 0xC has its top bit set and becomes 0xFFFFFFFC,
        // which is -4. Widths 0 and 32 need no extension.
        if (bits > 0 && bits < 32 && (raw >> (bits - 1)) != 0)
          v = static_cast<int32_t>(raw | ~((1u << bits) - 1u));
        expect.push_back(v);
      }
      // A marker behind the block; reading it back correctly shows that the block reads consumed
      // exactly 300 fields.
      w.Put(0x5A, 8);
      w.AlignWithZeros();
      Reader r(w.bytes(), chunk);
      BitBuffer::ResetReadCrc16(&r.bb(), 0);
      EXPECT_EQ(r.U32(3), 1u);
      // The filler makes unwritten elements visible, even at width 0 where each result must be 0.
      std::vector<int32_t> got(expect.size(), 12345);
      ASSERT_TRUE(
          BitBuffer::ReadRawInt32Block(&r.bb(), got.data(), 100, bits, ReadSource, &r.source()));
      // The second call starts wherever the first 100 fields ended, often in the middle of a byte.
      ASSERT_TRUE(BitBuffer::ReadRawInt32Block(&r.bb(), got.data() + 100, 200, bits, ReadSource,
                                               &r.source()));
      EXPECT_EQ(got, expect) << chunk << " " << bits;
      EXPECT_EQ(r.U32(8), 0x5Au);
      if (!BitBuffer::IsConsumedByteAligned(&r.bb()))
        r.U32(BitBuffer::BitsLeftForByteAlignment(&r.bb()));
      EXPECT_EQ(BitBuffer::GetReadCrc16(&r.bb()), crc16(w.bytes().data(), w.bytes().size()));
      EXPECT_EQ(r.bb().total_consumed_bits, r.bb().total_bits);
    }
  }
}

TEST(BitBufferRead, ByteBlocksLargerThanTheStorage) {
  Bytes bytes(200000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
  Reader r(bytes, 5000);
  // A nonzero seed, so an unchanged CRC can be told from one that was reset to zero.
  BitBuffer::ResetReadCrc16(&r.bb(), 0x1234);
  Bytes got(150000);
  ASSERT_TRUE(
      BitBuffer::ReadByteBlockAlignedNoCrc(&r.bb(), got.data(), 150000, ReadSource, &r.source()));
  EXPECT_TRUE(std::equal(got.begin(), got.end(), bytes.begin()));
  EXPECT_EQ(BitBuffer::GetReadCrc16(&r.bb()), 0x1234);
  ASSERT_TRUE(BitBuffer::SkipBitsNoCrc(&r.bb(), 3, ReadSource, &r.source()));
  // Five bits finish byte 150000, 40000 whole bytes follow, and four bits enter byte 190001, whose
  // low half is read next.
  ASSERT_TRUE(BitBuffer::SkipBitsNoCrc(&r.bb(), 5 + 8 * 40000 + 4, ReadSource, &r.source()));
  EXPECT_EQ(r.U32(4), bytes[190001] & 0x0Fu);
  // A null destination skips the bytes. After byte 190001, exactly 200000 - 190002 = 9998 remain,
  // so one more must fail.
  ASSERT_TRUE(
      BitBuffer::ReadByteBlockAlignedNoCrc(&r.bb(), nullptr, 9998, ReadSource, &r.source()));
  EXPECT_FALSE(BitBuffer::ReadByteBlockAlignedNoCrc(&r.bb(), nullptr, 1, ReadSource, &r.source()));
}

// --- Writing -------------------------------------------------------------------------------------

Bytes Written(BitBuffer* bb) {
  const uint8_t* data;
  size_t n;
  BitBuffer::GetBuffer(bb, &data, &n);
  // Copies the bytes, so the result stays valid once the buffer is cleared or freed. Callers bring
  // the buffer to a whole number of bytes first.
  return Bytes(data, data + n);
}

TEST(BitBufferWrite, RawAndRiceFieldsGoMostSignificantBitFirst) {
  BitBuffer bb;
  ASSERT_TRUE(BitBuffer::Init(&bb));
  // 0x1F has five set bits, but only the low four are written.
  EXPECT_TRUE(BitBuffer::WriteRawUInt32(&bb, 0x1F, 4));  // 1111
  // -1 folds to 1; with parameter 0 that is one zero and the stop bit.
  EXPECT_TRUE(BitBuffer::WriteRiceSigned(&bb, -1, 0));   // 01
  // With parameter 2 the folded 1 has quotient 0, so the stop bit comes first and the low bits 01
  // follow.
  EXPECT_TRUE(BitBuffer::WriteRiceSigned(&bb, -1, 2));   // 101
  EXPECT_TRUE(BitBuffer::ZeroPadToByteBoundary(&bb));
  EXPECT_EQ(Written(&bb), (Bytes{0xF6, 0x80}));  // 1111 01 101, then zeros
  BitBuffer::Free(&bb);
}

TEST(BitBufferWrite, AgreesWithTheReferenceWriterAndReadsBack) {
  BitBuffer bb;
  ASSERT_TRUE(BitBuffer::Init(&bb));
  BitWriter ref;
  uint32_t state = 5;
  auto next = [&] { return state = state * 1664525u + 1013904223u; };
  std::vector<std::pair<int, uint64_t>> fields;  // kind, value
  for (int i = 0; i < 60000; ++i) {
    const uint32_t r = next();
    switch (r % 7) {
      case 0: {
        // The width is 1 to 32 while `v` keeps all its bits, so both writers must drop the excess
        // upper ones.
        const uint32_t bits = 1 + next() % 32;
        const uint32_t v = next();
        BitBuffer::WriteRawUInt32(&bb, v, bits);
        ref.Put(v, bits);
        break;
      }
      case 1: {
        const uint64_t v = (uint64_t{next()} << 32) | next();
        BitBuffer::WriteRawUInt64(&bb, v, 64);
        ref.Put(v, 64);
        break;
      }
      case 2: {
        // The shift of 16 to 31 keeps `v` within 16 signed bits, which bounds the unary run at
        // parameter 0 to 65535 zeros.
        const int32_t v = static_cast<int32_t>(next()) >> (16 + next() % 16);
        const uint32_t p = next() % 15;
        BitBuffer::WriteRiceSigned(&bb, v, p);
        ref.Rice(v, p);
        break;
      }
      case 3: {
        const uint32_t v = next() % 100;
        BitBuffer::WriteUnaryUnsigned(&bb, v);
        ref.Unary(v);
        break;
      }
      case 4: {
        // A shift of at least 1 keeps the value below 2^31, the range this writer accepts;
        // 0x80000000 is refused at the end of the test.
        const uint32_t v = next() >> (next() % 31 + 1);
        BitBuffer::WriteUtf8UInt32(&bb, v);
        ref.Utf8(v);
        break;
      }
      case 5: {
        const uint32_t v = next();
        BitBuffer::WriteRawUInt32LittleEndian(&bb, v);
        // The reference writer has no little-endian call, so the bytes are put one by one, lowest
        // first.
        for (int k = 0; k < 4; ++k) ref.Put((v >> (8 * k)) & 0xFF, 8);
        break;
      }
      default: {
        const uint32_t n = next() % 40;
        BitBuffer::WriteZeroes(&bb, n);
        ref.Put(0, n);
        break;
      }
    }
  }
  BitBuffer::ZeroPadToByteBoundary(&bb);
  ref.AlignWithZeros();
  const Bytes bytes = Written(&bb);
  EXPECT_GT(bytes.size(), size_t{BitBuffer::kDefaultCapacity});  // it grew
  EXPECT_EQ(bytes, ref.bytes());
  // The CRCs taken from the buffer must equal those computed separately over the finished bytes.
  EXPECT_EQ(BitBuffer::GetWriteCrc16(&bb), crc16(bytes.data(), bytes.size()));
  EXPECT_EQ(BitBuffer::GetWriteCrc8(&bb), crc8(bytes.data(), bytes.size()));
  EXPECT_TRUE(BitBuffer::Clear(&bb));
  EXPECT_EQ(bb.total_bits, 0u);
  EXPECT_FALSE(BitBuffer::WriteUtf8UInt32(&bb, 0x80000000u));
  BitBuffer::Free(&bb);
}

TEST(BitBufferWrite, NewAndDelete) {
  BitBuffer* bb = BitBuffer::New();
  ASSERT_NE(bb, nullptr);
  EXPECT_TRUE(BitBuffer::WriteByteBlock(bb, reinterpret_cast<const uint8_t*>("abc"),
                                        3));  // grows from nothing
  EXPECT_EQ(Written(bb), (Bytes{'a', 'b', 'c'}));
  // A buffer from New is released with Delete, whereas the ones set up with Init are released with
  // Free.
  BitBuffer::Delete(bb);
}

}  // namespace
}  // namespace ploven_test
