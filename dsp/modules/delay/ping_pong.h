// The ping-pong delays: one line fed with the mono sum of two inputs and read at three
// points, a feedback tap at the full delay and one output tap per channel. With the output
// taps spread apart (one at the full delay, the other at half of it) the echoes alternate
// between the channels. A-DelayPP feeds back through a soft clipper and a band-limiting
// one-pole pair; A-DelayPPComp adds a compander (the input sum divided by its envelope, each
// tap scaled by its own); A-DelayPPExt sends the clipped feedback tap out through "OutFeed"
// and filters what comes back through "InFeed". Feedback amount, taps and gains glide.
#pragma once

#include <cstdint>

#include "dsp/core/buffer_ring.h"
#include "dsp/modules/delay/audio_delays.h"
#include "dsp/modules/port_vocabulary.h"

namespace VDSP {

// What the delays with gliding taps and a filtered, clipped feedback path share (the
// ping-pong delays and the four-tap delay) beside their lines: the feedback tap, the ramped
// gains, the feedback amount ramped per block and smoothed by a 10 Hz one-pole, and the
// feedback filter pair.
struct TapFeedbackState : DelayTimingState {
  BlockGlide feedTap;  // samples
  BlockGlide wetGain;
  BlockGlide dryGain;
  BlockGlide feedRamp;
  float feedSmoothed = 0.0f;
  float smoothCoef = 0.0f;
  float denormalOffset = 1e-8f;
  FeedbackFilter filter;
};

// The longest delay at the context's rate, the smoother and the filter; the line is the
// caller's.
void PrepareTapFeedback(TapFeedbackState& state, const SongInfo& context);
// The taps at 5 samples are the caller's; the gains start at 1 (dry) and `wetStart`.
void ResetTapFeedback(TapFeedbackState& state, float wetStart) noexcept;
// The block's feedback ramp towards `feedback`, the filter coefficients (answering the loop
// gain 1 - lowCutCoef / 2 of the high-pass) and the denormal offset.
float BeginTapFeedbackBlock(TapFeedbackState& state, const VDSPBlock& block, float feedback,
                            float lowCut, float highCut) noexcept;
// The per-frame values of a block in locals, so that the loop keeps them in registers
// instead of reloading them after every store into the line.
struct TapFeedbackFrame {
  BlockGlide feedTap;
  BlockGlide wetGain;
  BlockGlide dryGain;
  BlockGlide feedRamp;
  float smoothCoef;
  float feed;
  FeedbackFilter filter;
  bool settled;

