// The polyphony and rate converters: sums over the listed voices, the voice activity marks
// of the audio sum, and the per-block conversions between audio and control rate.
#include "dsp/modules/convert/rate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dsp/harness/module_conformance.h"
#include "dsp/harness/module_harness.h"

// The poly-to-mono converters sum the three voices of the check.
template <>
struct VDSP::harness::ModuleTraits<VDSP::VAudioPolyToMono> : VDSP::harness::DefaultModuleTraits {
  static constexpr float kInRangeGainBound = 3.0f;
  static constexpr float kBeyondRangeGainBound = 3.0f;
};
template <>
struct VDSP::harness::ModuleTraits<VDSP::VControlPolyToMono> : VDSP::harness::DefaultModuleTraits {
  static constexpr float kOutputBound = 3.0f;  // three values of "In" within 0 .. 1
};
template <>
struct VDSP::harness::ModuleTraits<VDSP::VAudioToControl> : VDSP::harness::DefaultModuleTraits {
  // Its output is the first sample of each block, so it follows where blocks begin.
  static constexpr bool kControlOutBlockInvariant = false;
  // A sample of the input.
  static constexpr float kInRangeGainBound = 1.0f;
  static constexpr float kBeyondRangeGainBound = 1.0f;
  static constexpr bool kGainBoundsControls = true;
};
template <>
struct VDSP::harness::ModuleTraits<VDSP::VControlToAudio> : VDSP::harness::DefaultModuleTraits {
  static constexpr float kOutputBound = 1.0f;  // "In" within -1 .. 1
};

