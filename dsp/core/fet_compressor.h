// Signal core of the stereo FET compressor, modelled as a feedback limiter circuit: each input
// drives, through 27 kOhm, a node that a field-effect transistor pulls towards ground; the gate
// sits at the voltage of one timing capacitor shared by both channels; the attenuated node
// voltage, scaled by the ratio network, charges the capacitor through a diode and the attack
// resistance, and the release network discharges it towards a bias voltage. The node and the
// diode are solved per sample: the node from its small-signal solution, the diode from a table
// (the full Newton solves remain as the reference). The compressor module's voice embeds one core.
#pragma once

#include <cstdint>

namespace VDSP {

// The node voltage for input voltage x and gate voltage s (at most five Newton steps from the
// small-signal solution).
float SolveFetNode(float x, float s);
// The same node voltage from the small-signal solution and one step with its slope, where the
// channel is linear enough for that (else the full solve): within a few parts per million of
// `SolveFetNode`.
float SolveFetNodeFast(float x, float s);
// The current i >= 0 with i r + vt ln((i + is)/is) = a (at most 12 Newton steps, from
// `start`, e.g. a nearby earlier solution).
float SolveDiodeCurrent(float a, float r, float vt, float is, float start = 1e-12f);
// The attack diode's current (r 10 kOhm, vt 25 mV, is 1 nA) read from a table: within a few
// parts per million of `SolveDiodeCurrent`.
float SolveAttackDiodeFast(float a);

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
  void SetRatioIndex(int32_t index) { m_ratioIndex = index; }
  void SetSidechainHighPass(float frequency);
  void SetMix(float value) { m_mix = value; }

  // One block. The detector follows the attenuated main signal: the side-chain inputs, the
  // high-pass and the drive take no part. Afterwards the reading holds the block's deepest
  // gain reduction.
  void ProcessStereo(const float* sideLeft, const float* sideRight, const float* inLeft,
                     const float* inRight, float* outLeft, float* outRight, int32_t frames);
  // The same block with every node and diode solved by the full iterations: the reference
  // the tabulated block is measured against.
  void ProcessStereoFullSolve(const float* inLeft, const float* inRight, float* outLeft,
                              float* outRight, int32_t frames);

  // The block's deepest gain reduction, 0.05 per dB (the bus compressor's meter scale).
  float GainReduction() const { return m_reading; }
  static constexpr float kReadingPerDb = 0.05f;
  // The node's small-signal attenuation in dB at a gate voltage, against the gate's voltage
  // at rest in silence for the current settings; 0 when it does not attenuate more.
  float ReductionDb(float gateVoltage) const;
  // The timing capacitor's voltage.
  float GetCapacitorVoltage() const { return m_v0; }
  // The bias the release network discharges towards, and the side-chain scale, for the
  // current ratio switch and trim.
  float GetBias() const;
  float GetSidechainScale() const;

 private:
  template <bool kFullSolve>
  void Process(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
               int32_t frames);
  static float RestVoltage(float bias, float gr, float diodeOffset, float chargeGain);

  float m_rate;
  float m_period;
  int32_t m_ratioIndex;
  float m_attack;
  float m_release;
  float m_trim;
  float m_drive;
  float m_v0;
  float m_input;
  float m_output;
  float m_mix;
  float m_highPassFrequency;
  float m_highPassCoefficient;
  float m_reading;
  float m_currentLeft;
  float m_currentRight;
  // The settings the rest voltage was found for (NaN and -1: none yet).
  float m_restAttack;
  float m_restRelease;
  int32_t m_restRatio;
  float m_restVoltage;
};

}  // namespace VDSP
