#include "dsp/modules/fx/scratch.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/kernels/voice_lanes.h"

namespace VDSP {

void VScratch::PrepareState(State& s, const SongInfo& context) {
  s.lineLength = std::max<int32_t>(static_cast<int32_t>(kLineSeconds * context.rate), 2);
  s.line.SetSizeCleared(s.lineLength);
}

void VScratch::ResetState(State& s) noexcept {
  // Back to idle, so that a reset voice renders as a new one; the recording is kept (nothing
  // reads it before the next gesture has written it).
  const int32_t lineLength = s.lineLength;
  s.line.Clear();
  s.readPosition = 0.0;
  s.writeIndex = 0;
  s.backward = true;
  s.counter = 0;
  s.ramp = 0.0f;
  s.rampStep = 0.0f;
  s.phaseLength = 0;
  s.fadeStart = 0;
  s.gain = 1.0f;
  s.wet = 0.0f;
  s.previousGate = 0.0f;
  s.lineLength = lineLength;
}

namespace {

using Doubles2 = lanes::VectorTypes<2>::Doubles;
using Floats4 = lanes::Floats<4>;

// Samples written within this many frames are read one by one (see Gesture::Run).
constexpr int32_t kPendingStores = 16;

// The line's cubic through the samples a, b, c, d at i - 1 .. i + 2, at the fraction f past
// i, evaluated in double precision like the line's own read (for one frame or two side by
// side).
template <class T>
[[gnu::always_inline]] inline T Cubic(T a, T b, T c, T d, T f) noexcept {
  return b + f * (c - a * 0.33333334f - b * 0.5f - d * 0.16666667f +
                  f * ((a + c) * 0.5f - b + f * ((b - c) * 0.5f + (d - a) * 0.16666667f)));
}

// The frame-by-frame state of a gesture, kept in locals while a block runs.
struct Gesture {
  float* line;
  int32_t mask;
  double span;      // the line's size
  double position;  // 0 <= position < span between frames
  int32_t writeIndex;
  float ramp;
  float gain;
  float wet;

  // The read moves by v (at most the line's size either way) and wraps into [0, span).
  [[gnu::always_inline]] void Advance(float v) noexcept {
    position += static_cast<double>(v);
    if (position >= 0.0 && position < span) [[likely]]
      return;
    position = Clamp(position, -span, 2.0 * span);
    const auto whole = static_cast<int32_t>(position);
    const int32_t floor = static_cast<double>(whole) > position ? whole - 1 : whole;
    position = static_cast<double>(floor & mask) + (position - static_cast<double>(floor));
  }

  // Run, with the constant mix where the gain and the wet part stand still.
  template <bool kForward>
  void Stretch(const float* in, float* out, int32_t first, int32_t count, float rampStep,
               float sweep, float gainStep, float wetStep) noexcept {
    if (gainStep == 0.0f && wetStep == 0.0f) {
      Run<kForward, true>(in, out, first, count, rampStep, sweep, 0.0f, 0.0f);
    } else {
      Run<kForward, false>(in, out, first, count, rampStep, sweep, gainStep, wetStep);
    }
  }

