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
  float Process(float a, float b) { return Chain(kA, 4, a, m_chainA) + Chain(kB, 3, b, m_chainB); }

  // Process over `count` pairs, in[2i] the earlier and in[2i + 1] the later sample of pair i,
  // into out[i]. The chains stay in registers across the block and tiny values are cleared
  // once at its end, so a long block costs a few operations a section.
  void ProcessBlock(float* out, const float* in, int count) {
    Registers r = LoadRegisters();
    for (int i = 0; i < count; ++i) out[i] = Step(r, in[2 * i], in[2 * i + 1]);
    StoreRegisters(r);
  }

  // The state of both chains, for a loop that makes its pairs and halves them in one pass:
  // LoadRegisters before it, Step for each pair, StoreRegisters after it. The steps are those
  // of ProcessBlock, so a block gives the same bits either way.
  struct Registers {
    float xa0, xa1, xa2, xa3, ya3;
    float xb0, xb1, xb2, yb2;
  };
  Registers LoadRegisters() const {
    return {m_chainA[0], m_chainA[1], m_chainA[2], m_chainA[3], m_chainA[4],
            m_chainB[0], m_chainB[1], m_chainB[2], m_chainB[3]};
  }
  // Stores the state, clearing tiny values as ProcessBlock does at a block's end.
  void StoreRegisters(const Registers& r) {
    const float a[5] = {r.xa0, r.xa1, r.xa2, r.xa3, r.ya3};
    const float b[4] = {r.xb0, r.xb1, r.xb2, r.yb2};
    for (int k = 0; k < 5; ++k) m_chainA[k] = std::fabs(a[k]) < 1e-20f ? 0.0f : a[k];
    for (int k = 0; k < 4; ++k) m_chainB[k] = std::fabs(b[k]) < 1e-20f ? 0.0f : b[k];
  }
  // A section's step y = c (u - y') + u', u' and y' its previous input and output.
  struct PlainSection {
    float operator()(float c, float u, float uPrevious, float yPrevious) const {
      return c * (u - yPrevious) + uPrevious;
    }
  };
  // One pair, `earlier` and `later` sample, in; one sample out. A form built for another
  // instruction set may pass its own section step (a fused multiply-add).
  template <class Section = PlainSection>
  [[gnu::always_inline]] static float Step(Registers& r, float earlier, float later,
                                           Section section = {}) {
    const float a1 = section(kA[0], later, r.xa0, r.xa1);
    const float a2 = section(kA[1], a1, r.xa1, r.xa2);
    const float a3 = section(kA[2], a2, r.xa2, r.xa3);
    const float a4 = section(kA[3], a3, r.xa3, r.ya3);
    r.xa0 = later;
    r.xa1 = a1;
    r.xa2 = a2;
    r.xa3 = a3;
    r.ya3 = a4;
    const float b1 = section(kB[0], earlier, r.xb0, r.xb1);
    const float b2 = section(kB[1], b1, r.xb1, r.xb2);
    const float b3 = section(kB[2], b2, r.xb2, r.yb2);
    r.xb0 = earlier;
    r.xb1 = b1;
    r.xb2 = b2;
    r.yb2 = b3;
    return a4 + b3;
  }

  void Reset() {
    for (float& s : m_chainA) s = 0.0f;
    for (float& s : m_chainB) s = 0.0f;
  }

  // The section coefficients of branch A (four) and branch B (three), for forms that run
  // several of these filters side by side.
  static constexpr const float* BranchA() { return kA; }
  static constexpr const float* BranchB() { return kB; }

 private:
  // Branch A: sections A1..A4 on the later sample; branch B: sections B1..B3 on the earlier.
  // Slot k of a chain holds the previous input of section k (the branch input, then each
  // section's output).
  static constexpr float kA[4] = {0.0457281f, 0.332501f, 0.663202f, 0.933856f};
  static constexpr float kB[3] = {0.168088f, 0.504486f, 0.803781f};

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