namespace VDSP {
namespace {

VELMORIN_MODULE_CONFORMANCE(VAudioPolyToMono);
VELMORIN_MODULE_CONFORMANCE(VControlPolyToMono);
VELMORIN_MODULE_CONFORMANCE(VAudioToControl);
VELMORIN_MODULE_CONFORMANCE(VControlToAudio);

using harness::ModuleHarness;

class RateTest : public ::testing::Test {
 protected:
  harness::SharedBuffersScope m_buffers;
};

TEST_F(RateTest, IdentityAndCapabilities) {
  struct Case {
    VDSPNode* node;
    const char* classID;
    uint32_t capabilities;
    const char* input;
    const char* output;
  };
  const Case cases[] = {
      {new VAudioPolyToMono(), "Tevrand/Convert/A-PolyToMono", 2, "In", "Out"},
      {new VControlPolyToMono(), "Tevrand/Convert/C-PolyToMono", 2, "In", "Out"},
      {new VAudioToControl(), "Tevrand/Convert/AC-AudioToControl", 3, "In", "Out"},
      {new VControlToAudio(), "Tevrand/Convert/CA-ControlToAudio", 3, "In", "OutLin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.classID);
    EXPECT_STREQ(c.node->GetClassID(), c.classID);
    EXPECT_EQ(c.node->GetCapabilities(), c.capabilities);
    const VDSPPortID in = c.node->FindInputPort(c.input);
    const VDSPPortID out = c.node->FindOutputPort(c.output);
    ASSERT_GE(in.m_index, 0);
    ASSERT_GE(out.m_index, 0);
    // The summing modules read every voice and write one value or buffer.
    const bool summing = c.capabilities == 2;
    EXPECT_TRUE(c.node->IsPortPoly(in));
    EXPECT_EQ(c.node->IsPortPoly(out), !summing);
    c.node->Release();
  }
}

TEST_F(RateTest, AudioSumAddsEachListedVoiceOnceIntoVoiceZero) {
  struct Case {
    const char* name;
    std::vector<int32_t> listed;
    float expected;  // voice v plays the constant 10^v
  };
  const Case cases[] = {
      {"every voice", {0, 1, 2, 3}, 1111.0f},
      {"voice 0 comes from the copy, never twice", {0, 0, 2}, 101.0f},
      {"unlisted voices are left out, voice 0 is always in", {3}, 1001.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModuleHarness h(new VAudioPolyToMono(), {.maxBlockFrames = 64, .voices = 4});
    for (int32_t v = 0; v < 4; ++v) {
      h.SetVoiceAudioInput(v, 0, std::vector<float>(200, std::pow(10.0f, v)));
    }
    h.SetActiveVoices(c.listed);
    const harness::Rendered out = h.Render(200, 64);
    for (float x : out.Audio(0, 0)) ASSERT_EQ(x, c.expected);
    for (float x : out.Audio(0, 2)) ASSERT_EQ(x, 0.0f);  // the other outputs stay unwritten
  }
}

// Blocks of 128 frames at 1024 Hz last 1/8 s. Per block the voice's input starts with the
// pattern's sample ('L' loud 0.5, 'S' silent 0, 'E' just above the threshold 1e-6, 'B' just
// below it, 'Z' a silent first sample before loud ones, '-' a block of no frames); the marks
// are whether the voice was flagged active after each block.
TEST_F(RateTest, AudioSumMarksVoicesSoundingWithinTheLastSecond) {
  struct Case {
    const char* name;
    std::string pattern;
    std::string marks;
  };
  const Case cases[] = {
      {"a silent voice is kept for its first second", "SSSSSSSSSS", "1111111000"},
      {"a sounding voice stays", "LLLLLLLLLL", "1111111111"},
      {"sound restarts the second", "SSSSSLSSSSSSSSS", "111111111111100"},
      {"just above the threshold sounds", "EEEEEEEEEE", "1111111111"},
      {"just below it is silence", "BBBBBBBBBB", "1111111000"},
      {"only the first sample counts", "ZZZZZZZZZZ", "1111111000"},
      {"blocks of no frames leave the timer", "SSSSSSS---S", "11111111110"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModuleHarness h(new VAudioPolyToMono(),
                    {.sampleRate = 1024.0f, .maxBlockFrames = 128, .voices = 2});
    std::vector<float> signal;
    for (char p : c.pattern) {
      if (p == '-') continue;
      std::vector<float> block(128, 0.0f);
      if (p == 'L') block.assign(128, 0.5f);
      if (p == 'E') block[0] = 1.01e-6f;
      if (p == 'B') block[0] = 0.99e-6f;
      if (p == 'Z') block.assign(128, 0.5f), block[0] = 0.0f;
      signal.insert(signal.end(), block.begin(), block.end());
    }
    h.SetVoiceAudioInput(1, 0, signal);
    SongInfo* context = h.Context();
    std::string marks;
    for (char p : c.pattern) {
      context->voiceActive[1] = 0;
      const int32_t sizes[] = {p == '-' ? 0 : 128};
      h.RenderBlocks(sizes);
      marks += context->voiceActive[1] ? '1' : '0';
    }
    EXPECT_EQ(marks, c.marks);
  }
}

TEST_F(RateTest, ControlSumAddsTheListedVoicesValues) {
  ModuleHarness h(new VControlPolyToMono(), {.maxBlockFrames = 16, .voices = 3});
  // Unconnected: every voice reads the knob.
  h.SetControl("In", 0.25f);
  EXPECT_FLOAT_EQ(h.Render(16, 16).LastControl(0, 0), 0.75f);
  h.SetActiveVoices({0, 2});
  EXPECT_FLOAT_EQ(h.Render(16, 16).LastControl(0, 0), 0.5f);
  h.SetVoiceControl(2, 0, 4.0f);  // a source beyond the knob's range is summed as it is
  h.SetVoiceControl(1, 0, std::nanf(""));
  h.SetActiveVoices({0, 1, 2});
  EXPECT_FLOAT_EQ(h.Render(16, 16).LastControl(0, 0), 4.25f);
  h.SetVoiceControl(0, 0, 3e38f);
  h.SetVoiceControl(2, 0, 3e38f);
  EXPECT_TRUE(std::isfinite(h.Render(16, 16).LastControl(0, 0)));
}

TEST_F(RateTest, AudioToControlTakesEachBlocksFirstSample) {
  ModuleHarness h(new VAudioToControl(), {.maxBlockFrames = 64, .voices = 1});
  std::vector<float> signal(100);
  for (int32_t i = 0; i < 100; ++i) signal[i] = static_cast<float>(i);
  h.SetAudioInput(0, signal);
  const int32_t sizes[] = {10, 0, 25, 1, 64};
  const harness::Rendered out = h.RenderBlocks(sizes);
  EXPECT_EQ(out.control[0][0], (std::vector<float>{0, 0, 10, 35, 36}));
}

TEST_F(RateTest, ControlToAudioHoldsAndRampsFromThePreviousBlock) {
  struct Step {
    float in;
    int32_t frames;
    std::vector<float> held;
    std::vector<float> ramped;
  };
  const Step steps[] = {
      {1.0f, 4, {1, 1, 1, 1}, {0.25f, 0.5f, 0.75f, 1.0f}},
      {0.0f, 2, {0, 0}, {0.5f, 0.0f}},
      {-1.0f, 0, {}, {}},  // nothing written, the ramp stays
      {-1.0f, 1, {-1}, {-1}},
      {std::nanf(""), 2, {0, 0}, {-0.5f, 0.0f}},
  };
  ModuleHarness h(new VControlToAudio(), {.maxBlockFrames = 8, .voices = 1});
  for (const Step& s : steps) {
    h.SetVoiceControl(0, 0, s.in);
    const int32_t sizes[] = {s.frames};
    const harness::Rendered out = h.RenderBlocks(sizes);
    EXPECT_EQ(out.Audio(0), s.held) << s.in;
    EXPECT_EQ(out.Audio(1), s.ramped) << s.in;
  }
  h.Node()->ResetVoices();  // leaves the ramp where it is
  h.SetVoiceControl(0, 0, 1.0f);
  EXPECT_EQ(h.Render(2, 2).Audio(1), (std::vector<float>{0.5f, 1.0f}));
  h.Reset();  // the voices' own reset starts the ramp at 0 again
  EXPECT_EQ(h.Render(2, 2).Audio(1), (std::vector<float>{0.5f, 1.0f}));
  h.SetVoiceControl(0, 0, -1.0f);
  h.Reset();
  EXPECT_EQ(h.Render(4, 4).Audio(1), (std::vector<float>{-0.25f, -0.5f, -0.75f, -1.0f}));
}

}  // namespace
}  // namespace VDSP
