// Measurements of the filter tests over the shared test signals (filter_signals.h): the
// amplitude and phase of one frequency in a rendered signal and a render of a module through
// the harness with named controls.
#pragma once

#include <cmath>
#include <complex>
#include <cstdint>
#include <initializer_list>
#include <random>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "dsp/core/device_curves.h"
#include "dsp/harness/module_harness.h"
#include "dsp/modules/filter/filter_signals.h"

namespace VDSP::filtertest {

// The complex amplitude of the component at hz within [start, end) of a signal, taken over a
// whole number of cycles so that neighbouring content cancels; relative to a sine of phase 0
// at frame 0.
inline Complex Component(const std::vector<float>& y, size_t start, double hz, double rate) {
  const double cycles = std::floor(static_cast<double>(y.size() - start) * hz / rate);
  const size_t length = static_cast<size_t>(std::lround(cycles * rate / hz));
  Complex sum = 0.0;
  for (size_t n = start; n < start + length; ++n) {
    sum += static_cast<double>(y[n]) *
           std::polar(1.0, -2.0 * kPi * hz * static_cast<double>(n) / rate);
  }
  // A sine sin(2 pi hz n / rate) gives -j length / 2.
  return sum * Complex(0.0, 2.0) / static_cast<double>(length);
}

using Controls = std::initializer_list<std::pair<const char*, float>>;

// Renders a new module with the controls on the input (and modulation input) in blocks of 64.
template <class Module>
harness::Rendered RenderWith(Controls controls, std::vector<float> in, std::vector<float> mod = {},
                             float rate = 44100.0f) {
  harness::ModuleHarness h(new Module(), {.sampleRate = rate, .maxBlockFrames = 64});
  for (const auto& [name, value] : controls) h.SetControl(name, value);
  const auto frames = static_cast<int32_t>(in.size());
  h.SetAudioInput(0, std::move(in));
  if (!mod.empty()) h.SetAudioInput(1, std::move(mod));
  return h.Render(frames, 64);
}

// The complex gain at hz of a -40 dBFS sine after the filter has settled.
template <class Module>
Complex SmallSignalResponse(Controls controls, double hz, double rate) {
  constexpr float kLevel = 0.01f;
  const int32_t settle = static_cast<int32_t>(rate / 8);
  const int32_t frames = settle + static_cast<int32_t>(rate / 4);
  const harness::Rendered out =
      RenderWith<Module>(controls, Sine(frames, hz, rate, kLevel), {}, static_cast<float>(rate));
  return Component(out.Audio(0), static_cast<size_t>(settle), hz, rate) /
         static_cast<double>(kLevel);
}

// The DC blocker's response y = x - s, s += a y at z^-1 = u.
inline Complex DcBlocker(double a, Complex u) { return (1.0 - u) / (1.0 - (1.0 - a) * u); }

// The output blend s + (s_prev - s) f / 4 at z^-1 = u.
inline Complex BlendResponse(double f, Complex u) { return 1.0 - f * 0.25 + f * 0.25 * u; }

// A two-integrator stage low += f band_prev; high = x - low - q band_prev; band += f high,
// input 1, at z^-1 = u: its low-, band- and high-pass.
struct StageGains {
  Complex low, band, high;
};
inline StageGains StageResponse(double f, double q, Complex u) {
  const Complex band = f / (1.0 - u + f * q * u + f * f * u / (1.0 - u));
  const Complex low = f * u * band / (1.0 - u);
  return {low, band, 1.0 - low - q * u * band};
}

// The slope at 0 of a shared curve table (over its entries next to 0).
inline double CurveSlope(const float* table) {
  return (CurveLookup(table, 0.03125f) - CurveLookup(table, -0.03125f)) * 16.0;
}

// A float that is 0 or far from the subnormal range.
inline bool Settled(float x) { return x == 0.0f || std::fabs(x) >= 1e-30f; }

// Plays half a second of loud noise and then 10 s of silence into a harness made with
// flushDenormals false, and expects no output sample of the silence to be subnormal. The
// caller then checks the voice's state.
inline void PlayNoiseThenSilence(harness::ModuleHarness& h) {
  constexpr int32_t kLoud = 22050;
  constexpr int32_t kSilence = 441000;
  std::vector<float> in = Noise(kLoud, 3.0f, 12);
  in.resize(kLoud + kSilence, 0.0f);
  h.SetAudioInput(0, std::move(in));
  const harness::Rendered out = h.Render(kLoud + kSilence, 64);
  for (size_t i = kLoud; i < out.Audio(0).size(); ++i) {
    ASSERT_TRUE(Settled(out.Audio(0)[i])) << i << ": " << out.Audio(0)[i];
  }
}

}  // namespace VDSP::filtertest
