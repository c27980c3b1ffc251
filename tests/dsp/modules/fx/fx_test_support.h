// Helpers of the effects' tests: seeding the voices of the modules that draw random values,
// rendering with a song position that advances from block to block, and measuring a tone.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "dsp/harness/module_harness.h"
#include "dsp/modules/delay/delay_test_support.h"

namespace VDSP::fx_test {

using delay_test::StateOf;

// Gives every voice of a module with a `seed` in its state (or, without one, a running
// `random` state) a fixed seed and resets it.
template <class Module>
void Seed(harness::ModuleHarness& h, uint32_t base = 1000u) {
  for (int32_t v = 0; v < h.VoiceCount(); ++v) {
    auto& state = StateOf<Module>(h, v);
    if constexpr (requires { state.seed; }) {
      state.seed = base + static_cast<uint32_t>(v);
    } else {
      state.random = base + static_cast<uint32_t>(v);
      // The voice's first seed, which a restart goes back to.
      if constexpr (requires { state.startSeed; }) state.startSeed = state.random;
    }
  }
  h.Reset();
}

// Renders `blocks` blocks of `blockFrames` with the song position starting at `beats` and
// moving on with the tempo of the context; answers voice 0's audio output `output`.
std::vector<float> RenderAtTempo(harness::ModuleHarness& h, double beats, int32_t blocks,
                                 int32_t blockFrames, int32_t output = 0);

// The amplitude of the component at `hz` (a single-bin Fourier sum with a Hann window).
double Amplitude(std::span<const float> signal, double hz, double rate);

// The frequency of the strongest component between lo and hi Hz, found by a coarse scan and
// refined by golden-section search on Amplitude.
double PeakFrequency(std::span<const float> signal, double lo, double hi, double rate);

}  // namespace VDSP::fx_test
