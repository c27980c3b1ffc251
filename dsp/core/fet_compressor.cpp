#include "dsp/core/fet_compressor.h"

#include <cmath>

#include "dsp/core/math.h"
#include "dsp/core/one_pole.h"
#include "platform/fp_guard.h"

namespace VDSP {

namespace {

struct Switches {
  float a, b, c, d;
};

Switches RatioSwitches(int32_t index) {
  switch (index) {
    case 0:
      return {0, 0, 0, 1};
    case 1:
      return {1, 0, 0, 1};
    case 2:
      return {1, 1, 0, 1};
    case 3:
      return {1, 1, 1, 1};
    default:
      return {0, 0, 0, 0};
  }
}

float Pow10(double x) { return static_cast<float>(std::pow(10.0, x)); }

// The trimmer's resistance in its parallel form and the ratio network's leg (ohms).
float TrimResistance(float p) {
  return (2000.0f * p + 2805.7554f) * (2000.0f * (1.0f - p)) * 0.00020808383f;
}

float NetworkResistance(const Switches& s) {
  const float rs = 1500.0f * s.c + 560.0f * s.b + 470.0f * s.a;
  return rs * 1e7f / (rs + 1e7f) + 150.0f;
}

// The node's input is limited to 80 dB above full scale: far beyond any real signal, it keeps
// the transistor polynomial from overflowing.
constexpr float kNodeLimit = 1e4f;

}  // namespace

namespace {

// One step of the node's iteration from the estimate v for input x and gate s. Where the
// transistor is cut off it carries no current: the node follows the input and `cut` is set.
inline float FetNodeStep(float v, float x, float s, bool& cut) {
  constexpr float kConductance = 3.7037036e-5f;  // 1/27000
  cut = false;
  const float u = 22.13f * v;
  const float g = 0.04518753f * (u + 6.43e-5f * u * u + 1.91e-6f * u * u * u);
  const float e = 0.74943006f * g;
  float f = 0.0f;  // every region below sets both
  float slope = 1.0f;
  // The saturated region, alike on both sides of 0.
  auto saturated = [&] {
    f = (2.0f * v - (4.0f * s + 6.0f + 4.0f * e) + g) * (g - 2.0f * v) * 0.00044444448f +
        v * kConductance - x * kConductance;
    slope = ((2.9977202f * v + 3.0f) * 108.00001f + 216.00002f * s - 324.00003f * v + 4.5f) *
            8.230452e-6f;
  };
  if (v < 0.0f) {
    const float w = e + s - v;
    if (w <= -1.5f) {
      cut = true;
      return x;
    }
    if (w + 1.5f < -v) {
      const float t = 1.0f + w * 0.6666667f;
      f = v * kConductance - t * t * 0.004f - x * kConductance;
      slope = (81.18466f - 161.8769f * s + 216.00002f * s - 121.315414f * v +
               2.9977202f * (108.00001f * v) - 2.0f * (108.00001f * v) + 2.25f) *
              1.6460905e-5f;
    } else {
      saturated();
    }
  } else {
    if (e + s - 0.5f * g <= -1.5f) {
      cut = true;
      return x;
    }
    if (e + s + 1.5f < v) {
      const float t = g - (2.0f * s + 3.0f + 2.0f * e);
      f = t * t * 0.00044444448f + v * kConductance - x * kConductance;
      slope = ((4.0f * s + 6.0f) * 80.93845f - 324.00003f - 216.00002f * s + 242.63083f * v -
               2.9977202f * (108.00001f * v) + 108.00001f * v + 4.5f) *
              8.230452e-6f;
    } else {
      saturated();
    }
  }
  return v - f / slope;
}

// Near 0 the node is a divider of 27 kOhm and the transistor's channel: its small-signal
// solution is x / (73 + 48 s). Starting there keeps the iteration on the physical root, which
// the input itself as a start misses for inputs far above full scale.
constexpr float kNodeSmallSignalOffset = 73.0f;
constexpr float kNodeSmallSignalSlope = 48.0f;

// The small-signal solution and one step from it with the small-signal slope, for `inverse` =
// 1 / (73 + 48 s). Inside the channel's linear region (|v| <= kFastNodeLimit, s >= kFastGateLow)
// the node departs from the divider by less than 0.1 % and the step leaves a few parts per
// million of it: the full iteration's result.
constexpr float kFastNodeLimit = 0.5f;
constexpr float kFastGateLow = -0.5f;

// With g = v + d (d the transistor polynomial's bend, kBend2 v^2 + kBend3 v^3, 1.423e-3 v^2 +
// 9.35e-4 v^3) the node's residual is the divider's linear part, which v cancels, plus 12 times
// a rest; kGain is the factor of g in its first term.
constexpr float kBend2 = 0.04518753f * 22.13f * 22.13f * 6.43e-5f;
constexpr float kBend3 = 0.04518753f * 22.13f * 22.13f * 22.13f * 1.91e-6f;
constexpr float kGain = 1.0f - 4.0f * 0.74943006f;

inline float FastNodeFromDivider(float v, float s, float inverse) {
  const float v2 = v * v;
  const float d = v2 * (kBend2 + kBend3 * v);
  const float rest = -(2.0f + kGain) * v2 + 2.0f * v * d + d * (kGain * d - (4.0f * s + 6.0f));
  return v - (12.0f * inverse) * rest;
}

// The same rest multiplied out, v^2 (q0 + q1 v + q2 v^2 + q3 v^3 + q4 v^4) with the gate in q0
// and q1, and summed in pairs: fewer operations in a row than the nested form (the tabulated
// block's recursion runs through it), within rounding of it.
struct DividerRestPolynomial {
  static constexpr float kQ2 = 2.0f * kBend3 + kGain * kBend2 * kBend2;
  static constexpr float kQ3 = 2.0f * kGain * kBend2 * kBend3;
  static constexpr float kQ4 = kGain * kBend3 * kBend3;

