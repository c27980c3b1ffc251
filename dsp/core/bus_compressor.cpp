#include "dsp/core/bus_compressor.h"

#include <cmath>

#include "dsp/core/one_pole.h"
#include "platform/fp_guard.h"

namespace VDSP {

namespace {

constexpr int32_t kCurveSize = 1001;
constexpr int32_t kCurveCentre = 500;

// The measured points of one ratio's transfer curve for rectified levels from -0.5 to 0, and
// the straight line that continues it below -0.5.
struct CurvePoints {
  float slope;
  float offset;
  float values[9];
};

constexpr float kKnots[9] = {-0.5f, -0.4f, -0.3f, -0.2f, -0.1f, -0.05f, -0.01f, -0.001f, 0.0f};

// Ratios 2, 4 and 10. The curves are mirror images about u = 0, so the point at -0.001 is the
// one measured at +0.001.
constexpr CurvePoints kPoints[3] = {
    {2.7924f,
     -1.4859f,
     {-2.8821f, -2.599f, -2.3003f, -1.8694f, -0.80123f, -0.25696f, 0.15529f, 0.20565f, 0.20969f}},
    {16.971f,
     1.8545f,
     {-6.631f, -4.933f, -3.2325f, -1.5278f, 0.14908f, 0.29818f, 0.32954f, 0.33451f, 0.33501f}},
    {50.0881f,
     9.6158f,
     {-15.4282f, -10.4171f, -5.3982f, -0.35519f, 0.33242f, 0.35497f, 0.36773f, 0.37016f, 0.37041f}},
};

// A transfer table filled linearly between the measured points (monotonic, as they are) and
// mirrored about its centre entry.
struct CurveTable {
  explicit CurveTable(const CurvePoints& points) {
    constexpr int kKnotCount = 9;
    int k = 0;
    for (int32_t j = 0; j <= kCurveCentre; ++j) {
      const double u = static_cast<double>(j - kCurveCentre) / 1000.0;
      while (k < kKnotCount - 2 && u > static_cast<double>(kKnots[k + 1]) + 1e-9) ++k;
      const double h = static_cast<double>(kKnots[k + 1]) - kKnots[k];
      double t = (u - kKnots[k]) / h;
      if (t < 0.0) t = 0.0;
      if (t > 1.0) t = 1.0;
      values[j] = static_cast<float>((1.0 - t) * points.values[k] + t * points.values[k + 1]);
    }
    for (int32_t j = 1; j <= kCurveCentre; ++j) values[kCurveCentre + j] = values[kCurveCentre - j];
    lineSlope = points.slope;
    lineOffset = points.offset;
  }

