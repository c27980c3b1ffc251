#include "dsp/modules/fx/trance_gate.h"

#include <cmath>
#include <cstring>

#include "dsp/core/delay_time.h"
#include "dsp/core/fast_math.h"
#include "dsp/kernels/voice_lanes.h"

namespace VDSP {

bool VTranceGateAuto::StepOn(const VDSPBlock& block, int32_t step) noexcept {
  if (step < 0 || step > 15) return false;
  const int32_t bits = IndexRound(block.Control(kSteps1 + step / 4) - 1.0f);
  return ((bits >> (3 - step % 4)) & 1) != 0;
}

void VTranceGateAuto::Render(State& s, const VDSPBlock& block) noexcept {
  const SongInfo& ctx = *block.context;
  s.gain = (s.gain + 1e-8f) - 1e-8f;
  const float hold = Clamp(block.Control(kHold), 0.0f, 1.0f);
  const double position = FiniteOr(ctx.songPosition, 0.0);
  const double sixteenths = position * 4.0;
  const float s16 = static_cast<float>(sixteenths - std::floor(sixteenths));
  const double bar = position * static_cast<double>(ctx.barBeatsInv);
  const float u = static_cast<float>(bar - std::floor(bar));
  const int32_t step = FloorToInt(u * ctx.barBeats * 4.0f);
  const bool open = hold > s16 && StepOn(block, step);
  float target;
  float k;
  if (open) {
    target = 1.0f;
    k = std::fmin(3.1415927f * ctx.period / FastPow2(block.Control(kAttack) - 1.0f), 1.0f);
  } else {
    const float depth = block.Control(kDepth);
    // A connected value far beyond the range gives the largest finite gain, not infinity,
    // so the smoothed gain recovers when the value comes back.
    target = FiniteValue(std::fmax(depth * depth * depth, 0.0f));
    k = std::fmin(3.1415927f * ctx.period / FastPow2(block.Control(kRelease) - 1.0f), 1.0f);
  }
  // g moves toward the target by k of the distance per frame: after n frames the distance is
  // the first one times (1 - k)^n. Four frames at a time, each from its own power, so the
  // frames do not wait on one another.
  const float* in = block.In(kIn);
  float* out = block.Out(kOut);
  const float r = 1.0f - k;
  using Floats4 = lanes::Floats<4>;
  const Floats4 powers = {r, r * r, r * r * r, r * r * r * r};
  float distance = s.gain - target;
  int32_t i = 0;
  for (; i + 4 <= block.frames; i += 4) {
    Floats4 x;
    std::memcpy(&x, in + i, sizeof(x));
    const Floats4 y = x * (target + distance * powers);
    std::memcpy(out + i, &y, sizeof(y));
    distance *= powers[3];
  }
  for (; i < block.frames; ++i) {
    distance *= r;
    out[i] = in[i] * (target + distance);
  }
  s.gain = target + distance;
}

}  // namespace VDSP
