/*
 * Renders four output taps and a feedback tap from one line. Each block first sets glide targets
 * in the state, then renders from local copies, and last ends the glides and stores the write
 * index and filter. If the line can take the whole block without overwriting samples the longest
 * tap still needs, writing and reading run as separate passes; otherwise each frame is written and
 * read in turn.
 */
#include "dsp/modules/delay/multi_tap.h"

#include <algorithm>
#include <cmath>

namespace VDSP {

void VDelayMulti4Ext::ResetState(State& state) noexcept {
  // The wet gain starts at 0 and the dry gain at 1, so the first block after a reset ramps the
  // taps in.
  ResetTapFeedback(state, 0.0f);
  for (BlockGlide& tap : state.taps) tap.value = 5.0f;
}

void VDelayMulti4Ext::Render(State& s, const VDSPBlock& block) noexcept {
  const SongInfo& context = *block.context;
  const float d = BlockDelaySamples(s, block, block.Control(kTime), block.Control(kSync),
                                    ExternalLoopShortest(context, s.maxDelay));
  const float fraction =
      GlideFraction(FastPow2(block.Control(kSmooth) + 1.0f), context.period, block.frames);
  // A tap lies between the write position (share 0) and the longest delay, whatever share a
  // connection asks for.
  for (int32_t k = 0; k < kTaps; ++k) {
    // The ports "Scale1" to "Scale4" must stay adjacent and in order for this index. A share of
    // 0.5 with d at 24000 samples puts the tap 12000 behind.
    const float share = block.Control(kScale1 + k);
    s.taps[k].Begin(Clamp(share * d, 0.0f, s.maxDelay), fraction, block.framesInv);
  }
  s.feedTap.Begin(d, fraction, block.framesInv);
  const float scale = BeginTapFeedbackBlock(s, block, Clamp(block.Control(kFeed), -1.5f, 1.5f),
                                            block.Control(kLowCut), block.Control(kHighCut));
  s.dryGain.Begin(CubeGain(block.Control(kDry)), 1.0f, block.framesInv);
  s.wetGain.Begin(CubeGain(block.Control(kWet)), 1.0f, block.framesInv);

  const float* in = block.In(kIn);
  const float* inFeed = block.In(kInFeed);
  float* out[kTaps];
  for (int32_t k = 0; k < kTaps; ++k) out[k] = block.Out(kOut1 + k);
  float* outFeed = block.Out(kOutFeed);
  const int32_t mask = s.line.Mask();
  int32_t w = s.writeIndex;
  // Built only after the glides have begun, because it takes over the block's feedback state;
  // EndTapFeedbackBlock puts its filter and smoothed feedback back.
  TapFeedbackFrame f(s);
  BlockGlide taps[kTaps];
  float longest = GlideLongest(f.feedTap, 0, std::max(block.frames, 1));
  for (int32_t k = 0; k < kTaps; ++k) {
    taps[k] = s.taps[k];
    longest = std::fmax(longest, GlideLongest(taps[k], 0, std::max(block.frames, 1)));
  }
  if (block.frames > 0 && WritesFitBeforeReads(s.line, longest, block.frames)) {
    // What is written does not depend on what is read: write the block, then read the taps
    // in runs. Every input sample of a frame is read before that frame's outputs are
    // written, so outputs wired straight back into inputs still read the last block.
    const int32_t newest = w;
    // Runs go in ascending order, since the filter carries its state from one to the next.
    for (int32_t first = 0; first < block.frames; first += kTapRun) {
      const int32_t count = std::min(kTapRun, block.frames - first);
      WriteReturnRun(s.line, f, scale, newest, first, in + first, inFeed + first, count);
    }
    // The same index the frame-by-frame loop would end on.
    w = (newest + block.frames) & mask;
    for (int32_t first = 0; first < block.frames; first += kTapRun) {
      const int32_t count = std::min(kTapRun, block.frames - first);
      float reads[kTaps][kTapRun];
      for (int32_t k = 0; k < kTaps; ++k) {
        ReadGlideBehind(s.line, newest + 1 + first, taps[k], first, 0.0f, reads[k], count);
      }
      for (int32_t j = 0; j < count; ++j) {
        const int32_t i = first + j;
        const float wet = f.wetGain.At(i);
        const float dry = f.dryGain.At(i) * in[i];
        for (int32_t k = 0; k < kTaps; ++k) out[k][i] = reads[k][j] * wet + dry;
      }
    }
    // Offset -1 starts the read one frame before the one being written, matching the ReadBehind(w
    // - 1, delay - 1) of the other branch.
    ReadGlideBehind(s.line, newest, f.feedTap, 0, -1.0f, outFeed, block.frames);
    for (int32_t i = 0; i < block.frames; ++i) outFeed[i] = SoftClip(outFeed[i]);
  } else {
    // Here the feedback tap is read before the frame's write and the output taps after it, so a
    // share of 0 returns the sample just written.
    for (int32_t i = 0; i < block.frames; ++i) {
      const float feed = f.Feed(i);
      w = (w + 1) & mask;
      const float x = in[i];
      const float back = f.filter.Run(inFeed[i]);
      const float r = s.line.ReadBehind(w - 1, f.feedTap.At(i) - 1.0f);
      s.line[w] = FlushTiny(feed * scale * back + x);
      const float wet = f.wetGain.At(i);
      const float dry = f.dryGain.At(i) * x;
      for (int32_t k = 0; k < kTaps; ++k) {
        out[k][i] = s.line.ReadBehind(w, taps[k].At(i)) * wet + dry;
      }
      outFeed[i] = SoftClip(r);
    }
  }
  for (BlockGlide& tap : s.taps) tap.End();
  EndTapFeedbackBlock(s, w, f);
}

}  // namespace VDSP
