#include "dsp/modules/filter/smooth.h"

#include <cmath>

namespace VDSP {

VDSP_IMPLEMENT_CONVERT_MODE(VControlSmooth, ConvertMode, "Low1", "High1", "Low2")

float SmoothStepFraction(int32_t frames, float period, float freq) noexcept {
  // A negative or huge frequency (a connected source beyond the range) would give a negative
  // fraction, which makes the glide grow without bound, or lose the sum's rounding: it is
  // held within [0, 2] first (NaN gives 0), which leaves every fraction up to 1 as it was.
  const float u =
      std::fmin(std::fmax(static_cast<float>(frames) * period * freq * 6.2831855f, 0.0f), 2.0f);
  return (u + 1.0f - std::fabs(u - 1.0f)) * 0.5f;
}

float StepSmooth(SmoothState& s, float modeValue, float x, float k) noexcept {
  if (!s.modeSeen || modeValue != s.lastModeValue) {
    s.modeSeen = true;
    s.lastModeValue = modeValue;
    const float c = (std::fabs(modeValue) + 2.0f - std::fabs(modeValue - 2.0f)) * 0.5f;
    const auto m = static_cast<int32_t>(std::floor(2.0f * c + 0.5f)) >> 1;
    if (m != s.mode) {
      s.y = s.delta = s.s1 = s.s2 = s.s3 = 0.0f;
      s.mode = m;
    }
  }
  s.offset = -s.offset;
  switch (s.mode) {
    case 0:
      s.delta = x - s.y;
      s.y = (k * s.delta + s.offset) + s.y;
      return s.y;
    case 1:
      s.delta = x - s.y;
      s.y = (k * s.delta + s.offset) + s.y;
      return s.delta;
    default:
      s.s1 = ((x - s.s1) * k + s.s1) + s.offset;
      s.s2 = (s.s1 - s.s3 - s.s2) * k + s.s2;
      s.s3 = s.s2 + s.s3;
      return s.s3;
  }
}

void VControlSmooth::Render(State& state, const VDSPBlock& block) noexcept {
  const float k = SmoothStepFraction(block.frames, block.context->period, block.Control(kFreq));
  block.SetControlOut(0, StepSmooth(state, block.Control(kMode), block.Control(kIn), k));
}

}  // namespace VDSP
