// What every delay of the folder shares: registration, the node's own time converter, lines
// sized from the rate, the shortest delay of the externally fed ones, glides without clicks,
// bounded loops and tails that end in silence rather than in subnormal numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "dsp/engine/convert_time_beat.h"
#include "dsp/engine/shared_converters.h"
#include "dsp/harness/module_harness.h"
#include "dsp/modules/delay/audio_delays.h"
#include "dsp/modules/delay/control_delays.h"
#include "dsp/modules/delay/delay_test_support.h"
#include "dsp/modules/delay/grain_delay.h"
#include "dsp/modules/delay/multi_tap.h"
#include "dsp/modules/delay/ping_pong.h"
#include "dsp/modules/registry.h"

namespace VDSP::delay_test {
namespace {

using harness::ModuleHarness;

class DelayFamilyTest : public ::testing::Test {
 protected:
  harness::SharedBuffersScope m_buffers;
};

TEST_F(DelayFamilyTest, EveryClassIsRegisteredUnderDelay) {
  const std::vector<std::string> expected = {
      "Tevrand/Delay/C-Delay",       "Tevrand/Delay/C-DelayFeed",      "Tevrand/Delay/A-Delay",
      "Tevrand/Delay/A-DelayFeed",   "Tevrand/Delay/A-DelayFeedComp",  "Tevrand/Delay/A-DelayExt",
      "Tevrand/Delay/A-DelayGrain",  "Tevrand/Delay/A-DelayMulti4Ext", "Tevrand/Delay/A-DelayPP",
      "Tevrand/Delay/A-DelayPPComp", "Tevrand/Delay/A-DelayPPExt"};
  EXPECT_EQ(ClassIDs(DelayModuleClasses()), expected);
}

// The node's own converter shows "Time" in the mode of its own "Sync", also in a copy.
TEST_F(DelayFamilyTest, EachNodeOwnsItsTimeConverter) {
  auto* a = new VDelayPP();
  auto* b = new VDelayPP();
  VDSPPortControlIn* timeA = a->GetControlIn(ping_pong::kTime);
  EXPECT_NE(timeA->GetConverter(), b->GetControlIn(ping_pong::kTime)->GetConverter());
  EXPECT_EQ(timeA->GetConverter(), a->GetTimeConverter());
  EXPECT_EQ(a->GetControlIn(ping_pong::kSync)->GetConverter(),
            VConvertTimeBeat::ConvertMode::GetShared());
  auto text = [](VDSPPortControlIn* in) {
    char buffer[64];
    in->FormatValue(0.0f, buffer, sizeof(buffer));
    return std::string(buffer);
  };
  a->GetControlIn(ping_pong::kSync)->SetValue(1.0f);
  const std::string beats = text(timeA);
  a->GetControlIn(ping_pong::kSync)->SetValue(0.0f);
  const std::string seconds = text(timeA);
  EXPECT_NE(beats, seconds);
  auto* copy = static_cast<VDelayPP*>(a->Copy());
  VDSPPortControlIn* timeCopy = copy->GetControlIn(ping_pong::kTime);
  EXPECT_EQ(timeCopy->GetConverter(), copy->GetTimeConverter());
  copy->GetControlIn(ping_pong::kSync)->SetValue(1.0f);
  EXPECT_EQ(text(timeCopy), beats);
  EXPECT_EQ(text(timeA), seconds);
  a->Release();
  copy->Release();
  b->Release();
}

// A ping-pong line holds two seconds, the cubic's neighbours and one run of taps written
// before they are read (kTapRun and 4 samples), and no more: at 44.1 and 96 kHz 353,336 and
// 768,536 bytes, where the power-of-two line took 524,288 and 1,048,576. Blocks still write
// before they read within the span of that power of two.
TEST_F(DelayFamilyTest, LinesHoldTwoSecondsAtTheProcessingRate) {
  const struct {
    float rate;
    int32_t size;
    int32_t span;
  } cases[] = {{44100, 88334, 131072},
               {48000, 96134, 131072},
               {96000, 192134, 262144},
               {192000, 384134, 524288},
               {32768, 65670, 131072}};  // 2 x rate a power of two: the guard samples need more
  for (const auto& c : cases) {
    ModuleHarness h(new VDelayPP(), {.sampleRate = c.rate, .voices = 2});
    const PingPongState& s = StateOf<VDelayPP>(h, 1);
    EXPECT_EQ(s.line.Size(), c.size) << c.rate;
    EXPECT_EQ(s.line.Size(), DelayLineLength(2.0f * c.rate) + kTapRun + 4) << c.rate;
    EXPECT_EQ(s.line.Bytes(), sizeof(float) * static_cast<size_t>(c.size)) << c.rate;
    EXPECT_EQ(s.writeAheadSpan, c.span) << c.rate;
    EXPECT_EQ(s.maxDelay, 2.0f * c.rate) << c.rate;
  }
  ModuleHarness control(new VControlDelay(), {.sampleRate = 192000});
  EXPECT_EQ(StateOf<VControlDelay>(control).line.Size(), 2048);
}

TEST_F(DelayFamilyTest, ExternallyFedDelaysNeverGoBelowOneBlockAndTwoSamples) {
  for (const int32_t block : {64, 256}) {
    auto arrival = [&](VDSPNode* node, int32_t in, int32_t out, int32_t smooth) {
      ModuleHarness h(node, {.maxBlockFrames = block});
      h.SetControl("Sync", 0.0f);
      h.SetAllVoicesControl(InIndex(VDelayExt::kPorts, "Time"), -20.0f);
      h.SetAllVoicesControl(smooth, 20.0f);
      h.SetAudioInput(in, Impulse(4 * block, block));
      return FirstAbove(h.Render(4 * block, block).Audio(out), 1e-6f) - block;
    };
    EXPECT_EQ(arrival(new VDelayExt(), VDelayExt::kIn, VDelayExt::kOutFeed, VDelayExt::kSmooth),
              block + 2);
    EXPECT_EQ(arrival(new VDelayPPExt(), ping_pong::kIn1, OutIndex(VDelayPPExt::kPorts, "OutFeed"),
                      VDelayPPExt::kSmooth),
              block + 2);
    EXPECT_EQ(arrival(new VDelayMulti4Ext(), VDelayMulti4Ext::kIn, VDelayMulti4Ext::kOutFeed,
                      VDelayMulti4Ext::kSmooth),
              block + 2);
  }
}

// A module, how to set it up, its "Time" input and the outputs to watch.
struct GlideCase {
  const char* name;
  std::function<VDSPNode*()> make;
  std::function<void(ModuleHarness&)> setUp;
  std::vector<int32_t> outputs;
  // The per-sample change of every gliding delay in the last block.
  std::function<float(ModuleHarness&)> largestDelayChange;
};

template <class Module>
float LargestGlide(ModuleHarness& h, std::initializer_list<BlockGlide Module::State::*> glides) {
  float largest = 0.0f;
  for (int32_t v = 0; v < h.VoiceCount(); ++v) {
    auto& s = StateOf<Module>(h, v);
    for (auto member : glides) largest = std::fmax(largest, std::fabs((s.*member).step));
  }
  return largest;
}

TEST_F(DelayFamilyTest, TimeChangesGlideWithoutClicks) {
  using PP = PingPongState;
  const std::vector<GlideCase> cases = {
      {"A-DelayExt",
       [] { return new VDelayExt(); },
       [](ModuleHarness&) {},
       {VDelayExt::kOutFeed},
       [](ModuleHarness& h) { return LargestGlide<VDelayExt>(h, {&VDelayExt::State::delay}); }},
      {"A-DelayPP",
       [] { return new VDelayPP(); },
       [](ModuleHarness& h) {
         h.SetControl("Feedback", 0.0f);
         h.SetControl("Mix", 1.0f);
       },
       {ping_pong::kOut1, ping_pong::kOut2},
       [](ModuleHarness& h) {
         return LargestGlide<VDelayPP>(h, {&PP::tapA, &PP::tapB, &PP::feedTap});
       }},
      {"A-DelayPPComp",
       [] { return new VDelayPPComp(); },
       [](ModuleHarness& h) {
         h.SetControl("Feedback", 0.0f);
         h.SetControl("Mix", 1.0f);
       },
       {ping_pong::kOut1, ping_pong::kOut2},
       [](ModuleHarness& h) {
         return LargestGlide<VDelayPPComp>(h, {&PP::tapA, &PP::tapB, &PP::feedTap});
       }},
      {"A-DelayPPExt",
       [] { return new VDelayPPExt(); },
       [](ModuleHarness& h) {
         h.SetControl("Feed", 0.0f);
         h.SetControl("Dry", 0.0f);
       },
       {ping_pong::kOut1, ping_pong::kOut2},
       [](ModuleHarness& h) {
         return LargestGlide<VDelayPPExt>(h, {&PP::tapA, &PP::tapB, &PP::feedTap});
       }},
      {"A-DelayMulti4Ext",
       [] { return new VDelayMulti4Ext(); },
       [](ModuleHarness&) {},
       {0, 1, 2, 3, VDelayMulti4Ext::kOutFeed},
       [](ModuleHarness& h) {
         float largest = 0.0f;
         auto& s = StateOf<VDelayMulti4Ext>(h);
         for (const BlockGlide& tap : s.taps) largest = std::fmax(largest, std::fabs(tap.step));
         return std::fmax(largest, std::fabs(s.feedTap.step));
       }},
  };
  constexpr int32_t kBlock = 64;
  constexpr int32_t kSettle = 44100 * 3;
  constexpr int32_t kGlide = 44100 * 2;
  for (const GlideCase& c : cases) {
    ModuleHarness h(c.make(), {.maxBlockFrames = kBlock});
    c.setUp(h);
    h.SetControl("Sync", 0.0f);
    h.SetControl("Time", -1.0f);  // 0.25 s
    for (int32_t in = 0; in < h.Node()->GetAudioInCount(); ++in) {
      if (std::string(h.Node()->GetAudioIn(in)->GetName()) == "InFeed") continue;
      h.SetAudioInput(in, Sine(kSettle + kGlide + kBlock, 440.0f, 44100.0f));
    }
    const auto settled = h.Render(kSettle, kBlock);
    // Once the glide from the reset value has gone as far as the value can move, a held time
    // stands still: no frame slides towards a target the block does not end on.
    EXPECT_EQ(c.largestDelayChange(h), 0.0f) << c.name << ": a held time still glides";
    h.SetControl("Time", 0.0f);  // 0.5 s
    float largestChange = 0.0f;
    std::vector<std::vector<float>> glided(c.outputs.size());
    for (int32_t b = 0; b < kGlide / kBlock; ++b) {
      const auto out = h.Render(kBlock, kBlock);
      largestChange = std::fmax(largestChange, c.largestDelayChange(h));
      for (size_t k = 0; k < c.outputs.size(); ++k) {
        const auto& y = out.Audio(c.outputs[k]);
        glided[k].insert(glided[k].end(), y.begin(), y.end());
      }
    }
    EXPECT_GT(largestChange, 0.01f) << c.name;  // the delays did glide
    for (size_t k = 0; k < c.outputs.size(); ++k) {
      const auto& before = settled.Audio(c.outputs[k]);
      // The output's own largest step once settled, joined across the jump to the glide.
      const float own = LargestStep(before, kSettle - 4410, kSettle);
      std::vector<float> joined(before.end() - 2, before.end());
      joined.insert(joined.end(), glided[k].begin(), glided[k].end());
      const float largest = LargestStep(joined, 0, static_cast<int32_t>(joined.size()));
      EXPECT_GT(own, 0.01f) << c.name << " output " << c.outputs[k];
      EXPECT_LE(largest, (1.0f + largestChange) * own * 1.02f)
          << c.name << " output " << c.outputs[k] << ": largest delay change " << largestChange;
    }
  }
}

}  // namespace
}  // namespace VDSP::delay_test
