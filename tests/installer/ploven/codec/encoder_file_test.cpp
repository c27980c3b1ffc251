// The seekable stream encoder and the file encoder: the header rewrite at the end, seek-table
// filling, progress, and round trips through the file decoder with MD5 checking.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "encoder_test_support.h"
#include "installer/ploven/codec/encoder_presets.h"
#include "installer/ploven/codec/file_encoder.h"
#include "installer/ploven/codec/format.h"
#include "installer/ploven/codec/seekable_stream_encoder.h"

namespace {

using namespace encoder_test;

// Encodes synthetic PCM through the file encoder and the seekable stream encoder, then decodes the
// result and compares samples, STREAMINFO and MD5 with the input. EncodeToFile drives one file
// encoder from setup to deletion and hands back a FileRun, since the encoder is gone by then;
// OnProgress fills the Progress inside it while encoding runs. The seekable tests swap the file
// for a MemoryOutput, whose callbacks share one position, so the seeks made at Finish can be
// checked by offset. Settings and callbacks have to be in place before Init, and the output is
// complete after Finish or Delete.
struct Progress {
  int calls = 0;
  uint64_t bytes = 0, samples = 0;
  uint32_t frames = 0, estimate = 0;
};

// Overwrites the totals on each report and counts the reports, so after Finish the struct holds
// the last values passed. The client data must point to a Progress.
void OnProgress(const FileEncoder*, uint64_t bytes, uint64_t samples, uint32_t frames,
                uint32_t estimate, void* data) {
  auto* p = static_cast<Progress*>(data);
  ++p->calls;
  p->bytes = bytes;
  p->samples = samples;
  p->frames = frames;
  p->estimate = estimate;
}

struct FileRun {
  FileEncoderState init_state = PLOVEN__FILE_ENCODER_UNINITIALIZED;
  bool processed = false;
  std::string resolved_state;
  Progress progress;
};

// Runs a whole encoder lifetime and deletes the encoder before returning. The metadata objects
// stay the caller's; the vector of pointers is a by-value parameter, so the array given to
// SetMetadata lives until the encoder is gone.
FileRun EncodeToFile(const std::string& path, const EncodeSettings& s, const Pcm& pcm,
                     std::vector<StreamMetadata*> metadata = {}) {
  FileRun run;
  FileEncoder* encoder = FileEncoder::New();
  FileEncoder::SetFilename(encoder, path.c_str());
  FileEncoder::SetChannels(encoder, s.channels);
  FileEncoder::SetBitsPerSample(encoder, s.bits_per_sample);
  FileEncoder::SetSampleRate(encoder, s.sample_rate);
  FileEncoder::SetBlocksize(encoder, s.blocksize);
  FileEncoder::SetMaxLpcOrder(encoder, s.max_lpc_order);
  FileEncoder::SetExhaustiveModelSearch(encoder, s.exhaustive_model_search);
  FileEncoder::SetMinRicePartitionOrder(encoder, s.min_partition_order);
  FileEncoder::SetMaxRicePartitionOrder(encoder, s.max_partition_order);
  FileEncoder::SetStreamableSubset(encoder, s.streamable_subset);
  FileEncoder::SetVerify(encoder, s.verify);
  FileEncoder::SetTotalSamplesEstimate(encoder, s.total_samples_estimate);
  // An empty list is passed as a null pointer with count 0.
  FileEncoder::SetMetadata(encoder, metadata.empty() ? nullptr : metadata.data(),
                           static_cast<uint32_t>(metadata.size()));
  FileEncoder::SetProgressCallback(encoder, OnProgress);
  // The callback writes into the local run, which is sound because the encoder is deleted before
  // run is returned.
  FileEncoder::SetClientData(encoder, &run.progress);
  run.init_state = FileEncoder::Init(encoder);
  // Read before Finish, which sets the state back to UNINITIALIZED and would hide the reason for a
  // failed Init. A failure later, in Process, shows in processed and not in this string.
  run.resolved_state = FileEncoder::GetResolvedStateString(encoder);
  if (run.init_state == PLOVEN__FILE_ENCODER_OK) {
    run.processed = true;
    const uint32_t total = static_cast<uint32_t>(pcm[0].size());
    // Feeds the input in pieces of at most s.chunk samples and stops at the first failed Process.
    // The chunk must not be 0, or done would never advance.
    for (uint32_t done = 0; done < total && run.processed;) {
      const uint32_t n = std::min<uint32_t>(s.chunk, total - done);
      std::vector<const int32_t*> pointers;
      // The pointers are rebuilt for each piece, moved on by the samples already fed. Every
      // channel must be as long as pcm[0], whose size sets the total.
      for (const auto& ch : pcm) pointers.push_back(ch.data() + done);
      run.processed = FileEncoder::Process(encoder, pointers.data(), n);
      done += n;
    }
  }
  // Also called after a failed Init, so the state check below covers both paths.
  FileEncoder::Finish(encoder);
  EXPECT_EQ(FileEncoder::GetState(encoder), PLOVEN__FILE_ENCODER_UNINITIALIZED);
  FileEncoder::Delete(encoder);
  return run;
}

TEST(FileEncoder, RoundTripsThroughTheFileDecoderWithAMatchingDigest) {
  const std::string dir = TempDir();
  // A blocksize of 0 keeps the one of the level. With 1001 and 9999 samples there are nine full
  // blocks (9009 samples) and a last one of 990.
  struct Case {
    const char* name;
    uint32_t level, channels, bits, blocksize, samples;
    Signal signal;
  } cases[] = {
      {"stereo 16-bit level 5", 5, 2, 16, 0, 100000, Signal::kMusic},
      {"mono 24-bit level 8", 8, 1, 24, 0, 30000, Signal::kSine},
      {"16 channels 8-bit level 0", 0, 16, 8, 0, 9000, Signal::kNoise},
      {"odd block size", 3, 2, 16, 1001, 9999, Signal::kMusic},
      {"silence", 5, 2, 16, 0, 9000, Signal::kSilence},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EncodeSettings s = LevelSettings(c.level);
    s.channels = c.channels;
    s.bits_per_sample = c.bits;
    if (c.blocksize != 0) s.blocksize = c.blocksize;
    s.max_partition_order = std::max(s.max_partition_order, 3u);
    // The same PCM is the encoder's input, the source of the expected digest and the value
    // compared at the end.
    const Pcm pcm = MakeSignal(c.signal, c.channels, c.samples, c.bits, 11);
    const std::string path = dir + "/out.ploven";
    const FileRun run = EncodeToFile(path, s, pcm);
    ASSERT_EQ(run.init_state, PLOVEN__FILE_ENCODER_OK) << run.resolved_state;
    ASSERT_TRUE(run.processed);

    const FileDecoded dec = DecodeFile(path);
    ASSERT_TRUE(dec.init_ok);
    EXPECT_TRUE(dec.process_ok);
    EXPECT_TRUE(dec.md5_ok);
    ASSERT_TRUE(dec.has_streaminfo);
    EXPECT_EQ(dec.streaminfo.total_samples, c.samples);
    // The digest in the header must equal one computed apart from the encoder, which is a stricter
    // check than md5_ok alone: that one compares the header with the decoded audio.
    EXPECT_EQ(std::vector<uint8_t>(dec.streaminfo.md5sum, dec.streaminfo.md5sum + 16),
              PcmDigest(pcm, c.bits));
    // Frame sizes are known only after encoding, so a value above 0 shows that the header was
    // rewritten at the end.
    EXPECT_GT(dec.streaminfo.min_framesize, 0u);
    EXPECT_LE(dec.streaminfo.min_framesize, dec.streaminfo.max_framesize);
    EXPECT_EQ(dec.streaminfo.channels, c.channels);
    EXPECT_EQ(dec.streaminfo.bits_per_sample, c.bits);
    EXPECT_EQ(dec.pcm, pcm);
  }
  std::filesystem::remove_all(dir);
}

TEST(FileEncoder, ChangedAudioFailsTheDecodersDigestCheck) {
  const std::string dir = TempDir();
  const std::string path = dir + "/out.ploven";
  const Pcm pcm = MakeSignal(Signal::kNoise, 1, 5000, 8, 2);
  EncodeSettings s = LevelSettings(0);
  s.channels = 1;
  s.bits_per_sample = 8;
  ASSERT_TRUE(EncodeToFile(path, s, pcm).processed);
  // Flip one bit of the last frame's verbatim samples and mend its CRC-16 so that only the
  // digest can tell.
  Bytes bytes = ReadFileBytes(path);
  const Decoded before = Decode(bytes);
  ASSERT_TRUE(before.ok);
  // The file ends with the two CRC bytes, so this is the last byte of sample data. At 8 bits per
  // sample it holds one whole sample, and flipping its low bit changes that sample by 1.
  bytes[bytes.size() - 3] ^= 0x01;
  // The same settings give the same frames: the last frame's size comes from a stream encode.
  const EncodeResult same = Encode(s, pcm);
  const size_t frame_start = bytes.size() - same.frame_sizes.back();
  // CRC-16 with polynomial 0x8005, start value 0 and the highest bit first, over the whole frame
  // except its own two bytes. For a single byte 0x01 the register starts at 0x0100, seven shifts
  // bring it to 0x8000, and the eighth shifts the top bit out and leaves 0x8005.
  uint16_t crc = 0;
  for (size_t i = frame_start; i < bytes.size() - 2; ++i) {
    crc ^= static_cast<uint16_t>(bytes[i] << 8);
    for (int b = 0; b < 8; ++b)
      crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x8005 : crc << 1);
  }
  // The CRC is stored with its high byte first.
  bytes[bytes.size() - 2] = static_cast<uint8_t>(crc >> 8);
  bytes[bytes.size() - 1] = static_cast<uint8_t>(crc);
  WriteFileBytes(path, bytes);
  const FileDecoded dec = DecodeFile(path);
  // Framing and CRC are intact, so decoding itself succeeds; the changed sample shows in the PCM
  // and in the digest.
  EXPECT_TRUE(dec.process_ok);
  EXPECT_NE(dec.pcm, pcm);
  EXPECT_FALSE(dec.md5_ok);
  std::filesystem::remove_all(dir);
}

