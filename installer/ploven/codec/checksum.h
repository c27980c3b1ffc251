// The three checksums of a Ploven stream: CRC-8 over each frame header, CRC-16 over each frame,
// and the MD5 digest of the decoded audio that STREAMINFO stores.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "installer/ploven/codec/owned_array.h"

namespace ploven::codec {

// CRC-8, polynomial x^8+x^2+x+1 (0x07), most significant bit first, initial value 0.
extern const std::array<uint8_t, 256> Crc8Table;
// CRC-16, polynomial x^16+x^15+x^2+1 (0x8005), most significant bit first, initial value 0.
extern const std::array<uint16_t, 256> Crc16Table;

uint8_t crc8(const uint8_t* data, size_t len);
uint16_t crc16(const uint8_t* data, size_t len);

inline uint8_t Crc8Update(uint8_t crc, uint8_t byte) { return Crc8Table[crc ^ byte]; }
inline uint16_t Crc16Update(uint16_t crc, uint8_t byte) {
  return static_cast<uint16_t>((crc << 8) ^ Crc16Table[(crc >> 8) ^ byte]);
}
// Continues a CRC-16 over len more bytes; sixteen bytes at a time where it can.
uint16_t Crc16UpdateBlock(uint16_t crc, const uint8_t* data, size_t len);

// RFC 1321 MD5 with a packing buffer that turns decoded samples into the bytes the stream's
// digest covers.
struct Md5Context {
  uint32_t buf[4];
  uint32_t bytes[2];  // bytes hashed, low word first
  uint8_t in[64];
  OwnedArray<uint8_t> packing;  // the packed samples of one Accumulate call

  static void Init(Md5Context* context);
  static void Update(Md5Context* context, const uint8_t* data, size_t len);
  // Writes the digest and releases the packing buffer; the context must be initialised again
  // before further use.
  static void Final(uint8_t digest[16], Md5Context* context);
  // Packs samples interleaved by channel, each in bytes_per_sample little-endian bytes, and
  // hashes them. False only when the packing buffer cannot be made large enough.
  static bool Accumulate(Md5Context* context, const int32_t* const signal[], uint32_t channels,
                         uint32_t samples, uint32_t bytes_per_sample);
};

}  // namespace ploven::codec
