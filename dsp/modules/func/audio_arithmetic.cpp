/*
 * Renders the audio arithmetic modules one block at a time. The sums and products keep no state
 * and share two loop templates that take the per-sample operation as a lambda, except that the
 * four-input sum has its own loops for fewer connected inputs. The DC offset and the DC blocker
 * read their control once per block, run on a local copy of their state and store the state at the
 * end, where the next block continues.
 */
#include "dsp/modules/func/audio_arithmetic.h"

#include <algorithm>

#include "dsp/core/one_pole.h"
#include "dsp/engine/silence.h"
#include "dsp/kernels/processing_frame.h"

namespace VDSP {

namespace {

// Out[i] = combine(In1[i], In2[i]).
template <class Combine>
void CombineTwo(const VDSPBlock& block, Combine combine) noexcept {
  // Restrict promises that the output overlaps neither input; both inputs may be the same buffer,
  // as they are only read.
  const float* __restrict in1 = block.In(0);
  const float* __restrict in2 = block.In(1);
  float* __restrict out = block.Out(0);
  for (int32_t i = 0; i < block.frames; ++i) out[i] = combine(in1[i], in2[i]);
}

// Out[i] = combine(In1[i], In2[i], In3[i], In4[i]).
template <class Combine>
void CombineFour(const VDSPBlock& block, Combine combine) noexcept {
  const float* __restrict in1 = block.In(0);
  const float* __restrict in2 = block.In(1);
  const float* __restrict in3 = block.In(2);
  const float* __restrict in4 = block.In(3);
  float* __restrict out = block.Out(0);
  for (int32_t i = 0; i < block.frames; ++i) out[i] = combine(in1[i], in2[i], in3[i], in4[i]);
}

}  // namespace

void VAudioAdd2::Render(State&, const VDSPBlock& block) noexcept {
  CombineTwo(block, [](float a, float b) { return a + b; });
}

void VAudioMult2::Render(State&, const VDSPBlock& block) noexcept {
  CombineTwo(block, [](float a, float b) { return a * b; });
}

void VAudioAdd4::Render(State&, const VDSPBlock& block) noexcept {
  // An unconnected input reads the silence buffer and adds nothing: the sum runs over the
  // others alone, in the same order (In1, In2, In4, In3), so the samples are the same.
  const float* const silence = SilenceBuffer();
  const float* terms[4];
  int32_t count = 0;
  // Float addition rounds, so another order could change the last bits. With In2 unconnected the
  // terms are In1, In4, In3, and case 3 gives (In1 + In4) + In3.
  for (const int32_t input : {0, 1, 3, 2}) {
    if (block.In(input) != silence) terms[count++] = block.In(input);
  }
  float* __restrict out = block.Out(0);
  const int32_t frames = block.frames;
  switch (count) {
    case 0:
      std::fill(out, out + frames, 0.0f);
      break;
    case 1:
      std::copy(terms[0], terms[0] + frames, out);
      break;
    case 2: {
      const float* __restrict x = terms[0];
      const float* __restrict y = terms[1];
      for (int32_t i = 0; i < frames; ++i) out[i] = x[i] + y[i];
      break;
    }
    case 3: {
      const float* __restrict x = terms[0];
      const float* __restrict y = terms[1];
      const float* __restrict z = terms[2];
      for (int32_t i = 0; i < frames; ++i) out[i] = (x[i] + y[i]) + z[i];
      break;
    }
    default:
      // With four terms the lambda adds d before c, keeping the order of the list above.
      CombineFour(block, [](float a, float b, float c, float d) { return ((a + b) + d) + c; });
      break;
  }
}

void VAudioMult4::Render(State&, const VDSPBlock& block) noexcept {
  CombineFour(block, [](float a, float b, float c, float d) { return (a * b) * (c * d); });
}

void VAudioDCAdd::Render(State& state, const VDSPBlock& block) noexcept {
  const float dc = block.Control(kDC);
  const float step = RampStep(dc, state.offset, block.framesInv);
  const float* __restrict in = block.In(0);
  float* __restrict out = block.Out(0);
  float offset = state.offset;
  for (int32_t i = 0; i < block.frames; ++i) {
    // The offset moves before it is used, so the last sample reaches the target: from 0 to 1 over
    // four frames, 0.25, 0.5, 0.75 and 1 are added.
    offset += step;
    out[i] = in[i] + offset;
  }
  state.offset = dc;  // the exact value, not the accumulated one
}

void VAudioDCBlock::Render(State& state, const VDSPBlock& block) noexcept {
  const float frequency = block.Control(kFreq);
  if (frequency != state.lastFrequency) {
    state.lastFrequency = frequency;
    // A negative frequency (from a connection) would make the low-pass unstable: it gives 0,
    // which passes the input unchanged.
    state.coefficient = OnePoleCoefficient(frequency, block.context->period);
  }
  // An estimate far smaller than the offset is rounded to zero here, so a decaying one does not
  // linger as a slow denormal.
  float estimate = (state.estimate + kDenormalOffset) - kDenormalOffset;
  const float k = state.coefficient;
  const float* __restrict in = block.In(0);
  float* __restrict out = block.Out(0);
  for (int32_t i = 0; i < block.frames; ++i) {
    // The estimate subtracted is the one from before this sample. With k = 0.5, an estimate of 0
    // and a constant input of 1, the outputs are 1, 0.5, 0.25.
    const float y = in[i] - estimate;
    estimate += y * k;
    out[i] = y;
  }
  state.estimate = estimate;
}

}  // namespace VDSP
