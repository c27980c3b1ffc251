// VAudioShredder "Tevrand/Shaper/A-Shredder": eleven harsh digital curves (hard clip,
// rectifiers, a bit-depth quantiser, four wrap-around folders, two "fangs" curves that add
// stepped copies of the signal). The shaped value is clipped to [-1, 1] and mixed with the dry
// input; the wet and dry gains glide linearly across each block. "Drive" is used linearly,
// "Amp" is a cube-law level. A change of the selected mode fades the new mode in from
// silence over one block.
#pragma once

#include <cstdint>

#include "dsp/engine/convert_enum.h"
#include "dsp/engine/module.h"
#include "dsp/kernels/processing_frame.h"
#include "dsp/kernels/voice_lanes.h"
#include "dsp/modules/port_vocabulary.h"
#include "dsp/modules/shaper/tanh.h"

namespace VDSP {

class VAudioShredder : public VDSPModule<VAudioShredder> {
  VDSP_MODULE(VAudioShredder, "Tevrand/Shaper/A-Shredder")
  VDSP_DECLARE_CONVERT_MODE(ConvertMode);

  enum Mode : int32_t {
    kOff,
    kClipf,
    kAbs,
    kHalfabs,
    kQuantize,
    kWrap1,
    kWrap2,
    kWrap3,
    kWrap4,
    kFangs1,
    kFangs2,
    kModeCount
  };

  static constexpr PortSpec kPorts[] = {
      EnumIn("Mode", kOff, SharedOf<ConvertMode>),
      kDriveLevel,
      ControlIn("Mix", 1.0f, 0.0f, 1.0f),
      kAmpOutLevel,
      port::kIn,
      port::kOut,
  };
  VDSP_INPUTS(kPorts, Mode, Drive, Mix, Amp)

  struct State {
    ModeChoice mode;
    float w = 0.0f;  // wet gain
    float v = 0.0f;  // dry gain
  };
  static void ResetState(State& state) noexcept {
    state.w = 0.0f;
    state.v = 0.0f;
  }
  static void Render(State& state, const VDSPBlock& block) noexcept;
};

// s limited to [-1, 1] for every value, however large; NaN gives 0. On a sample or on lanes.
template <class T>
[[gnu::always_inline]] inline T ShredClip(T s) noexcept {
  const T one = T{} + 1.0f;
  return s > 1.0f ? one : (s < -1.0f ? -one : (s == s ? s : T{}));
}

// The shaped value of one sample in mode `mode` at the linear drive d (before the clip).
struct ShredCurve {
  int32_t mode = 0;
  float d = 0.0f;
  float k1 = 0.0f, k2 = 0.0f;  // per-block constants of the mode
  ShredCurve(int32_t mode, float d) noexcept;
  // The shaped value in mode kMode (the mode is fixed when the block's loop compiles), of a
  // sample or of the lanes of a float vector (dsp/kernels/voice_lanes.h), with the same
  // results lane by lane.
  template <int32_t kMode, class T>
  [[gnu::always_inline]] T At(T x) const noexcept;
};

template <int32_t kMode, class T>
[[gnu::always_inline]] inline T ShredCurve::At(T x) const noexcept {
  if constexpr (kMode == VAudioShredder::kClipf) {
    return x * k1;
  } else if constexpr (kMode == VAudioShredder::kAbs) {
    return lanes::Fabs(x * k1);
  } else if constexpr (kMode == VAudioShredder::kHalfabs) {
    return lanes::Clamp(x * k1, 0.0f, 1.0f);
  } else if constexpr (kMode == VAudioShredder::kQuantize) {
    return lanes::ToFloat(lanes::FloorToInt(2.0f * (x * k1) + 0.5f) >> 1) * k2;
  } else if constexpr (kMode == VAudioShredder::kWrap1) {
    return 2.0f * lanes::Frac(x * k1 + 0.5f) - 1.0f;
  } else if constexpr (kMode == VAudioShredder::kWrap2) {
    return 2.0f * lanes::Frac(x * k1 - x * x * k2 + 0.5f) - 1.0f;
  } else if constexpr (kMode == VAudioShredder::kWrap3) {
    return 2.0f * lanes::Frac(x * k1 - x * x * d + 0.5f) - 1.0f;
  } else if constexpr (kMode == VAudioShredder::kWrap4) {
    const T up = lanes::Fabs(x + 1.0f);
    return (2.0f * lanes::Frac(x * k1 + 0.5f) - 1.0f) -
           (lanes::Frac(up * up * k1 + 0.5f) - 0.5f) * d;
  } else if constexpr (kMode == VAudioShredder::kFangs1) {
    return (lanes::Fabs(x * k2) + lanes::ToFloat(lanes::FloorToInt(x * k1))) * d + x;
  } else if constexpr (kMode == VAudioShredder::kFangs2) {
    // int((x k1)^3) / (x k2)^2: the step is 0 for x = 0 (and any x whose cube rounds down to
    // 0), whatever the inverse square root's estimate does with a zero or tiny square.
    const T c = x * k1;
    const auto n = lanes::FloorToInt(c * c * c);
    const T dry = (1.0f - d) * x;
    const T u = x * k2;
    const T r = lanes::FastInvSqrt(u * u);
    return lanes::Select(n == 0, dry, ((lanes::ToFloat(n) * r) * r) * (d + 1.0f) + dry);
  } else {
    return T{};
  }
}

}  // namespace VDSP
