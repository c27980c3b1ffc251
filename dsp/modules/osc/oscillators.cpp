#include "dsp/modules/osc/oscillators.h"

#include <cmath>

#include "dsp/core/fast_math.h"
#include "dsp/core/math.h"
#include "dsp/core/tables.h"
#include "dsp/engine/song_info.h"
#include "dsp/kernels/control_select.h"
#include "dsp/kernels/osc_lanes.h"
#include "dsp/modules/osc/lane_width.h"

namespace VDSP {

VDSP_IMPLEMENT_CONVERT_MODE(VOscFM, ConvertMode, "Saw", "Sqr", "Prb", "Tri", "Sin", "SawSqr",
                            "White", "Pink")
VDSP_IMPLEMENT_CONVERT_MODE(VOscFMSync, ConvertMode, "Saw", "Sqr")
namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kFourPiSquared = 39.47842f;
// Modulation off below this summed depth: the voice skips "ModIn" entirely.
constexpr float kModulationOff = 1e-6f;

// Bounds that keep broken or extreme control values finite before any arithmetic: pitches
// beyond these give increments at the limit anyway, and the amplitude bound keeps a summed
// modulation of "Amp" from turning into an absurd gain.
constexpr float kPitchBound = 64.0f;
constexpr float kMultiplierBound = 1024.0f;
constexpr float kBeatBound = 1.0e6f;
constexpr float kAmpBound = 2.0f;
constexpr float kModInBound = 1.0e6f;
constexpr float kDepthBound = 1.0e3f;

// x limited to [lo, hi]; NaN gives the fallback.
inline float Limit(float x, float lo, float hi, float fallback) noexcept {
  if (x != x) return fallback;
  return x < lo ? lo : (x > hi ? hi : x);
}

// max(a, 0)^3, with a kept finite.
inline float CubedGain(float amp) noexcept {
  const float a = Limit(amp, 0.0f, kAmpBound, 0.0f);
  return a * a * a;
}

// The phase increment of a pitch (octaves from the context's reference), a multiplier and a
// detune in Hz, limited to [-limit, limit] cycles per sample.
inline float PitchIncrement(const SongInfo& context, float pitch, float multiplier, float beat,
                            float limit) noexcept {
  const float p = Limit(pitch, -kPitchBound, kPitchBound, 0.0f);
  const float x = Limit(multiplier, -kMultiplierBound, kMultiplierBound, 1.0f);
  const float b = Limit(beat, -kBeatBound, kBeatBound, 0.0f);
  const float frequency = context.referenceFrequency * FastPow2(p) * x + b;
  return Limit(frequency * context.period, -limit, limit, 0.0f);
}

// A "ModIn" sample fit for the increment and phase arithmetic.
inline float ModSample(float x) noexcept { return Limit(x, -kModInBound, kModInBound, 0.0f); }

// A glide from the current value to a target over one block: the value advances by the step
// before each sample and reaches the target on the block's last sample. The summed steps miss
// the target by a rounding error, so the value carried into the next block is the target
// itself: a steady control then holds exactly still, however the blocks are cut.
struct Ramp {
  float value;
  float step;
  float target;
  Ramp(float current, float goal, float framesInv) noexcept
      : value(current), step((goal - current) * framesInv), target(goal) {}
  float Next() noexcept { return value += step; }
  float End() const noexcept { return target; }
};

// ---- FM oscillator -------------------------------------------------------------------------

constexpr int32_t kFMCodes[VOscFM::kModeCount] = {
    VOscCore::kSaw,  VOscCore::kSquare,    VOscCore::kPrb,   VOscCore::kTriangle,
    VOscCore::kSine, VOscCore::kSawSquare, VOscCore::kWhite, VOscCore::kPink,
};

// The sample loop of one waveform. `tick` gets the sample index, the ramped increment, width
// and mix and the sync destination; the ramps the waveform does not use keep their values.
template <bool kWidth, bool kMix, class Tick>
inline void RenderFMLoop(VOscFM::State& s, int32_t frames, Ramp increment, Ramp width, Ramp mix,
                         Ramp amplitude, float* __restrict out, float* __restrict sync,
                         Tick tick) noexcept {
  for (int32_t i = 0; i < frames; ++i) {
    const float v = increment.Next();
    const float w = kWidth ? width.Next() : width.value;
    const float m = kMix ? mix.Next() : mix.value;
    const float a = amplitude.Next();
    float y;  // the tick's sync value, kept local so the core's state need not be reloaded
    out[i] = tick(i, v, w, m, &y) * a;
    sync[i] = y;
  }
  s.increment = increment.End();
  s.amplitude = amplitude.End();
  if (kWidth) s.width = width.End();
  if (kMix) s.mix = mix.End();
}

// Noise at the increment's limit (half a cycle per sample, as a pitch far above the rate
// gives) that holds still over the block: every sample draws a new value and, from the second
// sample on, the phase and with it the sync value stand still. Renders the block as the ticks
// do, with the phase work out of the loop, and answers true; answers false, having rendered
// nothing, when the increment moves or is not at the limit.
bool RenderSteadyNoise(VOscFM::State& s, bool pink, int32_t frames, const Ramp& increment,
                       Ramp amplitude, float* __restrict out, float* __restrict sync) noexcept {
  if (increment.step != 0.0f || increment.value != 0.5f || frames < 2) return false;
  VOscCore& core = s.core;
  // The first two samples as ticks: the phase settles on its steady value.
  for (int32_t i = 0; i < 2; ++i) {
    float y;
    const float v = pink ? core.TickPink(0.5f, &y) : core.TickWhite(0.5f, &y);
    out[i] = v * amplitude.Next();
    sync[i] = y;
  }
  const float steady = sync[1];
  const float phase = core.m_phase;
  const float next = phase + 1.0f;
  float level = core.m_levelA;
  if (next >= 1.0f && next - std::floor(next) == phase) {
    VNoiseGenerator& noise = core.m_noise;
    for (int32_t i = 2; i < frames; ++i) {
      level = pink ? noise.NextPink() : noise.NextWhiteBipolar();
      out[i] = level * amplitude.Next();
      sync[i] = steady;
    }
    core.m_levelA = level;
  } else {
    for (int32_t i = 2; i < frames; ++i) {
      float y;
      out[i] = (pink ? core.TickPink(0.5f, &y) : core.TickWhite(0.5f, &y)) * amplitude.Next();
      sync[i] = y;
    }
  }
  s.increment = increment.End();
  s.amplitude = amplitude.End();
  return true;
}

// A group of plain voices of one waveform, with the widest instruction set the group width
// needs.
template <int32_t N>
[[gnu::always_inline]] inline void RenderWaveGroup(const osclanes::WaveGroup<N>& group,
                                                   int32_t waveform, int32_t frames) noexcept {
  if (waveform == VOscCore::kSquare) {
    osclanes::RenderSquareLanes<N>(group, frames);
  } else if (waveform == VOscCore::kTriangle) {
    osclanes::RenderTriangleLanes<N>(group, frames);
  } else {
    osclanes::RenderSawLanes<N>(group, frames);
  }
}
void RenderGroup(const osclanes::WaveGroup<4>& group, int32_t waveform, int32_t frames) noexcept {
  RenderWaveGroup<4>(group, waveform, frames);
}
#if defined(__x86_64__)
[[gnu::target("avx2")]]
#endif
void RenderGroup(const osclanes::WaveGroup<8>& group, int32_t waveform, int32_t frames) noexcept {
  RenderWaveGroup<8>(group, waveform, frames);
}

// One plain block of one voice.
void RenderPlain(VOscCore& core, const VOscFM::PlainWave& w, int32_t frames, float* out,
                 float* sync) noexcept {
  if (w.waveform == VOscCore::kSquare) {
    core.RenderSquare(frames, w.increment, w.incrementStep, w.width, w.widthStep, w.gain,
                      w.gainStep, out, sync);
  } else if (w.waveform == VOscCore::kTriangle) {
    core.RenderTriangle(frames, w.increment, w.incrementStep, w.gain, w.gainStep, out, sync);
  } else {
    core.RenderSaw(frames, w.increment, w.incrementStep, w.gain, w.gainStep, out, sync);
  }
}

// The listed voices of a polyphonic node: plain saws, pulses and triangles each in groups of
// N, the others alone.
template <int32_t N>
void ProcessWaveGroups(VOscFM& node, SongInfo* context, const VDSPVoiceList& voices) {
  struct Pending {
    osclanes::WaveGroup<N> group;
    VOscFM::PlainWave first;  // the ramps of a group's only voice
    int32_t frames = 0;
  };
  Pending groups[3];  // saws, pulses, triangles
  auto flush = [](Pending& p) {
    if (p.group.count == 1) {
      RenderPlain(*p.group.core[0], p.first, p.frames, p.group.out[0], p.group.sync[0]);
    } else if (p.group.count > 1) {
      p.group.Seal();
      RenderGroup(p.group, p.first.waveform, p.frames);
    }
    p.group = {};
  };
  const int32_t count = node.GetVoiceCount();
  for (int32_t k = 0; k < voices.count; ++k) {
    const int32_t v = voices.indices[k];
    if (v < 0 || v >= count) continue;
    VDSPKernelVoice<VOscFM>* voice = node.GetKernelVoice(v);
    const VDSPBlock block = voice->MakeBlock(context);
    VOscFM::State& s = voice->GetState();
    VOscFM::PlainWave w;
    if (!VOscFM::RenderUnlessPlain(s, block, w)) continue;
    Pending& p = groups[w.waveform == VOscCore::kSquare     ? 1
                        : w.waveform == VOscCore::kTriangle ? 2
                                                            : 0];
    if (p.group.count > 0 && block.frames != p.frames) flush(p);
    if (p.group.count == 0) p.first = w;
    p.frames = block.frames;
    p.group.Add(&s.core, w.increment, w.incrementStep, w.gain, w.gainStep, block.Out(VOscFM::kOut),
                block.Out(VOscFM::kSyncOut), w.width, w.widthStep);
    if (p.group.count == N) flush(p);
  }
  for (Pending& p : groups) flush(p);
}

}  // namespace

