#include "dsp/modules/shaper/distort.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "dsp/core/fast_math.h"
#include "dsp/core/math.h"
#include "dsp/core/soft_clip.h"
#include "dsp/core/tables.h"
#include "dsp/kernels/control_select.h"
#include "dsp/kernels/processing_frame.h"
#include "dsp/kernels/table_sin.h"
#include "dsp/kernels/voice_lanes.h"
#include "dsp/modules/shaper/frame_lanes.h"

namespace VDSP {

VDSP_IMPLEMENT_CONVERT_MODE(VDistort, ConvertMode, "Off", "Tubedrive", "OD", "OD-Asym", "Dist",
                            "Dist-Asym", "Half-Rect", "Full-Rect", "Shaper-Sin", "Shaper-Tri")

namespace {

// 10^(dB / 20) by the fast power of two.
inline float DbGain(float db) noexcept { return FastPow2(db * 0.05f * 3.321928f); }

// A corner of 400 2^(v + 1) Hz as a one-pole coefficient, limited to [0, 1].
inline float CornerCoefficient(float v, float period) noexcept {
  return UnitClamp(FastPow2(v + 1.0f) * 400.0f * period * 6.2831855f);
}

// The Tubedrive curve on a sample or on lanes: an exponential saturator, 0 at 0, towards +-1;
// the powers of two saturate instead of leaving the float range.
template <class T>
[[gnu::always_inline]] inline T TubedriveCurve(float d, T x) noexcept {
  const T inner = 1.0f - lanes::FastExp2Quadratic(lanes::Clamp(2.0f * d * x, -128.0f, 128.0f));
  return 1.0f - lanes::FastExp2Quadratic(lanes::Clamp(inner, -128.0f, 128.0f));
}

template <int32_t kMode>
inline float Curve(float d, float r, float x) noexcept {
  if constexpr (kMode == VDistort::kTubedrive) {
    return TubedriveCurve(d, x);
  } else if constexpr (kMode == VDistort::kOD) {
    return PolySoftClipSingle(d * x);
  } else if constexpr (kMode == VDistort::kODAsym) {
    const float v = 16.0f * d * x;
    if (v > 2.0f) return (PolySoftClipSingle(v - 2.0f) + 2.0f) * 0.0625f;
    if (v < -15.0f) return (PolySoftClipSingle(v + 15.0f) - 15.0f) * 0.0625f;
    return v == v ? v * 0.0625f : 0.0f;
  } else if constexpr (kMode == VDistort::kDist) {
    const float v = d * x;
    return v >= 0.0f ? 1.0f - 1.0f / (v + 1.0f) : -1.0f - 1.0f / (v - 1.0f);
  } else if constexpr (kMode == VDistort::kDistAsym) {
    float v = 16.0f * d * x;
    if (v > 2.0f) {
      v = 3.0f - 1.0f / ((v + 1.0f) - 2.0f);
    } else if (v < -15.0f) {
      v = -16.0f - 1.0f / ((v - 1.0f) + 15.0f);
    }
    return v * 0.0625f;
  } else if constexpr (kMode == VDistort::kHalfRect) {
    const float k = 1.0f - r;
    return Clamp(d * x, -(k * k), 1.0f);
  } else if constexpr (kMode == VDistort::kFullRect) {
    const float c = Clamp(d * x, -1.0f, 1.0f);
    const float k = 1.0f - r;
    return std::fabs(c) * (1.0f - k * k) + c * (k * k);
  } else if constexpr (kMode == VDistort::kShaperSin) {
    // The phase d x / 2 wrapped into [0, 1) (0 for a phase that is not finite).
    return detail::PeriodicLookup(SineTable, kWaveTableZeroPhase, x * d * 0.5f) * 2.0f;
  } else {
    return detail::PeriodicLookup(TriangleTable, kWaveTableZeroPhase, x * d * 0.5f) * 2.0f;
  }
}

struct PostFilter {
  float cLP, cHP, level;
};

// Frames per chunk of the Tubedrive loop: short, so that the EQ of the first chunk and the
// post filters of the last, which run alone, are a small part of a block.
constexpr int32_t kChunk = 16;

// One sample at a time: the EQ, the curve and the post filters.
template <int32_t kMode>
void DistortBlock(VDistort::State& state, float d, float r, const PostFilter& post,
                  const VDSPBlock& block) noexcept {
  const float* in = block.In(0);
  float* out = block.Out(0);
  float lp = state.lp;
  float hp = state.hp;
  for (int32_t i = 0; i < block.frames; ++i) {
    // A sample that is not finite counts as 0, so it cannot stay in the EQ's memories.
    const float e = state.eq.Tick(FiniteOr(in[i], 0.0f));
    const float s = Curve<kMode>(d, r, e);
    lp += (s - lp) * post.cLP;
    const float h = lp - hp;
    hp += post.cHP * h;
    out[i] = post.level * h;
  }
  state.lp = lp;
  state.hp = hp;
}

// The curve of the Tubedrive mode on `count` samples in place, four or eight at a time.
void TubedriveChunk(float d, float* s, int32_t count) noexcept {
  int32_t j = 0;
  framelanes::Run([&]<int32_t N>() {
    for (; j + N <= count; j += N) {
      lanes::StoreFrames<N>(s + j, TubedriveCurve(d, lanes::LoadFrames<N>(s + j)));
    }
  });
  for (; j < count; ++j) s[j] = TubedriveCurve(d, s[j]);
}

// The Tubedrive mode, whose curve costs more than the recursions around it, in chunks: the
// curve runs on a whole chunk four frames at a time, and one loop runs the EQ of the next
// chunk beside the post filters of the current one, so the two recursions overlap instead of
// each waiting on its own chain. The same operations in the same order as one sample at a
// time.
template <>
void DistortBlock<VDistort::kTubedrive>(VDistort::State& state, float d, float /*r*/,
                                        const PostFilter& post, const VDSPBlock& block) noexcept {
  const float* in = block.In(0);
  float* out = block.Out(0);
  VFilterEQCommon& eq = state.eq;
  const VFilterEQCommon::Coefficients c{eq.b0, eq.b1, eq.b2, eq.a1, eq.a2};
  VFilterEQCommon::History history{eq.x1, eq.x2, eq.y1, eq.y2, eq.offset};
  // A sample that is not finite counts as 0, so it cannot stay in the EQ's memories.
  const auto eqStep = [&](float x) { return VFilterEQCommon::Step(c, history, FiniteOr(x, 0.0f)); };
  float lp = state.lp;
  float hp = state.hp;
  const auto postStep = [&](float s) {
    lp += (s - lp) * post.cLP;
    const float h = lp - hp;
    hp += post.cHP * h;
    return post.level * h;
  };
  alignas(16) float chunks[2][kChunk];
  float* current = chunks[0];
  float* next = chunks[1];
  // The EQ and the curve of the first chunk; each pass then finishes one chunk and shapes
  // the next. Only the last chunk is shorter, so the next one is never longer.
  int32_t count = block.frames < kChunk ? block.frames : kChunk;
  for (int32_t j = 0; j < count; ++j) current[j] = eqStep(in[j]);
  TubedriveChunk(d, current, count);
  for (int32_t start = 0; start < block.frames; start += kChunk) {
    const int32_t nextStart = start + kChunk;
    const int32_t left = block.frames - nextStart;
    const int32_t nextCount = left <= 0 ? 0 : (left < kChunk ? left : kChunk);
    int32_t j = 0;
    for (; j < nextCount; ++j) {
      next[j] = eqStep(in[nextStart + j]);
      out[start + j] = postStep(current[j]);
    }
    for (; j < count; ++j) out[start + j] = postStep(current[j]);
    TubedriveChunk(d, next, nextCount);
    float* const done = current;
    current = next;
    next = done;
    count = nextCount;
  }
  eq.x1 = history.x1;
  eq.x2 = history.x2;
  eq.y1 = history.y1;
  eq.y2 = history.y2;
  eq.offset = history.offset;
  state.lp = lp;
  state.hp = hp;
}

template <int32_t... kModes>
void DispatchDistort(int32_t mode, VDistort::State& state, float d, float r, const PostFilter& post,
                     const VDSPBlock& block, std::integer_sequence<int32_t, kModes...>) {
  ((mode == kModes + 1 ? DistortBlock<kModes + 1>(state, d, r, post, block) : void()), ...);
}

}  // namespace

float DistortCurve(int32_t mode, float d, float r, float x) noexcept {
  switch (mode) {
    case VDistort::kTubedrive:
      return Curve<VDistort::kTubedrive>(d, r, x);
    case VDistort::kOD:
      return Curve<VDistort::kOD>(d, r, x);
    case VDistort::kODAsym:
      return Curve<VDistort::kODAsym>(d, r, x);
    case VDistort::kDist:
      return Curve<VDistort::kDist>(d, r, x);
    case VDistort::kDistAsym:
      return Curve<VDistort::kDistAsym>(d, r, x);
    case VDistort::kHalfRect:
      return Curve<VDistort::kHalfRect>(d, r, x);
    case VDistort::kFullRect:
      return Curve<VDistort::kFullRect>(d, r, x);
    case VDistort::kShaperSin:
      return Curve<VDistort::kShaperSin>(d, r, x);
    case VDistort::kShaperTri:
      return Curve<VDistort::kShaperTri>(d, r, x);
    default:
      return x;
  }
}

void VDistort::Render(State& state, const VDSPBlock& block) noexcept {
  const int32_t mode = SelectItem(block.Control(kMode), kModeCount);
  const SongInfo& context = *block.context;
  // Gains beyond +-120 dB (only a connected source reaches them) would make the design
  // overflow; the port's own range is +-30 dB.
  const float eqGain = Clamp(block.Control(kEQGain), -120.0f, 120.0f);
  state.eq.Design(VFilterEQCommon::kPeaking,
                  FastPow2(block.Control(kEQFreq) + 1.0f) * 400.0f / context.rate,
                  block.Control(kEQQ), eqGain);
  const float drive = block.Control(kDrive);
  const float d = DbGain(drive);
  const float r = std::max(drive * 0.033333335f, 0.0f);
  const PostFilter post{CornerCoefficient(block.Control(kPostLP), context.period),
                        CornerCoefficient(block.Control(kPostHP), context.period),
                        DbGain(block.Control(kLevel))};
  // Keeps the filter states away from subnormal values.
  state.lp = (state.lp + 1e-8f) - 1e-8f;
  state.hp = (state.hp + 1e-8f) - 1e-8f;
  if (mode == kOff) {
    const float* in = block.In(0);
    float* out = block.Out(0);
    if (in != out) std::copy(in, in + block.frames, out);
    return;
  }
  DispatchDistort(mode, state, d, r, post, block,
                  std::make_integer_sequence<int32_t, kModeCount - 1>{});
}

}  // namespace VDSP
