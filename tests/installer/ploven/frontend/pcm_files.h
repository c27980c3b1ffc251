// Test support for the encode road: generated signals, WAVE and AIFF files assembled chunk by
// chunk (so that tests can put odd chunks into them), and a reader of the metadata blocks of a
// Ploven file written by the encoder.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "installer/ploven/frontend/test_stream_writer.h"

namespace ploven_test {

// Uniform noise over the whole range of the sample width.
Channels FullScaleNoise(unsigned channel_count, size_t samples, unsigned bps, uint32_t seed = 7);
Channels Silence(unsigned channel_count, size_t samples);

struct Chunk {
  std::string id;  // four characters
  std::vector<uint8_t> body;
};

// A "fmt " body for PCM; extra bytes after the 16 standard ones are zeros.
std::vector<uint8_t> FmtBody(unsigned channels, unsigned sample_rate, unsigned bps,
                             unsigned extra_bytes = 0);
// The interleaved sample bytes of a WAVE data chunk (8-bit unsigned, wider little-endian).
std::vector<uint8_t> WaveData(const Channels& channels, unsigned bps);
// RIFF/WAVE file of the chunks (each padded to an even length).
std::vector<uint8_t> RiffWave(const std::vector<Chunk>& chunks);
// FORM/AIFF file of the chunks; CommBody and SsndBody build the two standard ones.
std::vector<uint8_t> FormAiff(const std::vector<Chunk>& chunks);
std::vector<uint8_t> CommBody(unsigned channels, uint32_t frames, unsigned bps,
                              unsigned sample_rate);
std::vector<uint8_t> SsndBody(const Channels& channels, unsigned bps);

// The metadata blocks of a Ploven file: type and body, in file order.
struct Block {
  unsigned type = 0;
  bool is_last = false;
  std::vector<uint8_t> body;
};
std::vector<Block> ReadBlocks(const std::vector<uint8_t>& file);
const Block* FindBlock(const std::vector<Block>& blocks, unsigned type);

// STREAMINFO fields of a Ploven file.
struct StreamInfoFields {
  unsigned sample_rate = 0, channels = 0, bps = 0;
  uint64_t total_samples = 0;
  std::array<uint8_t, 16> md5{};
};
StreamInfoFields ReadStreamInfo(const std::vector<uint8_t>& file);

std::vector<std::string> VorbisComments(const Block& block);

struct SeekPointFields {
  uint64_t sample_number, stream_offset;
  unsigned frame_samples;
};
std::vector<SeekPointFields> SeekPoints(const Block& block);

}  // namespace ploven_test
