/*
 * Renders a module through the harness and measures what comes out. The driver fixes the reference
 * pitch, then each render appends voice 0's samples to per-output buffers that grow until they are
 * cleared. The free functions work on those buffers: sync samples become wrap times and then a
 * frequency, while audio samples become a windowed power spectrum and then a ratio of stray to
 * harmonic energy.
 */
#include "dsp/modules/osc/osc_test_driver.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace VDSP::osctest {

Driver::Driver(VDSPNode* node, int32_t blockFrames, int32_t voices)
    : m_harness(node, {.sampleRate = kRate, .maxBlockFrames = blockFrames, .voices = voices}),
      m_blockFrames(blockFrames) {
  Context().referenceFrequency = kPitchZeroHz;
  Context().referenceFrequencyInv = 1.0f / kPitchZeroHz;
  m_outputs.resize(static_cast<size_t>(node->GetAudioOutCount()));
}

void Driver::SetSignal(int32_t index, std::vector<float> signal) {
  m_harness.SetAudioInput(index, std::move(signal));
}

void Driver::Render(int64_t frames, int32_t block) {
  // The harness was prepared for m_blockFrames at most, so a longer request is cut to that; zero
  // or less selects the full length.
  const int32_t length = block > 0 ? std::min(block, m_blockFrames) : m_blockFrames;
  const harness::Rendered out = m_harness.Render(static_cast<int32_t>(frames), length);
  m_allocations += out.allocations;
  for (size_t k = 0; k < m_outputs.size(); ++k) {
    const std::vector<float>& voice0 = out.Audio(static_cast<int32_t>(k), 0);
    m_outputs[k].insert(m_outputs[k].end(), voice0.begin(), voice0.end());
  }
}

void Driver::ClearOutputs() {
  for (auto& output : m_outputs) output.clear();
}

std::vector<double> WrapTimes(const std::vector<float>& sync, int64_t from) {
  std::vector<double> wraps;
  for (size_t i = static_cast<size_t>(from); i < sync.size(); ++i) {
    // A sync of -0.25 at sample 100 puts the wrap 0.75 samples earlier, at 99.25.
    if (sync[i] < 0.0f) wraps.push_back(static_cast<double>(i) - (1.0 + sync[i]));
  }
  return wraps;
}

double FrequencyOf(const std::vector<double>& wraps) {
  if (wraps.size() < 2) return 0.0;
  // N wraps span N - 1 periods: wraps at 10, 110 and 210 give 2 / 200 * 44100 = 441 Hz.
  return static_cast<double>(wraps.size() - 1) / (wraps.back() - wraps.front()) * kRate;
}

namespace {

// In-place radix-2 FFT of a power-of-two length.
void Fft(std::vector<std::complex<double>>& a) {
  const size_t n = a.size();
  // Bit-reversal reordering: j counts with its bits mirrored (4, 2, 6, 1... for n = 8), and i < j
  // swaps each pair just once.
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> w = std::polar(1.0, -2.0 * 3.14159265358979323846 / len);
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> wn(1.0, 0.0);
      for (size_t k = 0; k < len / 2; ++k) {
        const std::complex<double> u = a[i + k];
        const std::complex<double> v = a[i + k + len / 2] * wn;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
        wn *= w;
      }
    }
  }
}

}  // namespace

std::vector<double> PowerSpectrum(const std::vector<float>& x, size_t from, size_t n) {
  const double pi = 3.14159265358979323846;
  std::vector<std::complex<double>> w(n);
  for (size_t i = 0; i < n; ++i) {
    const double t = 2.0 * pi * static_cast<double>(i) / static_cast<double>(n);
    const double window =
        0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
    w[i] = window * x[from + i];
  }
  std::vector<double> power(n / 2 + 1);
  // Other lengths, such as 4410, take the slower direct sum, so a caller can choose n to land
  // harmonics exactly on bins.
  if ((n & (n - 1)) == 0) {
    Fft(w);
    for (size_t k = 0; k <= n / 2; ++k) power[k] = std::norm(w[k]);
    return power;
  }
  for (size_t k = 0; k <= n / 2; ++k) {
    const std::complex<double> step = std::polar(1.0, -2.0 * pi * static_cast<double>(k) / n);
    std::complex<double> rot = 1.0, sum = 0.0;
    for (size_t i = 0; i < n; ++i) {
      sum += w[i] * rot;
      rot *= step;
      // Repeated multiplication lets the rotor's magnitude drift from 1, so it is renormalised
      // every 256 samples.
      if ((i & 255) == 255) rot /= std::abs(rot);
    }
    power[k] = std::norm(sum);
  }
  return power;
}

double NonHarmonicDecibels(const std::vector<float>& x, size_t from, size_t n, double fundamental,
                           double rate) {
  const std::vector<double> power = PowerSpectrum(x, from, n);
  const double binHz = rate / static_cast<double>(n);
  double harmonic = 0.0;
  double other = 0.0;
  for (size_t k = 1; k < n / 2; ++k) {
    const double hz = static_cast<double>(k) * binHz;
    // Below half the fundamental this rounds to 0, which is not a harmonic.
    const double nearest = std::round(hz / fundamental) * fundamental;
    if (nearest > 0.0 && std::fabs(hz - nearest) <= 6.0 * binHz) {
      harmonic += power[k];
    } else if (hz > 20.0) {
      other += power[k];
    }
  }
  return 10.0 * std::log10(other / harmonic);
}

}  // namespace VDSP::osctest
