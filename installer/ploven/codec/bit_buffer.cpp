// Bit buffer: refills from the client, field readers with the running CRC-16, the block Rice
// reader (the decoder's hot loop) and the writers of the encoder side.
#include "installer/ploven/codec/bit_buffer.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

#include "installer/ploven/codec/checksum.h"

namespace {

// Leading zero bits of a byte (8 for zero).
constexpr uint8_t LeadingZeros(unsigned byte) {
  uint8_t n = 0;
  for (unsigned mask = 0x80; mask != 0 && (byte & mask) == 0; mask >>= 1) ++n;
  return n;
}

struct ZeroTable {
  uint8_t v[256];
  constexpr ZeroTable() : v() {
    for (unsigned i = 0; i < 256; ++i) v[i] = LeadingZeros(i);
  }
};
constexpr ZeroTable kLeadingZeros;

// Whole-byte bits not yet consumed.
inline uint32_t AvailableBits(const BitBuffer* bb) { return bb->bytes * 8u - bb->total_consumed_bits; }

bool Grow(BitBuffer* bb, uint32_t new_capacity) {
  auto* storage = static_cast<uint8_t*>(std::calloc(new_capacity, 1));
  if (storage == nullptr) return false;
  if (bb->buffer != nullptr) {
    uint32_t held = bb->bytes + (bb->bits ? 1u : 0u);
    if (held > new_capacity) held = new_capacity;
    std::memcpy(storage, bb->buffer, held);
    std::free(bb->buffer);
  }
  bb->buffer = storage;
  bb->capacity = new_capacity;
  if (bb->bytes > new_capacity) {
    bb->bytes = new_capacity;
    bb->bits = 0;
    bb->total_bits = new_capacity * 8u;
  }
  return true;
}

// Moves the unconsumed bytes to the front and asks the client for more.
bool Refill(BitBuffer* bb, BitBufferReadFunction read, void* client_data) {
  if (bb->consumed_bytes > 0) {
    const uint32_t keep = bb->bytes - bb->consumed_bytes + (bb->bits ? 1u : 0u);
    std::memmove(bb->buffer, bb->buffer + bb->consumed_bytes, keep);
    std::memset(bb->buffer + keep, 0, bb->consumed_bytes);
    bb->bytes -= bb->consumed_bytes;
    bb->total_bits = bb->bytes * 8u + bb->bits;
    bb->consumed_bytes = 0;
    bb->total_consumed_bits = bb->consumed_bits;
  }
  if (bb->capacity <= 1) {
    if (!Grow(bb, 16)) return false;
  }
  if (bb->bytes >= bb->capacity) {
    // Full and nothing consumed: never needed by the field readers, but keep the request
    // non-empty.
    if (bb->capacity > 0x7FFFFFFFu || !Grow(bb, bb->capacity * 2u)) return false;
  }
  size_t requested = bb->capacity - bb->bytes;
  if (!read(bb->buffer + bb->bytes, &requested, client_data)) return false;
  if (requested > bb->capacity - bb->bytes) requested = bb->capacity - bb->bytes;
  bb->bytes += static_cast<uint32_t>(requested);
  bb->total_bits += static_cast<uint32_t>(requested) * 8u;
  return true;
}

inline bool Ensure(BitBuffer* bb, uint32_t bits, BitBufferReadFunction read, void* client_data) {
  while (AvailableBits(bb) < bits) {
    if (!Refill(bb, read, client_data)) return false;
  }
  return true;
}

// Takes n (at most 64) bits that are known to be held.
inline uint64_t TakeBits(BitBuffer* bb, uint32_t n) {
  uint64_t v = 0;
  uint32_t need = n;
  if (bb->consumed_bits != 0 && need > 0) {
    const uint32_t left = 8u - bb->consumed_bits;
    const uint32_t take = need < left ? need : left;
    const uint8_t byte = bb->buffer[bb->consumed_bytes];
    v = (byte >> (left - take)) & ((1u << take) - 1u);
    bb->consumed_bits += take;
    need -= take;
    if (bb->consumed_bits == 8) {
      bb->read_crc16 = Crc16Update(bb->read_crc16, byte);
      ++bb->consumed_bytes;
      bb->consumed_bits = 0;
    }
  }
  while (need >= 8) {
    const uint8_t byte = bb->buffer[bb->consumed_bytes++];
    bb->read_crc16 = Crc16Update(bb->read_crc16, byte);
    v = (v << 8) | byte;
    need -= 8;
  }
  if (need > 0) {
    v = (v << need) | (bb->buffer[bb->consumed_bytes] >> (8u - need));
    bb->consumed_bits = need;
  }
  bb->total_consumed_bits += n;
  return v;
}

// Makes room for n more bits, growing to the larger of twice the capacity and the capacity
// plus n / 8 + 2 bytes.
bool EnsureRoom(BitBuffer* bb, uint64_t n) {
  const uint64_t needed = uint64_t{bb->bytes} + (bb->bits + n + 7u) / 8u + 1u;
  if (bb->buffer != nullptr && needed <= bb->capacity) return true;
  uint64_t grown = uint64_t{bb->capacity} * 2u;
  const uint64_t minimum = uint64_t{bb->capacity} + n / 8u + 2u;
  if (grown < minimum) grown = minimum;
  if (grown < needed) grown = needed;
  return grown <= 0xFFFFFFFFull && Grow(bb, static_cast<uint32_t>(grown));
}

bool PutBits(BitBuffer* bb, uint64_t val, uint32_t n) {
  if (n == 0) return true;
  if (!EnsureRoom(bb, n)) return false;
  if (n < 64) val &= (uint64_t{1} << n) - 1u;
  while (n > 0) {
    const uint32_t space = 8u - bb->bits;
    const uint32_t take = n < space ? n : space;
    const auto chunk = static_cast<uint32_t>((val >> (n - take)) & ((1u << take) - 1u));
    uint8_t& partial = bb->buffer[bb->bytes];
    partial = static_cast<uint8_t>((static_cast<uint32_t>(partial) << take) | chunk);
    bb->bits += take;
    n -= take;
    if (bb->bits == 8) {
      ++bb->bytes;
      bb->bits = 0;
    }
  }
  bb->total_bits = bb->bytes * 8u + bb->bits;
  return true;
}

}  // namespace

