/*
 * Appends numbers bit by bit to a byte vector, and works out checksums over finished bytes. The
 * coded forms all go through Put, which alone moves the fill position, so they can be mixed at any
 * bit offset.
 */
#include "installer/ploven/codec/stream_bits.h"

namespace ploven_test {

// --- Bit writer ------------------------------------------------------------------------------

void BitWriter::Put(uint64_t value, unsigned bits) {
  for (unsigned i = bits; i-- > 0;) {
    const unsigned bit = static_cast<unsigned>((value >> i) & 1u);
    // A byte is added only once a bit needs it, so a writer that ends aligned has no spare zero
    // byte.
    if (fill_ == 0) bytes_.push_back(0);
    bytes_.back() = static_cast<uint8_t>(bytes_.back() | (bit << (7 - fill_)));
    fill_ = (fill_ + 1) % 8;
  }
}

void BitWriter::Unary(uint64_t zeros) {
  for (uint64_t i = 0; i < zeros; ++i) Put(0, 1);
  Put(1, 1);
}

void BitWriter::Rice(int32_t value, unsigned parameter) {
  const int64_t v = value;
  // Signs are folded into the lowest bit: -3 becomes 5, which with parameter 1 is written as 001
  // and then 1.
  const uint64_t folded = v >= 0 ? static_cast<uint64_t>(2 * v) : static_cast<uint64_t>(-2 * v - 1);
  Unary(folded >> parameter);
  Put(folded & ((uint64_t{1} << parameter) - 1), parameter);
}

void BitWriter::Utf8(uint64_t value) {
  if (value < 0x80) {
    Put(value, 8);
    return;
  }
  // Bytes needed: payload 5 * n + 1 bits for n = 2..6, 36 bits for 7.
  unsigned n = 2;
  while (n < 7 && value >= (uint64_t{1} << (5 * n + 1))) ++n;
  // 0x80 needs two bytes: five payload bits follow the lead 0xC0, giving 0xC2 0x80.
  const unsigned first_payload = n == 7 ? 0 : 7 - n;
  const uint64_t lead = n == 7 ? 0xFE : ((0xFFu << (8 - n)) & 0xFF);
  Put(lead | ((value >> (6 * (n - 1))) & ((uint64_t{1} << first_payload) - 1)), 8);
  for (unsigned i = n - 1; i-- > 0;) Put(0x80 | ((value >> (6 * i)) & 0x3F), 8);
}

void BitWriter::AlignWithZeros() {
  while (fill_ != 0) Put(0, 1);
}

void BitWriter::AppendBytes(const Bytes& bytes) {
  for (uint8_t b : bytes) Put(b, 8);
}

uint8_t ReferenceCrc8(const uint8_t* data, size_t len) {
  unsigned crc = 0;
  for (size_t i = 0; i < len; ++i) {
    for (int bit = 7; bit >= 0; --bit) {
      const unsigned in = (data[i] >> bit) & 1u;
      const unsigned top = (crc >> 7) & 1u;
      crc = (crc << 1) & 0xFF;
      // Each input bit meets the register's top bit directly, so no zero bits need appending to
      // the data.
      if (top ^ in) crc ^= 0x07;
    }
  }
  return static_cast<uint8_t>(crc);
}

uint16_t ReferenceCrc16(const uint8_t* data, size_t len) {
  unsigned crc = 0;
  for (size_t i = 0; i < len; ++i) {
    for (int bit = 7; bit >= 0; --bit) {
      const unsigned in = (data[i] >> bit) & 1u;
      const unsigned top = (crc >> 15) & 1u;
      crc = (crc << 1) & 0xFFFF;
      if (top ^ in) crc ^= 0x8005;
    }
  }
  return static_cast<uint16_t>(crc);
}

}  // namespace ploven_test
