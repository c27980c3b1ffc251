// The lead byte of a UTF-8 sequence, in the extended form the frame headers use for their
// numbers (up to 7 bytes, 36 bits); text is UTF-8 proper, sequences of 1 to 4 bytes.
#pragma once

#include <cstdint>

namespace ploven::codec {

// The sequence's length from its first byte, 1 to 7 (0 when the byte cannot start one: a
// continuation byte or 0xFF), and the value bits the lead byte carries.
constexpr uint32_t Utf8LeadLength(uint32_t lead, uint64_t* first_bits) {
  if ((lead & 0x80) == 0) {
    *first_bits = lead;
    return 1;
  }
  for (uint32_t length = 2; length <= 7; ++length) {
    // A lead of `length` bytes: `length` one bits, then a zero (none for 0xFE).
    const uint32_t mask = (0xFF00u >> (length + 1)) & 0xFF;
    const uint32_t pattern = (0xFF00u >> length) & 0xFF;
    if ((lead & mask) == pattern) {
      *first_bits = lead & ~mask & 0xFF;
      return length;
    }
  }
  return 0;
}

// The same for text: 1 to 4, 0 for a byte that cannot start a UTF-8 character.
constexpr uint32_t Utf8TextLeadLength(uint32_t lead, uint32_t* first_bits) {
  uint64_t bits = 0;
  const uint32_t length = Utf8LeadLength(lead, &bits);
  if (length > 4) return 0;
  *first_bits = static_cast<uint32_t>(bits);
  return length;
}

}  // namespace ploven::codec
