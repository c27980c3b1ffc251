// Output saturation shared by the filters: a polynomial soft clipper onto [-1, 1], and the
// tanh-table clipper onto about [-3.3, 3.3] followed by a 10 Hz DC blocker.
#pragma once

#include "dsp/core/device_curves.h"
#include "dsp/core/math.h"
#include "dsp/core/one_pole.h"

namespace VDSP {

// y (1 - y^2/4 + |y|^3/16) with y = x limited to [-2, 2], in double precision: odd, slope 1
// at 0 and 0 at +-2, mapping [-2, 2] onto [-1, 1]. Inputs beyond +-2 (and infinities) give
// +-1; NaN gives -1.
inline float PolySoftClip(float x) noexcept {
  const double y = Clamp(static_cast<double>(x), -2.0, 2.0);
  const double a = y < 0.0 ? -y : y;
  return static_cast<float>(y * ((a * 0.0625 - 0.25) * y * y + 1.0));
}

// The corner of the DC blocker behind the tanh clipper.
inline constexpr float kSoftClipDCCorner = 10.0f;

// The DC blocker's coefficient 1 - e^(-2 pi 10 T) for the sample period T.
inline float SoftClipDCCoefficient(float period) noexcept {
  return OnePoleCoefficient(kSoftClipDCCorner, period);
}

// One sample through 3.3 tanh(v / 3.3) (the shared table; inputs beyond +-31.9375 give the
// end value) and a one-pole DC blocker: the clipped value less the DC estimate, which then
// moves towards the clipped value by the coefficient's share.
inline float SoftClipDCBlock(const float* tanhTable, float v, float dcCoefficient,
                             float& dcState) noexcept {
  const float out = CurveLookup(tanhTable, v) - dcState;
  dcState += dcCoefficient * out;
  return out;
}

// The curve of PolySoftClip evaluated in single precision, for per-sample loops that clip
// inside a feedback path. NaN gives -1.
inline float PolySoftClipSingle(float x) noexcept {
  const float y = Clamp(x, -2.0f, 2.0f);
  const float a = y < 0.0f ? -y : y;
  return ((a * 0.0625f - 0.25f) * y * y + 1.0f) * y;
}

}  // namespace VDSP
