// CRC tables, computed at compile time from the polynomials, and the MD5 of RFC 1321.
#include "installer/ploven/codec/checksum.h"

#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>

namespace ploven::codec {

namespace {

// Computes the codec's checksums: a CRC-8 and a CRC-16, both starting from zero and working from
// the most significant bit down, and an MD5 digest. The CRC tables are built bit by bit, and
// Crc16UpdateBlock uses tables derived from them to take sixteen bytes per step. The digest keeps
// its state in an Md5Context: Init first, then Update or Accumulate as often as needed, then
// Final. Accumulate packs integer samples into bytes and hands them to Update, which feeds whole
// 64-byte blocks to Transform.
constexpr std::array<uint8_t, 256> MakeCrc8Table() {
  std::array<uint8_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned crc = i;
    // Bits shifted past bit 7 stay in the wider variable, but only bit 7 is tested and the mask
    // below drops the rest. For i = 1, seven shifts give 0x80 and the eighth gives 0x100 ^ 0x07,
    // so the entry is 0x07.
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80) ? ((crc << 1) ^ 0x07) : (crc << 1);
    table[i] = static_cast<uint8_t>(crc & 0xFF);
  }
  return table;
}

constexpr std::array<uint16_t, 256> MakeCrc16Table() {
  std::array<uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    // The byte enters at the top of the 16-bit register, because the high bit is processed first.
    // For i = 1 the value reaches 0x8000 after seven shifts, and the eighth leaves 0x8005.
    unsigned crc = i << 8;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) ? ((crc << 1) ^ 0x8005) : (crc << 1);
    table[i] = static_cast<uint16_t>(crc & 0xFFFF);
  }
  return table;
}

}  // namespace

// Both are constant-initialised, so they are ready before any static constructor runs.
const std::array<uint8_t, 256> Crc8Table = MakeCrc8Table();
const std::array<uint16_t, 256> Crc16Table = MakeCrc16Table();

// The register is as wide as a byte, so each lookup replaces it completely and no shifted
// remainder has to be merged in. Empty input gives 0.
uint8_t crc8(const uint8_t* data, size_t len) {
  uint8_t crc = 0;
  for (size_t i = 0; i < len; ++i) crc = Crc8Table[crc ^ data[i]];
  return crc;
}

uint16_t crc16(const uint8_t* data, size_t len) { return Crc16UpdateBlock(0, data, len); }

namespace {

// Slice-by-16 tables: kCrc16Slices[k][x] is the CRC-16 of byte x followed by k zero bytes.
struct Crc16Slices {
  uint16_t t[16][256];
  constexpr Crc16Slices() : t() {
    const std::array<uint16_t, 256> base = MakeCrc16Table();
    for (unsigned x = 0; x < 256; ++x) t[0][x] = base[x];
    for (unsigned k = 1; k < 16; ++k) {
      for (unsigned x = 0; x < 256; ++x) {
        // Appending a zero byte is one ordinary table step with no data mixed in, so each row
        // follows from the row before. For example t[0][1] is 0x8005, and t[1][1] is 0x0500 ^
        // base[0x80] = 0x0500 ^ 0x8303 = 0x8603.
        const unsigned prev = t[k - 1][x];
        t[k][x] = static_cast<uint16_t>(((prev << 8) ^ base[prev >> 8]) & 0xFFFF);
      }
    }
  }
};
// Built at compile time: 16 rows of 256 two-byte entries, 8 KiB of constant data.
constexpr Crc16Slices kCrc16Slices;

}  // namespace

// Continues from crc, so a long run can be split over several calls by passing each result into
// the next. A length of zero returns crc unchanged.
uint16_t Crc16UpdateBlock(uint16_t crc, const uint8_t* data, size_t len) {
  const auto& t = kCrc16Slices.t;
  unsigned c = crc;
  while (len >= 16) {
    // A CRC is linear under XOR, so each byte's contribution can be looked up separately and
    // combined. The row number is the count of bytes that follow within the block: 15 for data[0],
    // 0 for data[15]. The old 16-bit register overlaps only the first two bytes, so it is folded
    // into those two indexes.
    c = t[15][data[0] ^ (c >> 8)] ^ t[14][data[1] ^ (c & 0xFF)] ^ t[13][data[2]] ^ t[12][data[3]] ^
        t[11][data[4]] ^ t[10][data[5]] ^ t[9][data[6]] ^ t[8][data[7]] ^ t[7][data[8]] ^
        t[6][data[9]] ^ t[5][data[10]] ^ t[4][data[11]] ^ t[3][data[12]] ^ t[2][data[13]] ^
        t[1][data[14]] ^ t[0][data[15]];
    data += 16;
    len -= 16;
  }
  while (len > 0) {
    // The mask keeps c within 16 bits; without it the next c >> 8 could index past the 256
    // entries.
    c = ((c << 8) & 0xFFFF) ^ t[0][(c >> 8) ^ *data++];
    --len;
  }
  return static_cast<uint16_t>(c);
}