TEST(FileEncoder, FillsTheSeekTableTemplate) {
  const std::string dir = TempDir();
  const std::string path = dir + "/out.ploven";
  const uint32_t total = 30000;  // frames of 4608: 0, 4608, ... 27648
  OwnedMetadataObject table(MetadataObject::New(PLOVEN__METADATA_TYPE_SEEKTABLE));
  ASSERT_TRUE(MetadataObject::SeekTableTemplateAppendPoint(table.get(), 0));
  ASSERT_TRUE(MetadataObject::SeekTableTemplateAppendPoint(table.get(), 5000));
  ASSERT_TRUE(
      MetadataObject::SeekTableTemplateAppendPoint(table.get(), 6000));  // same frame as 5000
  ASSERT_TRUE(MetadataObject::SeekTableTemplateAppendPoint(table.get(), 20000));
  ASSERT_TRUE(MetadataObject::SeekTableTemplateAppendPoint(table.get(), 40000));  // beyond the end
  ASSERT_TRUE(MetadataObject::SeekTableTemplateAppendPlaceholders(table.get(), 1));
  OwnedMetadataObject padding(MetadataObject::New(PLOVEN__METADATA_TYPE_PADDING));
  padding->length = 100;

  EncodeSettings s = LevelSettings(5);
  // The estimate feeds the frame estimate of the progress reports, checked below: (30000 + 4607) /
  // 4608 = 7.
  s.total_samples_estimate = total;
  const Pcm pcm = MakeSignal(Signal::kMusic, 2, total, 16);
  const FileRun run = EncodeToFile(path, s, pcm, {table.get(), padding.get()});
  ASSERT_TRUE(run.processed);

  // Frame offsets from the first frame, from the stream decoder's view of the file.
  const Bytes bytes = ReadFileBytes(path);
  const Decoded dec = Decode(bytes);
  ASSERT_TRUE(dec.ok);
  // The types are STREAMINFO, VORBIS_COMMENT, SEEKTABLE and PADDING. The caller supplied just the
  // last two; the encoder put an empty comment block in front of them.
  ASSERT_EQ(dec.block_types, (std::vector<uint32_t>{0, 4, 3, 1}));
  EXPECT_EQ(dec.pcm, pcm);
  // The stream marker, then each block as a 4-byte header plus its body: 34 for STREAMINFO, 40 for
  // the empty comment block, 18 for each of the 6 seek points and 100 of padding. That makes 302
  // bytes before the first frame.
  const size_t audio_offset = 4 + (4 + 34) + (4 + 40) + (4 + 6 * 18) + (4 + 100);
  // The frames themselves do not depend on the metadata: their sizes come from a stream encode.
  std::vector<uint64_t> frame_offsets{0};
  // A running sum: entry i is the start of frame i relative to the first frame, and the last entry
  // is the end of the audio.
  for (uint32_t size : Encode(s, pcm).frame_sizes)
    frame_offsets.push_back(frame_offsets.back() + size);
  EXPECT_EQ(audio_offset + frame_offsets.back(), bytes.size());
  ASSERT_GE(frame_offsets.size(), 5u);

  const auto& points = dec.seek_points;
  // The table keeps its size of 6, because its space in the header was fixed before the audio was
  // written. The point dropped as a duplicate turns into a second placeholder, and placeholders
  // sort last.
  ASSERT_EQ(points.size(), 6u);
  const uint64_t placeholder = PLOVEN__STREAM_METADATA_SEEKPOINT_PLACEHOLDER;
  EXPECT_EQ(points[0].sample_number, 0u);
  EXPECT_EQ(points[0].stream_offset, 0u);
  EXPECT_EQ(points[0].frame_samples, 4608u);
  EXPECT_EQ(points[1].sample_number, 4608u);  // 5000 and 6000 both landed on frame 1: one kept
  EXPECT_EQ(points[1].stream_offset, frame_offsets[1]);
  EXPECT_EQ(points[2].sample_number, 18432u);  // 20000 lies in frame 4
  EXPECT_EQ(points[2].stream_offset, frame_offsets[4]);
  EXPECT_EQ(points[3].sample_number, 40000u);  // never reached: as in the template
  EXPECT_EQ(points[3].stream_offset, 0u);
  EXPECT_EQ(points[4].sample_number, placeholder);
  EXPECT_EQ(points[5].sample_number, placeholder);

  EXPECT_EQ(run.progress.calls, static_cast<int>((total + 4607) / 4608));
  EXPECT_EQ(run.progress.samples, total);
  EXPECT_EQ(run.progress.frames, (total + 4607) / 4608);
  EXPECT_EQ(run.progress.estimate, (total + 4607) / 4608);
  EXPECT_EQ(run.progress.bytes, bytes.size());  // before the rewrite, every byte once

  std::filesystem::remove_all(dir);
}

