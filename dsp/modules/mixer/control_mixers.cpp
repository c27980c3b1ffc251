#include "dsp/modules/mixer/control_mixers.h"

#include <cmath>

#include "dsp/core/math.h"

namespace VDSP {

namespace {

// A linear fade along N inputs (control inputs 1 .. N) by the position at input 0, clamped to
// 1 .. N. The two inputs are picked by index from a local copy, without branches.
template <int32_t N>
float Crossfade(const VDSPBlock& block) noexcept {
  float in[N];
  for (int32_t i = 0; i < N; ++i) in[i] = block.Control(i + 1);
  const float x = block.Control(0);
  // The position clamped directly: the branch-free clamp by absolute values loses huge
  // positions to rounding (1e30 would select In1 or an index below the inputs).
  const float c = Clamp(x, 1.0f, static_cast<float>(N)) - 1.0f;
  const float lo = std::floor(c);
  const float f = c - lo;
  const int32_t low = FloorToInt(c);
  const auto high = static_cast<int32_t>(std::ceil(c));
  return (1.0f - f) * in[low] + in[high] * f;
}

}  // namespace

void VControlMix2::Render(State&, const VDSPBlock& block) noexcept {
  block.SetControlOut(0, block.Control(3) * block.Control(1) + block.Control(2) * block.Control(0));
}

void VControlMix4::Render(State&, const VDSPBlock& block) noexcept {
  const float sum = ((block.Control(7) * block.Control(3) + block.Control(6) * block.Control(2)) +
                     block.Control(5) * block.Control(1)) +
                    block.Control(4) * block.Control(0);
  block.SetControlOut(0, sum);
}

void VControlXFade2::Render(State&, const VDSPBlock& block) noexcept {
  block.SetControlOut(0, Crossfade<2>(block));
}

void VControlXFade4::Render(State&, const VDSPBlock& block) noexcept {
  block.SetControlOut(0, Crossfade<4>(block));
}

void VControlMatrixMixer88::ResetShared(Shared& shared) noexcept { shared = Shared{}; }

void VControlMatrixMixer88::Render(const Shared& shared, State&, const VDSPBlock& block) noexcept {
  float in[kSize];
  for (int32_t i = 0; i < kSize; ++i) in[i] = block.Control(i);
  for (int32_t j = 0; j < kSize; ++j) {
    float sum = in[kSize - 1] * shared.levels[kSize - 1][j];
    for (int32_t i = kSize - 2; i >= 0; --i) sum += in[i] * shared.levels[i][j];
    block.SetControlOut(j, sum);
  }
}

}  // namespace VDSP
