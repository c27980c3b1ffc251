#include "dsp/core/bus_compressor.h"

#include <bit>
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

// Both the table and the line are read and one chosen, without a branch: rectified noise
// crosses -0.5 at random.
float ReadCurve(const float* table, float slope, float offset, float u) {
  float p = 1000.0f * u + 500.0f;
  if (!(p > 0.0f)) p = 0.0f;
  int32_t j = static_cast<int32_t>(p);
  if (j > kCurveSize - 2) j = kCurveSize - 2;
  const float f = p - static_cast<float>(j);
  const float read = (1.0f - f) * table[j] + f * table[j + 1];
  const float line = slope * u + offset;
  return u < -0.5f ? line : read;
}

// 10^x per sample as 2^(x log2 10) in single precision: within a unit or two in the last
// place, at a fraction of the cost of the double-precision power.
constexpr float kLog2Of10 = 3.3219281f;

// Frames per pass of the sample loop.
constexpr int32_t kChunk = 64;

// The timing capacitor's charge rate (1/farads) in the charging equations.
constexpr float kChargeRate = 1934236.0f;

// The current sum S >= 0 of m conducting channels with S r + m vt ln((S + is)/is) = a, in
// double precision. The left side is concave and rising in S, so Newton's steps from a start
// below the root (the given one if it lies below, else 0) climb to it without overshooting.
double SolveDiodeSum(double a, int channels, double r, double vt, double is, double start) {
  const double slope = channels * vt;
  const auto residual = [&](double sum) { return sum * r + slope * std::log1p(sum / is) - a; };
  if (!(a > 0.0)) return 0.0;  // also stops a NaN
  double sum = start > 0.0 && residual(start) < 0.0 ? start : 0.0;
  for (int step = 0; step < 200; ++step) {
    const double next = sum - residual(sum) / (r + slope / (sum + is));
    const bool settled = !(std::fabs(next - sum) > 1e-12 * next);
    sum = next;
    if (settled) break;
  }
  return std::isfinite(sum) && sum > 0.0 ? sum : 0.0;
}

}  // namespace

void SolveSharedDiodeCurrents(float aLeft, float aRight, float r, float vt, float is, float* iLeft,
                              float* iRight, float startLeft, float startRight) {
  // The weaker channel conducts when its drive exceeds the diode's voltage at the stronger
  // channel's current alone, a_high - S1 r: then both share the sum S2 of their two-channel
  // equation, apart by the drives' difference over r.
  const bool leftHigher = aLeft > aRight;
  const double high = leftHigher ? aLeft : aRight;
  const double low = leftHigher ? aRight : aLeft;
  const double start =
      (startLeft > 0.0f ? startLeft : 0.0f) + (startRight > 0.0f ? startRight : 0.0f);
  const double single = SolveDiodeSum(high, 1, r, vt, is, start);
  const double difference = (high - low) / r;
  double currentHigh = single;
  double currentLow = 0.0;
  if (single > difference) {
    const double both = SolveDiodeSum(high + low, 2, r, vt, is, start);
    currentHigh = 0.5 * (both + difference);
    currentLow = 0.5 * (both - difference);
    if (!(currentLow > 0.0)) currentLow = 0.0;
  }
  const auto finite = [](double current) {
    return std::isfinite(current) ? static_cast<float>(current) : 0.0f;
  };
  *iLeft = finite(leftHigher ? currentHigh : currentLow);
  *iRight = finite(leftHigher ? currentLow : currentHigh);
}

