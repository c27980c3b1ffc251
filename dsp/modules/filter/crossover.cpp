/*
 * Each block redesigns the four sections only if the frequency control moved, then feeds every
 * sample separately through the low pair and the high pair.
 */
#include "dsp/modules/filter/crossover.h"

#include <algorithm>

#include "dsp/engine/song_info.h"

namespace VDSP {

void VFilterCrossover4::ResetState(State& s) noexcept {
  s.lastFreq = -1.0f;
  for (VFilterEQCommon* section : {&s.low1, &s.low2, &s.high1, &s.high2}) section->ClearHistory();
}

void VFilterCrossover4::Render(State& s, const VDSPBlock& block) noexcept {
  const float f = block.Control(kFreq);
  const float fn = block.context->period * f;
  const float* in = block.In(kIn);
  float* low = block.Out(kLowOut);
  float* high = block.Out(kHighOut);
  // The negated test also sends a NaN here; 20500 Hz at a 40 kHz rate gives 0.5125 and bypasses
  // the split.
  if (!(fn < 0.5f)) {
    // Nothing to split below half the rate: the sections keep their state for later.
    if (low != in) std::copy(in, in + block.frames, low);
    // Filled after the copy, so an input sharing this buffer is read before it is zeroed.
    std::fill(high, high + block.frames, 0.0f);
    return;
  }
  if (f != s.lastFreq) {
    s.lastFreq = f;
    s.low1.Design(VFilterEQCommon::kLowPass, fn, kButterworthQ, 0.0f);
    s.low2.Design(VFilterEQCommon::kLowPass, fn, kButterworthQ, 0.0f);
    s.high1.Design(VFilterEQCommon::kHighPass, fn, kButterworthQ, 0.0f);
    s.high2.Design(VFilterEQCommon::kHighPass, fn, kButterworthQ, 0.0f);
  }
  for (int32_t i = 0; i < block.frames; ++i) {
    // Read before either output is written, so both bands see the input even when buffers are
    // shared.
    const float x = in[i];
    const float l = s.low1.Tick(s.low2.Tick(x));
    high[i] = s.high1.Tick(s.high2.Tick(x));
    low[i] = l;
  }
}

}  // namespace VDSP
