// The polynomial tanh saturators: the input driven by a gain, bent through
// P(y) = c (1 - c^2/4 + |c|^3/16) with c = y limited to [-2, 2] (odd, slope 1 at 0, +-1 with
// zero slope at +-2) and scaled by an output gain. Both gains are cube-law levels that glide
// linearly across each block from their last values.
//   VAudioTanh "Tevrand/Shaper/A-Tanh"                  Out = P(In g) a
//   VAudioTanhS "Tevrand/Shaper/A-TanhS"                the same on two channels
//   VAudioTanhSoftclip "Tevrand/Shaper/A-TanhSoftclip"  identity up to |In g| = 3/4.1, then
//                                                        the polynomial towards +-4/4.1
#pragma once

#include <cstdint>
#include <type_traits>

#include "dsp/core/soft_clip.h"
#include "dsp/engine/module.h"
#include "dsp/kernels/processing_frame.h"
#include "dsp/kernels/voice_lanes.h"
#include "dsp/modules/port_vocabulary.h"

namespace VDSP {

// "Drive" and "Amp" of the saturators and the diode and OTA shapers.
inline constexpr PortSpec kDriveLevel = port::Drive(0.5f, 3.0f);
inline constexpr PortSpec kAmpOutLevel =
    ControlIn("Amp", 0.75f, 0.5f, 1.0f, Shared<SharedConverter::kAmp>);

inline constexpr PortSpec kMonoShaperPorts[] = {kDriveLevel, kAmpOutLevel, port::kIn, port::kOut};
inline constexpr PortSpec kStereoShaperPorts[] = {
    kDriveLevel, kAmpOutLevel, port::kIn1, port::kIn2, port::kOut1, port::kOut2,
};

// The drive gain g and output gain a a voice reached at the end of its last block.
struct DriveAmpGains {
  float g = 0.0f;
  float a = 0.0f;
};

// One block of the drive and output ramps: each frame adds one step before it is computed, so
// the last frame uses the targets (max(Drive^3, 0) and max(Amp^3, 0)) and a new voice rises
// from 0 over its first block. Frame i's gains are computed from the block start, so the frames
// of a block do not wait on each other.
struct DriveAmpRamp {
  float g0, dg, a0, da;
  DriveAmpRamp(DriveAmpGains& gains, float drive, float amp, const VDSPBlock& block) noexcept
      : g0(gains.g),
        dg(RampStep(CubeGain(drive), gains.g, block.framesInv)),
        a0(gains.a),
        da(RampStep(CubeGain(amp), gains.a, block.framesInv)) {
    const auto frames = static_cast<float>(block.frames);
    gains.g = g0 + frames * dg;
    gains.a = a0 + frames * da;
  }
  float G(int32_t i) const noexcept { return RampAt(g0, dg, i); }
  float A(int32_t i) const noexcept { return RampAt(a0, da, i); }
};

// One block of a driven curve on `channels` channels sharing the ramps: Out = curve(In g) a.
// A curve that also takes a vector of four (lanes::Floats<4>), giving the same bits in a lane
// as for that sample alone, runs whole quads of frames four at a time.
template <class Curve>
inline void ShapeDriven(DriveAmpGains& gains, float drive, float amp, const VDSPBlock& block,
                        int32_t channels, Curve curve) noexcept {
  const DriveAmpRamp ramp(gains, drive, amp, block);
  for (int32_t c = 0; c < channels; ++c) {
    const float* in = block.In(c);
    float* out = block.Out(c);
    int32_t i = 0;
    if constexpr (std::is_invocable_v<Curve, lanes::Floats<4>>) {
      for (; i + 4 <= block.frames; i += 4) {
        const lanes::Floats<4> n = lanes::RampSteps<4>(i);
        const lanes::Floats<4> g = ramp.g0 + n * ramp.dg;
        const lanes::Floats<4> a = ramp.a0 + n * ramp.da;
        lanes::StoreFrames<4>(out + i, curve(lanes::LoadFrames<4>(in + i) * g) * a);
      }
    }
    for (; i < block.frames; ++i) out[i] = curve(in[i] * ramp.G(i)) * ramp.A(i);
  }
}

// The polynomial tanh curve of A-Tanh and A-TanhS.
struct TanhCurve {
  template <class T>
  T operator()(T y) const noexcept {
    return lanes::PolySoftClip(y);
  }
};

// The soft clip of A-TanhSoftclip: y below the knee 3/4.1, the polynomial beyond it. (One
// sample at a time: its branches cost less than computing both sides of the knee.)
inline float TanhSoftclip(float y) noexcept {
  const float t = y * 4.1f;
  if (t > 3.0f) return (PolySoftClipSingle(t - 3.0f) + 3.0f) * 0.24390244f;
  if (t < -3.0f) return (PolySoftClipSingle(t + 3.0f) - 3.0f) * 0.24390244f;
  return y == y ? y : 0.0f;
}

// The soft clip as a curve type.
struct TanhSoftclipCurve {
  float operator()(float y) const noexcept { return TanhSoftclip(y); }
};

// The port table types of the driven shapers: a table with its channel count and indices.
struct MonoShaperPortTable {
  static constexpr const auto& kPorts = kMonoShaperPorts;
  static constexpr int32_t kChannels = 1;
  VDSP_INPUTS(kPorts, Drive, Amp)
};
struct StereoShaperPortTable {
  static constexpr const auto& kPorts = kStereoShaperPorts;
  static constexpr int32_t kChannels = 2;
  VDSP_INPUTS(kPorts, Drive, Amp)
};

// A driven shaper: Out = Curve(In g) a on each channel of its port table, with the drive and
// output ramps of DriveAmpRamp.
template <class Self, class Curve, class Ports>
class VDrivenShaper : public VDSPModule<Self>, public Ports {
 public:
  using State = DriveAmpGains;
  static void Render(State& state, const VDSPBlock& block) noexcept {
    ShapeDriven(state, block.Control(Ports::kDrive), block.Control(Ports::kAmp), block,
                Ports::kChannels, Curve{});
  }

 protected:
  using ModuleBase = VDrivenShaper;
  using VDSPModule<Self>::VDSPModule;
};

class VAudioTanh : public VDrivenShaper<VAudioTanh, TanhCurve, MonoShaperPortTable> {
  VDSP_MODULE(VAudioTanh, "Tevrand/Shaper/A-Tanh")
};

class VAudioTanhS : public VDrivenShaper<VAudioTanhS, TanhCurve, StereoShaperPortTable> {
  VDSP_MODULE(VAudioTanhS, "Tevrand/Shaper/A-TanhS")
};

class VAudioTanhSoftclip
    : public VDrivenShaper<VAudioTanhSoftclip, TanhSoftclipCurve, MonoShaperPortTable> {
  VDSP_MODULE(VAudioTanhSoftclip, "Tevrand/Shaper/A-TanhSoftclip")
};

}  // namespace VDSP
