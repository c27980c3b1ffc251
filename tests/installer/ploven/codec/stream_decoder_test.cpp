// Stream decoder: generated streams decode sample-exact; damage is reported and decoding
// recovers at the next frame; malformed input ends cleanly.
#include "installer/ploven/codec/stream_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "installer/ploven/codec/stream_builder.h"

namespace ploven_test {
namespace {

// FIXED plan for one subframe. The fields not set here keep their defaults, so the Rice parameter
// is chosen per partition and no wasted bits are claimed. The partition order is an upper bound,
// since the coder lowers it until it fits the block.
SubframePlan Fixed(unsigned order, unsigned partition_order = 0) {
  SubframePlan p;
  p.kind = SubframePlan::kFixed;
  p.order = order;
  p.partition_order = partition_order;
  return p;
}

// LPC plan with up to 8 partitions (partition order 3). The seed varies the coefficients of the
// far taps, so plans of similar order in one case need not share a predictor. The coder may lower
// the shift to fit the precision.
SubframePlan LpcPlan(unsigned order, unsigned precision, int shift, uint32_t seed = 1) {
  SubframePlan p;
  p.kind = SubframePlan::kLpc;
  p.order = order;
  p.precision = precision;
  p.shift = shift;
  p.lpc_seed = seed;
  p.partition_order = 3;
  return p;
}

// For the kinds that need no further parameters. The order and the Rice fields keep their
// defaults.
SubframePlan Kind(SubframePlan::Kind kind) {
  SubframePlan p;
  p.kind = kind;
  return p;
}

// Takes the plan by value and returns the changed copy, so it can wrap the other helpers, as in
// Wasted(Fixed(2), 3). The audio of the case must be a multiple of 2^k, or the dropped low bits
// would be lost.
SubframePlan Wasted(SubframePlan p, unsigned k) {
  p.wasted_bits = k;
  return p;
}

// Rice parameter 15 makes the coder write the partitions in their escaped form instead of Rice
// codes.
SubframePlan Escaped(SubframePlan p) {
  p.rice_parameter = 15;
  return p;
}

// One generated stream and how to read it back. The name becomes part of the gtest name and of a
// seed file name, so it must be unique and hold nothing but letters, digits and underscores.
struct RoundTripCase {
  const char* name;
  unsigned channels;
  unsigned bits;
  unsigned samples;
  Signal signal;
  // Low zero bits given to MakeAudio. It must be at least the largest wasted_bits of the plans in
  // options.
  unsigned wasted;
  StreamOptions options;
  // Bytes per read callback. It comes last with a default so that a case can leave it out.
  size_t chunk = 4096;
};

StreamOptions Opts(uint32_t blocksize, std::vector<SubframePlan> plans) {
  StreamOptions o;
  o.blocksize = blocksize;
  o.plans = std::move(plans);
  return o;
}

// Shared by the RoundTrip suite and by Seeds(). A case inserted in the middle renumbers the seed
// files of the later cases, and a changed case changes its seed's bytes.
// CorpusFilesAreWhatTheWriterMakes then fails until the corpus is written anew, so new cases
// disturb least at the end of the list.
std::vector<RoundTripCase> RoundTripCases() {
  std::vector<RoundTripCase> cases;
  cases.push_back({"constant_silence", 2, 16, 5000, Signal::kSilence, 0,
                   Opts(1152, {Kind(SubframePlan::kConstant)})});
  cases.push_back({"verbatim_8bit_noise", 1, 8, 3000, Signal::kNoise, 0,
                   Opts(576, {Kind(SubframePlan::kVerbatim)})});
  // 9000 samples in blocks of 1152 make 8 frames, the last with 936 samples. With 2 channels that
  // is 16 subframes, enough for the cycle of five plans to reach every order.
  cases.push_back({"fixed_orders_0_to_4", 2, 16, 9000, Signal::kSmooth, 0,
                   Opts(1152, {Fixed(0), Fixed(1), Fixed(2), Fixed(3), Fixed(4)})});
  cases.push_back({"lpc_orders_16bit", 2, 16, 12000, Signal::kSmooth, 0,
                   Opts(2304, {LpcPlan(1, 12, 6), LpcPlan(8, 14, 10, 3), LpcPlan(12, 15, 12, 5),
                               LpcPlan(32, 15, 12, 7)})});
  // Two blocks of one channel, so each plan codes one frame. The product of a 24-bit sample and a
  // 15-bit coefficient can pass 32 bits, and 32 of them are summed, so a predictor that adds in 32
  // bits could overflow here.
  cases.push_back({"lpc_order32_24bit_wide", 1, 24, 8192, Signal::kSmooth, 0,
                   Opts(4096, {LpcPlan(32, 15, 12, 9), LpcPlan(17, 13, 10, 2)})});
  cases.push_back(
      {"lpc_20bit", 3, 20, 6000, Signal::kSmooth, 0, Opts(1024, {LpcPlan(4, 12, 8), Fixed(3)})});
  // 5000 samples leave a last block of 392 after one of 4608. Partition order 4 fits the first (16
  // partitions of 288) but not the second, as 392 / 16 is not whole, so the coder has to lower it
  // to 3 there: 8 partitions of 49.
  cases.push_back(
      {"fixed_12bit", 2, 12, 5000, Signal::kSquare, 0, Opts(4608, {Fixed(1, 4), Fixed(2, 2)})});
  // The audio has 3 low zero bits, so its samples are multiples of 8. Claiming 2 or 1 wasted bits
  // is valid as well, because multiples of 8 are also multiples of 4 and 2; the remaining zero
  // bits are then coded as part of the sample.
  cases.push_back({"wasted_bits", 2, 16, 7000, Signal::kSmooth, 3,
                   Opts(1152, {Wasted(Fixed(2), 3), Wasted(LpcPlan(6, 12, 8), 2),
                               Wasted(Kind(SubframePlan::kVerbatim), 1)})});
  cases.push_back({"rice_escapes", 2, 16, 5000, Signal::kSmooth, 0,
                   Opts(1152, {Escaped(Fixed(2, 3)), Escaped(LpcPlan(5, 12, 8))})});
  cases.push_back({"partition_orders", 1, 16, 16384, Signal::kSmooth, 0,
                   Opts(4096, {Fixed(2, 0), Fixed(2, 1), Fixed(2, 4), Fixed(1, 8), Fixed(0, 12)})});
  cases.push_back({"noise_24bit_escapes", 2, 24, 5000, Signal::kNoise, 0,
                   Opts(1152, {Fixed(1, 2), LpcPlan(2, 12, 4)})});
  cases.push_back({"sixteen_channels", 16, 16, 3000, Signal::kSmooth, 0,
                   Opts(1024, {Fixed(2), LpcPlan(3, 12, 8)})});
  {
    // The blocksize option no longer holds for each frame here: frames change size and carry a
    // sample number in place of a frame number.
    StreamOptions o = Opts(3000, {Fixed(2, 2), LpcPlan(7, 13, 9)});
    o.variable_blocksize = true;
    cases.push_back({"variable_blocksize", 2, 16, 20000, Signal::kSmooth, 0, o});
  }
  {
    StreamOptions o = Opts(1152, {Fixed(2)});
    o.id3 = true;
    cases.push_back({"id3_tag_before_marker", 1, 16, 4000, Signal::kSmooth, 0, o});
  }
  {
    // With no STREAMINFO, size, rate and width must come from the frame headers. 4000 samples are
    // 3 blocks of 1152 and a last one of 544, which has no table code. Its position is therefore
    // its frame number times the earlier table size: 3 * 1152 = 3456.
    StreamOptions o = Opts(1152, {Fixed(2), Fixed(1)});
    o.with_streaminfo = false;
    cases.push_back({"no_metadata_explicit_frames", 2, 16, 4000, Signal::kSmooth, 0, o});
  }
  // The sample-size table covers 8, 12, 16, 20 and 24 bits. A 28-bit frame can't state its width
  // in the header, so the decoder has to take it from STREAMINFO.
  cases.push_back({"streaminfo_sample_size_28bit", 2, 28, 3000, Signal::kSmooth, 0,
                   Opts(1000, {Fixed(1), LpcPlan(8, 12, 8), Kind(SubframePlan::kVerbatim)})});
  // The final 1 is the chunk size. With one byte per read callback, a field wider than a byte
  // spans several reads, so the bit reader must keep its partial state between them.
  cases.push_back({"one_byte_reads", 2, 16, 3000, Signal::kSmooth, 0,
                   Opts(1152, {Fixed(2, 2), LpcPlan(4, 12, 8)}), 1});
  return cases;
}

class RoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// The generated audio is the reference, not the encoder's output. The builder's list of first
// samples and sizes is checked against what the decoder reports for each frame, then the samples
// are compared per channel.
TEST_P(RoundTrip, DecodesSampleExact) {
  const RoundTripCase& c = GetParam();
  const Channels audio = MakeAudio(c.channels, c.samples, c.bits, c.signal, 7, c.wasted);
  const EncodedStream stream = EncodeStream(audio, c.bits, c.options);
  DecodeOptions options;
  options.chunk = c.chunk;
  const DecodeResult r = DecodeStream(stream.bytes, options);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.state, PLOVEN__STREAM_DECODER_END_OF_STREAM);
  EXPECT_TRUE(r.errors.empty());
  // Must be fatal: the loop below indexes both lists with the same f, and a lost frame would send
  // it past the end of one of them. The channel count below is asserted for the same reason.
  ASSERT_EQ(r.frames.size(), stream.frame_first_samples.size());
  for (size_t f = 0; f < r.frames.size(); ++f) {
    EXPECT_EQ(r.frames[f].first_sample, stream.frame_first_samples[f]) << "frame " << f;
    EXPECT_EQ(r.frames[f].blocksize, stream.frame_sizes[f]);
    EXPECT_EQ(r.frames[f].bits_per_sample, c.bits);
  }
  ASSERT_EQ(r.audio.size(), audio.size());
  for (size_t ch = 0; ch < audio.size(); ++ch)
    EXPECT_EQ(r.audio[ch], audio[ch]) << "channel " << ch;
  // Both digests come from AudioMd5 in the test support, so this compares the delivered samples
  // once more; it does not look at the digest stored in the stream.
  EXPECT_EQ(AudioMd5(r.audio, c.bits), AudioMd5(audio, c.bits));
}

INSTANTIATE_TEST_SUITE_P(Streams, RoundTrip, ::testing::ValuesIn(RoundTripCases()),
                         [](const ::testing::TestParamInfo<RoundTripCase>& test_param) {
                           // gtest accepts only unique names of letters, digits and underscores
                           // here, which the case names must satisfy.
                           return std::string(test_param.param.name);
                         });

// --- Frame header fields -----------------------------------------------------------------------

Bytes NoMetadataFrame(uint32_t blocksize, uint32_t sample_rate, unsigned bits, unsigned channels,
                      uint64_t number) {
  // The codes left at -1 are chosen by the coder from the block size, rate and width. The result
  // is a bare frame with no marker or STREAMINFO, and number is a frame number, not a sample
  // number, because plan.variable stays false.
  FramePlan plan;
  plan.channels = MakeAudio(channels, blocksize, bits, Signal::kSmooth, 3);
  plan.bits_per_sample = bits;
  plan.sample_rate = sample_rate;
  plan.coded_number = number;
  plan.subframes = {Fixed(2)};
  return EncodeFrame(plan);
}

TEST(StreamDecoderHeader, SampleRateAndBlockSizeCodes) {
  struct Row {
    uint32_t blocksize, rate;
  };
  // Table codes, 8-bit kHz, 16-bit Hz, 16-bit tens of Hz; blocksize codes 1, 2-5, 6, 7, 8-15.
  const Row rows[] = {{192, 8000},  {576, 16000},   {4608, 22050}, {100, 24000}, {300, 32000},
                      {256, 96000}, {32768, 48000}, {1000, 7000},  {500, 11025}, {512, 100000}};
  for (const Row& row : rows) {
    // Frame 1 follows a 256-sample frame: an explicit block size (codes 6 and 7) numbers the
    // frame by the last table-coded size, a table size by its own.
    Bytes stream = NoMetadataFrame(256, 44100, 16, 1, 0);
    // Coded as frame 1, so its first sample is one block size further than zero. Which block size
    // is used depends on how the size was coded, and that is what the last check in the loop tells
    // apart.
    const Bytes second = NoMetadataFrame(row.blocksize, row.rate, 16, 1, 1);
    stream.insert(stream.end(), second.begin(), second.end());
    const DecodeResult r = DecodeStream(stream);
    ASSERT_EQ(r.frames.size(), 2u) << row.blocksize << " " << row.rate;
    EXPECT_EQ(r.frames[1].blocksize, row.blocksize);
    EXPECT_EQ(r.frames[1].sample_rate, row.rate);
    // Of the sizes in rows, these four have no table code. Examples: the 100-sample frame starts
    // at 1 * 256 = 256, from the frame before it, while the 192-sample frame starts at 1 * 192 =
    // 192 although the frame before it held 256 samples.
    const bool explicit_size = row.blocksize == 100 || row.blocksize == 300 ||
                               row.blocksize == 1000 || row.blocksize == 500;
    EXPECT_EQ(r.frames[1].first_sample, explicit_size ? 256u : row.blocksize);
  }
}

TEST(StreamDecoderHeader, EveryTableCodedBlockSizeAndSampleSize) {
  struct Row {
    uint32_t blocksize;
    unsigned bits;
  };
  // Block-size codes 1 to 5 and 8 to 15, sample-size codes 1, 2, 4, 5 and 6.
  const Row rows[] = {{192, 8},   {576, 12},  {1152, 16}, {2304, 20}, {4608, 24},
                      {256, 16},  {512, 8},   {1024, 12}, {2048, 20}, {4096, 24},
                      {8192, 16}, {16384, 8}, {32768, 24}};
  for (const Row& row : rows) {
    // Each row is a stream of its own with frame number 0, so no size or width can carry over from
    // the row before.
    const DecodeResult r = DecodeStream(NoMetadataFrame(row.blocksize, 44100, row.bits, 1, 0));
    ASSERT_EQ(r.frames.size(), 1u) << row.blocksize;
    EXPECT_EQ(r.frames[0].blocksize, row.blocksize);
    EXPECT_EQ(r.frames[0].bits_per_sample, row.bits) << row.blocksize;
    EXPECT_EQ(r.frames[0].sample_rate, 44100u);
    EXPECT_TRUE(r.errors.empty()) << row.blocksize;
  }
}

TEST(StreamDecoderHeader, BuffersGrowFromTwoToSixteenChannels) {
  Bytes stream = NoMetadataFrame(1152, 44100, 16, 2, 0);
  // The channel count changes in mid-stream with no new metadata. Both frames have the table size
  // 1152, so frame 1 starts at 1152; output buffers sized for the first 2 channels would be too
  // few for the 16 that follow.
  const Bytes wide = NoMetadataFrame(1152, 44100, 16, 16, 1);
  stream.insert(stream.end(), wide.begin(), wide.end());
  const DecodeResult r = DecodeStream(stream);
  ASSERT_EQ(r.frames.size(), 2u);
  EXPECT_EQ(r.frames[1].channels, 16u);
  EXPECT_EQ(r.frames[1].first_sample, 1152u);
  EXPECT_TRUE(r.errors.empty());
}

// --- Damage and recovery -----------------------------------------------------------------------

struct DamagedStream {
  // The offsets in it are those of the undamaged stream. After FourFrames has replaced frame 1,
  // those of frames 2 and 3 are off by the difference in length; the ones up to frame 1 still
  // hold.
  EncodedStream stream;
  // The undamaged samples of all four frames, against which the tests compare what was delivered.
  Channels audio;
};

// Encodes four stereo frames of 1152 samples, then replaces frame 1 by a version coded from a plan
// that the callback may change. Frames 0, 2 and 3 stay as encoded, so a test can see both the
// damage and the recovery after it.
DamagedStream FourFrames(const std::function<void(FramePlan*)>& damage_frame_1) {
  DamagedStream d;
  d.audio = MakeAudio(2, 4 * 1152, 16, Signal::kSmooth, 11);
  d.stream = EncodeStream(d.audio, 16, Opts(1152, {Fixed(2)}));
  // Re-code frame 1 with the damage.
  FramePlan plan;
  plan.bits_per_sample = 16;
  plan.coded_number = 1;
  // Frame 1 covers samples 1152 to 2303 of each channel.
  for (const auto& ch : d.audio) plan.channels.emplace_back(ch.begin() + 1152, ch.begin() + 2304);
  plan.subframes = {Fixed(2)};
  // Runs once the plan is complete, so a callback may resize the channels or change subframes[0],
  // and what it sets is not overwritten.
  damage_frame_1(&plan);
  const Bytes frame = EncodeFrame(plan);
  Bytes& b = d.stream.bytes;
  const size_t start = d.stream.frame_offsets[1], end = d.stream.frame_offsets[2];
  // Both offsets were read before the buffer changes. Erasing from start leaves the bytes before
  // it in place, so start is still the right place to insert the new frame, whatever its length.
  b.erase(b.begin() + static_cast<ptrdiff_t>(start), b.begin() + static_cast<ptrdiff_t>(end));
  b.insert(b.begin() + static_cast<ptrdiff_t>(start), frame.begin(), frame.end());
  return d;
}

TEST(StreamDecoderDamage, CrcMismatchDeliversZerosAndTheNextFrameDecodes) {
  // The header of frame 1 stays valid, so the decoder knows its size and position even though the
  // contents fail the check.
  const DamagedStream d = FourFrames([](FramePlan* p) { p->corrupt_crc16 = true; });
  const DecodeResult r = DecodeStream(d.stream.bytes);
  EXPECT_TRUE(r.ok);
  ASSERT_EQ(r.errors, std::vector<StreamDecoderErrorStatus>{
                          PLOVEN__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH});
  // The damaged frame is still delivered, with zeros. That keeps the timeline whole: samples after
  // it stay at their original index, which is why the loop below can use the same i on both sides.
  ASSERT_EQ(r.frames.size(), 4u);
  for (size_t ch = 0; ch < 2; ++ch) {
    for (size_t i = 0; i < 4 * 1152; ++i) {
      const int32_t expected = (i >= 1152 && i < 2304) ? 0 : d.audio[ch][i];
      ASSERT_EQ(r.audio[ch][i], expected) << ch << ":" << i;
    }
  }
}

TEST(StreamDecoderDamage, BadHeadersAreSkippedAndDecodingResumes) {
  const std::vector<std::pair<const char*, std::function<void(FramePlan*)>>> damages = {
      {"crc8", [](FramePlan* p) { p->corrupt_crc8 = true; }},
      {"sample_rate_code_15", [](FramePlan* p) { p->sample_rate_code = 15; }},
      {"reserved_bit_after_sample_size", [](FramePlan* p) { p->reserved_after_size = true; }},
      {"sync_byte_in_header",
       [](FramePlan* p) {
         // Two 4-bit codes of 15 are eight one bits in a row, the byte 0xFF with which a sync code
         // begins.
         p->blocksize_code = 15;
         p->sample_rate_code = 15;
       }},
      {"invalid_coded_number", [](FramePlan* p) { p->raw_number = {0x80}; }},
      {"invalid_continuation",
       [](FramePlan* p) {
         // 0xC2 announces one continuation byte, which must start with the bits 10. 0x41 is
         // 01000001, so it starts with 01 and breaks the number.
         p->raw_number = {0xC2, 0x41};
       }},
  };
  for (const auto& [name, damage] : damages) {
    const DamagedStream d = FourFrames(damage);
    const DecodeResult r = DecodeStream(d.stream.bytes);
    EXPECT_TRUE(r.ok) << name;
    ASSERT_FALSE(r.errors.empty()) << name;
    // Only the first error is fixed. The search for the next sync runs through the rest of the
    // damaged frame and may report more.
    EXPECT_EQ(r.errors[0], PLOVEN__STREAM_DECODER_ERROR_STATUS_BAD_HEADER) << name;
    // A frame with a bad header is dropped, not replaced by zeros as after a CRC-16 mismatch.
    // frames[1] is therefore the stream's frame 2, and it starts at 2 * 1152 = 2304 because its
    // position comes from its own coded number.
    ASSERT_EQ(r.frames.size(), 3u) << name;
    EXPECT_EQ(r.frames[1].first_sample, 2304u) << name;
    // The delivered audio is a frame shorter than the source: index 1152 in it corresponds to
    // source sample 2304.
    for (size_t ch = 0; ch < 2; ++ch) {
      EXPECT_TRUE(
          std::equal(r.audio[ch].begin() + 1152, r.audio[ch].end(), d.audio[ch].begin() + 2304))
          << name;
    }
  }
}

// A frame whose subframe cannot be decoded safely reports a lost sync and is dropped.
TEST(StreamDecoderDamage, UnsafeSubframesAreLostSyncs) {
  using Fields = std::vector<std::pair<uint64_t, unsigned>>;
  // The first 8-bit field of each raw subframe is its header: a zero pad bit, 6 bits of type, and
  // a flag for wasted bits. Type 0 is CONSTANT, 8 plus the order is FIXED, and 32 plus the order
  // less one is LPC.
  const std::vector<std::pair<const char*, std::function<void(FramePlan*)>>> damages = {
      // FIXED order 4 in a block of 2 samples: no room for the warm-up samples.
      {"fixed_order_above_block",
       [](FramePlan* p) {
         p->blocksize_code = 6;
         for (auto& ch : p->channels) ch.resize(2);
         // 0x18 is 0 001100 0: type 12, so FIXED of order 8 + 4 = 12, order 4. Four warm-up
         // samples would be written into a block that holds two.
         p->raw_subframes = Fields{{0x18, 8}, {0, 64}, {0, 64}};
       }},
      // LPC order 32 in a block of 16 samples.
      {"lpc_order_above_block",
       [](FramePlan* p) {
         p->blocksize_code = 6;
         for (auto& ch : p->channels) ch.resize(16);
         // 0x7E is 0 111111 0: type 63, LPC of order 63 - 31 = 32. Its warm-up takes 32 * 16 = 512
         // bits and the zero fields supply 576, so the order is what must stop the decoder, not a
         // lack of data.
         p->raw_subframes = Fields{{0x7E, 8}, {0, 64}, {0, 64}, {0, 64}, {0, 64},
                                   {0, 64},   {0, 64}, {0, 64}, {0, 64}, {0, 64}};
       }},
      // Wasted bits that leave no bit of the sample: 16 wasted bits of a 16-bit frame.
      {"wasted_bits_take_every_bit",
       [](FramePlan* p) {
         // The header sets the wasted-bits flag, and the count follows in unary. The value 1 in 16
         // bits is 15 zeros and a one, which means 16 wasted bits, and 16 - 16 leaves a sample of
         // no bits.
         p->raw_subframes = Fields{{0x01, 8}, {1, 16}, {0, 64}};
       }},
      {"wasted_bits_beyond_the_sample",
       [](FramePlan* p) {
         // 40 zeros and a one mean 41 wasted bits. Subtracted from 16 without a check, that would
         // give a negative width, or a huge one in unsigned arithmetic.
         p->raw_subframes = Fields{{0x01, 8}, {0, 40}, {1, 1}, {0, 64}};
       }},
      // LPC order 1: warm-up, precision 12, shift -3.
      {"negative_lpc_shift",
       [](FramePlan* p) {
         // The precision field holds the precision less one, so 11 means 12 bits. The shift is 5
         // bits in two's complement: 0x1D is 11101, or 29 - 32 = -3. The last two fields are the
         // coefficient and filler for the residual.
         p->raw_subframes = Fields{{0x40, 8}, {5, 16}, {11, 4}, {0x1D, 5}, {1, 12}, {0, 64}};
       }},
      {"lpc_precision_all_ones",
       [](FramePlan* p) {
         // Same header and warm-up as the case above, but the 4-bit precision field is 1111, a
         // value that the format keeps invalid instead of reading it as 16 bits.
         p->raw_subframes = Fields{{0x40, 8}, {5, 16}, {15, 4}, {0, 64}};
       }},
      {"zero_pad_bit_set",
       [](FramePlan* p) {
         // The top bit of the header byte is the pad bit, which must be zero. The type bits below
         // it would otherwise be a valid CONSTANT.
         p->raw_subframes = Fields{{0x80, 8}, {0, 64}};
       }},
      // FIXED order 0 with 16 partitions over a block of 1000 samples, which 16 does not divide.
      {"partitions_not_covering_the_block",
       [](FramePlan* p) {
         p->blocksize_code = 7;
         for (auto& ch : p->channels) ch.resize(1000);
         // Order 0 has no warm-up, so the residual follows the header at once: coding method 0 in
         // 2 bits, then partition order 4. That asks for 16 partitions of 1000 / 16 = 62.5
         // samples.
         p->raw_subframes = Fields{{0x10, 8}, {0, 2}, {4, 4}, {0, 64}};
       }},
      // FIXED order 4 with partition order 9: 1152 / 512 = 2 samples per partition, below the
      // order.
      {"partition_below_order",
       [](FramePlan* p) {
         // The first 64 zero bits are the four 16-bit warm-up samples of order 4. The coding
         // method and the partition order follow them.
         p->raw_subframes = Fields{{0x18, 8}, {0, 64}, {0, 2}, {9, 4}, {0, 64}};
       }},
  };
  for (const auto& [name, damage] : damages) {
    const DamagedStream d = FourFrames(damage);
    const DecodeResult r = DecodeStream(d.stream.bytes);
    EXPECT_TRUE(r.ok) << name;
    ASSERT_FALSE(r.errors.empty()) << name;
    EXPECT_EQ(r.errors[0], PLOVEN__STREAM_DECODER_ERROR_STATUS_LOST_SYNC) << name;
    // At least three, since the count may include more than the undamaged frames. The checks below
    // therefore look at the end of the output, where the stream's frame 3 must arrive intact at 3
    // * 1152 = 3456.
    ASSERT_GE(r.frames.size(), 3u) << name;
    EXPECT_EQ(r.frames.back().first_sample, 3 * 1152u) << name;
    EXPECT_TRUE(std::equal(r.audio[0].end() - 1152, r.audio[0].end(), d.audio[0].end() - 1152))
        << name;
  }
}

// Unlike bad headers and lost syncs, these values make the decoder give up on the stream: the
// process call fails, the state stays at UNPARSEABLE_STREAM, and the good frames 2 and 3 are not
// reached.
TEST(StreamDecoderDamage, UnparseableFieldsEndDecoding) {
  using Fields = std::vector<std::pair<uint64_t, unsigned>>;
  const std::vector<std::pair<const char*, std::function<void(FramePlan*)>>> cases = {
      {"sample_rate_code_1", [](FramePlan* p) { p->sample_rate_code = 1; }},
      {"sample_rate_code_3", [](FramePlan* p) { p->sample_rate_code = 3; }},
      {"sample_size_code_3", [](FramePlan* p) { p->sample_size_code = 3; }},
      {"sample_size_code_7", [](FramePlan* p) { p->sample_size_code = 7; }},
      {"reserved_bits_after_sync", [](FramePlan* p) { p->reserved_after_sync = 1; }},
      {"residual_method_01", [](FramePlan* p) { p->subframes[0].residual_method = 1; }},
      {"residual_method_11", [](FramePlan* p) { p->subframes[0].residual_method = 3; }},
      {"reserved_subframe_type_26",
       [](FramePlan* p) {
         // The number is the whole header byte, not the type: 26 is 0 001101 0, type 13, just
         // above FIXED order 4 (type 12).
         p->raw_subframes = Fields{{26, 8}, {0, 64}};
       }},
      {"reserved_subframe_type_62",
       [](FramePlan* p) {
         // 62 is 0 011111 0, type 31, just below the first LPC type, 32. Together with type 13
         // this tests both ends of the reserved range.
         p->raw_subframes = Fields{{62, 8}, {0, 64}};
       }},
  };
  for (const auto& [name, change] : cases) {
    const DamagedStream d = FourFrames(change);
    const DecodeResult r = DecodeStream(d.stream.bytes);
    EXPECT_FALSE(r.ok) << name;
    EXPECT_EQ(r.state, PLOVEN__STREAM_DECODER_UNPARSEABLE_STREAM) << name;
    EXPECT_EQ(r.frames.size(), 1u) << name;
  }
}

TEST(StreamDecoderDamage, FieldsNeedingStreamInfoAreUnparseableWithoutIt) {
  // Block size code 0, sample rate code 0, sample size code 0, and a first frame whose block
  // size is explicit in a fixed-size stream (no earlier size to number it by).
  const std::vector<std::function<void(FramePlan*)>> cases = {
      [](FramePlan* p) { p->blocksize_code = 0; }, [](FramePlan* p) { p->sample_rate_code = 0; },
      [](FramePlan* p) { p->sample_size_code = 0; }, [](FramePlan* p) { p->blocksize_code = 7; }};
  // The frame stands alone, so a code that refers to STREAMINFO has nothing to refer to. In the
  // last case the coded number is 0, so the first sample would be 0 for any block size, yet the
  // decoder must still refuse it.
  for (size_t i = 0; i < cases.size(); ++i) {
    FramePlan plan;
    plan.channels = MakeAudio(1, 1152, 16, Signal::kSmooth, 1);
    plan.subframes = {Fixed(1)};
    cases[i](&plan);
    const DecodeResult r = DecodeStream(EncodeFrame(plan));
    EXPECT_EQ(r.state, PLOVEN__STREAM_DECODER_UNPARSEABLE_STREAM) << i;
    EXPECT_TRUE(r.frames.empty()) << i;
  }
}

TEST(StreamDecoderDamage, VariableBlockSizeFramesMustCarryTheirSize) {
  const Channels audio = MakeAudio(1, 3000, 16, Signal::kSmooth, 5);
  StreamOptions o = Opts(1152, {Fixed(2)});
  o.variable_blocksize = true;
  EncodedStream s = EncodeStream(audio, 16, o);
  // Re-code the second frame (sample number 1152, 426 samples) with a table size code.
  FramePlan plan;
  plan.variable = true;
  plan.coded_number = 1152;
  // Cut to 256 samples to agree with the table code below. The frame is consistent in itself, so
  // the table code in a variable-size stream is the one rule it breaks.
  plan.channels = {std::vector<int32_t>(audio[0].begin() + 1152, audio[0].begin() + 1152 + 256)};
  plan.blocksize_code = 8;  // 256 from the table
  plan.subframes = {Fixed(2)};
  const Bytes frame = EncodeFrame(plan);
  // Keeps the metadata and the first frame; the re-coded frame then ends the stream.
  Bytes b(s.bytes.begin(), s.bytes.begin() + static_cast<ptrdiff_t>(s.frame_offsets[1]));
  b.insert(b.end(), frame.begin(), frame.end());
  const DecodeResult r = DecodeStream(b);
  EXPECT_EQ(r.state, PLOVEN__STREAM_DECODER_UNPARSEABLE_STREAM);
  EXPECT_EQ(r.frames.size(), 1u);
}

// --- Metadata ------------------------------------------------------------------------------------

Bytes StreamWithBlocks(const std::vector<std::pair<uint32_t, Bytes>>& blocks,
                       const StreamInfoFields& si) {
  Bytes b = {'f', 'L', 'a', 'C'};
  // STREAMINFO carries the last-block flag itself when no other block follows; otherwise the final
  // entry of blocks carries it. Without that flag the decoder would go on reading block headers.
  AppendBlock(&b, 0, StreamInfoBody(si), blocks.empty());
  for (size_t i = 0; i < blocks.size(); ++i)
    AppendBlock(&b, blocks[i].first, blocks[i].second, i + 1 == blocks.size());
  return b;
}

TEST(StreamDecoderMetadata, EveryBlockTypeIsDelivered) {
  // The fields are set to the largest values they hold where that matters: 2^18 - 1 for the rate,
  // 32 channels in 5 bits stored less one, 2^24 - 1 for the frame size and 2^36 - 1 for the total.
  // A field read a bit too narrow or out of place shows at once.
  StreamInfoFields si;
  si.sample_rate = 262143;  // the largest 18-bit rate
  si.channels = 32;
  si.bits_per_sample = 24;
  si.total_samples = (uint64_t{1} << 36) - 1;
  si.min_framesize = 14;
  si.max_framesize = 0xFFFFFF;
  for (int i = 0; i < 16; ++i) si.md5[i] = static_cast<uint8_t>(0xA0 + i);
  Bytes seek = SeekTableBody({{0, 0, 4096}, {4096, 1234, 4096}, {UINT64_MAX, 0, 0}});
  seek.insert(seek.end(), {1, 2, 3, 4, 5});  // bytes beyond the last whole point
  const std::vector<CueTrack> tracks = {{0, 1, "ABCDEFGHIJKL", false, true, {{0, 1}, {588, 2}}},
                                        {44100, 170, "", true, false, {}}};
  const std::vector<std::pair<uint32_t, Bytes>> blocks = {
      {1, Bytes(10, 0)},
      {2, Bytes{'T', 'E', 'S', 'T', 9, 8, 7}},
      {3, seek},
      {4, VorbisCommentBody("vendor", {"TITLE=abc", "ARTIST=x"})},
      {5, CueSheetBody("1234567890123", 88200, true, tracks)},
      {6, Bytes{1, 2, 3}},
      {99, Bytes{42}},
  };
  const DecodeResult r = DecodeStream(StreamWithBlocks(blocks, si));
  EXPECT_EQ(r.state, PLOVEN__STREAM_DECODER_END_OF_STREAM);
  // STREAMINFO and the seven entries of blocks, so metadata[i] is blocks[i - 1] from index 1 on.
  ASSERT_EQ(r.metadata.size(), 8u);
  const auto& info = r.metadata[0].stream_info;
  EXPECT_EQ(info.sample_rate, 262143u);
  EXPECT_EQ(info.channels, 32u);
  EXPECT_EQ(info.bits_per_sample, 24u);
  EXPECT_EQ(info.total_samples, (uint64_t{1} << 36) - 1);
  EXPECT_EQ(info.min_framesize, 14u);
  EXPECT_EQ(info.max_framesize, 0xFFFFFFu);
  EXPECT_EQ(0, std::memcmp(info.md5sum, si.md5.data(), 16));
  EXPECT_EQ(r.metadata[1].type, 1u);
  EXPECT_EQ(r.metadata[1].length, 10u);
  // The first 4 bytes of an APPLICATION body are its id; the rest is delivered as data.
  EXPECT_EQ(r.metadata[2].application_id, (Bytes{'T', 'E', 'S', 'T'}));
  EXPECT_EQ(r.metadata[2].data, (Bytes{9, 8, 7}));
  // The 5 trailing bytes are too few for another point, so they must be passed over without adding
  // an entry.
  ASSERT_EQ(r.metadata[3].seek_points.size(), 3u);
  EXPECT_EQ(r.metadata[3].seek_points[1].stream_offset, 1234u);
  EXPECT_EQ(r.metadata[3].seek_points[2].sample_number, UINT64_MAX);
  EXPECT_EQ(r.metadata[4].vendor, "vendor");
  EXPECT_EQ(r.metadata[4].comments, (std::vector<std::string>{"TITLE=abc", "ARTIST=x"}));
  EXPECT_EQ(r.metadata[5].catalog, "1234567890123");
  EXPECT_EQ(r.metadata[5].lead_in, 88200u);
  EXPECT_TRUE(r.metadata[5].is_cd);
  ASSERT_EQ(r.metadata[5].tracks.size(), 2u);
  EXPECT_EQ(r.metadata[5].tracks[0].isrc, "ABCDEFGHIJKL");
  EXPECT_TRUE(r.metadata[5].tracks[0].pre_emphasis);
  EXPECT_EQ(r.metadata[5].tracks[0].indices,
            (std::vector<std::pair<uint64_t, uint8_t>>{{0, 1}, {588, 2}}));
  EXPECT_EQ(r.metadata[5].tracks[1].number, 170);
  EXPECT_TRUE(r.metadata[5].tracks[1].data_track);
  EXPECT_EQ(r.metadata[6].data, (Bytes{1, 2, 3}));
  EXPECT_EQ(r.metadata[7].type, 99u);
  EXPECT_TRUE(r.metadata[7].is_last);
}

TEST(StreamDecoderMetadata, OnlyStreamInfoRespondsByDefault) {
  const Bytes b = StreamWithBlocks(
      {{4, VorbisCommentBody("v", {})}, {2, Bytes{'a', 'b', 'c', 'd'}}}, StreamInfoFields{});
  DecodeOptions options;
  options.respond_all = false;
  const DecodeResult r = DecodeStream(b, options);
  // The other two blocks are still parsed past, as the end-of-stream state shows; they are just
  // not delivered.
  ASSERT_EQ(r.metadata.size(), 1u);
  EXPECT_EQ(r.metadata[0].type, 0u);
  EXPECT_EQ(r.state, PLOVEN__STREAM_DECODER_END_OF_STREAM);
}

TEST(StreamDecoderMetadata, PublishedLayoutStreamInfoReadsWithPlovenWidths) {
  // A STREAMINFO of the published layout: 20-bit sample rate, 3-bit channels.
  auto published = [](uint32_t rate, uint32_t channels) {
    // The widths add up to 272 bits, the 34 bytes of a STREAMINFO. The decoder splits the same 23
    // bits of rate and channels as 18 + 5 instead of 20 + 3, so the fields after them keep their
    // places.
    BitWriter w;
    w.Put(4096, 16);
    w.Put(4096, 16);
    w.Put(0, 24);
    w.Put(0, 24);
    w.Put(rate, 20);
    w.Put(channels - 1, 3);
    w.Put(15, 5);
    w.Put(0, 36);
    w.Put(0, 64);
    w.Put(0, 64);
    return w.bytes();
  };
  // 44100 read in 18 bits is 44100 / 4 = 11025, remainder 0; the channel bits are then 00 001, and
  // 1 + 1 = 2. For 22050 the quotient is 5512 and the remainder 2, so the channel bits are 10 001
  // = 17, which reads as 18 channels.
  for (auto [rate, expected_rate, expected_channels] :
       std::vector<std::tuple<uint32_t, uint32_t, uint32_t>>{{44100, 11025, 2},
                                                             {22050, 5512, 18}}) {
    Bytes b = {'f', 'L', 'a', 'C'};
    AppendBlock(&b, 0, published(rate, 2), true);
    const DecodeResult r = DecodeStream(b);
    ASSERT_EQ(r.metadata.size(), 1u);
    EXPECT_EQ(r.metadata[0].stream_info.sample_rate, expected_rate);
    EXPECT_EQ(r.metadata[0].stream_info.channels, expected_channels);
  }
}

TEST(StreamDecoderMetadata, LengthsThatDoNotAddUpAreRejectedBeforeAllocating) {
  Bytes huge_count;  // vendor "v", then 0xFFFFFFFF comments in a 20-byte block
  huge_count = VorbisCommentBody("v", {});
  // The body is a 4-byte vendor length, the 1-byte vendor and a 4-byte comment count, so the count
  // sits at bytes 5 to 8. An array allocated for it before comparing it with the block length
  // would need over four billion entries.
  huge_count[5] = huge_count[6] = huge_count[7] = huge_count[8] = 0xFF;
  huge_count.resize(20, 0);
  Bytes long_vendor = VorbisCommentBody("vendor", {});
  // Lengths here are little-endian, so byte 0 is the lowest: the vendor now claims 240 bytes in a
  // body of 4 + 6 + 4 = 14.
  long_vendor[0] = 0xF0;  // vendor length far beyond the block
  Bytes long_comment = VorbisCommentBody("v", {"A=b"});
  // The first comment's length starts after the vendor length, the vendor and the count: 4 + 1 + 4
  // = 9. It now claims 127 bytes.
  long_comment[9] = 0x7F;  // comment length beyond the block
  Bytes many_tracks = CueSheetBody("", 0, false, {});
  // With no tracks, the track count is the last byte of the body. With one track that has no
  // indices, as below, the last byte is that track's index count.
  many_tracks.back() = 200;  // 200 tracks in a block with room for none
  Bytes many_indices = CueSheetBody("", 0, false, {{0, 1, "", false, false, {}}});
  many_indices.back() = 255;

  // Name, block type, body, and the length to put in the block header, where -1 stands for the
  // body's own size. The first case needs it: the body has 34 bytes but the header declares 20.
  const std::vector<std::tuple<const char*, uint32_t, Bytes, int>> cases = {
      {"streaminfo_under_34_bytes", 0, Bytes(34, 0), 20},
      {"application_under_4_bytes", 2, Bytes{1, 2}, -1},
      {"huge_comment_count", 4, huge_count, -1},
      {"vendor_beyond_block", 4, long_vendor, -1},
      {"comment_beyond_block", 4, long_comment, -1},
      {"cuesheet_under_396_bytes", 5, Bytes(100, 0), -1},
      {"tracks_beyond_block", 5, many_tracks, -1},
      {"indices_beyond_block", 5, many_indices, -1},
  };
  for (const auto& [name, type, body, declared] : cases) {
    Bytes b = {'f', 'L', 'a', 'C'};
    AppendBlock(&b, type, body, true, declared);
    // Zeros after the block keep input available past its end, so the rejection has to come from
    // the length checks and not from running out of data.
    b.insert(b.end(), 64, 0);
    const DecodeResult r = DecodeStream(b);
    EXPECT_FALSE(r.ok) << name;
    EXPECT_EQ(r.state, PLOVEN__STREAM_DECODER_UNPARSEABLE_STREAM) << name;
    EXPECT_TRUE(r.metadata.empty()) << name;
  }
}

TEST(StreamDecoderMetadata, LongerBlocksAreReadByTheirDeclaredLength) {
  // A 40-byte STREAMINFO and a VORBIS_COMMENT with trailing bytes: the next block still parses.
  Bytes si_body = StreamInfoBody(StreamInfoFields{});
  // Six bytes more than the 34 that are known. A decoder that went on after 34 bytes would take
  // these 0xEE bytes for the next block's header.
  si_body.resize(40, 0xEE);
  Bytes vc = VorbisCommentBody("v", {"A=b"});
  vc.insert(vc.end(), {9, 9, 9});
  Bytes b = {'f', 'L', 'a', 'C'};
  AppendBlock(&b, 0, si_body, false);
  AppendBlock(&b, 4, vc, false);
  AppendBlock(&b, 2, Bytes{'a', 'b', 'c', 'd', 1}, true);
  const DecodeResult r = DecodeStream(b);
  ASSERT_EQ(r.metadata.size(), 3u);
  EXPECT_EQ(r.metadata[1].comments, std::vector<std::string>{"A=b"});
  EXPECT_EQ(r.metadata[2].data, Bytes{1});
  EXPECT_EQ(r.state, PLOVEN__STREAM_DECODER_END_OF_STREAM);
}

// --- Marker search -------------------------------------------------------------------------------

TEST(StreamDecoderMarker, JunkBeforeTheMarkerIsOneLostSync) {
  const Channels audio = MakeAudio(1, 2000, 16, Signal::kSmooth, 2);
  const EncodedStream s = EncodeStream(audio, 16, Opts(1152, {Fixed(2)}));
  // The junk holds a partial match: 'f' is the first letter of the marker and 'q' breaks it. That
  // is why the list below expects two reports, one on either side of the match, and not one for
  // the whole run.
  Bytes b = {'x', 'y', 'z', 'f', 'q'};
  b.insert(b.end(), s.bytes.begin(), s.bytes.end());
  const DecodeResult r = DecodeStream(b);
  EXPECT_EQ(r.errors,
            (std::vector<StreamDecoderErrorStatus>{PLOVEN__STREAM_DECODER_ERROR_STATUS_LOST_SYNC,
                                                   PLOVEN__STREAM_DECODER_ERROR_STATUS_LOST_SYNC}));
  EXPECT_EQ(r.audio, audio);
}

TEST(StreamDecoderMarker, TagContentsAreNotSearched) {
  const Channels audio = MakeAudio(1, 2000, 16, Signal::kSmooth, 2);
  const EncodedStream s = EncodeStream(audio, 16, Opts(1152, {Fixed(2)}));
  // A tag whose bytes hold a false marker and "ID3"; the letters of the tag need not be adjacent.
  Bytes b = {'I', 'x', 'D', '3', 4,   0,   0,    0,    0, 0, 12, 'f',
             'L', 'a', 'C', 'I', 'D', '3', 0xFF, 0xF8, 1, 2, 3};
  b.insert(b.end(), s.bytes.begin(), s.bytes.end());
  const DecodeResult r = DecodeStream(b);
  // The one report is for the 'x' between the letters of the tag. The size field says 12, exactly
  // the bytes from the 'f' to the 3, so a correct skip lands on the real marker. Searching the tag
  // instead would find its false marker and start parsing metadata there.
  EXPECT_EQ(r.errors,
            std::vector<StreamDecoderErrorStatus>{PLOVEN__STREAM_DECODER_ERROR_STATUS_LOST_SYNC});
  EXPECT_EQ(r.audio, audio);
  EXPECT_EQ(r.metadata.size(), 1u);
}

// --- Process control -----------------------------------------------------------------------------

TEST(StreamDecoderProcess, StopsAtTheStreamInfoTotal) {
  const Channels audio = MakeAudio(1, 3 * 4096, 16, Signal::kSmooth, 4);
  StreamOptions o = Opts(4096, {Fixed(2)});
  o.store_total = false;
  EncodedStream s = EncodeStream(audio, 16, o);
  // Patch the total: bits 108-143 of the STREAMINFO body, which starts at byte 8.
  StreamInfoFields si;
  // 1000 lies inside the first block of 4096, so the total is reached after one frame although
  // three are in the stream.
  si.total_samples = 1000;
  // The new body replaces the old one completely, so channels and block sizes must be set to match
  // the audio; the rate and width defaults already do.
  si.channels = 1;
  si.min_blocksize = si.max_blocksize = 4096;
  const Bytes body = StreamInfoBody(si);
  // 4 bytes of marker and 4 of block header come before the body. Both bodies have the same
  // length, so nothing after it moves.
  std::copy(body.begin(), body.end(), s.bytes.begin() + 8);
  const DecodeResult r = DecodeStream(s.bytes);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.state, PLOVEN__STREAM_DECODER_END_OF_STREAM);
  EXPECT_EQ(r.frames.size(), 1u);
}

