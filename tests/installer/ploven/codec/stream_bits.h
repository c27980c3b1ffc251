// Test support: the bit writer and the bit-at-a-time CRCs of the Ploven stream layout, the
// one test oracle of the framing. stream_builder.h codes whole streams with them, and the
// front end's test writer (tests/installer/ploven/frontend/test_stream_writer.h) its own
// streams, so that neither checks the codec against itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ploven_test {

using Bytes = std::vector<uint8_t>;

// Most significant bit first.
class BitWriter {
 public:
  void Put(uint64_t value, unsigned bits);
  void PutSigned(int64_t value, unsigned bits) { Put(static_cast<uint64_t>(value), bits); }
  void Unary(uint64_t zeros);  // zeros, then a 1
  void Rice(int32_t value, unsigned parameter);
  void Utf8(uint64_t value);  // the coded-number form, 1 to 7 bytes
  void AlignWithZeros();
  void AppendBytes(const Bytes& bytes);
  bool Aligned() const { return fill_ == 0; }
  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
  unsigned fill_ = 0;  // bits used in the last byte (0 = it is whole)
};

// Bit-at-a-time CRCs, independent of the decoder's tables.
uint8_t ReferenceCrc8(const uint8_t* data, size_t len);
uint16_t ReferenceCrc16(const uint8_t* data, size_t len);

}  // namespace ploven_test
