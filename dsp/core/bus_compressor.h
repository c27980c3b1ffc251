// Signal core of the stereo console bus compressor, modelled as a circuit: a high-passed,
// gained side chain is rectified and mapped through a transfer curve per ratio; a diode and the
// attack resistor charge a timing capacitor (two in the automatic release mode); the capacitor
// voltage becomes a gain in dB, smoothed by two one-pole stages and fed back into the side-chain
// level. Both channels share the gain. The compressor module's voice embeds one core.
#pragma once

#include <cstdint>

namespace VDSP {

// The charging currents of two channels through their resistors r into one shared diode:
// i_k r + vt ln((i_L + i_R + is)/is) = a_k, with i_k >= 0 (a channel the diode's voltage
// exceeds carries none), solved in double precision by Newton's steps on the equation of the
// conducting channels' sum, from the start currents' sum where it lies below the root (else
// from 0). The reference of the tabulated solver below, and its fallback far outside its table.
void SolveSharedDiodeCurrents(float aLeft, float aRight, float r, float vt, float is, float* iLeft,
                              float* iRight, float startLeft = 1e-12f, float startRight = 1e-12f);

// The same currents from the equation of their sum. With m channels conducting and A the sum
// of their drives, S r + m vt ln((S + is)/is) = A has the solution S = (m vt / r) w - is, where
// w + ln w = z for z = A / (m vt) + k + ln k and k = is r / (m vt): w is read from a table of
// that one-parameter function, with no iteration and no logarithm per sample. Both channels
// conduct when the weaker one's drive exceeds the diode's voltage at the stronger one's current
// alone; then the currents are S/2 plus and minus half the drives' difference over r. Within a
// few parts per million of `SolveSharedDiodeCurrents`; prepare once for r, vt and is.
class VSharedDiodeSolver {
 public:
  VSharedDiodeSolver() { Prepare(8200.0f, 0.0475f, 6e-9f); }
  // r and is positive, vt positive: the equation's constants.
  void Prepare(float r, float vt, float is);
  void Solve(float aLeft, float aRight, float* iLeft, float* iRight) const;

 private:
  friend class VBusCompressorCore;  // its sample loop solves inline
  void SolveInline(float aLeft, float aRight, float* iLeft, float* iRight) const;
  float SumCurrent(float z, int channels) const;

  float m_r = 0.0f;
  float m_vt = 0.0f;
  float m_is = 0.0f;
  float m_inverseR;
  float m_inverseSlope[2];  // 1 / (m vt)
  float m_zOffset[2];       // k + ln k
  float m_scale[2];         // m vt / r
};

class VBusCompressorCore {
 public:
  VBusCompressorCore() { ResetCore(); }

  void ResetCore();
  void SetSampleRate(float rate);
  void SetInputGain(float value) { m_input = value; }
  void SetThreshold(float value) { m_threshold = value; }
  void SetMakeup(float value) { m_makeup = value; }
  void SetMix(float value) { m_mix = value; }
  void SetAttack(float ohms) { m_attackResistance = ohms; }
  // A value of (about) 0 selects the automatic, two-capacitor release; any other value is the
  // fixed release resistance in ohms.
  void SetRelease(float ohms);
  // 2 and 10 select their curves; every other value selects ratio 4.
  void SetRatio(int32_t ratio);
  void SetSidechainHighPass(float frequency);

  // One block; the main inputs serve as side chain when no external one is used.
  void ProcessStereo(const float* sideLeft, const float* sideRight, const float* inLeft,
                     const float* inRight, float* outLeft, float* outRight, int32_t frames);

  // The block's deepest gain reduction, in dB above 0.
  float GainReduction() const { return m_reading; }
  int32_t GetRatio() const { return m_ratio; }

  // The transfer curve of a ratio at the rectified level u (u <= 0 in use).
  static float Curve(int32_t ratio, float u);

 private:
  float m_rate;
  float m_period;
  float m_offset;
  float m_attackResistance;
  float m_releaseResistance;
  float m_c1;
  float m_c2;
  VSharedDiodeSolver m_diode;
  float m_g1;
  float m_g2;
  float m_gainCoefficient;
  float m_f;
  float m_feedbackCoefficient;
  float m_threshold;
  int32_t m_ratio;
  const float* m_curve;
  float m_curveSlope;
  float m_curveOffset;
  float m_reading = 0.0f;
  float m_highPassFrequency;
  float m_highPassState[2];
  float m_highPassCoefficient;
  bool m_automaticRelease;
  float m_mix;
  float m_input;
  float m_makeup;
};

}  // namespace VDSP
