// Polyphase half-band filters of two allpass branches: VDownsampler2Flt halves the rate;
// VDownsampler2FltNoDecimate runs two of them one sample apart to filter a zero-stuffed stream
// at the doubled rate. The steps are inline so that they run in the caller's per-sample loop.
#pragma once

#include <cmath>

namespace VDSP {

class VDownsampler2Flt {
 public:
  VDownsampler2Flt() = default;
  virtual ~VDownsampler2Flt() = default;

  // One step: a is the later and b the earlier sample of a pair at the doubled rate; answers
  // one sample of the base rate, the sum of the two branches.
  float Process(float a, float b) {
    // Branch A: sections A1..A4 on a; branch B: sections B1..B3 on b. Slot k of the chain
    // holds the previous input of section k (the branch input, then each section's output).
    static constexpr float kA[4] = {0.0457281f, 0.332501f, 0.663202f, 0.933856f};
    static constexpr float kB[3] = {0.168088f, 0.504486f, 0.803781f};
    return Chain(kA, 4, a, m_chainA) + Chain(kB, 3, b, m_chainB);
  }

  void Reset() {
    for (float& s : m_chainA) s = 0.0f;
    for (float& s : m_chainB) s = 0.0f;
  }

 private:
  // Runs u through n first-order allpass sections y[n] = c (u[n] - y[n-1]) + u[n-1]; state[k]
  // is section k's previous input, state[n] the last section's previous output. Tiny values
  // are cleared so that a decaying tail never runs in subnormal arithmetic.
  static float Chain(const float* c, int n, float u, float* state) {
    for (int k = 0; k < n; ++k) {
      float y = c[k] * (u - state[k + 1]) + state[k];
      if (std::fabs(y) < 1e-20f) y = 0.0f;
      state[k] = u;
      u = y;
    }
    state[n] = u;
    return u;
  }

  // Branch A's last input and the last outputs of A1..A4; branch B's last input and the last
  // outputs of B1..B3.
  float m_chainA[5] = {};
  float m_chainB[4] = {};
};

class VDownsampler2FltNoDecimate {
 public:
  VDownsampler2FltNoDecimate() = default;
  virtual ~VDownsampler2FltNoDecimate() = default;

  // One base-rate sample in, two half-band filtered samples of the doubled rate out (the
  // earlier in *first).
  void Process(float x, float* first, float* second) {
    m_h0 = m_h1;
    m_h1 = 0.0f;
    *first = m_first.Process(0.0f, m_h0);
    m_h0 = m_h1;
    m_h1 = x;
    *second = m_second.Process(x, m_h0);
  }

  void Reset() {
    m_first.Reset();
    m_second.Reset();
    m_h0 = m_h1 = 0.0f;
  }

 private:
  VDownsampler2Flt m_first;
  VDownsampler2Flt m_second;
  float m_h0 = 0.0f;
  float m_h1 = 0.0f;
};

}  // namespace VDSP
