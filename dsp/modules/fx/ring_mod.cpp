/*
 * Multiplies a softly clipped input by an oscillator, block by block. Render turns the controls
 * into per-frame steps and modulation depths, restarts the carrier when the mode differs, then
 * picks one frame loop for the whole block. RunMode binds the mode to a carrier tick, and RunRing
 * runs that tick and carries frequency, width and the last modulation sample back into the state
 * for the next block.
 */
#include "dsp/modules/fx/ring_mod.h"

#include <cmath>

#include "dsp/core/delay_time.h"
#include "dsp/core/fast_math.h"
#include "dsp/core/tables.h"
#include "dsp/kernels/delay_parts.h"

namespace VDSP {

VDSP_IMPLEMENT_CONVERT_MODE(VRingMod, ConvertMode, "Sin", "Tri", "Saw", "Sqr", "Prb", "White",
                            "Pink")

void VRingMod::ResetState(State& s) noexcept {
  // Restoring the seed makes the noise source start from the same point after every reset.
  s.carrier.m_noise.SetSeed(s.seed);
  // From 0, the first block after a reset glides the frequency up to its target.
  s.frequency = 0.0f;
  s.width = 0.0f;
  s.previousModulation = 0.0f;
  // No clamped mode equals -1, so the next Render restarts the carrier.
  s.mode = -1;
  s.modeChanged = true;
}

namespace {

struct RingBlock {
  const float* in;
  const float* modIn;
  float* out;
  float* syncOut;
  int32_t frames;
  float mix;
  float frequencyStep;
  float widthStep;
  float fmAmount;
  float pmAmount;
};

// The frame loop for one carrier tick: `tick(core, fs, m, pw, sync)` answers the carrier
// sample for the smoothed frequency fs, the previous modulation sample m and the pulse width.
// kModulated keeps "ModIn" for the next frame.
template <bool kModulated, class Tick>
void RunRing(VRingMod::State& s, const RingBlock& b, Tick tick) noexcept {
  float fs = s.frequency;
  float pw = s.width;
  float m = s.previousModulation;
  const float wet = b.mix;
  const float dry = 1.0f - b.mix;
  for (int32_t i = 0; i < b.frames; ++i) {
    // The steps are added before the tick, so the block's last frame lands on the target.
    fs += b.frequencyStep;
    pw += b.widthStep;
    const float c = tick(s.carrier, fs, m, pw, &b.syncOut[i]);
    // With a mix of 0.25, a carrier sample of -1 gives a factor of -0.25 + 0.75 = 0.5.
    b.out[i] = CompandClip(b.in[i]) * (c * wet + dry);
    if constexpr (kModulated) m = b.modIn[i];
  }
  s.frequency = fs;
  s.width = pw;
  s.previousModulation = m;
}

// The mode is switched on once per block, outside the frame loop. The noise modes must not come
// here: the default case writes no output.
template <bool kModulated>
void RunMode(VRingMod::State& s, const RingBlock& b, int32_t mode) noexcept {
  const float fmA = b.fmAmount;
  const float pmA = b.pmAmount;
  // The modulated path's increment and phase offset from the previous "ModIn" sample.
  auto fm = [fmA](float fs, float m) { return (m * fmA + 1.0f) * fs; };
  auto pm = [pmA](float m) { return m * pmA; };
  switch (mode) {
    case VRingMod::kSin:
      RunRing<kModulated>(s, b, [&](VOscCore& c, float fs, float m, float, float* sync) {
        if constexpr (kModulated) return c.TickSineFM(fm(fs, m), pm(m), sync);
        return c.TickSine(fs, sync);
      });
      break;
    case VRingMod::kTri:
      RunRing<kModulated>(s, b, [&](VOscCore& c, float fs, float m, float, float* sync) {
        if constexpr (kModulated) return c.TickTriangleFM(fm(fs, m), pm(m), sync);
        return c.TickTriangle(fs, sync);
      });
      break;
    case VRingMod::kSaw:
      RunRing<kModulated>(s, b, [&](VOscCore& c, float fs, float m, float, float* sync) {
        if constexpr (kModulated) return c.TickSawFM(fm(fs, m), pm(m), sync);
        return c.TickSaw(fs, sync);
      });
      break;
    case VRingMod::kSqr:
      RunRing<kModulated>(s, b, [&](VOscCore& c, float fs, float m, float pw, float* sync) {
        if constexpr (kModulated) return c.TickSquareFM(fm(fs, m), pm(m), pw, sync);
        return c.TickSquare(fs, pw, sync);
      });
      break;
    case VRingMod::kPrb:
      RunRing<kModulated>(s, b, [&](VOscCore& c, float fs, float m, float, float* sync) {
        if constexpr (kModulated) return c.TickPrbFM(fm(fs, m), pm(m), sync);
        return c.TickPrb(fs, sync);
      });
      break;
    default:
      break;
  }
}

}  // namespace

void VRingMod::Render(State& s, const VDSPBlock& block) noexcept {
  const SongInfo& ctx = *block.context;
  RingBlock b{};
  b.in = block.In(kIn);
  b.modIn = block.In(kModIn);
  b.out = block.Out(kOut);
  b.syncOut = block.Out(kSyncOut);
  b.frames = block.frames;
  b.mix = Clamp(block.Control(kMix), 0.0f, 1.0f);
  const float f =
      std::fmin(ctx.referenceFrequency * FastPow2(block.Control(kPitch)) * ctx.period, 0.5f);
  // The clamp keeps the index inside the seven entries of kWaveform.
  const int32_t mode = IndexRound(Clamp(block.Control(kMode), 0.0f, 6.0f));
  if (mode != s.mode || s.modeChanged) {
    s.carrier.Reset(kWaveform[mode], f, true);
    s.mode = mode;
  }
  s.modeChanged = false;
  // The distance is measured from the value actually reached, so rounding errors of one block are
  // made up in the next.
  b.frequencyStep = (f - s.frequency) * block.framesInv;
  // Only the square mode moves the width, toward 0.5; in the others it stands still.
  b.widthStep = mode == kSqr ? (0.5f - s.width) * block.framesInv : 0.0f;
  // The knobs act squared: a PM of 0.5 gives a quarter of the full depth, about 1.57.
  const float pmIn = std::fmax(block.Control(kPM), 0.0f);
  const float fmIn = std::fmax(block.Control(kFM), 0.0f);
  b.pmAmount = 6.2831855f * pmIn * pmIn;
  b.fmAmount = 39.47842f * fmIn * fmIn;
  // Neither amount can be negative, so they cannot cancel out in the sum.
  const bool modulated = std::fabs(b.fmAmount + b.pmAmount) >= 1e-6f;
  // The noise ticks take no modulation, so "ModIn" is not read here.
  if (mode == kWhite || mode == kPink) {
    const bool pink = mode == kPink;
    RunRing<false>(s, b, [pink](VOscCore& c, float fs, float, float, float* sync) {
      return pink ? c.TickPink(fs, sync) : c.TickWhite(fs, sync);
    });
  } else if (modulated) {
    RunMode<true>(s, b, mode);
  } else {
    RunMode<false>(s, b, mode);
  }
}

}  // namespace VDSP
