// Level detector of two allpass chains whose outputs stay about 90 degrees apart across the
// audio band: the sum of their squares follows the signal's envelope without a rectifier's
// ripple. The chains run polyphase at half the rate: one call holds its sample, the next runs
// chain A on the new sample and chain B on the held one.
#pragma once

#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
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
  // one call per sample). `in` and `energy` may be one buffer.
  void DetectHilbertBlock(const float* in, float* energy, int32_t frames) {
    int32_t i = 0;
    DetectHilbertEach(
        in, frames, [&](float e) { energy[i++] = e; },
        [&](float held, float detected) {
          energy[i] = held;
          energy[i + 1] = detected;
          i += 2;
        });
  }
  // DetectHilbertEnvelope on `frames` samples, the answers handed on in order: lone(e) for a
  // sample at either end of the block that is not part of a pair, pair(held, detected) for
  // each pair of a held and a detecting sample between. A loop that works on the energies runs
  // inside the detector's, so that their recursions overlap. The handlers must not use the
  // detector; each runs after its own samples are read, so it may write over the input up to
  // them.
  template <class Lone, class Pair>
  void DetectHilbertEach(const float* in, int32_t frames, Lone&& lone, Pair&& pair) {
    int32_t i = 0;
    if (!m_phase && frames > 0) lone(DetectHilbertEnvelope(in[i++]));
    const int32_t pairs = (frames - i) / 2;
#if defined(__SSE2__)
    if (pairs > 0) DetectPairs(in + i, pairs, pair);
#else
    for (int32_t j = 0; j < pairs; ++j) {
      const float held = DetectHilbertEnvelope(in[i + 2 * j]);
      pair(held, DetectHilbertEnvelope(in[i + 2 * j + 1]));
    }
#endif
    i += 2 * pairs;
    if (i < frames) lone(DetectHilbertEnvelope(in[i]));  // held for the next block
  }
  // Once per block before the first detection: clears the tiniest section outputs of the
  // chain that runs on the even samples by adding and taking away 1e-8, which leaves values of
  // ordinary size within one unit in the last place.
  void FlushHilbertState();

 private:
#if defined(__SSE2__)
  // Pairs of samples (held, detecting) from the hold phase, the sections skewed in time: one
  // step runs section 0 on pair t and section 1 on pair t - 1 in one vector (lanes A0 B0 A1
  // B1), sections 2 and 3 on pairs t - 2 and t - 3 in another. Each section still sees its
  // inputs in order, with the same operations as one call per sample, but the two vectors
  // carry no dependency within a step: the four recursions run side by side instead of one
  // after the other. The first and last three steps leave the sections without a pair as they
  // are.
  template <class Pair>
  void DetectPairs(const float* in, int32_t pairs, Pair& pair) {
    const __m128 tiny = _mm_set1_ps(kTiny);
    const __m128 sign = _mm_set1_ps(-0.0f);
    const __m128 coefficientsP = _mm_setr_ps(kCoefficients[0][0], kCoefficients[0][1],
                                             kCoefficients[1][0], kCoefficients[1][1]);
    const __m128 coefficientsQ = _mm_setr_ps(kCoefficients[2][0], kCoefficients[2][1],
                                             kCoefficients[3][0], kCoefficients[3][1]);
    // The sections' last inputs and outputs: level k holds section k's last input and
    // section k - 1's last output.
    const auto level = [this](int k) { return _mm_load_ps(m_states[k]); };
    __m128 inputsP = _mm_movelh_ps(level(0), level(1));
    __m128 outputsP = _mm_movelh_ps(level(1), level(2));
    __m128 inputsQ = _mm_movelh_ps(level(2), level(3));
    __m128 outputsQ = _mm_movelh_ps(level(3), level(4));
    float last = m_energy;
    const float lastHeld = in[2 * pairs - 2];  // read before a handler may write over `in`
    const auto step = [&](int32_t t, bool masked) {
      __m128 fresh = _mm_setzero_ps();
      if (t < pairs) {
        fresh = _mm_setr_ps(in[2 * t + 1], in[2 * t], 0.0f, 0.0f);
      }
      const __m128 u = _mm_movelh_ps(fresh, outputsP);
      const __m128 v = _mm_shuffle_ps(outputsP, outputsQ, _MM_SHUFFLE(1, 0, 3, 2));
      __m128 y = _mm_add_ps(_mm_mul_ps(coefficientsP, _mm_sub_ps(u, outputsP)), inputsP);
      __m128 z = _mm_add_ps(_mm_mul_ps(coefficientsQ, _mm_sub_ps(v, outputsQ)), inputsQ);
      y = _mm_and_ps(y, _mm_cmpnlt_ps(_mm_andnot_ps(sign, y), tiny));  // |y| < tiny: 0
      z = _mm_and_ps(z, _mm_cmpnlt_ps(_mm_andnot_ps(sign, z), tiny));
      if (masked) {
        // Lanes whose section has a pair at this step: 0 <= t - lag < pairs.
        const auto on = [&](__m128i lags) {
          const __m128i index = _mm_sub_epi32(_mm_set1_epi32(t), lags);
          return _mm_castsi128_ps(_mm_and_si128(_mm_cmpgt_epi32(index, _mm_set1_epi32(-1)),
                                                _mm_cmpgt_epi32(_mm_set1_epi32(pairs), index)));
        };
        const __m128 maskP = on(_mm_setr_epi32(0, 0, 1, 1));
        const __m128 maskQ = on(_mm_setr_epi32(2, 2, 3, 3));
        const auto pick = [](__m128 mask, __m128 a, __m128 b) {
          return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
        };
        inputsP = pick(maskP, u, inputsP);
        outputsP = pick(maskP, y, outputsP);
        inputsQ = pick(maskQ, v, inputsQ);
        outputsQ = pick(maskQ, z, outputsQ);
      } else {
        inputsP = u;
        outputsP = y;
        inputsQ = v;
        outputsQ = z;
      }
      const int32_t done = t - 3;  // the pair whose last section ran
      if (done >= 0 && done < pairs) {
        const float a = _mm_cvtss_f32(_mm_shuffle_ps(outputsQ, outputsQ, 0xAA));
        const float b = _mm_cvtss_f32(_mm_shuffle_ps(outputsQ, outputsQ, 0xFF));
        const float e = b * b + a * a;
        const float held = last;  // a held sample answers the last energy
        last = e;
        pair(held, static_cast<float>((static_cast<double>(e) + static_cast<double>(held)) * 0.5));
      }
    };
    const int32_t steps = pairs + 3;
    int32_t t = 0;
    for (; t < 3 && t < steps; ++t) step(t, true);
    for (; t < pairs; ++t) step(t, false);
    for (; t < steps; ++t) step(t, true);
    const auto store = [this](int k, __m128 value) { _mm_store_ps(m_states[k], value); };
    const __m128 zero = _mm_setzero_ps();
    store(0, _mm_movelh_ps(inputsP, zero));
    store(1, _mm_movelh_ps(outputsP, zero));
    store(2, _mm_movehl_ps(zero, outputsP));
    store(3, _mm_movelh_ps(outputsQ, zero));
    store(4, _mm_movehl_ps(zero, outputsQ));
    m_held = lastHeld;
    m_energy = last;
    m_phase = true;
  }
#endif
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