TEST(StreamDecoderProcess, WriteAbortFailsWithTheStateUnchanged) {
  const Channels audio = MakeAudio(1, 3000, 16, Signal::kSmooth, 4);
  const EncodedStream s = EncodeStream(audio, 16, Opts(1152, {Fixed(2)}));
  DecodeOptions options;
  // Counted from 0, so the first frame is accepted and the second is refused. The refused one is
  // not recorded, which leaves one frame in the result.
  options.abort_on_frame = 1;
  const DecodeResult r = DecodeStream(s.bytes, options);
  EXPECT_FALSE(r.ok);
  // An abort by the write callback shows in the return value alone: the state stays where decoding
  // stood.
  EXPECT_EQ(r.state, PLOVEN__STREAM_DECODER_READ_FRAME);
  EXPECT_EQ(r.frames.size(), 1u);
}

// Client data for the callbacks below. bytes is the first member, so SingleStepContext{bytes}
// starts over with the position and both counts at zero.
struct SingleStepContext {
  Bytes bytes;
  size_t pos = 0;
  int frames = 0;
  int blocks = 0;
};

// On entry *bytes is the room in buffer; when data is delivered it becomes the number of bytes
// copied.
StreamDecoderReadStatus StepRead(const StreamDecoder*, uint8_t buffer[], size_t* bytes, void* cd) {
  auto* ctx = static_cast<SingleStepContext*>(cd);
  // n is at most what remains, so pos never passes the size and the unsigned subtraction cannot
  // wrap.
  const size_t n = std::min(*bytes, ctx->bytes.size() - ctx->pos);
  if (n == 0) return PLOVEN__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
  std::memcpy(buffer, ctx->bytes.data() + ctx->pos, n);
  ctx->pos += n;
  *bytes = n;
  return PLOVEN__STREAM_DECODER_READ_STATUS_CONTINUE;
}
StreamDecoderWriteStatus StepWrite(const StreamDecoder*, const PlovenFrame*, const int32_t* const[],
                                   void* cd) {
  ++static_cast<SingleStepContext*>(cd)->frames;
  return PLOVEN__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}