  explicit DividerRestPolynomial(float s)
      : q0(-(2.0f + kGain) - kBend2 * (4.0f * s + 6.0f)),
        q1(2.0f * kBend2 - kBend3 * (4.0f * s + 6.0f)) {}

  float operator()(float v) const {
    const float v2 = v * v;
    return v2 * ((q0 + q1 * v) + v2 * ((kQ2 + kQ3 * v) + kQ4 * v2));
  }

  float q0;
  float q1;
};

}  // namespace

float SolveFetNode(float x, float s) {
  float v = s > -1.5f ? x / (kNodeSmallSignalOffset + kNodeSmallSignalSlope * s) : x;
  if (!std::isfinite(v)) v = x;
  for (int step = 0; step < 5; ++step) {
    bool cut = false;
    const float next = FetNodeStep(v, x, s, cut);
    if (cut) {
      v = next;
      continue;
    }
    // A flat or broken slope ends the iteration at the last finite estimate.
    if (!std::isfinite(next)) break;
    // Settled to a few units in the last place: further steps would not change it.
    const bool settled = std::fabs(next - v) <= 1e-6f * std::fabs(next);
    v = next;
    if (settled) break;
  }
  return v;
}

float SolveFetNodeFast(float x, float s) {
  const float inverse = 1.0f / (kNodeSmallSignalOffset + kNodeSmallSignalSlope * s);
  const float v = x * inverse;
  if (!(s >= kFastGateLow) || !(std::fabs(v) <= kFastNodeLimit)) return SolveFetNode(x, s);
  return FastNodeFromDivider(v, s, inverse);
}

float SolveDiodeCurrent(float a, float r, float vt, float is, float start) {
  const float l0 = vt * std::log(is);
  // The equation is concave in i, so Newton's steps reach the root from any start; a start
  // near it (the last sample's current) needs few of them.
  float i = start > 1e-12f && std::isfinite(start) ? start : 1e-12f;
  float previous = i;
  for (int iteration = 0; iteration < 12; ++iteration) {
    const float logSum = std::log(i + is);  // single precision: the solver's own accuracy
    i = i - (vt * logSum + i * r - l0 - a) / (vt / (i + is) + r);
    if (!(i >= 0.0f)) i = 0.0f;  // also stops a NaN
    // Settled to a few units in the last place of a float.
    if (std::fabs(i - previous) <= 1e-6f * i) break;
    previous = i;
  }
  return std::isfinite(i) ? i : 0.0f;
}

namespace {

// The attack path's diode (10 kOhm in series, 25 mV slope, 1 nA saturation current) as a
// table over its drive voltage: knots every 1/256 V from 0 to 8 V solved in double precision,
// each with its slope, read as cubic Hermite segments. Within the steepest (exponential) part
// a segment spans a sixth of the 25 mV slope, which keeps the reading within two parts per
// million of the solution; beyond 8 V a solve from the line past the last knot finishes it.
constexpr float kAttackDiodeResistance = 10000.0f;
constexpr float kAttackDiodeSlope = 0.025f;
constexpr float kAttackDiodeSaturation = 1e-9f;
constexpr int32_t kDiodeTableSegments = 2048;
constexpr float kDiodeTablePerVolt = 256.0f;
constexpr float kDiodeTableRange = kDiodeTableSegments / kDiodeTablePerVolt;

// Each segment's cubic in its own position t (0 to 1): c0 + c1 t + c2 t^2 + c3 t^3.
struct DiodeSegment {
  float c0, c1, c2, c3;
};
struct DiodeTable {
  DiodeSegment segment[kDiodeTableSegments];
  float last;  // the current at the table's end
};

// The diode current for drive a in double precision: Newton's steps on the concave equation
// from a start below the root climb to it without overshooting.
double PreciseDiodeCurrent(double a, double start) {
  const double r = kAttackDiodeResistance;
  const double vt = kAttackDiodeSlope;
  const double is = kAttackDiodeSaturation;
  if (!(a > 0.0)) return 0.0;
  double i = start;
  for (int iteration = 0; iteration < 200; ++iteration) {
    const double next = i - (r * i + vt * std::log((i + is) / is) - a) / (r + vt / (i + is));
    const bool settled = std::fabs(next - i) <= 1e-15 * next;
    i = next;
    if (settled) break;
  }
  return i;
}

const DiodeTable& AttackDiodeTable() {
  static const DiodeTable* const kTable = [] {
    static DiodeTable table;
    double current = 0.0;
    double slope = 0.0;  // dI/da times the segment width
    for (int32_t j = 0; j <= kDiodeTableSegments; ++j) {
      const double previous = current;
      const double previousSlope = slope;
      current = PreciseDiodeCurrent(j / static_cast<double>(kDiodeTablePerVolt), current);
      slope = 1.0 /
              (kAttackDiodeResistance + kAttackDiodeSlope / (current + kAttackDiodeSaturation)) /
              kDiodeTablePerVolt;
      if (j == 0) continue;
      const double rise = current - previous;
      table.segment[j - 1] = {static_cast<float>(previous), static_cast<float>(previousSlope),
                              static_cast<float>(3.0 * rise - 2.0 * previousSlope - slope),
                              static_cast<float>(previousSlope + slope - 2.0 * rise)};
    }
    table.last = static_cast<float>(current);
    return &table;
  }();
  return *kTable;
}

// The current at the table position a * kDiodeTablePerVolt of the drive a.
inline float ReadAttackDiodeAt(const DiodeTable& table, float position) {
  if (!(position > 0.0f)) return 0.0f;  // a reverse-driven diode is held at no current
  if (!(position < static_cast<float>(kDiodeTableSegments))) {
    const float a = position * (1.0f / kDiodeTablePerVolt);
    const float start = table.last + (a - kDiodeTableRange) * (1.0f / kAttackDiodeResistance);
    return SolveDiodeCurrent(a, kAttackDiodeResistance, kAttackDiodeSlope, kAttackDiodeSaturation,
                             start);
  }
  const auto j = static_cast<int32_t>(position);
  const float t = position - static_cast<float>(j);
  const DiodeSegment& c = table.segment[j];
  return (c.c0 + c.c1 * t) + (t * t) * (c.c2 + c.c3 * t);
}

inline float ReadAttackDiode(const DiodeTable& table, float a) {
  return ReadAttackDiodeAt(table, a * kDiodeTablePerVolt);  // a power of two: exact
}

}  // namespace

float SolveAttackDiodeFast(float a) { return ReadAttackDiode(AttackDiodeTable(), a); }

void VFETCompressorCore::ResetCore() {
  m_rate = 44100.0f;
  m_period = 1.0f / 44100.0f;
  m_ratioIndex = 0;
  m_attack = 0.0001f;
  m_release = 0.0001f;
  m_trim = 0.5f;
  m_drive = 0.5f;
  m_v0 = 0.0f;
  m_input = 0.0f;
  m_output = 1.0f;
  m_mix = 1.0f;
  m_highPassFrequency = 0.0f;
  m_highPassCoefficient = 0.0f;
  m_reading = 0.0f;
  m_currentLeft = m_currentRight = 0.0f;
  m_restAttack = m_restRelease = NAN;
  m_restRatio = -1;
  m_restVoltage = GetBias();
  AttackDiodeTable();  // built here, before any block, off the audio thread
}

void VFETCompressorCore::SetSampleRate(float rate) {
  if (!(rate > 0.0f) || !std::isfinite(rate)) return;  // keep the last usable rate
  m_rate = rate;
  m_period = 1.0f / rate;
}

void VFETCompressorCore::SetAttack(float value) { m_attack = value >= 0.0001f ? value : 0.0001f; }

void VFETCompressorCore::SetRelease(float value) { m_release = value >= 0.0001f ? value : 0.0001f; }

void VFETCompressorCore::SetSidechainHighPass(float frequency) {
  if (frequency == m_highPassFrequency) return;  // NaN on either side counts as a change
  m_highPassFrequency = frequency;
  m_highPassCoefficient = OnePoleCoefficient(frequency, m_period);
}

float VFETCompressorCore::GetBias() const {
  const float rp = TrimResistance(m_trim);
  const float r15 = NetworkResistance(RatioSwitches(m_ratioIndex));
  return (1.0f - m_trim) * -1.1676646f * r15 / (r15 + rp);
}

float VFETCompressorCore::GetSidechainScale() const {
  const Switches s = RatioSwitches(m_ratioIndex);
  return (((s.a + s.b) * 56000.0f + s.c * 68000.0f) * s.d + 103000.0f) /
         (s.d * 180000.0f + 103000.0f);
}

void VFETCompressorCore::ProcessStereo(const float* /*sideLeft*/, const float* /*sideRight*/,
                                       const float* inLeft, const float* inRight, float* outLeft,
                                       float* outRight, int32_t frames) {
  Process<false>(inLeft, inRight, outLeft, outRight, frames);
}

void VFETCompressorCore::ProcessStereoFullSolve(const float* inLeft, const float* inRight,
                                                float* outLeft, float* outRight, int32_t frames) {
  Process<true>(inLeft, inRight, outLeft, outRight, frames);
}

template <bool kFullSolve>
void VFETCompressorCore::Process(const float* inLeft, const float* inRight, float* outLeft,
                                 float* outRight, int32_t frames) {
  platform::ScopedDenormalGuard denormalGuard;
  const float gIn = Pow10(0.05 * (60.0 * m_input + 26.9 - 30.0));
  const float gOut = Pow10(0.05 * (30.0 * m_output - 30.0));
  const float k = Pow10(0.95);
  const float p = m_trim;
  const float rp = TrimResistance(p);
  const float r15 = NetworkResistance(RatioSwitches(m_ratioIndex));
  const float bias = GetBias();
  const float release = m_release;
  const float gr = 1.0f / (release * 1.35e9f / (release * 5e6f + 270.0f) + (1.0f - release) * 5e6f +
                           r15 * rp / (r15 + rp));
  const float attack = m_attack;
  const float ra = 1.0f / (1.0f / (attack * 25000.0f) + 0.0021276595f) + (1.0f - attack) * 25000.0f;
  const float scale = GetSidechainScale() * k;
  const float wet = m_mix * gOut;
  const float dry = 1.0f - m_mix;
  const float h = m_period * 0.5f;
  // The diode's offset term for this attack resistance.
  const float diodeOffset =
      0.025f * (static_cast<float>(std::log(0.0001 * static_cast<double>(ra))) +
                static_cast<float>(std::log(6.000000222)) + static_cast<float>(std::log(0.5)));
  const float chargeGain = (40.0f / ra) * 500.0f;
  if (!(attack == m_restAttack && release == m_restRelease && m_ratioIndex == m_restRatio)) {
    m_restAttack = attack;
    m_restRelease = release;
    m_restRatio = m_ratioIndex;
    m_restVoltage = RestVoltage(bias, gr, diodeOffset, chargeGain);
  }
  const DiodeTable& diode = AttackDiodeTable();
  const float step = h * 2272727.2f;
  const float discharge = 2.0f * gr;
  // The tabulated path's constants: the capacitor's step split into its decay towards the bias
  // and the charge, and the diode's drive in table positions.
  const float decay = 1.0f - step * discharge;
  const float restLevel = step * discharge * bias;
  const float stepCharge = step * chargeGain;
  const float positionScale = scale * (0.5f * kDiodeTablePerVolt);
  const float positionGain = gIn * positionScale;
  const float diodePosition = diodeOffset * kDiodeTablePerVolt;

  float v0 = m_v0;
  float highest = v0;                 // the block's highest gate voltage: its deepest reduction
  float currentLeft = m_currentLeft;  // the diode currents last solved: the full solve's starts
  float currentRight = m_currentRight;
  for (int32_t i = 0; i < frames; ++i) {
    const float xLeft = inLeft[i];
    const float xRight = inRight[i];
    const float nodeLeft = Clamp(xLeft, -kNodeLimit, kNodeLimit);
    const float nodeRight = Clamp(xRight, -kNodeLimit, kNodeLimit);
    float yLeft = 0.0f;
    float yRight = 0.0f;
    // Two half steps of the capacitor per sample, the node solved against each.
    for (int pass = 0; pass < 2; ++pass) {
      if constexpr (kFullSolve) {
        float qLeft = 0.0f;
        float qRight = 0.0f;
        yLeft = gIn * SolveFetNode(nodeLeft, v0);
        yRight = gIn * SolveFetNode(nodeRight, v0);
        const float dLeft = std::fabs(yLeft * scale);
        const float dRight = std::fabs(yRight * scale);
        if (dLeft > v0) {
          currentLeft = SolveDiodeCurrent(diodeOffset + 0.5f * (dLeft - v0), 10000.0f, 0.025f,
                                          1e-9f, currentLeft);
          qLeft = chargeGain * currentLeft;
        }
        if (dRight > v0) {
          currentRight = SolveDiodeCurrent(diodeOffset + 0.5f * (dRight - v0), 10000.0f, 0.025f,
                                           1e-9f, currentRight);
          qRight = chargeGain * currentRight;
        }
        v0 = v0 + step * (qLeft + qRight - (v0 - bias) * discharge);
      } else {
        // One divider for both channels: they share the gate.
        // (Three divisions side by side: the inputs' quotients are one product shorter than
        // through the inverse.)
        const float divider = kNodeSmallSignalOffset + kNodeSmallSignalSlope * v0;
        const float inverse = 1.0f / divider;
        const float vLeft = nodeLeft / divider;
        const float vRight = nodeRight / divider;
        const bool linear = v0 >= kFastGateLow && std::fabs(vLeft) <= kFastNodeLimit &&
                            std::fabs(vRight) <= kFastNodeLimit;
        // The side-chain drives |y scale| on the diode table's scale (half the drive is the
        // diode's, kDiodeTablePerVolt positions per volt). In the linear region they are formed
        // from the node's parts, one product shorter on the capacitor's recursion than through
        // y; y itself only reaches the outputs.
        float positionLeft;
        float positionRight;
        if (linear) {
          const DividerRestPolynomial rest(v0);
          const float restLeft = rest(vLeft);
          const float restRight = rest(vRight);
          const float bend = 12.0f * inverse;
          const float bendPosition = bend * positionGain;
          positionLeft = std::fabs(vLeft * positionGain - bendPosition * restLeft);
          positionRight = std::fabs(vRight * positionGain - bendPosition * restRight);
          yLeft = gIn * (vLeft - bend * restLeft);
          yRight = gIn * (vRight - bend * restRight);
        } else {
          yLeft = gIn * SolveFetNode(nodeLeft, v0);
          yRight = gIn * SolveFetNode(nodeRight, v0);
          positionLeft = std::fabs(yLeft * positionScale);
          positionRight = std::fabs(yRight * positionScale);
        }
        const float gatePosition = kDiodeTablePerVolt * 0.5f * v0;
        const float base = diodePosition - gatePosition;
        // Both currents are read and the one of a blocking diode (drive below the gate)
        // dropped, without a branch.
        const float iLeft = ReadAttackDiodeAt(diode, base + positionLeft);
        const float iRight = ReadAttackDiodeAt(diode, base + positionRight);
        const float chargeLeft = positionLeft > gatePosition ? iLeft : 0.0f;
        const float chargeRight = positionRight > gatePosition ? iRight : 0.0f;
        // v0 + step (charge - (v0 - bias) discharge), the charge added last.
        v0 = (v0 * decay + restLevel) + stepCharge * (chargeLeft + chargeRight);
      }
    }
    if (v0 > highest) highest = v0;
    outLeft[i] = xLeft * dry + yLeft * wet;
    outRight[i] = xRight * dry + yRight * wet;
  }
  m_v0 = v0;
  m_currentLeft = currentLeft;
  m_currentRight = currentRight;
  m_reading = kReadingPerDb * ReductionDb(highest);
}

template void VFETCompressorCore::Process<false>(const float*, const float*, float*, float*,
                                                 int32_t);
template void VFETCompressorCore::Process<true>(const float*, const float*, float*, float*,
                                                int32_t);

float VFETCompressorCore::RestVoltage(float bias, float gr, float diodeOffset, float chargeGain) {
  // In silence the diode still charges the capacitor a little (more for slow attacks) until
  // that current equals the release network's: chargeGain I(offset - v/2) = (v - bias) gr.
  // The balance lies between the bias (where charging wins) and 0; bisection finds it.
  float lo = bias < 0.0f ? bias : 0.0f;
  float hi = 0.0f;
  for (int step = 0; step < 24; ++step) {
    const float v = 0.5f * (lo + hi);
    const float charge =
        chargeGain * SolveDiodeCurrent(diodeOffset - 0.5f * v, 10000.0f, 0.025f, 1e-9f);
    if (charge > (v - bias) * gr) {
      lo = v;
    } else {
      hi = v;
    }
  }
  return 0.5f * (lo + hi);
}

float VFETCompressorCore::ReductionDb(float gateVoltage) const {
  // The node's small-signal gain at a gate voltage, against its gain at rest in silence.
  constexpr float kProbe = 1e-3f;
  const float rest = SolveFetNode(kProbe, m_restVoltage);
  const float gain = SolveFetNode(kProbe, gateVoltage);
  if (!(gain > 0.0f) || !(rest > 0.0f)) return 0.0f;
  const float db = 20.0f * static_cast<float>(std::log10(static_cast<double>(rest / gain)));
  return db > 0.0f ? db : 0.0f;
}

}  // namespace VDSP
