// The writers of metadata blocks, frame headers and residuals.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "installer/ploven/codec/bit_buffer.h"
#include "installer/ploven/codec/checksum.h"
#include "installer/ploven/codec/format.h"
#include "installer/ploven/codec/stream_encoder_framing.h"

namespace ploven::codec {
namespace {

using Bytes = std::vector<uint8_t>;

// Checks the bit layout made by the writers of metadata blocks, frame headers, LPC subframes and
// residuals. Each test gets a fresh BitBuffer from the fixture, calls one writer on it and takes a
// copy of the bytes through Written. BitReader then walks that copy field by field in the order of
// the format, so a field of the wrong width also upsets the checks after it. Refusals are tested
// by the false return of the writer. Tests that write several items for separate inspection clear
// the shared buffer between them.
class Writer : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(BitBuffer::Init(&bb_)); }
  void TearDown() override { BitBuffer::Free(&bb_); }
  Bytes Written() const {
    const uint8_t* p = nullptr;
    size_t n = 0;
    BitBuffer::GetBuffer(&bb_, &p, &n);
    return Bytes(p, p + n);
  }
  BitBuffer bb_;
};

// Reads big-endian bit fields from a byte vector.
struct BitReader {
  // A reference, so the byte vector must outlive the reader.
  const Bytes& bytes;
  size_t pos = 0;
  // Takes up to 64 bits, highest bit first, and moves pos past them. From the byte 0xA5
  // (10100101), Get(3) gives 5 and Get(5) then gives 5 again. Get(0) returns 0 and moves nothing,
  // which ReadRice relies on for parameter 0. The caller must stay inside the vector.
  uint64_t Get(unsigned bits) {
    uint64_t v = 0;
    for (unsigned i = 0; i < bits; ++i, ++pos)
      v = (v << 1) | ((bytes[pos / 8] >> (7 - pos % 8)) & 1u);
    return v;
  }
};

TEST_F(Writer, StreamInfoHoldsEighteenBitRateAndFiveBitChannelCount) {
  StreamMetadata m{};
  m.type = PLOVEN__METADATA_TYPE_STREAMINFO;
  m.is_last = true;
  m.length = 34;
  auto& si = m.data.stream_info;
  si.min_blocksize = 4096;
  si.max_blocksize = 4608;
  si.min_framesize = 0x123456;
  si.max_framesize = 0xABCDEF;
  // The largest value 18 bits can hold, 2^18 - 1.
  si.sample_rate = 262143;
  si.channels = 32;
  si.bits_per_sample = 24;
  // Needs all 36 bits of its field, so a writer that cut it to 32 would lose the leading F.
  si.total_samples = 0xF12345678ull;
  for (int i = 0; i < 16; ++i) si.md5sum[i] = static_cast<uint8_t>(0xA0 + i);
  ASSERT_TRUE(WriteMetadataBlock(&m, &bb_));
  const Bytes out = Written();
  ASSERT_EQ(out.size(), 4u + 34u);
  BitReader r{out};
  EXPECT_EQ(r.Get(1), 1u);
  EXPECT_EQ(r.Get(7), 0u);
  EXPECT_EQ(r.Get(24), 34u);
  EXPECT_EQ(r.Get(16), 4096u);
  EXPECT_EQ(r.Get(16), 4608u);
  EXPECT_EQ(r.Get(24), 0x123456u);
  EXPECT_EQ(r.Get(24), 0xABCDEFu);
  EXPECT_EQ(r.Get(18), 262143u);
  // Channel count and sample width are stored minus one, so 32 becomes 31 and 24 becomes 23.
  EXPECT_EQ(r.Get(5), 31u);
  EXPECT_EQ(r.Get(5), 23u);
  EXPECT_EQ(r.Get(36), 0xF12345678ull);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(r.Get(8), 0xA0u + i);

  // A rate that the 18-bit field cannot hold is refused rather than cut.
  si.sample_rate = 262144;
  EXPECT_FALSE(WriteMetadataBlock(&m, &bb_));
}

