// The stream encoder: round trips through the stream decoder, settings checks, verification and
// the subframe choices that show in the output.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "encoder_test_support.h"
#include "installer/ploven/codec/encoder_presets.h"
#include "installer/ploven/codec/format.h"
#include "installer/ploven/codec/stream_encoder.h"

namespace {

using namespace encoder_test;

// Runs the stream encoder over synthetic signals and judges it by decoding its output and
// comparing samples, header fields and digest with the input. ExpectRoundTrip holds that path, and
// the round-trip tests differ in the settings and signals they give it. Further tests expect Init
// to refuse settings, feed damaged data in through hooks to see verify catch it, or read single
// subframe bytes to learn which kind was chosen. Encoders built by hand use the counting
// callbacks, which must be set again after each Finish.
std::vector<uint8_t> Digest(const uint8_t md5[16]) { return std::vector<uint8_t>(md5, md5 + 16); }

// Encodes, decodes and compares everything that must come back.
void ExpectRoundTrip(const EncodeSettings& s, const Pcm& pcm) {
  const EncodeResult enc = Encode(s, pcm);
  ASSERT_EQ(enc.init_state, PLOVEN__STREAM_ENCODER_OK) << StreamEncoderStateString[enc.init_state];
  ASSERT_TRUE(enc.processed) << StreamEncoderStateString[enc.state_after];
  ASSERT_EQ(enc.state_after, PLOVEN__STREAM_ENCODER_OK);
  ASSERT_TRUE(enc.got_final_streaminfo);
  const uint64_t samples = pcm[0].size();
  EXPECT_EQ(enc.final_streaminfo.total_samples, samples);
  EXPECT_EQ(Digest(enc.final_streaminfo.md5sum), PcmDigest(pcm, s.bits_per_sample));
  // The minimum stays the configured block size even if the last block is shorter.
  EXPECT_EQ(enc.final_streaminfo.min_blocksize, s.blocksize);

  const Decoded dec = Decode(enc.bytes);
  ASSERT_TRUE(dec.ok) << StreamDecoderStateString[dec.final_state] << " errors " << dec.errors;
  ASSERT_TRUE(dec.has_streaminfo);
  EXPECT_EQ(dec.streaminfo.channels, s.channels);
  EXPECT_EQ(dec.streaminfo.bits_per_sample, s.bits_per_sample);
  EXPECT_EQ(dec.streaminfo.sample_rate, s.sample_rate);
  for (uint32_t c : dec.frame_channels) EXPECT_EQ(c, s.channels);
  // The channel counts must agree before the loop below indexes both sides.
  ASSERT_EQ(dec.pcm.size(), pcm.size());
  // Compared channel by channel so that a failure names the channel.
  for (size_t c = 0; c < pcm.size(); ++c) ASSERT_EQ(dec.pcm[c], pcm[c]) << "channel " << c;
  EXPECT_EQ(PcmDigest(dec.pcm, s.bits_per_sample), Digest(enc.final_streaminfo.md5sum));
}

TEST(StreamEncoderRoundTrip, EveryLevelOnMusicLikeStereo) {
  const Pcm pcm = MakeSignal(Signal::kMusic, 2, 44100, 16);
  for (uint32_t level = 0; level <= PLOVEN__MAX_COMPRESSION_LEVEL; ++level) {
    SCOPED_TRACE(testing::Message() << "level " << level);
    EncodeSettings s = LevelSettings(level);
    // Every level must therefore also pass Init's checks for the streamable subset.
    s.streamable_subset = true;
    ExpectRoundTrip(s, pcm);
  }
}

struct RoundTripCase {
  const char* name;
  uint32_t level;
  uint32_t channels;
  uint32_t bits;
  uint32_t blocksize;  // 0: the level's
  Signal signal;
  uint32_t samples;
};

TEST(StreamEncoderRoundTrip, ChannelsWidthsBlockSizesAndSignals) {
  // Several sizes leave a short last block: 1003 samples in blocks of 16 end with 11, 12345 in
  // blocks of 1001 with 333, and 70000 in blocks of 65535 with 4465. Inputs of one and three
  // samples consist of a short block alone.
  const RoundTripCase cases[] = {
      {"mono 8-bit music", 5, 1, 8, 0, Signal::kMusic, 20000},
      {"16 channels", 5, 16, 16, 0, Signal::kMusic, 10000},
      {"16 channels noise 24-bit", 8, 16, 24, 0, Signal::kNoise, 5000},
      {"3 channels 24-bit sine", 8, 3, 24, 0, Signal::kSine, 20000},
      {"24-bit music level 0", 0, 2, 24, 0, Signal::kMusic, 20000},
      {"full-scale noise 16-bit", 5, 2, 16, 0, Signal::kNoise, 20000},
      {"full-scale noise 8-bit", 2, 2, 8, 0, Signal::kNoise, 20000},
      {"silence", 5, 2, 16, 0, Signal::kSilence, 20000},
      {"constant", 5, 2, 16, 0, Signal::kConstant, 20000},
      {"ramp 12-bit", 6, 2, 12, 0, Signal::kRamp, 20000},
      {"odd block 1001", 7, 2, 16, 1001, Signal::kMusic, 12345},
      {"odd block 17", 8, 1, 16, 17, Signal::kSine, 1000},
      {"block 16 with odd tail", 1, 2, 16, 16, Signal::kMusic, 1003},
      {"odd block 4095 noise", 6, 2, 20, 4095, Signal::kNoise, 9000},
      {"4-bit samples", 5, 2, 4, 0, Signal::kNoise, 5000},
      {"one sample", 5, 2, 16, 0, Signal::kSine, 1},
      {"three samples", 8, 2, 16, 0, Signal::kNoise, 3},
      {"block 65535", 5, 1, 16, 65535, Signal::kMusic, 70000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EncodeSettings s = LevelSettings(c.level);
    s.channels = c.channels;
    s.bits_per_sample = c.bits;
    if (c.blocksize != 0) s.blocksize = c.blocksize;
    // Init refuses a block shorter than the LPC order, which the tiny block sizes could otherwise
    // run into.
    s.max_lpc_order = std::min(s.max_lpc_order, s.blocksize);
    s.max_partition_order =
        std::max(s.max_partition_order, 4u);  // odd sizes need partition order 0
    // Does not divide the usual block sizes, so blocks have to be put together across calls: a
    // block of 4608 takes five whole chunks and 723 samples of the sixth.
    s.chunk = 777;
    ExpectRoundTrip(s, MakeSignal(c.signal, c.channels, c.samples, c.bits, 7));
  }
}

TEST(StreamEncoderRoundTrip, SearchesAndDisabledSubframeKinds) {
  const Pcm pcm = MakeSignal(Signal::kMusic, 2, 30000, 16, 3);
  struct Variant {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing.
    void (*apply)(EncodeSettings*);
  } variants[] = {
      {"precision search", [](EncodeSettings* s) { s->qlp_coeff_precision_search = true; }},
      {"all partition orders",
       [](EncodeSettings* s) {
         s->min_partition_order = 0;
         // More than a block of 4608 can be split into: 4608 = 512 * 9, so it divides evenly up to
         // order 9. The encoder has to limit the order itself.
         s->max_partition_order = 15;
       }},
      {"lpc order 32",
       [](EncodeSettings* s) {
         s->max_lpc_order = 32;
         s->exhaustive_model_search = true;
       }},
      {"precision 5", [](EncodeSettings* s) { s->qlp_coeff_precision = 5; }},
      {"precision 15", [](EncodeSettings* s) { s->qlp_coeff_precision = 15; }},
      {"no fixed", [](EncodeSettings* s) { s->disable_fixed = true; }},
      {"no verbatim, no lpc",
       [](EncodeSettings* s) {
         // Leaves constant subframes as the one enabled kind, and music does not fit them. The
         // stream must still be complete and decode to the input.
         s->disable_verbatim = true;
         s->disable_fixed = true;
         s->max_lpc_order = 0;
       }},
      {"nothing but verbatim",
       [](EncodeSettings* s) {
         // Verbatim is the one kind left, since an LPC order of 0 turns linear prediction off.
         s->disable_constant = true;
         s->disable_fixed = true;
         s->max_lpc_order = 0;
       }},
  };
  for (const auto& v : variants) {
    SCOPED_TRACE(v.name);
    // Each variant starts from fresh settings, so no change carries over to the next.
    EncodeSettings s = LevelSettings(5);
    v.apply(&s);
    ExpectRoundTrip(s, pcm);
  }
}

TEST(StreamEncoderRoundTrip, WideSlowToneAtTheLowestPrecision) {
  Pcm pcm(1, std::vector<int32_t>(20000));
  // A 20 Hz sine at 44100 Hz takes 2205 samples per cycle, so neighbouring samples are nearly
  // equal. Its peak of 8000000 stays just inside the 24-bit limit of 8388607. Large, strongly
  // correlated samples meet coefficients of 5 bits, the fewest Init accepts.
  for (size_t i = 0; i < pcm[0].size(); ++i)
    pcm[0][i] =
        static_cast<int32_t>(std::lround(8000000.0 * std::sin(2.0 * M_PI * 20.0 * i / 44100.0)));
  EncodeSettings s = LevelSettings(8);
  s.channels = 1;
  s.bits_per_sample = 24;
  s.qlp_coeff_precision = 5;
  s.max_lpc_order = 16;
  ExpectRoundTrip(s, pcm);
}

TEST(StreamEncoderRoundTrip, HighestStreamInfoSampleRate) {
  EncodeSettings s = LevelSettings(5);
  // Above 65535 and not a whole number of kHz, so the frame header stores it in tens of Hz, as
  // 26214.
  s.sample_rate = 262140;  // frame header: a multiple of 10
  ExpectRoundTrip(s, MakeSignal(Signal::kMusic, 2, 10000, 16));
  s.sample_rate = 262150;  // valid in a frame header, too wide for STREAMINFO's 18 bits
  EXPECT_EQ(Encode(s, MakeSignal(Signal::kSine, 2, 1, 16)).init_state,
            PLOVEN__STREAM_ENCODER_INVALID_SAMPLE_RATE);
}

struct InitCase {
  const char* name;
  void (*apply)(EncodeSettings*);
  StreamEncoderState expected;
};

TEST(StreamEncoderInit, RefusesSettingsTheFormatCannotCarry) {
  // Static, because the lambdas below must convert to plain function pointers and so cannot
  // capture locals.
  static StreamMetadata streaminfo{};
  streaminfo.type = PLOVEN__METADATA_TYPE_STREAMINFO;
  streaminfo.length = 34;
  static StreamMetadata::SeekPoint point{0, 0, 0};
  static StreamMetadata bad_seektable{};
  bad_seektable.type = PLOVEN__METADATA_TYPE_SEEKTABLE;
  bad_seektable.length = 17;  // does not match one point
  bad_seektable.data.seek_table = {1, &point};
  // Each case changes just what it needs on top of the level 5 settings, and many sit one step
  // outside a limit: 17 channels, 3 and 25 bits, blocks of 15 and 65536, LPC order 33, precision
  // 4.
  const InitCase cases[] = {
      {"17 channels", [](EncodeSettings* s) { s->channels = 17; },
       PLOVEN__STREAM_ENCODER_INVALID_NUMBER_OF_CHANNELS},
      {"32 channels", [](EncodeSettings* s) { s->channels = 32; },
       PLOVEN__STREAM_ENCODER_INVALID_NUMBER_OF_CHANNELS},
      {"no channels", [](EncodeSettings* s) { s->channels = 0; },
       PLOVEN__STREAM_ENCODER_INVALID_NUMBER_OF_CHANNELS},
      {"rate 262144", [](EncodeSettings* s) { s->sample_rate = 262144; },
       PLOVEN__STREAM_ENCODER_INVALID_SAMPLE_RATE},
      {"rate 655350", [](EncodeSettings* s) { s->sample_rate = 655350; },
       PLOVEN__STREAM_ENCODER_INVALID_SAMPLE_RATE},
      {"rate 0", [](EncodeSettings* s) { s->sample_rate = 0; },
       PLOVEN__STREAM_ENCODER_INVALID_SAMPLE_RATE},
      {"3 bits", [](EncodeSettings* s) { s->bits_per_sample = 3; },
       PLOVEN__STREAM_ENCODER_INVALID_BITS_PER_SAMPLE},
      {"25 bits", [](EncodeSettings* s) { s->bits_per_sample = 25; },
       PLOVEN__STREAM_ENCODER_INVALID_BITS_PER_SAMPLE},
      {"block 15", [](EncodeSettings* s) { s->blocksize = 15; },
       PLOVEN__STREAM_ENCODER_INVALID_BLOCK_SIZE},
      {"block 65536", [](EncodeSettings* s) { s->blocksize = 65536; },
       PLOVEN__STREAM_ENCODER_INVALID_BLOCK_SIZE},
      {"lpc 33", [](EncodeSettings* s) { s->max_lpc_order = 33; },
       PLOVEN__STREAM_ENCODER_INVALID_MAX_LPC_ORDER},
      {"block below lpc order",
       [](EncodeSettings* s) {
         s->blocksize = 16;
         s->max_lpc_order = 17;
       },
       PLOVEN__STREAM_ENCODER_BLOCK_SIZE_TOO_SMALL_FOR_LPC_ORDER},
      {"precision 4", [](EncodeSettings* s) { s->qlp_coeff_precision = 4; },
       PLOVEN__STREAM_ENCODER_INVALID_QLP_COEFF_PRECISION},
      {"subset block 1000",
       [](EncodeSettings* s) {
         s->streamable_subset = true;
         s->blocksize = 1000;
       },
       PLOVEN__STREAM_ENCODER_NOT_STREAMABLE},
      {"subset partition order 9",
       [](EncodeSettings* s) {
         s->streamable_subset = true;
         s->max_partition_order = 9;
       },
       PLOVEN__STREAM_ENCODER_NOT_STREAMABLE},
      {"STREAMINFO in the list", [](EncodeSettings* s) { s->metadata = {&streaminfo}; },
       PLOVEN__STREAM_ENCODER_INVALID_METADATA},
      {"seek table length disagrees", [](EncodeSettings* s) { s->metadata = {&bad_seektable}; },
       PLOVEN__STREAM_ENCODER_INVALID_METADATA},
  };
  // Always two channels, also for the cases that ask for 17 or 32: Init has to fail before any
  // sample is read.
  const Pcm pcm = MakeSignal(Signal::kSine, 2, 10, 16);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EncodeSettings s = LevelSettings(5);
    c.apply(&s);
    const EncodeResult r = Encode(s, pcm);
    EXPECT_EQ(r.init_state, c.expected) << StreamEncoderStateString[r.init_state];
    EXPECT_FALSE(r.got_final_streaminfo);
  }
}

// Builds an encoder with callbacks that only count.
struct Counting {
  int writes = 0;
  int metadata_calls = 0;
  StreamMetadata::StreamInfo final{};
};

StreamEncoderWriteStatus CountWrite(const StreamEncoder*, const uint8_t[], size_t, uint32_t,
                                    uint32_t, void* data) {
  ++static_cast<Counting*>(data)->writes;
  return PLOVEN__STREAM_ENCODER_WRITE_STATUS_OK;
}

// Reads the block as STREAMINFO without looking at its type, and keeps the latest copy.
void CountMetadata(const StreamEncoder*, const StreamMetadata* m, void* data) {
  ++static_cast<Counting*>(data)->metadata_calls;
  static_cast<Counting*>(data)->final = m->data.stream_info;
}

TEST(StreamEncoderInit, StereoDecorrelationIsRefused) {
  // Variant 0 asks for mid-side alone, variant 1 adds the adaptive mode, and variant 2 asks for it
  // with one channel. The last must report the channel mismatch, so that check comes before the
  // general refusal.
  for (int variant = 0; variant < 3; ++variant) {
    SCOPED_TRACE(variant);
    Counting counting;
    StreamEncoder* encoder = StreamEncoder::New();
    StreamEncoder::SetWriteCallback(encoder, CountWrite);
    StreamEncoder::SetMetadataCallback(encoder, CountMetadata);
    StreamEncoder::SetClientData(encoder, &counting);
    if (variant == 0) StreamEncoder::SetMidSide(encoder, true);
    if (variant == 1) {
      StreamEncoder::SetMidSide(encoder, true);
      StreamEncoder::SetAdaptiveMidSide(encoder, true);
    }
    if (variant == 2) {
      StreamEncoder::SetMidSide(encoder, true);
      StreamEncoder::SetChannels(encoder, 1);
    }
    const StreamEncoderState expected = variant == 2
                                            ? PLOVEN__STREAM_ENCODER_MID_SIDE_CHANNELS_MISMATCH
                                            : PLOVEN__STREAM_ENCODER_ILLEGAL_MID_SIDE_FORCE;
    EXPECT_EQ(StreamEncoder::Init(encoder), expected);
    EXPECT_STREQ(StreamEncoder::GetResolvedStateString(encoder),
                 StreamEncoderStateString[expected]);
    // The refusal comes before the stream marker is written.
    EXPECT_EQ(counting.writes, 0);
    StreamEncoder::Finish(encoder);
    // Finish leaves the error and restores the defaults: the encoder can start again.
    EXPECT_EQ(StreamEncoder::GetState(encoder), PLOVEN__STREAM_ENCODER_UNINITIALIZED);
    // Finish dropped the callbacks along with the settings, so they are given again. Mid-side is
    // not, and the successful Init shows that its flag was reset too.
    StreamEncoder::SetWriteCallback(encoder, CountWrite);
    StreamEncoder::SetMetadataCallback(encoder, CountMetadata);
    StreamEncoder::SetClientData(encoder, &counting);
    EXPECT_EQ(StreamEncoder::Init(encoder), PLOVEN__STREAM_ENCODER_OK);
    StreamEncoder::Delete(encoder);
  }
  // No compression level asks for it.
  for (uint32_t level = 0; level <= PLOVEN__MAX_COMPRESSION_LEVEL; ++level) {
    StreamEncoder* encoder = StreamEncoder::New();
    // Switched on first, so the check proves that the preset turns it off and does not just leave
    // the default alone.
    StreamEncoder::SetMidSide(encoder, true);
    ASSERT_TRUE(ApplyEncoderPreset(encoder, level));
    EXPECT_FALSE(encoder->protected_->mid_side);
    StreamEncoder::Delete(encoder);
  }
}

TEST(StreamEncoderLifecycle, SettersOnlyBeforeInitAndEmptyFinish) {
  Counting counting;
  StreamEncoder* encoder = StreamEncoder::New();
  ASSERT_NE(encoder, nullptr);
  EXPECT_EQ(StreamEncoder::GetState(encoder), PLOVEN__STREAM_ENCODER_UNINITIALIZED);
  StreamEncoder::SetWriteCallback(encoder, CountWrite);
  StreamEncoder::SetMetadataCallback(encoder, CountMetadata);
  StreamEncoder::SetClientData(encoder, &counting);
  // A minimum above the maximum is not an error: Init lowers it to the maximum, so 5 and 3 become
  // 3 and 3.
  StreamEncoder::SetMinRicePartitionOrder(encoder, 5);
  StreamEncoder::SetMaxRicePartitionOrder(encoder, 3);
  ASSERT_EQ(StreamEncoder::Init(encoder), PLOVEN__STREAM_ENCODER_OK);
  EXPECT_EQ(StreamEncoder::GetMinRicePartitionOrder(encoder), 3u);
  EXPECT_EQ(StreamEncoder::GetMaxRicePartitionOrder(encoder), 3u);
  EXPECT_EQ(counting.writes, 3);  // marker, STREAMINFO, empty VORBIS_COMMENT
  EXPECT_FALSE(StreamEncoder::SetBlocksize(encoder, 4096));
  EXPECT_FALSE(StreamEncoder::SetVerify(encoder, true));
  // Still the default, as the refused setter must change nothing.
  EXPECT_EQ(StreamEncoder::GetBlocksize(encoder), 1152u);
  // Besides returning an error, the second Init replaces the running encoder's good state with it,
  // which is why Finish below skips the metadata callback.
  EXPECT_EQ(StreamEncoder::Init(encoder), PLOVEN__STREAM_ENCODER_ALREADY_INITIALIZED);
  StreamEncoder::Finish(encoder);
  EXPECT_EQ(counting.metadata_calls, 0);  // the failed second Init left an error state
  ASSERT_EQ(StreamEncoder::GetState(encoder), PLOVEN__STREAM_ENCODER_UNINITIALIZED);

  // Finish reset the encoder, so it is set up again, this time for a run without errors.
  StreamEncoder::SetWriteCallback(encoder, CountWrite);
  StreamEncoder::SetMetadataCallback(encoder, CountMetadata);
  StreamEncoder::SetClientData(encoder, &counting);
  ASSERT_EQ(StreamEncoder::Init(encoder), PLOVEN__STREAM_ENCODER_OK);
  StreamEncoder::Finish(encoder);
  EXPECT_EQ(counting.metadata_calls, 1);
  EXPECT_EQ(counting.final.total_samples, 0u);
  // With no frame written, both sizes keep their start values: the largest 24-bit number for the
  // minimum and 0 for the maximum, so that the first real frame would replace both.
  EXPECT_EQ(counting.final.min_framesize, 0xFFFFFFu);
  EXPECT_EQ(counting.final.max_framesize, 0u);
  StreamEncoder::Finish(encoder);  // nothing happens
  EXPECT_EQ(counting.metadata_calls, 1);
  StreamEncoder::Delete(encoder);
}

// Names one sample to damage. The block index counts from 0, so with blocks of 4608 the defaults
// hit sample 2 * 4608 + 100 = 9316 of the second channel.
struct Corruption {
  uint32_t calls = 0;
  uint32_t at_block = 2;
  uint32_t channel = 1;
  uint32_t index = 100;
};

void CorruptOneSample(int32_t* const signal[], uint32_t channels, uint32_t samples, void* data) {
  auto* c = static_cast<Corruption*>(data);
  // The counter comes first in the condition, so it advances on every call, and the post-increment
  // compares the index of the current block. Flipping the low bit changes the value by 1 and
  // touches a single block per run.
  if (c->calls++ == c->at_block && c->channel < channels && c->index < samples)
    signal[c->channel][c->index] ^= 1;
}

TEST(StreamEncoderVerify, CatchesAudioThatDoesNotDecodeToTheInput) {
  const Pcm pcm = MakeSignal(Signal::kMusic, 2, 30000, 16);
  Corruption corruption;
  EncodeSettings s = LevelSettings(5);
  s.verify = true;
  s.hook = CorruptOneSample;
  s.hook_data = &corruption;
  const EncodeResult r = Encode(s, pcm);
  ASSERT_EQ(r.init_state, PLOVEN__STREAM_ENCODER_OK);
  EXPECT_FALSE(r.processed);
  EXPECT_EQ(r.state_after, PLOVEN__STREAM_ENCODER_VERIFY_MISMATCH_IN_AUDIO_DATA);
  EXPECT_EQ(r.absolute_sample, 2u * 4608u + 100u);
  EXPECT_EQ(r.frame_number, 2u);
  EXPECT_EQ(r.channel, 1u);
  EXPECT_EQ(r.sample, 100u);
  // The expected value is the untouched input, so verify compares with samples the hook did not
  // change.
  EXPECT_EQ(r.expected, pcm[1][2 * 4608 + 100]);
  EXPECT_EQ(r.got, pcm[1][2 * 4608 + 100] ^ 1);
  EXPECT_EQ(r.frame_sizes.size(), 2u);  // the failing frame never reached the write callback
  EXPECT_FALSE(r.got_final_streaminfo);

  // Without verify the same fault goes unnoticed.
  corruption.calls = 0;
  s.verify = false;
  const EncodeResult unverified = Encode(s, pcm);
  EXPECT_TRUE(unverified.processed);
  EXPECT_NE(Decode(unverified.bytes).pcm, pcm);
}

struct Substitute {
  Bytes frame;  // put in place of frame 0
};

// Points the encoder at bytes owned by the Substitute, which must therefore outlive the encode.
// Later frames pass through unchanged.
void SubstituteFirstFrame(const uint8_t** bytes, size_t* count, uint32_t frame_number, void* data) {
  auto* s = static_cast<Substitute*>(data);
  if (frame_number != 0) return;
  *bytes = s->frame.data();
  *count = s->frame.size();
}

TEST(StreamEncoderVerify, ComparesOnlyTheChannelsTheDecodedFrameHas) {
  // A valid one-channel frame carrying the left channel stands in for the first stereo frame:
  // verify compares the channel both have, and reports the missing one instead of reading it.
  const Pcm stereo = MakeSignal(Signal::kMusic, 2, 9216, 16);
  // Same level and the same left samples as the stereo run, so the left channel of the substitute
  // matches and the missing right one is the sole difference.
  EncodeSettings mono = LevelSettings(5);
  mono.channels = 1;
  const EncodeResult left = Encode(mono, Pcm{stereo[0]});
  ASSERT_TRUE(left.processed);
  Substitute substitute;
  // 9216 samples make exactly two frames, so taking both sizes off the total gives the offset of
  // the first frame.
  const size_t first = left.bytes.size() - left.frame_sizes[0] - left.frame_sizes[1];
  substitute.frame.assign(left.bytes.begin() + static_cast<long>(first),
                          left.bytes.begin() + static_cast<long>(first + left.frame_sizes[0]));

  EncodeSettings s = LevelSettings(5);
  s.frame_hook = SubstituteFirstFrame;
  s.frame_hook_data = &substitute;
  const EncodeResult r = Encode(s, stereo);
  EXPECT_FALSE(r.processed);
  EXPECT_EQ(r.state_after, PLOVEN__STREAM_ENCODER_VERIFY_MISMATCH_IN_AUDIO_DATA);
  EXPECT_EQ(r.channel, 1u);
  // The mismatch is found before the frame is passed on, so not even frame 0 is written.
  EXPECT_TRUE(r.frame_sizes.empty());
}

TEST(StreamEncoderVerify, LowTotalEstimateDoesNotStopVerification) {
  const Pcm pcm = MakeSignal(Signal::kMusic, 2, 20000, 16);
  EncodeSettings s = LevelSettings(5);
  s.verify = true;
  // The first block alone is already longer than this, so the estimate must not be taken for the
  // end of the stream.
  s.total_samples_estimate = 100;
  const EncodeResult r = Encode(s, pcm);
  EXPECT_TRUE(r.processed) << StreamEncoderStateString[r.state_after];
  EXPECT_EQ(r.final_streaminfo.total_samples, 20000u);
}

TEST(StreamEncoderProcess, SamplesOutsideTheWidthAreRefused) {
  Pcm pcm = MakeSignal(Signal::kSine, 2, 5000, 16);
  // One above the 16-bit maximum of 32767, placed inside the first block.
  pcm[1][4000] = 32768;
  EncodeSettings s = LevelSettings(5);
  const EncodeResult r = Encode(s, pcm);
  EXPECT_FALSE(r.processed);
  EXPECT_EQ(r.state_after, PLOVEN__STREAM_ENCODER_FATAL_ERROR_WHILE_ENCODING);
  pcm[1][4000] = -32768;  // the most negative value fits
  EXPECT_TRUE(Encode(s, pcm).processed);
}

// The first subframe header byte of the first frame (frame header of 6 bytes: standard block
// size and rate codes, frame number 0).
uint8_t FirstSubframeByte(const EncodeResult& r, size_t offset = 0) {
  size_t audio = r.bytes.size();
  for (uint32_t size : r.frame_sizes) audio -= size;
  return r.bytes[audio + 6 + offset];
}

TEST(StreamEncoderSubframes, ConstantWastedBitsAndShortBlocks) {
  EncodeSettings s = LevelSettings(5);
  s.channels = 1;

  // Identical samples: a constant subframe, unless constant subframes are disabled.
  Pcm constant(1, std::vector<int32_t>(4608, -1234));
  EncodeResult r = Encode(s, constant);
  // The low bit of the subframe header is the wasted-bits flag, so the mask leaves just the kind,
  // which is 0 for constant.
  EXPECT_EQ(FirstSubframeByte(r) & 0xFE, 0x00);
  // Frame header, subframe header, one 16-bit sample and the CRC-16: 11 bytes for 4608 samples.
  EXPECT_EQ(r.frame_sizes[0], 6u + 1u + 2u + 2u);
  s.disable_constant = true;
  r = Encode(s, constant);
  EXPECT_NE(FirstSubframeByte(r) & 0xFE, 0x00);
  s.disable_constant = false;

  // Multiples of 4 but not all of 8: two wasted bits (flag, then the unary count 1 = "01").
  Pcm wasted = MakeSignal(Signal::kMusic, 1, 4608, 14, 5);
  for (auto& v : wasted[0]) v *= 4;
  // Guarantees one sample that is not a multiple of 8, so exactly two low bits are unused across
  // the block.
  wasted[0][7] = 4;
  r = Encode(s, wasted);
  EXPECT_EQ(FirstSubframeByte(r) & 1, 1);
  EXPECT_EQ(FirstSubframeByte(r, 1) >> 6, 0b01);
  ExpectRoundTrip(s, wasted);

  // An all-zero block has no wasted bits.
  r = Encode(s, Pcm(1, std::vector<int32_t>(4608, 0)));
  EXPECT_EQ(FirstSubframeByte(r), 0x00);

  // A last block of 3 samples is verbatim.
  r = Encode(s, MakeSignal(Signal::kSine, 1, 4608 + 3, 16));
  ASSERT_EQ(r.frame_sizes.size(), 2u);
  // The stream ends with the last frame, so its size gives its start. Its header has 7 bytes here,
  // one more than in FirstSubframeByte, because a size of 3 has no code of its own.
  const size_t last = r.bytes.size() - r.frame_sizes[1];
  EXPECT_EQ(r.bytes[last + 2] >> 4, 6);       // block-size code 6 (8-bit size)
  EXPECT_EQ(r.bytes[last + 5], 2u);           // size - 1
  EXPECT_EQ(r.bytes[last + 7] & 0xFE, 0x02);  // after the header CRC: VERBATIM
}

TEST(StreamEncoderOutput, FrameSizesAndNumbersInStreamInfo) {
  const Pcm pcm = MakeSignal(Signal::kMusic, 2, 50000, 16);
  const EncodeResult r = Encode(LevelSettings(5), pcm);
  ASSERT_TRUE(r.processed);
  const auto [min_it, max_it] = std::minmax_element(r.frame_sizes.begin(), r.frame_sizes.end());
  // The last frame counts as well, although it holds just 50000 - 10 * 4608 = 3920 samples.
  EXPECT_EQ(r.final_streaminfo.min_framesize, *min_it);
  EXPECT_EQ(r.final_streaminfo.max_framesize, *max_it);
  EXPECT_EQ(r.frame_sizes.size(), (50000u + 4607u) / 4608u);
  const Decoded d = Decode(r.bytes);
  // No metadata was supplied, so the comment block is the one the encoder adds by itself.
  ASSERT_EQ(d.block_types, (std::vector<uint32_t>{PLOVEN__METADATA_TYPE_STREAMINFO,
                                                  PLOVEN__METADATA_TYPE_VORBIS_COMMENT}));
  EXPECT_EQ(d.vendor, PLOVEN__VENDOR_STRING);
  // The stream's own STREAMINFO keeps the values of Init: nothing seeks back here.
  EXPECT_EQ(d.streaminfo.total_samples, 0u);
  EXPECT_EQ(d.streaminfo.min_framesize, 0u);
}

}  // namespace
