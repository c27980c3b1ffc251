// The numeric idioms the processing modules (mixers, amplifiers, arithmetic, effects, delays,
// shapers) share, as plain helpers over per-voice floats:
//
// - per-block ramps: step = (target - value) / frames, added before each frame uses the
//   value; at the block end a module either keeps the accumulated value or stores the target;
// - the one-pole step s = (r - s) k + s, and the glide of a ramped gain through it computed
//   frame-parallel (GlideBlock);
// - the anti-denormal offset whose sign flips once per block and that is added to each
//   one-pole state;
// - cube-law levels (gain = max(L^3, 0)) and times (seconds = 10 v^3), and the balance pan;
// - mode selection from a float input (SelectItem: floor(x + 0.25) within the list), whose
//   change resets the voice;
// - the inverse-square-root estimate refined by Newton steps.
//
// Exponential control values use FastPow2 (dsp/core/fast_math.h), which limits its input so
// that a connected value beyond a port's range cannot leave the float range.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "dsp/core/math.h"
#include "dsp/kernels/control_select.h"

namespace VDSP {

// The anti-denormal offset's magnitude (a 32-bit float: 9.9999999e-9).
inline constexpr float kDenormalOffset = 1e-8f;

// The largest gain the level laws give (+120 dB). Connected control sources bypass the port
// ranges; beyond this a gain ramp could overflow to infinity and then stay not-a-number.
inline constexpr float kMaxGain = 1e6f;

// A linear gain factor limited to [0, kMaxGain] (a negative or broken factor silences).
inline float LinearGain(float x) noexcept { return Clamp(x, 0.0f, kMaxGain); }

// The gain of a cube-law level (the port holds the cube root of the gain): max(L^3, 0),
// limited to kMaxGain.
inline float CubeGain(float level) noexcept { return LinearGain(level * level * level); }

// The seconds a cube-law time value stands for: 10 v^3.
inline float CubeTimeSeconds(float v) noexcept { return 10.0f * v * v * v; }

// A signed gain limited to [-kMaxGain, kMaxGain]; NaN gives 0.
inline float SignedGain(float x) noexcept { return x == x ? Clamp(x, -kMaxGain, kMaxGain) : 0.0f; }

// x limited to [0, 1]; NaN gives 0.
inline float UnitClamp(float x) noexcept { return Clamp(x, 0.0f, 1.0f); }

// The balance pan law: at the centre (0.5) both sides carry the gain g; towards one side the
// far side falls linearly to 0 at the end of the range while the near side keeps g.
struct PanGains {
  float left = 0.0f;
  float right = 0.0f;
};
inline PanGains BalancePan(float pan, float g) noexcept {
  const float p = 2.0f * pan;
  return {UnitClamp(2.0f - p) * g, UnitClamp(p) * g};
}

// The per-frame increment that takes `value` to `target` over a block (framesInv is 1 /
// frames, 0 for an empty block).
inline float RampStep(float target, float value, float framesInv) noexcept {
  return (target - value) * framesInv;
}

// The value of a per-block ramp at frame i of the block (counted from 0): the start value plus
// i + 1 steps (the step is added before the frame uses the value). Computing each frame from
// the start lets the frames of a block run in parallel.
inline float RampAt(float start, float step, int32_t i) noexcept {
  return start + static_cast<float>(i + 1) * step;
}

// One step of a one-pole low-pass that follows r with the coefficient k.
inline float OnePoleStep(float s, float r, float k) noexcept { return (r - s) * k + s; }

// The offset a voice adds once per block to its one-pole states; Flip changes its sign and
// answers the new value.
struct DenormalOffset {
  float value = kDenormalOffset;
  float Flip() noexcept {
    value = -value;
    return value;
  }
};

// The mode of a voice with a mode input: the raw value of the last block and the selected
// index. Select answers true when the index changed (the caller then resets the rest of its
// voice); a new choice has no index, so its first call always selects.
struct ModeChoice {
  float raw = NAN;
  int32_t index = -1;
  bool Select(float value, int32_t count) noexcept {
    if (value == raw) return false;
    raw = value;
    const int32_t next = SelectItem(value, count);
    if (next == index) return false;
    index = next;
    return true;
  }
};

// 1 / sqrt(u) for u >= 0: the bit-pattern estimate (0xBE6A3000 - bits(u)) >> 1 refined by
// `steps` Newton steps y = y (1.5 - 0.5 u y^2).
inline float InvSqrtEstimate(float u, int32_t steps) noexcept {
  const uint32_t bits = (0xBE6A3000u - std::bit_cast<uint32_t>(u)) >> 1;
  float y = std::bit_cast<float>(bits);
  for (int32_t i = 0; i < steps; ++i) y = y * (1.5f - 0.5f * u * y * y);
  return y;
}

// The gain smoothers' one-pole coefficient, a corner near 1 kHz: min(2 pi 1000 T, 1) for the
// period T (1 at rates up to about 6283 Hz).
inline float GainSmoothingCoefficient(float period) noexcept {
  return std::min(period * 6283.1855f, 1.0f);
}

// Frames per chunk of a glide: the gains of one chunk are computed together, then applied.
inline constexpr int32_t kGlideChunk = 64;

// Calls chunk(start, count) for consecutive chunks of at most kGlideChunk frames.
template <class Chunk>
inline void ForEachGlideChunk(int32_t frames, Chunk&& chunk) {
  for (int32_t start = 0; start < frames; start += kGlideChunk) {
    chunk(start, std::min(kGlideChunk, frames - start));
  }
}

// A smoother's coefficient k with the powers a^0 .. a^kGlideChunk of its decay a = 1 - k, set
// when the rate is known (a k outside (0, 1] is taken as 1: no smoothing).
struct GlidePowers {
  float k = 1.0f;
  float lagPerStep = 0.0f;  // a / k: the smoothed gain's lag behind a ramp, per unit of step
  float powers[kGlideChunk + 1] = {1.0f};
  void Set(float coefficient) noexcept {
    k = coefficient > 0.0f && coefficient <= 1.0f ? coefficient : 1.0f;
    lagPerStep = (1.0f - k) / k;
    double power = 1.0;
    for (int32_t j = 0; j <= kGlideChunk; ++j) {
      powers[j] = static_cast<float>(power);
      power *= 1.0 - static_cast<double>(k);
    }
  }
};

// The largest movement of a gain over a block that still counts as steady: ten times the
// anti-denormal offset, far below hearing (-140 dB of full scale).
inline constexpr float kSteadyGain = 1e-7f;

// A gain that moves linearly across each block towards its target (the ramp, which keeps its
// accumulated end value) and follows the ramp through a one-pole low-pass (the smoothed gain).
struct GlideGain {
  float ramp = 0.0f;
  float smooth = 0.0f;
};

// One block of N GlideGains side by side. Frame by frame each gain does ramp += step; smooth =
// (ramp - smooth) k + smooth. Because the ramp is linear and the low-pass linear, the smoothed
// gain at frame n (counted from 1) is ramp0 + n step - lag + (smooth0 - ramp0 + lag) a^n with
// the lag step a / k: the frames of a chunk do not wait on each other. The gains are kept lane
// by lane (one array per quantity) so the per-block set-up of all N runs as vector arithmetic.
template <int32_t N>
class GlideLanes {
 public:
  // Starts the block for gains[k] moving towards targets[k]; `offset` is added to each
  // smoothed gain first (the voice's anti-denormal offset, 0 for none).
  void Begin(const GlideGain* gains, const float* targets, float offset, float framesInv,
             const GlidePowers& powers) noexcept {
    m_powers = powers.powers;
    const float lagPerStep = powers.lagPerStep;
    for (int32_t k = 0; k < N; ++k) {
      const float ramp = gains[k].ramp;
      m_step[k] = RampStep(targets[k], ramp, framesInv);
      m_base[k] = ramp - m_step[k] * lagPerStep;
      m_decay[k] = (gains[k].smooth + offset) - m_base[k];
    }
  }

