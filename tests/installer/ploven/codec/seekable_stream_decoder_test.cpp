// Seekable stream decoder: the MD5 check of the decoded audio and seeking to a sample.
#include "installer/ploven/codec/seekable_stream_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "installer/ploven/codec/stream_builder.h"

namespace ploven_test {
namespace {

// A seekable client over bytes in memory that collects the delivered audio.
struct Client {
  Bytes bytes;
  // Read advances this position, Seek sets it, and Tell and Eof report it. It outlives a decoder,
  // so a client used for a second decoder has to be rewound first.
  size_t pos = 0;
  bool fail_reads = false;
  // One vector per channel, empty until the first Write. A test may clear it to collect only what
  // is delivered from then on.
  Channels audio;
  // Gets one entry per Write call, as does blocksizes, so the number of entries is the number of
  // frames delivered.
  std::vector<uint64_t> first_samples;
  std::vector<uint32_t> blocksizes;
  int metadata_calls = 0;
  int error_calls = 0;
};

SeekableStreamDecoderReadStatus Read(const SeekableStreamDecoder*, uint8_t buffer[], size_t* bytes,
                                     void* cd) {
  auto* c = static_cast<Client*>(cd);
  if (c->fail_reads) return PLOVEN__SEEKABLE_STREAM_DECODER_READ_STATUS_ERROR;
  // The subtraction is unsigned and relies on pos never passing the end, which holds because Read
  // stops there and Seek refuses larger offsets. At the end the read succeeds with 0 bytes, and
  // Eof tells the decoder why.
  const size_t n = std::min(*bytes, c->bytes.size() - c->pos);
  std::memcpy(buffer, c->bytes.data() + c->pos, n);
  c->pos += n;
  *bytes = n;
  return PLOVEN__SEEKABLE_STREAM_DECODER_READ_STATUS_OK;
}
SeekableStreamDecoderSeekStatus Seek(const SeekableStreamDecoder*, uint64_t offset, void* cd) {
  auto* c = static_cast<Client*>(cd);
  // An offset equal to the size is allowed. It leaves nothing to read and makes Eof true.
  if (offset > c->bytes.size()) return PLOVEN__SEEKABLE_STREAM_DECODER_SEEK_STATUS_ERROR;
  c->pos = offset;
  return PLOVEN__SEEKABLE_STREAM_DECODER_SEEK_STATUS_OK;
}
SeekableStreamDecoderTellStatus Tell(const SeekableStreamDecoder*, uint64_t* offset, void* cd) {
  *offset = static_cast<Client*>(cd)->pos;
  return PLOVEN__SEEKABLE_STREAM_DECODER_TELL_STATUS_OK;
}
SeekableStreamDecoderLengthStatus Length(const SeekableStreamDecoder*, uint64_t* length, void* cd) {
  *length = static_cast<Client*>(cd)->bytes.size();
  return PLOVEN__SEEKABLE_STREAM_DECODER_LENGTH_STATUS_OK;
}
bool Eof(const SeekableStreamDecoder*, void* cd) {
  auto* c = static_cast<Client*>(cd);
  // True as soon as the last byte has been handed out, without waiting for a read that comes back
  // empty.
  return c->pos >= c->bytes.size();
}
StreamDecoderWriteStatus Write(const SeekableStreamDecoder*, const PlovenFrame* frame,
                               const int32_t* const buffer[], void* cd) {
  auto* c = static_cast<Client*>(cd);
  // The first frame fixes the number of channels. Later frames must not have more, or the loop
  // below would index past the vector.
  if (c->audio.empty()) c->audio.resize(frame->header.channels);
  for (uint32_t ch = 0; ch < frame->header.channels; ++ch)
    c->audio[ch].insert(c->audio[ch].end(), buffer[ch], buffer[ch] + frame->header.blocksize);
  // Reads the frame number as a sample number even for streams of fixed block size, so the decoder
  // has to deliver it in that form.
  c->first_samples.push_back(frame->header.number.sample_number);
  c->blocksizes.push_back(frame->header.blocksize);
  return PLOVEN__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}
void Metadata(const SeekableStreamDecoder*, const StreamMetadata*, void* cd) {
  ++static_cast<Client*>(cd)->metadata_calls;
}
void Error(const SeekableStreamDecoder*, StreamDecoderErrorStatus, void* cd) {
  ++static_cast<Client*>(cd)->error_calls;
}

// Returns an initialized decoder that the caller must Delete. All settings come before Init
// because the setters are refused afterwards. The client is passed to the callbacks by pointer, so
// it must outlive the decoder.
SeekableStreamDecoder* Open(Client* client, bool md5, const std::vector<uint32_t>& respond = {}) {
  SeekableStreamDecoder* d = SeekableStreamDecoder::New();
  EXPECT_NE(d, nullptr);
  for (uint32_t type : respond) EXPECT_TRUE(SeekableStreamDecoder::SetMetadataRespond(d, type));
  SeekableStreamDecoder::SetMd5Checking(d, md5);
  SeekableStreamDecoder::SetReadCallback(d, Read);
  SeekableStreamDecoder::SetSeekCallback(d, Seek);
  SeekableStreamDecoder::SetTellCallback(d, Tell);
  SeekableStreamDecoder::SetLengthCallback(d, Length);
  SeekableStreamDecoder::SetEofCallback(d, Eof);
  SeekableStreamDecoder::SetWriteCallback(d, Write);
  SeekableStreamDecoder::SetMetadataCallback(d, Metadata);
  SeekableStreamDecoder::SetErrorReportCallback(d, Error);
  SeekableStreamDecoder::SetClientData(d, client);
  EXPECT_EQ(SeekableStreamDecoder::Init(d), PLOVEN__SEEKABLE_STREAM_DECODER_OK);
  return d;
}

// Leaves `kind` at the default of SubframePlan, unlike Lpc below, which has to set it.
SubframePlan Fixed(unsigned order, unsigned partition_order = 0) {
  SubframePlan p;
  p.order = order;
  p.partition_order = partition_order;
  return p;
}

SubframePlan Lpc(unsigned order) {
  SubframePlan p;
  p.kind = SubframePlan::kLpc;
  p.order = order;
  // Signed 13-bit coefficients scaled by 2^9 cover about -8 to 8.
  p.precision = 13;
  p.shift = 9;
  return p;
}

// Overwrites the digest in the STREAMINFO block of a stream that starts with the stream marker.
void SetStoredDigest(Bytes* stream, const std::array<uint8_t, 16>& digest) {
  // The stream marker and the block header take 4 bytes each. Within the block, 18 bytes of block
  // sizes, frame sizes and the packed rate, channels, sample size and total precede the 16-byte
  // digest.
  std::copy(digest.begin(), digest.end(), stream->begin() + 8 + 18);
}

struct Md5Case {
  const char* name;
  unsigned channels, bits, samples;
  Signal signal;
  // Passed to MakeAudio. The case that sets it to 2 gives its plan the same number in wasted_bits,
  // and the two have to agree.
  unsigned wasted;
  std::vector<SubframePlan> plans;
};

class Md5RoundTrip : public ::testing::TestWithParam<Md5Case> {};

// A matching digest shows up only as a true result from Finish, so the audio is also compared
// directly. None of the sample counts is a multiple of 1152, so every stream ends in a short
// frame: 4000 samples make three full frames and one of 544.
TEST_P(Md5RoundTrip, DecodesWithAMatchingDigest) {
  const Md5Case& c = GetParam();
  Client client;
  const Channels audio = MakeAudio(c.channels, c.samples, c.bits, c.signal, 21, c.wasted);
  StreamOptions o;
  o.blocksize = 1152;
  o.plans = c.plans;
  client.bytes = EncodeStream(audio, c.bits, o).bytes;
  SeekableStreamDecoder* d = Open(&client, true);
  EXPECT_TRUE(SeekableStreamDecoder::ProcessUntilEndOfStream(d));
  // A second call at the end of the stream must succeed and deliver nothing, or the audio would be
  // longer than the original.
  EXPECT_TRUE(SeekableStreamDecoder::ProcessUntilEndOfStream(d));
  EXPECT_EQ(SeekableStreamDecoder::GetState(d), PLOVEN__SEEKABLE_STREAM_DECODER_END_OF_STREAM);
  EXPECT_EQ(client.audio, audio);
  EXPECT_TRUE(SeekableStreamDecoder::Finish(d));
  SeekableStreamDecoder::Delete(d);
}

// The digest covers the samples as packed bytes, so the cases vary the sample width, including 12
// and 20 bits that do not fill whole bytes, and the number of channels up to 16.
INSTANTIATE_TEST_SUITE_P(
    Streams, Md5RoundTrip,
    ::testing::Values(Md5Case{"mono_8bit", 1, 8, 4000, Signal::kNoise, 0, {Fixed(1)}},
                      Md5Case{"stereo_12bit", 2, 12, 5000, Signal::kSmooth, 0, {Fixed(2, 2)}},
                      Md5Case{"stereo_16bit", 2, 16, 6000, Signal::kSmooth, 0, {Lpc(8), Fixed(3)}},
                      Md5Case{"five_channels_20bit", 5, 20, 3000, Signal::kSmooth, 0, {Lpc(12)}},
                      Md5Case{"stereo_24bit", 2, 24, 5000, Signal::kSmooth, 0, {Lpc(32), Fixed(4)}},
                      Md5Case{"sixteen_channels", 16, 16, 2000, Signal::kSmooth, 0, {Fixed(2)}},
                      Md5Case{"wasted_bits", 2, 16, 3000, Signal::kSmooth, 2, {[] {
                                SubframePlan p = Fixed(2);
                                p.wasted_bits = 2;
                                return p;
                              }()}}),
    [](const ::testing::TestParamInfo<Md5Case>& test_param) {
      // GoogleTest builds the test name from this, so the case names may hold only letters, digits
      // and underscores and must be unique.
      return std::string(test_param.param.name);
    });

TEST(SeekableStreamDecoderMd5, OneChangedSampleFailsTheCheck) {
  Client client;
  Channels audio = MakeAudio(2, 4000, 16, Signal::kSmooth, 5);
  client.bytes = EncodeStream(audio, 16, StreamOptions{}).bytes;
  // The sample changes after encoding, so the frames stay intact and only the digest computed from
  // the altered copy disagrees. Decoding therefore succeeds and the mismatch surfaces in Finish
  // alone.
  audio[1][1234] ^= 1;
  SetStoredDigest(&client.bytes, AudioMd5(audio, 16));
  SeekableStreamDecoder* d = Open(&client, true);
  EXPECT_TRUE(SeekableStreamDecoder::ProcessUntilEndOfStream(d));
  EXPECT_FALSE(SeekableStreamDecoder::Finish(d));
  SeekableStreamDecoder::Delete(d);
}

// An all-zero digest means that the encoder stored none. Finish must then succeed although
// checking was requested.
TEST(SeekableStreamDecoderMd5, AnAllZeroDigestIsNeverChecked) {
  Client client;
  const Channels audio = MakeAudio(2, 4000, 16, Signal::kSmooth, 5);
  StreamOptions o;
  o.store_md5 = false;
  client.bytes = EncodeStream(audio, 16, o).bytes;
  SeekableStreamDecoder* d = Open(&client, true);
  EXPECT_TRUE(SeekableStreamDecoder::ProcessUntilEndOfStream(d));
  EXPECT_TRUE(SeekableStreamDecoder::Finish(d));
  SeekableStreamDecoder::Delete(d);
}

// The digest covers the audio from the first sample to the last, which a decoder that has jumped
// can no longer compute. Storing a wrong digest makes a skipped check distinguishable from one
// that passed.
TEST(SeekableStreamDecoderMd5, ASeekTurnsTheCheckOff) {
  Client client;
  Channels audio = MakeAudio(1, 4000, 16, Signal::kSmooth, 5);
  client.bytes = EncodeStream(audio, 16, StreamOptions{}).bytes;
  audio[0][10] ^= 1;
  SetStoredDigest(&client.bytes, AudioMd5(audio, 16));  // would fail a full check
  SeekableStreamDecoder* d = Open(&client, true);
  EXPECT_TRUE(SeekableStreamDecoder::ProcessUntilEndOfMetadata(d));
  EXPECT_TRUE(SeekableStreamDecoder::SeekAbsolute(d, 100));
  EXPECT_TRUE(SeekableStreamDecoder::ProcessUntilEndOfStream(d));
  EXPECT_TRUE(SeekableStreamDecoder::Finish(d));
  SeekableStreamDecoder::Delete(d);
}

// --- Seeking -------------------------------------------------------------------------------------

struct SeekStream {
  const char* name;
  StreamOptions options;
  Signal signal;
};

// The later entries start from `plain` and change how the stream is laid out or what it declares,
// so a failure points to the information that the search was missing or using.
std::vector<SeekStream> SeekStreams() {
  std::vector<SeekStream> streams;
  StreamOptions plain;
  plain.plans = {Fixed(2), Lpc(6)};
  streams.push_back({"fixed_size", plain, Signal::kSmooth});
  StreamOptions sized = plain;
  sized.store_frame_sizes = true;
  streams.push_back({"fixed_size_known_frame_sizes", sized, Signal::kSmooth});
  StreamOptions table = plain;
  table.seek_table = true;
  streams.push_back({"seek_table", table, Signal::kSmooth});
  StreamOptions variable = plain;
  variable.variable_blocksize = true;
  variable.blocksize = 2000;
  // Here kNoise does not mean noise throughout: the test below reads it as a request for mixed
  // quiet and loud audio.
  streams.push_back({"variable_size_mixed_content", variable, Signal::kNoise});
  StreamOptions unknown_total = plain;
  // Without a total the decoder cannot tell from the metadata where the stream ends.
  unknown_total.store_total = false;
  streams.push_back({"unknown_total", unknown_total, Signal::kSmooth});
  StreamOptions no_metadata = plain;
  // With no STREAMINFO, the stream's properties have to come from the frames themselves.
  no_metadata.with_streaminfo = false;
  streams.push_back({"no_metadata", no_metadata, Signal::kSmooth});
  return streams;
}

class SeekTargets : public ::testing::TestWithParam<SeekStream> {};

// Every target delivers the audio from the target on, whatever was decoded before.
TEST_P(SeekTargets, DeliverTheAudioFromTheTargetOn) {
  const SeekStream& s = GetParam();
  const unsigned samples = 30000;
  Channels audio = MakeAudio(2, samples, 16, Signal::kSmooth, 9);
  if (s.signal == Signal::kNoise) {
    // Loud stretches make frames of very different byte sizes.
    const Channels noise = MakeAudio(2, samples, 16, Signal::kNoise, 3);
    // Replaces every third stretch of 3000 samples, starting with the second: 3000 to 5999, 12000
    // to 14999 and 21000 to 23999. Targets 4000 and 12345 fall inside loud stretches. Byte offsets
    // are then far from proportional to sample numbers.
    for (unsigned c = 0; c < 2; ++c)
      for (unsigned i = 0; i < samples; ++i)
        if ((i / 3000) % 3 == 1) audio[c][i] = noise[c][i];
  }
  const EncodedStream stream = EncodeStream(audio, 16, s.options);
  // 1151, 1152 and 1153 surround the first frame border of the streams with 1152-sample blocks,
  // and samples - 1 is the last valid target.
  const std::vector<uint64_t> targets = {0,     1,     1151,  1152,        1153, 4000,
                                         12345, 20000, 28000, samples - 1, 17,   2};
  // Starting from the end of the stream checks that a seek can leave that state and move
  // backwards. The other pass seeks before any audio has been decoded.
  for (bool decode_first : {false, true}) {
    for (uint64_t target : targets) {
      Client client;
      client.bytes = stream.bytes;
      SeekableStreamDecoder* d = Open(&client, false);
      if (decode_first) {
        EXPECT_TRUE(SeekableStreamDecoder::ProcessUntilEndOfStream(d));
      } else {
        EXPECT_TRUE(SeekableStreamDecoder::ProcessUntilEndOfMetadata(d));
      }
      // Drops what was decoded before the seek, so that everything collected from here on comes
      // from the seek or follows it.
      client.audio.clear();
      client.first_samples.clear();
      const int metadata_before = client.metadata_calls;
      ASSERT_TRUE(SeekableStreamDecoder::SeekAbsolute(d, target)) << s.name << " target " << target;
      // Seeking must not report metadata a second time.
      EXPECT_EQ(client.metadata_calls, metadata_before);
      ASSERT_FALSE(client.first_samples.empty());
      // SeekAbsolute itself delivers the first piece of audio, before any further processing call.
      // The frame holding the target is cut at its front and renumbered: for 1153 in blocks of
      // 1152, delivery starts at 1153, not 1152.
      EXPECT_EQ(client.first_samples[0], target);
      EXPECT_TRUE(SeekableStreamDecoder::ProcessUntilEndOfStream(d));
      for (unsigned c = 0; c < 2; ++c) {
        // The length is asserted first because std::equal takes its length from the delivered
        // audio and could otherwise run past the original. It also catches frames that are
        // delivered twice or lost: target 29999 leaves exactly 1 sample.
        ASSERT_EQ(client.audio[c].size(), samples - target) << s.name << " target " << target;
        EXPECT_TRUE(std::equal(client.audio[c].begin(), client.audio[c].end(),
                               audio[c].begin() + static_cast<ptrdiff_t>(target)))
            << s.name << " target " << target;
      }
      SeekableStreamDecoder::Finish(d);
      SeekableStreamDecoder::Delete(d);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, SeekTargets, ::testing::ValuesIn(SeekStreams()),
                         [](const ::testing::TestParamInfo<SeekStream>& test_param) {
                           return std::string(test_param.param.name);
                         });

// Target 0 sits on a frame border, so nothing may be cut off. Only the seek has delivered audio by
// then, hence exactly one block, and the state must be ready for further decoding.
TEST(SeekableStreamDecoderSeek, SeekToSampleZeroDeliversTheFirstFrameWhole) {
  Client client;
  const Channels audio = MakeAudio(1, 5000, 16, Signal::kSmooth, 1);
  client.bytes = EncodeStream(audio, 16, StreamOptions{}).bytes;
  SeekableStreamDecoder* d = Open(&client, false);
  ASSERT_TRUE(SeekableStreamDecoder::ProcessUntilEndOfMetadata(d));
  ASSERT_TRUE(SeekableStreamDecoder::SeekAbsolute(d, 0));
  ASSERT_EQ(client.blocksizes.size(), 1u);
  EXPECT_EQ(client.blocksizes[0], 1152u);
  EXPECT_EQ(SeekableStreamDecoder::GetState(d), PLOVEN__SEEKABLE_STREAM_DECODER_OK);
  SeekableStreamDecoder::Delete(d);
}

// Silent frames, then two loud ones: the first guess lands inside the last frame, the steps back
// find the last frame, and the step back from it must not be ended by the stop at STREAMINFO's
// total (which counts the samples decoded at the old position).
TEST(SeekableStreamDecoderSeek, StepsBackAfterDecodingTheLastFrame) {
  Channels audio = MakeAudio(2, 20 * 1152, 16, Signal::kSilence, 1);
  const Channels noise = MakeAudio(2, 2 * 1152, 16, Signal::kNoise, 8);
  for (unsigned c = 0; c < 2; ++c)
    std::copy(noise[c].begin(), noise[c].end(), audio[c].end() - 2 * 1152);
  StreamOptions o;
  o.plans = {[] {
    SubframePlan p;
    p.kind = SubframePlan::kConstant;
    return p;
  }()};
  o.store_frame_sizes = true;
  Client client;
  client.bytes = EncodeStream(audio, 16, o).bytes;
  // An understated maximum frame size: the estimate no longer keeps the guess off the last frame.
  client.bytes[8 + 7] = 0;
  // The maximum frame size is a 24-bit big-endian field at offset 7 of the block, after two 16-bit
  // block sizes and the 24-bit minimum. The three bytes together set it to 1.
  client.bytes[8 + 8] = 0;
  client.bytes[8 + 9] = 1;
  SeekableStreamDecoder* d = Open(&client, false);
  // Sample 19589 of 23040 lies in the last silent frame, about 85% into the samples. Nearly all
  // the bytes belong to the two loud frames, so a guess proportional to bytes lands well beyond
  // it.
  const uint64_t target = 17 * 1152 + 5;
  ASSERT_TRUE(SeekableStreamDecoder::SeekAbsolute(d, target));
  // Exactly one delivery: frames decoded while searching must not reach the client.
  EXPECT_EQ(client.first_samples, std::vector<uint64_t>{target});
  EXPECT_TRUE(SeekableStreamDecoder::ProcessUntilEndOfStream(d));
  // What remains is 1147 samples of the target's frame plus two frames of 1152, 3451 in all.
  EXPECT_EQ(client.audio[0].size(), 20 * 1152 - target);
  SeekableStreamDecoder::Delete(d);
}

TEST(SeekableStreamDecoderSeek, TargetsAtOrBeyondTheTotalFail) {
  // Valid targets are 0 to 4999, so 5000 is the first one to fail. Each target gets its own
  // decoder because a failed seek leaves it in the error state.
  for (uint64_t target : {uint64_t{5000}, uint64_t{5001}, uint64_t{1} << 40}) {
    Client client;
    client.bytes =
        EncodeStream(MakeAudio(1, 5000, 16, Signal::kSmooth, 1), 16, StreamOptions{}).bytes;
    SeekableStreamDecoder* d = Open(&client, false);
    EXPECT_FALSE(SeekableStreamDecoder::SeekAbsolute(d, target));
    EXPECT_EQ(SeekableStreamDecoder::GetState(d), PLOVEN__SEEKABLE_STREAM_DECODER_SEEK_ERROR);
    SeekableStreamDecoder::Delete(d);
  }
}

// Targets that no frame holds end the search with an error instead of looping.
TEST(SeekableStreamDecoderSeek, UnreachableTargetsEndTheSearch) {
  // A stream with an unknown total whose last sample is 4999, and a stream whose frames are
  // numbered from sample 100000 on (variable sizes, so the numbers come from the frames).
  Client beyond;
  StreamOptions o;
  o.store_total = false;
  beyond.bytes = EncodeStream(MakeAudio(1, 5000, 16, Signal::kSmooth, 1), 16, o).bytes;
  SeekableStreamDecoder* d = Open(&beyond, false);
  // With no total to compare against, only the search itself can find out that sample 7000 does
  // not exist.
  EXPECT_FALSE(SeekableStreamDecoder::SeekAbsolute(d, 7000));
  EXPECT_EQ(SeekableStreamDecoder::GetState(d), PLOVEN__SEEKABLE_STREAM_DECODER_SEEK_ERROR);
  SeekableStreamDecoder::Delete(d);

  Client late;
  late.bytes = {'f', 'L', 'a', 'C'};
  StreamInfoFields si;
  si.min_blocksize = 16;
  si.max_blocksize = 4096;
  si.channels = 1;
  // The block is type 0, STREAMINFO, and is flagged as the last one, so the frames must follow
  // directly.
  AppendBlock(&late.bytes, 0, StreamInfoBody(si), true);
  const Channels audio = MakeAudio(1, 4000, 16, Signal::kSmooth, 2);
  for (uint64_t f = 0; f < 4; ++f) {
    FramePlan plan;
    plan.variable = true;
    // With variable block sizes the coded number is a sample number. The four frames start at
    // 100000, 101000, 102000 and 103000, and the last sample is 103999.
    plan.coded_number = 100000 + f * 1000;
    plan.channels = {
        std::vector<int32_t>(audio[0].begin() + static_cast<ptrdiff_t>(f * 1000),
                             audio[0].begin() + static_cast<ptrdiff_t>(f * 1000 + 1000))};
    plan.subframes = {Fixed(2)};
    const Bytes frame = EncodeFrame(plan);
    late.bytes.insert(late.bytes.end(), frame.begin(), frame.end());
  }
  // One target lies before the first frame and the other, 104500, after the last, so the search
  // has to give up in both directions.
  for (uint64_t target : {uint64_t{10}, uint64_t{101500 + 3000}}) {
    // The client is shared by both passes, and the previous decoder left its position somewhere in
    // the stream.
    late.pos = 0;
    d = Open(&late, false);
    EXPECT_FALSE(SeekableStreamDecoder::SeekAbsolute(d, target)) << target;
    EXPECT_EQ(SeekableStreamDecoder::GetState(d), PLOVEN__SEEKABLE_STREAM_DECODER_SEEK_ERROR);
    SeekableStreamDecoder::Delete(d);
  }
}

TEST(SeekableStreamDecoderErrors, AFailedClientReadIsAFailure) {
  Client client;
  client.bytes =
      EncodeStream(MakeAudio(1, 5000, 16, Signal::kSmooth, 1), 16, StreamOptions{}).bytes;
  // Open still expects Init to succeed, so the failed read must surface in the processing call and
  // its state.
  client.fail_reads = true;
  SeekableStreamDecoder* d = Open(&client, false);
  EXPECT_FALSE(SeekableStreamDecoder::ProcessUntilEndOfStream(d));
  EXPECT_EQ(SeekableStreamDecoder::GetState(d), PLOVEN__SEEKABLE_STREAM_DECODER_READ_ERROR);
  SeekableStreamDecoder::Delete(d);
}

TEST(SeekableStreamDecoderErrors, LifecycleAndResolvedStates) {
  SeekableStreamDecoder* d = SeekableStreamDecoder::New();
  ASSERT_NE(d, nullptr);
  // No callbacks are set, so Init refuses. Finish and Delete must still work on a decoder that was
  // never initialized.
  EXPECT_EQ(SeekableStreamDecoder::Init(d), PLOVEN__SEEKABLE_STREAM_DECODER_INVALID_CALLBACK);
  EXPECT_TRUE(SeekableStreamDecoder::Finish(d));
  SeekableStreamDecoder::Delete(d);

  Client client;
  client.bytes = {'f', 'L', 'a', 'C'};
  StreamInfoFields si;
  si.channels = 1;
  AppendBlock(&client.bytes, 0, StreamInfoBody(si), true);
  FramePlan plan;
  plan.channels = MakeAudio(1, 4096, 16, Signal::kSmooth, 1);
  plan.sample_size_code = 7;  // unparseable
  const Bytes frame = EncodeFrame(plan);
  client.bytes.insert(client.bytes.end(), frame.begin(), frame.end());
  d = Open(&client, false);
  // Once Init has succeeded, settings are refused and a second Init reports that it came too late.
  EXPECT_FALSE(SeekableStreamDecoder::SetMd5Checking(d, true));
  EXPECT_EQ(SeekableStreamDecoder::Init(d), PLOVEN__SEEKABLE_STREAM_DECODER_ALREADY_INITIALIZED);
  SeekableStreamDecoder::Finish(d);
  // The next decoder has to begin at the stream marker again.
  client.pos = 0;
  SeekableStreamDecoder::Delete(d);
  d = Open(&client, false);
  EXPECT_FALSE(SeekableStreamDecoder::ProcessUntilEndOfStream(d));
  // The outer state only says that the inner stream decoder failed. The resolved string names the
  // inner state, which holds the actual cause.
  EXPECT_EQ(SeekableStreamDecoder::GetState(d),
            PLOVEN__SEEKABLE_STREAM_DECODER_STREAM_DECODER_ERROR);
  EXPECT_STREQ(SeekableStreamDecoder::GetResolvedStateString(d),
               "PLOVEN__STREAM_DECODER_UNPARSEABLE_STREAM");
  SeekableStreamDecoder::Delete(d);
}

TEST(SeekableStreamDecoderErrors, SeekTableIsHiddenUnlessAsked) {
  const Channels audio = MakeAudio(1, 5000, 16, Signal::kSmooth, 1);
  StreamOptions o;
  o.seek_table = true;
  for (bool respond : {false, true}) {
    Client client;
    client.bytes = EncodeStream(audio, 16, o).bytes;
    SeekableStreamDecoder* d = Open(
        &client, false,
        respond ? std::vector<uint32_t>{PLOVEN__METADATA_TYPE_SEEKTABLE} : std::vector<uint32_t>{});
    EXPECT_TRUE(SeekableStreamDecoder::ProcessUntilEndOfMetadata(d));
    // STREAMINFO is reported without being asked for, which accounts for the one call. The seek
    // table adds the second only when its type was requested.
    EXPECT_EQ(client.metadata_calls, respond ? 2 : 1);
    SeekableStreamDecoder::Delete(d);
  }
}

}  // namespace
}  // namespace ploven_test
