#include "dsp/modules/fx/chorus.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/core/delay_time.h"
#include "dsp/core/fast_math.h"
#include "dsp/core/tables.h"
#include "dsp/kernels/delay_parts.h"
#include "dsp/kernels/modulated_taps.h"
#include "dsp/kernels/wave_lookup.h"

namespace VDSP {

VDSP_IMPLEMENT_CONVERT_MODE(VFlangerS, ConvertMode, "+ve", "-ve")

// ---- chorus ----

void VChorusS::PrepareState(State& s, const SongInfo& context) {
  s.centre = std::fmax(0.015f * context.rate, 2.0f);
  s.depthCoef = 6.2831855f * context.period;
  float keep = 1.0f;
  for (float& k : s.depthKeep) k = keep *= 1.0f - s.depthCoef;
  // The longest tap lies 2.5 C back (C plus 1.5 times the depth, which reaches C); the cubic
  // read needs one sample beyond it and the write slot one more. (A line of 2 C, rounded to
  // its power of two, is shorter than that at some rates: the longest taps would read a
  // wrapped-around part of the line.)
  s.line.SetSizeCleared(IndexRound(2.5f * s.centre) + 4);
}

// The line keeps its samples (Prepare clears it). The drift values come from the voice's
// running random state, so two resets draw different ones; the slopes keep their values.
void VChorusS::ResetState(State& s) noexcept {
  s.depth = 0.0f;
  s.driftPhase = 0.0f;
  s.phase = 0.0f;
  s.lastIncrement = 0.0f;
  s.writeIndex = 0;
  for (float& t : s.target) t = rng::NextNegativeUnitFloat(s.random);
  for (float& r : s.drift) r = rng::NextNegativeUnitFloat(s.random);
}

void VChorusS::RestartState(State& s) noexcept {
  s.line.Clear();
  s.random = s.startSeed;
  for (float& slope : s.slope) slope = 0.0f;
  s.denormalOffset = 1e-8f;
  ResetState(s);
}

namespace {

using taps::Floats4;
using taps::Ints4;

// CompandClip lane by lane (NaN gives 2 here).
inline Floats4 CompandClip4(Floats4 x) noexcept {
#if defined(__SSE2__)
  // The limits as the processor's minimum and maximum: two steps on the feedback path.
  const Floats4 s = _mm_max_ps(_mm_min_ps(x, Floats4{} + 2.0f), Floats4{} - 2.0f);
  const Floats4 magnitude = _mm_andnot_ps(Floats4{-0.0f, -0.0f, -0.0f, -0.0f}, s);
#else
  const Floats4 s = lanes::Clamp(x, -2.0, 2.0);
  const Floats4 magnitude = s < 0.0f ? -s : s;
#endif
  return ((magnitude * 0.0625f - 0.25f) * (s * s) + 1.0f) * s;
}

}  // namespace

void VChorusS::Render(State& s, const VDSPBlock& block) noexcept {
  const float inc = Clamp(block.Control(kFreq) * block.context->period, 0.0f, 0.5f);
  const float inc3 = inc * 0.33333334f;
  const float depth = Clamp(block.Control(kDepth), 0.0f, 1.0f);
  const float targetDepth = depth * depth * depth * s.centre;
  const float spread = Clamp(0.5f - 0.5f * block.Control(kSpread), 0.0f, 1.0f);
  if (inc != s.lastIncrement) {
    for (int k = 0; k < 4; ++k) s.slope[k] = (s.target[k] - s.drift[k]) * inc3;
    s.lastIncrement = inc;
  }
  s.denormalOffset = -s.denormalOffset;
  s.depth += s.denormalOffset;

  const float* in1 = block.In(kIn1);
  const float* in2 = block.In(kIn2);
  float* out1 = block.Out(kOut1);
  float* out2 = block.Out(kOut2);
  const int32_t mask = s.line.Mask();
  // Every tap stays between 2 samples back (reading only written samples) and the oldest
  // sample the line still holds, whatever the depth and drift add up to. (Unlimited, a tap
  // asked to read ahead of the write index would wrap round to audio a whole line old.)
  const float nearest = 2.0f;
  const float farthest = static_cast<float>(s.line.Size() - 2);
  // Out1 = (In1 + (1 - spread) wetL + spread wetR) / 2 with wetL = a + 0.75 b + 0.25 c and
  // wetR = g + 0.75 c + 0.25 b of the taps a, b, c, g; Out2 the mirror image.
  const float near = 1.0f - spread;
  const Floats4 toLeft =
      0.5f * Floats4{near, 0.75f * near + 0.25f * spread, 0.25f * near + 0.75f * spread, spread};
  const Floats4 toRight =
      0.5f * Floats4{spread, 0.75f * spread + 0.25f * near, 0.25f * spread + 0.75f * near, near};
  // The taps' sides of the centre: a and b read nearer, c and g farther as the sweep rises.
  const Floats4 sides = {-1.0f, -1.0f, 1.0f, 1.0f};
  float* line = s.line.Data();
  int32_t w = static_cast<int32_t>(s.writeIndex);
  const float centre = s.centre;
  const float kd = s.depthCoef;
  float d = s.depth;
  float p = s.phase;
  float q = s.driftPhase;
  Floats4 drift = {s.drift[0], s.drift[1], s.drift[2], s.drift[3]};
  Floats4 slope = {s.slope[0], s.slope[1], s.slope[2], s.slope[3]};
  const Floats4 depthKeep = {s.depthKeep[0], s.depthKeep[1], s.depthKeep[2], s.depthKeep[3]};
  const Floats4 depthTo = targetDepth * (1.0f - depthKeep);
  const Floats4 ahead = {1.0f, 2.0f, 3.0f, 4.0f};
  alignas(16) Floats4 delays[kChunk];
  alignas(16) Floats4 tapOut[kChunk];
  for (int32_t first = 0; first < block.frames; first += kChunk) {
    const int32_t n = std::min(block.frames - first, kChunk);
    // The sweep frame by frame: the LFO and the drift phase advance (a drift phase that turns
    // over draws new targets), the depth glides, the drift values move by their slopes. Four
    // frames at once while the drift phase stays within its turn: their phases, depths and
    // drifts from the values before them (the same steps, rounded a few units apart).
    int32_t j = 0;
    while (j < n) {
      if (j + 4 <= n && q + 4.0f * inc3 < 1.0f) {
        const Floats4 phases4 = p + ahead * inc;  // below 3
        const Floats4 turns =
            phases4 - __builtin_convertvector(__builtin_convertvector(phases4, Ints4), Floats4);
        const Floats4 position = turns * static_cast<float>(kWaveTableEntriesPerTurn);
        const Ints4 index = __builtin_convertvector(position, Ints4);
        const Floats4 fraction = position - __builtin_convertvector(index, Floats4);
        const Floats4 depths = d * depthKeep + depthTo;
        for (int32_t m = 0; m < 4; ++m) {
          const float* sine = SineTable + kWaveTableZeroPhase + index[m];
          const float* cosine = SineTable + kWaveTableQuarterTurn + index[m];
          const float sn = sine[0] + (sine[1] - sine[0]) * fraction[m];
          const float cs = cosine[0] + (cosine[1] - cosine[0]) * fraction[m];
          delays[j + m] =
              centre + sides * ((drift + slope * ahead[m]) + Floats4{sn, cs, cs, sn}) * depths[m];
        }
        p = turns[3];
        q += 4.0f * inc3;
        d = depths[3];
        drift += slope * 4.0f;
        j += 4;
        continue;
      }
      p += inc;
      q += inc3;
      if (p >= 1.0f) p -= 1.0f;
      if (q >= 1.0f) {
        q -= 1.0f;
        for (int k = 0; k < 4; ++k) s.target[k] = rng::NextNegativeUnitFloat(s.random);
        slope = (Floats4{s.target[0], s.target[1], s.target[2], s.target[3]} - drift) * inc3;
      }
      d += (targetDepth - d) * kd;
      drift += slope;
      const float sn = TableSin(p);
      const float cs = TableCos(p);
      delays[j] = centre + sides * (drift + Floats4{sn, cs, cs, sn}) * d;
      ++j;
    }
    for (j = 0; j < n; ++j) {
      w = (w + 1) & mask;
      tapOut[j] =
          taps::ReadBehind4(line, mask, w - 1, lanes::Clamp(delays[j], nearest, farthest) - 1.0f);
      line[w] = FlushTiny(0.5f * (in1[first + j] + in2[first + j]));
    }
    for (j = 0; j + 4 <= n; j += 4) {
      // Four frames' taps turned into each tap's four frames.
      const Floats4 t0 = __builtin_shufflevector(tapOut[j], tapOut[j + 1], 0, 4, 1, 5);
      const Floats4 t1 = __builtin_shufflevector(tapOut[j + 2], tapOut[j + 3], 0, 4, 1, 5);
      const Floats4 t2 = __builtin_shufflevector(tapOut[j], tapOut[j + 1], 2, 6, 3, 7);
      const Floats4 t3 = __builtin_shufflevector(tapOut[j + 2], tapOut[j + 3], 2, 6, 3, 7);
      const Floats4 ta = __builtin_shufflevector(t0, t1, 0, 1, 4, 5);
      const Floats4 tb = __builtin_shufflevector(t0, t1, 2, 3, 6, 7);
      const Floats4 tc = __builtin_shufflevector(t2, t3, 0, 1, 4, 5);
      const Floats4 tg = __builtin_shufflevector(t2, t3, 2, 3, 6, 7);
      Floats4 x1;
      Floats4 x2;
      std::memcpy(&x1, in1 + first + j, sizeof(x1));
      std::memcpy(&x2, in2 + first + j, sizeof(x2));
      const Floats4 y1 =
          0.5f * x1 + ((ta * toLeft[0] + tb * toLeft[1]) + (tc * toLeft[2] + tg * toLeft[3]));
      const Floats4 y2 =
          0.5f * x2 + ((ta * toRight[0] + tb * toRight[1]) + (tc * toRight[2] + tg * toRight[3]));
      std::memcpy(out1 + first + j, &y1, sizeof(y1));
      std::memcpy(out2 + first + j, &y2, sizeof(y2));
    }
    for (; j < n; ++j) {
      const Floats4 l = tapOut[j] * toLeft;
      const Floats4 r = tapOut[j] * toRight;
      out1[first + j] = 0.5f * in1[first + j] + ((l[0] + l[1]) + (l[2] + l[3]));
      out2[first + j] = 0.5f * in2[first + j] + ((r[0] + r[1]) + (r[2] + r[3]));
    }
  }
  s.writeIndex = static_cast<uint32_t>(w);
  s.depth = d;
  s.phase = p;
  s.driftPhase = q;
  for (int k = 0; k < 4; ++k) {
    s.drift[k] = drift[k];
    s.slope[k] = slope[k];
  }
}

// ---- flanger ----

void VFlangerS::PrepareState(State& s, const SongInfo& context) {
  s.maxDelay = std::fmax(0.01f * context.rate, 2.0f);
  const int32_t length = IndexRound(2.0f * s.maxDelay + 4.0f);
  s.left.SetSize(length);
  s.right.SetSize(length);
  s.highPassCoef = std::fmin(251.32742f * context.period, 1.0f);
  ResetState(s);
}

// The LFO phase and the denormal offset's sign keep their values: a reset voice sweeps on
// from where it was.
void VFlangerS::ResetState(State& s) noexcept {
  s.writeIndex = 0;
  s.delayL = s.delayR = 0.0f;
  s.lowL = s.lowR = 0.0f;
  s.left.Clear();
  s.right.Clear();
}

namespace {

// x - floor(x) for 0 <= x < 2, exact.
inline float WrapOnce(float x) noexcept { return x >= 1.0f ? x - 1.0f : x; }

}  // namespace

// A read whose whole delay is below this covers samples written within the last few frames.
constexpr int32_t kRecentFrames = 10;

void VFlangerS::Render(State& s, const VDSPBlock& block) noexcept {
  const float rate = block.context->rate;
  const float base = std::fmin(std::fmax(block.Control(kPos), 0.0f) * rate, s.maxDelay);
  const float depth = Clamp(block.Control(kDepth), 0.0f, 1.0f) * s.maxDelay;
  const float spread = Clamp(0.5f - 0.5f * block.Control(kSpread), 0.0f, 1.0f);
  const float phaseOffset = Clamp(block.Control(kPhase), 0.0f, 1.0f);
  const float pol = IndexRound(Clamp(block.Control(kMode), 0.0f, 1.0f)) != 0 ? -1.0f : 1.0f;
  const float fb = Clamp(block.Control(kFeedback), 0.0f, 1.0f);
  const float gFb = FastSqrt(fb);
  const float gIn = FastSqrt(1.0f - 0.95f * fb * fb);
  const float inc = Clamp(block.Control(kFreq) * block.context->period, 0.0f, 1.0f);
  const float k = std::fmin(8.0f * inc, 1.0f);
  s.denormalOffset = -s.denormalOffset;
  s.delayL += s.denormalOffset;
  s.delayR += s.denormalOffset;
  s.lowL += s.denormalOffset;
  s.lowR += s.denormalOffset;

  const float* in1 = block.In(kIn1);
  const float* in2 = block.In(kIn2);
  float* out1 = block.Out(kOut1);
  float* out2 = block.Out(kOut2);
  const int32_t mask = s.left.Mask();
  float* left = s.left.Data();
  float* right = s.right.Data();
  // Out1 = ((1 - spread) wetL + spread wetR + dryL) / 2, Out2 the mirror image; the polarity
  // is in the read's weights.
  const float own = 0.5f * (1.0f - spread);
  const float other = 0.5f * spread;
  // The DC blocker's state moves as low (1 - hp) + hp y: low + hp (y - low) with the way
  // from one state to the next one multiply and one add.
  const Floats4 hp = Floats4{} + s.highPassCoef;
  const float lowKeep = 1.0f - s.highPassCoef;
  const Floats4 lowKeep2 = Floats4{lowKeep, lowKeep, lowKeep * lowKeep, lowKeep * lowKeep};
  const Floats4 zero = {};
  int32_t w = static_cast<int32_t>(s.writeIndex);
  float p = s.phase;
  Floats4 delay = {s.delayL, s.delayR, 0.0f, 0.0f};
  Floats4 low = {s.lowL, s.lowR, 0.0f, 0.0f};

  constexpr int32_t kMaxRun = kChunk;
  // Per frame of a run (pairs of lanes left, right): the reads' weights as {a, b} and {c, d},
  // the first sample each read takes, the wet reads, and the samples written, from two frames
  // before the run on (the dry part is the line two samples back).
  alignas(16) Floats4 weights[kMaxRun + 1][2];
  alignas(16) int32_t firsts[2 * (kMaxRun + 1)];
  // Per frame: not 0 when either read wraps around the end of the ring or covers samples
  // written so recently that a wide load would wait for their pending stores.
  alignas(16) int32_t narrow[kMaxRun + 4];
  alignas(16) float wet[2 * (kMaxRun + 4)];
  alignas(16) float written[2 * (kMaxRun + 6)];
  written[0] = left[(w - 1) & mask];
  written[1] = right[(w - 1) & mask];
  written[2] = left[w];
  written[3] = right[w];
  int32_t first = 0;
  while (first < block.frames) {
    const int32_t n = std::min(block.frames - first, kMaxRun);
    // The sweep frame by frame: the phases of both sides, and the delays gliding towards
    // their targets (each between base and base + depth).
    // Both sides' glides side by side (lanes left, right), with the same steps as one at a
    // time.
    alignas(16) Floats4 glided[kMaxRun + 1];
    Floats4 glide = delay;
    for (int32_t m = 0; m < n; ++m) {
      p = WrapOnce(p + inc);
      const float pR = WrapOnce(p + phaseOffset);
      const Floats4 cosines = {TableCos(p), TableCos(pR), 0.0f, 0.0f};
      glide += (base + depth * (cosines + 0.5f) - glide) * k;
      glided[m] = glide;
    }
    glided[n] = glided[n - 1];
    delay = glided[n - 1];

    // The weights and first samples of the run's frames, two frames (four lanes: left, right,
    // left, right) at a time: none of it depends on the audio.
    // Each frame's newest sample less 2: the read's samples start whole samples before it.
    Ints4 newestLess2 = Ints4{w - 2, w - 2, w - 1, w - 1};
    for (int32_t m = 0; m < n; m += 2) {
      const Floats4 pair = __builtin_shufflevector(glided[m], glided[m + 1], 0, 1, 4, 5);
      // The read sits delay + 2 samples back: delay + 1 behind the newest written sample.
      // The glided delays lie between 0 (give or take the denormal offset) and 2 D; the
      // limit keeps the read at or before the newest sample.
      const Floats4 behind = (pair >= 0.0f ? pair : zero) + 1.0f;
      const Ints4 whole = __builtin_convertvector(behind, Ints4);  // truncation is floor here
      const Floats4 f = 1.0f - (behind - __builtin_convertvector(whole, Floats4));
      Floats4 wa, wb, wc, wd;
      taps::LagrangeWeights(f, pol, wa, wb, wc, wd);
      weights[m][0] = __builtin_shufflevector(wa, wb, 0, 1, 4, 5);
      weights[m][1] = __builtin_shufflevector(wc, wd, 0, 1, 4, 5);
      weights[m + 1][0] = __builtin_shufflevector(wa, wb, 2, 3, 6, 7);
      weights[m + 1][1] = __builtin_shufflevector(wc, wd, 2, 3, 6, 7);
      const Ints4 starts = (newestLess2 - whole) & mask;
      std::memcpy(firsts + 2 * m, &starts, sizeof(starts));
      const Ints4 lanesNarrow = (whole < kRecentFrames) | (starts > mask - 3);
      const Ints4 framesNarrow =
          lanesNarrow | __builtin_shufflevector(lanesNarrow, lanesNarrow, 1, 0, 3, 2);
      narrow[m] = framesNarrow[0];
      narrow[m + 1] = framesNarrow[2];
      newestLess2 += 2;
    }

    // The feedback loop. Two frames whose reads are both wide go side by side (lanes: left,
    // right of the first frame, then of the second): the second frame's read lies whole
    // samples behind the first frame's write, so it does not need it. Both forms round alike.
    const auto products = [&](int32_t j) {
      // {aL aR bL bR} and {cL cR dL dR} of frame j times their weights, summed.
      const int32_t firstL = firsts[2 * j];
      const int32_t firstR = firsts[2 * j + 1];
      Floats4 r0;
      Floats4 r1;
      if (narrow[j] == 0) [[likely]] {
        std::memcpy(&r0, left + firstL, sizeof(Floats4));
        std::memcpy(&r1, right + firstR, sizeof(Floats4));
      } else {
        for (int32_t t = 0; t < 4; ++t) {
          r0[t] = left[(firstL + t) & mask];
          r1[t] = right[(firstR + t) & mask];
        }
      }
      return __builtin_shufflevector(r0, r1, 0, 4, 1, 5) * weights[j][0] +
             __builtin_shufflevector(r0, r1, 2, 6, 3, 7) * weights[j][1];
    };
    int32_t j = 0;
    while (j < n) {
      if (j + 1 < n && (narrow[j] | narrow[j + 1]) == 0) {
        const Floats4 u0 = products(j);
        const Floats4 u1 = products(j + 1);
        const Floats4 read = __builtin_shufflevector(u0, u1, 0, 1, 4, 5) +
                             __builtin_shufflevector(u0, u1, 2, 3, 6, 7);
        std::memcpy(wet + 2 * j, &read, sizeof(read));
        const Floats4 x = {in1[first + j], in2[first + j], in1[first + j + 1], in2[first + j + 1]};
        const Floats4 y = CompandClip4(x * gIn + read * gFb);
        // The DC blocker frame after frame, its state as low keep + hp y (one multiply and
        // one add from state to state, two frames per step): the second frame's h subtracts
        // the state the first frame left.
        const Floats4 lowBefore = __builtin_shufflevector(low, low, 0, 1, 0, 1);
        const Floats4 fed = hp * y;
        const Floats4 lowAfter =
            lowBefore * lowKeep2 + (fed + __builtin_shufflevector(zero, fed * lowKeep, 0, 1, 4, 5));
        const Floats4 h = y - __builtin_shufflevector(lowBefore, lowAfter, 0, 1, 4, 5);
        low = __builtin_shufflevector(lowAfter, zero, 2, 3, 4, 5);
        const int32_t w1 = (w + 1) & mask;
        w = (w + 2) & mask;
        left[w1] = h[0];
        right[w1] = h[1];
        left[w] = h[2];
        right[w] = h[3];
        std::memcpy(written + 2 * (j + 2), &h, sizeof(h));
        j += 2;
        continue;
      }
      w = (w + 1) & mask;
      const Floats4 u = products(j);
      const Floats4 read = __builtin_shufflevector(u, zero, 0, 1, 4, 5) +
                           __builtin_shufflevector(u, zero, 2, 3, 4, 5);
      std::memcpy(wet + 2 * j, &read, 2 * sizeof(float));
      const Floats4 y =
          CompandClip4(Floats4{in1[first + j], in2[first + j], 0.0f, 0.0f} * gIn + read * gFb);
      const Floats4 h = y - low;
      low = low * lowKeep + hp * y;
      left[w] = h[0];
      right[w] = h[1];
      std::memcpy(written + 2 * (j + 2), &h, 2 * sizeof(float));
      ++j;
    }

    // The outputs, four frames at a time: the wet reads of both sides and the line two
    // samples back.
    j = 0;
    for (; j + 4 <= n; j += 4) {
      Floats4 w01, w23, d01, d23;
      std::memcpy(&w01, wet + 2 * j, sizeof(Floats4));
      std::memcpy(&w23, wet + 2 * j + 4, sizeof(Floats4));
      std::memcpy(&d01, written + 2 * j, sizeof(Floats4));
      std::memcpy(&d23, written + 2 * j + 4, sizeof(Floats4));
      const Floats4 wetL = __builtin_shufflevector(w01, w23, 0, 2, 4, 6);
      const Floats4 wetR = __builtin_shufflevector(w01, w23, 1, 3, 5, 7);
      const Floats4 dryL = __builtin_shufflevector(d01, d23, 0, 2, 4, 6);
      const Floats4 dryR = __builtin_shufflevector(d01, d23, 1, 3, 5, 7);
      const Floats4 y1 = wetL * own + wetR * other + dryL * 0.5f;
      const Floats4 y2 = wetR * own + wetL * other + dryR * 0.5f;
      std::memcpy(out1 + first + j, &y1, sizeof(y1));
      std::memcpy(out2 + first + j, &y2, sizeof(y2));
    }
    for (; j < n; ++j) {
      const float wetL = wet[2 * j];
      const float wetR = wet[2 * j + 1];
      out1[first + j] = wetL * own + wetR * other + written[2 * j] * 0.5f;
      out2[first + j] = wetR * own + wetL * other + written[2 * j + 1] * 0.5f;
    }
    // The last two written frames are the next run's two frames back.
    std::memmove(written, written + 2 * n, 4 * sizeof(float));
    first += n;
  }
  s.writeIndex = static_cast<uint32_t>(w);
  s.phase = p;
  s.delayL = delay[0];
  s.delayR = delay[1];
  s.lowL = low[0];
  s.lowR = low[1];
}

}  // namespace VDSP
