// Test support: builds Ploven streams with a bit writer, CRCs and a frame coder of its own, so
// that the decoder is checked against the format rather than against itself. Also decodes
// byte vectors through the stream decoder and collects what it delivers.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "installer/ploven/codec/stream_bits.h"
#include "installer/ploven/codec/stream_decoder.h"

namespace ploven_test {

using namespace ::ploven::codec;  // the codec under test

using Channels = std::vector<std::vector<int32_t>>;

struct SubframePlan {
  enum Kind { kConstant, kVerbatim, kFixed, kLpc };
  Kind kind = kFixed;
  unsigned order = 2;            // FIXED 0 to 4, LPC 1 to 32
  unsigned wasted_bits = 0;      // the samples must be multiples of 2^wasted_bits
  unsigned precision = 12;       // LPC coefficient precision
  int shift = 6;                 // LPC shift (lowered to fit the precision)
  unsigned partition_order = 0;  // lowered until it fits the block
  int rice_parameter = -1;       // -1: chosen per partition; 15 forces the escape
  uint32_t lpc_seed = 1;         // varies the small coefficients of the far taps
  unsigned residual_method = 0;  // 2-bit coding method field
};

struct FramePlan {
  Channels channels;  // the samples of this frame, per channel
  unsigned bits_per_sample = 16;
  uint64_t coded_number = 0;  // frame number, or sample number in variable-size streams
  bool variable = false;      // the coded number is a sample number
  int blocksize_code = -1;    // -1: chosen from the block size
  int sample_rate_code = -1;  // -1: chosen from sample_rate
  uint32_t sample_rate = 44100;
  int sample_size_code = -1;            // -1: chosen from bits_per_sample
  std::vector<SubframePlan> subframes;  // one per channel, or one for all
  // Damage.
  unsigned reserved_after_sync = 0;  // the 2 bits after the sync code
  bool reserved_after_size = false;
  int channel_field = -1;  // overrides channels - 1
  bool corrupt_crc8 = false;
  bool corrupt_crc16 = false;
  Bytes raw_number;  // written in place of the coded number when not empty
  // Written in place of every subframe when not empty: (value, bits) fields, then the frame ends.
  std::vector<std::pair<uint64_t, unsigned>> raw_subframes;
};

// One coded frame.
Bytes EncodeFrame(const FramePlan& plan);

struct StreamInfoFields {
  uint32_t min_blocksize = 4096, max_blocksize = 4096;
  uint32_t min_framesize = 0, max_framesize = 0;
  uint32_t sample_rate = 44100;
  uint32_t channels = 2;
  uint32_t bits_per_sample = 16;
  uint64_t total_samples = 0;
  std::array<uint8_t, 16> md5{};
};

// A metadata block body.
Bytes StreamInfoBody(const StreamInfoFields& fields);
Bytes VorbisCommentBody(const std::string& vendor, const std::vector<std::string>& comments);
struct CueTrack {
  uint64_t offset;
  uint8_t number;
  std::string isrc;  // 12 characters
  bool data_track;
  bool pre_emphasis;
  std::vector<std::pair<uint64_t, uint8_t>> indices;  // offset, number
};
Bytes CueSheetBody(const std::string& catalog, uint64_t lead_in, bool is_cd,
                   const std::vector<CueTrack>& tracks);
struct SeekPointFields {
  uint64_t sample_number;
  uint64_t stream_offset;
  uint32_t frame_samples;
};
Bytes SeekTableBody(const std::vector<SeekPointFields>& points);

// A block header and body.
void AppendBlock(Bytes* out, uint32_t type, const Bytes& body, bool last, int declared_length = -1);
// "ID3", version and flags, a 28-bit size in 7-bit bytes, then size bytes of tag data.
Bytes Id3Tag(uint32_t size, uint8_t fill);

// Deterministic test audio within bits_per_sample.
enum class Signal { kSmooth, kNoise, kSilence, kSquare };
Channels MakeAudio(unsigned channels, unsigned samples, unsigned bits_per_sample, Signal signal,
                   uint32_t seed, unsigned wasted_bits = 0);

// The digest STREAMINFO stores for the audio.
std::array<uint8_t, 16> AudioMd5(const Channels& audio, unsigned bits_per_sample);

struct StreamOptions {
  uint32_t blocksize = 1152;
  bool variable_blocksize = false;  // frames of changing sizes, numbered by sample
  std::vector<SubframePlan> plans = {SubframePlan{}};  // cycled over frames and channels
  bool with_streaminfo = true;
  bool store_md5 = true;
  bool store_total = true;
  bool store_frame_sizes = false;
  uint32_t sample_rate = 44100;
  bool id3 = false;
  bool seek_table = false;  // points at every 2nd frame, with real offsets
  std::vector<std::pair<uint32_t, Bytes>> extra_blocks;  // type and body, after STREAMINFO
};

struct EncodedStream {
  Bytes bytes;
  size_t first_frame_offset = 0;
  std::vector<size_t> frame_offsets;  // absolute
  std::vector<uint64_t> frame_first_samples;
  std::vector<uint32_t> frame_sizes;  // samples
};

EncodedStream EncodeStream(const Channels& audio, unsigned bits_per_sample,
                           const StreamOptions& options);

// --- Decoding through the stream decoder ---------------------------------------------------------

struct MetadataSeen {
  uint32_t type;
  bool is_last;
  uint32_t length;
  StreamMetadata::StreamInfo stream_info{};
  Bytes application_id;
  Bytes data;  // APPLICATION data or unknown bytes
  std::vector<SeekPointFields> seek_points;
  std::string vendor;
  std::vector<std::string> comments;
  std::string catalog;
  uint64_t lead_in = 0;
  bool is_cd = false;
  std::vector<CueTrack> tracks;
};

struct FrameSeen {
  uint64_t first_sample;
  uint32_t blocksize;
  uint32_t channels;
  uint32_t bits_per_sample;
  uint32_t sample_rate;
  std::vector<SubframeType> subframe_types;
};

struct DecodeResult {
  bool ok = false;  // the process call's result
  StreamDecoderState state = PLOVEN__STREAM_DECODER_UNINITIALIZED;
  Channels audio;  // concatenated frames, per channel (channels of the first frame)
  std::vector<FrameSeen> frames;
  std::vector<MetadataSeen> metadata;
  std::vector<StreamDecoderErrorStatus> errors;
};

struct DecodeOptions {
  bool respond_all = true;
  size_t chunk = 4096;      // bytes per read callback
  int abort_on_frame = -1;  // the write callback aborts on this frame
};

DecodeResult DecodeStream(const Bytes& bytes, const DecodeOptions& options = {});

}  // namespace ploven_test