BitBuffer* BitBuffer::New() {
  return new (std::nothrow) BitBuffer();
}

void BitBuffer::Delete(BitBuffer* bb) {
  if (bb == nullptr) return;
  Free(bb);
  delete bb;
}

bool BitBuffer::Init(BitBuffer* bb) {
  bb->buffer = nullptr;
  bb->capacity = 0;
  bb->bytes = bb->bits = bb->total_bits = 0;
  bb->consumed_bytes = bb->consumed_bits = bb->total_consumed_bits = 0;
  bb->read_crc16 = 0;
  return Clear(bb);
}

void BitBuffer::Free(BitBuffer* bb) {
  std::free(bb->buffer);
  bb->buffer = nullptr;
  bb->capacity = 0;
  bb->bytes = bb->bits = bb->total_bits = 0;
  bb->consumed_bytes = bb->consumed_bits = bb->total_consumed_bits = 0;
  bb->read_crc16 = 0;
}

bool BitBuffer::Clear(BitBuffer* bb) {
  if (bb->buffer == nullptr) {
    bb->buffer = static_cast<uint8_t*>(std::calloc(kDefaultCapacity, 1));
    if (bb->buffer == nullptr) return false;
    bb->capacity = kDefaultCapacity;
  } else {
    std::memset(bb->buffer, 0, bb->bytes + (bb->bits ? 1u : 0u));
  }
  bb->bytes = bb->bits = bb->total_bits = 0;
  bb->consumed_bytes = bb->consumed_bits = bb->total_consumed_bits = 0;
  return true;
}