  // The smoothed gains of lane k for frames start .. start + count - 1 of the block (count at
  // most kGlideChunk); every lane is filled for a chunk before Skip moves on to the next.
  void Fill(int32_t k, float* out, int32_t start, int32_t count) const noexcept {
    const float* powers = m_powers;
    const float base = m_base[k] + static_cast<float>(start) * m_step[k];
    const float decay = m_decay[k];
    const float step = m_step[k];
    for (int32_t j = 0; j < count; ++j) {
      out[j] = base + static_cast<float>(j + 1) * step + decay * powers[j + 1];
    }
  }

  // Moves every lane to the next chunk.
  void Skip(int32_t count) noexcept {
    const float power = m_powers[count];
    for (int32_t k = 0; k < N; ++k) {
      const float decay = m_decay[k] * power;
      m_decay[k] = std::fabs(decay) < 1e-30f ? 0.0f : decay;  // no denormal tail
    }
  }

  // True when every gain moves by less than kSteadyGain over the block's frames: the block
  // can use the gains of its start (Start) throughout.
  bool Steady(int32_t frames) const noexcept {
    const float length = static_cast<float>(frames);
    bool steady = true;
    for (int32_t k = 0; k < N; ++k) {
      steady &= std::fabs(m_step[k]) * length + std::fabs(m_decay[k]) < kSteadyGain;
    }
    return steady;
  }
  // The smoothed gain of lane k at the block start.
  float Start(int32_t k) const noexcept { return m_base[k] + m_decay[k]; }