TEST(FileEncoder, ErrorStatesAndTheirNames) {
  const std::string dir = TempDir();
  const Pcm pcm = MakeSignal(Signal::kSine, 2, 100, 16);

  // Init does not create missing folders, so opening the file fails and no audio is processed.
  FileRun run = EncodeToFile(dir + "/missing/folder/out.ploven", LevelSettings(5), pcm);
  EXPECT_EQ(run.init_state, PLOVEN__FILE_ENCODER_ERROR_OPENING_FILE);
  EXPECT_EQ(run.resolved_state, "PLOVEN__FILE_ENCODER_ERROR_OPENING_FILE");

  EncodeSettings s = LevelSettings(5);
  s.channels = 20;
  run = EncodeToFile(dir + "/out.ploven", s, MakeSignal(Signal::kSine, 20, 100, 16));
  // The file encoder reports just that a lower layer failed; the resolved string goes down to the
  // stream encoder that refused the 20 channels.
  EXPECT_EQ(run.init_state, PLOVEN__FILE_ENCODER_SEEKABLE_STREAM_ENCODER_ERROR);
  EXPECT_EQ(run.resolved_state, "PLOVEN__STREAM_ENCODER_INVALID_NUMBER_OF_CHANNELS");

  FileEncoder* encoder = FileEncoder::New();
  EXPECT_EQ(FileEncoder::Init(encoder), PLOVEN__FILE_ENCODER_NO_FILENAME);
  // Finish clears the error, so the setters work again on the same object.
  FileEncoder::Finish(encoder);
  EXPECT_TRUE(FileEncoder::SetFilename(encoder, (dir + "/x.ploven").c_str()));
  EXPECT_EQ(FileEncoder::Init(encoder), PLOVEN__FILE_ENCODER_OK);
  // Once Init has succeeded the setters refuse changes and return false.
  EXPECT_FALSE(FileEncoder::SetFilename(encoder, "other"));
  EXPECT_FALSE(FileEncoder::SetBlocksize(encoder, 4096));
  FileEncoder::Delete(encoder);  // finishes: an empty but complete stream
  const Decoded empty = Decode(ReadFileBytes(dir + "/x.ploven"));
  EXPECT_TRUE(empty.ok);
  EXPECT_EQ(empty.streaminfo.total_samples, 0u);
  std::filesystem::remove_all(dir);
}

