#include "dsp/modules/delay/ping_pong.h"

#include <algorithm>
#include <cmath>

namespace VDSP {

using namespace ping_pong;

void PrepareTapFeedback(TapFeedbackState& state, const SongInfo& context) {
  state.smoothCoef = context.period * 62.831856f;  // a 10 Hz one-pole
  state.maxDelay = MaxDelaySamples(context.rate);
  state.filter.Clear();
}

int32_t PingPongLineLength(float maxDelay) noexcept {
  // DelayLineLength holds every delay up to maxDelay with the cubic's neighbours; a run
  // writes kTapRun frames before its taps read, which may reach back that much further (and
  // a few samples more, for glides that round a little past their target).
  return DelayLineLength(maxDelay) + kTapRun + 4;
}

void PreparePingPong(PingPongState& state, const SongInfo& context) {
  PrepareTapFeedback(state, context);
  state.line.SetSizeCleared(PingPongLineLength(state.maxDelay));
  state.writeAheadSpan = VBufferPow2::SizeHolding(DelayLineLength(state.maxDelay));
}

void ResetTapFeedback(TapFeedbackState& state, float wetStart) noexcept {
  state.writeIndex = 0;
  state.feedTap.value = 5.0f;
  state.filter.Clear();
  state.wetGain.value = wetStart;
  state.dryGain.value = 1.0f;
  state.feedRamp.value = 0.0f;
  state.feedSmoothed = 0.0f;
  state.denormalOffset = 1e-8f;  // so that a reset voice renders the same again
}

float BeginTapFeedbackBlock(TapFeedbackState& s, const VDSPBlock& block, float feedback,
                            float lowCut, float highCut) noexcept {
  s.feedRamp.Begin(feedback, 1.0f, block.framesInv);
  s.denormalOffset = -s.denormalOffset;
  s.filter.lowState += s.denormalOffset;
  s.feedSmoothed += s.denormalOffset;
  return s.filter.SetCuts(lowCut, highCut);
}

void EndTapFeedbackBlock(TapFeedbackState& s, int32_t writeIndex,
                         const TapFeedbackFrame& frame) noexcept {
  s.writeIndex = writeIndex;
  s.feedSmoothed = frame.feed;
  s.filter = frame.filter;
  s.feedTap.End();
  s.feedRamp.End();
  s.dryGain.End();
  s.wetGain.End();
}

template <class Line>
void WriteReturnRun(Line& line, TapFeedbackFrame& f, float scale, int32_t newest, int32_t first,
                    const float* in, const float* inFeed, int32_t count) noexcept {
  float feeds[kTapRun];
  float run[kTapRun];
  f.Feeds(first, feeds, count);
  f.filter.RunBlock(inFeed, run, count);
  for (int32_t j = 0; j < count; ++j) run[j] = FlushTiny(feeds[j] * scale * run[j] + in[j]);
  line.WriteRun(newest + 1 + first, run, count);
}

template void WriteReturnRun(VBufferPow2& line, TapFeedbackFrame& f, float scale, int32_t newest,
                             int32_t first, const float* in, const float* inFeed,
                             int32_t count) noexcept;
template void WriteReturnRun(VBufferRing& line, TapFeedbackFrame& f, float scale, int32_t newest,
                             int32_t first, const float* in, const float* inFeed,
                             int32_t count) noexcept;

namespace {

// The block's set-up the three share: the feedback path, and the glides of the feedback tap
// to the full delay and of the output taps to their spread shares of it. Answers the loop
// gain of the high-pass.
float BeginPingPongBlock(PingPongState& s, const VDSPBlock& block, float shortest, float glideHz,
                         float feedback) noexcept {
  const float scale =
      BeginTapFeedbackBlock(s, block, feedback, block.Control(kLowCut), block.Control(kHighCut));
  const float d = BlockDelaySamples(s, block, block.Control(kTime), block.Control(kSync), shortest);
  const float half = block.Control(kSpread) * 0.5f;
  const float fraction = GlideFraction(glideHz, block.context->period, block.frames);
  s.feedTap.Begin(d, fraction, block.framesInv);
  s.tapA.Begin(std::fmin(Clamp(1.0f + half, 0.5f, 1.0f) * d, s.maxDelay), fraction,
               block.framesInv);
  s.tapB.Begin(std::fmin(Clamp(1.0f - half, 0.5f, 1.0f) * d, s.maxDelay), fraction,
               block.framesInv);
  return scale;
}

void EndPingPongBlock(PingPongState& s, int32_t writeIndex,
                      const TapFeedbackFrame& frame) noexcept {
  EndTapFeedbackBlock(s, writeIndex, frame);
  s.tapA.End();
  s.tapB.End();
}

// The frames a block writes before it reads their output taps, or 0 when it runs frame by
// frame. It writes first when its taps and its feedback tap never reach back to a sample the
// block writes later, judged against the span of the power-of-two line (writeAheadSpan) so
// that every block takes the order it took there. The whole block is written ahead where
// this line holds it as well (all but the longest delays); otherwise each run of kTapRun
// frames is written, then read, which the line holds at any delay (PingPongLineLength).
int32_t FramesWrittenAhead(const PingPongState& s, const TapFeedbackFrame& f,
                           const BlockGlide& tapA, const BlockGlide& tapB,
                           int32_t frames) noexcept {
  if (frames <= 0) return 0;
  const float longest =
      std::fmax(GlideLongest(f.feedTap, 0, frames),
                std::fmax(GlideLongest(tapA, 0, frames), GlideLongest(tapB, 0, frames)));
  if (!WritesFitBeforeReads(s.writeAheadSpan, longest, frames)) return 0;
  return WritesFitBeforeReads(s.line.Size(), longest, frames) ? frames : kTapRun;
}

// The output taps of frames first .. first + count - 1 after their samples are written
// (newest is the write index before the block): out = tap x wet + in x dry, each frame's
// inputs read before its outputs are written.
void MixTapRuns(const PingPongState& s, const TapFeedbackFrame& f, const BlockGlide& tapA,
                const BlockGlide& tapB, int32_t newest, const float* in1, const float* in2,
                float* out1, float* out2, int32_t first, int32_t count) noexcept {
  for (const int32_t end = first + count; first < end; first += kTapRun) {
    const int32_t run = std::min(kTapRun, end - first);
    float readsA[kTapRun];
    float readsB[kTapRun];
    ReadGlideBehind(s.line, newest + 1 + first, tapA, first, 0.0f, readsA, run);
    ReadGlideBehind(s.line, newest + 1 + first, tapB, first, 0.0f, readsB, run);
    for (int32_t j = 0; j < run; ++j) {
      const int32_t i = first + j;
      const float wet = f.wetGain.At(i);
      const float dry = f.dryGain.At(i);
      const float x1 = in1[i];
      const float x2 = in2[i];
      out1[i] = readsA[j] * wet + dry * x1;
      out2[i] = readsB[j] * wet + dry * x2;
    }
  }
}

// A-DelayPP and, with the compander, A-DelayPPComp: the feedback tap through the soft clipper
// (or the compander's input and clipper) and the filters into the line; the output taps mixed
// with the inputs by "Mix" (0 dry only, 0.5 both at full gain, 1 wet only).
template <class Module, bool kCompander>
void RenderMixedPingPong(PingPongState& s, const VDSPBlock& block) noexcept {
  const float scale = BeginPingPongBlock(s, block, 2.0f, block.Control(Module::kSmooth),
                                         Clamp(block.Control(Module::kFeedback), 0.0f, 1.5f));
  const float mix = block.Control(Module::kMix);
  s.dryGain.Begin(Clamp(2.0f - 2.0f * mix, 0.0f, 1.0f), 1.0f, block.framesInv);
  s.wetGain.Begin(Clamp(2.0f * mix, 0.0f, 1.0f), 1.0f, block.framesInv);
  float ac = 0.0f;
  if constexpr (kCompander) {
    ac = EnvelopeCoefficient(block.Control(VDelayPPComp::kCompFreq), block.context->period);
    s.inEnvelope += s.denormalOffset;
    s.envelopeA += s.denormalOffset;
    s.envelopeB += s.denormalOffset;
  }
  const float* in1 = block.In(kIn1);
  const float* in2 = block.In(kIn2);
  float* out1 = block.Out(kOut1);
  float* out2 = block.Out(kOut2);
  // Within the ring whatever set the index (a reset sets 0).
  int32_t w = s.line.Wrap(s.writeIndex);
  TapFeedbackFrame f(s);
  const BlockGlide tapA = s.tapA;
  const BlockGlide tapB = s.tapB;
  float inEnvelope = s.inEnvelope;
  float envelopeA = s.envelopeA;
  float envelopeB = s.envelopeB;
  // Without the compander, a block whose feedback tap reaches back past the whole block reads
  // only samples written before it: read the feedback first, write, then read the taps.
  if constexpr (!kCompander) {
    const int32_t frames = block.frames;
    const int32_t ahead = FramesWrittenAhead(s, f, tapA, tapB, frames);
    if (ahead > 0 &&
        GlideShortest(f.feedTap, 0, frames) - 1.0f >= static_cast<float>(frames) + 2.0f) {
      // Each run reads its feedback taps, clips and sums them with the inputs, filters the
      // run in one pass and writes it; the output taps are read once `ahead` frames are
      // written. No frame of the block reads a feedback sample the block writes.
      const int32_t newest = w;
      for (int32_t done = 0; done < frames; done += ahead) {
        const int32_t stretch = std::min(ahead, frames - done);
        for (int32_t first = done; first < done + stretch; first += kTapRun) {
          const int32_t count = std::min(kTapRun, done + stretch - first);
          float run[kTapRun];
          float feeds[kTapRun];
          ReadGlideBehind(s.line, newest + first, f.feedTap, first, -1.0f, run, count);
          f.Feeds(first, feeds, count);
          for (int32_t j = 0; j < count; ++j) {
            run[j] = SoftClip(run[j]) * feeds[j] + (in1[first + j] + in2[first + j]) * 0.5f;
          }
          f.filter.RunBlock(run, run, count);
          for (int32_t j = 0; j < count; ++j) run[j] *= scale;
          s.line.WriteRun(newest + 1 + first, run, count);
        }
        MixTapRuns(s, f, tapA, tapB, newest, in1, in2, out1, out2, done, stretch);
      }
      EndPingPongBlock(s, s.line.Wrap(newest + frames), f);
      return;
    }
  }
  for (int32_t i = 0; i < block.frames; ++i) {
    const float feed = f.Feed(i);
    const int32_t previous = w;
    w = s.line.Next(w);
    const float x1 = in1[i];
    const float x2 = in2[i];
    // The feedback tap is read before this frame's write.
    const float r = s.line.ReadBehind(previous, f.feedTap.At(i) - 1.0f);
    const float wet = f.wetGain.At(i);
    const float dry = f.dryGain.At(i);
    if constexpr (kCompander) {
      const float m = (x1 + x2) * 0.5f;
      inEnvelope += (std::fabs(m) - inEnvelope) * ac;
      const float u = m / (inEnvelope + 0.1f);
      s.line[w] = scale * f.filter.Run(CompandClip(u + feed * r));
      const float rA = s.line.ReadBehind(w, tapA.At(i));
      const float rB = s.line.ReadBehind(w, tapB.At(i));
      envelopeA += (std::fabs(rA) - envelopeA) * ac;
      envelopeB += (std::fabs(rB) - envelopeB) * ac;
      out1[i] = (envelopeA + 0.1f) * wet * rA + dry * x1;
      out2[i] = (envelopeB + 0.1f) * wet * rB + dry * x2;
    } else {
      s.line[w] = scale * f.filter.Run(SoftClip(r) * feed + (x1 + x2) * 0.5f);
      out1[i] = s.line.ReadBehind(w, tapA.At(i)) * wet + dry * x1;
      out2[i] = s.line.ReadBehind(w, tapB.At(i)) * wet + dry * x2;
    }
  }
  s.inEnvelope = inEnvelope;
  s.envelopeA = envelopeA;
  s.envelopeB = envelopeB;
  EndPingPongBlock(s, w, f);
}

}  // namespace

void VDelayPP::Render(State& s, const VDSPBlock& block) noexcept {
  RenderMixedPingPong<VDelayPP, false>(s, block);
}

void VDelayPPComp::Render(State& s, const VDSPBlock& block) noexcept {
  RenderMixedPingPong<VDelayPPComp, true>(s, block);
}

void VDelayPPExt::Render(State& s, const VDSPBlock& block) noexcept {
  const float scale = BeginPingPongBlock(s, block, ExternalLoopShortest(*block.context, s.maxDelay),
                                         FastPow2(block.Control(kSmooth) + 1.0f),
                                         Clamp(block.Control(kFeed), -1.5f, 1.5f));
  s.dryGain.Begin(CubeGain(block.Control(InIndex(kPorts, "Dry"))), 1.0f, block.framesInv);
  s.wetGain.Begin(CubeGain(block.Control(InIndex(kPorts, "Wet"))), 1.0f, block.framesInv);
  const float* in1 = block.In(kIn1);
  const float* in2 = block.In(kIn2);
  const float* inFeed = block.In(InIndex(kPorts, "InFeed"));
  float* out1 = block.Out(kOut1);
  float* out2 = block.Out(kOut2);
  float* outFeed = block.Out(OutIndex(kPorts, "OutFeed"));
  // Within the ring whatever set the index (a reset sets 0).
  int32_t w = s.line.Wrap(s.writeIndex);
  TapFeedbackFrame f(s);
  const BlockGlide tapA = s.tapA;
  const BlockGlide tapB = s.tapB;
  const int32_t ahead = FramesWrittenAhead(s, f, tapA, tapB, block.frames);
  if (ahead > 0) {
    // What is written does not depend on what is read: write `ahead` frames, then read them.
    // Every input sample of a frame is read before that frame's outputs are written, so
    // outputs wired straight back into inputs still read the last block.
    const int32_t newest = w;
    for (int32_t done = 0; done < block.frames; done += ahead) {
      const int32_t stretch = std::min(ahead, block.frames - done);
      for (int32_t first = done; first < done + stretch; first += kTapRun) {
        const int32_t count = std::min(kTapRun, done + stretch - first);
        float mono[kTapRun];
        for (int32_t j = 0; j < count; ++j) mono[j] = (in1[first + j] + in2[first + j]) * 0.5f;
        WriteReturnRun(s.line, f, scale, newest, first, mono, inFeed + first, count);
      }
      MixTapRuns(s, f, tapA, tapB, newest, in1, in2, out1, out2, done, stretch);
      ReadGlideBehind(s.line, newest + done, f.feedTap, done, -1.0f, outFeed + done, stretch);
      for (int32_t i = done; i < done + stretch; ++i) outFeed[i] = SoftClip(outFeed[i]);
    }
    EndPingPongBlock(s, s.line.Wrap(newest + block.frames), f);
    return;
  }
  for (int32_t i = 0; i < block.frames; ++i) {
    const float feed = f.Feed(i);
    const int32_t previous = w;
    w = s.line.Next(w);
    const float x1 = in1[i];
    const float x2 = in2[i];
    const float back = f.filter.Run(inFeed[i]);
    const float r = s.line.ReadBehind(previous, f.feedTap.At(i) - 1.0f);
    s.line[w] = FlushTiny((x1 + x2) * 0.5f + feed * scale * back);
    const float wet = f.wetGain.At(i);
    const float dry = f.dryGain.At(i);
    out1[i] = s.line.ReadBehind(w, tapA.At(i)) * wet + dry * x1;
    out2[i] = s.line.ReadBehind(w, tapB.At(i)) * wet + dry * x2;
    outFeed[i] = SoftClip(r);
  }
  EndPingPongBlock(s, w, f);
}

}  // namespace VDSP