void BitBuffer::ResetReadCrc16(BitBuffer* bb, uint16_t seed) { bb->read_crc16 = seed; }
uint16_t BitBuffer::GetReadCrc16(const BitBuffer* bb) { return bb->read_crc16; }
uint16_t BitBuffer::GetWriteCrc16(const BitBuffer* bb) { return crc16(bb->buffer, bb->bytes); }
uint8_t BitBuffer::GetWriteCrc8(const BitBuffer* bb) { return crc8(bb->buffer, bb->bytes); }
bool BitBuffer::IsConsumedByteAligned(const BitBuffer* bb) { return bb->consumed_bits == 0; }
uint32_t BitBuffer::BitsLeftForByteAlignment(const BitBuffer* bb) { return 8u - bb->consumed_bits; }

uint32_t BitBuffer::GetInputBytesUnconsumed(const BitBuffer* bb) {
  return (bb->total_bits - bb->total_consumed_bits) / 8u;
}

void BitBuffer::GetBuffer(const BitBuffer* bb, const uint8_t** buffer, size_t* bytes) {
  *buffer = bb->buffer + bb->consumed_bytes;
  *bytes = bb->bytes - bb->consumed_bytes;
}

// --- Reading ---------------------------------------------------------------------------------

bool BitBuffer::ReadRawUInt32(BitBuffer* bb, uint32_t* val, uint32_t bits, BitBufferReadFunction read,
                              void* client_data) {
  if (bits == 0) {
    *val = 0;
    return true;
  }
  if (!Ensure(bb, bits, read, client_data)) return false;
  *val = static_cast<uint32_t>(TakeBits(bb, bits));
  return true;
}

bool BitBuffer::ReadRawInt32(BitBuffer* bb, int32_t* val, uint32_t bits, BitBufferReadFunction read,
                             void* client_data) {
  uint32_t u;
  if (!ReadRawUInt32(bb, &u, bits, read, client_data)) return false;
  if (bits > 0 && bits < 32 && (u & (1u << (bits - 1))) != 0) u |= ~((1u << bits) - 1u);
  *val = static_cast<int32_t>(u);
  return true;
}

bool BitBuffer::ReadRawUInt64(BitBuffer* bb, uint64_t* val, uint32_t bits, BitBufferReadFunction read,
                              void* client_data) {
  if (bits == 0) {
    *val = 0;
    return true;
  }
  if (!Ensure(bb, bits, read, client_data)) return false;
  *val = TakeBits(bb, bits);
  return true;
}

bool BitBuffer::ReadRawUInt32LittleEndian(BitBuffer* bb, uint32_t* val, BitBufferReadFunction read,
                                          void* client_data) {
  if (!Ensure(bb, 32, read, client_data)) return false;
  uint32_t v = 0;
  for (uint32_t i = 0; i < 4; ++i) v |= static_cast<uint32_t>(TakeBits(bb, 8)) << (8 * i);
  *val = v;
  return true;
}

bool BitBuffer::ReadByteBlockAlignedNoCrc(BitBuffer* bb, uint8_t* val, uint32_t nvals,
                                          BitBufferReadFunction read, void* client_data) {
  while (nvals > 0) {
    uint32_t available = bb->bytes - bb->consumed_bytes;
    if (available == 0) {
      if (!Refill(bb, read, client_data)) return false;
      continue;
    }
    const uint32_t take = nvals < available ? nvals : available;
    if (val != nullptr) {
      std::memcpy(val, bb->buffer + bb->consumed_bytes, take);
      val += take;
    }
    bb->consumed_bytes += take;
    bb->total_consumed_bits += take * 8u;
    nvals -= take;
  }
  return true;
}

bool BitBuffer::SkipBitsNoCrc(BitBuffer* bb, uint32_t bits, BitBufferReadFunction read, void* client_data) {
  uint32_t x;
  if (bb->consumed_bits != 0 && bits > 0) {
    const uint32_t to_boundary = 8u - bb->consumed_bits;
    const uint32_t n = bits < to_boundary ? bits : to_boundary;
    if (!ReadRawUInt32(bb, &x, n, read, client_data)) return false;
    bits -= n;
  }
  if (bits >= 8) {
    if (!ReadByteBlockAlignedNoCrc(bb, nullptr, bits / 8u, read, client_data)) return false;
    bits %= 8u;
  }
  if (bits > 0) return ReadRawUInt32(bb, &x, bits, read, client_data);
  return true;
}