// A seekable client over memory that records its seeks.
struct MemoryOutput {
  Bytes bytes;
  uint64_t position = 0;
  std::vector<uint64_t> seeks;
  bool fail_tell = false;
};

SeekableStreamEncoderSeekStatus MemorySeek(const SeekableStreamEncoder*, uint64_t offset,
                                           void* data) {
  auto* out = static_cast<MemoryOutput*>(data);
  out->seeks.push_back(offset);
  out->position = offset;
  return PLOVEN__SEEKABLE_STREAM_ENCODER_SEEK_STATUS_OK;
}

SeekableStreamEncoderTellStatus MemoryTell(const SeekableStreamEncoder*, uint64_t* offset,
                                           void* data) {
  auto* out = static_cast<MemoryOutput*>(data);
  *offset = out->position;
  // The offset is stored in both cases; the status alone carries the failure.
  return out->fail_tell ? PLOVEN__SEEKABLE_STREAM_ENCODER_TELL_STATUS_ERROR
                        : PLOVEN__SEEKABLE_STREAM_ENCODER_TELL_STATUS_OK;
}

// Writes at the current position, growing the vector if the data reaches past its end. After a
// seek back into the header, existing bytes are overwritten in place and the size stays the same.
StreamEncoderWriteStatus MemoryWrite(const SeekableStreamEncoder*, const uint8_t buffer[],
                                     size_t bytes, uint32_t, uint32_t, void* data) {
  auto* out = static_cast<MemoryOutput*>(data);
  if (out->bytes.size() < out->position + bytes) out->bytes.resize(out->position + bytes);
  std::memcpy(out->bytes.data() + out->position, buffer, bytes);
  out->position += bytes;
  return PLOVEN__STREAM_ENCODER_WRITE_STATUS_OK;
}

