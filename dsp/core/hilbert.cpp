#include "dsp/core/hilbert.h"

#include <cmath>

#include "dsp/core/dynamics.h"

namespace VDSP {

namespace {

constexpr float kCoefficients[4][2] = {{-0.1617585f, -0.47940087f},
                                       {-0.73302895f, -0.8762185f},
                                       {-0.9453497f, -0.9765976f},
                                       {-0.99059916f, -0.9974992f}};

// Values this small (-300 dB) are cleared, so that the chains ring down to exact zeros (and
// their squares stay normal numbers) instead of lingering in slow subnormal arithmetic after
// loud input.
constexpr float kTiny = 1e-15f;

}  // namespace

void HilbertTransformFlt::Reset() {
  m_phase = true;
  m_held = 0.0f;
  m_energy = 0.0f;
  for (auto& level : m_states) level[0] = level[1] = 0.0f;
}

void HilbertTransformFlt::FlushHilbertState() {
  for (int k = 1; k <= kSections; ++k) m_states[k][0] = FlushBelowOffset(m_states[k][0]);
}

float HilbertTransformFlt::DetectHilbertEnvelope(float x) {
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
      // y[n] = c (u[n] - y[n-1]) + u[n-1]; the stored output of section k is section k+1's
      // previous input.
      float y = kCoefficients[k][chain] * (u - m_states[k + 1][chain]) + m_states[k][chain];
      if (std::fabs(y) < kTiny) y = 0.0f;
      m_states[k][chain] = u;
      u = y;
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

}  // namespace VDSP
