// Signals and spectrum measurements of the shaper tests: sines, a Hann-windowed DFT at one
// frequency (over a whole number of periods, so a tone leaks into no other harmonic), the
// harmonic and alias levels of a shaped sine, and a render of one module with given knobs.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <utility>
#include <vector>

#include "dsp/engine/node.h"
#include "dsp/harness/module_harness.h"

namespace VDSP::shapertest {

inline std::vector<float> Sine(int32_t frames, double hz, double rate, double amplitude) {
  std::vector<float> y(static_cast<size_t>(frames));
  for (int32_t i = 0; i < frames; ++i) {
    y[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * i / rate));
  }
  return y;
}

inline std::vector<float> Constant(int32_t frames, float value) {
  return std::vector<float>(static_cast<size_t>(frames), value);
}

// Amplitude of the component at `hz` in y[start .. start + length), Hann-windowed.
inline double ToneAmplitude(const std::vector<float>& y, size_t start, size_t length, double hz,
                            double rate) {
  double re = 0.0;
  double im = 0.0;
  for (size_t n = 0; n < length; ++n) {
    const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * n / length);
    const double phase = 2.0 * std::numbers::pi * hz * static_cast<double>(n) / rate;
    re += w * y[start + n] * std::cos(phase);
    im += w * y[start + n] * std::sin(phase);
  }
  return 2.0 * std::hypot(re, im) / (0.5 * static_cast<double>(length));
}

inline double Db(double ratio) { return 20.0 * std::log10(ratio + 1e-300); }

// Level of harmonic k of a tone at f0 relative to the fundamental (dBc), over one second.
inline double HarmonicDbc(const std::vector<float>& y, size_t start, double f0, int32_t k,
                          double rate) {
  const auto length = static_cast<size_t>(rate);
  return Db(ToneAmplitude(y, start, length, k * f0, rate) /
            ToneAmplitude(y, start, length, f0, rate));
}

// The strongest aliased harmonic (harmonics 2 .. 60 of f0 above half the rate, folded back),
// in dBc, over one second.
inline double WorstAliasDbc(const std::vector<float>& y, size_t start, double f0, double rate) {
  const auto length = static_cast<size_t>(rate);
  const double fundamental = ToneAmplitude(y, start, length, f0, rate);
  double worst = 0.0;
  for (int32_t k = 2; k <= 60; ++k) {
    double f = std::fmod(k * f0, rate);
    if (f > rate / 2) f = rate - f;
    if (std::fabs(f - std::round(f / f0) * f0) < 1.0 && k * f0 <= rate / 2) continue;
    if (k * f0 <= rate / 2) continue;
    worst = std::max(worst, ToneAmplitude(y, start, length, f, rate));
  }
  return Db(worst / fundamental);
}

// Renders `node` (taken over) with the control values given as a connected source would
// (no range limit), the signal on every audio input, in blocks of 64; answers one audio
// output of voice 0.
inline std::vector<float> RenderShaper(VDSPNode* node,
                                       const std::vector<std::pair<const char*, float>>& knobs,
                                       const std::vector<float>& in, int32_t output = 0) {
  harness::ModuleHarness h(node);
  for (const auto& [name, value] : knobs) {
    h.SetAllVoicesControl(node->FindInputPort(name).m_index, value);
  }
  for (int32_t i = 0; i < node->GetAudioInCount(); ++i) h.SetAudioInput(i, in);
  return h.Render(static_cast<int32_t>(in.size()), 64).Audio(output);
}

}  // namespace VDSP::shapertest
