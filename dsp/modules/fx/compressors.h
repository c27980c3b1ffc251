// Feed-forward compressors with the hard-knee gain law of dsp/core/dynamics.h.
//
// A-Compressor (mono): a peak detector with instant attack and a release set by "Decay", the
// gain smoothed by two equal one-pole stages set by "Attack", an automatic make-up derived
// from threshold and ratio, and an output gain. A-CompressorS (stereo, linked): one detector
// on the mono sum in one of four modes (RMS, Hilbert RMS, peak, Hilbert peak), two release
// and three attack stages on the detected level, automatic and manual make-up, and a soft
// clip on each output.
#pragma once

#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dsp/core/hilbert.h"
#include "dsp/engine/convert_enum.h"
#include "dsp/engine/module.h"
#include "dsp/modules/port_vocabulary.h"

namespace VDSP {

class VCompressor : public VDSPModule<VCompressor> {
  VDSP_MODULE(VCompressor, "Tevrand/FX/A-Compressor")

  static constexpr PortSpec kPorts[] = {
      ControlIn("Thresh", 1.0f, 0.0f, 2.0f, Shared<SharedConverter::kAmp>),
      ControlIn("Attack", 0.0f, 0.0f, 0.1f, Shared<SharedConverter::kTime>),
      ControlIn("Decay", 0.3f, 0.0f, 1.0f, Shared<SharedConverter::kTime>),
      ControlIn("Ratio", 1.0f, 1.0f, 20.0f),
      ControlIn("Post", 1.0f, 0.0f, 2.0f, Shared<SharedConverter::kAmp>),
      port::kIn,
      port::kOut,
  };
  VDSP_INPUTS(kPorts, Thresh, Attack, Decay, Ratio, Post)
  VDSP_OUTPUTS(kPorts, Out)

  struct State {
    // Control values the coefficients were last computed from; NaN never equals a control
    // value, so the first block computes them all.
    float attack = NAN;
    float decay = NAN;
    float ratio = NAN;
    float threshold = NAN;
    float kA = 1.0f;
    float kD = 1.0f;
    float invR = 1.0f;
    float autoMakeup = 0.0f;
    float thresholdLog2 = 0.0f;
    float env = 0.0f;  // detected level
    float g1 = 0.0f;   // the two gain-smoothing stages
    float g2 = 0.0f;
    float offset = 1e-8f;  // anti-denormal offset, its sign flips every block
  };
  static void ResetState(State& state) noexcept;
  static void Render(State& state, const VDSPBlock& block) noexcept;
};

class VCompressorS : public VDSPModule<VCompressorS> {
  VDSP_MODULE(VCompressorS, "Tevrand/FX/A-CompressorS")
  VDSP_DECLARE_CONVERT_MODE(ConvertMode);

  enum Mode : int32_t { kRms, kHilbertRms, kPeak, kHilbertPeak, kModeCount };

  static constexpr PortSpec kPorts[] = {
      EnumIn("Mode", kHilbertRms, SharedOf<ConvertMode>),
      ControlIn("Threshold", 0.5f, 0.0f, 1.0f, Shared<SharedConverter::kAmp>),
      ControlIn("Attack", -7.0f, -10.0f, 2.0f, Shared<SharedConverter::kTimeLog>),
      ControlIn("Decay", -6.0f, -10.0f, 2.0f, Shared<SharedConverter::kTimeLog>),
      ControlIn("Ratio", 10.0f, 1.0f, 20.0f),
      ControlIn("Makeup", 0.0f, -10.0f, 30.0f, Shared<SharedConverter::kDecibel>),
      port::kIn1,
      port::kIn2,
      port::kOut1,
      port::kOut2,
  };
  VDSP_INPUTS(kPorts, Mode, Threshold, Attack, Decay, Ratio, Makeup)

  struct State {
    int32_t mode = -1;  // no mode yet: the first block selects one and resets
    float attack = NAN;
    float decay = NAN;
    float ratio = NAN;
    float threshold = NAN;
    float kA1 = 1.0f, kA2 = 1.0f, kA3 = 1.0f;  // attack stages: times t, 2t, 3t
    float kD1 = 1.0f, kD2 = 1.0f;              // release stages: times t, 2t
    float invR = 1.0f;
    float thresholdLog2 = 0.0f;
    float autoMakeup = 1.0f;
    float s[5] = {};  // two release stages, then three attack stages
    float offset = 1e-8f;
    HilbertTransformFlt filter;
  };
  // Clears the stages, the detector and the remembered values; keeps the mode.
  static void ResetState(State& state) noexcept;
  static void Render(State& state, const VDSPBlock& block) noexcept;
};

// The output stage of A-CompressorS: the identity up to |o| = 3/4.1, then a polynomial knee
// that joins with slope 1 and reaches +-4/4.1 from |o| = 5/4.1 on. Written without branches
// (both sides computed, one chosen), as it runs on every output sample.
inline float CompressorSoftClip(float o) noexcept {
  const float a = std::fabs(4.1f * o);
  const float z = std::fmin(std::fmax(a - 3.0f, 0.0f), 2.0f);
  const float knee = (((z * 0.0625f - 0.25f) * z * z + 1.0f) * z + 3.0f) * 0.24390244f;
  return a > 3.0f ? std::copysign(knee, o) : o;
}

// The soft clip of four outputs at once, bit for bit CompressorSoftClip of each.
inline void CompressorSoftClip4(float* o) noexcept {
#if defined(__SSE2__)
  const __m128 x = _mm_loadu_ps(o);
  const __m128 sign = _mm_set1_ps(-0.0f);
  const __m128 a = _mm_andnot_ps(sign, _mm_mul_ps(_mm_set1_ps(4.1f), x));
  // max(a - 3, 0) gives 0 for NaN as fmax does; then min with 2.
  const __m128 z =
      _mm_min_ps(_mm_max_ps(_mm_sub_ps(a, _mm_set1_ps(3.0f)), _mm_setzero_ps()), _mm_set1_ps(2.0f));
  __m128 knee = _mm_sub_ps(_mm_mul_ps(z, _mm_set1_ps(0.0625f)), _mm_set1_ps(0.25f));
  knee = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(knee, z), z), _mm_set1_ps(1.0f));
  knee = _mm_mul_ps(_mm_add_ps(_mm_mul_ps(knee, z), _mm_set1_ps(3.0f)), _mm_set1_ps(0.24390244f));
  const __m128 withSign = _mm_or_ps(knee, _mm_and_ps(sign, x));
  const __m128 above = _mm_cmpgt_ps(a, _mm_set1_ps(3.0f));
  _mm_storeu_ps(o, _mm_or_ps(_mm_and_ps(above, withSign), _mm_andnot_ps(above, x)));
#else
  for (int j = 0; j < 4; ++j) o[j] = CompressorSoftClip(o[j]);
#endif
}

}  // namespace VDSP