void StepMetadata(const StreamDecoder*, const StreamMetadata*, void* cd) {
  ++static_cast<SingleStepContext*>(cd)->blocks;
}
void StepError(const StreamDecoder*, StreamDecoderErrorStatus, void*) {}

TEST(StreamDecoderProcess, LifecycleAndSingleSteps) {
  SingleStepContext ctx;
  const Channels audio = MakeAudio(1, 2304, 16, Signal::kSmooth, 4);
  StreamOptions o = Opts(1152, {Fixed(2)});
  o.extra_blocks = {{1, Bytes(8, 0)}};
  ctx.bytes = EncodeStream(audio, 16, o).bytes;

  StreamDecoder* d = StreamDecoder::New();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(StreamDecoder::GetState(d), PLOVEN__STREAM_DECODER_UNINITIALIZED);
  EXPECT_STREQ(StreamDecoder::GetStateString(d), "PLOVEN__STREAM_DECODER_UNINITIALIZED");
  // With no callbacks set, Init fails. Finish then returns the decoder to a state in which the
  // setters work again, as the asserted calls below show.
  EXPECT_EQ(StreamDecoder::Init(d), PLOVEN__STREAM_DECODER_INVALID_CALLBACK);
  StreamDecoder::Finish(d);
  EXPECT_FALSE(StreamDecoder::SetMetadataRespond(d, 127));
  EXPECT_TRUE(StreamDecoder::SetMetadataRespond(d, 1));
  ASSERT_TRUE(StreamDecoder::SetReadCallback(d, StepRead));
  ASSERT_TRUE(StreamDecoder::SetWriteCallback(d, StepWrite));
  ASSERT_TRUE(StreamDecoder::SetMetadataCallback(d, StepMetadata));
  ASSERT_TRUE(StreamDecoder::SetErrorReportCallback(d, StepError));
  ASSERT_TRUE(StreamDecoder::SetClientData(d, &ctx));
  ASSERT_EQ(StreamDecoder::Init(d), PLOVEN__STREAM_DECODER_SEARCH_FOR_METADATA);
  // Once Init has succeeded the setters refuse changes, so callbacks, client data and metadata
  // choices must be set before it.
  EXPECT_FALSE(StreamDecoder::SetClientData(d, nullptr));
  EXPECT_FALSE(StreamDecoder::SetMetadataRespond(d, 2));

  // Each call handles one unit, a metadata block or a frame, and the state afterwards tells which
  // comes next.
  EXPECT_TRUE(StreamDecoder::ProcessSingle(d));  // STREAMINFO
  EXPECT_EQ(ctx.blocks, 1);
  EXPECT_EQ(StreamDecoder::GetState(d), PLOVEN__STREAM_DECODER_READ_METADATA);
  EXPECT_TRUE(StreamDecoder::ProcessSingle(d));  // PADDING, the last block
  EXPECT_EQ(ctx.blocks, 2);
  EXPECT_EQ(StreamDecoder::GetState(d), PLOVEN__STREAM_DECODER_SEARCH_FOR_FRAME_SYNC);
  EXPECT_TRUE(StreamDecoder::ProcessSingle(d));
  EXPECT_EQ(ctx.frames, 1);
  EXPECT_EQ(StreamDecoder::GetChannels(d), 1u);
  EXPECT_EQ(StreamDecoder::GetBitsPerSample(d), 16u);
  EXPECT_EQ(StreamDecoder::GetBlocksize(d), 1152u);
  EXPECT_TRUE(StreamDecoder::ProcessUntilEndOfStream(d));
  EXPECT_EQ(ctx.frames, 2);
  EXPECT_EQ(StreamDecoder::GetState(d), PLOVEN__STREAM_DECODER_END_OF_STREAM);
  // Reaching the end of the stream does not free the decoder for another run; Finish has to come
  // first.
  EXPECT_EQ(StreamDecoder::Init(d), PLOVEN__STREAM_DECODER_ALREADY_INITIALIZED);

  // Reset and decode the same input again from its start.
  StreamDecoder::Finish(d);
  EXPECT_EQ(StreamDecoder::GetState(d), PLOVEN__STREAM_DECODER_UNINITIALIZED);
  // The right-hand side copies ctx.bytes before the assignment takes place, so reading from ctx
  // while replacing it is sound. The address of ctx does not change.
  ctx = SingleStepContext{ctx.bytes};
  // The callbacks and client data are given again, but the request for PADDING is not. The single
  // block counted below shows that Finish also reset the metadata choices.
  StreamDecoder::SetReadCallback(d, StepRead);
  StreamDecoder::SetWriteCallback(d, StepWrite);
  StreamDecoder::SetMetadataCallback(d, StepMetadata);
  StreamDecoder::SetErrorReportCallback(d, StepError);
  StreamDecoder::SetClientData(d, &ctx);
  ASSERT_EQ(StreamDecoder::Init(d), PLOVEN__STREAM_DECODER_SEARCH_FOR_METADATA);
  EXPECT_TRUE(StreamDecoder::ProcessUntilEndOfMetadata(d));
  EXPECT_EQ(ctx.blocks, 1);  // PADDING no longer responds after finish
  EXPECT_EQ(ctx.frames, 0);
  StreamDecoder::Delete(d);
}

