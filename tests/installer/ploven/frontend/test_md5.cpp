/*
 * Computes MD5 digests of byte vectors for the test code. Md5 pads a copy of its input, runs each
 * 64-byte block through 64 steps over a four-word state, and writes that state out in
 * little-endian order. The sine constants are rebuilt on each call and no state is kept between
 * calls.
 */
#include "installer/ploven/frontend/test_md5.h"

#include <cmath>
#include <cstring>

namespace ploven_test {

namespace {

// c must lie between 1 and 31, since shifting a 32-bit value by 32 is undefined; kShift stays
// within 4 to 23.
uint32_t RotateLeft(uint32_t x, unsigned c) { return (x << c) | (x >> (32 - c)); }

}  // namespace

std::array<uint8_t, 16> Md5(const std::vector<uint8_t>& data) {
  static const unsigned kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                      5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                      4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                      6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
  uint32_t k[64];
  for (int i = 0; i < 64; ++i) {
    k[i] = static_cast<uint32_t>(std::floor(std::fabs(std::sin(i + 1.0)) * 4294967296.0));
  }
  std::vector<uint8_t> message = data;
  const uint64_t bit_length = static_cast<uint64_t>(data.size()) * 8;
  // The marker byte is added whatever the length: 3 bytes of data grow to 56 and then 64 with the
  // length field, while 56 bytes need a second block and end at 128.
  message.push_back(0x80);
  while (message.size() % 64 != 56) message.push_back(0);
  for (int i = 0; i < 8; ++i) message.push_back(static_cast<uint8_t>(bit_length >> (8 * i)));

  uint32_t a0 = 0x67452301, b0 = 0xefcdab89, c0 = 0x98badcfe, d0 = 0x10325476;
  for (size_t chunk = 0; chunk < message.size(); chunk += 64) {
    uint32_t m[16];
    for (int i = 0; i < 16; ++i) {
      const uint8_t* p = &message[chunk + 4 * i];
      m[i] = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
    }
    uint32_t a = a0, b = b0, c = c0, d = d0;
    for (int i = 0; i < 64; ++i) {
      uint32_t f;
      int g;
      if (i < 16) {
        f = (b & c) | (~b & d);
        g = i;
      } else if (i < 32) {
        f = (d & b) | (~d & c);
        g = (5 * i + 1) % 16;
      } else if (i < 48) {
        f = b ^ c ^ d;
        g = (3 * i + 5) % 16;
      } else {
        f = c ^ (b | ~d);
        g = (7 * i) % 16;
      }
      f = f + a + k[i] + m[g];
      a = d;
      d = c;
      c = b;
      b = b + RotateLeft(f, kShift[i]);
    }
    // Adding to the state from before the block chains each block to the ones before it.
    a0 += a;
    b0 += b;
    c0 += c;
    d0 += d;
  }
  std::array<uint8_t, 16> digest;
  const uint32_t words[4] = {a0, b0, c0, d0};
  for (int w = 0; w < 4; ++w) {
    for (int i = 0; i < 4; ++i) digest[4 * w + i] = static_cast<uint8_t>(words[w] >> (8 * i));
  }
  return digest;
}

}  // namespace ploven_test
