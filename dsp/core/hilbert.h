// Level detector of two allpass chains whose outputs stay about 90 degrees apart across the
// audio band: the sum of their squares follows the signal's envelope without a rectifier's
// ripple. The chains run polyphase at half the rate: one call holds its sample, the next runs
// chain A on the new sample and chain B on the held one.
#pragma once

#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace VDSP {

class HilbertTransformFlt {
 public:
  HilbertTransformFlt() = default;
  virtual ~HilbertTransformFlt() = default;

  void Reset();
  // Answers the squared envelope; call once per sample. Inline: it runs on every sample.
  float DetectHilbertEnvelope(float x) {
    if (m_phase) {
      m_held = x;
      m_phase = false;
      return m_energy;
    }
    float out[2];
#if defined(__SSE2__)
    // Both chains side by side in one vector (A in lane 0, B in lane 1), the same operations
    // lane by lane as the scalar form below.
    __m128 u = _mm_setr_ps(x, m_held, 0.0f, 0.0f);
    const __m128 tiny = _mm_set1_ps(kTiny);
    const __m128 sign = _mm_set1_ps(-0.0f);
    for (int k = 0; k < kSections; ++k) {
      const __m128 c = _mm_setr_ps(kCoefficients[k][0], kCoefficients[k][1], 0.0f, 0.0f);
      const __m128 y = _mm_add_ps(_mm_mul_ps(c, _mm_sub_ps(u, _mm_load_ps(m_states[k + 1]))),
                                  _mm_load_ps(m_states[k]));
      _mm_store_ps(m_states[k], u);
      u = _mm_and_ps(y, _mm_cmpnlt_ps(_mm_andnot_ps(sign, y), tiny));  // |y| < tiny: 0
    }
    _mm_store_ps(m_states[kSections], u);
    out[0] = _mm_cvtss_f32(u);
    out[1] = _mm_cvtss_f32(_mm_shuffle_ps(u, u, 0x55));
#else
    const float inputs[2] = {x, m_held};
    for (int chain = 0; chain < 2; ++chain) {
      float u = inputs[chain];
      for (int k = 0; k < kSections; ++k) {
        // y[n] = c (u[n] - y[n-1]) + u[n-1]; the stored output of section k is section
        // k+1's previous input.
        const float y = kCoefficients[k][chain] * (u - m_states[k + 1][chain]) + m_states[k][chain];
        m_states[k][chain] = u;
        u = std::fabs(y) < kTiny ? 0.0f : y;
      }
      m_states[kSections][chain] = u;
      out[chain] = u;
    }
#endif
    const float e = out[1] * out[1] + out[0] * out[0];
    const float result =
        static_cast<float>((static_cast<double>(e) + static_cast<double>(m_energy)) * 0.5);
    m_energy = e;
    m_phase = true;
    return result;
  }
  // DetectHilbertEnvelope on `frames` samples, the answers into `energy` (the same bits as
  // one call per sample; the chains' states stay in registers for the block). `in` and
  // `energy` may be one buffer.
  void DetectHilbertBlock(const float* in, float* energy, int32_t frames) {
#if defined(__SSE2__)
    __m128 states[kSections + 1];
    for (int k = 0; k <= kSections; ++k) states[k] = _mm_load_ps(m_states[k]);
    const __m128 tiny = _mm_set1_ps(kTiny);
    const __m128 sign = _mm_set1_ps(-0.0f);
    bool phase = m_phase;
    float held = m_held;
    float last = m_energy;
    for (int32_t i = 0; i < frames; ++i) {
      const float x = in[i];
      if (phase) {
        held = x;
        phase = false;
        energy[i] = last;
        continue;
      }
      __m128 u = _mm_setr_ps(x, held, 0.0f, 0.0f);
      for (int k = 0; k < kSections; ++k) {
        const __m128 c = _mm_setr_ps(kCoefficients[k][0], kCoefficients[k][1], 0.0f, 0.0f);
        const __m128 y = _mm_add_ps(_mm_mul_ps(c, _mm_sub_ps(u, states[k + 1])), states[k]);
        states[k] = u;
        u = _mm_and_ps(y, _mm_cmpnlt_ps(_mm_andnot_ps(sign, y), tiny));
      }
      states[kSections] = u;
      const float a = _mm_cvtss_f32(u);
      const float b = _mm_cvtss_f32(_mm_shuffle_ps(u, u, 0x55));
      const float e = b * b + a * a;
      energy[i] = static_cast<float>((static_cast<double>(e) + static_cast<double>(last)) * 0.5);
      last = e;
      phase = true;
    }
    for (int k = 0; k <= kSections; ++k) _mm_store_ps(m_states[k], states[k]);
    m_phase = phase;
    m_held = held;
    m_energy = last;
#else
    for (int32_t i = 0; i < frames; ++i) energy[i] = DetectHilbertEnvelope(in[i]);
#endif
  }
  // Once per block before the first detection: clears the tiniest section outputs of the
  // chain that runs on the even samples by adding and taking away 1e-8, which leaves values of
  // ordinary size within one unit in the last place.
  void FlushHilbertState();

 private:
  static constexpr int kSections = 4;
  static constexpr float kCoefficients[4][2] = {{-0.1617585f, -0.47940087f},
                                                {-0.73302895f, -0.8762185f},
                                                {-0.9453497f, -0.9765976f},
                                                {-0.99059916f, -0.9974992f}};
  // Values this small (-300 dB) are cleared, so that the chains ring down to exact zeros (and
  // their squares stay normal numbers) instead of lingering in slow subnormal arithmetic after
  // loud input.
  static constexpr float kTiny = 1e-15f;

  bool m_phase = true;  // true: the next call only holds its sample
  float m_held = 0.0f;
  float m_energy = 0.0f;
  // Per level, chain A's value then chain B's: level 0 the chains' last inputs, levels 1 to 4
  // the last outputs of sections 1 to 4.
  // (Lanes 2 and 3 stay 0: a level is one aligned vector.)
  alignas(16) float m_states[kSections + 1][4] = {};
};

}  // namespace VDSP