namespace {

// The solution w of w + ln w = z as cubic Hermite segments solved in double precision (the
// slope is w / (1 + w)): every 1/16 from z = -24 to 1, then 16 segments per octave up to 2^24,
// where w bends ever less. A segment is read at its position t (0 to 1): within a few units
// in the last place of a float. Beyond these ends (drives far outside any in use, or
// resistances far below) the solver falls back to the iteration.
constexpr float kOmegaLow = -24.0f;
constexpr int32_t kOmegaPerUnit = 16;
constexpr int32_t kOmegaLowSegments = 25 * kOmegaPerUnit;  // up to z = 1
constexpr int32_t kOmegaOctaveShift = 19;                  // 16 segments per octave
constexpr int32_t kOmegaOctaves = 24;
constexpr float kOmegaHigh = 16777216.0f;  // 2^24
constexpr int32_t kOmegaSegments = kOmegaLowSegments + (kOmegaOctaves << (23 - kOmegaOctaveShift));

struct OmegaSegment {
  float c0, c1, c2, c3;
};

// w + ln w = z in double precision: Newton's steps on the concave equation from below the
// root climb to it (z - ln z lies below it for z > 1, e^(z - 1) for z <= 1, where w <= 1).
double PreciseOmega(double z) {
  double w = z > 1.0 ? z - std::log(z) : std::exp(z - 1.0);
  for (int step = 0; step < 200; ++step) {
    const double next = w + (z - w - std::log(w)) * w / (1.0 + w);
    const bool settled = std::fabs(next - w) <= 1e-15 * next;
    w = next;
    if (settled) break;
  }
  return w;
}

// The left end of segment j.
double OmegaKnot(int32_t j) {
  if (j <= kOmegaLowSegments) return kOmegaLow + j / static_cast<double>(kOmegaPerUnit);
  constexpr int32_t kPerOctave = 1 << (23 - kOmegaOctaveShift);
  const int32_t k = j - kOmegaLowSegments;
  return std::ldexp(1.0 + (k % kPerOctave) / static_cast<double>(kPerOctave), k / kPerOctave);
}

struct OmegaTable {
  OmegaTable() {
    double z1 = OmegaKnot(0);
    double w1 = PreciseOmega(z1);
    for (int32_t j = 0; j < kOmegaSegments; ++j) {
      const double z0 = z1;
      const double w0 = w1;
      z1 = OmegaKnot(j + 1);
      w1 = PreciseOmega(z1);
      const double h = z1 - z0;
      const double d0 = w0 / (1.0 + w0) * h;
      const double d1 = w1 / (1.0 + w1) * h;
      const double rise = w1 - w0;
      segments[j] = {static_cast<float>(w0), static_cast<float>(d0),
                     static_cast<float>(3.0 * rise - 2.0 * d0 - d1),
                     static_cast<float>(d0 + d1 - 2.0 * rise)};
    }
  }
  OmegaSegment segments[kOmegaSegments];
};

const OmegaTable& Omegas() {
  static const OmegaTable kTable;
  return kTable;
}

// w + ln w = z for z in [kOmegaLow, kOmegaHigh). Both readings are formed and one chosen:
// below 1 by the distance from the segment's exact left end, above by the bits of z (within
// an octave a segment is a fixed run of mantissa values).
[[gnu::always_inline]] inline float Omega(const OmegaSegment* table, float z) {
  float p = (z - kOmegaLow) * static_cast<float>(kOmegaPerUnit);
  if (!(p > 0.0f)) p = 0.0f;
  int32_t lowIndex = static_cast<int32_t>(p);
  if (lowIndex > kOmegaLowSegments - 1) lowIndex = kOmegaLowSegments - 1;
  const float lowKnot = static_cast<float>(lowIndex) * (1.0f / kOmegaPerUnit) + kOmegaLow;
  const float lowT = (z - lowKnot) * static_cast<float>(kOmegaPerUnit);
  const uint32_t bits = std::bit_cast<uint32_t>(z > 1.0f ? z : 1.0f) - 0x3F800000u;
  const int32_t highIndex = kOmegaLowSegments + static_cast<int32_t>(bits >> kOmegaOctaveShift);
  const float highT = static_cast<float>(bits & ((1u << kOmegaOctaveShift) - 1u)) *
                      (1.0f / static_cast<float>(1u << kOmegaOctaveShift));
  const bool high = z >= 1.0f;
  const OmegaSegment& c = table[high ? highIndex : lowIndex];
  const float t = high ? highT : lowT;
  return (c.c0 + c.c1 * t) + (t * t) * (c.c2 + c.c3 * t);
}

}  // namespace

void VSharedDiodeSolver::Prepare(float r, float vt, float is) {
  // The table is built by the first solver made (its constructor prepares it, off the audio
  // thread), not while the library loads: most machines have no bus compressor.
  Omegas();
  if (r == m_r && vt == m_vt && is == m_is) return;
  m_r = r;
  m_vt = vt;
  m_is = is;
  m_inverseR = 1.0f / r;
  for (int m = 0; m < 2; ++m) {
    const double slope = (m + 1) * static_cast<double>(vt);
    const double k = static_cast<double>(is) * r / slope;
    m_inverseSlope[m] = static_cast<float>(1.0 / slope);
    m_zOffset[m] = static_cast<float>(k + std::log(k));
    m_scale[m] = static_cast<float>(slope / r);
  }
}