TEST(StreamDecoderProcess, NameTablesFollowTheValues) {
  // The tables are indexed by the enum value, so a name missing or out of order would shift the
  // ones after it. A new enumerator needs its string at the same place.
  EXPECT_STREQ(StreamDecoderStateString[PLOVEN__STREAM_DECODER_READ_FRAME],
               "PLOVEN__STREAM_DECODER_READ_FRAME");
  EXPECT_STREQ(StreamDecoderStateString[PLOVEN__STREAM_DECODER_UNPARSEABLE_STREAM],
               "PLOVEN__STREAM_DECODER_UNPARSEABLE_STREAM");
  EXPECT_STREQ(
      StreamDecoderErrorStatusString[PLOVEN__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH],
      "PLOVEN__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH");
  EXPECT_STREQ(StreamDecoderReadStatusString[PLOVEN__STREAM_DECODER_READ_STATUS_ABORT],
               "PLOVEN__STREAM_DECODER_READ_STATUS_ABORT");
  EXPECT_STREQ(StreamDecoderWriteStatusString[PLOVEN__STREAM_DECODER_WRITE_STATUS_ABORT],
               "PLOVEN__STREAM_DECODER_WRITE_STATUS_ABORT");
}

// The fuzz target's seed corpus: small streams of every kind above, named by their place in
// this list. The stored files are what this writer makes; run with VELMORIN_UPDATE_SEEDS=1 to
// write them anew.
std::vector<std::pair<std::string, Bytes>> Seeds() {
  std::vector<std::pair<std::string, Bytes>> seeds;
  auto add = [&](const std::string& name, const Bytes& bytes) {
    // The prefix is the position in the list, as in 0_constant_silence, so file names depend on
    // the order of the add calls.
    seeds.emplace_back(std::to_string(seeds.size()) + "_" + name, bytes);
  };
  // A copy, since the case is shrunk below and the name must stay that of the original.
  for (RoundTripCase c : RoundTripCases()) {
    const size_t n = seeds.size();
    // Keeps the seeds small: at most 2500 samples in blocks of up to 1024, so 1024 + 1024 + 452
    // for a case cut on both counts. The channels are cut to 4 below, the 16-channel case
    // included.
    c.samples = std::min(c.samples, 2500u);
    c.options.blocksize = std::min<uint32_t>(c.options.blocksize, 1024);
    // Spreads two options over the seeds by index: 0 gets frame sizes and a seek table, 1 neither,
    // 2 just the sizes, 3 just the table, and the pattern repeats after 6.
    c.options.store_frame_sizes = (n % 2) == 0;
    c.options.seek_table = (n % 3) == 0;
    const Channels audio =
        MakeAudio(std::min(c.channels, 4u), c.samples, c.bits, c.signal, 7, c.wasted);
    add(c.name, EncodeStream(audio, c.bits, c.options).bytes);
  }
  const DamagedStream crc = FourFrames([](FramePlan* p) { p->corrupt_crc16 = true; });
  // Keeps the first 3000 bytes, which may end inside a frame. The stream must be at least that
  // long, or the range would run past its end; keep this in mind when changing the audio or plan
  // of FourFrames.
  add("crc16_mismatch", Bytes(crc.stream.bytes.begin(), crc.stream.bytes.begin() + 3000));
  const DamagedStream header = FourFrames([](FramePlan* p) { p->corrupt_crc8 = true; });
  add("crc8_mismatch", Bytes(header.stream.bytes.begin(), header.stream.bytes.begin() + 3000));
  StreamInfoFields si;
  const std::vector<CueTrack> tracks = {{0, 1, "ABCDEFGHIJKL", false, true, {{0, 1}, {588, 2}}},
                                        {44100, 170, "", true, false, {}}};
  add("all_metadata", StreamWithBlocks({{1, Bytes(10, 0)},
                                        {2, Bytes{'T', 'E', 'S', 'T', 9}},
                                        {3, SeekTableBody({{0, 0, 4096}, {UINT64_MAX, 0, 0}})},
                                        {4, VorbisCommentBody("vendor", {"TITLE=abc"})},
                                        {5, CueSheetBody("123", 88200, true, tracks)},
                                        {6, Bytes{1, 2, 3}}},
                                       si));
  Bytes frames = NoMetadataFrame(256, 44100, 16, 2, 0);
  // 300 samples have no table code, so this frame also takes the path where the position comes
  // from the previous block size, along with the change of channel count, rate and width.
  const Bytes wide = NoMetadataFrame(300, 100000, 24, 16, 1);
  frames.insert(frames.end(), wide.begin(), wide.end());
  add("no_metadata_2_then_16_channels", frames);
  return seeds;
}

