/*
 * Builds PCM header fields and sample data byte by byte with shifts, so the result does not depend
 * on the host's byte order. The integer writers go straight to a stream, and WriteExtended80 is
 * composed from them. PackSamples only fills a caller's buffer: it chooses a PackLayout instance
 * once per call, by sample width and byte order, and leaves the writing to the caller.
 */
#include "installer/ploven/decoder/pcm_format.h"

namespace ploven {

namespace {

bool WriteBytes(FILE* f, const uint8_t* bytes, size_t size) {
  return std::fwrite(bytes, 1, size, f) == size;
}

}  // namespace

bool WriteLeU16(FILE* f, uint16_t value) {
  const uint8_t b[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
  return WriteBytes(f, b, 2);
}

bool WriteLeU32(FILE* f, uint32_t value) {
  const uint8_t b[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                        static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  return WriteBytes(f, b, 4);
}

bool WriteBeU16(FILE* f, uint16_t value) {
  const uint8_t b[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  return WriteBytes(f, b, 2);
}

bool WriteBeU32(FILE* f, uint32_t value) {
  const uint8_t b[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                        static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  return WriteBytes(f, b, 4);
}

bool WriteExtended80(FILE* f, uint32_t value) {
  if (value == 0) return false;
  unsigned shift = 0;
  // Shifts the top set bit up to bit 31; a zero would never get there, hence the test above. For
  // 44100 the shift is 16, giving exponent 16398 (0x400E) and mantissa 0xAC440000.
  while ((value & 0x80000000u) == 0) {
    value <<= 1;
    ++shift;
  }
  return WriteBeU16(f, static_cast<uint16_t>(16383 + 31 - shift)) && WriteBeU32(f, value) &&
         WriteBeU32(f, 0);
}

namespace {

// One layout's loop, its byte count and order fixed, so that the compiler can keep each
// sample's bytes in one store.
template <unsigned kBytes, bool kBigEndian>
uint8_t* PackLayout(const int32_t* const* channels, unsigned channel_count, unsigned block_size,
                    uint32_t offset, uint8_t* p) {
  for (unsigned i = 0; i < block_size; ++i) {
    for (unsigned c = 0; c < channel_count; ++c) {
      // Unsigned arithmetic wraps without overflow: with offset 128, sample -128 becomes 0 and 127
      // becomes 255.
      const uint32_t v = static_cast<uint32_t>(channels[c][i]) + offset;
      for (unsigned b = 0; b < kBytes; ++b) {
        // Only the low kBytes bytes are kept. The 24-bit value 0x123456 goes out as 12 34 56 in
        // big-endian order and as 56 34 12 otherwise.
        p[b] = static_cast<uint8_t>(v >> (8 * (kBigEndian ? kBytes - 1 - b : b)));
      }
      p += kBytes;
    }
  }
  return p;
}

template <unsigned kBytes>
uint8_t* PackOrder(const int32_t* const* channels, unsigned channel_count, unsigned block_size,
                   uint32_t offset, bool big_endian, uint8_t* p) {
  return big_endian ? PackLayout<kBytes, true>(channels, channel_count, block_size, offset, p)
                    : PackLayout<kBytes, false>(channels, channel_count, block_size, offset, p);
}

}  // namespace

size_t PackSamples(const int32_t* const* channels, unsigned channel_count, unsigned block_size,
                   const PackFormat& format, uint8_t* out) {
  // Rounds up to whole bytes. The buffer must hold block_size * channel_count * bytes, as nothing
  // here checks its size.
  const unsigned bytes = (format.bps + 7) / 8;
  const uint32_t offset = format.unsigned_samples ? (1u << (format.bps - 1)) : 0u;
  const bool big = format.big_endian;
  uint8_t* p = out;
  switch (bytes) {
    case 1:
      p = PackOrder<1>(channels, channel_count, block_size, offset, big, p);
      break;
    case 2:
      p = PackOrder<2>(channels, channel_count, block_size, offset, big, p);
      break;
    case 3:
      p = PackOrder<3>(channels, channel_count, block_size, offset, big, p);
      break;
    default:
      p = PackOrder<4>(channels, channel_count, block_size, offset, big, p);
      break;
  }
  return static_cast<size_t>(p - out);
}

}  // namespace ploven