  // Frames first .. first + count - 1 of a run whose gain and wet part move by fixed steps,
  // two frames side by side. Each frame moves the sweep, records (forward), moves the fades
  // and takes its read's four samples before the next frame records, so the second frame's
  // read sees the first frame's sample as it would one by one; Out = r gain wet + (1 - wet)
  // x follows for both. The state stays in locals: the line's samples could alias members.
  template <bool kForward, bool kSteady>
  void Run(const float* in, float* out, int32_t first, int32_t count, float rampStep, float sweep,
           float gainStep, float wetStep) noexcept {
    Gesture g = *this;
    float* const samples = line;
    const int32_t m = mask;
    // One frame: the sweep, the recording (forward), the fades; answers the read's samples
    // i - 1 .. i + 2 as (a, b) and (c, d) in double precision and sets its fraction, gain
    // and wet part; then the read moves on.
    const auto step = [&](float x, Doubles2& ab, Doubles2& cd, double& fraction, double& gainNow,
                          double& wetNow) {
      g.ramp += rampStep;
      const float v = kForward ? 1.0f - g.ramp * sweep : -(1.0f - g.ramp * sweep);
      if (kForward) {
        // The write index never passes the forward phase's L + 1 frames, at most half the
        // line and one, so it needs no wrap at the line's length.
        samples[g.writeIndex & m] = x;
        ++g.writeIndex;
      }
      if (!kSteady) {
        g.gain += gainStep;
        g.wet += wetStep;
      }
      const auto whole = static_cast<int32_t>(g.position);
      fraction = g.position - static_cast<double>(whole);
      // The four samples as one load where they lie inside the ring and, while recording,
      // well behind the newest samples: a load that covers a store still pending would wait
      // for it.
      const bool wide =
          whole >= 1 && (kForward ? whole + kPendingStores < g.writeIndex : whole <= m - 2);
      Floats4 r;
      if (wide) [[likely]] {
        std::memcpy(&r, samples + whole - 1, sizeof(r));
      } else {
        for (int32_t t = 0; t < 4; ++t) r[t] = samples[(whole - 1 + t) & m];
      }
      ab = __builtin_convertvector(__builtin_shufflevector(r, r, 0, 1), Doubles2);
      cd = __builtin_convertvector(__builtin_shufflevector(r, r, 2, 3), Doubles2);
      gainNow = g.gain;
      wetNow = g.wet;
      g.Advance(v);
    };
    // A run whose gain and wet part stand still mixes with their constant product.
    const double steadyGain = static_cast<double>(g.gain) * static_cast<double>(g.wet);
    const double steadyDry = 1.0 - static_cast<double>(g.wet);
    int32_t j = first;
    const int32_t end = first + count;
    for (; j + 2 <= end; j += 2) {
      Doubles2 ab0, cd0, ab1, cd1;
      double f0, f1, g0, g1, w0, w1;
      step(in[j], ab0, cd0, f0, g0, w0);
      step(in[j + 1], ab1, cd1, f1, g1, w1);
      const Doubles2 r =
          Cubic(__builtin_shufflevector(ab0, ab1, 0, 2), __builtin_shufflevector(ab0, ab1, 1, 3),
                __builtin_shufflevector(cd0, cd1, 0, 2), __builtin_shufflevector(cd0, cd1, 1, 3),
                Doubles2{f0, f1});
      const Doubles2 x = {in[j], in[j + 1]};
      Doubles2 y;
      if (kSteady) {
        y = r * steadyGain + steadyDry * x;
      } else {
        const Doubles2 w = {w0, w1};
        y = r * Doubles2{g0, g1} * w + (1.0 - w) * x;
      }
      out[j] = static_cast<float>(y[0]);
      out[j + 1] = static_cast<float>(y[1]);
    }
    if (j < end) {
      Doubles2 ab, cd;
      double f, gn, w;
      step(in[j], ab, cd, f, gn, w);
      const double r = Cubic(ab[0], ab[1], cd[0], cd[1], f);
      out[j] = static_cast<float>(r * gn * w + (1.0 - w) * in[j]);
    }
    *this = g;
  }
};

}  // namespace

void VScratch::Render(State& s, const VDSPBlock& block) noexcept {
  const float gate = block.Control(kGate);
  if (gate >= 0.5f && s.previousGate < 0.5f) {
    // Each phase lasts at least one frame (a "Speed" of 0 would make the ramp step infinite)
    // and at most half the line, so the forward phase never wraps onto its own recording.
    const float frames = block.Control(kSpeed) * block.context->rate;
    const int32_t longest = s.lineLength / 2;
    const int32_t length =
        frames >= static_cast<float>(longest) ? longest : std::max(static_cast<int32_t>(frames), 1);
    s.phaseLength = length;
    s.fadeStart = std::max(length - kFadeLength, 1);
    s.rampStep = 1.0f / static_cast<float>(length);
    s.ramp = 0.0f;
    s.readPosition = 0.0;
    s.writeIndex = 0;
    s.backward = false;
    s.counter = 0;
    s.gain = 1.0f;
    s.wet = 1.0f;
  }
  s.previousGate = gate;
  const float sweep = block.Control(kPitchSweep);

  const float* in = block.In(kIn);
  float* out = block.Out(kOut);
  const int32_t length = s.phaseLength;
  const int32_t fadeStart = s.fadeStart;
  Gesture g{.line = s.line.Data(),
            .mask = s.line.Mask(),
            .span = static_cast<double>(s.line.Size()),
            .position = s.readPosition,
            .writeIndex = s.writeIndex,
            .ramp = s.ramp,
            .gain = s.gain,
            .wet = s.wet};
  if (s.backward && s.counter >= length) {
    // Idle (the backward phase is over): every frame holds the wet part at 0 and puts the
    // read back to the start, so the output is the input; the ramp, the counter and the fade
    // in of the gain move on as frame by frame.
    if (out != in) std::copy(in, in + block.frames, out);
    const auto frames = static_cast<float>(block.frames);
    const float fadeInFrames = Clamp(static_cast<float>(kFadeLength - s.counter), 0.0f, frames);
    s.gain += fadeInFrames * kFadeStep;
    s.ramp -= frames * s.rampStep;
    s.counter += block.frames;
    s.wet = 0.0f;
    if (block.frames > 0) {
      g.position = 0.0;
      g.Advance(-(1.0f - s.ramp * sweep));
      s.readPosition = g.position;
    }
    return;
  }
  const float rampStep = s.rampStep;
  bool backward = s.backward;
  int32_t counter = s.counter;
  int32_t i = 0;
  while (i < block.frames) {
    const int32_t left = block.frames - i;
    if (!backward && counter < length) {
      // A run inside the forward phase: the gain stands before the fade start and falls
      // after it.
      const int32_t n =
          std::min(left, counter < fadeStart ? fadeStart - counter : length - counter);
      const float gainStep = counter < fadeStart ? 0.0f : -kFadeStep;
      g.Stretch<true>(in, out, i, n, rampStep, sweep, gainStep, 0.0f);
      counter += n;
      i += n;
    } else if (!backward) {
      // The turning point: the last forward frame.
      g.Stretch<true>(in, out, i, 1, rampStep, sweep, -kFadeStep, 0.0f);
      backward = true;
      counter = 1;
      ++i;
    } else if (counter < length) {
      // A run inside the backward phase: the gain rises over its first frames and the wet
      // part falls from the fade start on.
      int32_t n = std::min(left, length - counter);
      if (counter < kFadeLength) n = std::min(n, kFadeLength - counter);
      if (counter < fadeStart) n = std::min(n, fadeStart - counter);
      const float gainStep = counter < kFadeLength ? kFadeStep : 0.0f;
      const float wetStep = counter < fadeStart ? 0.0f : -kFadeStep;
      g.Stretch<false>(in, out, i, n, -rampStep, sweep, gainStep, wetStep);
      counter += n;
      i += n;
    } else {
      // The end of the gesture and the idle frames after it: the wet part is 0 and the read
      // goes back to the start.
      g.wet = 0.0f;
      g.position = 0.0;
      g.Stretch<false>(in, out, i, 1, -rampStep, sweep, counter < kFadeLength ? kFadeStep : 0.0f,
                       0.0f);
      ++counter;
      ++i;
    }
  }
  s.backward = backward;
  s.writeIndex = g.writeIndex;
  s.counter = counter;
  s.readPosition = g.position;
  s.ramp = g.ramp;
  s.gain = g.gain;
  s.wet = g.wet;
}

}  // namespace VDSP
