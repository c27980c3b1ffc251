/*
 * Renders modules block by block under a moving song position and measures tones in the result.
 * The peak search calls the single-frequency measurement for every candidate, so its cost grows
 * with signal length times candidates.
 */
#include "dsp/modules/fx/fx_test_support.h"

#include <cmath>

#include "dsp/engine/song_info.h"

namespace VDSP::fx_test {

std::vector<float> RenderAtTempo(harness::ModuleHarness& h, double beats, int32_t blocks,
                                 int32_t blockFrames, int32_t output) {
  std::vector<float> out;
  SongInfo* ctx = h.Context();
  for (int32_t b = 0; b < blocks; ++b) {
    // Computed from the block index rather than accumulated, so rounding does not build up; at 2
    // beats per second and 44100 Hz, 441 frames advance it by 0.02.
    ctx->songPosition = beats + static_cast<double>(b) * blockFrames * ctx->beatsPerSecond /
                                    static_cast<double>(ctx->rate);
    const auto r = h.Render(blockFrames, blockFrames);
    const auto& a = r.Audio(output);
    out.insert(out.end(), a.begin(), a.end());
  }
  return out;
}

double Amplitude(std::span<const float> signal, double hz, double rate) {
  const size_t n = signal.size();
  double re = 0.0;
  double im = 0.0;
  double windowSum = 0.0;
  for (size_t i = 0; i < n; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / (n - 1));
    const double phase = 2.0 * M_PI * hz * static_cast<double>(i) / rate;
    re += w * signal[i] * std::cos(phase);
    im += w * signal[i] * std::sin(phase);
    windowSum += w;
  }
  // Dividing by the window's sum undoes its attenuation; the 2 restores the half of a real sine's
  // amplitude that lies at the negative frequency. Needs at least two samples.
  return 2.0 * std::hypot(re, im) / windowSum;
}

double PeakFrequency(std::span<const float> signal, double lo, double hi, double rate) {
  // A quarter of a bin, well inside the Hann main lobe: 14336 samples at 44100 Hz give about 0.77
  // Hz.
  const double step = rate / static_cast<double>(signal.size()) * 0.25;
  double best = lo;
  // Below any amplitude, so even silence selects `lo`.
  double bestAmplitude = -1.0;
  for (double f = lo; f <= hi; f += step) {
    const double a = Amplitude(signal, f, rate);
    if (a > bestAmplitude) {
      bestAmplitude = a;
      best = f;
    }
  }
  // The bracket may reach one step outside lo to hi; 40 rounds shrink it by about 4e-9.
  double a = best - step;
  double b = best + step;
  const double g = 0.6180339887;
  for (int i = 0; i < 40; ++i) {
    const double c = b - g * (b - a);
    const double d = a + g * (b - a);
    if (Amplitude(signal, c, rate) > Amplitude(signal, d, rate)) {
      b = d;
    } else {
      a = c;
    }
  }
  return 0.5 * (a + b);
}

}  // namespace VDSP::fx_test
