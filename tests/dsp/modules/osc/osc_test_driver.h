// A thin layer over the module harness for the oscillator tests: voice 0 of a module at
// 44.1 kHz whose pitch 0 is 261.63 Hz (the MIDI root's value at "Tune" 440 Hz), control
// values given to the voice as an edge would give them (any float, NaN included), audio input
// signals, and every audio output of voice 0 collected across renders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dsp/engine/node.h"
#include "dsp/engine/song_info.h"
#include "dsp/harness/module_harness.h"

namespace VDSP::osctest {

constexpr float kRate = 44100.0f;
constexpr float kPitchZeroHz = 261.62557f;  // 440 Hz x 2^(-3/4)

class Driver {
 public:
  // Takes over the node and prepares it.
  explicit Driver(VDSPNode* node, int32_t blockFrames = 64, int32_t voices = 1);

  VDSPNode* Node() const { return m_harness.Node(); }
  SongInfo& Context() { return *m_harness.Context(); }
  // The value every voice reads for a control input from the next block on.
  void SetControl(int32_t index, float value) { m_harness.SetAllVoicesControl(index, value); }
  // Audio input `index` reads this signal (sample n of the render = signal[n]).
  void SetSignal(int32_t index, std::vector<float> signal);
  // Renders `frames` more samples in blocks of the block length (or of `block` when given)
  // and appends voice 0's outputs.
  void Render(int64_t frames, int32_t block = 0);
  const std::vector<float>& Output(int32_t index) const { return m_outputs[index]; }
  void ClearOutputs();
  // Allocations made inside the module's processing over every render so far.
  int64_t Allocations() const { return m_allocations; }

 private:
  harness::ModuleHarness m_harness;
  int32_t m_blockFrames;
  int64_t m_allocations = 0;
  std::vector<std::vector<float>> m_outputs;
};

// Wrap times (in samples, sub-sample exact) read from a sync output: a sample i with a value s
// in [-1, 0) marks a wrap 1 + s samples before the sample, at i - (1 + s).
std::vector<double> WrapTimes(const std::vector<float>& sync, int64_t from = 0);
// Frequency in Hz from the first and last of the wraps.
double FrequencyOf(const std::vector<double>& wraps);

// Power spectrum (bins 0 .. n/2) of the Blackman-Harris windowed samples from..from+n-1.
std::vector<double> PowerSpectrum(const std::vector<float>& x, size_t from, size_t n);
// The energy away from the harmonics of `fundamental` (more than 6 bins from each, above
// 20 Hz) against the energy near them, in dB, over samples from..from+n-1 at `rate`.
double NonHarmonicDecibels(const std::vector<float>& x, size_t from, size_t n, double fundamental,
                           double rate);

}  // namespace VDSP::osctest
