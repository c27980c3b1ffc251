#include "dsp/modules/osc/sh101.h"

#include <cmath>

#include "dsp/core/fast_math.h"
#include "dsp/core/math.h"
#include "dsp/core/tables.h"
#include "dsp/engine/song_info.h"

namespace VDSP {

VIMPLEMENT_CLASS(VOscSH101, VDSPNode)

namespace {

// Per sub quadrant (the sub-oscillator's cycle spans two slave cycles, four quadrants).
constexpr int32_t kNextQuadrant[4] = {1, 2, 3, 0};
constexpr float kSubSineOffset[4] = {0.0f, 0.5f, 0.0f, 0.5f};
constexpr float kSubTriangleOffset[4] = {0.0f, 0.0f, 0.0f, 0.0f};
constexpr float kSubSawOffset[4] = {0.0f, 0.5f, 0.0f, 0.5f};
constexpr float kSubSquareStepOnEntry[4] = {-1.0f, 1.0f, -1.0f, 1.0f};
constexpr float kTriangleFalling[4] = {0.0f, 1.0f, 0.0f, 1.0f};
constexpr float kSubSawStepOnEntry[4] = {-1.0f, 0.0f, -1.0f, 0.0f};
constexpr float kTwoPi = 6.2831855f;
constexpr int32_t kMaxEventsPerSample = 8;

// 0.5 sin(2 pi x) (offset 0) or 0.5 cos(2 pi x) (offset a quarter turn) from the shared table,
// linearly interpolated; phases outside the table's -0.5 .. 2.5 turns are held at its ends.
inline float TableRead(float x, int32_t offset) noexcept {
  float p = x * static_cast<float>(kWaveTableEntriesPerTurn) + static_cast<float>(offset);
  const float lo = -static_cast<float>(kWaveTableZeroPhase);
  const float hi = static_cast<float>(kWaveTableSize - kWaveTableZeroPhase - 2);
  p = p >= lo ? (p <= hi ? p : hi) : lo;
  const int32_t k = FloorToInt(p);
  const float* table = SineTable + kWaveTableZeroPhase;
  return table[k] + (table[k + 1] - table[k]) * (p - static_cast<float>(k));
}
inline float Cos(float x) noexcept { return TableRead(x, kWaveTableEntriesPerTurn / 4); }
inline float Sin(float x) noexcept { return TableRead(x, 0); }

inline void Place(float* at, float t, float step, float ramp) noexcept {
  if (step != 0.0f) AddStep(at, t, step);
  if (ramp != 0.0f) AddRamp(at, t, ramp);
}

}  // namespace

void VOscSH101Core::Reset() noexcept {
  previousWidth = 0.0f;
  previousSync = 0.0f;
  unison.Reset();
  for (Record& r : records) {
    const float r1 = noise.NextWhiteBipolar() + 0.5f;
    const float r2 = noise.NextWhiteBipolar() + 0.5f;
    const int32_t q = r1 < 0.25f ? 0 : (r1 < 0.5f ? 1 : (r1 < 0.75f ? 2 : 3));
    r.quadrant = q;
    r.slave = 4.0f * (r1 - static_cast<float>(q) * 0.25f);
    r.master = r2;
    r.pulse = 0.0f;
    r.subSquare = (kSubSquareStepOnEntry[q] + 1.0f) * 0.5f;
  }
}

void VOscSH101Core::Render(const Block& block, float* accumulator) noexcept {
  if (block.syncIn != nullptr) {
    RenderRecords<true>(block, accumulator);
  } else {
    RenderRecords<false>(block, accumulator);
  }
}

template <bool kExternalSync>
void VOscSH101Core::RenderRecords(const Block& block, float* accumulator) noexcept {
  const float blockWidth = previousWidth;
  const float blockSync = previousSync;
  const float* const* L = block.level;
  for (int32_t k = 0; k < unison.active; ++k) {
    Record r = records[k];
    const float detune = unison.factor[k];
    const float target = unison.target[k];
    float gain = unison.gain[k];
    float pwPrev = blockWidth;
    float syncPrev = blockSync;
    for (int32_t i = 0; i < block.frames; ++i) {
      const float incS = Clamp(block.slaveIncrement[i] * detune, 0.0f, 1.0f);
      const float incM = Clamp(block.masterIncrement[i] * detune, 0.0f, 1.0f);
      if constexpr (!kExternalSync) r.master += incM;
      r.slave += incS;
      gain += (target - gain) * smoothing;
      const float g = gain;
      const float pw = block.width[i];
      float tReset = 4.0f;
      float v = 0.0f;
      if constexpr (kExternalSync) {
        v = FiniteOr(block.syncIn[i], 0.0f);
        if (syncPrev <= 0.0f && v > 0.0f) tReset = syncPrev / (syncPrev - v);
      }
      float* at = accumulator + i;
      for (int32_t n = 0; n < kMaxEventsPerSample; ++n) {
        const float x = r.slave;
        const float s0 = x - incS;
        const float tw = x > 1.0f && incS > 0.0f ? (incS + 1.0f - x) / incS : 4.0f;
        float te = 4.0f;
        if ((pw - x) * (2.0f * r.pulse - 1.0f) > 0.0f) {
          const float denominator = s0 - x - pwPrev + pw;
          if (denominator != 0.0f) te = (s0 - pwPrev) / denominator;
        }
        float tr = tReset;
        if constexpr (!kExternalSync) {
          tr = r.master > 1.0f && incM > 0.0f ? (incM + 1.0f - r.master) / incM : 4.0f;
        }
        const int32_t q = r.quadrant;
        if (tw <= 1.0f && static_cast<double>(te) > static_cast<double>(tw) + 1e-10 && tr > tw) {
          // The slave wraps: the saw falls, the pulse ends, the sub moves to its next quadrant.
          const float t = std::fmax(tw, 0.0f);
          const int32_t q1 = kNextQuadrant[q];
          const float x1 = (1.0f - t) * incS;
          const float h = g * (L[kSaw][i] * (x1 - x) + L[kSqr][i] * -r.pulse +
                               L[kSubSaw][i] * kSubSawStepOnEntry[q1] +
                               L[kSubSqr][i] * kSubSquareStepOnEntry[q1]);
          const float ramp = g * L[kSubTri][i] *
                             (2.0f * incS * (1.0f - 2.0f * kTriangleFalling[q1]) -
                              2.0f * incS * (1.0f - 2.0f * kTriangleFalling[q]));
          Place(at, t, h, ramp);
          r.slave = x1;
          r.pulse = 0.0f;
          r.subSquare += kSubSquareStepOnEntry[q1];
          r.quadrant = q1;
        } else if (te <= 1.0f && tr > te) {
          const float t = std::fmax(te, 0.0f);
          Place(at, t, g * L[kSqr][i] * (1.0f - 2.0f * r.pulse), 0.0f);
          r.pulse = 1.0f - r.pulse;
        } else if (tr <= 1.0f) {
          // Hard sync: everything restarts from phase 0 at t.
          const float t = std::fmax(tr, 0.0f);
          const float x1 = (1.0f - t) * incS;
          const float xt = x - x1;
          const float f = kTriangleFalling[q];
          const float h =
              g *
              (L[kSaw][i] * (x1 - x) + L[kSqr][i] * -r.pulse + L[kSubSqr][i] * -r.subSquare +
               L[kSubSaw][i] * ((0.5f * x1 + kSubSawOffset[0]) - (0.5f * x + kSubSawOffset[q])) +
               L[kSubTri][i] * (0.0f - 2.0f * (xt + f - 2.0f * xt * f)) +
               L[kSubSin][i] * (-Cos(kSubSineOffset[0]) + Cos(0.5f * xt + kSubSineOffset[q])));
          const float ramp =
              g * (L[kSubSin][i] * (kTwoPi * 0.5f * incS * Sin(kSubSineOffset[0]) -
                                    kTwoPi * 0.5f * incS * Sin(0.5f * xt + kSubSineOffset[q])) +
                   L[kSubTri][i] * (2.0f * incS * (1.0f - 2.0f * kTriangleFalling[0]) -
                                    2.0f * incS * (1.0f - 2.0f * f)));
          Place(at, t, h, ramp);
          r.slave = x1;
          r.pulse = 0.0f;
          r.subSquare = 0.0f;
          r.quadrant = 0;
          if constexpr (kExternalSync) {
            tReset = 4.0f;
          } else {
            r.master -= 1.0f;
          }
        } else {
          break;
        }
      }
      // The naive mix, 4 samples late to line up with the residuals' centre.
      const int32_t q = r.quadrant;
      const float x = r.slave;
      const float y = x + kSubTriangleOffset[q];
      const float f = kTriangleFalling[q];
      float sum = L[kSubSaw][i] * (0.5f * x + kSubSawOffset[q]) +
                  L[kSubTri][i] * 2.0f * (y + f - 2.0f * y * f) + L[kSubSqr][i] * r.subSquare +
                  L[kSqr][i] * r.pulse + L[kSaw][i] * x -
                  L[kSubSin][i] * Cos(0.5f * x + kSubSineOffset[q]);
      // Noise is drawn only while it is heard.
      const float noiseLevel = L[kNoise][i];
      if (noiseLevel != 0.0f) {
        const float w = noise.NextWhiteBipolar() + noise.NextWhiteBipolar() +
                        noise.NextWhiteBipolar() + noise.NextWhiteBipolar();
        sum += noiseLevel * 0.25f * w;
      }
      accumulator[i + 4] += g * sum;
      pwPrev = pw;
      if constexpr (kExternalSync) syncPrev = v;
    }
    records[k] = r;
    unison.gain[k] = gain;
    if (k == unison.active - 1) {
      previousWidth = pwPrev;
      previousSync = syncPrev;
    }
  }
}

void VOscSH101::PrepareState(State& s, const SongInfo& context) {
  InitSharedTables();  // builds the residual tables once; later calls do nothing
  const auto frames = static_cast<size_t>(context.bufferFrames > 0 ? context.bufferFrames : 0);
  s.accumulator.assign(frames + 8, 0.0f);
  s.slaveIncrements.assign(frames, 0.0f);
  s.masterIncrements.assign(frames, 0.0f);
  s.widths.assign(frames, 0.0f);
  for (auto& level : s.levels) level.assign(frames, 0.0f);
  s.coefficient = 1.0f - static_cast<float>(std::exp(-62.831856 * context.period));
  s.core.smoothing = 1.0f - static_cast<float>(std::exp(-125.66371 * context.period));
}

void VOscSH101::ResetState(State& s) noexcept {
  for (float& level : s.level) level = 0.0f;
  s.width = 0.5f;
  s.slaveIncrement = s.masterIncrement = 0.1f;
  s.amplitude = 0.5f;
  s.previousX = s.lowPass = 0.0f;
  s.denormal = 1e-8f;
  for (float& x : s.accumulator) x = 0.0f;
  s.tail = 0;
  s.core.noise = VNoiseGenerator(s.coreSeed);
  s.drift = VNoiseGenerator(s.driftSeed);
  s.core.Reset();
}

void VOscSH101::Render(State& s, const VDSPBlock& block) noexcept {
  const int32_t frames = block.frames;
  if (frames <= 0 || s.accumulator.size() < static_cast<size_t>(frames) + 8) return;
  const SongInfo& context = *block.context;
  const float inv = block.framesInv;
  VOscSH101Core& core = s.core;

  const float m = FastExp2(block.Control(kPitch));
  const float masterTarget =
      Clamp(0.5f * m * context.referenceFrequency * context.period, 0.0f, 0.5f);
  const float slaveTarget =
      Clamp(2.0f * FastExp2(block.Control(kSyncPitch)) * masterTarget, 0.0f, 0.5f);
  ApplyUnisonInputs(core.unison, block, kUnison, kSpread, 1.0f);

  const float drift = 2.0f * s.drift.NextWhiteBipolar() * 1e-8f;
  for (float& g : core.unison.gain) g += drift;

  const float slaveStep = (slaveTarget - s.slaveIncrement) * inv;
  const float masterStep = (masterTarget - s.masterIncrement) * inv;
  float levelStep[VOscSH101Core::kLevels];
  for (int32_t l = 0; l < VOscSH101Core::kLevels; ++l) {
    levelStep[l] = (Clamp(block.Control(kSaw + l), 0.0f, 1.0f) - s.level[l]) * inv;
  }
  const float ampStep = (UnisonAmplitudeTarget(block, kAmp) - s.amplitude) * inv;
  const float widthStep = (Clamp(block.Control(kPwm), -1.0f, 2.0f) - s.width) * inv;
  const float modDepth = Clamp(block.Control(kModPWM), 0.0f, 16.0f);

  s.denormal = -s.denormal;
  s.lowPass += s.denormal;
  for (float& g : core.unison.gain) g += s.denormal;

  float* acc = s.accumulator.data();
  ShiftOverlap(acc, s.tail, frames);
  s.tail = frames;

  const float* modIn = block.In(kModIn);
  for (int32_t i = 0; i < frames; ++i) {
    s.slaveIncrement += slaveStep;
    s.masterIncrement += masterStep;
    s.width += widthStep;
    s.slaveIncrements[i] = s.slaveIncrement;
    s.masterIncrements[i] = s.masterIncrement;
    s.widths[i] = Clamp(s.width + FiniteOr(modIn[i], 0.0f) * modDepth, 0.0f, 1.0f);
    for (int32_t l = 0; l < VOscSH101Core::kLevels; ++l) {
      s.level[l] += levelStep[l];
      s.levels[l][i] = s.level[l];
    }
  }

  VOscSH101Core::Block b;
  b.frames = frames;
  b.slaveIncrement = s.slaveIncrements.data();
  b.masterIncrement = s.masterIncrements.data();
  b.width = s.widths.data();
  for (int32_t l = 0; l < VOscSH101Core::kLevels; ++l) b.level[l] = s.levels[l].data();
  b.syncIn = block.Control(kSync) >= 0.5f ? block.In(kSyncIn) : nullptr;
  core.Render(b, acc);

  float* out = block.Out(0);
  for (int32_t i = 0; i < frames; ++i) {
    s.amplitude += ampStep;
    const float x = acc[i] * s.amplitude - s.lowPass;
    s.lowPass += s.coefficient * x;
    out[i] = 0.5f * (x + s.previousX);
    s.previousX = x;
  }
  core.unison.DropSilent();
}

bool VOscSH101::RenderPlot(VFoundation::VArray2<float>* plot) {
  if (plot == nullptr || plot->GetRows() < 2 || GetVoiceCount() <= 0) return false;
  const SongInfo* context = GetContext();
  int32_t index = context != nullptr ? context->lastVoice : 0;
  // Before any note (or for a voice this node does not have) the first voice is shown.
  if (index < 0 || index >= GetVoiceCount()) index = 0;
  const VDSPVoice* voice = GetVoice(index);
  const auto control = [voice](int32_t i) {
    const float* value = voice->GetControlInput(i);
    return value != nullptr ? FiniteOr(*value, 0.0f) : 0.0f;
  };
  const float pw = control(kPwm);
  float a[VOscSH101Core::kLevels];
  for (int32_t l = 0; l < VOscSH101Core::kLevels; ++l) {
    a[l] = Clamp(control(kSaw + l), 0.0f, 1.0f) * 0.125f;
  }
  VNoiseGenerator noise;
  const int32_t half = plot->GetColumns() / 2;
  for (int32_t p = 0; p < 2; ++p) {
    for (int32_t i = 0; i < half; ++i) {
      const float u = 2.0f * static_cast<float>(i) / static_cast<float>(half);
      const float x = u >= 1.0f ? u - 1.0f : u;
      const float sub = u * 0.5f;
      const float pulse = x >= pw ? 1.0f : 0.0f;
      const float subSquare = sub >= 0.5f ? 1.0f : 0.0f;
      const float tri = subSquare == 0.0f ? sub : 1.0f - sub;
      const float w = noise.NextWhiteBipolar() + noise.NextWhiteBipolar() +
                      noise.NextWhiteBipolar() + noise.NextWhiteBipolar();
      const float y = 0.5f + a[VOscSH101Core::kSaw] * (x - 0.5f) +
                      a[VOscSH101Core::kSqr] * (pulse - 0.5f) +
                      a[VOscSH101Core::kSubSaw] * (sub - 0.5f) +
                      a[VOscSH101Core::kSubSqr] * (subSquare - 0.5f) +
                      a[VOscSH101Core::kSubTri] * (2.0f * tri - 0.5f) -
                      a[VOscSH101Core::kSubSin] * Cos(sub) + a[VOscSH101Core::kNoise] * 0.5f * w;
      (*plot)(0, p * half + i) = 0.5f * sub + 0.5f * static_cast<float>(p);
      (*plot)(1, p * half + i) = y;
    }
  }
  return true;
}

}  // namespace VDSP