// ---- VOscFM --------------------------------------------------------------------------------

void VOscFM::Process(SongInfo* context, const VDSPVoiceList& voices) {
  const int32_t width = OscLaneWidth();
  if (!IsPoly() || context == nullptr || width == 1) {
    VDSPModule::Process(context, voices);
  } else if (width == 8) {
    ProcessWaveGroups<8>(*this, context, voices);
  } else {
    ProcessWaveGroups<4>(*this, context, voices);
  }
}

void VOscFM::Render(State& s, const VDSPBlock& block) noexcept {
  PlainWave wave;
  if (RenderUnlessPlain(s, block, wave)) {
    RenderPlain(s.core, wave, block.frames, block.Out(kOut), block.Out(kSyncOut));
  }
}

bool VOscFM::RenderUnlessPlain(State& s, const VDSPBlock& block, PlainWave& wave) noexcept {
  const SongInfo& context = *block.context;
  const int32_t frames = block.frames;
  const float framesInv = block.framesInv;

  const float width = Limit(block.Control(kPwm), 0.0f, 1.0f, 0.5f);
  const float mix = Limit(block.Control(kMix), 0.0f, 1.0f, 0.0f);
  const float ampIn = block.Control(kAmp);
  const float amplitude = s.targetGain.Get([&] { return CubedGain(ampIn); }, ampIn);
  const float pitch = block.Control(kPitch);
  const float multiplier = block.Control(kPitchX);
  const float beat = block.Control(kBeat);
  const float increment =
      s.targetIncrement.Get([&] { return PitchIncrement(context, pitch, multiplier, beat, 0.5f); },
                            pitch, multiplier, beat, context.referenceFrequency, context.period);

  const int32_t mode = SelectItem(block.Control(kMode), kModeCount);
  if (mode != s.mode || s.restart) s.core.Reset(kFMCodes[mode], increment, true);
  s.mode = mode;
  s.restart = false;

  const Ramp incrementRamp(s.increment, increment, framesInv);
  const Ramp widthRamp(s.width, width, framesInv);
  const Ramp mixRamp(s.mix, mix, framesInv);
  const Ramp amplitudeRamp(s.amplitude, amplitude, framesInv);

  const float pm = Limit(block.Control(kPM), 0.0f, kDepthBound, 0.0f);
  const float fm = Limit(block.Control(kFM), 0.0f, kDepthBound, 0.0f);
  const float pmDepth = kTwoPi * pm * pm;
  const float fmDepth = kFourPiSquared * fm * fm;

  float* out = block.Out(kOut);
  float* sync = block.Out(kSyncOut);
  VOscCore& core = s.core;
  auto loop = [&]<bool kWidth, bool kMix>(auto tick) {
    RenderFMLoop<kWidth, kMix>(s, frames, incrementRamp, widthRamp, mixRamp, amplitudeRamp, out,
                               sync, tick);
  };

  const bool noise = mode == kWhite || mode == kPink;
  if (noise &&
      RenderSteadyNoise(s, mode == kPink, frames, incrementRamp, amplitudeRamp, out, sync)) {
    return false;
  }
  if (noise || std::fabs(fmDepth + pmDepth) < kModulationOff) {
    switch (mode) {
      case kSaw:
      case kSqr:
      case kTri:
        wave = {kFMCodes[mode],     incrementRamp.value, incrementRamp.step, amplitudeRamp.value,
                amplitudeRamp.step, widthRamp.value,     widthRamp.step};
        s.increment = incrementRamp.End();
        s.amplitude = amplitudeRamp.End();
        if (mode == kSqr) s.width = widthRamp.End();
        return true;
      case kPrb:
        loop.operator()<false, false>(
            [&](int32_t, float v, float, float, float* y) { return core.TickPrb(v, y); });
        break;
      case kSin:
        loop.operator()<false, false>(
            [&](int32_t, float v, float, float, float* y) { return core.TickSine(v, y); });
        break;
      case kSawSqr:
        loop.operator()<true, true>([&](int32_t, float v, float w, float m, float* y) {
          return core.TickSawSqr(v, m, w, y);
        });
        break;
      case kWhite:
        loop.operator()<false, false>(
            [&](int32_t, float v, float, float, float* y) { return core.TickWhite(v, y); });
        break;
      default:
        loop.operator()<false, false>(
            [&](int32_t, float v, float, float, float* y) { return core.TickPink(v, y); });
        break;
    }
    return false;
  }

  // The modulator acts one sample late: sample i uses "ModIn"[i - 1].
  const float* modIn = block.In(0);
  float x = s.previousModulation;
  auto modulated = [&](auto tick) {
    return [&, tick](int32_t i, float v, float w, float m, float* y) {
      const float r = tick(v * (1.0f + x * fmDepth), x * pmDepth, w, m, y);
      x = ModSample(modIn[i]);
      return r;
    };
  };
  switch (mode) {
    case kSaw:
      loop.operator()<false, false>(modulated(
          [&](float v, float p, float, float, float* y) { return core.TickSawFM(v, p, y); }));
      break;
    case kSqr:
      loop.operator()<true, false>(modulated([&](float v, float p, float w, float, float* y) {
        return core.TickSquareFM(v, p, w, y);
      }));
      break;
    case kPrb:
      loop.operator()<false, false>(modulated(
          [&](float v, float p, float, float, float* y) { return core.TickPrbFM(v, p, y); }));
      break;
    case kTri:
      loop.operator()<false, false>(modulated(
          [&](float v, float p, float, float, float* y) { return core.TickTriangleFM(v, p, y); }));
      break;
    case kSin:
      loop.operator()<false, false>(modulated(
          [&](float v, float p, float, float, float* y) { return core.TickSineFM(v, p, y); }));
      break;
    default:
      loop.operator()<true, true>(modulated([&](float v, float p, float w, float m, float* y) {
        return core.TickSawSqrFM(v, p, m, w, y);
      }));
      break;
  }
  s.previousModulation = x;
  return false;
}

