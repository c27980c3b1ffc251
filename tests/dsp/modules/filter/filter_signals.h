// Test signals and measurements of the filter module tests: constant, noise and sine inputs,
// the component of a signal at one frequency, and the frequency of a ring from its zero
// crossings.
#pragma once

#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <vector>

namespace VDSP::filtertest {

using Complex = std::complex<double>;

constexpr double kPi = 3.14159265358979323846;

// The pitch (octaves above 440 Hz) of a cutoff in hertz.
inline float PitchOf(double hz) { return static_cast<float>(std::log2(hz / 440.0)); }

inline double Db(double gain) { return 20.0 * std::log10(gain); }

inline std::vector<float> Constant(int32_t frames, float value) {
  return std::vector<float>(static_cast<size_t>(frames), value);
}

inline std::vector<float> Noise(int32_t frames, float amplitude, uint32_t seed) {
  std::minstd_rand random(seed);
  std::uniform_real_distribution<float> u(-amplitude, amplitude);
  std::vector<float> x(static_cast<size_t>(frames));
  for (float& v : x) v = u(random);
  return x;
}

inline std::vector<float> Sine(int32_t frames, double hz, double rate, float amplitude) {
  std::vector<float> x(static_cast<size_t>(frames));
  for (int32_t i = 0; i < frames; ++i) {
    x[static_cast<size_t>(i)] = static_cast<float>(amplitude * std::sin(2.0 * kPi * hz * i / rate));
  }
  return x;
}

// sum y[n] e^(-j 2 pi hz n / rate) over [start, end), n counted from start.
inline Complex Dft(const std::vector<float>& y, size_t start, size_t end, double hz, double rate) {
  const Complex step = std::polar(1.0, -2.0 * kPi * hz / rate);
  Complex phasor = 1.0;
  Complex sum = 0.0;
  for (size_t n = start; n < end; ++n) {
    sum += static_cast<double>(y[n]) * phasor;
    phasor *= step;
  }
  return sum;
}

// The amplitude of the component at hz within [start, end) of a signal (the window holds a
// whole number of cycles, so neighbouring content cancels).
inline double Amplitude(const std::vector<float>& y, size_t start, double hz, double rate) {
  const double cycles = std::floor(static_cast<double>(y.size() - start) * hz / rate);
  const size_t length = static_cast<size_t>(std::lround(cycles * rate / hz));
  return 2.0 * std::abs(Dft(y, start, start + length, hz, rate)) / static_cast<double>(length);
}

// The frequency of a signal from its upward zero crossings over [start, end).
inline double CrossingFrequency(const std::vector<float>& y, size_t start, double rate) {
  size_t first = 0;
  size_t last = 0;
  int crossings = 0;
  for (size_t i = start + 1; i < y.size(); ++i) {
    if (y[i - 1] < 0.0f && y[i] >= 0.0f) {
      if (crossings == 0) first = i;
      last = i;
      ++crossings;
    }
  }
  return crossings < 2 ? 0.0 : (crossings - 1) * rate / static_cast<double>(last - first);
}

}  // namespace VDSP::filtertest