[[gnu::always_inline]] inline float VSharedDiodeSolver::SumCurrent(float z, int channels) const {
  const float s = m_scale[channels] * Omega(Omegas().segments, z) - m_is;
  return s > 0.0f ? s : 0.0f;  // also stops a NaN
}

[[gnu::always_inline]] inline void VSharedDiodeSolver::SolveInline(float aLeft, float aRight,
                                                                   float* iLeft,
                                                                   float* iRight) const {
  const bool leftHigher = aLeft > aRight;
  const float high = leftHigher ? aLeft : aRight;
  const float low = leftHigher ? aRight : aLeft;
  const float z1 = high * m_inverseSlope[0] + m_zOffset[0];
  float z2 = (high + low) * m_inverseSlope[1] + m_zOffset[1];
  // Resistances far below any in use (or drives far beyond, or broken) leave the table: the
  // iteration.
  if (!(m_zOffset[1] >= kOmegaLow) || !(z1 >= kOmegaLow && z1 < kOmegaHigh) || !(z2 < kOmegaHigh)) {
    SolveSharedDiodeCurrents(aLeft, aRight, m_r, m_vt, m_is, iLeft, iRight);
    return;
  }
  // Below its table z2 only arises where the weaker channel does not conduct.
  if (!(z2 >= kOmegaLow)) z2 = kOmegaLow;
  const float single = SumCurrent(z1, 0);
  const float both = SumCurrent(z2, 1);
  const float difference = (high - low) * m_inverseR;
  const bool lowConducts = single > difference;
  const float lowCurrent = 0.5f * (both - difference);
  const float iHigh = lowConducts ? 0.5f * (both + difference) : single;
  const float iLow = lowConducts && lowCurrent > 0.0f ? lowCurrent : 0.0f;
  *iLeft = leftHigher ? iHigh : iLow;
  *iRight = leftHigher ? iLow : iHigh;
}

void VSharedDiodeSolver::Solve(float aLeft, float aRight, float* iLeft, float* iRight) const {
  SolveInline(aLeft, aRight, iLeft, iRight);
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
  m_diode.Prepare(attack, 0.0475f, 6e-9f);
  const VSharedDiodeSolver& diode = m_diode;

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
  // Chunks in two passes: the recursions, which leave each frame's gain in dB, then the gains'
  // powers and the outputs, whose library calls would otherwise hold up the recursions.
  float gainDb[kChunk];
  for (int32_t start = 0; start < frames; start += kChunk) {
    const int32_t count = frames - start < kChunk ? frames - start : kChunk;
    for (int32_t j = 0; j < count; ++j) {
      const int32_t i = start + j;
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
          diode.SolveInline(s - vLeft, s - vRight, &iLeft, &iRight);
        }
        const float current = -(iLeft + iRight);
        const float c1 = c1State;
        const float c2 = c2State;
        c1State = c1 + period * kChargeRate * (current - c1 * 1.0989011e-5f - s * 3.030303e-7f);
        c2State = c2 + period * 147058.83f * (current - c2 * 1.3333333e-6f - s * 3.030303e-7f);
        v = c1State + c2State;
      } else {
        if (vLeft < c1State || vRight < c1State) {
          diode.SolveInline(c1State - vLeft, c1State - vRight, &iLeft, &iRight);
        }
        const float current = -(iLeft + iRight);
        c1State +=
            period * kChargeRate * (current - c1State * inverseRelease - c1State * 3.030303e-7f);
        v = c1State;
      }
      feedback += feedbackCoefficient * (-v - t - feedback);
      g1 += gainCoefficient * (24.8f * makeup + 7.63f * v - 8.8f + 2.6f - g1);
      g2 += gainCoefficient * (g1 - g2);
      gainDb[j] = g2;
      const float level = 7.63f * v;
      if (level < low) low = level;
    }
    for (int32_t j = 0; j < count; ++j) {
      const float g = std::exp2(0.05f * kLog2Of10 * gainDb[j]);
      const float scale = g * wet + dry;
      outLeft[start + j] = inLeft[start + j] * scale;
      outRight[start + j] = inRight[start + j] * scale;
    }
  }
  m_c1 = c1State;
  m_c2 = c2State;
  m_g1 = g1;
  m_g2 = g2;
  m_f = feedback;
  m_highPassState[0] = highPassLeft;
  m_highPassState[1] = highPassRight;
  m_reading = -0.05f * low;
}

}  // namespace VDSP
