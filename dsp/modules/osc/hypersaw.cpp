/*
 * Renders a stack of saws at slightly different rates, each restarted by its own master phase and
 * mixed with a sub square. Render works out targets once per block, writes the per-frame
 * increments and sub mix into arrays shared by the copies, then takes the active copies in groups
 * of four or eight lanes that add into one buffer, which EmitBlock finally outputs. Lanes advance
 * together, and just those that wrapped go through CopyEvents one at a time. PrepareState must
 * size the arrays before Render fills them.
 */
#include "dsp/modules/osc/hypersaw.h"

#include <bit>
#include <cmath>

#include "dsp/core/fast_math.h"
#include "dsp/core/math.h"
#include "dsp/core/tables.h"
#include "dsp/kernels/voice_lanes.h"
#include "dsp/modules/osc/lane_width.h"

namespace VDSP {

namespace {

// At most this many wraps per copy and sample; increments never exceed one turn, so a real
// signal needs two.
constexpr int32_t kMaxEventsPerSample = 4;
// The wraps of one copy in one sample, in time order: the saw's own wrap toggles the sub
// square, the master's restarts both. Each adds its band-limited step at `at`.
inline void CopyEvents(float& saw, float& master, float& sub, float a, float b, float m, float gain,
                       float* at) noexcept {
  for (int32_t n = 0; n < kMaxEventsPerSample; ++n) {
    // The saw has already moved by a, so this is the fraction of the sample at which it passed 1;
    // 4 stands for no wrap. With a = 0.25 and saw = 1.1 it is 0.6, and the jump below is 0.4 x
    // 0.25 - 1.1 = -1.
    const float tw = saw > 1.0f && a > 0.0f ? (a + 1.0f - saw) / a : 4.0f;
    const float tm = master > 1.0f && b > 0.0f ? (b + 1.0f - master) / b : 4.0f;
    float t, jump, subJump;
    // The earlier event goes first, and a tie goes to the master. The times are worked out again
    // after each event, because a master restart pulls the saw back and cancels a wrap due later
    // in the sample.
    if (tw <= 1.0f && tm > tw) {
      t = std::fmax(tw, 0.0f);
      jump = (1.0f - t) * a - saw;
      subJump = 1.0f - 2.0f * sub;
    } else if (tm <= 1.0f) {
      t = std::fmax(tm, 0.0f);
      jump = (1.0f - t) * a - saw;
      subJump = -sub;
      master -= 1.0f;
    } else {
      break;
    }
    saw += jump;
    sub += subJump;
    // The weights must match those of the naive mix in RenderCopies, or the step would not fit the
    // jump it smooths.
    AddStep(at, t, ((1.0f - m) * jump + m * subJump) * gain);
  }
}

// The copies from `first` on, up to N of them side by side over the block; lanes past the
// active copies have no increment and no gain, so they add nothing.
template <int32_t N>
[[gnu::always_inline]] inline void RenderCopies(VOscHyperSaw::State& s, int32_t first,
                                                int32_t frames, float* buffer) noexcept {
  using V = lanes::Floats<N>;
  using I = lanes::IntsLike<V>;
  V factor{}, target{}, gain{}, saw{}, master{}, sub{};
  // With seven active copies and four lanes, the second group fills lanes 0 to 2 and leaves lane 3
  // at zero.
  for (int32_t l = 0; l < N && first + l < s.unison.active; ++l) {
    const int32_t k = first + l;
    factor[l] = s.unison.factor[k];
    target[l] = s.unison.target[k];
    gain[l] = s.unison.gain[k];
    saw[l] = s.sawPhase[k];
    master[l] = s.masterPhase[k];
    sub[l] = s.sub[k];
  }
  const float* sawIncrements = s.sawIncrements.data();
  const float* masterIncrements = s.masterIncrements.data();
  const float* subMixes = s.subMixes.data();
  const float smoothing = s.smoothing;
  for (int32_t i = 0; i < frames; ++i) {
    const V a = sawIncrements[i] * factor;
    const V b = masterIncrements[i] * factor;
    const float m = subMixes[i];
    master += b;
    saw += a;
    gain += (target - gain) * smoothing;
    const I wraps = (saw > 1.0f && a > 0.0f) || (master > 1.0f && b > 0.0f);
    if (lanes::AnyLane(wraps)) [[unlikely]] {
      // Each pass clears the lowest set bit, so only the lanes that wrapped are visited.
      for (uint32_t bits = lanes::LaneBits(wraps); bits != 0; bits &= bits - 1) {
        const int32_t l = std::countr_zero(bits);
        float laneSaw = saw[l], laneMaster = master[l], laneSub = sub[l];
        CopyEvents(laneSaw, laneMaster, laneSub, a[l], b[l], m, gain[l], buffer + i);
        saw[l] = laneSaw;
        master[l] = laneMaster;
        sub[l] = laneSub;
      }
    }
    const V naive = ((1.0f - m) * saw + m * sub) * gain;
    // The plain signal lands four samples after the pointer given to CopyEvents, which leaves room
    // for a step to begin before its jump; the two offsets belong together.
    buffer[i + 4] += lanes::LaneSum(naive);
  }
  for (int32_t l = 0; l < N && first + l < s.unison.active; ++l) {
    const int32_t k = first + l;
    s.unison.gain[k] = gain[l];
    s.sawPhase[k] = saw[l];
    s.masterPhase[k] = master[l];
    s.sub[k] = sub[l];
  }
}

void RenderCopies4(VOscHyperSaw::State& s, int32_t first, int32_t frames, float* buffer) noexcept {
  RenderCopies<4>(s, first, frames, buffer);
}
#if defined(__x86_64__)
// The forced inlining of RenderCopies lets its body be built for AVX2 here, so this may run only
// where OscLaneWidth answers 8.
[[gnu::target("avx2")]]
#endif
void RenderCopies8(VOscHyperSaw::State& s, int32_t first, int32_t frames, float* buffer) noexcept {
  RenderCopies<8>(s, first, frames, buffer);
}

}  // namespace

void VOscHyperSaw::PrepareState(State& state, const SongInfo& context) {
  state.VUnisonVoiceState::Prepare(context);
  const auto frames = static_cast<size_t>(context.bufferFrames > 0 ? context.bufferFrames : 0);
  state.sawIncrements.assign(frames, 0.0f);
  state.masterIncrements.assign(frames, 0.0f);
  state.subMixes.assign(frames, 0.0f);
}

void VOscHyperSaw::ResetState(State& state) noexcept {
  state.VUnisonVoiceState::Reset();
  state.subMix = 0.0f;
  for (int32_t k = 0; k < kUnisonMax; ++k) {
    // One draw places the copy within a full sub period of two saw cycles: 0.4 gives sub 0 and saw
    // 0.4, 1.3 gives sub 1 and saw 0.3.
    const float u = DrawBipolar(state.random) + 1.0f;
    state.masterPhase[k] = (DrawBipolar(state.random) + 1.0f) * 0.5f;
    state.sub[k] = u < 1.0f ? 0.0f : 1.0f;
    state.sawPhase[k] = u < 1.0f ? u : u - 1.0f;
  }
}

void VOscHyperSaw::Render(State& s, const VDSPBlock& block) noexcept {
  if (!s.Fits(block)) return;
  const int32_t frames = block.frames;
  const float inv = block.framesInv;

  // Targets, once per block.
  const float base = VUnisonVoiceState::BaseIncrement(block);
  const float masterTarget = Clamp(base * FastPow2(block.Control(kPitch)), 0.0f, 0.5f);
  // With sync pitch at 0 the saw runs at twice the master rate. The sub toggles at each saw wrap,
  // so its period then equals the master's.
  const float sawTarget =
      Clamp(2.0f * masterTarget * FastPow2(block.Control(kSyncPitch)), 0.0f, 0.5f);
  // One octave of spread at most keeps every copy's increment within one turn per sample.
  ApplyUnisonInputs(s.unison, block, kUnison, kSpread, 1.0f);
  const float ampTarget = UnisonAmplitudeTarget(block, kAmp);
  const float sawStep = (sawTarget - s.sawIncrement) * inv;
  const float masterStep = (masterTarget - s.masterIncrement) * inv;
  const float subStep = (Clamp(block.Control(kSawSub), 0.0f, 1.0f) - s.subMix) * inv;
  const float ampStep = (ampTarget - s.amplitude) * inv;

  float* buffer = s.output.BeginBlock(frames);
  // Done before the copies load their gains, so that a gain gliding towards 0 stays out of the
  // slow denormal range.
  for (float& g : s.unison.gain) g += s.output.antiDenormal;

  {
    float sawIncrement = s.sawIncrement, masterIncrement = s.masterIncrement, subMix = s.subMix;
    float* sawIncrements = s.sawIncrements.data();
    float* masterIncrements = s.masterIncrements.data();
    float* subMixes = s.subMixes.data();
    for (int32_t i = 0; i < frames; ++i) {
      // Stepping before storing makes the last frame reach the block's target, up to rounding.
      sawIncrement += sawStep;
      masterIncrement += masterStep;
      subMix += subStep;
      sawIncrements[i] = sawIncrement;
      masterIncrements[i] = masterIncrement;
      subMixes[i] = subMix;
    }
    s.sawIncrement = sawIncrement;
    s.masterIncrement = masterIncrement;
    s.subMix = subMix;
  }

  // The copies side by side, one per lane.
  const int32_t width = OscLaneWidth();
  for (int32_t first = 0; first < s.unison.active; first += width == 8 ? 8 : 4) {
    if (width == 8) {
      RenderCopies8(s, first, frames, buffer);
    } else {
      RenderCopies4(s, first, frames, buffer);
    }
  }

  s.output.EmitBlock(buffer, frames, s.amplitude, ampStep, block.Out(0));
  // Comes last because loading, storing and the group loop must all see the same active count.
  s.unison.UpdateActiveCount();
}

}  // namespace VDSP