  float values[kCurveSize];
  float lineSlope;
  float lineOffset;
};

const CurveTable& Table(int32_t ratio) {
  static const CurveTable kTables[3] = {CurveTable(kPoints[0]), CurveTable(kPoints[1]),
                                        CurveTable(kPoints[2])};
  return kTables[ratio == 2 ? 0 : (ratio == 10 ? 2 : 1)];
}

// Built while the library loads, so that no voice builds them on the audio thread.
[[maybe_unused]] const CurveTable& g_loadTimeCurves = Table(4);

float ReadCurve(const float* table, float slope, float offset, float u) {
  if (u < -0.5f) return slope * u + offset;
  const float p = 1000.0f * u + 500.0f;
  int32_t j = static_cast<int32_t>(p);
  if (j > kCurveSize - 2) j = kCurveSize - 2;
  const float f = p - static_cast<float>(j);
  return (1.0f - f) * table[j] + f * table[j + 1];
}

// 10^x per sample as 2^(x log2 10) in single precision: within a unit or two in the last
// place, at a fraction of the cost of the double-precision power.
constexpr float kLog2Of10 = 3.3219281f;

// The timing capacitor's charge rate (1/farads) in the charging equations.
constexpr float kChargeRate = 1934236.0f;

}  // namespace

void SolveSharedDiodeCurrents(float aLeft, float aRight, float r, float vt, float is, float* iLeft,
                              float* iRight, float startLeft, float startRight) {
  const float l0 = vt * static_cast<float>(std::log(static_cast<double>(is)));
  float left = startLeft > 0.0f ? startLeft : 1e-12f;  // also stops a NaN
  float right = startRight > 0.0f ? startRight : 1e-12f;
  float previousLeft = left;
  float previousRight = right;
  for (int iteration = 0; iteration < 12; ++iteration) {
    const float sum = left + right + is;
    const float l = vt * std::log(sum);
    const float w = vt / sum;  // the shared diode's slope, in both equations
    const float fLeft = left * r + l - l0 - aLeft;
    const float fRight = right * r + l - l0 - aRight;
    // Newton's step on the channels that conduct (or would start to): both together through
    // the shared slope when both do, which converges in a few steps where a step per channel
    // alone would crawl; a channel held at 0 that its equation would push lower stays out.
    const bool activeLeft = left > 0.0f || fLeft < 0.0f;
    const bool activeRight = right > 0.0f || fRight < 0.0f;
    float nextLeft = left;
    float nextRight = right;
    if (activeLeft && activeRight) {
      const float inverse = 1.0f / (r * (r + 2.0f * w));
      nextLeft = left - ((r + w) * fLeft - w * fRight) * inverse;
      nextRight = right - ((r + w) * fRight - w * fLeft) * inverse;
    } else if (activeLeft) {
      nextLeft = left - fLeft / (r + w);
    } else if (activeRight) {
      nextRight = right - fRight / (r + w);
    }
    if (!(nextLeft > 0.0f)) nextLeft = 0.0f;  // also stops a NaN
    if (!(nextRight > 0.0f)) nextRight = 0.0f;
    left = nextLeft;
    right = nextRight;
    // A step this small leaves an error far below a float's precision (Newton's error
    // shrinks with the square of the step), and float steps may never reach exactly 0.
    const bool settled = std::fabs(left - previousLeft) <= 1e-6f * left + 1e-20f &&
                         std::fabs(right - previousRight) <= 1e-6f * right + 1e-20f;
    previousLeft = left;
    previousRight = right;
    if (settled) break;
  }
  *iLeft = std::isfinite(left) ? left : 0.0f;
  *iRight = std::isfinite(right) ? right : 0.0f;
}

float VBusCompressorCore::Curve(int32_t ratio, float u) {
  const CurveTable& t = Table(ratio);
  return ReadCurve(t.values, t.lineSlope, t.lineOffset, u);
}

void VBusCompressorCore::ResetCore() {
  m_rate = 44100.0f;
  m_period = 1.0f / 44100.0f;
  m_offset = 0.0f;
  m_attackResistance = 8200.0f;
  m_releaseResistance = 560000.0f;
  m_c1 = m_c2 = m_g1 = m_g2 = 0.0f;
  m_currentLeft = m_currentRight = 1e-12f;
  m_gainCoefficient = 0.0f;
  m_f = 0.0f;
  m_feedbackCoefficient = 0.0f;
  m_threshold = 0.5f;
  SetRatio(4);
  m_highPassFrequency = 0.0f;
  m_highPassState[0] = m_highPassState[1] = 0.0f;
  m_highPassCoefficient = 0.0f;
  m_automaticRelease = false;
  m_mix = 1.0f;
  m_input = 0.0f;
  m_makeup = 1.0f;
}

void VBusCompressorCore::SetSampleRate(float rate) {
  if (!(rate > 0.0f) || !std::isfinite(rate)) return;  // keep the last usable rate
  m_rate = rate;
  m_period = 1.0f / rate;
  m_gainCoefficient = static_cast<float>(1.0 - std::exp(-20734.512 * m_period));
  m_feedbackCoefficient = static_cast<float>(1.0 - std::exp(-87964.59 * m_period));
}

void VBusCompressorCore::SetRelease(float ohms) {
  if (std::fabs(static_cast<double>(ohms)) < 1e-8) {
    m_automaticRelease = true;
  } else if (m_automaticRelease) {
    m_c1 += m_c2;
    m_c2 = 0.0f;
    m_automaticRelease = false;
  }
  m_releaseResistance = ohms;
}

void VBusCompressorCore::SetRatio(int32_t ratio) {
  m_ratio = ratio == 2 || ratio == 10 ? ratio : 4;
  const CurveTable& t = Table(m_ratio);
  m_curve = t.values;
  m_curveSlope = t.lineSlope;
  m_curveOffset = t.lineOffset;
}

void VBusCompressorCore::SetSidechainHighPass(float frequency) {
  if (frequency == m_highPassFrequency) return;  // NaN on either side counts as a change
  m_highPassFrequency = frequency;
  m_highPassCoefficient = OnePoleCoefficient(frequency, m_period);
}

void VBusCompressorCore::ProcessStereo(const float* sideLeft, const float* sideRight,
                                       const float* inLeft, const float* inRight, float* outLeft,
                                       float* outRight, int32_t frames) {
  platform::ScopedDenormalGuard denormalGuard;
  const float gIn = static_cast<float>(std::pow(10.0, 1.5 * static_cast<double>(m_input)));
  const float thr = (1.0f - m_threshold) * 21.04f - 10.029f;
  const float t = thr * 0.2777778f;
  const float wet = m_mix * gIn;
  const float dry = 1.0f - m_mix;
  // The explicit charging steps stay stable only while the step factor period x rate / R is at
  // most 1: smaller (or broken) resistances are raised to that bound.
  const float minResistance = m_period * kChargeRate;
  const float attack = m_attackResistance >= minResistance ? m_attackResistance : minResistance;
  const float release = m_releaseResistance >= minResistance ? m_releaseResistance : minResistance;
  const float inverseRelease = 1.0f / release;

  // Anti-denormal offset: every second block lifts the states by 1e-8.
  const float d = 1e-8f - m_offset;
  m_c1 += d;
  m_c2 += d;
  m_g1 += d;
  m_g2 += d;
  m_f += d;
  m_highPassState[0] += d;
  m_highPassState[1] += d;
  m_offset = d;

  // The states in locals for the block: the output stores could otherwise alias them, and
  // every sample would wait for their stores and reloads.
  float c1State = m_c1;
  float c2State = m_c2;
  float g1 = m_g1;
  float g2 = m_g2;
  float feedback = m_f;
  float highPassLeft = m_highPassState[0];
  float highPassRight = m_highPassState[1];
  float currentLeft = m_currentLeft;
  float currentRight = m_currentRight;
  const float highPassCoefficient = m_highPassCoefficient;
  const float* curve = m_curve;
  const float curveSlope = m_curveSlope;
  const float curveOffset = m_curveOffset;
  const bool automaticRelease = m_automaticRelease;
  const float period = m_period;
  const float feedbackCoefficient = m_feedbackCoefficient;
  const float gainCoefficient = m_gainCoefficient;
  const float makeup = m_makeup;
  float low = 0.0f;
  for (int32_t i = 0; i < frames; ++i) {
    const float gSc = 2.0f * gIn * std::exp2(-7.80952f * 0.05f * kLog2Of10 * feedback);
    const float hLeft = sideLeft[i] - highPassLeft;
    highPassLeft += highPassCoefficient * hLeft;
    const float hRight = sideRight[i] - highPassRight;
    highPassRight += highPassCoefficient * hRight;
    // Rectified levels, limited far beyond any real side chain so that no product overflows.
    float uLeft = -std::fabs(hLeft * gSc);
    float uRight = -std::fabs(hRight * gSc);
    if (!(uLeft > -1e4f)) uLeft = -1e4f;
    if (!(uRight > -1e4f)) uRight = -1e4f;
    const float vLeft = ReadCurve(curve, curveSlope, curveOffset, uLeft);
    const float vRight = ReadCurve(curve, curveSlope, curveOffset, uRight);
    float v;
    float iLeft = 0.0f;
    float iRight = 0.0f;
    if (automaticRelease) {
      const float s = c1State + c2State;
      if (vLeft < s || vRight < s) {
        SolveSharedDiodeCurrents(s - vLeft, s - vRight, attack, 0.0475f, 6e-9f, &iLeft, &iRight,
                                 currentLeft, currentRight);
        currentLeft = iLeft;
        currentRight = iRight;
      }
      const float current = -(iLeft + iRight);
      const float c1 = c1State;
      const float c2 = c2State;
      c1State = c1 + period * kChargeRate * (current - c1 * 1.0989011e-5f - s * 3.030303e-7f);
      c2State = c2 + period * 147058.83f * (current - c2 * 1.3333333e-6f - s * 3.030303e-7f);
      v = c1State + c2State;
    } else {
      if (vLeft < c1State || vRight < c1State) {
        SolveSharedDiodeCurrents(c1State - vLeft, c1State - vRight, attack, 0.0475f, 6e-9f, &iLeft,
                                 &iRight, currentLeft, currentRight);
        currentLeft = iLeft;
        currentRight = iRight;
      }
      const float current = -(iLeft + iRight);
      c1State +=
          period * kChargeRate * (current - c1State * inverseRelease - c1State * 3.030303e-7f);
      v = c1State;
    }
    feedback += feedbackCoefficient * (-v - t - feedback);
    g1 += gainCoefficient * (24.8f * makeup + 7.63f * v - 8.8f + 2.6f - g1);
    g2 += gainCoefficient * (g1 - g2);
    const float g = std::exp2(0.05f * kLog2Of10 * g2);
    const float scale = g * wet + dry;
    outLeft[i] = inLeft[i] * scale;
    outRight[i] = inRight[i] * scale;
    const float level = 7.63f * v;
    if (level < low) low = level;
  }
  m_c1 = c1State;
  m_c2 = c2State;
  m_g1 = g1;
  m_g2 = g2;
  m_f = feedback;
  m_highPassState[0] = highPassLeft;
  m_highPassState[1] = highPassRight;
  m_currentLeft = currentLeft;
  m_currentRight = currentRight;
  m_reading = -0.05f * low;
}

}  // namespace VDSP
