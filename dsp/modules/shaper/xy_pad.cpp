/*
 * Turns the "Preset" control into eight coordinates on every block by blending two neighbouring
 * presets from the shared table. The constructor gives that table its full size, and rendering
 * only reads it.
 */
#include "dsp/modules/shaper/xy_pad.h"

#include <cmath>

#include "dsp/core/math.h"
#include "dsp/engine/float_arrays.h"

namespace VDSP {

VXY::Shared::Shared() : presets(kPresetCount, kPointCount, 2), values(kPointCount, 2) {}

bool VXY::SerializeArrays(Shared& shared, VFoundation::VXMLFile& file) {
  SerializeVectorArray("xy_presets", shared.presets, file);
  return SerializeFloatVectorArray("xy_values", shared.values, file);
}

void VXY::Render(const Shared& shared, State&, const VDSPBlock& block) noexcept {
  constexpr float kLast = kPresetCount - 1;
  const float preset = block.Control(kPreset);
  // Limits the preset to 0..15 without a branch: 20 gives (20 + 15 - 5) / 2 = 15, and -3 gives (3
  // + 15 - 18) / 2 = 0.
  const float p = ((std::fabs(preset) + kLast) - std::fabs(preset - kLast)) * 0.5f;
  const int32_t lower = Clamp(FloorToInt(p), 0, kPresetCount - 1);
  // This is the ceiling of p: 3.25 blends presets 3 and 4 with f = 0.25, while 15 uses preset 15
  // twice.
  const int32_t upper = Clamp(-FloorToInt(-p), 0, kPresetCount - 1);
  const float f = p - static_cast<float>(lower);
  const float g = 1.0f - f;
  const VFoundation::VArray3<float>& presets = shared.presets;
  // Element access has no bounds check, so a table that is too small yields zeros instead.
  const bool sized = presets.GetSize1() >= kPresetCount && presets.GetSize2() >= kPointCount &&
                     presets.GetSize3() >= 2;
  for (int32_t j = 0; j < kPointCount; ++j) {
    for (int32_t c = 0; c < 2; ++c) {
      const float value = sized ? presets(lower, j, c) * g + presets(upper, j, c) * f : 0.0f;
      block.SetControlOut(2 * j + c, value);
    }
  }
}

}  // namespace VDSP
