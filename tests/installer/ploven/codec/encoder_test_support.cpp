// Test support for the encoder side.
#include "encoder_test_support.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "installer/ploven/codec/checksum.h"
#include "installer/ploven/codec/encoder_presets.h"
#include "installer/ploven/codec/file_decoder.h"
#include "installer/ploven/codec/file_encoder.h"

namespace encoder_test {

namespace {

// A small deterministic generator (xorshift), independent of the library.
struct Random {
  uint64_t state;
  // Seed 0 gives state 1. A state of zero would stay zero for good, because shifts and XORs of
  // zero yield zero.
  explicit Random(uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 1) {}
  uint64_t Next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
  // Uniform in [-1, 1).
  double Uniform() { return static_cast<double>(Next() >> 11) / 4503599627370496.0 - 1.0; }
};

// Limits v before rounding. Both limits are whole numbers, so lround cannot push the result back
// outside them. With bits = 16 the range is -32768 to 32767, so 40000.0 becomes 32767.
int32_t Clamp(double v, uint32_t bits) {
  const double hi = std::ldexp(1.0, static_cast<int>(bits) - 1) - 1.0;
  const double lo = -std::ldexp(1.0, static_cast<int>(bits) - 1);
  if (v > hi) v = hi;
  if (v < lo) v = lo;
  return static_cast<int32_t>(std::lround(v));
}

}  // namespace

// Equal arguments give equal samples, so a failing test can be repeated. One generator runs on
// through the channels in turn, which makes their noise differ. The seed affects kNoise and
// kMusic; the other kinds never draw from rng.
Pcm MakeSignal(Signal kind, uint32_t channels, uint32_t samples, uint32_t bits_per_sample,
               uint32_t seed) {
  Pcm pcm(channels, std::vector<int32_t>(samples));
  Random rng(seed);
  const double full = std::ldexp(1.0, static_cast<int>(bits_per_sample) - 1);
  const int32_t max = static_cast<int32_t>(full - 1);
  const int32_t min = static_cast<int32_t>(-full);
  for (uint32_t c = 0; c < channels; ++c) {
    auto& out = pcm[c];
    switch (kind) {
      case Signal::kSilence:
        break;
      case Signal::kConstant:
        // Lowers the level by one per channel so that channels are not identical. At 16 bits,
        // channel 0 holds 10922 and channel 1 holds 10921.
        for (auto& s : out) s = static_cast<int32_t>(full / 3) - static_cast<int32_t>(c);
        break;
      case Signal::kRamp:
        // A sawtooth climbing 37 per sample from the lowest value. At 16 bits the modulus is
        // 65536, so channel 0 starts at -32768, reaches 32759 at sample 1771 and wraps to -32740
        // at sample 1772.
        for (uint32_t i = 0; i < samples; ++i)
          out[i] =
              static_cast<int32_t>((static_cast<int64_t>(i) * 37 + c * 11) % (2 * max + 2)) + min;
        break;
      case Signal::kNoise:
        for (auto& s : out) {
          // Drops the low 20 bits and keeps 44, more than the widest sample needs. The modulus
          // below is a power of two built in 64 bits, so 32-bit samples work too and every value
          // in the range can occur.
          const uint64_t r = rng.Next() >> 20;
          s = static_cast<int32_t>(static_cast<int64_t>(r % (uint64_t{1} << bits_per_sample)) +
                                   min);
        }
        break;
      case Signal::kSine:
        // Channel 0 carries 440 Hz, channel 1 550 Hz, and so on. The pitch assumes 44100 samples
        // per second, whatever rate the encode settings name.
        for (uint32_t i = 0; i < samples; ++i)
          out[i] = Clamp(0.9 * full * std::sin(2.0 * M_PI * (440.0 + 110.0 * c) * i / 44100.0),
                         bits_per_sample);
        break;
      case Signal::kMusic: {
        // Sections of about a third of a second: chords with a little noise, noise bursts,
        // and silence.
        const double f0 = 110.0 * (1 + c % 3);
        // Phase is accumulated rather than computed from i, so a chord whose pitch changes at a
        // section border continues without a jump in its waveform. The values also carry over the
        // silent and noise sections.
        double phase[4] = {0, 0, 0, 0};
        for (uint32_t i = 0; i < samples; ++i) {
          // Sections last 15000 samples and repeat after six. Adding c staggers the channels: the
          // noise burst covers samples 45000 to 59999 in channel 0 but 30000 to 44999 in channel
          // 1. A shorter signal may therefore miss the burst or the silence.
          const uint32_t section = (i / 15000 + c) % 6;
          double v = 0.0;
          if (section == 5) {
            v = 0.0;  // silence
          } else if (section == 3) {
            // The burst starts at up to half of full scale and decays within its section. After
            // 15000 samples the factor is exp(-5), about 0.007.
            v = 0.5 * full * rng.Uniform() * std::exp(-static_cast<double>(i % 15000) / 3000.0);
          } else {
            const double ratios[4] = {1.0, 1.25, 1.5, 2.0};
            for (int k = 0; k < 4; ++k) {
              phase[k] += 2.0 * M_PI * f0 * ratios[k] * (1.0 + section * 0.125) / 44100.0;
              // Higher partials are weaker, at 0.18, 0.09, 0.06 and 0.045 of full scale. Their sum
              // stays below 0.38, so chords keep well clear of the limits in Clamp.
              v += 0.18 * full * std::sin(phase[k]) / (k + 1);
            }
            // Slow tremolo that moves the gain between 0.2 and 1.0 once per 44100 samples.
            v *= 0.6 + 0.4 * std::sin(2.0 * M_PI * i / 44100.0);
            v += 0.002 * full * rng.Uniform();
          }
          out[i] = Clamp(v, bits_per_sample);
        }
        break;
      }
    }
  }
  return pcm;
}

// MD5 of the samples interleaved by channel, low byte first, with the width rounded up to whole
// bytes: 12-bit samples take 2 bytes, 24-bit take 3. At 16 bits, -2 is packed as FE FF. All
// channels must be at least as long as the first, whose size sets the loop.
std::vector<uint8_t> PcmDigest(const Pcm& pcm, uint32_t bits_per_sample) {
  const uint32_t bytes_per_sample = (bits_per_sample + 7) / 8;
  std::vector<uint8_t> packed;
  const size_t samples = pcm.empty() ? 0 : pcm[0].size();
  for (size_t i = 0; i < samples; ++i)
    for (const auto& ch : pcm)
      for (uint32_t b = 0; b < bytes_per_sample; ++b)
        packed.push_back(static_cast<uint8_t>(static_cast<uint32_t>(ch[i]) >> (8 * b)));
  Md5Context ctx;
  Md5Context::Init(&ctx);
  // An empty vector may return a null data pointer, so Update is skipped and the digest is that of
  // empty input.
  if (!packed.empty()) Md5Context::Update(&ctx, packed.data(), packed.size());
  std::vector<uint8_t> digest(16);
  Md5Context::Final(digest.data(), &ctx);
  return digest;
}

// Takes block size, LPC order, model search and partition orders from the preset. The remaining
// fields stay as EncodeSettings initialises them, so the caller still has to match channels and
// sample width to its signal.
EncodeSettings LevelSettings(uint32_t level) {
  EncoderPreset preset{};
  GetEncoderPreset(level, &preset);
  EncodeSettings s;
  s.blocksize = preset.blocksize;
  s.max_lpc_order = preset.max_lpc_order;
  s.exhaustive_model_search = preset.exhaustive_model_search;
  s.min_partition_order = preset.min_rice_partition_order;
  s.max_partition_order = preset.max_rice_partition_order;
  return s;
}

namespace {

StreamEncoderWriteStatus CollectWrite(const StreamEncoder*, const uint8_t buffer[], size_t bytes,
                                      uint32_t samples, uint32_t, void* client_data) {
  auto* result = static_cast<EncodeResult*>(client_data);
  result->bytes.insert(result->bytes.end(), buffer, buffer + bytes);
  // Writes that carry no samples are added to bytes but not to frame_sizes, so the frame sizes can
  // add up to less than the whole stream.
  if (samples > 0) result->frame_sizes.push_back(static_cast<uint32_t>(bytes));
  return PLOVEN__STREAM_ENCODER_WRITE_STATUS_OK;
}

// Reads stream_info without checking the block type, so it relies on the encoder passing a
// STREAMINFO block here. A further call would replace the earlier copy.
void CollectMetadata(const StreamEncoder*, const StreamMetadata* metadata, void* client_data) {
  auto* result = static_cast<EncodeResult*>(client_data);
  result->got_final_streaminfo = true;
  result->final_streaminfo = metadata->data.stream_info;
}

}  // namespace

// Encodes in memory: the setters run first, then Init, Process in chunks, Finish and Delete. The
// callbacks fill result throughout. s.channels has to agree with the number of vectors in pcm,
// since one pointer per vector is handed over.
EncodeResult Encode(const EncodeSettings& s, const Pcm& pcm) {
  EncodeResult result;
  StreamEncoder* encoder = StreamEncoder::New();
  StreamEncoder::SetChannels(encoder, s.channels);
  StreamEncoder::SetBitsPerSample(encoder, s.bits_per_sample);
  StreamEncoder::SetSampleRate(encoder, s.sample_rate);
  StreamEncoder::SetBlocksize(encoder, s.blocksize);
  StreamEncoder::SetMaxLpcOrder(encoder, s.max_lpc_order);
  StreamEncoder::SetQlpCoeffPrecision(encoder, s.qlp_coeff_precision);
  StreamEncoder::SetQlpCoeffPrecisionSearch(encoder, s.qlp_coeff_precision_search);
  StreamEncoder::SetExhaustiveModelSearch(encoder, s.exhaustive_model_search);
  StreamEncoder::SetMinRicePartitionOrder(encoder, s.min_partition_order);
  StreamEncoder::SetMaxRicePartitionOrder(encoder, s.max_partition_order);
  StreamEncoder::SetVerify(encoder, s.verify);
  StreamEncoder::SetStreamableSubset(encoder, s.streamable_subset);
  StreamEncoder::SetDisableConstantSubframes(encoder, s.disable_constant);
  StreamEncoder::SetDisableFixedSubframes(encoder, s.disable_fixed);
  StreamEncoder::SetDisableVerbatimSubframes(encoder, s.disable_verbatim);
  StreamEncoder::SetTotalSamplesEstimate(encoder, s.total_samples_estimate);
  // Copies the pointers, not the blocks they point to. The local array lives until after Delete,
  // and the caller keeps ownership of the blocks.
  std::vector<StreamMetadata*> metadata = s.metadata;
  StreamEncoder::SetMetadata(encoder, metadata.empty() ? nullptr : metadata.data(),
                             static_cast<uint32_t>(metadata.size()));
  StreamEncoder::SetWriteCallback(encoder, CollectWrite);
  StreamEncoder::SetMetadataCallback(encoder, CollectMetadata);
  // CollectWrite and CollectMetadata cast this pointer back to EncodeResult, so its type must
  // change together with theirs.
  StreamEncoder::SetClientData(encoder, &result);
  if (s.hook != nullptr) StreamEncoder::SetBlockHookForTesting(encoder, s.hook, s.hook_data);
  if (s.frame_hook != nullptr)
    StreamEncoder::SetFrameHookForTesting(encoder, s.frame_hook, s.frame_hook_data);
  // When Init fails, no samples are sent, but the state and verify statistics are still read and
  // the encoder is still finished and deleted.
  result.init_state = StreamEncoder::Init(encoder);
  if (result.init_state == PLOVEN__STREAM_ENCODER_OK) {
    result.processed = true;
    const uint32_t total = pcm.empty() ? 0 : static_cast<uint32_t>(pcm[0].size());
    // With 10000 samples and a chunk of 4096, the calls pass 4096, 4096 and 1808. The chunk must
    // be at least 1, or done would never advance. A failed Process ends the loop through
    // result.processed.
    for (uint32_t done = 0; done < total && result.processed;) {
      const uint32_t n = std::min(s.chunk, total - done);
      std::vector<const int32_t*> pointers;
      for (const auto& ch : pcm) pointers.push_back(ch.data() + done);
      result.processed = StreamEncoder::Process(encoder, pointers.data(), n);
      done += n;
    }
  }
  // State and verify statistics are read ahead of Finish, so they describe how processing ended
  // and not the shutdown.
  result.state_after = StreamEncoder::GetState(encoder);
  StreamEncoder::GetVerifyDecoderErrorStats(encoder, &result.absolute_sample, &result.frame_number,
                                            &result.channel, &result.sample, &result.expected,
                                            &result.got);
  // The callbacks still point at result here, so bytes delivered during Finish are collected as
  // well.
  StreamEncoder::Finish(encoder);
  StreamEncoder::Delete(encoder);
  return result;
}

namespace {

// The decoder passes a single client pointer, so this bundles the input, the read position and the
// place for results. Both pointers are borrowed and must outlive the decoder.
struct ByteSource {
  const Bytes* bytes;
  size_t pos = 0;
  Decoded* out;
};

// On entry *bytes is the room in buffer, on return the count copied. Ten bytes read with room for
// eight arrive as 8, then 2, and the following call reports the end of the stream.
StreamDecoderReadStatus SourceRead(const StreamDecoder*, uint8_t buffer[], size_t* bytes,
                                   void* client_data) {
  auto* src = static_cast<ByteSource*>(client_data);
  const size_t left = src->bytes->size() - src->pos;
  if (left == 0) {
    *bytes = 0;
    return PLOVEN__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
  }
  const size_t n = std::min(left, *bytes);
  std::memcpy(buffer, src->bytes->data() + src->pos, n);
  src->pos += n;
  *bytes = n;
  return PLOVEN__STREAM_DECODER_READ_STATUS_CONTINUE;
}

// Appends the frame to each channel, copying the samples out of the decoder's buffer. The channel
// list grows but never shrinks, so if frames differ in channel count, the vectors can end up with
// different lengths.
template <typename Out>
void TakeFrame(Out* out, const PlovenFrame* frame, const int32_t* const buffer[]) {
  const uint32_t channels = frame->header.channels;
  if (out->pcm.size() < channels) out->pcm.resize(channels);
  for (uint32_t c = 0; c < channels; ++c)
    out->pcm[c].insert(out->pcm[c].end(), buffer[c], buffer[c] + frame->header.blocksize);
}

// Records the type of each delivered block in order of arrival and copies the contents of three
// kinds. Comments are built from their stored length, not from a terminator, and accumulate over
// blocks, while a later STREAMINFO or seek table replaces the earlier one.
template <typename Out>
void TakeMetadata(Out* out, const StreamMetadata* m) {
  out->block_types.push_back(m->type);
  if (m->type == PLOVEN__METADATA_TYPE_STREAMINFO) {
    out->has_streaminfo = true;
    out->streaminfo = m->data.stream_info;
  } else if (m->type == PLOVEN__METADATA_TYPE_VORBIS_COMMENT) {
    const auto& vc = m->data.vorbis_comment;
    for (uint32_t i = 0; i < vc.num_comments; ++i)
      out->comments.emplace_back(reinterpret_cast<const char*>(vc.comments[i].entry),
                                 vc.comments[i].length);
  } else if (m->type == PLOVEN__METADATA_TYPE_SEEKTABLE) {
    const auto& st = m->data.seek_table;
    out->seek_points.assign(st.points, st.points + st.num_points);
  }
}

// Besides the samples, keeps channel count and block size per frame, which lets a test see how the
// stream was divided. FileWrite keeps the samples alone.
StreamDecoderWriteStatus SourceWrite(const StreamDecoder*, const PlovenFrame* frame,
                                     const int32_t* const buffer[], void* client_data) {
  auto* out = static_cast<ByteSource*>(client_data)->out;
  TakeFrame(out, frame, buffer);
  out->frame_channels.push_back(frame->header.channels);
  out->frame_blocksizes.push_back(frame->header.blocksize);
  return PLOVEN__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void SourceMetadata(const StreamDecoder*, const StreamMetadata* m, void* client_data) {
  auto* out = static_cast<ByteSource*>(client_data)->out;
  TakeMetadata(out, m);
  if (m->type == PLOVEN__METADATA_TYPE_VORBIS_COMMENT) {
    const auto& vendor = m->data.vorbis_comment.vendor_string;
    out->vendor.assign(reinterpret_cast<const char*>(vendor.entry), vendor.length);
  }
}

// Counts the error without stopping the decoder; Decode then reports ok as false even if the end
// of the stream is reached.
void SourceError(const StreamDecoder*, StreamDecoderErrorStatus, void* client_data) {
  ++static_cast<ByteSource*>(client_data)->out->errors;
}

}  // namespace

// Decodes a whole stream from memory. The input is borrowed for the duration of the call, and the
// returned data is copied out in the callbacks.
Decoded Decode(const Bytes& bytes) {
  Decoded out;
  ByteSource src{&bytes, 0, &out};
  StreamDecoder* decoder = StreamDecoder::New();
  StreamDecoder::SetReadCallback(decoder, SourceRead);
  StreamDecoder::SetWriteCallback(decoder, SourceWrite);
  StreamDecoder::SetMetadataCallback(decoder, SourceMetadata);
  StreamDecoder::SetErrorReportCallback(decoder, SourceError);
  StreamDecoder::SetClientData(decoder, &src);
  // Requests metadata types 0 to 6, so that block_types can list more than the decoder would
  // report unasked.
  for (uint32_t type = 0; type < 7; ++type) StreamDecoder::SetMetadataRespond(decoder, type);
  StreamDecoder::Init(decoder);
  const bool ran = StreamDecoder::ProcessUntilEndOfStream(decoder);
  out.final_state = StreamDecoder::GetState(decoder);
  // Success needs all three: processing returned true, the decoder stopped at the end of the
  // stream, and no error was reported on the way.
  out.ok = ran && out.final_state == PLOVEN__STREAM_DECODER_END_OF_STREAM && out.errors == 0;
  StreamDecoder::Delete(decoder);
  return out;
}

// File counterpart of Encode. It applies fewer settings: coefficient precision and its search, the
// subframe disable flags and the test hooks in s have no effect here.
bool EncodeFile(const std::string& path, const EncodeSettings& s, const Pcm& pcm) {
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
  std::vector<StreamMetadata*> metadata = s.metadata;
  FileEncoder::SetMetadata(encoder, metadata.empty() ? nullptr : metadata.data(),
                           static_cast<uint32_t>(metadata.size()));
  // A failed Init skips the loop, yet Finish and Delete still run. The returned value covers Init
  // and the Process calls.
  bool ok = FileEncoder::Init(encoder) == PLOVEN__FILE_ENCODER_OK;
  const uint32_t total = pcm.empty() ? 0 : static_cast<uint32_t>(pcm[0].size());
  for (uint32_t done = 0; ok && done < total;) {
    const uint32_t n = std::min(s.chunk, total - done);
    std::vector<const int32_t*> pointers;
    for (const auto& ch : pcm) pointers.push_back(ch.data() + done);
    ok = FileEncoder::Process(encoder, pointers.data(), n);
    done += n;
  }
  FileEncoder::Finish(encoder);
  FileEncoder::Delete(encoder);
  return ok;
}

namespace {

StreamDecoderWriteStatus FileWrite(const FileDecoder*, const PlovenFrame* frame,
                                   const int32_t* const buffer[], void* client_data) {
  TakeFrame(static_cast<FileDecoded*>(client_data), frame, buffer);
  return PLOVEN__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void FileMetadata(const FileDecoder*, const StreamMetadata* m, void* client_data) {
  TakeMetadata(static_cast<FileDecoded*>(client_data), m);
}

// May run in the middle of processing, so it clears the flag that DecodeFile set beforehand.
void FileError(const FileDecoder*, StreamDecoderErrorStatus, void* client_data) {
  static_cast<FileDecoded*>(client_data)->process_ok = false;
}

}  // namespace

// Decodes a file with MD5 checking switched on before Init. The result splits into init_ok,
// process_ok and md5_ok, so a test can tell at which stage a file was rejected.
FileDecoded DecodeFile(const std::string& path) {
  FileDecoded out;
  FileDecoder* decoder = FileDecoder::New();
  FileDecoder::SetMd5Checking(decoder, true);
  FileDecoder::SetFilename(decoder, path.c_str());
  FileDecoder::SetWriteCallback(decoder, FileWrite);
  FileDecoder::SetMetadataCallback(decoder, FileMetadata);
  FileDecoder::SetErrorReportCallback(decoder, FileError);
  FileDecoder::SetClientData(decoder, &out);
  for (uint32_t type = 0; type < 7; ++type) FileDecoder::SetMetadataRespond(decoder, type);
  out.init_ok = FileDecoder::Init(decoder) == PLOVEN__FILE_DECODER_OK;
  if (out.init_ok) {
    // Must be set before processing starts, because FileError can clear it during the run. The
    // line after the run combines it with ran, so a reported error survives a true return value.
    out.process_ok = true;
    const bool ran = FileDecoder::ProcessUntilEndOfFile(decoder);
    out.process_ok = out.process_ok && ran;
  }
  // Finish runs even after a failed Init, so md5_ok should be read together with init_ok.
  out.md5_ok = FileDecoder::Finish(decoder);
  FileDecoder::Delete(decoder);
  return out;
}

// A file that cannot be opened yields an empty vector, the same as an empty file.
Bytes ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces existing contents. The stream closes on return, so the file can be read straight
// afterwards, but a failed write is not reported to the caller.
void WriteFileBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// The process id separates parallel test runs and the counter separates calls within one run. The
// directory is left in place for the caller.
std::string TempDir() {
  static int counter = 0;
  const auto base =
      std::filesystem::temp_directory_path() /
      ("ploven_encoder_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
  // Process ids are reused, so a directory left by an earlier run could have the same name;
  // clearing it ensures an empty start.
  std::filesystem::remove_all(base);
  std::filesystem::create_directories(base);
  return base.string();
}

}  // namespace encoder_test