TEST(SeekableStreamEncoder, WithoutSeekTableOnlyStreamInfoIsRewritten) {
  MemoryOutput out;
  SeekableStreamEncoder* encoder = SeekableStreamEncoder::New();
  SeekableStreamEncoder::SetSeekCallback(encoder, MemorySeek);
  SeekableStreamEncoder::SetTellCallback(encoder, MemoryTell);
  SeekableStreamEncoder::SetWriteCallback(encoder, MemoryWrite);
  SeekableStreamEncoder::SetClientData(encoder, &out);
  SeekableStreamEncoder::SetChannels(encoder, 1);
  SeekableStreamEncoder::SetBitsPerSample(encoder, 24);
  SeekableStreamEncoder::SetMaxLpcOrder(encoder, 8);
  SeekableStreamEncoder::SetBlocksize(encoder, 4608);
  SeekableStreamEncoder::SetTotalSamplesEstimate(encoder, 7);  // wrong on purpose
  ASSERT_EQ(SeekableStreamEncoder::Init(encoder), PLOVEN__SEEKABLE_STREAM_ENCODER_OK);
  // 0x1234 + 10000 is 14660 samples, which has to replace the estimate of 7 in the header.
  const Pcm pcm = MakeSignal(Signal::kMusic, 1, 0x1234 + 10000, 24);
  const int32_t* channels[1] = {pcm[0].data()};
  ASSERT_TRUE(
      SeekableStreamEncoder::Process(encoder, channels, static_cast<uint32_t>(pcm[0].size())));
  SeekableStreamEncoder::Finish(encoder);
  // The STREAMINFO body starts at byte 8, after the marker and the block header. The digest lies
  // 18 bytes into it (26), the byte where the 36-bit sample count begins 13 bytes in (21), and the
  // frame sizes 4 bytes in (12).
  EXPECT_EQ(out.seeks, (std::vector<uint64_t>{4 + 22, 4 + 17, 4 + 8}));
  const Decoded dec = Decode(out.bytes);
  ASSERT_TRUE(dec.ok);
  EXPECT_EQ(dec.streaminfo.total_samples, pcm[0].size());
  // The field holds 24 - 1 = 10111 in binary. Its top bit ends the byte before offset 21, and the
  // other four share that byte with the top of the sample count, so the rewrite has to put them
  // back.
  EXPECT_EQ(dec.streaminfo.bits_per_sample, 24u);  // its high bit lies outside the rewritten byte
  EXPECT_EQ(dec.streaminfo.channels, 1u);
  EXPECT_EQ(std::vector<uint8_t>(dec.streaminfo.md5sum, dec.streaminfo.md5sum + 16),
            PcmDigest(pcm, 24));
  EXPECT_EQ(dec.pcm, pcm);

  // A tell that fails while writing stops the encoder with TELL_ERROR.
  MemoryOutput broken;
  SeekableStreamEncoder::SetSeekCallback(encoder, MemorySeek);
  SeekableStreamEncoder::SetTellCallback(encoder, MemoryTell);
  SeekableStreamEncoder::SetWriteCallback(encoder, MemoryWrite);
  SeekableStreamEncoder::SetClientData(encoder, &broken);
  // Set before Init, since Init already writes the marker and the metadata blocks and so meets the
  // failure itself. The stream encoder underneath sees it as a failed write.
  broken.fail_tell = true;
  EXPECT_EQ(SeekableStreamEncoder::Init(encoder),
            PLOVEN__SEEKABLE_STREAM_ENCODER_STREAM_ENCODER_ERROR);
  EXPECT_STREQ(SeekableStreamEncoder::GetResolvedStateString(encoder),
               "PLOVEN__STREAM_ENCODER_FATAL_ERROR_WHILE_WRITING");
  SeekableStreamEncoder::Delete(encoder);
}