// ---- VOscFMSync ----------------------------------------------------------------------------

void VOscFMSync::Render(State& s, const VDSPBlock& block) noexcept {
  const SongInfo& context = *block.context;
  const int32_t frames = block.frames;

  // Half the FM oscillator's gain at the same "Amp".
  const float amplitude = 0.5f * CubedGain(block.Control(kAmp));
  const float threshold = 0.5f - 0.5f * Limit(block.Control(kHardness), 0.0f, 1.0f, 1.0f);
  const float increment = PitchIncrement(context, block.Control(kPitch), 1.0f, 0.0f, 0.5f);

  const int32_t mode = SelectItem(block.Control(kMode), kModeCount);
  if (mode != s.mode || s.restart) {
    s.core.Reset(mode == kSaw ? VOscCore::kSyncSaw : VOscCore::kSyncSquare, increment, true);
  }
  s.mode = mode;
  s.restart = false;

  Ramp v(s.increment, increment, block.framesInv);
  Ramp a(s.amplitude, amplitude, block.framesInv);
  // Both depths are limited to 1 from above.
  const float pm = Limit(block.Control(kPM), 0.0f, 1.0f, 0.0f);
  const float fm = Limit(block.Control(kFM), 0.0f, 1.0f, 0.0f);
  const float pmDepth = kTwoPi * pm * pm;
  const float fmDepth = kFourPiSquared * fm * fm;

  const float* syncIn = block.In(kSyncIn);
  float* out = block.Out(kOut);
  float* sync = block.Out(kSyncOut);
  VOscCore& core = s.core;

  if (std::fabs(fmDepth + pmDepth) < kModulationOff) {
    if (mode == kSaw) {
      for (int32_t i = 0; i < frames; ++i) {
        const float inc = v.Next();
        out[i] = core.TickSyncSaw(inc, syncIn[i], sync + i, threshold) * a.Next();
      }
    } else {
      for (int32_t i = 0; i < frames; ++i) {
        const float inc = v.Next();
        out[i] = core.TickSyncSquare(inc, syncIn[i], sync + i) * a.Next();
      }
    }
  } else {
    const float* modIn = block.In(kModIn);
    float x = s.previousModulation;
    for (int32_t i = 0; i < frames; ++i) {
      const float inc = v.Next() * (1.0f + x * fmDepth);
      const float phase = x * pmDepth;
      const float y = mode == kSaw ? core.TickSyncSawFM(inc, phase, syncIn[i], sync + i, threshold)
                                   : core.TickSyncSquareFM(inc, phase, syncIn[i], sync + i);
      out[i] = y * a.Next();
      x = ModSample(modIn[i]);
    }
    s.previousModulation = x;
  }
  s.increment = v.End();
  s.amplitude = a.End();
}

