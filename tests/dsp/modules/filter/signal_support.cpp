/*
 * Builds deterministic input signals and measures how much of one frequency a rendered signal
 * holds. The level path runs from GainDb through Amplitude to Dft, while PeakFrequency scans
 * WindowedMagnitude over a grid. Ranges are half-open and unchecked, so callers keep start and end
 * within y.
 */
#include "dsp/modules/filter/signal_support.h"

#include <cmath>
#include <complex>
#include <random>

namespace VDSP::signaltest {

namespace {
constexpr double kPi = 3.14159265358979323846;
}  // namespace

std::vector<float> Sine(int32_t frames, double hz, double rate, float amplitude) {
  std::vector<float> x(static_cast<size_t>(frames));
  for (int32_t i = 0; i < frames; ++i) {
    x[static_cast<size_t>(i)] = static_cast<float>(amplitude * std::sin(2.0 * kPi * hz * i / rate));
  }
  return x;
}

std::vector<float> Noise(int32_t frames, float amplitude, uint32_t seed) {
  // The engine turns seed 0 into 1, so those two seeds give the same noise.
  std::minstd_rand random(seed);
  std::uniform_real_distribution<float> u(-amplitude, amplitude);
  std::vector<float> x(static_cast<size_t>(frames));
  for (float& v : x) v = u(random);
  return x;
}

std::vector<float> Impulse(int32_t frames, int32_t at, float value) {
  std::vector<float> x(static_cast<size_t>(frames), 0.0f);
  // at() throws for a position outside the signal; a negative one converts to a huge index.
  x.at(static_cast<size_t>(at)) = value;
  return x;
}

std::complex<double> Dft(const std::vector<float>& y, size_t start, size_t end, double hz,
                         double rate) {
  const std::complex<double> step = std::polar(1.0, -2.0 * kPi * hz / rate);
  std::complex<double> phasor = 1.0;
  std::complex<double> sum = 0.0;
  for (size_t n = start; n < end; ++n) {
    sum += static_cast<double>(y[n]) * phasor;
    // Turning the phasor by a fixed step avoids a sine and cosine per sample.
    phasor *= step;
  }
  return sum;
}

double Amplitude(const std::vector<float>& y, size_t start, double hz, double rate) {
  // At least one cycle must fit, or length is 0. 1000 samples of 1000 Hz at 44100 hold 22.67
  // cycles: 22 are kept, 970 samples.
  const double cycles = std::floor(static_cast<double>(y.size() - start) * hz / rate);
  const auto length = static_cast<size_t>(std::lround(cycles * rate / hz));
  // A sine of amplitude A sums to A * length / 2, hence the factor 2.
  return 2.0 * std::abs(Dft(y, start, start + length, hz, rate)) / static_cast<double>(length);
}

double GainDb(const std::vector<float>& y, size_t settle, double hz, double rate) {
  return 20.0 * std::log10(Amplitude(y, settle, hz, rate));
}

double WindowedMagnitude(const std::vector<float>& y, size_t start, size_t end, double hz,
                         double rate) {
  const std::complex<double> step = std::polar(1.0, -2.0 * kPi * hz / rate);
  std::complex<double> phasor = 1.0;
  std::complex<double> sum = 0.0;
  const double length = static_cast<double>(end - start);
  for (size_t n = start; n < end; ++n) {
    // The weight is 0 at start and 1 halfway, which curbs leakage from a partial cycle. The sum
    // isn't normalised, so compare magnitudes only over equal lengths.
    const double w = 0.5 - 0.5 * std::cos(2.0 * kPi * static_cast<double>(n - start) / length);
    sum += w * static_cast<double>(y[n]) * phasor;
    phasor *= step;
  }
  return std::abs(sum);
}

double PeakFrequency(const std::vector<float>& y, size_t start, size_t end, double lo, double hi,
                     double rate, int32_t steps) {
  double best = lo;
  // Below any magnitude, so silence returns lo; ties keep the lower frequency.
  double bestMagnitude = -1.0;
  // Both ends are tried: 100 to 200 Hz in 400 steps gives 401 points 0.25 Hz apart.
  for (int32_t i = 0; i <= steps; ++i) {
    const double hz = lo + (hi - lo) * i / steps;
    const double m = WindowedMagnitude(y, start, end, hz, rate);
    if (m > bestMagnitude) {
      bestMagnitude = m;
      best = hz;
    }
  }
  return best;
}

}  // namespace VDSP::signaltest
