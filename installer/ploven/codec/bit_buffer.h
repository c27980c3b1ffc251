// Bit-level input and output of the codec, most significant bit first.
//
// Reading pulls whole bytes from a client read function on demand and keeps a running CRC-16 of
// every byte it consumes, so a frame's footer can be checked without a second pass. Writing
// assembles frames and metadata; the partial byte's bits sit in its low end until it is whole.
// Reads only see whole bytes; a buffer is used either for reading or for writing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "installer/ploven/codec/owned_array.h"

namespace ploven::codec {

// Asks the client for up to *bytes bytes into buffer; on return *bytes holds the count
// delivered (possibly fewer, or none). False stops the read that asked.
using BitBufferReadFunction = bool (*)(uint8_t buffer[], size_t* bytes, void* client_data);

struct BitBuffer {
  OwnedArray<uint8_t> buffer;
  uint32_t capacity = 0;  // bytes of storage
  uint32_t bytes = 0;     // whole bytes held
  uint32_t bits = 0;      // bits in the partial byte after them (0 to 7)
  uint32_t total_bits = 0;
  uint32_t consumed_bytes = 0;
  uint32_t consumed_bits = 0;  // bits read from the current byte (0 to 7)
  uint32_t total_consumed_bits = 0;
  // The read CRC-16 is brought up to date lazily, a run of bytes at a time: it covers every
  // byte before crc_bytes, and the bytes from there to consumed_bytes are still owed to it.
  mutable uint16_t read_crc16 = 0;
  mutable uint32_t crc_bytes = 0;

  static constexpr uint32_t kDefaultCapacity = 65536u - 64u;

  // Life cycle and state.
  static BitBuffer* New();
  static void Delete(BitBuffer* bb);
  static bool Init(BitBuffer* bb);
  static void Free(BitBuffer* bb);
  static bool Clear(BitBuffer* bb);
  static void ResetReadCrc16(BitBuffer* bb, uint16_t seed);
  static uint16_t GetReadCrc16(const BitBuffer* bb);
  static uint16_t GetWriteCrc16(const BitBuffer* bb);
  static uint8_t GetWriteCrc8(const BitBuffer* bb);
  static bool IsConsumedByteAligned(const BitBuffer* bb);
  static uint32_t BitsLeftForByteAlignment(const BitBuffer* bb);
  static uint32_t GetInputBytesUnconsumed(const BitBuffer* bb);
  static void GetBuffer(const BitBuffer* bb, const uint8_t** buffer, size_t* bytes);

  // Reading. Each returns false only when the read function failed.
  static bool ReadRawUInt32(BitBuffer* bb, uint32_t* val, uint32_t bits, BitBufferReadFunction read,
                            void* client_data);
  static bool ReadRawInt32(BitBuffer* bb, int32_t* val, uint32_t bits, BitBufferReadFunction read,
                           void* client_data);
  static bool ReadRawUInt64(BitBuffer* bb, uint64_t* val, uint32_t bits, BitBufferReadFunction read,
                            void* client_data);
  static bool ReadRawUInt32LittleEndian(BitBuffer* bb, uint32_t* val, BitBufferReadFunction read,
                                        void* client_data);
  // Whole bytes, copied (or skipped when val is null) without updating the read CRC-16; the
  // caller is byte-aligned.
  static bool ReadByteBlockAlignedNoCrc(BitBuffer* bb, uint8_t* val, uint32_t nvals,
                                        BitBufferReadFunction read, void* client_data);
  static bool SkipBitsNoCrc(BitBuffer* bb, uint32_t bits, BitBufferReadFunction read,
                            void* client_data);
  static bool ReadUnaryUnsigned(BitBuffer* bb, uint32_t* val, BitBufferReadFunction read,
                                void* client_data);
  static bool ReadRiceSignedBlock(BitBuffer* bb, int32_t vals[], uint32_t nvals, uint32_t parameter,
                                  BitBufferReadFunction read, void* client_data);
  // The same without the form compiled for processors that count leading zeros in one
  // instruction (which ReadRiceSignedBlock uses where the processor has it); same results.
  static bool ReadRiceSignedBlockPortable(BitBuffer* bb, int32_t vals[], uint32_t nvals,
                                          uint32_t parameter, BitBufferReadFunction read,
                                          void* client_data);
  // nvals signed fields of bits (0 to 32) bits each, as ReadRawInt32 would read them one by one.
  static bool ReadRawInt32Block(BitBuffer* bb, int32_t vals[], uint32_t nvals, uint32_t bits,
                                BitBufferReadFunction read, void* client_data);
  // The 1 to 6-byte coded number; 0xFFFFFFFF when a byte is invalid (reading stops at it).
  // Every byte read is appended to raw (when given) and counted in *rawlen.
  static bool ReadUtf8UInt32(BitBuffer* bb, uint32_t* val, BitBufferReadFunction read,
                             void* client_data, uint8_t* raw, uint32_t* rawlen);
  // The 1 to 7-byte coded number; all ones when a byte is invalid.
  static bool ReadUtf8UInt64(BitBuffer* bb, uint64_t* val, BitBufferReadFunction read,
                             void* client_data, uint8_t* raw, uint32_t* rawlen);

  // Writing. Each returns false only when the storage cannot grow (the buffer is then as it was).
  static bool WriteZeroes(BitBuffer* bb, uint32_t bits);
  static bool WriteRawUInt32(BitBuffer* bb, uint32_t val, uint32_t bits);
  static bool WriteRawInt32(BitBuffer* bb, int32_t val, uint32_t bits);
  static bool WriteRawUInt64(BitBuffer* bb, uint64_t val, uint32_t bits);
  static bool WriteRawUInt32LittleEndian(BitBuffer* bb, uint32_t val);
  static bool WriteByteBlock(BitBuffer* bb, const uint8_t vals[], uint32_t nvals);
  static bool WriteUnaryUnsigned(BitBuffer* bb, uint32_t val);
  static bool WriteRiceSigned(BitBuffer* bb, int32_t val, uint32_t parameter);
  static bool WriteUtf8UInt32(BitBuffer* bb, uint32_t val);  // val below 2^31
  static bool WriteUtf8UInt64(BitBuffer* bb, uint64_t val);  // val below 2^36
  static bool ZeroPadToByteBoundary(BitBuffer* bb);
};

}  // namespace ploven::codec
