/*
 * Checks the modules that mix, fade and route control values. Trait specializations first give
 * each module's output bound to the shared conformance tests; they stand before the macro lines
 * because a specialization has to be declared before its first use. The formula tests then pass
 * each new node through Block, which sets voice 0's control inputs by position and renders a
 * single block, and compare the resulting control value with one worked out by hand.
 */
#include <gtest/gtest.h>

#include <vector>

#include "dsp/harness/module_conformance.h"
#include "dsp/harness/module_harness.h"
#include "dsp/modules/mixer/control_mixers.h"

namespace VDSP::harness {

struct ControlMixerTraits : ProcessingModuleTraits {
  static constexpr const char* kBlockDependence = "one value per block";
};
// Levels and inputs within 0 .. 1: a sum of products per input, a fade between inputs.
template <>
struct ModuleTraits<VControlMix2> : ControlMixerTraits {
  static constexpr bool kMayOverflow = true;  // unclamped products
  // Two products of a level and an input, each at most 1 * 1.
  static constexpr float kOutputBound = 2.0f;
};
template <>
struct ModuleTraits<VControlMix4> : ControlMixerTraits {
  static constexpr bool kMayOverflow = true;
  static constexpr float kOutputBound = 4.0f;
};
template <>
struct ModuleTraits<VControlXFade2> : ControlMixerTraits {
  // The two weights add up to 1, so inputs of at most 1 cannot give more.
  static constexpr float kOutputBound = 1.0f;
};
template <>
struct ModuleTraits<VControlXFade4> : ControlMixerTraits {
  static constexpr float kOutputBound = 1.0f;
};
// Nothing sets the level table: the outputs are 0.
template <>
struct ModuleTraits<VControlMatrixMixer88> : ControlMixerTraits {
  static constexpr float kOutputBound = 0.0f;
};

}  // namespace VDSP::harness

namespace VDSP {
namespace {

VELMORIN_MODULE_CONFORMANCE(VControlMix2);
VELMORIN_MODULE_CONFORMANCE(VControlMix4);
VELMORIN_MODULE_CONFORMANCE(VControlXFade2);
VELMORIN_MODULE_CONFORMANCE(VControlXFade4);
VELMORIN_MODULE_CONFORMANCE(VControlMatrixMixer88);

using harness::ModuleHarness;

class ControlMixers : public ::testing::Test {
 protected:
  // Feeds the control inputs in order, as a connected source would, and renders one block.
  static harness::Rendered Block(VDSPNode* node, const std::vector<float>& inputs) {
    ModuleHarness h(node);
    int32_t index = 0;
    for (float value : inputs) h.SetVoiceControl(0, index++, value);
    // 64 frames in blocks of 64 make one block, which is enough because these modules give one
    // value per block.
    return h.Render(64, 64);
  }
  // As a fixture member this outlives the harnesses, which are locals of Block.
  harness::SharedBuffersScope m_buffers;
};

TEST_F(ControlMixers, MixersAndCrossfadersFollowTheirFormulas) {
  struct Case {
    const char* name;
    VDSPNode* (*make)();
    std::vector<float> inputs;
    float expected;
  };
  // Mixers take all levels first, then the inputs: Mix2 gives 1 * 0.2 + 0.5 * 0.8 = 0.6.
  // Crossfaders take the position first, counted from 1, so XFade4 at 2.5 lies halfway between 0.2
  // and 0.4. Positions 0 and 3 of XFade2 stop at its first and last input.
  const Case kCases[] = {
      {"Mix2", []() -> VDSPNode* { return new VControlMix2(); }, {1.0f, 0.5f, 0.2f, 0.8f}, 0.6f},
      {"Mix4",
       []() -> VDSPNode* { return new VControlMix4(); },
       {1.0f, 0.5f, 0.25f, 2.0f, 0.2f, 0.8f, 0.4f, -0.1f},
       0.2f + 0.4f + 0.1f - 0.2f},
      {"XFade2 1", []() -> VDSPNode* { return new VControlXFade2(); }, {1.0f, 0.2f, 0.8f}, 0.2f},
      {"XFade2 2", []() -> VDSPNode* { return new VControlXFade2(); }, {2.0f, 0.2f, 0.8f}, 0.8f},
      {"XFade2 1.25",
       []() -> VDSPNode* { return new VControlXFade2(); },
       {1.25f, 0.2f, 0.8f},
       0.75f * 0.2f + 0.25f * 0.8f},
      {"XFade2 0", []() -> VDSPNode* { return new VControlXFade2(); }, {0.0f, 0.2f, 0.8f}, 0.2f},
      {"XFade2 3", []() -> VDSPNode* { return new VControlXFade2(); }, {3.0f, 0.2f, 0.8f}, 0.8f},
      {"XFade4 2.5",
       []() -> VDSPNode* { return new VControlXFade4(); },
       {2.5f, 0.1f, 0.2f, 0.4f, 0.8f},
       0.3f},
      {"XFade4 4",
       []() -> VDSPNode* { return new VControlXFade4(); },
       {4.0f, 0.1f, 0.2f, 0.4f, 0.8f},
       0.8f},
      {"XFade4 3.9",
       []() -> VDSPNode* { return new VControlXFade4(); },
       {3.9f, 0.1f, 0.2f, 0.4f, 0.8f},
       0.1f * 0.4f + 0.9f * 0.8f},
      // Huge positions from a connection stay at the ends.
      {"XFade4 1e30",
       []() -> VDSPNode* { return new VControlXFade4(); },
       {1e30f, 0.1f, 0.2f, 0.4f, 0.8f},
       0.8f},
      {"XFade4 -1e30",
       []() -> VDSPNode* { return new VControlXFade4(); },
       {-1e30f, 0.1f, 0.2f, 0.4f, 0.8f},
       0.1f},
  };
  for (const Case& c : kCases) {
    EXPECT_NEAR(Block(c.make(), c.inputs).LastControl(0), c.expected, 1e-6f) << c.name;
  }
}

TEST_F(ControlMixers, MatrixMixerOutputsZeroFromItsClearedTable) {
  // Every input is non-zero, so zero outputs have to come from the levels.
  const auto out = Block(new VControlMatrixMixer88(), {1, 0.5f, 0.25f, 1, 1, 1, 1, 1});
  for (int32_t j = 0; j < VControlMatrixMixer88::kSize; ++j) EXPECT_EQ(out.LastControl(j), 0.0f);
}

}  // namespace
}  // namespace VDSP