// ---- Phase engine of VOscPhase and VOscSinCos ----------------------------------------------

namespace {

// The block's targets and depths of a phase-engine voice.
struct PhaseBlock {
  Ramp increment;
  Ramp amplitude;
  float pmDepth;
  float fmDepth;
  bool modulated;
};

inline float Unit(float x) noexcept { return Limit(x, 0.0f, 1.0f, 0.0f); }

PhaseBlock BeginPhaseBlock(const VOscPhaseState& s, const VDSPBlock& block) noexcept {
  const float increment =
      PitchIncrement(*block.context, block.Control(VOscPhase::kPitch), 1.0f, 0.0f, 0.25f);
  const float pm = Unit(block.Control(VOscPhase::kPM));
  const float fm = Unit(block.Control(VOscPhase::kFM));
  PhaseBlock p{Ramp(s.increment, increment, block.framesInv),
               Ramp(s.amplitude, CubedGain(block.Control(VOscPhase::kAmp)), block.framesInv),
               kTwoPi * pm * pm, kFourPiSquared * fm * fm, false};
  p.modulated = !(std::fabs(p.fmDepth + p.pmDepth) < kModulationOff);
  return p;
}

// One unmodulated step: the increment is never negative here (a positive frequency ramped
// from 0 or from an earlier positive target). Returns the sync value.
inline float StepPhase(float& phase, float increment) noexcept {
  phase += increment;
  if (phase >= 1.0f) {
    phase -= 1.0f;
    return phase / increment - 1.0f;
  }
  return 0.0f;
}

// One modulated step: the frequency scaled by the modulator plus the change of the phase
// term since the previous sample, limited to one cycle per sample; wraps both ways.
inline float StepPhaseModulated(float& phase, float& previousTerm, float increment, float m,
                                const PhaseBlock& p) noexcept {
  const float term = m * p.pmDepth;
  float step = (m * p.fmDepth + 1.0f) * increment + term - previousTerm;
  previousTerm = term;
  step = Limit(step, -1.0f, 1.0f, 0.0f);
  phase += step;
  if (phase >= 1.0f) {
    phase -= 1.0f;
    return phase / step - 1.0f;
  }
  if (phase < 0.0f) {
    const float s = phase / step - 1.0f;
    phase += 1.0f;
    if (phase >= 1.0f) phase = 0.0f;  // a tiny negative phase rounds up to a whole turn
    return s;
  }
  return 0.0f;
}

// A sine-table read of a phase in [0, 1), offset by whole table entries (512: the cosine).
inline float ReadSine(float phase, int32_t offset) noexcept {
  const float y = phase * static_cast<float>(kWaveTableEntriesPerTurn);
  int32_t k = static_cast<int32_t>(y);  // y >= 0: truncation is the floor
  k = k > kWaveTableEntriesPerTurn - 1 ? kWaveTableEntriesPerTurn - 1 : k;
  const float* t = SineTable + kWaveTableZeroPhase + offset + k;
  return t[0] + (t[1] - t[0]) * (y - static_cast<float>(k));
}

constexpr int32_t kCosineOffset = kWaveTableEntriesPerTurn / 4;

void PreparePhaseState(VOscPhaseState& s, int32_t waveform) noexcept {
  // A random start phase from the core's own generator; the phase term is cleared.
  s.core.Reset(waveform, 0.0f, false);
  s.startPhase = s.core.m_phase;
}

// A reset starts the increment and level ramps from 0 again and forgets the last modulation
// sample; the phase and the phase term run on.
void ResetPhaseState(VOscPhaseState& s) noexcept {
  s.increment = 0.0f;
  s.amplitude = 0.0f;
  s.previousModulation = 0.0f;
}

// A restart gives the voice back as its preparation left it: the same start phase, the phase
// term cleared.
void RestartPhaseState(VOscPhaseState& s) noexcept {
  s.core.m_phase = s.startPhase;
  s.core.m_previousModulation = 0.0f;
  ResetPhaseState(s);
}

// Code of the phase oscillator's core: only the phase and the phase term are used.
constexpr int32_t kPhaseOnlyWaveform = 5;

}  // namespace

