#include "dsp/modules/mixer/ota_amplifiers.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace VDSP {

namespace {

#if defined(__SSE2__)
// OTAClip on four lanes, with the same operations in the same order.
inline __m128 OTAClip4(__m128 x) noexcept {
  x = _mm_max_ps(_mm_set1_ps(-2.0f), _mm_min_ps(x, _mm_set1_ps(2.0f)));
  const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), x);
  __m128 t = _mm_sub_ps(_mm_mul_ps(magnitude, _mm_set1_ps(0.0625f)), _mm_set1_ps(0.25f));
  t = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(t, x), x), _mm_set1_ps(1.0f));
  return _mm_mul_ps(t, x);
}
#endif

// One block: frame i uses the gains of the block start plus i steps (so any block length gives
// the same gains), in1 x left gain and in2 x right gain go through the clipper; the gains end
// on the targets exactly. Groups of four frames run in vector lanes, reading the inputs
// without assuming alignment (an unconnected input is the shared silence buffer, which is
// not 16-byte aligned); the frames after the last whole group are done one by one.
void RenderOTA(OTAGains& state, float g, float pan, const float* in1, const float* in2,
               const VDSPBlock& block) noexcept {
  const PanGains targets = BalancePan(pan, g);
  const float stepL = RampStep(targets.left, state.left, block.framesInv);
  const float stepR = RampStep(targets.right, state.right, block.framesInv);
  const float startL = state.left;
  const float startR = state.right;
  float* out1 = block.Out(0);
  float* out2 = block.Out(1);
  int32_t i = 0;
#if defined(__SSE2__)
  const __m128 lanes = _mm_setr_ps(0.0f, 1.0f, 2.0f, 3.0f);
  const __m128 startL4 = _mm_set1_ps(startL);
  const __m128 startR4 = _mm_set1_ps(startR);
  const __m128 stepL4 = _mm_set1_ps(stepL);
  const __m128 stepR4 = _mm_set1_ps(stepR);
  for (; i + 4 <= block.frames; i += 4) {
    const __m128 index = _mm_add_ps(_mm_set1_ps(static_cast<float>(i)), lanes);
    const __m128 gainL = _mm_add_ps(startL4, _mm_mul_ps(index, stepL4));
    const __m128 gainR = _mm_add_ps(startR4, _mm_mul_ps(index, stepR4));
    _mm_storeu_ps(out1 + i, OTAClip4(_mm_mul_ps(_mm_loadu_ps(in1 + i), gainL)));
    _mm_storeu_ps(out2 + i, OTAClip4(_mm_mul_ps(_mm_loadu_ps(in2 + i), gainR)));
  }
#endif
  for (; i < block.frames; ++i) {
    const auto index = static_cast<float>(i);
    out1[i] = OTAClip(in1[i] * (startL + index * stepL));
    out2[i] = OTAClip(in2[i] * (startR + index * stepR));
  }
  state.left = targets.left;
  state.right = targets.right;
}

}  // namespace

void VAmpOTA::Render(State& state, const VDSPBlock& block) noexcept {
  const float g = LinearGain(LinearGain(block.Control(kAmpLin)) * CubeGain(block.Control(kAmp)));
  RenderOTA(state, g, block.Control(kPan), block.In(0), block.In(0), block);
}

void VAmpOTAS::Render(State& state, const VDSPBlock& block) noexcept {
  RenderOTA(state, CubeGain(block.Control(kAmp)), block.Control(kPan), block.In(0), block.In(1),
            block);
}

}  // namespace VDSP