// --- MD5 -------------------------------------------------------------------------------------

namespace {

// s must be between 1 and 31, since a shift by 32 is undefined; the steps below use 4 to 23.
inline uint32_t Rotl(uint32_t x, unsigned s) { return (x << s) | (x >> (32 - s)); }

inline uint32_t LoadLittle32(const uint8_t* p) {
  if constexpr (std::endian::native == std::endian::little) {
    // Copied rather than read through a cast pointer, because Update passes the caller's data
    // straight in and it may not be aligned for a 32-bit read.
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  } else {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
  }
}

// One step: a = b + ((a + m[k] + t + f(b, c, d)) <<< s). The sums are grouped so that as little
// as possible waits for b, the result of the step before: F and I take two operations after b,
// G and H one.
#define PLOVEN_MD5_F(a, b, c, d, mk, t, s) \
  a = (b) + Rotl((a) + (mk) + (t) + ((d) ^ ((b) & ((c) ^ (d)))), s)
// The two masked terms never share a set bit, so adding them equals OR-ing them. That lets c & ~d
// be summed before b is ready.
#define PLOVEN_MD5_G(a, b, c, d, mk, t, s) \
  a = (b) + Rotl((a) + (mk) + (t) + ((c) & ~(d)) + ((b) & (d)), s)
#define PLOVEN_MD5_H(a, b, c, d, mk, t, s) a = (b) + Rotl((a) + (mk) + (t) + ((b) ^ ((c) ^ (d))), s)
#define PLOVEN_MD5_I(a, b, c, d, mk, t, s) \
  a = (b) + Rotl((a) + (mk) + (t) + ((c) ^ ((b) | ~(d))), s)
#define PLOVEN_MD5_STEP(f, a, b, c, d, mk, t, s) f(a, b, c, d, mk, t, s)

// The 64 steps written out: four rounds of sixteen, each with its own message word order.
void Transform(uint32_t state[4], const uint8_t block[64]) {
  uint32_t m[16];
  for (int i = 0; i < 16; ++i) m[i] = LoadLittle32(block + 4 * i);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

  // The variables trade roles from step to step instead of having their values moved: the one
  // written here is passed as b in the next step. After four steps the roles are back where they
  // began.
  PLOVEN_MD5_STEP(PLOVEN_MD5_F, a, b, c, d, m[0], 0xd76aa478, 7);
  PLOVEN_MD5_STEP(PLOVEN_MD5_F, d, a, b, c, m[1], 0xe8c7b756, 12);
  PLOVEN_MD5_STEP(PLOVEN_MD5_F, c, d, a, b, m[2], 0x242070db, 17);
  PLOVEN_MD5_STEP(PLOVEN_MD5_F, b, c, d, a, m[3], 0xc1bdceee, 22);
  PLOVEN_MD5_STEP(PLOVEN_MD5_F, a, b, c, d, m[4], 0xf57c0faf, 7);
  PLOVEN_MD5_STEP(PLOVEN_MD5_F, d, a, b, c, m[5], 0x4787c62a, 12);
  PLOVEN_MD5_STEP(PLOVEN_MD5_F, c, d, a, b, m[6], 0xa8304613, 17);
  PLOVEN_MD5_STEP(PLOVEN_MD5_F, b, c, d, a, m[7], 0xfd469501, 22);
  PLOVEN_MD5_STEP(PLOVEN_MD5_F, a, b, c, d, m[8], 0x698098d8, 7);
  PLOVEN_MD5_STEP(PLOVEN_MD5_F, d, a, b, c, m[9], 0x8b44f7af, 12);
  PLOVEN_MD5_STEP(PLOVEN_MD5_F, c, d, a, b, m[10], 0xffff5bb1, 17);
  PLOVEN_MD5_STEP(PLOVEN_MD5_F, b, c, d, a, m[11], 0x895cd7be, 22);
  PLOVEN_MD5_STEP(PLOVEN_MD5_F, a, b, c, d, m[12], 0x6b901122, 7);
  PLOVEN_MD5_STEP(PLOVEN_MD5_F, d, a, b, c, m[13], 0xfd987193, 12);
  PLOVEN_MD5_STEP(PLOVEN_MD5_F, c, d, a, b, m[14], 0xa679438e, 17);
  PLOVEN_MD5_STEP(PLOVEN_MD5_F, b, c, d, a, m[15], 0x49b40821, 22);

  // The word index now advances by 5 modulo 16, starting at 1.
  PLOVEN_MD5_STEP(PLOVEN_MD5_G, a, b, c, d, m[1], 0xf61e2562, 5);
  PLOVEN_MD5_STEP(PLOVEN_MD5_G, d, a, b, c, m[6], 0xc040b340, 9);
  PLOVEN_MD5_STEP(PLOVEN_MD5_G, c, d, a, b, m[11], 0x265e5a51, 14);
  PLOVEN_MD5_STEP(PLOVEN_MD5_G, b, c, d, a, m[0], 0xe9b6c7aa, 20);
  PLOVEN_MD5_STEP(PLOVEN_MD5_G, a, b, c, d, m[5], 0xd62f105d, 5);
  PLOVEN_MD5_STEP(PLOVEN_MD5_G, d, a, b, c, m[10], 0x02441453, 9);
  PLOVEN_MD5_STEP(PLOVEN_MD5_G, c, d, a, b, m[15], 0xd8a1e681, 14);
  PLOVEN_MD5_STEP(PLOVEN_MD5_G, b, c, d, a, m[4], 0xe7d3fbc8, 20);
  PLOVEN_MD5_STEP(PLOVEN_MD5_G, a, b, c, d, m[9], 0x21e1cde6, 5);
  PLOVEN_MD5_STEP(PLOVEN_MD5_G, d, a, b, c, m[14], 0xc33707d6, 9);
  PLOVEN_MD5_STEP(PLOVEN_MD5_G, c, d, a, b, m[3], 0xf4d50d87, 14);
  PLOVEN_MD5_STEP(PLOVEN_MD5_G, b, c, d, a, m[8], 0x455a14ed, 20);
  PLOVEN_MD5_STEP(PLOVEN_MD5_G, a, b, c, d, m[13], 0xa9e3e905, 5);
  PLOVEN_MD5_STEP(PLOVEN_MD5_G, d, a, b, c, m[2], 0xfcefa3f8, 9);
  PLOVEN_MD5_STEP(PLOVEN_MD5_G, c, d, a, b, m[7], 0x676f02d9, 14);
  PLOVEN_MD5_STEP(PLOVEN_MD5_G, b, c, d, a, m[12], 0x8d2a4c8a, 20);

  // Here the index advances by 3 modulo 16, starting at 5.
  PLOVEN_MD5_STEP(PLOVEN_MD5_H, a, b, c, d, m[5], 0xfffa3942, 4);
  PLOVEN_MD5_STEP(PLOVEN_MD5_H, d, a, b, c, m[8], 0x8771f681, 11);
  PLOVEN_MD5_STEP(PLOVEN_MD5_H, c, d, a, b, m[11], 0x6d9d6122, 16);
  PLOVEN_MD5_STEP(PLOVEN_MD5_H, b, c, d, a, m[14], 0xfde5380c, 23);
  PLOVEN_MD5_STEP(PLOVEN_MD5_H, a, b, c, d, m[1], 0xa4beea44, 4);
  PLOVEN_MD5_STEP(PLOVEN_MD5_H, d, a, b, c, m[4], 0x4bdecfa9, 11);
  PLOVEN_MD5_STEP(PLOVEN_MD5_H, c, d, a, b, m[7], 0xf6bb4b60, 16);
  PLOVEN_MD5_STEP(PLOVEN_MD5_H, b, c, d, a, m[10], 0xbebfbc70, 23);
  PLOVEN_MD5_STEP(PLOVEN_MD5_H, a, b, c, d, m[13], 0x289b7ec6, 4);
  PLOVEN_MD5_STEP(PLOVEN_MD5_H, d, a, b, c, m[0], 0xeaa127fa, 11);
  PLOVEN_MD5_STEP(PLOVEN_MD5_H, c, d, a, b, m[3], 0xd4ef3085, 16);
  PLOVEN_MD5_STEP(PLOVEN_MD5_H, b, c, d, a, m[6], 0x04881d05, 23);
  PLOVEN_MD5_STEP(PLOVEN_MD5_H, a, b, c, d, m[9], 0xd9d4d039, 4);
  PLOVEN_MD5_STEP(PLOVEN_MD5_H, d, a, b, c, m[12], 0xe6db99e5, 11);
  PLOVEN_MD5_STEP(PLOVEN_MD5_H, c, d, a, b, m[15], 0x1fa27cf8, 16);
  PLOVEN_MD5_STEP(PLOVEN_MD5_H, b, c, d, a, m[2], 0xc4ac5665, 23);

  // Here the index advances by 7 modulo 16, starting at 0.
  PLOVEN_MD5_STEP(PLOVEN_MD5_I, a, b, c, d, m[0], 0xf4292244, 6);
  PLOVEN_MD5_STEP(PLOVEN_MD5_I, d, a, b, c, m[7], 0x432aff97, 10);
  PLOVEN_MD5_STEP(PLOVEN_MD5_I, c, d, a, b, m[14], 0xab9423a7, 15);
  PLOVEN_MD5_STEP(PLOVEN_MD5_I, b, c, d, a, m[5], 0xfc93a039, 21);
  PLOVEN_MD5_STEP(PLOVEN_MD5_I, a, b, c, d, m[12], 0x655b59c3, 6);
  PLOVEN_MD5_STEP(PLOVEN_MD5_I, d, a, b, c, m[3], 0x8f0ccc92, 10);
  PLOVEN_MD5_STEP(PLOVEN_MD5_I, c, d, a, b, m[10], 0xffeff47d, 15);
  PLOVEN_MD5_STEP(PLOVEN_MD5_I, b, c, d, a, m[1], 0x85845dd1, 21);
  PLOVEN_MD5_STEP(PLOVEN_MD5_I, a, b, c, d, m[8], 0x6fa87e4f, 6);
  PLOVEN_MD5_STEP(PLOVEN_MD5_I, d, a, b, c, m[15], 0xfe2ce6e0, 10);
  PLOVEN_MD5_STEP(PLOVEN_MD5_I, c, d, a, b, m[6], 0xa3014314, 15);
  PLOVEN_MD5_STEP(PLOVEN_MD5_I, b, c, d, a, m[13], 0x4e0811a1, 21);
  PLOVEN_MD5_STEP(PLOVEN_MD5_I, a, b, c, d, m[4], 0xf7537e82, 6);
  PLOVEN_MD5_STEP(PLOVEN_MD5_I, d, a, b, c, m[11], 0xbd3af235, 10);
  PLOVEN_MD5_STEP(PLOVEN_MD5_I, c, d, a, b, m[2], 0x2ad7d2bb, 15);
  PLOVEN_MD5_STEP(PLOVEN_MD5_I, b, c, d, a, m[9], 0xeb86d391, 21);

  // The block's result is added to the state it started from, modulo 2^32, which chains the blocks
  // together.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

#undef PLOVEN_MD5_STEP
#undef PLOVEN_MD5_I
#undef PLOVEN_MD5_H
#undef PLOVEN_MD5_G
#undef PLOVEN_MD5_F

}  // namespace

// Needed before every new message, also after Final, which leaves the old state words and byte
// count in place.
void Md5Context::Init(Md5Context* ctx) {
  ctx->buf[0] = 0x67452301;
  ctx->buf[1] = 0xefcdab89;
  ctx->buf[2] = 0x98badcfe;
  ctx->buf[3] = 0x10325476;
  ctx->bytes[0] = 0;
  ctx->bytes[1] = 0;
  std::memset(ctx->in, 0, sizeof(ctx->in));
  ctx->packing.Reset();
}

void Md5Context::Update(Md5Context* ctx, const uint8_t* data, size_t len) {
  // The low six bits of the running byte count tell how much of ctx->in is filled, so this must be
  // read before the count is advanced.
  size_t used = ctx->bytes[0] & 63;
  const uint64_t count = ((uint64_t{ctx->bytes[1]} << 32) | ctx->bytes[0]) + len;
  ctx->bytes[0] = static_cast<uint32_t>(count);
  ctx->bytes[1] = static_cast<uint32_t>(count >> 32);
  if (used > 0) {
    // Tops up a partly filled block first. With 60 bytes held and 10 arriving, 4 complete the
    // block and the other 6 end up at the start of ctx->in.
    const size_t take = len < 64 - used ? len : 64 - used;
    std::memcpy(ctx->in + used, data, take);
    used += take;
    data += take;
    len -= take;
    if (used < 64) return;
    Transform(ctx->buf, ctx->in);
  }
  // Whole blocks are hashed directly from the caller's memory without passing through ctx->in.
  while (len >= 64) {
    Transform(ctx->buf, data);
    data += 64;
    len -= 64;
  }
  if (len > 0) std::memcpy(ctx->in, data, len);
}

void Md5Context::Final(uint8_t digest[16], Md5Context* ctx) {
  // The length in bits must be taken before padding, because the Update calls below advance the
  // byte count too.
  const uint64_t bit_count = ((uint64_t{ctx->bytes[1]} << 32) | ctx->bytes[0]) * 8u;
  uint8_t pad[72];
  const size_t used = ctx->bytes[0] & 63;
  // Pads to 56 bytes modulo 64, leaving room for the 8 length bytes. The result is 1 to 64, so the
  // 0x80 marker always fits: 55 bytes held give 1, while 56 give 64 and spill into another block.
  // A 3-byte message gets 53, and 3 + 53 + 8 = 64.
  const size_t pad_len = (used < 56) ? (56 - used) : (120 - used);
  std::memset(pad, 0, sizeof(pad));
  pad[0] = 0x80;
  uint8_t length_bytes[8];
  for (int i = 0; i < 8; ++i) length_bytes[i] = static_cast<uint8_t>(bit_count >> (8 * i));
  Update(ctx, pad, pad_len);
  // These bytes, lowest first, complete the last block, so this call runs the final Transform and
  // the state is ready to be read out.
  Update(ctx, length_bytes, 8);
  for (int i = 0; i < 4; ++i) {
    for (int k = 0; k < 4; ++k) digest[4 * i + k] = static_cast<uint8_t>(ctx->buf[i] >> (8 * k));
  }
  ctx->packing.Reset();
  std::memset(ctx->in, 0, sizeof(ctx->in));
}

// Hashes the samples interleaved by channel, each as its low bytes_per_sample bytes in
// little-endian order whatever the processor. When it returns false, nothing has been added to the
// digest.
bool Md5Context::Accumulate(Md5Context* ctx, const int32_t* const signal[], uint32_t channels,
                            uint32_t samples, uint32_t bytes_per_sample) {
  const uint64_t needed64 = uint64_t{channels} * samples * bytes_per_sample;
  // With no channels, samples or bytes there is nothing to hash, and signal is not touched.
  if (needed64 == 0) return true;
  if (bytes_per_sample > 4 || needed64 > SIZE_MAX / 2) return false;
  const auto needed = static_cast<size_t>(needed64);
  // The packing buffer is kept between calls and replaced only when too small. It can therefore be
  // larger than this call needs, which is why Update is given needed and not the buffer's size.
  if (ctx->packing.size() < needed && !ctx->packing.Allocate(needed)) {
    ctx->packing.Reset();
    return false;
  }
  uint8_t* out = ctx->packing.get();
  if (bytes_per_sample == 2 && channels == 2) {
    const int32_t* left = signal[0];
    const int32_t* right = signal[1];
    for (uint32_t i = 0; i < samples; ++i) {
      const auto l = static_cast<uint32_t>(left[i]);
      const auto r = static_cast<uint32_t>(right[i]);
      if constexpr (std::endian::native == std::endian::little) {
        // The mask stops the sign bits of a negative left sample from overwriting the right one.
        // Left 1 and right -2 give 0xFFFE0001, stored as 01 00 FE FF.
        const uint32_t pair = (l & 0xFFFFu) | (r << 16);
        std::memcpy(out, &pair, 4);
      } else {
        out[0] = static_cast<uint8_t>(l);
        out[1] = static_cast<uint8_t>(l >> 8);
        out[2] = static_cast<uint8_t>(r);
        out[3] = static_cast<uint8_t>(r >> 8);
      }
      out += 4;
    }
  } else if (bytes_per_sample == 2 && channels == 1) {
    const int32_t* mono = signal[0];
    for (uint32_t i = 0; i < samples; ++i) {
      const auto v = static_cast<uint32_t>(mono[i]);
      out[0] = static_cast<uint8_t>(v);
      out[1] = static_cast<uint8_t>(v >> 8);
      out += 2;
    }
  } else {
    for (uint32_t i = 0; i < samples; ++i) {
      for (uint32_t c = 0; c < channels; ++c) {
        const auto v = static_cast<uint32_t>(signal[c][i]);
        // Converting to unsigned first keeps the two's complement pattern, so a 3-byte -2 is
        // written as FE FF FF. The limit of 4 bytes checked above keeps the shift below 32.
        for (uint32_t b = 0; b < bytes_per_sample; ++b) *out++ = static_cast<uint8_t>(v >> (8 * b));
      }
    }
  }
  Update(ctx, ctx->packing.get(), needed);
  return true;
}

}  // namespace ploven::codec
