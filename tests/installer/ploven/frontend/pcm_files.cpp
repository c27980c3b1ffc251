/*
 * Builds PCM test inputs in memory and takes encoded files apart again for checking. Sample arrays
 * become chunk bodies, and one shared routine wraps the chunks as little-endian WAVE or big-endian
 * AIFF. In the other direction a file is first split into metadata blocks, and the readers for
 * stream information, comments and seek points then decode a block's body. Nothing is kept between
 * calls, and malformed block framing is reported by an exception.
 */
#include "installer/ploven/frontend/pcm_files.h"

#include <stdexcept>

namespace ploven_test {

namespace {

// Writes the low bytes of v, lowest first, and drops anything above them: 0x1234 with two bytes
// gives 34 12.
void PutLe(std::vector<uint8_t>& out, uint64_t v, unsigned bytes) {
  for (unsigned i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void PutBe(std::vector<uint8_t>& out, uint64_t v, unsigned bytes) {
  // The test happens before the decrement, so the last pass runs with i at 0 and the unsigned
  // counter is not used after it wraps.
  for (unsigned i = bytes; i-- > 0;) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Holds at most eight bytes; with more, the first ones would be shifted out of the result.
uint64_t GetBe(const uint8_t* p, unsigned bytes) {
  uint64_t v = 0;
  for (unsigned i = 0; i < bytes; ++i) v = v << 8 | p[i];
  return v;
}

uint32_t GetLe32(const uint8_t* p) {
  // Each byte is widened to an unsigned 32-bit value first, because shifting a promoted int by 24
  // could reach its sign bit.
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// The body is assembled first because the outer size precedes it in the file. That size covers the
// form name, the chunk headers, the bodies and the padding, but not the magic or the size field
// itself.
std::vector<uint8_t> Container(const char* magic, const char* form, bool big_endian,
                               const std::vector<Chunk>& chunks) {
  std::vector<uint8_t> body(form, form + 4);
  for (const Chunk& c : chunks) {
    body.insert(body.end(), c.id.begin(), c.id.end());
    if (big_endian) {
      PutBe(body, c.body.size(), 4);
    } else {
      PutLe(body, c.body.size(), 4);
    }
    body.insert(body.end(), c.body.begin(), c.body.end());
    // The padding byte is left out of the chunk's own size: a body of 3 bytes is recorded as 3 but
    // takes up 4.
    if (c.body.size() & 1) body.push_back(0);
  }
  std::vector<uint8_t> out(magic, magic + 4);
  if (big_endian) {
    PutBe(out, body.size(), 4);
  } else {
    PutLe(out, body.size(), 4);
  }
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

}  // namespace

// An xorshift generator, so the same seed gives the same signal. The state runs on from one
// channel into the next, which makes the channels differ. The seed must not be 0, since that state
// stays 0 forever.
Channels FullScaleNoise(unsigned channel_count, size_t samples, unsigned bps, uint32_t seed) {
  Channels channels(channel_count, std::vector<int32_t>(samples));
  uint32_t state = seed;
  for (auto& ch : channels) {
    for (int32_t& s : ch) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      // The signed shift keeps the top bps bits with their sign, so 16 gives -32768 to 32767. The
      // width must lie between 1 and 32.
      s = static_cast<int32_t>(state) >> (32 - bps);
    }
  }
  return channels;
}

Channels Silence(unsigned channel_count, size_t samples) {
  return Channels(channel_count, std::vector<int32_t>(samples, 0));
}

std::vector<uint8_t> FmtBody(unsigned channels, unsigned sample_rate, unsigned bps,
                             unsigned extra_bytes) {
  std::vector<uint8_t> b;
  // Rounds up to whole bytes, so 12-bit samples take 2 bytes each in the rate and frame size
  // below.
  const unsigned bytes = (bps + 7) / 8;
  PutLe(b, 1, 2);
  PutLe(b, channels, 2);
  PutLe(b, sample_rate, 4);
  PutLe(b, sample_rate * channels * bytes, 4);
  PutLe(b, channels * bytes, 2);
  PutLe(b, bps, 2);
  b.resize(b.size() + extra_bytes, 0);
  return b;
}

std::vector<uint8_t> WaveData(const Channels& channels, unsigned bps) {
  return ExpectedRaw(channels, bps, /*big_endian=*/false, /*is_unsigned=*/bps == 8);
}

std::vector<uint8_t> RiffWave(const std::vector<Chunk>& chunks) {
  return Container("RIFF", "WAVE", false, chunks);
}

std::vector<uint8_t> FormAiff(const std::vector<Chunk>& chunks) {
  return Container("FORM", "AIFF", true, chunks);
}

std::vector<uint8_t> CommBody(unsigned channels, uint32_t frames, unsigned bps,
                              unsigned sample_rate) {
  std::vector<uint8_t> b;
  PutBe(b, channels, 2);
  PutBe(b, frames, 4);
  PutBe(b, bps, 2);
  // 80-bit extended: exponent, then the value normalised to a set top bit.
  int exponent = 0;
  while ((uint64_t{sample_rate} >> exponent) > 1) ++exponent;
  // For 44100 the loop stops at 15, as 32768 is the highest power of two that fits. The stored
  // exponent is then 16398, and a shift by 48 puts the value's top bit in bit 63.
  PutBe(b, 16383 + exponent, 2);
  PutBe(b, uint64_t{sample_rate} << (63 - exponent), 8);
  return b;
}

std::vector<uint8_t> SsndBody(const Channels& channels, unsigned bps) {
  // The sample data of an SSND chunk follows two 4-byte fields, offset and block size, both zero
  // here.
  std::vector<uint8_t> b(8, 0);
  const std::vector<uint8_t> data = ExpectedRaw(channels, bps, true, false);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

std::vector<Block> ReadBlocks(const std::vector<uint8_t>& file) {
  std::vector<Block> blocks;
  if (file.size() < 4 || file[0] != 'f' || file[1] != 'L' || file[2] != 'a' || file[3] != 'C') {
    throw std::runtime_error("not a Ploven file");
  }
  size_t pos = 4;
  for (;;) {
    if (pos + 4 > file.size()) throw std::runtime_error("truncated metadata");
    Block b;
    // The header byte holds the last-block flag in its top bit and the type in the other seven:
    // 0x84 is the last block, of type 4.
    b.is_last = (file[pos] & 0x80) != 0;
    b.type = file[pos] & 0x7F;
    // The 3-byte length excludes the 4-byte header, which is why pos moves past the header before
    // the bounds check.
    const size_t length = static_cast<size_t>(GetBe(&file[pos + 1], 3));
    pos += 4;
    if (pos + length > file.size()) throw std::runtime_error("truncated block");
    b.body.assign(file.begin() + static_cast<long>(pos),
                  file.begin() + static_cast<long>(pos + length));
    pos += length;
    blocks.push_back(std::move(b));
    // Only the flag ends the walk. A file without it runs on until one of the length checks
    // throws.
    if (blocks.back().is_last) break;
  }
  return blocks;
}

// Returns the first match, or null. The pointer refers into the caller's vector and is valid only
// while that vector is unchanged.
const Block* FindBlock(const std::vector<Block>& blocks, unsigned type) {
  for (const Block& b : blocks) {
    if (b.type == type) return &b;
  }
  return nullptr;
}

StreamInfoFields ReadStreamInfo(const std::vector<uint8_t>& file) {
  const std::vector<Block> blocks = ReadBlocks(file);
  const Block& si = blocks.at(0);
  // The size check also keeps the fixed offsets below in range: the checksum ends at byte 33.
  if (si.type != 0 || si.body.size() != 34) throw std::runtime_error("no STREAMINFO");
  StreamInfoFields f;
  // These 64 bits hold, from the top, 18 bits of rate, 5 of channels, 5 of width and 36 of sample
  // count. Channels and width are stored less one, so a stored 15 means 16 bits.
  const uint64_t packed = GetBe(&si.body[10], 8);
  f.sample_rate = static_cast<unsigned>(packed >> 46);
  f.channels = static_cast<unsigned>((packed >> 41) & 0x1F) + 1;
  f.bps = static_cast<unsigned>((packed >> 36) & 0x1F) + 1;
  f.total_samples = packed & 0xFFFFFFFFFull;
  for (int i = 0; i < 16; ++i) f.md5[static_cast<size_t>(i)] = si.body[18 + static_cast<size_t>(i)];
  return f;
}

std::vector<std::string> VorbisComments(const Block& block) {
  std::vector<std::string> comments;
  const auto& b = block.body;
  size_t pos = 0;
  // Lengths inside a comment block are little-endian, unlike the block headers. The vendor text
  // comes first and is skipped.
  const uint32_t vendor = GetLe32(&b.at(pos));
  pos += 4 + vendor;
  const uint32_t count = GetLe32(&b.at(pos));
  pos += 4;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t length = GetLe32(&b.at(pos));
    pos += 4;
    if (pos + length > b.size()) throw std::runtime_error("truncated comment");
    comments.emplace_back(b.begin() + static_cast<long>(pos),
                          b.begin() + static_cast<long>(pos + length));
    pos += length;
  }
  return comments;
}

std::vector<SeekPointFields> SeekPoints(const Block& block) {
  std::vector<SeekPointFields> points;
  // Each point takes 18 bytes, and an incomplete one at the end is ignored: 40 bytes give two
  // points.
  for (size_t pos = 0; pos + 18 <= block.body.size(); pos += 18) {
    points.push_back({GetBe(&block.body[pos], 8), GetBe(&block.body[pos + 8], 8),
                      static_cast<unsigned>(GetBe(&block.body[pos + 16], 2))});
  }
  return points;
}

}  // namespace ploven_test
