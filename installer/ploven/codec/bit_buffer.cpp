// Bit buffer: refills from the client, field readers with the read CRC-16 (brought up to date
// a run of bytes at a time), the block readers of Rice codes and raw fields (the decoder's hot
// loops) and the writers of the encoder side.
#include "installer/ploven/codec/bit_buffer.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <cpuid.h>
#endif

#include "installer/ploven/codec/checksum.h"
#include "installer/ploven/codec/utf8.h"

namespace ploven::codec {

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
inline uint32_t AvailableBits(const BitBuffer* bb) {
  return bb->bytes * 8u - bb->total_consumed_bits;
}

bool Grow(BitBuffer* bb, uint32_t new_capacity) {
  OwnedArray<uint8_t> storage;
  if (!storage.AllocateZeroed(new_capacity)) return false;
  if (bb->buffer) {
    uint32_t held = bb->bytes + (bb->bits ? 1u : 0u);
    if (held > new_capacity) held = new_capacity;
    std::memcpy(storage.get(), bb->buffer.get(), held);
  }
  bb->buffer = std::move(storage);
  bb->capacity = new_capacity;
  if (bb->bytes > new_capacity) {
    bb->bytes = new_capacity;
    bb->bits = 0;
    bb->total_bits = new_capacity * 8u;
  }
  return true;
}

// Brings the read CRC-16 up to the consumed position.
inline void SettleCrc(const BitBuffer* bb) {
  if (bb->consumed_bytes > bb->crc_bytes) {
    bb->read_crc16 = Crc16UpdateBlock(bb->read_crc16, bb->buffer.get() + bb->crc_bytes,
                                      bb->consumed_bytes - bb->crc_bytes);
    bb->crc_bytes = bb->consumed_bytes;
  }
}

// The 8 bytes at p as a big-endian number.
inline uint64_t LoadBig64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return v;
}

