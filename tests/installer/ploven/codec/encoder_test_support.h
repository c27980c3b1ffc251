// Test support for the encoder side: generated PCM, encoding into memory, and decoding the
// result back through the stream decoder with the delivered samples, metadata and errors.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "installer/ploven/codec/format.h"
#include "installer/ploven/codec/stream_decoder.h"
#include "installer/ploven/codec/stream_encoder.h"

namespace encoder_test {

using namespace ::ploven::codec;  // the codec under test

using Bytes = std::vector<uint8_t>;
using Pcm = std::vector<std::vector<int32_t>>;  // per channel

enum class Signal { kMusic, kNoise, kSilence, kSine, kConstant, kRamp };

// Deterministic signals of the given width: kMusic mixes tones, noise bursts and silence;
// kNoise is full-scale white noise; kSine a tone near full scale.
Pcm MakeSignal(Signal kind, uint32_t channels, uint32_t samples, uint32_t bits_per_sample,
               uint32_t seed = 1);

// The bytes the stream's digest covers, hashed.
std::vector<uint8_t> PcmDigest(const Pcm& pcm, uint32_t bits_per_sample);

// One encoder's output and what its callbacks saw.
struct EncodeResult {
  StreamEncoderState init_state = PLOVEN__STREAM_ENCODER_UNINITIALIZED;
  StreamEncoderState state_after = PLOVEN__STREAM_ENCODER_UNINITIALIZED;  // before Finish
  bool processed = false;
  Bytes bytes;
  bool got_final_streaminfo = false;
  StreamMetadata::StreamInfo final_streaminfo{};
  std::vector<uint32_t> frame_sizes;  // bytes of each frame
  uint64_t absolute_sample = 0;
  uint32_t frame_number = 0, channel = 0, sample = 0;
  int32_t expected = 0, got = 0;
};

// Settings applied to a new encoder before Init.
struct EncodeSettings {
  uint32_t channels = 2;
  uint32_t bits_per_sample = 16;
  uint32_t sample_rate = 44100;
  uint32_t blocksize = 4608;
  uint32_t max_lpc_order = 8;
  uint32_t qlp_coeff_precision = 0;
  bool qlp_coeff_precision_search = false;
  bool exhaustive_model_search = false;
  uint32_t min_partition_order = 3;
  uint32_t max_partition_order = 3;
  bool verify = true;
  bool streamable_subset = false;
  bool disable_constant = false, disable_fixed = false, disable_verbatim = false;
  uint64_t total_samples_estimate = 0;
  std::vector<StreamMetadata*> metadata;
  uint32_t chunk = 1000;  // samples per Process call
  StreamEncoderBlockHook hook = nullptr;
  void* hook_data = nullptr;
  StreamEncoderFrameHook frame_hook = nullptr;
  void* frame_hook_data = nullptr;
};

// The settings of compression levels 0 to 8 (block size 1152 without LPC, else 4608).
EncodeSettings LevelSettings(uint32_t level);

// Encodes the PCM into memory.
EncodeResult Encode(const EncodeSettings& settings, const Pcm& pcm);

// Everything the stream decoder delivered for a byte stream.
struct Decoded {
  bool ok = false;  // ran to the end without an error report
  StreamDecoderState final_state = PLOVEN__STREAM_DECODER_UNINITIALIZED;
  Pcm pcm;
  std::vector<uint32_t> frame_channels;
  std::vector<uint32_t> frame_blocksizes;
  bool has_streaminfo = false;
  StreamMetadata::StreamInfo streaminfo{};
  std::vector<uint32_t> block_types;  // metadata blocks in order
  std::vector<std::string> comments;  // VORBIS_COMMENT entries
  std::string vendor;
  std::vector<StreamMetadata::SeekPoint> seek_points;
  int errors = 0;
};

Decoded Decode(const Bytes& bytes);

// Encodes the PCM into a file through the file encoder (settings.metadata included); false when
// any step failed.
bool EncodeFile(const std::string& path, const EncodeSettings& settings, const Pcm& pcm);

// Decodes a file through the file decoder with MD5 checking; md5_ok is the result of its finish.
struct FileDecoded {
  bool init_ok = false;
  bool process_ok = false;
  bool md5_ok = false;
  Pcm pcm;
  std::vector<uint32_t> block_types;
  std::vector<std::string> comments;
  std::vector<StreamMetadata::SeekPoint> seek_points;
  bool has_streaminfo = false;
  StreamMetadata::StreamInfo streaminfo{};
};
FileDecoded DecodeFile(const std::string& path);

Bytes ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const Bytes& bytes);

// A fresh empty folder for the test's files.
std::string TempDir();

}  // namespace encoder_test
