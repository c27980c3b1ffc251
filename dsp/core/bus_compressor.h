// Signal core of the stereo console bus compressor, modelled as a circuit: a high-passed,
// gained side chain is rectified and mapped through a transfer curve per ratio; a diode and the
// attack resistor charge a timing capacitor (two in the automatic release mode); the capacitor
// voltage becomes a gain in dB, smoothed by two one-pole stages and fed back into the side-chain
// level. Both channels share the gain. The compressor module's voice embeds one core.
#pragma once

#include <cstdint>

namespace VDSP {

// The charging currents of two channels through their resistors r into one shared diode:
// i_k r + vt ln((i_L + i_R + is)/is) = a_k, by at most 12 Newton steps from the start currents
// (the last solution makes a good start: the currents move little from sample to sample;
// values that are not positive start at 1e-12); a channel whose a_k is not positive ends at 0.
void SolveSharedDiodeCurrents(float aLeft, float aRight, float r, float vt, float is, float* iLeft,
                              float* iRight, float startLeft = 1e-12f, float startRight = 1e-12f);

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
  float GetReading() const { return m_reading; }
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
  float m_currentLeft;  // the diode currents last solved: the next solve's start
  float m_currentRight;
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
