// CRC tables, computed at compile time from the polynomials, and the MD5 of RFC 1321.
#include "installer/ploven/codec/checksum.h"

#include <array>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::array<uint8_t, 256> MakeCrc8Table() {
  std::array<uint8_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned crc = i;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80) ? ((crc << 1) ^ 0x07) : (crc << 1);
    table[i] = static_cast<uint8_t>(crc & 0xFF);
  }
  return table;
}

constexpr std::array<uint16_t, 256> MakeCrc16Table() {
  std::array<uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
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

uint8_t crc8(const uint8_t* data, size_t len) {
  uint8_t crc = 0;
  for (size_t i = 0; i < len; ++i) crc = Crc8Table[crc ^ data[i]];
  return crc;
}

uint16_t crc16(const uint8_t* data, size_t len) {
  uint16_t crc = 0;
  for (size_t i = 0; i < len; ++i) crc = Crc16Update(crc, data[i]);
  return crc;
}

// --- MD5 -------------------------------------------------------------------------------------

namespace {

inline uint32_t Rotl(uint32_t x, unsigned s) { return (x << s) | (x >> (32 - s)); }

constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
constexpr unsigned kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

#define PLOVEN_MD5_F(x, y, z) (z ^ (x & (y ^ z)))
#define PLOVEN_MD5_G(x, y, z) (y ^ (z & (x ^ y)))
#define PLOVEN_MD5_H(x, y, z) (x ^ y ^ z)
#define PLOVEN_MD5_I(x, y, z) (y ^ (x | ~z))
#define PLOVEN_MD5_STEP(f, a, b, c, d, k, i) a = b + Rotl(a + f(b, c, d) + m[k] + kSine[i], kShift[i])

// The 64 steps written out: four rounds of sixteen, each with its own message word order.
void Transform(uint32_t state[4], const uint8_t block[64]) {
  uint32_t m[16];
  for (int i = 0; i < 16; ++i) {
    m[i] = uint32_t{block[4 * i]} | (uint32_t{block[4 * i + 1]} << 8) | (uint32_t{block[4 * i + 2]} << 16) |
           (uint32_t{block[4 * i + 3]} << 24);
  }
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (int i = 0; i < 16; i += 4) {
    PLOVEN_MD5_STEP(PLOVEN_MD5_F, a, b, c, d, i, i);
    PLOVEN_MD5_STEP(PLOVEN_MD5_F, d, a, b, c, i + 1, i + 1);
    PLOVEN_MD5_STEP(PLOVEN_MD5_F, c, d, a, b, i + 2, i + 2);
    PLOVEN_MD5_STEP(PLOVEN_MD5_F, b, c, d, a, i + 3, i + 3);
  }
  for (int i = 16; i < 32; i += 4) {
    PLOVEN_MD5_STEP(PLOVEN_MD5_G, a, b, c, d, (5 * i + 1) & 15, i);
    PLOVEN_MD5_STEP(PLOVEN_MD5_G, d, a, b, c, (5 * (i + 1) + 1) & 15, i + 1);
    PLOVEN_MD5_STEP(PLOVEN_MD5_G, c, d, a, b, (5 * (i + 2) + 1) & 15, i + 2);
    PLOVEN_MD5_STEP(PLOVEN_MD5_G, b, c, d, a, (5 * (i + 3) + 1) & 15, i + 3);
  }
  for (int i = 32; i < 48; i += 4) {
    PLOVEN_MD5_STEP(PLOVEN_MD5_H, a, b, c, d, (3 * i + 5) & 15, i);
    PLOVEN_MD5_STEP(PLOVEN_MD5_H, d, a, b, c, (3 * (i + 1) + 5) & 15, i + 1);
    PLOVEN_MD5_STEP(PLOVEN_MD5_H, c, d, a, b, (3 * (i + 2) + 5) & 15, i + 2);
    PLOVEN_MD5_STEP(PLOVEN_MD5_H, b, c, d, a, (3 * (i + 3) + 5) & 15, i + 3);
  }
  for (int i = 48; i < 64; i += 4) {
    PLOVEN_MD5_STEP(PLOVEN_MD5_I, a, b, c, d, (7 * i) & 15, i);
    PLOVEN_MD5_STEP(PLOVEN_MD5_I, d, a, b, c, (7 * (i + 1)) & 15, i + 1);
    PLOVEN_MD5_STEP(PLOVEN_MD5_I, c, d, a, b, (7 * (i + 2)) & 15, i + 2);
    PLOVEN_MD5_STEP(PLOVEN_MD5_I, b, c, d, a, (7 * (i + 3)) & 15, i + 3);
  }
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

void Md5Context::Init(Md5Context* ctx) {
  ctx->buf[0] = 0x67452301;
  ctx->buf[1] = 0xefcdab89;
  ctx->buf[2] = 0x98badcfe;
  ctx->buf[3] = 0x10325476;
  ctx->bytes[0] = 0;
  ctx->bytes[1] = 0;
  std::memset(ctx->in, 0, sizeof(ctx->in));
  ctx->internal_buf = nullptr;
  ctx->capacity = 0;
}

void Md5Context::Update(Md5Context* ctx, const uint8_t* data, size_t len) {
  size_t used = ctx->bytes[0] & 63;
  const uint64_t count = ((uint64_t{ctx->bytes[1]} << 32) | ctx->bytes[0]) + len;
  ctx->bytes[0] = static_cast<uint32_t>(count);
  ctx->bytes[1] = static_cast<uint32_t>(count >> 32);
  if (used > 0) {
    const size_t take = len < 64 - used ? len : 64 - used;
    std::memcpy(ctx->in + used, data, take);
    used += take;
    data += take;
    len -= take;
    if (used < 64) return;
    Transform(ctx->buf, ctx->in);
  }
  while (len >= 64) {
    Transform(ctx->buf, data);
    data += 64;
    len -= 64;
  }
  if (len > 0) std::memcpy(ctx->in, data, len);
}

void Md5Context::Final(uint8_t digest[16], Md5Context* ctx) {
  const uint64_t bit_count = ((uint64_t{ctx->bytes[1]} << 32) | ctx->bytes[0]) * 8u;
  uint8_t pad[72];
  const size_t used = ctx->bytes[0] & 63;
  const size_t pad_len = (used < 56) ? (56 - used) : (120 - used);
  std::memset(pad, 0, sizeof(pad));
  pad[0] = 0x80;
  uint8_t length_bytes[8];
  for (int i = 0; i < 8; ++i) length_bytes[i] = static_cast<uint8_t>(bit_count >> (8 * i));
  Update(ctx, pad, pad_len);
  Update(ctx, length_bytes, 8);
  for (int i = 0; i < 4; ++i) {
    for (int k = 0; k < 4; ++k) digest[4 * i + k] = static_cast<uint8_t>(ctx->buf[i] >> (8 * k));
  }
  std::free(ctx->internal_buf);
  ctx->internal_buf = nullptr;
  ctx->capacity = 0;
  std::memset(ctx->in, 0, sizeof(ctx->in));
}

bool Md5Context::Accumulate(Md5Context* ctx, const int32_t* const signal[], uint32_t channels,
                            uint32_t samples, uint32_t bytes_per_sample) {
  const uint64_t needed64 = uint64_t{channels} * samples * bytes_per_sample;
  if (needed64 == 0) return true;
  if (bytes_per_sample > 4 || needed64 > SIZE_MAX / 2) return false;
  const auto needed = static_cast<size_t>(needed64);
  if (ctx->capacity < needed) {
    auto* grown = static_cast<uint8_t*>(std::realloc(ctx->internal_buf, needed));
    if (grown == nullptr) {
      std::free(ctx->internal_buf);
      grown = static_cast<uint8_t*>(std::malloc(needed));
      if (grown == nullptr) {
        ctx->internal_buf = nullptr;
        ctx->capacity = 0;
        return false;
      }
    }
    ctx->internal_buf = grown;
    ctx->capacity = needed;
  }
  uint8_t* out = ctx->internal_buf;
  if (bytes_per_sample == 2 && channels == 2) {
    const int32_t* left = signal[0];
    const int32_t* right = signal[1];
    for (uint32_t i = 0; i < samples; ++i) {
      const auto l = static_cast<uint32_t>(left[i]);
      const auto r = static_cast<uint32_t>(right[i]);
      out[0] = static_cast<uint8_t>(l);
      out[1] = static_cast<uint8_t>(l >> 8);
      out[2] = static_cast<uint8_t>(r);
      out[3] = static_cast<uint8_t>(r >> 8);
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
        for (uint32_t b = 0; b < bytes_per_sample; ++b) *out++ = static_cast<uint8_t>(v >> (8 * b));
      }
    }
  }
  Update(ctx, ctx->internal_buf, needed);
  return true;
}