bool BitBuffer::ReadUnaryUnsigned(BitBuffer* bb, uint32_t* val, BitBufferReadFunction read, void* client_data) {
  uint32_t count = 0;
  for (;;) {
    if (!Ensure(bb, 1, read, client_data)) return false;
    const uint8_t byte = bb->buffer[bb->consumed_bytes];
    const uint32_t rest = static_cast<uint8_t>(byte << bb->consumed_bits);
    const uint32_t left = 8u - bb->consumed_bits;
    if (rest == 0) {
      count += left;
      bb->read_crc16 = Crc16Update(bb->read_crc16, byte);
      ++bb->consumed_bytes;
      bb->consumed_bits = 0;
      bb->total_consumed_bits += left;
      continue;
    }
    const uint32_t zeros = kLeadingZeros.v[rest];
    count += zeros;
    bb->consumed_bits += zeros + 1;
    bb->total_consumed_bits += zeros + 1;
    if (bb->consumed_bits == 8) {
      bb->read_crc16 = Crc16Update(bb->read_crc16, byte);
      ++bb->consumed_bytes;
      bb->consumed_bits = 0;
    }
    *val = count;
    return true;
  }
}

bool BitBuffer::ReadRiceSignedBlock(BitBuffer* bb, int32_t vals[], uint32_t nvals, uint32_t parameter,
                                    BitBufferReadFunction read, void* client_data) {
  if (nvals == 0) return true;
  uint32_t pos = bb->consumed_bytes;
  uint32_t bit = bb->consumed_bits;
  uint16_t crc = bb->read_crc16;
  uint32_t consumed_bits_total = 0;  // bits consumed since the last save
  uint8_t* storage = bb->buffer;
  uint32_t end = bb->bytes;

  auto save = [&] {
    bb->consumed_bytes = pos;
    bb->consumed_bits = bit;
    bb->read_crc16 = crc;
    bb->total_consumed_bits += consumed_bits_total;
    consumed_bits_total = 0;
  };
  auto refill = [&]() -> bool {
    save();
    if (!Refill(bb, read, client_data)) return false;
    pos = bb->consumed_bytes;
    bit = bb->consumed_bits;
    storage = bb->buffer;
    end = bb->bytes;
    return true;
  };

  for (uint32_t i = 0; i < nvals; ++i) {
    // Fast path: the whole code lies in the next 8 stored bytes.
    if (end - pos >= 8) {
      uint64_t word;
      std::memcpy(&word, storage + pos, 8);
      const uint64_t window = __builtin_bswap64(word) << bit;
      const uint32_t available = 64u - bit;
      if (window != 0) {
        const auto zeros = static_cast<uint32_t>(std::countl_zero(window));
        const uint32_t used = zeros + 1u + parameter;
        if (used <= available) {
          const uint32_t r = parameter == 0 ? 0u : static_cast<uint32_t>((window << (zeros + 1u)) >> (64u - parameter));
          const uint32_t u = (zeros << parameter) | r;
          vals[i] = static_cast<int32_t>((u >> 1) ^ (0u - (u & 1u)));
          const uint32_t through = bit + used;
          const uint32_t whole = through >> 3;
          for (uint32_t k = 0; k < whole; ++k) crc = Crc16Update(crc, storage[pos + k]);
          pos += whole;
          bit = through & 7u;
          consumed_bits_total += used;
          continue;
        }
      }
    }
    // Unary quotient.
    uint32_t q = 0;
    for (;;) {
      if (pos >= end) {
        if (!refill()) return false;
        continue;
      }
      const uint8_t byte = storage[pos];
      const uint32_t rest = static_cast<uint8_t>(byte << bit);
      if (rest == 0) {
        q += 8u - bit;
        consumed_bits_total += 8u - bit;
        crc = Crc16Update(crc, byte);
        ++pos;
        bit = 0;
        continue;
      }
      const uint32_t zeros = kLeadingZeros.v[rest];
      q += zeros;
      bit += zeros + 1;
      consumed_bits_total += zeros + 1;
      if (bit == 8) {
        crc = Crc16Update(crc, byte);
        ++pos;
        bit = 0;
      }
      break;
    }
    // Remainder.
    uint32_t r = 0;
    uint32_t need = parameter;
    while (need > 0) {
      if (pos >= end) {
        if (!refill()) return false;
        continue;
      }
      const uint8_t byte = storage[pos];
      const uint32_t left = 8u - bit;
      const uint32_t take = need < left ? need : left;
      r = (r << take) | ((byte >> (left - take)) & ((1u << take) - 1u));
      bit += take;
      need -= take;
      consumed_bits_total += take;
      if (bit == 8) {
        crc = Crc16Update(crc, byte);
        ++pos;
        bit = 0;
      }
    }
    const uint32_t u = (q << parameter) | r;
    vals[i] = static_cast<int32_t>((u >> 1) ^ (0u - (u & 1u)));
  }
  save();
  return true;
}

