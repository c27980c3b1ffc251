// A host's resume resets every voice of the machine through each node's ResetVoices. The
// nodes that keep a working ResetVoices must then sound exactly like a node just made.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "dsp/harness/module_harness.h"
#include "dsp/modules/lfo/lfos.h"
#include "dsp/modules/logic/gates.h"
#include "dsp/modules/mixer/control_mixers.h"
#include "dsp/modules/osc/sample_osc.h"
#include "dsp/modules/osc/vector_osc.h"

namespace VDSP {
namespace {

using harness::ModuleHarness;

constexpr int32_t kBlock = 64;
constexpr int32_t kVoices = 2;

struct ResumeCase {
  const char* name;
  std::function<VDSPNode*()> make;
  // Sets the inputs before block `block` (counted from the node's first block).
  std::function<void(ModuleHarness&, int32_t block)> inputs;
  // The new node's first block builds its tables (and so plays differently): the node to
  // match has rendered one block and reset its voices.
  bool primed = false;
};

// Renders `frames` frames block by block; every block's audio and control values in order.
std::vector<float> RenderFrom(ModuleHarness& h, const ResumeCase& c, int32_t firstBlock,
                              int32_t frames) {
  std::vector<float> out;
  for (int32_t b = 0; b < frames / kBlock; ++b) {
    c.inputs(h, firstBlock + b);
    const harness::Rendered r = h.Render(kBlock, kBlock);
    for (const auto& output : r.audio) {
      for (const auto& voice : output) out.insert(out.end(), voice.begin(), voice.end());
    }
    for (const auto& output : r.control) {
      for (const auto& voice : output) out.insert(out.end(), voice.begin(), voice.end());
    }
  }
  return out;
}

void Constant(ModuleHarness& h, std::initializer_list<std::pair<const char*, float>> values) {
  for (const auto& [name, value] : values) h.SetControl(name, value);
}

TEST(ResumeReset, NodesThatResetTheirVoicesSoundLikeNewOnes) {
  harness::SharedBuffersScope buffers;
  const ResumeCase kCases[] = {
      {"VLFO", [] { return new VLFO(); },
       [](ModuleHarness& h, int32_t) {
         Constant(h, {{"Mode", 0.0f}, {"Sync", 0.0f}, {"Freq", -3.0f}, {"Phase", 0.25f}});
       }},
      {"VLFOPhase", [] { return new VLFOPhase(); },
       [](ModuleHarness& h, int32_t) {
         Constant(h, {{"Mode", 6.0f}, {"Sync", 0.0f}, {"Freq", -3.0f}});
       }},
      {"VLFOSwing", [] { return new VLFOSwing(); },
       [](ModuleHarness& h, int32_t) {
         Constant(
             h,
             {{"Mode", 0.0f}, {"Sync", 0.0f}, {"Freq", -3.0f}, {"Swing", 0.3f}, {"Asym", -0.4f}});
       }},
      {"VLFOSwingDR", [] { return new VLFOSwingDR(); },
       [](ModuleHarness& h, int32_t) {
         Constant(h, {{"Mode", 0.0f},
                      {"Sync", 0.0f},
                      {"Freq", -3.0f},
                      {"Swing", 0.3f},
                      {"Asym", 0.4f},
                      {"Gate", 1.0f}});
       }},
      {"VOscVector", [] { return new VOscVector(); },
       [](ModuleHarness& h, int32_t) {
         Constant(h, {{"Pitch", 0.3f}, {"PWM", 0.6f}, {"Amp", 0.8f}});
       }},
      {"VOscVectorShaper", [] { return new VOscVectorShaper(); },
       [](ModuleHarness& h, int32_t) {
         Constant(h, {{"Mode", 3.0f}, {"Pitch", 0.3f}, {"PWM", 0.6f}, {"Amp", 0.8f}});
       },
       true},
      {"VControlGateAlt", [] { return new VControlGateAlt(); },
       [](ModuleHarness& h, int32_t block) {
         Constant(h, {{"NumOut", 5.0f}, {"Gate", (block % 2 == 0) ? 1.0f : 0.0f}});
       }},
      {"VControlMatrixMixer88", [] { return new VControlMatrixMixer88(); },
       [](ModuleHarness& h, int32_t) {
         Constant(h, {{"In1", 0.5f}, {"In4", 0.25f}});
       }},
      // Without a sound the sample oscillator is silent before and after.
      {"VOscSample", [] { return new VOscSample(); },
       [](ModuleHarness& h, int32_t) {
         Constant(h, {{"Gate", 1.0f}});
       }},
  };
  constexpr int32_t kRunOn = 4096;
  constexpr int32_t kAfter = 512;
  for (const ResumeCase& c : kCases) {
    SCOPED_TRACE(c.name);
    ModuleHarness played(c.make(), {.voices = kVoices});
    played.Node()->SetPoly(true);
    RenderFrom(played, c, 0, kRunOn);
    played.Node()->ResetVoices();
    const std::vector<float> resumed = RenderFrom(played, c, 0, kAfter);

    ModuleHarness fresh(c.make(), {.voices = kVoices});
    fresh.Node()->SetPoly(true);
    if (c.primed) {
      RenderFrom(fresh, c, 0, kBlock);
      fresh.Node()->ResetVoices();
    }
    const std::vector<float> expected = RenderFrom(fresh, c, 0, kAfter);
    ASSERT_EQ(resumed.size(), expected.size());
    ASSERT_FALSE(resumed.empty());
    int32_t differing = 0;
    for (size_t i = 0; i < expected.size(); ++i) differing += resumed[i] != expected[i] ? 1 : 0;
    EXPECT_EQ(differing, 0);
  }
}

}  // namespace
}  // namespace VDSP
