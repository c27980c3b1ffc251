/*
 * Shapes one channel with a curve picked by the mode. Render turns the controls into a ShredCurve,
 * whose constants hold for the whole block, and into per-frame steps for the wet and dry gains,
 * then dispatches to the loop compiled for that mode. Except in Off, the loop clips the shaped
 * value and mixes it with the dry input. The gains reached stay in the state, where the next
 * block's ramps start.
 */
#include "dsp/modules/shaper/shredder.h"

#include <cmath>
#include <utility>

#include "dsp/core/fast_math.h"
#include "dsp/core/math.h"
#include "dsp/kernels/control_select.h"
#include "dsp/kernels/voice_lanes.h"
#include "dsp/modules/shaper/frame_lanes.h"

namespace VDSP {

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
      // k2 undoes the scaling by k1 once At has rounded to a whole step. Near d = 1 both are about
      // 1, and inputs between about -0.25 and 0.75 give 0.
      k1 = FastPow2(e);
      k2 = FastPow2(-e);
      break;
    }
    case VAudioShredder::kWrap1:
      // At d = 0 this is 0.5 and x in [-1, 1) comes back unchanged; at d = 1 it is 1 and 0.75
      // wraps to -0.5.
      k1 = (d + 1.0f) * 0.5f;
      break;
    case VAudioShredder::kWrap2:
      k1 = (d + 1.0f) * 0.5f;
      k2 = d * 0.5f;
      break;
    case VAudioShredder::kWrap3:
      // At d = 0 this is -0.5, so the curve returns -x within (-1, 1].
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

namespace {

// One block of a mode: wet and dry gains glide from their last values by one step before
// each frame. Samples that are not finite count as 0. Four or eight frames at a time on
// lanes, then the rest one by one, with the same results.
template <int32_t kModeIndex>
void ShredBlock(VAudioShredder::State& state, const ShredCurve& curve, float dw, float dv,
                const VDSPBlock& block) noexcept {
  const float* in = block.In(0);
  float* out = block.Out(0);
  const float w0 = state.w;
  const float v0 = state.v;
  const auto frame = [&](auto x, auto n) [[gnu::always_inline]] {
    const auto v = v0 + n * dv;
    if constexpr (kModeIndex == VAudioShredder::kOff) {
      return x * v;
    } else {
      return ShredClip(curve.At<kModeIndex>(x)) * (w0 + n * dw) + x * v;
    }
  };
  // Declared outside the lambda so the one-by-one loop resumes where the lanes stopped.
  int32_t i = 0;
  framelanes::Run([&]<int32_t N>() {
    for (; i + N <= block.frames; i += N) {
      const lanes::Floats<N> x = lanes::FiniteOr(lanes::LoadFrames<N>(in + i), 0.0f);
      lanes::StoreFrames<N>(out + i, frame(x, lanes::RampSteps<N>(i)));
    }
  });
  for (; i < block.frames; ++i) {
    out[i] = frame(FiniteOr(in[i], 0.0f), static_cast<float>(i + 1));
  }
  const auto frames = static_cast<float>(block.frames);
  if constexpr (kModeIndex != VAudioShredder::kOff) state.w = w0 + frames * dw;
  state.v = v0 + frames * dv;
}

// The mode is compared here once a block, which keeps the frame loop free of mode branches.
template <int32_t... kModes>
void DispatchShred(int32_t mode, VAudioShredder::State& state, const ShredCurve& curve, float dw,
                   float dv, const VDSPBlock& block, std::integer_sequence<int32_t, kModes...>) {
  ((mode == kModes ? ShredBlock<kModes>(state, curve, dw, dv, block) : void()), ...);
}

}  // namespace

void VAudioShredder::Render(State& state, const VDSPBlock& block) noexcept {
  const float amp = CubeGain(block.Control(kAmp));
  // Must precede the RampStep calls, which read the gains cleared here.
  if (state.mode.Select(block.Control(kMode), kModeCount)) ResetState(state);
  const int32_t mode = state.mode.index;
  const float mix = UnitClamp(block.Control(kMix));
  const ShredCurve curve(mode, LinearGain(block.Control(kDrive)));
  float dw = 0.0f;
  float dv = 0.0f;
  if (mode == kOff) {
    dv = RampStep(amp, state.v, block.framesInv);
  } else {
    // The two targets add up to amp: Mix 0.25 with amp 0.4 gives 0.1 wet and 0.3 dry.
    dw = RampStep(mix * amp, state.w, block.framesInv);
    dv = RampStep((1.0f - mix) * amp, state.v, block.framesInv);
  }
  DispatchShred(mode, state, curve, dw, dv, block,
                std::make_integer_sequence<int32_t, kModeCount>{});
}

}  // namespace VDSP