TEST_F(Writer, VorbisCommentCarriesTheLibraryVendorString) {
  uint8_t vendor[] = "abc";
  uint8_t text[] = "A=xyz";
  StreamMetadata::VorbisCommentEntry comment{5, text};
  StreamMetadata m{};
  m.type = PLOVEN__METADATA_TYPE_VORBIS_COMMENT;
  // The declared length counts the caller's 3-byte vendor string. The writer puts the library's
  // 32-byte string in its place and corrects the length: 20 - 3 + 32 = 49.
  m.length = 20;  // 4 + 3 + 4 + 4 + 5
  m.data.vorbis_comment.vendor_string = {3, vendor};
  m.data.vorbis_comment.num_comments = 1;
  m.data.vorbis_comment.comments = &comment;
  ASSERT_TRUE(WriteMetadataBlock(&m, &bb_));
  Bytes out = Written();
  BitReader r{out};
  EXPECT_EQ(r.Get(8), 4u);
  EXPECT_EQ(r.Get(24), 49u);
  ASSERT_EQ(out.size(), 4u + 49u);
  EXPECT_EQ(out[4], 32u);  // little-endian vendor length
  EXPECT_EQ(std::string(out.begin() + 8, out.begin() + 40), PLOVEN__VENDOR_STRING);
  // The lengths and counts inside the body are little-endian, unlike the block header: vendor
  // length at 4, vendor text from 8, comment count at 40, first comment length at 44 and its text
  // from 48.
  EXPECT_EQ(out[40], 1u);
  EXPECT_EQ(out[44], 5u);
  EXPECT_EQ(std::string(out.begin() + 48, out.end()), "A=xyz");

  // The empty block the encoder adds when none is supplied.
  ASSERT_TRUE(BitBuffer::Clear(&bb_));
  StreamMetadata empty{};
  empty.type = PLOVEN__METADATA_TYPE_VORBIS_COMMENT;
  empty.is_last = true;
  // An empty vendor length and a comment count, 4 bytes each. With the library vendor string the
  // body grows to 8 + 32 = 40 bytes.
  empty.length = 8;
  ASSERT_TRUE(WriteMetadataBlock(&empty, &bb_));
  out = Written();
  ASSERT_EQ(out.size(), 44u);
  // The last-block flag 0x80 together with type 4.
  EXPECT_EQ(out[0], 0x84u);
  EXPECT_EQ((out[1] << 16) | (out[2] << 8) | out[3], 40);
}

