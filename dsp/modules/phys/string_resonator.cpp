/*
 * Simulates a string as two delay rails that feed each other, each read through an allpass pair
 * and a loss filter. Per sample, Glide advances the parameter cycle, Inject adds the input to both
 * rails, and Tick filters the rail ends, crosses them over and sums the pickup. Two parameter sets
 * run side by side, and the cross-fade decides how much each contributes. Render sets the targets
 * and loss once per block; the rails must be sized before any length is set.
 */
#include "dsp/modules/phys/string_resonator.h"

#include <cmath>

#include "dsp/core/fast_math.h"
#include "dsp/core/math.h"

namespace VDSP {

namespace {

constexpr float kLog2E = 1.442695f;

float FastExpE(float x) noexcept { return FastPow2(x * kLog2E); }

}  // namespace

void VDispersionAllpass::Setup(float length, float stiffness, float value) noexcept {
  int32_t n = FloorToInt(length);
  float frac = length - static_cast<float>(n);
  // 2 samples at least, up to 45 % of the length with stiffness; below a length of 4.44 these
  // bounds cross, and the integer delay must keep one sample, so the share stays within
  // [2, n - 1] where the length allows it.
  int32_t k = FloorToInt(static_cast<float>(n - 2) * stiffness * 0.45f);
  const int32_t most = FloorToInt(0.45f * length);
  if (k > most) k = most;
  if (k < 2) k = 2;
  // Applied after the minimum of 2, so the integer delay wins on very short rails: length 2 gives
  // k = 1 and a delay of 1.
  if (k > n - 1) k = n - 1;
  if (k < 0) k = 0;
  n -= k;
  if (n < 1) n = 1;
  frac += static_cast<float>(k);
  // Each of the two stages carries half the share, and this coefficient gives a stage a
  // low-frequency delay of d. Length 50.4 without stiffness splits into 48 and 2.4, so d is 1.2
  // and the coefficient about -0.09.
  const float d = frac * 0.5f;
  coefficient = (1.0f - d) / (1.0f + d);
  fraction = frac;
  delay = n;
  for (float& s : state) s = value;
}

void VStringWaveguide::SetDelay(float period, float pickup, float stiff, int32_t set) noexcept {
  const float most = static_cast<float>(upper.Size() - 1);
  // Each rail is half the loop, less the one sample the symmetric loss filter delays: a period of
  // 100 gives 49.
  float length = period * 0.5f - 1.0f;
  if (!(length <= most)) length = most;  // also catches a period that is not a number
  if (length < 2.0f) length = 2.0f;
  int32_t offset = FloorToInt(length * pickup * 0.5f) - 1;
  if (offset < 0) offset = 0;
  (set == 0 ? pickupNew : pickupOld) = offset;
  // Setup clears the allpass memories, so a set may be retuned only while its weight in the mix is
  // 0 or at a voice's start.
  path[set == 0 ? kA : kB].allpass.Setup(length, stiff, 0.0f);
  path[set == 0 ? kC : kD].allpass.Setup(length, stiff, 0.0f);
}

void VStringWaveguide::DesignLoss(float decay, float tone, float rate,
                                  float samplePeriod) noexcept {
  const float nB = static_cast<float>(path[kB].allpass.delay);
  const float t = Clamp(tone + 0.25f / nB, 0.0f, 1.0f);
  inputGain = 0.01f * FastExpE(-6.0f / nB);
  const float samples = rate * Clamp(decay, 100.0f * samplePeriod, 25.0f);
  // Gain of one rail pass, chosen so the wave falls to e^-6 (about -52 dB) over the decay time.
  // With 48 samples per rail, 1 s and a rate of 48000, that is 0.994 a pass.
  float g = FastExpE(-6.0f * nB / samples);
  if (!(g <= 1.0f)) g = 1.0f;
  // The taps sum to 1 at DC and leave a gain of t at the Nyquist frequency; t = 1 is a pure
  // one-sample delay.
  const float c0 = (1.0f + t) * 0.5f;
  const float c1 = (1.0f - t) * 0.25f;
  for (int32_t i = 0; i < 4; ++i) {
    // The upper rail inverts: the loop turns the wave over once per full pass.
    const float sign = i == kA || i == kB ? -g : g;
    path[i].loss.c0 = c0 * sign;
    path[i].loss.c1 = c1 * sign;
  }
}

void VStringWaveguide::Inject(float sample, float position) noexcept {
  const float w = inputGain * sample;
  for (const int32_t set : {kA, kB}) {
    const int32_t n = path[set].allpass.delay;
    // p counts from the upper rail's reading end. For n = 48 and position 0.1 it is 5: the upper
    // share is read 5 ticks later, the lower one 43.
    const int32_t p = FloorToInt(static_cast<float>(n) * position + 0.25f);
    upper[upperIndex - n + p] += w;
    lower[lowerIndex + p] += w;
  }
}

void VStringWaveguide::Glide() noexcept {
  cyclePhase += phaseStep;
  if (cyclePhase >= 1.0f) {
    cyclePhase = 0.0f;
    // The new set has just reached full weight, so it is copied with its filter memories to the
    // old set before being retuned. The weight then drops to 0 on an identical copy, without a
    // jump.
    if (++cycleCount == 2) {
      path[kB] = path[kA];
      path[kD] = path[kC];
      pickupOld = pickupNew;
      SetDelay(targetPeriod, pickupPosition, stiffness, 0);
      cycleCount = 0;
    }
  }
  crossFade = static_cast<float>(cycleCount) * cyclePhase;
}

float VStringWaveguide::Tick() noexcept {
  const int32_t nA = path[kA].allpass.delay;
  const int32_t nB = path[kB].allpass.delay;
  const float a = path[kA].Process(upper[upperIndex - nA]);
  const float b = path[kB].Process(upper[upperIndex - nB]);
  const float c = path[kC].Process(lower[lowerIndex + path[kC].allpass.delay]);
  const float d = path[kD].Process(lower[lowerIndex + path[kD].allpass.delay]);
  const float xf = crossFade;
  const float keep = 1.0f - xf;
  // Each rail's filtered end feeds the start of the other, which closes the loop.
  upper[upperIndex] = keep * d + xf * c;
  lower[lowerIndex] = keep * b + xf * a;
  const float u = xf * (upper[upperIndex - nA + pickupNew] + lower[lowerIndex + pickupNew]) +
                  keep * (upper[upperIndex - nB + pickupOld] + lower[lowerIndex + pickupOld]);
  // The rails run in opposite directions, so a fixed offset from both indices stays at the same
  // point of the string.
  upperIndex = (upperIndex + 1) & upper.Mask();
  lowerIndex = (lowerIndex - 1) & lower.Mask();
  // A slow average is subtracted to remove DC, with a corner near 3 Hz.
  const float y = u - dcState;
  dcState += dcCoefficient * y;
  // Makes up for the 0.01 in inputGain.
  return y * 100.0f;
}

namespace {

// Everything of a voice's start but the rails' samples and the rate's coefficients.
void StartWaveguide(VStringWaveguide& s) noexcept {
  // This zeroes the loss taps too; DesignLoss must run before the first Tick, as Render does.
  for (VStringPath& p : s.path) p = VStringPath{};
  for (VStringPath& p : s.path) p.allpass.Setup(10.0f, 0.1f, 0.0f);
  s.upperIndex = 0;
  s.lowerIndex = 0;
  s.pickupNew = 0;
  s.pickupOld = 0;
  s.cycleCount = 0;
  s.cyclePhase = 0.0f;
  s.crossFade = 0.0f;
  s.inputGain = 1.0f;
  s.dcState = 0.0f;
  s.denormalOffset = 1e-8f;
  s.targetPeriod = 10.0f;
  s.pickupPosition = 0.0f;
  s.stiffness = 0.0f;
}

}  // namespace

void VStringResonator::PrepareState(State& s, const SongInfo& context) {
  StartWaveguide(s);
  // Room for 50 ms per rail, a loop of about 10 Hz; longer periods are cut to fit in SetDelay.
  const int32_t railLength = FloorToInt(0.05f * context.rate) + 1;
  s.upper.SetSizeCleared(railLength);
  s.lower.SetSizeCleared(railLength);
  s.phaseStep = Clamp(200.0f * context.period, 0.0f, 1.0f);
  s.dcCoefficient = Clamp(20.0f * context.period, 0.0f, 1.0f);
  // Comes last because SetDelay limits the length by the rail's size.
  ResetState(s);
}

// A very short loop for both sets; the rails and the parameter cycle run on, so a new note
// starts from a 4-sample rail and glides to its own length within the next cycle.
void VStringResonator::ResetState(State& s) noexcept {
  s.SetDelay(10.0f, 0.0f, 0.0f, 0);
  s.SetDelay(10.0f, 0.0f, 0.0f, 1);
}

void VStringResonator::RestartState(State& s) noexcept {
  StartWaveguide(s);
  s.upper.Clear();
  s.lower.Clear();
  ResetState(s);
}

void VStringResonator::Render(State& s, const VDSPBlock& block) noexcept {
  const SongInfo& c = *block.context;
  const float pitch = Clamp(block.Control(kPitch), -24.0f, 24.0f);
  // At 48000 and 440 Hz, pitch 0 gives 109.1 samples and pitch 1 half that. Glide picks the value
  // up at its next handover.
  s.targetPeriod = c.rate * c.referenceFrequencyInv * FastPow2(-pitch);
  s.pickupPosition = Clamp(block.Control(kOutPos), 0.0f, 1.0f);
  s.stiffness = Clamp(block.Control(kStiff), 0.0f, 1.0f);
  s.DesignLoss(block.Control(kDecay), Clamp(block.Control(kTone), 0.0f, 1.0f), c.rate, c.period);
  // The sign flips every block, so the tiny offsets keep decaying values out of the denormal range
  // without building up DC.
  s.denormalOffset = -s.denormalOffset;
  for (VStringPath& p : s.path) p.allpass.state[0] += s.denormalOffset;
  s.upper.Data()[0] += s.denormalOffset;
  s.lower.Data()[0] += s.denormalOffset;
  s.dcState += s.denormalOffset;
  const float position = Clamp(block.Control(kInPos), 0.0f, 1.0f);
  const float* in = block.In(kIn);
  float* out = block.Out(kOut);
  for (int32_t i = 0; i < block.frames; ++i) {
    // Glide goes first because it may change the delays that Inject and Tick must agree on.
    s.Glide();
    s.Inject(in[i], position);
    out[i] = s.Tick();
  }
}

}  // namespace VDSP
