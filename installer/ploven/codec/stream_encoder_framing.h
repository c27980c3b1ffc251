// Writers that turn a metadata block, a frame header and the subframes chosen by the stream
// encoder into bits in the encoder's bit buffer. Every writer returns false as soon as the bit
// buffer cannot grow, or when the record holds something the stream layout cannot express (a
// frame of more than 16 channels, a stereo decorrelation, a STREAMINFO sample rate above
// 262143 Hz, a metadata length beyond 24 bits); the caller turns that into a state.
#pragma once

#include <cstdint>

#include "installer/ploven/codec/bit_buffer.h"
#include "installer/ploven/codec/format.h"

namespace ploven::codec {

// One subframe as the encoder chose it. The type says which of the records holds it.
struct EncoderSubframe {
  SubframeType type = PLOVEN__SUBFRAME_TYPE_VERBATIM;
  PlovenSubframeConstant constant{};
  PlovenSubframeVerbatim verbatim{};
  PlovenSubframeFixed fixed{};
  PlovenSubframeLpc lpc{};
  uint32_t wasted_bits = 0;
};

// The body length that a VORBIS_COMMENT block has once the library's vendor string has replaced
// its own (the writer always writes the library's vendor string).
uint64_t VorbisCommentWrittenLength(const StreamMetadata* metadata);

// Header (last-block flag, type, length) and body of one metadata block.
bool WriteMetadataBlock(const StreamMetadata* metadata, BitBuffer* bb);

// Sync code, block-size, sample-rate, channel and sample-size codes, the frame number and the
// header CRC-8. The bit buffer must hold nothing but this frame.
bool WriteFrameHeader(const PlovenFrameHeader* header, BitBuffer* bb);

bool WriteSubframeConstant(const PlovenSubframeConstant* subframe, uint32_t subframe_bps,
                           uint32_t wasted_bits, BitBuffer* bb);
bool WriteSubframeVerbatim(const PlovenSubframeVerbatim* subframe, uint32_t samples,
                           uint32_t subframe_bps, uint32_t wasted_bits, BitBuffer* bb);
// residual_samples is the block size minus the predictor order.
bool WriteSubframeFixed(const PlovenSubframeFixed* subframe, uint32_t residual_samples,
                        uint32_t subframe_bps, uint32_t wasted_bits, BitBuffer* bb);
bool WriteSubframeLpc(const PlovenSubframeLpc* subframe, uint32_t residual_samples,
                      uint32_t subframe_bps, uint32_t wasted_bits, BitBuffer* bb);

// A partitioned Rice residual: method, partition order, then per partition its parameter and
// its residuals. Partition 0 holds (block size >> order) - predictor order values, the others
// block size >> order.
bool WriteResidual(const int32_t residual[], uint32_t residual_samples, uint32_t predictor_order,
                   const uint32_t rice_parameters[], const uint32_t raw_bits[],
                   uint32_t partition_order, BitBuffer* bb);

// The whole subframe, by its type (block size = samples of the frame).
bool WriteSubframe(const EncoderSubframe* subframe, uint32_t blocksize, uint32_t subframe_bps,
                   BitBuffer* bb);

}  // namespace ploven::codec
