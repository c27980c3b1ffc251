// A test-only writer of Ploven streams, written from the stream layout on its own (STREAMINFO
// with its 18-bit sample rate and 5-bit channel fields, frames with CONSTANT, VERBATIM and
// FIXED subframes, MD5), on the bit writer and CRCs of the codec tests' oracle
// (tests/installer/ploven/codec/stream_bits.h), so the front end's tests do not rely on the
// codec to make their input. Also builds the WAVE, AIFF and raw bytes a
// decode must produce, from the samples alone.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ploven_test {

// Samples per channel: channels[c][i].
using Channels = std::vector<std::vector<int32_t>>;

enum class SubframeKind { kVerbatim, kFixed };

struct StreamOptions {
  unsigned sample_rate = 44100;
  unsigned bps = 16;
  unsigned blocksize = 1152;
  SubframeKind kind = SubframeKind::kFixed;
  unsigned fixed_order = 2;
  // Rice partition order of FIXED residuals (lowered for a block it does not divide).
  unsigned partition_order = 0;
  // A channel whose block is one value is always written as CONSTANT.
  bool use_constant = true;
  // Overrides of what STREAMINFO declares (by default the real values).
  std::optional<unsigned> streaminfo_channels;
  std::optional<unsigned> streaminfo_sample_rate;
  std::optional<uint64_t> streaminfo_total_samples;
  // Overrides of what each frame header declares.
  std::optional<unsigned> frame_bps;
  // The MD5 digest; by default the digest of the samples.
  std::optional<std::array<uint8_t, 16>> md5;
  // Extra metadata blocks after STREAMINFO: (type, body).
  std::vector<std::pair<unsigned, std::vector<uint8_t>>> extra_blocks;
};

struct Stream {
  std::vector<uint8_t> bytes;
  std::vector<size_t> frame_offsets;  // byte offset of each frame
};

Stream WriteStream(const Channels& channels, const StreamOptions& options);

// The MD5 input of the samples: interleaved, little-endian, (bps + 7) / 8 bytes each.
std::vector<uint8_t> Md5Input(const Channels& channels, unsigned bps);

// Expected decoder outputs, computed from the samples.
std::vector<uint8_t> ExpectedWave(const Channels& channels, unsigned bps, unsigned sample_rate);
std::vector<uint8_t> ExpectedAiff(const Channels& channels, unsigned bps, unsigned sample_rate);
std::vector<uint8_t> ExpectedRaw(const Channels& channels, unsigned bps, bool big_endian,
                                 bool is_unsigned);

// A deterministic test signal: a sine of the given frequency per channel (each channel a
// different phase), scaled to the sample width, with a little noise.
Channels MakeSignal(unsigned channel_count, size_t samples, unsigned bps, uint32_t seed = 1);

// The demo file's audio: one second of 16-bit stereo at 44100 Hz, 440 Hz on the left and
// 660 Hz on the right, faded in and out. Its stream options: FIXED order 3, 4096-sample
// blocks.
Channels MakeDemoTone();
StreamOptions DemoToneOptions();

// A CUESHEET body with the given tracks: (track number, track offset, [(index number,
// index offset)]).
struct CueTrack {
  unsigned number;
  uint64_t offset;
  std::vector<std::pair<unsigned, uint64_t>> indices;
};
std::vector<uint8_t> CueSheetBody(const std::vector<CueTrack>& tracks);

// A VORBIS_COMMENT body with the given comments.
std::vector<uint8_t> VorbisCommentBody(const std::vector<std::string>& comments);

// File helpers.
void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadFileBytes(const std::string& path);
bool FileExists(const std::string& path);
// The names in a folder, sorted (to see that no temporary or partial file was left).
std::vector<std::string> FolderEntries(const std::string& folder);

}  // namespace ploven_test
