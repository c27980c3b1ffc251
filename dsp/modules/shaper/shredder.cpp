#include "dsp/modules/shaper/shredder.h"

#include <cmath>
#include <utility>

#include "dsp/core/fast_math.h"
#include "dsp/core/math.h"
#include "dsp/kernels/control_select.h"

namespace VDSP {

VIMPLEMENT_CLASS(VAudioShredder, VDSPNode)
VDSP_IMPLEMENT_CONVERT_MODE(VAudioShredder, ConvertMode, "off", "clipf", "abs", "halfabs",
                            "quantize", "wrap1", "wrap2", "wrap3", "wrap4", "fangs1", "fangs2")

ShredCurve::ShredCurve(int32_t m, float drive) noexcept : mode(m), d(drive) {
  const float d2 = 2.0f * d;
  switch (mode) {
    case VAudioShredder::kClipf:
      k1 = d2 * d2 * d2 + 1.0f;
      break;
    case VAudioShredder::kAbs:
    case VAudioShredder::kHalfabs:
      k1 = d2 * d2 + 1.0f;
      break;
    case VAudioShredder::kQuantize: {
      // 2^e steps per unit, e = 12 (1 - sqrt d): 4096 at Drive 0.
      const float e = 12.0f * (1.0f - FastSqrt(d));
      k1 = FastExp2(e);
      k2 = FastExp2(-e);
      break;
    }
    case VAudioShredder::kWrap1:
      k1 = (d + 1.0f) * 0.5f;
      break;
    case VAudioShredder::kWrap2:
      k1 = (d + 1.0f) * 0.5f;
      k2 = d * 0.5f;
      break;
    case VAudioShredder::kWrap3:
      k1 = (d - 1.0f) * 0.5f;
      break;
    case VAudioShredder::kWrap4:
      k1 = d * 0.25f + 0.5f;
      break;
    case VAudioShredder::kFangs1:
      k1 = d2 + 1.0f;
      k2 = d2 * d2 + 1.0f;
      break;
    case VAudioShredder::kFangs2:
      k1 = d + 0.75f;
      k2 = d + 2.0f;
      break;
    default:
      break;
  }
}

template <int32_t kMode>
float ShredCurve::At(float x) const noexcept {
  switch (kMode) {
    case VAudioShredder::kClipf:
      return x * k1;
    case VAudioShredder::kAbs:
      return std::fabs(x * k1);
    case VAudioShredder::kHalfabs:
      return Clamp(x * k1, 0.0f, 1.0f);
    case VAudioShredder::kQuantize:
      return static_cast<float>(FloorToInt(2.0f * (x * k1) + 0.5f) >> 1) * k2;
    case VAudioShredder::kWrap1:
      return 2.0f * Frac(x * k1 + 0.5f) - 1.0f;
    case VAudioShredder::kWrap2:
      return 2.0f * Frac(x * k1 - x * x * k2 + 0.5f) - 1.0f;
    case VAudioShredder::kWrap3:
      return 2.0f * Frac(x * k1 - x * x * d + 0.5f) - 1.0f;
    case VAudioShredder::kWrap4: {
      const float up = std::fabs(x + 1.0f);
      return (2.0f * Frac(x * k1 + 0.5f) - 1.0f) - (Frac(up * up * k1 + 0.5f) - 0.5f) * d;
    }
    case VAudioShredder::kFangs1:
      return (std::fabs(x * k2) + static_cast<float>(FloorToInt(x * k1))) * d + x;
    case VAudioShredder::kFangs2: {
      // int((x k1)^3) / (x k2)^2: the step is 0 for x = 0 (and any x whose cube rounds down to
      // 0), whatever the inverse square root's estimate does with a zero or tiny square.
      const float c = x * k1;
      const int32_t n = FloorToInt(c * c * c);
      const float dry = (1.0f - d) * x;
      if (n == 0) return dry;
      const float u = x * k2;
      const float r = FastInvSqrt(u * u);
      return ((static_cast<float>(n) * r) * r) * (d + 1.0f) + dry;
    }
    default:
      return 0.0f;
  }
}

namespace {

// One block of a mode: wet and dry gains glide from their last values by one step before
// each frame. Samples that are not finite count as 0.
template <int32_t kModeIndex>
void ShredBlock(VAudioShredder::State& state, const ShredCurve& curve, float dw, float dv,
                const VDSPBlock& block) noexcept {
  const float* in = block.In(0);
  float* out = block.Out(0);
  const float w0 = state.w;
  const float v0 = state.v;
  for (int32_t i = 0; i < block.frames; ++i) {
    const float x = FiniteOr(in[i], 0.0f);
    const float v = RampAt(v0, dv, i);
    if constexpr (kModeIndex == VAudioShredder::kOff) {
      out[i] = x * v;
    } else {
      out[i] = ShredClip(curve.At<kModeIndex>(x)) * RampAt(w0, dw, i) + x * v;
    }
  }
  const auto frames = static_cast<float>(block.frames);
  if constexpr (kModeIndex != VAudioShredder::kOff) state.w = w0 + frames * dw;
  state.v = v0 + frames * dv;
}

template <int32_t... kModes>
void DispatchShred(int32_t mode, VAudioShredder::State& state, const ShredCurve& curve, float dw,
                   float dv, const VDSPBlock& block, std::integer_sequence<int32_t, kModes...>) {
  ((mode == kModes ? ShredBlock<kModes>(state, curve, dw, dv, block) : void()), ...);
}

}  // namespace

void VAudioShredder::Render(State& state, const VDSPBlock& block) noexcept {
  const float amp = CubeGain(block.Control(kAmp));
  if (state.mode.Select(block.Control(kMode), kModeCount)) ResetState(state);
  const int32_t mode = state.mode.index;
  const float mix = UnitClamp(block.Control(kMix));
  const ShredCurve curve(mode, LinearGain(block.Control(kDrive)));
  float dw = 0.0f;
  float dv = 0.0f;
  if (mode == kOff) {
    dv = RampStep(amp, state.v, block.framesInv);
  } else {
    dw = RampStep(mix * amp, state.w, block.framesInv);
    dv = RampStep((1.0f - mix) * amp, state.v, block.framesInv);
  }
  DispatchShred(mode, state, curve, dw, dv, block,
                std::make_integer_sequence<int32_t, kModeCount>{});
}

}  // namespace VDSP
