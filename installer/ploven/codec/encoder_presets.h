// Compression levels 0 to 8: the encoder settings each level stands for. Every channel of a
// Ploven frame is coded on its own, so no level asks for stereo decorrelation.
#pragma once

#include <cstdint>

namespace ploven::codec {

struct StreamEncoder;

struct EncoderPreset {
  uint32_t max_lpc_order;
  bool exhaustive_model_search;
  uint32_t min_rice_partition_order;
  uint32_t max_rice_partition_order;
  uint32_t blocksize;  // 4608 with LPC, 1152 without
};

inline constexpr uint32_t PLOVEN__MAX_COMPRESSION_LEVEL = 8u;
inline constexpr uint32_t PLOVEN__DEFAULT_COMPRESSION_LEVEL = 5u;

// False for a level above 8.
bool GetEncoderPreset(uint32_t level, EncoderPreset* preset);

// Sets the level's block size, LPC order, model search and partition orders on an
// uninitialised encoder (and switches stereo decorrelation off); false for a level above 8 or
// an initialised encoder.
bool ApplyEncoderPreset(StreamEncoder* encoder, uint32_t level);

}  // namespace ploven::codec