  // Stores the gains after `frames` frames (all chunks filled or skipped); an empty block
  // keeps the ramps and stores the smoothed gains with the offset that Begin added.
  void End(GlideGain* gains, int32_t frames, float offset) const noexcept {
    if (frames <= 0) {
      for (int32_t k = 0; k < N; ++k) gains[k].smooth += offset;
      return;
    }
    const float length = static_cast<float>(frames);
    for (int32_t k = 0; k < N; ++k) {
      gains[k].smooth = m_base[k] + length * m_step[k] + m_decay[k];
      gains[k].ramp += length * m_step[k];
    }
  }

 private:
  const float* m_powers = nullptr;
  float m_step[N] = {};
  float m_base[N] = {};   // ramp0 - lag
  float m_decay[N] = {};  // (smooth0 - ramp0 + lag) a^n at the next chunk's start
};

// One block of a single GlideGain.
class GlideBlock {
 public:
  void Begin(const GlideGain& gain, float target, float framesInv,
             const GlidePowers& powers) noexcept {
    m_lanes.Begin(&gain, &target, 0.0f, framesInv, powers);
  }
  // The smoothed gains of frames start .. start + count - 1 of the block (count at most
  // kGlideChunk), chunk after chunk.
  void Fill(float* out, int32_t start, int32_t count) noexcept {
    m_lanes.Fill(0, out, start, count);
    m_lanes.Skip(count);
  }
  // Moves to the next chunk without writing the gains.
  void Skip(int32_t count) noexcept { m_lanes.Skip(count); }
  bool Steady(int32_t frames) const noexcept { return m_lanes.Steady(frames); }
  float Start() const noexcept { return m_lanes.Start(0); }
  // The gain after `frames` frames (all chunks filled).
  void End(GlideGain& gain, int32_t frames) const noexcept { m_lanes.End(&gain, frames, 0.0f); }

 private:
  GlideLanes<1> m_lanes;
};

// N gains of one voice smoothed together, with the voice's anti-denormal offset.
template <int32_t N>
struct SmoothedGains {
  GlideGain gains[N];
  DenormalOffset offset;
};

// The gains of a block in which no gain moves: gains[k][j] is gain k's value for any frame j.
template <int32_t N>
struct SteadyGains {
  struct Row {
    float value;
    float operator[](int32_t) const noexcept { return value; }
  };
  Row rows[N];
  const Row& operator[](int32_t k) const noexcept { return rows[k]; }
};

// One block of N smoothed gains: flips the offset and adds it to every smoothed gain, glides
// the gains towards their targets and hands their values to apply(gains, start, count), a
// generic callable that reads gains[k][j] for frame start + j: chunk by chunk from arrays of
// kGlideChunk frames, or once for the whole block with SteadyGains when every gain is steady.
template <int32_t N, class Apply>
inline void GlideSmoothedGains(SmoothedGains<N>& state, const float (&targets)[N],
                               const GlidePowers& powers, float framesInv, int32_t frames,
                               Apply&& apply) noexcept {
  const float d = state.offset.Flip();
  GlideLanes<N> lanes;
  lanes.Begin(state.gains, targets, d, framesInv, powers);
  if (lanes.Steady(frames)) {
    SteadyGains<N> gains;
    for (int32_t k = 0; k < N; ++k) gains.rows[k].value = lanes.Start(k);
    if (frames > 0) apply(gains, 0, frames);
    ForEachGlideChunk(frames, [&](int32_t, int32_t count) { lanes.Skip(count); });
  } else {
    ForEachGlideChunk(frames, [&](int32_t start, int32_t count) {
      float gains[N][kGlideChunk];
      for (int32_t k = 0; k < N; ++k) lanes.Fill(k, gains[k], start, count);
      lanes.Skip(count);
      apply(gains, start, count);
    });
  }
  lanes.End(state.gains, frames, d);
}

}  // namespace VDSP
