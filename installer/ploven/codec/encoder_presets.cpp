// The compression levels.
#include "installer/ploven/codec/encoder_presets.h"

#include "installer/ploven/codec/stream_encoder.h"

namespace ploven::codec {

namespace {

// Maps a compression level to encoder settings and applies them. The level is the index into the
// table, whose columns are LPC order, exhaustive search, lowest and highest partition order, and
// block size; level 5 gives order 8, no exhaustive search, partition orders 3 to 3 and blocks of
// 4608. Applying a level looks it up first, so a level out of range changes nothing on the
// encoder.
constexpr EncoderPreset kPresets[PLOVEN__MAX_COMPRESSION_LEVEL + 1] = {
    {0, false, 2, 2, 1152},  // 0
    {0, false, 2, 2, 1152},  // 1
    {0, false, 0, 3, 1152},  // 2
    {6, false, 3, 3, 4608},  // 3
    {8, false, 3, 3, 4608},  // 4
    {8, false, 3, 3, 4608},  // 5
    {8, false, 0, 4, 4608},  // 6
    {8, true, 0, 6, 4608},   // 7
    {12, true, 0, 6, 4608},  // 8
};

}  // namespace

bool GetEncoderPreset(uint32_t level, EncoderPreset* preset) {
  if (level > PLOVEN__MAX_COMPRESSION_LEVEL) return false;
  *preset = kPresets[level];
  return true;
}

bool ApplyEncoderPreset(StreamEncoder* encoder, uint32_t level) {
  EncoderPreset preset;
  if (!GetEncoderPreset(level, &preset)) return false;
  // The chain stops at the first setter that refuses, and the settings made before it are not
  // undone here.
  return StreamEncoder::SetBlocksize(encoder, preset.blocksize) &&
         StreamEncoder::SetMaxLpcOrder(encoder, preset.max_lpc_order) &&
         StreamEncoder::SetExhaustiveModelSearch(encoder, preset.exhaustive_model_search) &&
         StreamEncoder::SetMinRicePartitionOrder(encoder, preset.min_rice_partition_order) &&
         StreamEncoder::SetMaxRicePartitionOrder(encoder, preset.max_rice_partition_order) &&
         StreamEncoder::SetMidSide(encoder, false) &&
         StreamEncoder::SetAdaptiveMidSide(encoder, false) &&
         StreamEncoder::SetQlpCoeffPrecision(encoder, 0) &&
         StreamEncoder::SetQlpCoeffPrecisionSearch(encoder, false);
}

}  // namespace ploven::codec
