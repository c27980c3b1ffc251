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
#include "dsp/modules/shaper/tanh.h"

namespace VDSP {

class VAudioShredder : public VDSPModule<VAudioShredder> {
  VDECLARE_CLASS(VAudioShredder)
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

  static constexpr const char* kClassID = "Tevrand/Shaper/A-Shredder";
  static constexpr PortSpec kPorts[] = {
      EnumIn("Mode", kOff, SharedOf<ConvertMode>),
      kDriveLevel,
      ControlIn("Mix", 1.0f, 0.0f, 1.0f, Shared<SharedConverter::kFloat>),
      kAmpOutLevel,
      AudioIn("In"),
      AudioOut("Out"),
  };
  static constexpr int32_t kMode = InIndex(kPorts, "Mode");
  static constexpr int32_t kDrive = InIndex(kPorts, "Drive");
  static constexpr int32_t kMix = InIndex(kPorts, "Mix");
  static constexpr int32_t kAmp = InIndex(kPorts, "Amp");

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
  VAudioShredder() : VDSPModule(GetClass()) { Init(); }
};

// s limited to [-1, 1] for every value, however large; NaN gives 0.
inline float ShredClip(float s) noexcept {
  if (s > 1.0f) return 1.0f;
  if (s < -1.0f) return -1.0f;
  return s == s ? s : 0.0f;
}

// The shaped value of one sample in mode `mode` at the linear drive d (before the clip).
struct ShredCurve {
  int32_t mode = 0;
  float d = 0.0f;
  float k1 = 0.0f, k2 = 0.0f;  // per-block constants of the mode
  ShredCurve(int32_t mode, float d) noexcept;
  // The shaped value in mode kMode (the mode is fixed when the block's loop compiles).
  template <int32_t kMode>
  float At(float x) const noexcept;
};

}  // namespace VDSP