  explicit TapFeedbackFrame(const TapFeedbackState& s)
      : feedTap(s.feedTap),
        wetGain(s.wetGain),
        dryGain(s.dryGain),
        feedRamp(s.feedRamp),
        smoothCoef(s.smoothCoef),
        feed(s.feedSmoothed),
        filter(s.filter),
        // A ramp that stands still at a value the smoother can no longer move towards keeps
        // the smoothed amount where it is for the whole block.
        settled(s.feedRamp.step == 0.0f &&
                s.feedSmoothed + (s.feedRamp.start - s.feedSmoothed) * s.smoothCoef ==
                    s.feedSmoothed) {}
  // Advances the smoothed feedback amount to frame i and answers it.
  float Feed(int32_t i) noexcept {
    if (!settled) feed += (feedRamp.At(i) - feed) * smoothCoef;
    return feed;
  }
  // out[j] = Feed(first + j) for j = 0 .. count - 1.
  void Feeds(int32_t first, float* out, int32_t count) noexcept {
    if (settled) {
      for (int32_t j = 0; j < count; ++j) out[j] = feed;
      return;
    }
    for (int32_t j = 0; j < count; ++j) out[j] = Feed(first + j);
  }
};

// Frames of tap reads and line writes held at once on the stack.
inline constexpr int32_t kTapRun = 128;

// Writes frames first .. first + count - 1 (count at most kTapRun) of a loop whose feedback
// returns from outside: in[j] + feed x scale x the filtered inFeed[j], tiny values written as
// 0, at the indices after `newest` (the write index before the block). `in` and `inFeed`
// point at frame `first`. For a power-of-two line and a line of any length.
template <class Line>
void WriteReturnRun(Line& line, TapFeedbackFrame& frame, float scale, int32_t newest, int32_t first,
                    const float* in, const float* inFeed, int32_t count) noexcept;
// Stores the frame's running values back and settles the glides at the block's end.
void EndTapFeedbackBlock(TapFeedbackState& state, int32_t writeIndex,
                         const TapFeedbackFrame& frame) noexcept;

// The state the three ping-pong delays share.
struct PingPongState : TapFeedbackState {
  // The line holds the longest delay, the cubic's neighbours and one run of kTapRun frames:
  // a block whose taps reach back too far for the line to hold the whole block besides runs
  // as runs that write kTapRun frames, then read their taps.
  VBufferRing line;
  // Whether a block may write its frames before it reads its taps is decided against this
  // span, WritesFitBeforeReads(writeAheadSpan, longest, frames): the power-of-two size the
  // line had before it was sized exactly. The frame-by-frame order runs the feedback filter
  // with Run, the write-first order with RunBlock, which rounds differently, so every block
  // keeps the order, and the bits, it had.
  int32_t writeAheadSpan = 1;
  BlockGlide tapA;  // delay of "Out1", samples
  BlockGlide tapB;  // delay of "Out2", samples
  // The compander's envelopes (A-DelayPPComp only).
  float inEnvelope = 0.0f;
  float envelopeA = 0.0f;
  float envelopeB = 0.0f;
};

// Sizes and clears the line for the longest delay at the context's rate, with the tap
// feedback parts.
void PreparePingPong(PingPongState& state, const SongInfo& context);
// The samples of the line for delays up to maxDelay samples.
int32_t PingPongLineLength(float maxDelay) noexcept;

// The node side of the ping-pong delays: their state, prepared and reset alike; the wet gain
// starts at Module::kWetStart.
template <class Module>
class VPingPongDelay : public VTimeSyncedDelay<Module> {
 public:
  using ModuleBase = VPingPongDelay;
  using VTimeSyncedDelay<Module>::VTimeSyncedDelay;
  using State = PingPongState;
  static void PrepareState(State& state, const SongInfo& context) {
    PreparePingPong(state, context);
  }
  static void ResetState(State& state) noexcept {
    ResetTapFeedback(state, Module::kWetStart);
    state.tapA.value = 5.0f;
    state.tapB.value = 5.0f;
    state.inEnvelope = 0.0f;
    state.envelopeA = 0.0f;
    state.envelopeB = 0.0f;
  }
  // A reset keeps the line's samples; a restart clears them too, as Prepare does.
  static void RestartState(State& state) noexcept {
    state.line.Clear();
    ResetState(state);
  }
};

// The ports of A-DelayPP and A-DelayPPComp around the compander's "CompFreq".
#define VDSP_PING_PONG_PORTS(...)                                                                \
  kDelayTimePort, kDelaySyncPort,                                                                \
      ControlIn("Feedback", 0.5f, 0.0f, 1.5f, Shared<SharedConverter::kPercentage>),             \
      ControlIn("Spread", 1.0f, -1.0f, 1.0f, Shared<SharedConverter::kPercentage>),              \
      ControlIn("LowCut", 0.2f, 0.0f, 1.0f), ControlIn("HighCut", 0.8f, 0.0f, 1.0f),             \
      ControlIn("Smooth", 10.0f, 0.0f, 20.0f, Shared<SharedConverter::kFrequency>),              \
      __VA_ARGS__ ControlIn("Mix", 0.3f, 0.0f, 1.0f, Shared<SharedConverter::kMix>), port::kIn1, \
      port::kIn2, port::kOut1, port::kOut2

class VDelayPP : public VPingPongDelay<VDelayPP> {
  VDSP_MODULE(VDelayPP, "Tevrand/Delay/A-DelayPP")