// ---- VOscPhase -----------------------------------------------------------------------------

void VOscPhase::PrepareState(State& s, const SongInfo&) noexcept {
  PreparePhaseState(s, kPhaseOnlyWaveform);
}
void VOscPhase::ResetState(State& s) noexcept { ResetPhaseState(s); }
void VOscPhase::RestartState(State& s) noexcept { RestartPhaseState(s); }

void VOscPhase::Render(State& s, const VDSPBlock& block) noexcept {
  PhaseBlock p = BeginPhaseBlock(s, block);
  float* out = block.Out(kOut);
  float* sync = block.Out(kSyncOut);
  float phase = s.core.m_phase;
  if (!p.modulated) {
    for (int32_t i = 0; i < block.frames; ++i) {
      const float a = p.amplitude.Next();
      sync[i] = StepPhase(phase, p.increment.Next());
      out[i] = (phase - 0.5f) * a;
    }
  } else {
    const float* modIn = block.In(0);
    float m = s.previousModulation;
    float& term = s.core.m_previousModulation;
    for (int32_t i = 0; i < block.frames; ++i) {
      const float a = p.amplitude.Next();
      sync[i] = StepPhaseModulated(phase, term, p.increment.Next(), m, p);
      out[i] = (phase - 0.5f) * a;
      m = ModSample(modIn[i]);
    }
    s.previousModulation = m;
  }
  s.core.m_phase = phase;
  s.increment = p.increment.End();
  s.amplitude = p.amplitude.End();
}

