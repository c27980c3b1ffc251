// The feedback loops of the delays over a minute of sound: any finite input and any feedback
// in range give finite output, bounded wherever the loop loses energy; after the input stops
// the tails die into silence without ever passing through subnormal numbers (rendered with
// flush-to-zero off, as a host might call).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "dsp/harness/module_conformance.h"
#include "dsp/harness/module_harness.h"
#include "dsp/modules/delay/audio_delays.h"
#include "dsp/modules/delay/control_delays.h"
#include "dsp/modules/delay/delay_test_support.h"
#include "dsp/modules/delay/grain_delay.h"
#include "dsp/modules/delay/ping_pong.h"

namespace VDSP::delay_test {
namespace {

using harness::ModuleHarness;

struct LoopCase {
  const char* name;
  std::function<VDSPNode*()> make;
  const char* feedInput;
  float feed;
  // Largest output magnitude allowed for inputs within -1 .. 1 (0: only finite).
  float bound;
};

const LoopCase kLoops[] = {
    {"A-DelayFeed", [] { return new VDelayFeed(); }, "Feed", 0.9f, 10.0f},
    {"A-DelayFeed", [] { return new VDelayFeed(); }, "Feed", -0.9f, 10.0f},
    {"A-DelayFeed", [] { return new VDelayFeed(); }, "Feed", 1.0f, 0.0f},
    {"A-DelayFeedComp", [] { return new VDelayFeedComp(); }, "Feed", 1.0f, 1.1f},
    {"A-DelayFeedComp", [] { return new VDelayFeedComp(); }, "Feed", -1.0f, 1.1f},
    {"A-DelayPP", [] { return new VDelayPP(); }, "Feedback", 1.5f, 3.0f},
    {"A-DelayPPComp", [] { return new VDelayPPComp(); }, "Feedback", 1.5f, 3.0f},
    {"A-DelayGrain", [] { return new VDelayGrain(); }, "DlyFeed", 0.9f, 10.0f},
    {"A-DelayGrain", [] { return new VDelayGrain(); }, "DlyFeed", -1.0f, 0.0f},
};

class DelayLoopTest : public ::testing::Test {
 protected:
  harness::SharedBuffersScope m_buffers;
};

// A minute of loud noise through the shortest loop each module allows (most recirculations).
TEST_F(DelayLoopTest, AMinuteOfNoiseStaysFiniteAndBounded) {
  constexpr int32_t kFrames = 44100 * 60;
  const std::vector<float> noise = harness::TestSignal(kFrames, 5);
  for (const LoopCase& c : kLoops) {
    ModuleHarness h(c.make(), {.maxBlockFrames = 512});
    h.SetControl("Sync", 0.0f);
    h.SetControl("Time", -6.0f);
    h.SetControl("DlyTime", 0.0f);
    h.SetControl("GrainPos", 0.0f);
    h.SetControl(c.feedInput, c.feed);
    for (int32_t in = 0; in < h.Node()->GetAudioInCount(); ++in) h.SetAudioInput(in, noise);
    const auto out = h.Render(kFrames, 512);
    EXPECT_EQ(harness::FirstNonFinite(out), "") << c.name << " feed " << c.feed;
    if (c.bound > 0.0f) {
      EXPECT_EQ(harness::FirstLoud(out, c.bound), "") << c.name << " feed " << c.feed;
    }
  }
}

// An impulse, then silence: with flush-to-zero off no output or line sample is ever
// subnormal, and the tail ends near silence.
TEST_F(DelayLoopTest, TailsEndInSilenceWithoutSubnormalNumbers) {
  constexpr int32_t kFrames = 44100 * 20;
  for (const LoopCase& c : kLoops) {
    if (std::fabs(c.feed) >= 1.0f && c.bound == 0.0f) continue;           // no loss: no tail to end
    if (std::string(c.name).find("Comp") != std::string::npos) continue;  // clipped at unity
    ModuleHarness h(c.make(), {.maxBlockFrames = 256, .flushDenormals = false});
    h.SetControl("Sync", 0.0f);
    h.SetAllVoicesControl(0, -20.0f);  // "Time" (or "DlyTime"): the shortest delay
    h.SetControl(c.feedInput, std::fmin(std::fabs(c.feed), 0.9f));
    for (int32_t in = 0; in < h.Node()->GetAudioInCount(); ++in) {
      h.SetAudioInput(in, Impulse(64, 10));
    }
    const auto out = h.Render(kFrames, 256);
    float tail = 0.0f;
    for (const auto& output : out.audio) {
      const auto& y = output[0];
      ASSERT_EQ(FirstSubnormal(y), "") << c.name;
      for (int32_t i = kFrames - 4410; i < kFrames; ++i) tail = std::fmax(tail, std::fabs(y[i]));
    }
    EXPECT_LT(tail, 1e-6f) << c.name;
  }
}

TEST_F(DelayLoopTest, LinesHoldNoSubnormalNumbersAfterATail) {
  ModuleHarness h(new VDelayFeed(), {.maxBlockFrames = 256, .flushDenormals = false});
  h.SetAllVoicesControl(VDelayFeed::kTime, -20.0f);
  h.SetControl("Sync", 0.0f);
  h.SetControl(VDelayFeed::kFeed, 0.5f);
  h.SetAudioInput(VDelayFeed::kIn, Impulse(64, 10));
  h.Render(44100, 256);
  const auto& line = StateOf<VDelayFeed>(h).line;
  EXPECT_EQ(FirstSubnormal({line.Data(), static_cast<size_t>(line.Size())}), "");
  // The newest second of the line (written after the tail died) holds exact zeros.
  for (int32_t i = 1; i <= 40000; ++i) ASSERT_EQ(line[44100 - i], 0.0f) << i;
}

TEST_F(DelayLoopTest, FeedbackBeyondItsRangeFromAConnectionIsLimited) {
  const struct {
    const char* name;
    std::function<VDSPNode*()> make;
    int32_t feedInput;
  } cases[] = {
      {"A-DelayFeed", [] { return new VDelayFeed(); }, VDelayFeed::kFeed},
      {"A-DelayFeedComp", [] { return new VDelayFeedComp(); }, VDelayFeedComp::kFeed},
      {"A-DelayGrain", [] { return new VDelayGrain(); }, VDelayGrain::kDlyFeed},
  };
  for (const auto& c : cases) {
    for (const float feed : {5.0f, -5.0f}) {
      ModuleHarness h(c.make(), {.maxBlockFrames = 256});
      h.SetControl("Sync", 0.0f);
      h.SetAllVoicesControl(0, -20.0f);
      h.SetAllVoicesControl(c.feedInput, feed);
      h.SetAudioInput(0, Impulse(64, 10));
      const auto out = h.Render(44100, 256);
      EXPECT_EQ(harness::FirstLoud(out, 1.0f), "") << c.name << " feed " << feed;
    }
  }
}

}  // namespace
}  // namespace VDSP::delay_test