namespace {

// The length of the coded form from its first byte: 1 to 7, 0 when the byte cannot start one.
uint32_t Utf8Length(uint32_t x, uint64_t* first_bits) {
  if ((x & 0x80) == 0) {
    *first_bits = x;
    return 1;
  }
  if ((x & 0xE0) == 0xC0) {
    *first_bits = x & 0x1F;
    return 2;
  }
  if ((x & 0xF0) == 0xE0) {
    *first_bits = x & 0x0F;
    return 3;
  }
  if ((x & 0xF8) == 0xF0) {
    *first_bits = x & 0x07;
    return 4;
  }
  if ((x & 0xFC) == 0xF8) {
    *first_bits = x & 0x03;
    return 5;
  }
  if ((x & 0xFE) == 0xFC) {
    *first_bits = x & 0x01;
    return 6;
  }
  if (x == 0xFE) {
    *first_bits = 0;
    return 7;
  }
  return 0;
}

// Reads a coded number of at most max_length bytes; *valid tells whether it was well formed.
bool ReadUtf8(BitBuffer* bb, uint64_t* val, bool* valid, uint32_t max_length, BitBufferReadFunction read,
              void* client_data, uint8_t* raw, uint32_t* rawlen) {
  uint32_t x;
  if (!BitBuffer::ReadRawUInt32(bb, &x, 8, read, client_data)) return false;
  if (raw != nullptr) raw[(*rawlen)++] = static_cast<uint8_t>(x);
  uint64_t v;
  const uint32_t length = Utf8Length(x, &v);
  if (length == 0 || length > max_length) {
    *valid = false;
    return true;
  }
  for (uint32_t i = 1; i < length; ++i) {
    if (!BitBuffer::ReadRawUInt32(bb, &x, 8, read, client_data)) return false;
    if (raw != nullptr) raw[(*rawlen)++] = static_cast<uint8_t>(x);
    if ((x & 0xC0) != 0x80) {
      *valid = false;
      return true;
    }
    v = (v << 6) | (x & 0x3F);
  }
  *val = v;
  *valid = true;
  return true;
}

}  // namespace

bool BitBuffer::ReadUtf8UInt32(BitBuffer* bb, uint32_t* val, BitBufferReadFunction read, void* client_data,
                               uint8_t* raw, uint32_t* rawlen) {
  uint64_t v = 0;
  bool valid = false;
  if (!ReadUtf8(bb, &v, &valid, 6, read, client_data, raw, rawlen)) return false;
  *val = valid ? static_cast<uint32_t>(v) : 0xFFFFFFFFu;
  return true;
}

bool BitBuffer::ReadUtf8UInt64(BitBuffer* bb, uint64_t* val, BitBufferReadFunction read, void* client_data,
                               uint8_t* raw, uint32_t* rawlen) {
  uint64_t v = 0;
  bool valid = false;
  if (!ReadUtf8(bb, &v, &valid, 7, read, client_data, raw, rawlen)) return false;
  *val = valid ? v : 0xFFFFFFFFFFFFFFFFull;
  return true;
}

// --- Writing ---------------------------------------------------------------------------------

bool BitBuffer::WriteZeroes(BitBuffer* bb, uint32_t bits) {
  while (bits > 0) {
    const uint32_t n = bits < 32 ? bits : 32;
    if (!PutBits(bb, 0, n)) return false;
    bits -= n;
  }
  return true;
}