// ---- VOscSinCos ----------------------------------------------------------------------------

void VOscSinCos::PrepareState(State& s, const SongInfo&) noexcept {
  PreparePhaseState(s, VOscCore::kSine);
}
void VOscSinCos::ResetState(State& s) noexcept { ResetPhaseState(s); }
void VOscSinCos::RestartState(State& s) noexcept { RestartPhaseState(s); }

void VOscSinCos::Render(State& s, const VDSPBlock& block) noexcept {
  PhaseBlock p = BeginPhaseBlock(s, block);
  float* sine = block.Out(kSin);
  float* cosine = block.Out(kCos);
  float* sync = block.Out(kSyncOut);
  float phase = s.core.m_phase;
  if (!p.modulated) {
    for (int32_t i = 0; i < block.frames; ++i) {
      const float v = p.increment.Next();
      const float a = p.amplitude.Next();
      sync[i] = StepPhase(phase, v);
      sine[i] = a * ReadSine(phase, 0);
      cosine[i] = a * ReadSine(phase, kCosineOffset);
    }
  } else {
    const float* modIn = block.In(0);
    float m = s.previousModulation;
    float& term = s.core.m_previousModulation;
    for (int32_t i = 0; i < block.frames; ++i) {
      const float v = p.increment.Next();
      const float a = p.amplitude.Next();
      sync[i] = StepPhaseModulated(phase, term, v, m, p);
      sine[i] = a * ReadSine(phase, 0);
      cosine[i] = a * ReadSine(phase, kCosineOffset);
      m = ModSample(modIn[i]);
    }
    s.previousModulation = m;
  }
  s.core.m_phase = phase;
  s.increment = p.increment.End();
  s.amplitude = p.amplitude.End();
}

}  // namespace VDSP
