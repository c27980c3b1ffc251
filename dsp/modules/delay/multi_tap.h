// The four-tap delay A-DelayMulti4Ext: a mono line read at four output taps, each at a share
// ("Scale1" .. "Scale4") of one delay time, and at a feedback tap at the full delay, which
// leaves soft-clipped through "OutFeed"; what returns through "InFeed" is band-limited and
// scaled by the feedback amount before it joins the input. Taps, gains and the feedback
// amount glide as in A-DelayPPExt.
#pragma once

#include <cstdint>

#include "dsp/modules/delay/ping_pong.h"
#include "dsp/modules/port_vocabulary.h"

namespace VDSP {

class VDelayMulti4Ext : public VTimeSyncedDelay<VDelayMulti4Ext> {
  VDSP_MODULE(VDelayMulti4Ext, "Tevrand/Delay/A-DelayMulti4Ext")

  static constexpr PortSpec kPorts[] = {
      kDelayTimePort,
      kDelaySyncPort,
      ControlIn("Feed", 0.2f, -1.5f, 1.5f, Shared<SharedConverter::kPercentage>),
      ControlIn("Scale1", 0.3333f, 0.0f, 1.0f, Shared<SharedConverter::kPercentage>),
      ControlIn("Scale2", 0.5f, 0.0f, 1.0f, Shared<SharedConverter::kPercentage>),
      ControlIn("Scale3", 0.6666f, 0.0f, 1.0f, Shared<SharedConverter::kPercentage>),
      ControlIn("Scale4", 1.0f, 0.0f, 1.0f, Shared<SharedConverter::kPercentage>),
      ControlIn("LowCut", 0.2f, 0.0f, 1.0f),
      ControlIn("HighCut", 0.8f, 0.0f, 1.0f),
      ControlIn("Smooth", 0.0f, -4.0f, 4.0f, Shared<SharedConverter::kFrequencyLog>),
      ControlIn("Dry", 0.0f, 0.0f, 2.0f, Shared<SharedConverter::kAmp>),
      ControlIn("Wet", 1.0f, 0.0f, 2.0f, Shared<SharedConverter::kAmp>),
      port::kIn,
      AudioIn("InFeed"),
      port::kOut1,
      port::kOut2,
      AudioOut("Out3"),
      AudioOut("Out4"),
      AudioOut("OutFeed"),
  };
  VDSP_INPUTS(kPorts, Time, Sync, Feed, Scale1, LowCut, HighCut, Smooth, Dry, Wet, In, InFeed)
  VDSP_OUTPUTS(kPorts, Out1, OutFeed)
  static constexpr int32_t kTaps = 4;

  struct State : TapFeedbackState {
    VBufferPow2 line;
    BlockGlide taps[kTaps];  // delays of "Out1" .. "Out4", samples
  };
  static void PrepareState(State& state, const SongInfo& context) {
    PrepareTapFeedback(state, context);
    state.line.SetSizeCleared(DelayLineLength(state.maxDelay));
  }
  static void ResetState(State& state) noexcept;
  // A reset keeps the line's samples; a restart clears them too, as Prepare does.
  static void RestartState(State& state) noexcept {
    state.line.Clear();
    ResetState(state);
  }
  static void Render(State& state, const VDSPBlock& block) noexcept;
};

}  // namespace VDSP
