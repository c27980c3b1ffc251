// Signal core of the stereo FET compressor, modelled as a feedback limiter circuit: each input
// drives, through 27 kOhm, a node that a field-effect transistor pulls towards ground; the gate
// sits at the voltage of one timing capacitor shared by both channels; the attenuated node
// voltage, scaled by the ratio network, charges the capacitor through a diode and the attack
// resistance, and the release network discharges it towards a bias voltage. The node and the
// diode are solved per sample by Newton's method. The compressor module's voice embeds one core.
#pragma once

#include <cstdint>

namespace VDSP {

// The node voltage for input voltage x and gate voltage s (five Newton steps).
float SolveFetNode(float x, float s);
// The current i >= 0 with i r + vt ln((i + is)/is) = a (at most 12 Newton steps).
float SolveDiodeCurrent(float a, float r, float vt, float is);

class VFETCompressorCore {
 public:
  VFETCompressorCore() { ResetCore(); }

  void ResetCore();
  void SetSampleRate(float rate);
  void SetInputGain(float value) { m_input = value; }
  void SetOutputGain(float value) { m_output = value; }
  void SetDrive(float value) { m_drive = value; }
  // Values below 0.0001 are stored as 0.0001, so the resistances stay finite.
  void SetAttack(float value);
  void SetRelease(float value);
  // 0 to 3 close the ratio switches one by one; any other value opens them all.
  void SetRatio(int32_t index) { m_ratioIndex = index; }
  void SetSidechainHighPass(float frequency);
  void SetMix(float value) { m_mix = value; }

  // One block. The detector follows the attenuated main signal: the side-chain inputs, the
  // high-pass and the drive take no part, and the reading stays 0.
  void ProcessStereo(const float* sideLeft, const float* sideRight, const float* inLeft,
                     const float* inRight, float* outLeft, float* outRight, int32_t frames);

  float GetReading() const { return m_reading; }
  // The timing capacitor's voltage.
  float GetCapacitorVoltage() const { return m_v0; }
  // The bias the release network discharges towards, and the side-chain scale, for the
  // current ratio switch and trim.
  float GetBias() const;
  float GetSidechainScale() const;

 private:
  float m_rate;
  float m_period;
  int32_t m_ratioIndex;
  float m_attack;
  float m_release;
  float m_trim;
  float m_drive;
  float m_v0;
  float m_v1;
  float m_input;
  float m_output;
  float m_mix;
  float m_highPassFrequency;
  float m_highPassCoefficient;
  float m_reading;
};

}  // namespace VDSP