TEST_F(Writer, SeekTableAndPaddingBodies) {
  StreamMetadata::SeekPoint points[2] = {{0, 0, 4608},
                                         {PLOVEN__STREAM_METADATA_SEEKPOINT_PLACEHOLDER, 0, 0}};
  StreamMetadata m{};
  m.type = PLOVEN__METADATA_TYPE_SEEKTABLE;
  m.length = 36;
  m.data.seek_table = {2, points};
  ASSERT_TRUE(WriteMetadataBlock(&m, &bb_));
  Bytes out = Written();
  ASSERT_EQ(out.size(), 40u);
  // A seek point takes 18 bytes: 8 for the sample number, 8 for the stream offset and 2 for the
  // frame's samples. After the 4-byte header that puts the sample count of the first point at byte
  // 20 and the second point at byte 22.
  EXPECT_EQ(out[20], 0x12u);  // 4608 = 0x1200
  EXPECT_EQ(out[22], 0xFFu);

  ASSERT_TRUE(BitBuffer::Clear(&bb_));
  StreamMetadata pad{};
  pad.type = PLOVEN__METADATA_TYPE_PADDING;
  pad.length = 10;
  ASSERT_TRUE(WriteMetadataBlock(&pad, &bb_));
  out = Written();
  EXPECT_EQ(out, Bytes({0x01, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

struct HeaderCase {
  uint32_t blocksize;
  uint32_t sample_rate;
  uint32_t blocksize_code;
  uint32_t rate_code;
  std::vector<uint32_t> trailing;  // values of the optional fields (8 or 16 bits by code)
};

TEST_F(Writer, FrameHeaderCodes) {
  // Common sizes and rates have a code of their own; others use an extra field. Sizes are stored
  // minus one, in 8 bits if that fits (200 gives 199) and else in 16. Rates go in kHz in 8 bits
  // (44000 gives 44), in Hz in 16 bits, or in tens of Hz. 256000 takes the last form, because 256
  // kHz does not fit in 8 bits.
  const HeaderCase cases[] = {
      {4096, 44100, 12, 9, {}},       {4000, 44100, 7, 9, {3999}},  {200, 44100, 6, 9, {199}},
      {4608, 44000, 5, 12, {44}},     {4608, 44010, 5, 14, {4401}}, {4608, 65531, 5, 13, {65531}},
      {4608, 256000, 5, 14, {25600}}, {192, 8000, 1, 4, {}},        {32768, 96000, 15, 11, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.blocksize << " @ " << c.sample_rate);
    ASSERT_TRUE(BitBuffer::Clear(&bb_));
    PlovenFrameHeader h{};
    h.blocksize = c.blocksize;
    h.sample_rate = c.sample_rate;
    h.channels = 2;
    h.channel_assignment = PLOVEN__CHANNEL_ASSIGNMENT_INDEPENDENT;
    h.bits_per_sample = 16;
    h.number.frame_number = 5;
    ASSERT_TRUE(WriteFrameHeader(&h, &bb_));
    const Bytes out = Written();
    BitReader r{out};
    EXPECT_EQ(r.Get(14), 0x3FFEu);
    EXPECT_EQ(r.Get(2), 0u);
    EXPECT_EQ(r.Get(4), c.blocksize_code);
    EXPECT_EQ(r.Get(4), c.rate_code);
    EXPECT_EQ(r.Get(4), 1u);  // two channels
    EXPECT_EQ(r.Get(3), 4u);  // 16 bits
    EXPECT_EQ(r.Get(1), 0u);
    EXPECT_EQ(r.Get(8), 5u);  // frame number
    // Four bytes of sync and codes, one for frame number 5 and one for the CRC-8; the optional
    // fields add to this.
    size_t expected_size = 6;
    if (c.blocksize_code == 6) {
      EXPECT_EQ(r.Get(8), c.trailing[0]);
      expected_size += 1;
    } else if (c.blocksize_code == 7) {
      EXPECT_EQ(r.Get(16), c.trailing[0]);
      expected_size += 2;
    }
    if (c.rate_code == 12) {
      // No case has both extra fields, so front and back of the list are the same value here.
      EXPECT_EQ(r.Get(8), c.trailing.back());
      expected_size += 1;
    } else if (c.rate_code == 13 || c.rate_code == 14) {
      EXPECT_EQ(r.Get(16), c.trailing.back());
      expected_size += 2;
    }
    ASSERT_EQ(out.size(), expected_size);
    // The last byte is a CRC-8 over all header bytes before it.
    EXPECT_EQ(out.back(), crc8(out.data(), out.size() - 1));
  }
}

TEST_F(Writer, FrameHeaderRefusesWhatTheFormatCannotHold) {
  PlovenFrameHeader h{};
  h.blocksize = 4096;
  h.sample_rate = 44100;
  h.bits_per_sample = 16;
  h.channels = 2;
  // The other fields are valid and stay the same, so the channel assignment alone causes each
  // refusal.
  for (auto assignment :
       {PLOVEN__CHANNEL_ASSIGNMENT_LEFT_SIDE, PLOVEN__CHANNEL_ASSIGNMENT_RIGHT_SIDE,
        PLOVEN__CHANNEL_ASSIGNMENT_MID_SIDE}) {
    h.channel_assignment = assignment;
    EXPECT_FALSE(WriteFrameHeader(&h, &bb_));
  }
  h.channel_assignment = PLOVEN__CHANNEL_ASSIGNMENT_INDEPENDENT;
  h.channels = 17;
  EXPECT_FALSE(WriteFrameHeader(&h, &bb_));
  h.channels = 16;
  ASSERT_TRUE(WriteFrameHeader(&h, &bb_));
  // The channel count minus one is the high half of byte 3. The buffer was not cleared after the
  // refused calls, so this position also depends on their having left no bytes behind.
  EXPECT_EQ(Written()[3] >> 4, 15);
}

TEST_F(Writer, LpcSubframeRefusesFieldsTheDecoderRejects) {
  const int32_t residual[4] = {1, 2, 3, 4};
  EntropyCodingMethodPartitionedRiceContents contents;
  StreamFormat::EntropyCodingMethodPartitionedRiceContentsInit(&contents);
  ASSERT_TRUE(StreamFormat::EntropyCodingMethodPartitionedRiceContentsEnsureSize(&contents, 6));
  contents.parameters[0] = 2;
  PlovenSubframeLpc lpc{};
  lpc.order = 1;
  lpc.qlp_coeff_precision = 12;
  lpc.quantization_level = 3;
  lpc.qlp_coeff[0] = 100;
  lpc.warmup[0] = 7;
  lpc.residual = residual;
  lpc.entropy_coding_method.partitioned_rice.contents = &contents;
  // The valid subframe is written first, so each refusal below comes from the one field changed
  // since.
  EXPECT_TRUE(WriteSubframeLpc(&lpc, 4, 16, 0, &bb_));
  lpc.quantization_level = -1;  // a negative shift does not decode
  EXPECT_FALSE(WriteSubframeLpc(&lpc, 4, 16, 0, &bb_));
  lpc.quantization_level = 3;
  lpc.qlp_coeff_precision = 16;  // its field value would be the invalid 1111
  EXPECT_FALSE(WriteSubframeLpc(&lpc, 4, 16, 0, &bb_));
  StreamFormat::EntropyCodingMethodPartitionedRiceContentsClear(&contents);
}

// Reads one Rice-coded signed value.
int32_t ReadRice(BitReader& r, unsigned parameter) {
  uint64_t q = 0;
  while (r.Get(1) == 0) ++q;
  const uint64_t u = (q << parameter) | r.Get(parameter);
  return static_cast<int32_t>(static_cast<uint32_t>((u >> 1) ^ (0 - (u & 1))));
}

TEST_F(Writer, RiceValuesReadBackWithRoomAndWhenTheBufferMustGrow) {
  std::vector<int32_t> values;
  uint32_t seed = 12345;
  for (int i = 0; i < 3000; ++i) {
    // A fixed start value makes the sequence the same on every run.
    seed = seed * 1664525u + 1013904223u;
    const int shift = 14 + static_cast<int>(seed >> 28);  // magnitudes up to 2^17
    values.push_back(static_cast<int32_t>(seed) >> shift);
  }
  values.push_back(-1);
  values.push_back(0);
  for (bool tight : {false, true}) {
    for (uint32_t parameter : {0u, 1u, 5u, 14u}) {
      SCOPED_TRACE(testing::Message() << "tight " << tight << " parameter " << parameter);
      ASSERT_TRUE(BitBuffer::Clear(&bb_));
      // Odd bit offsets, and (when tight) a buffer almost full so that it has to grow.
      const uint32_t prefix_bytes = tight ? bb_.capacity - 20 : 3;
      ASSERT_TRUE(BitBuffer::WriteZeroes(&bb_, prefix_bytes * 8 + 5));
      // A small parameter turns a large value into a very long run of zero bits: with parameter 0,
      // a value near 2^17 needs about 2^18 of them. Parameters below 5 therefore get just the
      // first 200 values.
      std::vector<int32_t> part(values.begin(),
                                values.begin() + (parameter < 5 ? 200 : values.size()));
      // The extreme values are kept for the largest parameter, since with parameter 0 INT32_MIN
      // would need 2^32 - 1 zero bits.
      if (parameter == 14) {  // quotients of 2^18 zero bits
        part.push_back(INT32_MIN);
        part.push_back(INT32_MAX);
      }
      const uint32_t params[1] = {parameter};
      const uint32_t raw[1] = {0};
      ASSERT_TRUE(
          WriteResidual(part.data(), static_cast<uint32_t>(part.size()), 0, params, raw, 0, &bb_));
      // Three known bits behind the residual show that the writer stopped at exactly the right
      // bit.
      ASSERT_TRUE(BitBuffer::WriteRawUInt32(&bb_, 0x5, 3));
      ASSERT_TRUE(BitBuffer::ZeroPadToByteBoundary(&bb_));
      const Bytes out = Written();
      BitReader r{out};
      r.pos = prefix_bytes * 8 + 5;
      EXPECT_EQ(r.Get(2), 0u);
      EXPECT_EQ(r.Get(4), 0u);
      EXPECT_EQ(r.Get(4), parameter);
      for (size_t i = 0; i < part.size(); ++i) ASSERT_EQ(ReadRice(r, parameter), part[i]) << i;
      EXPECT_EQ(r.Get(3), 0x5u);
    }
  }
}

TEST_F(Writer, ResidualPartitionsAndRiceValues) {
  // Block of 8 with a predictor of order 2, partition order 1: partitions of 2 and 4 values.
  const int32_t residual[6] = {0, -1, 1, 2, -3, 0};
  const uint32_t params[2] = {0, 1};
  const uint32_t raw[2] = {0, 0};
  // The partition order of 1 splits the block of 8 into 4 and 4, and the first half gives up 2
  // places to the predictor's warm-up samples. The values 0 and -1 thus use parameter 0, the other
  // four parameter 1.
  ASSERT_TRUE(WriteResidual(residual, 6, 2, params, raw, 1, &bb_));
  ASSERT_TRUE(BitBuffer::ZeroPadToByteBoundary(&bb_));
  const Bytes out = Written();
  BitReader r{out};
  EXPECT_EQ(r.Get(2), 0u);
  EXPECT_EQ(r.Get(4), 1u);
  EXPECT_EQ(r.Get(4), 0u);
  EXPECT_EQ(r.Get(1), 1u);       // 0 -> u 0
  EXPECT_EQ(r.Get(2), 1u);       // -1 -> u 1
  EXPECT_EQ(r.Get(4), 1u);       // parameter 1
  EXPECT_EQ(r.Get(3), 0b010u);   // 1 -> u 2: quotient 1 (01), remainder 0
  EXPECT_EQ(r.Get(4), 0b0010u);  // 2 -> u 4: quotient 2 (001), remainder 0
  EXPECT_EQ(r.Get(4), 0b0011u);  // -3 -> u 5: quotient 2, remainder 1
  EXPECT_EQ(r.Get(2), 0b10u);    // 0 -> u 0

  // An odd block cannot be split into two whole partitions.
  ASSERT_TRUE(BitBuffer::Clear(&bb_));
  const int32_t odd[7] = {};
  EXPECT_FALSE(WriteResidual(odd, 7, 0, params, raw, 1, &bb_));
  // The escape parameter is never written.
  const uint32_t escape[1] = {15};
  EXPECT_FALSE(WriteResidual(odd, 7, 0, escape, raw, 0, &bb_));
}

}  // namespace
}  // namespace ploven::codec
