// The SH101 ladder: a DC-blocked input, resonance from the fourth pole back to the input node
// through a diode curve, four one-pole stages that mix their new and previous input (0.74 and
// 0.26) and speed up for large differences, an output mixed from the input node and the four
// poles with one of 22 weight sets, then a transistor-pair curve and a DC blocker. The
// ladder's signals run 32 times larger than nominal (on the tables scaled by 32); the output
// is scaled back.
//
// Also the idealised response of the linear ladder for display: four identical analog
// one-pole sections, loop gain k from the fourth back to the input, and the mode's weights.
#pragma once

#include <cmath>
#include <cstdint>

#include "dsp/kernels/ladder.h"

namespace VDSP::sh101 {

constexpr int32_t kModeCount = 22;

// Weights of the input node and poles 1..4 per response.
constexpr float kModeWeights[kModeCount][5] = {
    {0, 0, 1, 0, 0},                  // L2
    {0, 0, 0, 0, 1},                  // L4
    {0, -1, 1, 0, 0},                 // B2
    {0, 0, 2, -4, 2},                 // B4
    {1, -2, 1, 0, 0},                 // H2
    {1, -4, 6, -4, 1},                // H4
    {1, 0, 0, 0, 0},                  // P2
    {1, -2, 3, -2, 1},                // NP2
    {1, -2, 1.25f, 0, 0},             // N2P2 T
    {0, 0, 4, -8, 5},                 // N2L2 T
    {0, -2, 6, -6.5f, 2.5f},          // N2H1L1 T
    {0.25f, -0.5f, 1.25f, 0, 0},      // P2N2 T
    {1, -4, 10, -12, 5},              // H2N2 T
    {0, -0.5f, 1.5f, -3.5f, 2.5f},    // H1L1N2 T
    {1, -4, 10.25f, -12.5f, 6.25f},   // N2P2N2 T
    {1, -2, 2, 0, 0},                 // N2
    {1, -4, 8, -8, 4},                // N4
    {0, 0, 1, -2, 2},                 // N2L2
    {1, -4, 7, -6, 2},                // H2N2
    {0, -2, 6, -8, 4},                // H1N2L1
    {0.25f, -1, 2.75f, -3.5f, 2.5f},  // N2N2A T
    {1, -4, 7.25f, -6.5f, 2.5f},      // N2N2B T
};

// Writes the five weights of `mode`; a mode outside 0..21 leaves them as they are.
inline void ModeWeights(float* weights, int32_t mode) noexcept {
  if (mode < 0 || mode >= kModeCount) return;
  for (int32_t i = 0; i < 5; ++i) weights[i] = kModeWeights[mode][i];
}

struct State {
  float mixWeight[5] = {0, 0, 0, 0, 1};
  float feedback = 0.0f;  // loop gain, ramped per sample
  float outGain = 0.0f;
  float inputDC = 0.0f;  // running mean of the scaled input
  float dcState = 0.0f;  // running mean of the output curve
  float dcCoefficient = 0.0f;
  float ladderNode = 0.0f;
  float stage[5] = {};  // poles 1..4 (stage[0] unused)
  float cutoff = 0.0f;  // f/fs of the modulated path
  float cutoffStep = 0.0f;
  float freq = 0.0f;  // one-pole coefficient of the plain path
  float freqStep = 0.0f;
  float inGain = 0.0f;  // the block's input gain, loop-gain step and modulation depth
  float kStep = 0.0f;
  float kFM = 0.0f;
  float stageGain = 0.0f;  // g and k of a block whose coefficient and loop gain stay put
  float loopGain = 0.0f;
  float denormalOffset = 1e-8f;
};

// The fields a sample loop works on, for one voice (T float) or a group (T a vector).
template <class T>
struct Regs {
  T mixWeight[5];
  T stage[5];
  T feedback, outGain, inputDC, dcState, dcCoefficient, ladderNode;
  T cutoff, cutoffStep, freq, freqStep, inGain, kStep, kFM, stageGain, loopGain;
};

// Calls f(register, getter, ladder::kChanges or ladder::kStays) for each field of the voice
// state held in Regs.
template <class T, class F>
[[gnu::always_inline]] inline void Fields(Regs<T>& r, F f) noexcept {
  for (int32_t i = 0; i < 5; ++i) {
    f(r.mixWeight[i], lanes::ElementAt<&State::mixWeight>{i}, ladder::kStays);
    f(r.stage[i], lanes::ElementAt<&State::stage>{i}, ladder::kChanges);
  }
  f(r.feedback, lanes::Member<&State::feedback>{}, ladder::kChanges);
  f(r.outGain, lanes::Member<&State::outGain>{}, ladder::kStays);
  f(r.inputDC, lanes::Member<&State::inputDC>{}, ladder::kChanges);
  f(r.dcState, lanes::Member<&State::dcState>{}, ladder::kChanges);
  f(r.dcCoefficient, lanes::Member<&State::dcCoefficient>{}, ladder::kStays);
  f(r.ladderNode, lanes::Member<&State::ladderNode>{}, ladder::kChanges);
  f(r.cutoff, lanes::Member<&State::cutoff>{}, ladder::kChanges);
  f(r.cutoffStep, lanes::Member<&State::cutoffStep>{}, ladder::kStays);
  f(r.freq, lanes::Member<&State::freq>{}, ladder::kChanges);
  f(r.freqStep, lanes::Member<&State::freqStep>{}, ladder::kStays);
  f(r.inGain, lanes::Member<&State::inGain>{}, ladder::kStays);
  f(r.kStep, lanes::Member<&State::kStep>{}, ladder::kStays);
  f(r.kFM, lanes::Member<&State::kFM>{}, ladder::kStays);
  f(r.stageGain, lanes::Member<&State::stageGain>{}, ladder::kStays);
  f(r.loopGain, lanes::Member<&State::loopGain>{}, ladder::kStays);
}

// Clears the ladder and restarts the denormal offset, so that a reset voice renders the same
// again; keeps the weights, the cutoff step and the DC coefficient.
inline void Reset(State& s) noexcept {
  s.denormalOffset = 1e-8f;
  s.feedback = s.outGain = s.inputDC = s.dcState = s.ladderNode = 0.0f;
  for (float& v : s.stage) v = 0.0f;
  s.cutoff = s.freq = 0.0f;
}

inline void Prepare(State& s, float period) noexcept {
  s.dcCoefficient = ladder::OnePoleShare(62.831856, period);
}

// (|v + l| - |v - l|) / 2: v limited to [-l, l].
template <class T>
[[gnu::always_inline]] inline T Limit(T v, float l) noexcept {
  return (ladder::Magnitude(v + l) - ladder::Magnitude(v - l)) * 0.5f;
}

// One sample: input x, stage coefficient g, loop gain k.
template <class T>
[[gnu::always_inline]] inline void Step(Regs<T>& s, const float* diodeClip32, T x, T g,
                                        T k) noexcept {
  const T h = 32.0f * x - s.inputDC;
  s.inputDC += s.dcCoefficient * h;
  const T d = ladder::ReadScaled(diodeClip32, s.stage[4] * k);
  T oldIn = s.ladderNode;
  s.ladderNode = h - d;
  T newIn = s.ladderNode;
  for (int32_t j = 1; j < 5; ++j) {
    const T old = s.stage[j];
    const T u = Limit(newIn * 0.74f + oldIn * 0.26f - old, 426.66666f);
    s.stage[j] = old + g * (u * ((ladder::Magnitude(u) * 6.437302e-9f) * (u * u) + 1.0f));
    newIn = s.stage[j];
    oldIn = old;
  }
}

template <class T>
[[gnu::always_inline]] inline T StageGain(T c) noexcept {
  return (((0.393442f * c - 0.131474f) * c + 0.111105f) * c + 0.991549f) * c;
}
template <class T>
[[gnu::always_inline]] inline T LoopCorrection(T c) noexcept {
  return ((-0.0408209f - 0.22f * c) * c - 0.0635353f) * c + 1.00175f;
}
// 1 - e^(-2 pi min(w, 0.25)) by the fast power of two, negative w giving 0.
template <class T>
[[gnu::always_inline]] inline T Coefficient(T w) noexcept {
  return 1.0f - ladder::Exp2(ladder::Bound(w, 0.0f, 0.25f) * -6.2831855f * 1.442695f);
}

struct Controls {
  float drive = 1.0f;
  float mode = 1.0f;
  float pitch = 0.0f;
  float res = 0.5f;
  float outDrive = 1.0f;
  float fm = 0.0f;
};

inline int32_t SelectMode(float m) noexcept {
  return static_cast<int32_t>(2.0f * Clamp(m, 0.0f, 21.0f) + 0.5f) >> 1;
}

// One sample of one voice or a group.
template <ladder::Path kPath>
struct Sample {
  template <class T>
  using Registers = Regs<T>;
  template <class Ch>
  [[gnu::always_inline]] static void Step(Ch& ch, const DeviceCurveTables& tables,
                                          int32_t i) noexcept {
    using T = typename Ch::T;
    auto& s = ch.s;
    T g = s.stageGain;
    T k = s.loopGain;
    if constexpr (kPath != ladder::kSteady) {
      s.feedback += s.kStep;
      T c;
      if constexpr (kPath == ladder::kModulated) {
        s.cutoff += s.cutoffStep;
        const T wm = (lanes::ReadSample(ch.modIn, i) * s.kFM + 1.0f) * s.cutoff;
        c = Coefficient(wm);
        s.freq = c;
      } else {
        s.freq += s.freqStep;
        c = s.freq;
      }
      g = StageGain(c);
      k = s.feedback * LoopCorrection(c);
    }
    sh101::Step(s, tables.DiodeClipTable32, lanes::ReadSample(ch.in, i) * s.inGain, g, k);
    const T y = ((((s.mixWeight[1] * s.stage[1] + s.mixWeight[2] * s.stage[2]) +
                   s.mixWeight[0] * s.ladderNode) +
                  s.mixWeight[4] * s.stage[4]) +
                 s.mixWeight[3] * s.stage[3]) *
                s.outGain;
    const T q = ladder::ReadScaled(tables.PairCurveTableA32, y);
    const T o = q - s.dcState;
    s.dcState = o * s.dcCoefficient + s.dcState;
    lanes::WriteSample(ch.out, i, o * 0.03125f);
  }
};

// The per-block part of one voice: answers the path of the block's loop. `b.doublePeriod` is
// unused here: the cutoff is w = T f0 2^pitch.
inline ladder::Path Begin(State& s, const Controls& ctl, const ladder::Block& b,
                          float period) noexcept {
  s.inGain = ladder::Cube(ladder::Positive(ctl.drive));
  ModeWeights(s.mixWeight, SelectMode(ctl.mode));
  const float p = Clamp(ctl.pitch, -64.0f, 64.0f);
  const float w = Clamp((period * b.reference) * FastPow2(p), 0.0f, 1.0f);
  s.outGain = ladder::Cube(ladder::Positive(ctl.outDrive));
  const float kTarget = Clamp(4.03f * ctl.res, 0.0f, 32.0f);
  s.kStep = (kTarget - s.feedback) * b.framesInv;
  s.denormalOffset = -s.denormalOffset;
  for (int32_t j = 1; j < 5; ++j) s.stage[j] += s.denormalOffset;
  s.inputDC += s.denormalOffset;
  s.dcState += s.denormalOffset;
  const float fm = ladder::Positive(ctl.fm);
  s.kFM = 39.47842f * fm * fm;
  if (std::fabs(s.kFM) < 1e-6f) {
    s.freqStep = (Coefficient(w) - s.freq) * b.framesInv;
    s.cutoff = w;
    // Steady when neither the coefficient nor the loop gain moves (adding their steps leaves
    // them unchanged): the same g and k in every sample.
    if (s.freq + s.freqStep != s.freq || s.feedback + s.kStep != s.feedback) return ladder::kPlain;
    s.stageGain = StageGain(s.freq);
    s.loopGain = s.feedback * LoopCorrection(s.freq);
    return ladder::kSteady;
  }
  s.cutoffStep = (w - s.cutoff) * b.framesInv;
  return ladder::kModulated;
}

template <int32_t kGroups = 1, class V>
[[gnu::always_inline]] inline void Run(ladder::Path path, const V* groups, int32_t frames,
                                       ladder::Ports ports) noexcept {
  ladder::RunPath<Sample, kGroups>(path, groups, frames, ports, SharedDeviceCurves());
}

// The response at the complex frequency s (radians per second) of the linear ladder with
// corner wc, loop gain k and the five weights, in double precision.
struct Complex {
  double real = 0.0;
  double imag = 0.0;
};
inline Complex ResponseAt(Complex sFreq, float wc, float k, const float* weights) noexcept {
  const double q = 1.0 / static_cast<double>(wc);
  const double a = sFreq.real * q + 1.0;
  const double b = sFreq.imag * q;
  const double m = a * a + b * b;
  const double gr = a / m;  // one section, 1 / (1 + s / wc)
  const double gi = -b / m;
  const double g2r = gr * gr - gi * gi;
  const double g2i = 2.0 * gr * gi;
  const double g3r = g2r * gr - g2i * gi;
  const double g3i = g2r * gi + g2i * gr;
  const double g4r = g2r * g2r - g2i * g2i;
  const double g4i = 2.0 * g2r * g2i;
  const double kd = static_cast<double>(k);
  const double dr = 1.0 + kd * g4r;
  const double di = kd * g4i;
  const double nr =
      weights[0] + weights[1] * gr + weights[2] * g2r + weights[3] * g3r + weights[4] * g4r;
  const double ni = weights[1] * gi + weights[2] * g2i + weights[3] * g3i + weights[4] * g4i;
  const double den = dr * dr + di * di;
  return {(nr * dr + ni * di) / den, (ni * dr - nr * di) / den};
}

// The display value of a level in decibels: (L + 80) / 120 with L limited to [-100, 60], so
// -80 dB maps to 0 and +40 dB to 1. A level that is not a number or +infinity (the loop term
// vanishing at the corner) draws the top of the scale, -infinity the bottom.
inline float DisplayLevel(double level) noexcept {
  if (std::isnan(level) || level > 60.0) level = 60.0;
  if (level < -100.0) level = -100.0;
  const double limited = ((std::fabs(level + 100.0) - 40.0) - std::fabs(level - 60.0)) * 0.5;
  return static_cast<float>((limited + 80.0) * 0.008333333333333333);
}

// Fills n points of the curve: x[i] = i / n on a logarithmic axis from 20 Hz over three
// decades, y[i] the display level of the response there.
inline void FillResponseCurve(float* x, float* y, int32_t n, const Controls& ctl,
                              float reference) noexcept {
  if (n <= 0) return;
  const float pitch = FiniteOr(ctl.pitch, 0.0f);
  const float wc =
      static_cast<float>(std::pow(2.0, static_cast<double>(pitch))) * reference * 6.2831855f;
  const float r = 4.0f * FiniteOr(ctl.res, 0.0f);
  const float k = (std::fabs(r) + 32.0f - std::fabs(r - 32.0f)) * 0.5f;
  const float m = Clamp(FiniteOr(ctl.mode, 0.0f), 0.0f, 21.0f);
  float weights[5] = {};
  ModeWeights(weights, static_cast<int32_t>(m + 0.5f));
  const float step = 1.0f / static_cast<float>(n);
  for (int32_t i = 0; i < n; ++i) {
    const float xi = static_cast<float>(i) * step;
    const float w = static_cast<float>(125.66371 * std::pow(10.0, 3.0 * static_cast<double>(xi)));
    const Complex h = ResponseAt({0.0, static_cast<double>(w)}, wc, k, weights);
    const double level = 20.0 * std::log10(std::sqrt(h.real * h.real + h.imag * h.imag));
    x[i] = xi;
    y[i] = DisplayLevel(level);
  }
}

}  // namespace VDSP::sh101
