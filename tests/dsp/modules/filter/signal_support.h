// Test signals and measurements of the filter tests: sines, noise, impulses and the level of
// one frequency in a rendered signal.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace VDSP::signaltest {

std::vector<float> Sine(int32_t frames, double hz, double rate, float amplitude = 1.0f);
std::vector<float> Noise(int32_t frames, float amplitude, uint32_t seed);
// `frames` samples of silence with `value` at `at`.
std::vector<float> Impulse(int32_t frames, int32_t at, float value = 1.0f);

// sum y[n] e^(-j 2 pi hz n / rate) over y[start, end), n counted from start.
std::complex<double> Dft(const std::vector<float>& y, std::size_t start, std::size_t end, double hz,
                         double rate);
// The amplitude of the component at hz in y[start, end) (a whole number of cycles of it, so
// neighbouring content cancels).
double Amplitude(const std::vector<float>& y, std::size_t start, double hz, double rate);
// The gain in dB from a unit sine at hz to y, measured after `settle` frames.
double GainDb(const std::vector<float>& y, std::size_t settle, double hz, double rate);
// The magnitude of sum y[n] e^(-j 2 pi hz n / rate) over y[start, end) with a Hann window.
double WindowedMagnitude(const std::vector<float>& y, std::size_t start, std::size_t end, double hz,
                         double rate);
// The frequency in [lo, hi] (searched in `steps` steps) where WindowedMagnitude peaks.
double PeakFrequency(const std::vector<float>& y, std::size_t start, std::size_t end, double lo,
                     double hi, double rate, int32_t steps = 400);

}  // namespace VDSP::signaltest