// Moves the unconsumed bytes to the front and asks the client for more.
bool Refill(BitBuffer* bb, BitBufferReadFunction read, void* client_data) {
  if (bb->consumed_bytes > 0) {
    SettleCrc(bb);
    const uint32_t keep = bb->bytes - bb->consumed_bytes + (bb->bits ? 1u : 0u);
    std::memmove(bb->buffer.get(), bb->buffer.get() + bb->consumed_bytes, keep);
    std::memset(bb->buffer.get() + keep, 0, bb->consumed_bytes);
    bb->bytes -= bb->consumed_bytes;
    bb->total_bits = bb->bytes * 8u + bb->bits;
    bb->consumed_bytes = 0;
    bb->crc_bytes = 0;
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
  if (!read(bb->buffer.get() + bb->bytes, &requested, client_data)) return false;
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

// Takes n (1 to 64) bits that are known to be held.
inline uint64_t TakeBits(BitBuffer* bb, uint32_t n) {
  const uint32_t pos = bb->consumed_bytes;
  const uint32_t bit = bb->consumed_bits;
  uint64_t v;
  if (n <= 56 && bb->bytes - pos >= 8) {
    v = (LoadBig64(bb->buffer.get() + pos) << bit) >> (64u - n);
  } else {
    v = 0;
    uint32_t p = pos;
    uint32_t b = bit;
    uint32_t need = n;
    while (need > 0) {
      const uint32_t left = 8u - b;
      const uint32_t take = need < left ? need : left;
      v = (v << take) | ((bb->buffer[p] >> (left - take)) & ((1u << take) - 1u));
      b += take;
      need -= take;
      if (b == 8) {
        ++p;
        b = 0;
      }
    }
  }
  const uint32_t through = bit + n;
  bb->consumed_bytes = pos + (through >> 3);
  bb->consumed_bits = through & 7u;
  bb->total_consumed_bits += n;
  return v;
}

// Reading Rice codes a word at a time. The reservoir's top `held` bits are the next bits of
// the stream and every bit below them is either zero or the stream bit that belongs there, so
// topping it up is an OR of the eight bytes at `next` (the byte holding the first bit not held),
// with no branch; after it at least 56 bits are held.
struct RiceReservoir {
  uint64_t bits;
  uint32_t held;
  uint32_t next;
};

// Decodes up to count codes and returns how many; stops early at a code longer than a full
// reservoir (a quotient of 56 or more). The caller makes sure that count top-ups stay inside
// the stored bytes: each one moves `next` on by at most 7 bytes.
//
// A code is z zeros, a one and the parameter bits of the remainder r, for u = (z << parameter)
// | r: it takes z + parameter + 1 bits, and its last parameter + 1 bits are (1 << parameter) |
// r, so u = (z - 1) * 2^parameter + those bits (in wrapping arithmetic). The reservoir is
// topped up before every other code: two codes usually fit in the 56 bits it then holds, and
// when the second does not it is decoded again after the next top-up.
//
// kCountInstruction: the processor counts leading zeros in one quick instruction. Without one
// the count is a slow bit scan, so the zeros are then counted from the top byte by table as
// long as it holds the one, which it does for the short quotients that are the rule.
template <bool kCountInstruction>
#if defined(__GNUC__)
[[gnu::always_inline]]
#endif
inline uint32_t
DecodeRiceRunWith(const uint8_t* storage, RiceReservoir* state, int32_t* out, uint32_t count,
                  uint32_t parameter) {
  uint64_t bits = state->bits;
  uint32_t held = state->held;
  const uint8_t* next = storage + state->next;
  const uint32_t scale = 1u << parameter;
  const uint32_t after_zeros = parameter + 1u;
  const uint32_t tail_shift = 63u - parameter;
  uint32_t done = 0;
  // The lowest bit set keeps the count defined: an all-zero reservoir reads as a code too long
  // to be held.
  auto decode = [&](uint32_t* u) {
    uint32_t zeros;
    if constexpr (kCountInstruction) {
      zeros = static_cast<uint32_t>(std::countl_zero(bits | 1u));
    } else {
      const auto first = static_cast<uint32_t>(bits >> 56);
      zeros =
          first != 0 ? kLeadingZeros.v[first] : static_cast<uint32_t>(std::countl_zero(bits | 1u));
    }
    const uint32_t used = zeros + after_zeros;
    if (used > held) return false;
    const uint64_t from_one = bits << zeros;
    *u = (zeros - 1u) * scale + static_cast<uint32_t>(from_one >> tail_shift);
    bits = from_one << after_zeros;
    held -= used;
    return true;
  };
  while (done < count) {
    bits |= LoadBig64(next) >> held;
    next += (63u - held) >> 3;
    held |= 56u;
    uint32_t u;
    if (!decode(&u)) break;
    out[done] = static_cast<int32_t>((u >> 1) ^ (0u - (u & 1u)));
    if (++done == count) break;
    if (!decode(&u)) continue;
    out[done] = static_cast<int32_t>((u >> 1) ^ (0u - (u & 1u)));
    ++done;
  }
  state->bits = bits;
  state->held = held;
  state->next = static_cast<uint32_t>(next - storage);
  return done;
}

uint32_t DecodeRiceRunPortable(const uint8_t* storage, RiceReservoir* state, int32_t* out,
                               uint32_t count, uint32_t parameter) {
  return DecodeRiceRunWith<false>(storage, state, out, count, parameter);
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// The same compiled for processors with the LZCNT instruction, used when this one has it.
__attribute__((target("lzcnt"))) uint32_t DecodeRiceRunLzcnt(const uint8_t* storage,
                                                             RiceReservoir* state, int32_t* out,
                                                             uint32_t count, uint32_t parameter) {
  return DecodeRiceRunWith<true>(storage, state, out, count, parameter);
}

bool HasLzcnt() {
  unsigned eax, ebx, ecx, edx;
  return __get_cpuid(0x80000001u, &eax, &ebx, &ecx, &edx) && (ecx & bit_LZCNT) != 0;
}

uint32_t DecodeRiceRun(const uint8_t* storage, RiceReservoir* state, int32_t* out, uint32_t count,
                       uint32_t parameter) {
  static const bool has_lzcnt = HasLzcnt();
  return has_lzcnt ? DecodeRiceRunLzcnt(storage, state, out, count, parameter)
                   : DecodeRiceRunPortable(storage, state, out, count, parameter);
}
#else
uint32_t DecodeRiceRun(const uint8_t* storage, RiceReservoir* state, int32_t* out, uint32_t count,
                       uint32_t parameter) {
  return DecodeRiceRunPortable(storage, state, out, count, parameter);
}
#endif

// Makes room for n more bits, growing to the larger of twice the capacity and the capacity
// plus n / 8 + 2 bytes.
bool EnsureRoom(BitBuffer* bb, uint64_t n) {
  const uint64_t needed = uint64_t{bb->bytes} + (bb->bits + n + 7u) / 8u + 1u;
  if (bb->buffer && needed <= bb->capacity) return true;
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

BitBuffer* BitBuffer::New() { return new (std::nothrow) BitBuffer(); }

void BitBuffer::Delete(BitBuffer* bb) {
  if (bb == nullptr) return;
  Free(bb);
  delete bb;
}

bool BitBuffer::Init(BitBuffer* bb) {
  bb->buffer.Reset();
  bb->capacity = 0;
  bb->bytes = bb->bits = bb->total_bits = 0;
  bb->consumed_bytes = bb->consumed_bits = bb->total_consumed_bits = 0;
  bb->read_crc16 = 0;
  bb->crc_bytes = 0;
  return Clear(bb);
}

void BitBuffer::Free(BitBuffer* bb) {
  bb->buffer.Reset();
  bb->capacity = 0;
  bb->bytes = bb->bits = bb->total_bits = 0;
  bb->consumed_bytes = bb->consumed_bits = bb->total_consumed_bits = 0;
  bb->read_crc16 = 0;
  bb->crc_bytes = 0;
}

bool BitBuffer::Clear(BitBuffer* bb) {
  if (!bb->buffer) {
    if (!bb->buffer.AllocateZeroed(kDefaultCapacity)) return false;
    bb->capacity = kDefaultCapacity;
  } else {
    std::memset(bb->buffer.get(), 0, bb->bytes + (bb->bits ? 1u : 0u));
  }
  bb->bytes = bb->bits = bb->total_bits = 0;
  bb->consumed_bytes = bb->consumed_bits = bb->total_consumed_bits = 0;
  bb->crc_bytes = 0;
  return true;
}

void BitBuffer::ResetReadCrc16(BitBuffer* bb, uint16_t seed) {
  bb->read_crc16 = seed;
  bb->crc_bytes = bb->consumed_bytes;
}

uint16_t BitBuffer::GetReadCrc16(const BitBuffer* bb) {
  SettleCrc(bb);
  return bb->read_crc16;
}
uint16_t BitBuffer::GetWriteCrc16(const BitBuffer* bb) {
  return crc16(bb->buffer.get(), bb->bytes);
}
uint8_t BitBuffer::GetWriteCrc8(const BitBuffer* bb) { return crc8(bb->buffer.get(), bb->bytes); }
bool BitBuffer::IsConsumedByteAligned(const BitBuffer* bb) { return bb->consumed_bits == 0; }
uint32_t BitBuffer::BitsLeftForByteAlignment(const BitBuffer* bb) { return 8u - bb->consumed_bits; }

uint32_t BitBuffer::GetInputBytesUnconsumed(const BitBuffer* bb) {
  return (bb->total_bits - bb->total_consumed_bits) / 8u;
}

void BitBuffer::GetBuffer(const BitBuffer* bb, const uint8_t** buffer, size_t* bytes) {
  *buffer = bb->buffer.get() + bb->consumed_bytes;
  *bytes = bb->bytes - bb->consumed_bytes;
}

// --- Reading ---------------------------------------------------------------------------------

bool BitBuffer::ReadRawUInt32(BitBuffer* bb, uint32_t* val, uint32_t bits,
                              BitBufferReadFunction read, void* client_data) {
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

bool BitBuffer::ReadRawUInt64(BitBuffer* bb, uint64_t* val, uint32_t bits,
                              BitBufferReadFunction read, void* client_data) {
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
  SettleCrc(bb);
  while (nvals > 0) {
    uint32_t available = bb->bytes - bb->consumed_bytes;
    if (available == 0) {
      if (!Refill(bb, read, client_data)) return false;
      continue;
    }
    const uint32_t take = nvals < available ? nvals : available;
    if (val != nullptr) {
      std::memcpy(val, bb->buffer.get() + bb->consumed_bytes, take);
      val += take;
    }
    bb->consumed_bytes += take;
    bb->crc_bytes = bb->consumed_bytes;
    bb->total_consumed_bits += take * 8u;
    nvals -= take;
  }
  return true;
}

bool BitBuffer::SkipBitsNoCrc(BitBuffer* bb, uint32_t bits, BitBufferReadFunction read,
                              void* client_data) {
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

bool BitBuffer::ReadUnaryUnsigned(BitBuffer* bb, uint32_t* val, BitBufferReadFunction read,
                                  void* client_data) {
  uint32_t count = 0;
  for (;;) {
    if (!Ensure(bb, 1, read, client_data)) return false;
    const uint8_t byte = bb->buffer[bb->consumed_bytes];
    const uint32_t rest = static_cast<uint8_t>(byte << bb->consumed_bits);
    const uint32_t left = 8u - bb->consumed_bits;
    if (rest == 0) {
      count += left;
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
      ++bb->consumed_bytes;
      bb->consumed_bits = 0;
    }
    *val = count;
    return true;
  }
}

namespace {

using DecodeRiceRunFunction = uint32_t (*)(const uint8_t*, RiceReservoir*, int32_t*, uint32_t,
                                           uint32_t);

// The block reader around a fast form: runs of codes from the stored bytes, and a code a byte
// at a time where a run cannot go (near the end of the stored bytes, or a very long code).
bool ReadRiceBlock(BitBuffer* bb, int32_t vals[], uint32_t nvals, uint32_t parameter,
                   BitBufferReadFunction read, void* client_data,
                   DecodeRiceRunFunction decode_run) {
  uint32_t i = 0;
  while (i < nvals) {
    const uint32_t end = bb->bytes;
    const uint32_t first = bb->consumed_bytes;
    if (end - first >= 16) {
      const uint32_t bit = bb->consumed_bits;
      RiceReservoir reservoir;
      reservoir.bits = LoadBig64(bb->buffer.get() + first) << bit;
      reservoir.held = 56u - bit;
      reservoir.next = first + 7u;
      const uint32_t last_load = end - 8u;  // the last place eight bytes can be loaded from
      while (i < nvals && reservoir.next <= last_load) {
        // Each top-up moves `next` on by at most 7 bytes, and a run tops up at most once a code.
        const uint32_t budget = (last_load - reservoir.next) / 7u + 1u;
        const uint32_t count = nvals - i < budget ? nvals - i : budget;
        const uint32_t done = decode_run(bb->buffer.get(), &reservoir, vals + i, count, parameter);
        i += done;
        if (done < count) break;  // a code longer than the reservoir holds
      }
      // The first bit not consumed is `held` bits before byte `next`.
      const uint32_t position = reservoir.next * 8u - reservoir.held;
      bb->total_consumed_bits += position - (first * 8u + bit);
      bb->consumed_bytes = position >> 3;
      bb->consumed_bits = position & 7u;
      if (i == nvals) break;
    }

    // One code a byte at a time, asking the client for more as needed.
    uint32_t q = 0;
    for (;;) {
      if (bb->consumed_bytes >= bb->bytes) {
        if (!Refill(bb, read, client_data)) return false;
        continue;
      }
      const uint32_t rest =
          static_cast<uint8_t>(bb->buffer[bb->consumed_bytes] << bb->consumed_bits);
      if (rest == 0) {
        const uint32_t left = 8u - bb->consumed_bits;
        q += left;
        bb->total_consumed_bits += left;
        ++bb->consumed_bytes;
        bb->consumed_bits = 0;
        continue;
      }
      const uint32_t zeros = kLeadingZeros.v[rest];
      q += zeros;
      bb->consumed_bits += zeros + 1;
      bb->total_consumed_bits += zeros + 1;
      if (bb->consumed_bits == 8) {
        ++bb->consumed_bytes;
        bb->consumed_bits = 0;
      }
      break;
    }
    uint32_t r = 0;
    uint32_t need = parameter;
    while (need > 0) {
      if (bb->consumed_bytes >= bb->bytes) {
        if (!Refill(bb, read, client_data)) return false;
        continue;
      }
      const uint8_t byte = bb->buffer[bb->consumed_bytes];
      const uint32_t left = 8u - bb->consumed_bits;
      const uint32_t take = need < left ? need : left;
      r = (r << take) | ((byte >> (left - take)) & ((1u << take) - 1u));
      bb->consumed_bits += take;
      bb->total_consumed_bits += take;
      need -= take;
      if (bb->consumed_bits == 8) {
        ++bb->consumed_bytes;
        bb->consumed_bits = 0;
      }
    }
    const uint32_t u = (q << parameter) | r;
    vals[i++] = static_cast<int32_t>((u >> 1) ^ (0u - (u & 1u)));
  }
  return true;
}

}  // namespace

bool BitBuffer::ReadRiceSignedBlock(BitBuffer* bb, int32_t vals[], uint32_t nvals,
                                    uint32_t parameter, BitBufferReadFunction read,
                                    void* client_data) {
  return ReadRiceBlock(bb, vals, nvals, parameter, read, client_data, DecodeRiceRun);
}

bool BitBuffer::ReadRiceSignedBlockPortable(BitBuffer* bb, int32_t vals[], uint32_t nvals,
                                            uint32_t parameter, BitBufferReadFunction read,
                                            void* client_data) {
  return ReadRiceBlock(bb, vals, nvals, parameter, read, client_data, DecodeRiceRunPortable);
}

bool BitBuffer::ReadRawInt32Block(BitBuffer* bb, int32_t vals[], uint32_t nvals, uint32_t bits,
                                  BitBufferReadFunction read, void* client_data) {
  if (bits == 0 || bits > 32) {
    for (uint32_t i = 0; i < nvals; ++i) {
      if (!ReadRawInt32(bb, &vals[i], bits, read, client_data)) return false;
    }
    return true;
  }
  const uint32_t drop = 64u - bits;
  uint32_t i = 0;
  while (i < nvals) {
    // Straight from the stored bytes while a whole field lies in the next eight.
    uint32_t pos = bb->consumed_bytes;
    uint32_t bit = bb->consumed_bits;
    const uint8_t* const storage = bb->buffer.get();
    const uint32_t end = bb->bytes;
    const uint32_t start = i;
    while (i < nvals && end - pos >= 8) {
      const uint64_t window = LoadBig64(storage + pos) << bit;
      vals[i++] = static_cast<int32_t>(static_cast<int64_t>(window) >> drop);
      const uint32_t through = bit + bits;
      pos += through >> 3;
      bit = through & 7u;
    }
    bb->consumed_bytes = pos;
    bb->consumed_bits = bit;
    bb->total_consumed_bits += (i - start) * bits;
    if (i == nvals) break;
    if (!ReadRawInt32(bb, &vals[i], bits, read, client_data)) return false;
    ++i;
  }
  return true;
}

namespace {

// Reads a coded number of at most max_length bytes; *valid tells whether it was well formed.
bool ReadUtf8(BitBuffer* bb, uint64_t* val, bool* valid, uint32_t max_length,
              BitBufferReadFunction read, void* client_data, uint8_t* raw, uint32_t* rawlen) {
  uint32_t x;
  if (!BitBuffer::ReadRawUInt32(bb, &x, 8, read, client_data)) return false;
  if (raw != nullptr) raw[(*rawlen)++] = static_cast<uint8_t>(x);
  uint64_t v;
  const uint32_t length = Utf8LeadLength(x, &v);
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

bool BitBuffer::ReadUtf8UInt32(BitBuffer* bb, uint32_t* val, BitBufferReadFunction read,
                               void* client_data, uint8_t* raw, uint32_t* rawlen) {
  uint64_t v = 0;
  bool valid = false;
  if (!ReadUtf8(bb, &v, &valid, 6, read, client_data, raw, rawlen)) return false;
  *val = valid ? static_cast<uint32_t>(v) : 0xFFFFFFFFu;
  return true;
}

bool BitBuffer::ReadUtf8UInt64(BitBuffer* bb, uint64_t* val, BitBufferReadFunction read,
                               void* client_data, uint8_t* raw, uint32_t* rawlen) {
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
  return EnsureRoom(bb, uint64_t{msbs} + parameter + 1u) && WriteZeroes(bb, msbs) &&
         PutBits(bb, 1, 1) && PutBits(bb, lsbs, parameter);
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

}  // namespace ploven::codec
