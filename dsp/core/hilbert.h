// Level detector of two allpass chains whose outputs stay about 90 degrees apart across the
// audio band: the sum of their squares follows the signal's envelope without a rectifier's
// ripple. The chains run polyphase at half the rate: one call holds its sample, the next runs
// chain A on the new sample and chain B on the held one.
#pragma once

#include <cmath>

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
    const float inputs[2] = {x, m_held};
    float out[2];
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
    const float e = out[1] * out[1] + out[0] * out[0];
    const float result =
        static_cast<float>((static_cast<double>(e) + static_cast<double>(m_energy)) * 0.5);
    m_energy = e;
    m_phase = true;
    return result;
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
  float m_states[kSections + 1][2] = {};
};

}  // namespace VDSP
