// The byte-level pieces of PCM output: fixed-order integer writers, the 80-bit extended
// sample rate of AIFF headers, and the packing of decoded samples into interleaved bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace ploven {

// Each writes its bytes with one write; true when all of them were written.
bool WriteLeU16(FILE* f, uint16_t value);
bool WriteLeU32(FILE* f, uint32_t value);
bool WriteBeU16(FILE* f, uint16_t value);
bool WriteBeU32(FILE* f, uint32_t value);

// Writes the value as a big-endian 80-bit IEEE 754 extended number (exponent, then the
// value normalised to a set top bit, then 32 zero bits). 0 has no normalised form: it is
// refused (false) without writing anything.
bool WriteExtended80(FILE* f, uint32_t value);

// Sample layout of one output format.
struct PackFormat {
  unsigned bps;           // 8, 16 or 24
  bool big_endian;        // byte order of 16- and 24-bit samples
  bool unsigned_samples;  // offset by half the range (8-bit WAVE, unsigned raw)
};

// Interleaves block_size samples of every channel (for each sample index, the channels in
// order) into out as (bps + 7) / 8 bytes per sample. Returns the bytes written.
size_t PackSamples(const int32_t* const* channels, unsigned channel_count, unsigned block_size,
                   const PackFormat& format, uint8_t* out);

}  // namespace ploven