  static constexpr PortSpec kPorts[] = {VDSP_PING_PONG_PORTS()};
  VDSP_INPUTS(kPorts, Feedback, Smooth, Mix)

  static constexpr float kWetStart = 1.0f;
  static void Render(State& state, const VDSPBlock& block) noexcept;
};

class VDelayPPComp : public VPingPongDelay<VDelayPPComp> {
  VDSP_MODULE(VDelayPPComp, "Tevrand/Delay/A-DelayPPComp")

  static constexpr PortSpec kPorts[] = {VDSP_PING_PONG_PORTS(
      ControlIn("CompFreq", 0.0f, -8.0f, 8.0f, Shared<SharedConverter::kFrequencyLog>), )};
  VDSP_INPUTS(kPorts, Feedback, Smooth, CompFreq, Mix)

  static constexpr float kWetStart = 1.0f;
  static void Render(State& state, const VDSPBlock& block) noexcept;
};

#undef VDSP_PING_PONG_PORTS

class VDelayPPExt : public VPingPongDelay<VDelayPPExt> {
  VDSP_MODULE(VDelayPPExt, "Tevrand/Delay/A-DelayPPExt")

  static constexpr PortSpec kPorts[] = {
      kDelayTimePort,
      kDelaySyncPort,
      ControlIn("Feed", 0.2f, -1.5f, 1.5f, Shared<SharedConverter::kPercentage>),
      ControlIn("Swing", 1.0f, -1.0f, 1.0f, Shared<SharedConverter::kPercentage>),
      ControlIn("LowCut", 0.2f, 0.0f, 1.0f),
      ControlIn("HighCut", 0.8f, 0.0f, 1.0f),
      ControlIn("Smooth", 0.0f, -4.0f, 4.0f, Shared<SharedConverter::kFrequencyLog>),
      ControlIn("Dry", 1.0f, 0.0f, 2.0f, Shared<SharedConverter::kAmp>),
      ControlIn("Wet", 0.8f, 0.0f, 2.0f, Shared<SharedConverter::kAmp>),
      port::kIn1,
      port::kIn2,
      AudioIn("InFeed"),
      port::kOut1,
      port::kOut2,
      AudioOut("OutFeed"),
  };
  VDSP_INPUTS(kPorts, Feed, Smooth)

  static constexpr float kWetStart = 0.0f;
  static void Render(State& state, const VDSPBlock& block) noexcept;
};

// The port indices the three share (the same places in each table).
namespace ping_pong {
inline constexpr int32_t kTime = InIndex(VDelayPP::kPorts, "Time");
inline constexpr int32_t kSync = InIndex(VDelayPP::kPorts, "Sync");
inline constexpr int32_t kSpread = InIndex(VDelayPP::kPorts, "Spread");
inline constexpr int32_t kLowCut = InIndex(VDelayPP::kPorts, "LowCut");
inline constexpr int32_t kHighCut = InIndex(VDelayPP::kPorts, "HighCut");
inline constexpr int32_t kIn1 = InIndex(VDelayPP::kPorts, "In1");
inline constexpr int32_t kIn2 = InIndex(VDelayPP::kPorts, "In2");
inline constexpr int32_t kOut1 = OutIndex(VDelayPP::kPorts, "Out1");
inline constexpr int32_t kOut2 = OutIndex(VDelayPP::kPorts, "Out2");
static_assert(kSpread == InIndex(VDelayPPExt::kPorts, "Swing"));
static_assert(kHighCut == InIndex(VDelayPPComp::kPorts, "HighCut"));
static_assert(kHighCut == InIndex(VDelayPPExt::kPorts, "HighCut"));
static_assert(kIn2 == InIndex(VDelayPPExt::kPorts, "In2"));
static_assert(kOut2 == OutIndex(VDelayPPExt::kPorts, "Out2"));
}  // namespace ping_pong

}  // namespace VDSP
