// The four-tap delay A-DelayMulti4Ext: a mono line read at four output taps, each at a share
// ("Scale1" .. "Scale4") of one delay time, and at a feedback tap at the full delay, which
// leaves soft-clipped through "OutFeed"; what returns through "InFeed" is band-limited and
// scaled by the feedback amount before it joins the input. Taps, gains and the feedback
// amount glide as in A-DelayPPExt.
#pragma once

#include <cstdint>

#include "dsp/modules/delay/ping_pong.h"

namespace VDSP {

class VDelayMulti4Ext : public VTimeSyncedDelay<VDelayMulti4Ext> {
  VDECLARE_CLASS(VDelayMulti4Ext)

  static constexpr const char* kClassID = "Tevrand/Delay/A-DelayMulti4Ext";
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
      AudioIn("In"),
      AudioIn("InFeed"),
      AudioOut("Out1"),
      AudioOut("Out2"),
      AudioOut("Out3"),
      AudioOut("Out4"),
      AudioOut("OutFeed"),
  };
  static constexpr int32_t kTime = InIndex(kPorts, "Time");
  static constexpr int32_t kSync = InIndex(kPorts, "Sync");
  static constexpr int32_t kFeed = InIndex(kPorts, "Feed");
  static constexpr int32_t kScale1 = InIndex(kPorts, "Scale1");
  static constexpr int32_t kLowCut = InIndex(kPorts, "LowCut");
  static constexpr int32_t kHighCut = InIndex(kPorts, "HighCut");
  static constexpr int32_t kSmooth = InIndex(kPorts, "Smooth");
  static constexpr int32_t kDry = InIndex(kPorts, "Dry");
  static constexpr int32_t kWet = InIndex(kPorts, "Wet");
  static constexpr int32_t kIn = InIndex(kPorts, "In");
  static constexpr int32_t kInFeed = InIndex(kPorts, "InFeed");
  static constexpr int32_t kOut1 = OutIndex(kPorts, "Out1");
  static constexpr int32_t kOutFeed = OutIndex(kPorts, "OutFeed");
  static constexpr int32_t kTaps = 4;

  struct State : TapFeedbackState {
    BlockGlide taps[kTaps];  // delays of "Out1" .. "Out4", samples
  };
  static void PrepareState(State& state, const SongInfo& context) {
    PrepareTapFeedback(state, context);
  }
  static void ResetState(State& state) noexcept;
  static void Render(State& state, const VDSPBlock& block) noexcept;

  VDelayMulti4Ext() : VTimeSyncedDelay(GetClass()) { Init(); }
};

}  // namespace VDSP