TEST(FuzzSeeds, CorpusFilesAreWhatTheWriterMakes) {
  // The corpus sits in the source tree: tests/fuzz/corpus/<target>.
  const std::filesystem::path corpus = std::filesystem::path(VELMORIN_SOURCE_DIR) / "tests" /
                                       "fuzz" / "corpus" / "ploven_stream_decoder";
  // Tests whether the variable exists, not its value, so setting it to 0 also rewrites the files.
  const bool update = std::getenv("VELMORIN_UPDATE_SEEDS") != nullptr;
  if (update) std::filesystem::create_directories(corpus);
  for (const auto& [name, bytes] : Seeds()) {
    const std::filesystem::path file = corpus / name;
    // Writes or replaces the files on the list and removes none. After a case is renamed or moved,
    // its old file stays in the directory and this test does not notice it.
    if (update) {
      // The stream is local to this block, so it is flushed and closed before the same file is
      // opened for reading below.
      std::ofstream out(file, std::ios::binary);
      out.write(reinterpret_cast<const char*>(bytes.data()),
                static_cast<std::streamsize>(bytes.size()));
    }
    std::ifstream in(file, std::ios::binary);
    // Fatal, so the first file that cannot be opened ends the test and the later ones are not
    // compared.
    ASSERT_TRUE(in) << file;
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    const Bytes stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Compared as a bool, so a mismatch prints the seed's name and not the contents of both
    // vectors.
    EXPECT_TRUE(stored == bytes) << name;
  }
}

}  // namespace
}  // namespace ploven_test