TEST(SeekableStreamEncoder, RefusesAnIllegalSeekTableAndMissingCallbacks) {
  SeekableStreamEncoder* encoder = SeekableStreamEncoder::New();
  EXPECT_EQ(SeekableStreamEncoder::Init(encoder), PLOVEN__SEEKABLE_STREAM_ENCODER_INVALID_CALLBACK);
  SeekableStreamEncoder::Finish(encoder);
  MemoryOutput out;
  SeekableStreamEncoder::SetSeekCallback(encoder, MemorySeek);
  SeekableStreamEncoder::SetTellCallback(encoder, MemoryTell);
  SeekableStreamEncoder::SetWriteCallback(encoder, MemoryWrite);
  SeekableStreamEncoder::SetClientData(encoder, &out);
  OwnedMetadataObject table(MetadataObject::New(PLOVEN__METADATA_TYPE_SEEKTABLE));
  ASSERT_TRUE(MetadataObject::SeekTableTemplateAppendPoint(table.get(), 100));
  // Two real points with the same sample number are illegal in a template. This differs from two
  // distinct targets that land in one frame, which are merged when the table is filled.
  ASSERT_TRUE(MetadataObject::SeekTableTemplateAppendPoint(table.get(), 100));
  StreamMetadata* list[1] = {table.get()};
  ASSERT_TRUE(SeekableStreamEncoder::SetMetadata(encoder, list, 1));
  EXPECT_EQ(SeekableStreamEncoder::Init(encoder),
            PLOVEN__SEEKABLE_STREAM_ENCODER_INVALID_SEEKTABLE);
  // The table is checked before anything is written, so a refused Init leaves the output empty.
  EXPECT_TRUE(out.bytes.empty());
  SeekableStreamEncoder::Delete(encoder);
}

}  // namespace