bool BitBuffer::WriteRawUInt32(BitBuffer* bb, uint32_t val, uint32_t bits) {
  return bits <= 32 && PutBits(bb, val, bits);
}

bool BitBuffer::WriteRawInt32(BitBuffer* bb, int32_t val, uint32_t bits) {
  return WriteRawUInt32(bb, static_cast<uint32_t>(val), bits);
}

bool BitBuffer::WriteRawUInt64(BitBuffer* bb, uint64_t val, uint32_t bits) {
  return bits <= 64 && PutBits(bb, val, bits);
}

bool BitBuffer::WriteRawUInt32LittleEndian(BitBuffer* bb, uint32_t val) {
  const uint64_t swapped = (uint64_t{val & 0xFF} << 24) | (uint64_t{(val >> 8) & 0xFF} << 16) |
                           (uint64_t{(val >> 16) & 0xFF} << 8) | ((val >> 24) & 0xFF);
  return PutBits(bb, swapped, 32);
}

bool BitBuffer::WriteByteBlock(BitBuffer* bb, const uint8_t vals[], uint32_t nvals) {
  // Grow once up front so that a failure leaves the buffer untouched.
  if (!EnsureRoom(bb, uint64_t{nvals} * 8u)) return false;
  for (uint32_t i = 0; i < nvals; ++i) PutBits(bb, vals[i], 8);
  return true;
}

bool BitBuffer::WriteUnaryUnsigned(BitBuffer* bb, uint32_t val) {
  if (val < 64) return PutBits(bb, 1, val + 1);
  return EnsureRoom(bb, uint64_t{val} + 1u) && WriteZeroes(bb, val) && PutBits(bb, 1, 1);
}

bool BitBuffer::WriteRiceSigned(BitBuffer* bb, int32_t val, uint32_t parameter) {
  const uint32_t u = (static_cast<uint32_t>(val) << 1) ^ (0u - (static_cast<uint32_t>(val) >> 31));
  const uint32_t msbs = u >> parameter;
  const uint32_t lsbs = parameter == 0 ? 0 : (u & ((1u << parameter) - 1u));
  if (uint64_t{msbs} + parameter + 1u <= 32u) {
    const uint32_t pattern = (1u << parameter) | lsbs;
    return PutBits(bb, pattern, msbs + parameter + 1);
  }
  return EnsureRoom(bb, uint64_t{msbs} + parameter + 1u) && WriteZeroes(bb, msbs) && PutBits(bb, 1, 1) &&
         PutBits(bb, lsbs, parameter);
}

namespace {

bool WriteUtf8(BitBuffer* bb, uint64_t val) {
  if (val < 0x80) return PutBits(bb, val, 8);
  // Payload bits per length: 2 bytes 11 bits, 3: 16, 4: 21, 5: 26, 6: 31, 7: 36.
  uint32_t length = 2;
  while (length < 7 && val >= (uint64_t{1} << (5 * length + 1))) ++length;
  uint8_t out[7];
  for (uint32_t i = length - 1; i > 0; --i) {
    out[i] = static_cast<uint8_t>(0x80 | (val & 0x3F));
    val >>= 6;
  }
  const uint32_t lead_mask = length == 7 ? 0xFE : (0xFF00u >> length) & 0xFF;
  out[0] = static_cast<uint8_t>(lead_mask | val);
  uint64_t packed = 0;
  for (uint32_t i = 0; i < length; ++i) packed = (packed << 8) | out[i];
  return PutBits(bb, packed, length * 8);
}

}  // namespace

bool BitBuffer::WriteUtf8UInt32(BitBuffer* bb, uint32_t val) {
  if (val >= 0x80000000u) return false;
  return WriteUtf8(bb, val);
}

bool BitBuffer::WriteUtf8UInt64(BitBuffer* bb, uint64_t val) {
  if (val >= (uint64_t{1} << 36)) return false;
  return WriteUtf8(bb, val);
}

bool BitBuffer::ZeroPadToByteBoundary(BitBuffer* bb) {
  if (bb->bits == 0) return true;
  return PutBits(bb, 0, 8u - bb->bits);
}
