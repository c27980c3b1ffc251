// Level detector of two allpass chains whose outputs stay about 90 degrees apart across the
// audio band: the sum of their squares follows the signal's envelope without a rectifier's
// ripple. The chains run polyphase at half the rate: one call holds its sample, the next runs
// chain A on the new sample and chain B on the held one.
#pragma once

namespace VDSP {

class HilbertTransformFlt {
 public:
  HilbertTransformFlt() = default;
  virtual ~HilbertTransformFlt() = default;

  void Reset();
  // Answers the squared envelope; call once per sample.
  float DetectHilbertEnvelope(float x);
  // Once per block before the first detection: clears the tiniest section outputs of the
  // chain that runs on the even samples by adding and taking away 1e-8, which leaves values of
  // ordinary size within one unit in the last place.
  void FlushHilbertState();

 private:
  static constexpr int kSections = 4;

  bool m_phase = true;  // true: the next call only holds its sample
  float m_held = 0.0f;
  float m_energy = 0.0f;
  // Per level, chain A's value then chain B's: level 0 the chains' last inputs, levels 1 to 4
  // the last outputs of sections 1 to 4.
  float m_states[kSections + 1][2] = {};
};

}  // namespace VDSP
