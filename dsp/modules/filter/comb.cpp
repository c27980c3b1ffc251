#include "dsp/modules/filter/comb.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/fast_math.h"
#include "dsp/engine/song_info.h"
#include "dsp/kernels/control_select.h"

namespace VDSP {

VDSP_IMPLEMENT_CONVERT_MODE(VFilterComb, ConvertMode, "+ve", "-ve")
VDSP_IMPLEMENT_CONVERT_MODE(VFilterCombExt, ConvertMode, "+ve", "-ve")

namespace comb {

namespace {

inline float AtLeastZero(float x) noexcept { return (std::fabs(x) + x) * 0.5f; }
inline float AtMostOne(float x) noexcept { return (x + 1.0f - std::fabs(x - 1.0f)) * 0.5f; }

// What a block of either comb works with.
struct BlockSetup {
  float drive;
  float k;  // the feedback path's high-pass coefficient
  float pmDepth;
  float fmDepth;
  bool modulated;
  float delayStep, feedbackStep, directStep, delayedStep;
};

// Reads the controls, flips the offset into the state and sets the ramps' steps.
BlockSetup BeginBlock(CombState& s, const VDSPBlock& block) noexcept {
  const SongInfo& context = *block.context;
  BlockSetup b{};
  const float drive = block.Control(kDrive);
  b.drive = AtLeastZero(drive * drive * drive);
  const bool positive = SelectItem(block.Control(kMode), 2) == 0;
  const float fb = 1.025f * FastSqrt(FastSqrt(AtLeastZero(block.Control(kRes))));
  const float g = FastRecip(1.0f + fb);
  const float pm = ClampBySums(block.Control(kPM), 0.0f, 1.0f);
  const float fm = ClampBySums(block.Control(kFM), 0.0f, 1.0f);
  b.pmDepth = 6.2831855f * pm * pm;
  b.fmDepth = 39.47842f * fm * fm;

  s.offset = -s.offset;
  s.delay += s.offset;
  s.line[s.writeIndex] += s.offset;
  s.dcState += s.offset;

  const float pitch = block.Control(kPitch);
  const float period = context.referenceFrequencyInv * context.rate * FastPow2(-pitch);
  const float delayTarget = positive ? period : period * 0.5f;
  const float feedback = positive ? fb : -fb;
  const float delayed = positive ? g * 0.5f : -g * 0.5f;
  const float direct = g * g * 0.5f;
  const float step = block.framesInv;
  b.delayStep = (delayTarget - s.delayTarget) * step;
  b.feedbackStep = (feedback - s.feedback) * step;
  b.directStep = (direct - s.directGain) * step;
  b.delayedStep = (delayed - s.delayedGain) * step;

  b.modulated = std::fabs(b.pmDepth) + std::fabs(b.fmDepth) >= 1e-6f;
  if (positive && !b.modulated) {
    // A cutoff that follows the pitch two octaves down.
    b.k = ClampBySums(context.referenceFrequency * context.period * FastPow2(pitch - 2.0f), 0.0f,
                      0.25f);
  } else {
    b.k = s.dcCoef;
  }
  return b;
}

// The line's cubic between samples (the third-order Lagrange read of the delay line) in single
// precision, for a position at or above 0.
inline float ReadCubic(const float* line, int32_t mask, float position) noexcept {
  const auto i = static_cast<int32_t>(position);
  const float x = position - static_cast<float>(i);
  const float a = line[(i - 1) & mask];
  const float b = line[i & mask];
  const float c = line[(i + 1) & mask];
  const float d = line[(i + 2) & mask];
  return b + x * (c - a * 0.33333334f - b * 0.5f - d * 0.16666667f +
                  x * ((a + c) * 0.5f - b + x * ((b - c) * 0.5f + (d - a) * 0.16666667f)));
}

// The end of a frame written at w, once its delayed sample r and the high-passed feedback hp
// are known: "Out" (the direct tap two samples late plus the delayed tap; kExt: summed in
// single precision, with the delayed tap on "OutFeed") and the driven, clipped loop value.
template <bool kExt>
inline void FinishFrame(float* line, int32_t mask, int32_t w, float x, float r, float hp,
                        float drive, float feedback, float direct, float delayed, float* out,
                        float* outFeed, int32_t i) noexcept {
  const float u = Clamp(x * drive, -2.0f, 2.0f);
  const float shaped = ((0.0625f * std::fabs(u) - 0.25f) * u * u + 1.0f) * u;
  const float old = line[(w - 2) & mask];
  if constexpr (kExt) {
    const float feed = r * delayed;
    out[i] = old * direct + feed;
    outFeed[i] = feed;
  } else {
    out[i] =
        static_cast<float>(static_cast<double>(r) * delayed + static_cast<double>(old) * direct);
  }
  const float q = Clamp(shaped + feedback * hp, -1.5f, 1.5f);
  line[w] = q - 0.14814815f * q * q * q;
}

// One block of a comb. kExt: the delay is held at or above minDelay, "Out" is summed in
// single precision and "OutFeed" carries the delayed path.
template <bool kModulated, bool kExt>
void RunLoop(CombState& s, const BlockSetup& b, const float* in, const float* mod, float* out,
             float* outFeed, float minDelay, int32_t frames) noexcept {
  const int32_t mask = s.line.Mask();
  const int32_t size = s.line.Size();
  const float maxDelay = static_cast<float>(s.maxDelay);
  float delayTarget = s.delayTarget;
  float delay = s.delay;
  float feedback = s.feedback;
  float direct = s.directGain;
  float delayed = s.delayedGain;
  float dcState = s.dcState;
  float pmLast = s.pmLast;
  int32_t w = s.writeIndex;
  // The block's constants in locals: the line's stores could otherwise alias them, and every
  // sample would read them again.
  const float smoothCoef = s.smoothCoef;
  const float delayStep = b.delayStep;
  const float feedbackStep = b.feedbackStep;
  const float directStep = b.directStep;
  const float delayedStep = b.delayedStep;
  const float pmDepth = b.pmDepth;
  const float fmDepth = b.fmDepth;
  const float drive = b.drive;
  const float k = b.k;
  float* line = s.line.Data();
  for (int32_t i = 0; i < frames; ++i) {
    delayTarget += delayStep;
    w = (w + 1) & mask;
    delay += smoothCoef * (delayTarget - delay);
    feedback += feedbackStep;
    direct += directStep;
    delayed += delayedStep;
    float d = delay;
    if constexpr (kModulated) {
      const float m = mod[i];
      const float pm = pmDepth * m;
      d = ((delay + pm) - pmLast) + (delay * m) * fmDepth;
      pmLast = pm;
    }
    const float held = Clamp(d, minDelay, maxDelay);
    // One line length ahead keeps the position at or above 0 (held <= size - 2).
    const float r = ReadCubic(line, mask, static_cast<float>(w + size) - held - 2.0f);
    const float hp = r - dcState;
    dcState += k * hp;
    FinishFrame<kExt>(line, mask, w, in[i], r, hp, drive, feedback, direct, delayed, out, outFeed,
                      i);
  }
  s.delayTarget = delayTarget;
  s.delay = delay;
  s.feedback = feedback;
  s.directGain = direct;
  s.delayedGain = delayed;
  s.dcState = dcState;
  s.pmLast = pmLast;
  s.writeIndex = w;
}

// Frames of loop reads held at once on the stack.
constexpr int32_t kReadRun = 128;

// The shortest held delay that runs as RunSteadyLoop: shorter loops read samples of the same
// run too soon for runs to pay.
constexpr float kShortestSteadyDelay = 16.0f;

// True when the block's delay stands still: no modulation, no ramp that moves the target, and a
// smoothed delay that no longer moves towards it. Every frame then reads the line at the same
// distance behind its write, with the same cubic weights.
bool DelayHolds(const CombState& s, const BlockSetup& b, float minDelay) noexcept {
  // A ramp step too small to move the target (what is left after a ramp's rounding) leaves
  // it where it is at every frame.
  if (b.modulated || s.delayTarget + b.delayStep != s.delayTarget) return false;
  if (s.delay + s.smoothCoef * (s.delayTarget - s.delay) != s.delay) return false;
  return Clamp(s.delay, minDelay, static_cast<float>(s.maxDelay)) >= kShortestSteadyDelay;
}

// RunLoop for a block whose delay holds (DelayHolds): the loop's reads of a run of frames reach
// back past the run, so each run reads all its delayed samples first with one set of cubic
// weights, and the per-frame chain is only the high-pass, the gains and the write.
template <bool kExt>
void RunSteadyLoop(CombState& s, const BlockSetup& b, const float* in, float* out, float* outFeed,
                   float minDelay, int32_t frames) noexcept {
  const int32_t mask = s.line.Mask();
  const float held = Clamp(s.delay, minDelay, static_cast<float>(s.maxDelay));
  // Frame j of a run reads held + 1 samples behind the newest sample written before it;
  // its four samples lie before the run while the run is at most floor(held) frames long.
  const int32_t longestRun = std::min(kReadRun, static_cast<int32_t>(held));
  float feedback = s.feedback;
  float direct = s.directGain;
  float delayed = s.delayedGain;
  float dcState = s.dcState;
  int32_t w = s.writeIndex;
  const float feedbackStep = b.feedbackStep;
  const float directStep = b.directStep;
  const float delayedStep = b.delayedStep;
  const float drive = b.drive;
  const float k = b.k;
  const float keep = 1.0f - k;
  float* line = s.line.Data();
  for (int32_t first = 0; first < frames; first += longestRun) {
    const int32_t count = std::min(longestRun, frames - first);
    float reads[kReadRun];
    s.line.ReadBehindRun(w, held + 1.0f, reads, count);
    for (int32_t j = 0; j < count; ++j) {
      const int32_t i = first + j;
      w = (w + 1) & mask;
      feedback += feedbackStep;
      direct += directStep;
      delayed += delayedStep;
      const float r = reads[j];
      const float hp = r - dcState;
      // The high-pass's low-pass as s = (1 - k) s + k r: one multiply and one add from one
      // frame to the next.
      dcState = dcState * keep + k * r;
      FinishFrame<kExt>(line, mask, w, in[i], r, hp, drive, feedback, direct, delayed, out, outFeed,
                        i);
    }
  }
  s.feedback = feedback;
  s.directGain = direct;
  s.delayedGain = delayed;
  s.dcState = dcState;
  s.writeIndex = w;
}

template <bool kExt>
void RenderComb(CombState& s, const VDSPBlock& block, float* outFeed, float minDelay) noexcept {
  const BlockSetup b = BeginBlock(s, block);
  const float* in = block.In(kIn);
  const float* mod = block.In(kModIn);
  float* out = block.Out(0);
  if (DelayHolds(s, b, minDelay)) {
    RunSteadyLoop<kExt>(s, b, in, out, outFeed, minDelay, block.frames);
  } else if (b.modulated) {
    RunLoop<true, kExt>(s, b, in, mod, out, outFeed, minDelay, block.frames);
  } else {
    RunLoop<false, kExt>(s, b, in, mod, out, outFeed, minDelay, block.frames);
  }
}

}  // namespace

void Prepare(CombState& s, const SongInfo& context) {
  const float length = context.rate * 0.05f;
  const float atLeastTwo = length > 2.0f ? length : 2.0f;
  s.line.SetSizeCleared(FloorToInt(atLeastTwo + 0.25f));
  s.maxDelay = s.line.Size() - 2;
  s.smoothCoef = AtMostOne(context.period * 376.99112f);
  s.dcCoef = AtMostOne(context.period * 125.66371f);
}

void Reset(CombState& s) noexcept {
  s.line.Clear();
  s.offset = 1e-8f;  // so that a reset voice renders the same again
  s.delayTarget = 1.0f;
  s.delay = 1.0f;
  s.feedback = 0.0f;
  s.directGain = 1.0f;
  s.delayedGain = 1.0f;
  s.dcState = 0.0f;
  s.pmLast = 0.0f;
}

}  // namespace comb

void VFilterComb::Render(State& s, const VDSPBlock& block) noexcept {
  comb::RenderComb<false>(s, block, nullptr, 0.0f);
}

void VFilterCombExt::Render(State& s, const VDSPBlock& block) noexcept {
  // Never shorter than the engine's largest block, and never past the line: a block longer
  // than the line holds the delay at the line's length.
  const float largest = static_cast<float>(block.context->bufferFrames);
  const float maxDelay = static_cast<float>(s.maxDelay);
  const float minDelay = largest < maxDelay ? largest : maxDelay;
  comb::RenderComb<true>(s, block, block.Out(kOutFeed), minDelay);
}

}  // namespace VDSP
