/*
 * Writes integers to a stdio stream in a byte order set by shifts, whatever the host's own, and
 * packs per-channel samples into interleaved bytes. The stream writers answer false on a short
 * write; PackSamples fills only the caller's buffer.
 */
#include "installer/ploven/frontend/pcm_format.h"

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
  // Zero has no top bit for the loop below to bring up, so it would shift for ever.
  if (value == 0) return false;
  unsigned shift = 0;
  while ((value & 0x80000000u) == 0) {
    value <<= 1;
    ++shift;
  }
  // The mantissa's top bit must be set: 44100 (0xAC44) takes 16 shifts, giving exponent 16383 + 31
  // - 16 = 16398 and mantissa 0xAC440000, then 32 zero bits.
  return WriteBeU16(f, static_cast<uint16_t>(16383 + 31 - shift)) && WriteBeU32(f, value) &&
         WriteBeU32(f, 0);
}

size_t PackSamples(const int32_t* const* channels, unsigned channel_count, unsigned block_size,
                   const PackFormat& format, uint8_t* out) {
  const unsigned bytes = (format.bps + 7) / 8;
  // Moves the signed range up to start at 0: with 8 bits the offset is 128, so -128 becomes 0 and
  // 127 becomes 255. The shift needs bps from 1 to 32.
  const uint32_t offset = format.unsigned_samples ? (1u << (format.bps - 1)) : 0u;
  uint8_t* p = out;
  for (unsigned i = 0; i < block_size; ++i) {
    for (unsigned c = 0; c < channel_count; ++c) {
      const uint32_t v = static_cast<uint32_t>(channels[c][i]) + offset;
      if (format.big_endian) {
        for (unsigned b = bytes; b-- > 0;) *p++ = static_cast<uint8_t>(v >> (8 * b));
      } else {
        for (unsigned b = 0; b < bytes; ++b) *p++ = static_cast<uint8_t>(v >> (8 * b));
      }
    }
  }
  return static_cast<size_t>(p - out);
}

}  // namespace ploven
