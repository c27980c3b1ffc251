/*
 * Checks six amplifiers, four with linear gain and two that pass the signal through a clipper, for
 * their gain laws, panning, smoothing and behaviour on empty blocks. Each "Amp" level is cubed
 * into a gain, and gains move towards their targets across a block, so a test either lets them
 * settle or works out the ramp frame by frame. Tables of laws and jumps go to shared helpers,
 * while the state tests read a voice's kernel state through the harness. The final test calls a
 * static Render on a hand-built block to control the input address.
 */
#include "dsp/modules/mixer/amplifiers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/engine/port_control_in.h"
#include "dsp/harness/module_conformance.h"
#include "dsp/harness/module_harness.h"
#include "dsp/modules/mixer/mixer_test_support.h"
#include "dsp/modules/mixer/ota_amplifiers.h"

namespace VDSP::harness {

// Gains ramp across each block: the first block after Prepare glides from silence over its
// own length. Connected levels far beyond the ranges stop at the largest gain.
struct AmplifierTraits : ProcessingModuleTraits {
  static constexpr const char* kBlockDependence = "the gains ramp across each block";
  static constexpr float kBeyondRangeGainBound = kMaxGain;
};
template <>
struct ModuleTraits<VAmpM> : AmplifierTraits {
  // "Amp" goes up to 2.1544347 and the gain is its cube, which is 10.
  static constexpr float kInRangeGainBound = 10.0f;  // "20 dB"
};
template <>
struct ModuleTraits<VAmp> : AmplifierTraits {
  static constexpr float kInRangeGainBound = 10.0f;
};
template <>
struct ModuleTraits<VAmp2> : AmplifierTraits {
  // The cube of "Amp" at its maximum gives 10, and the linear level multiplies that by up to 10
  // more.
  static constexpr float kInRangeGainBound = 100.0f;  // "AmpLin" 10 x "Amp" 10
};
template <>
struct ModuleTraits<VAmpS> : AmplifierTraits {
  // "Amp" cubed: 2 x 2 x 2 = 8.
  static constexpr float kInRangeGainBound = 8.0f;  // "Amp" 2
};
// The clipper saturates at +-1 whatever the gain.
struct OTATraits : AmplifierTraits {
  // Both gain bounds are 0 so that the offset of 1 alone describes the limit: the clipped output
  // does not grow with the gain.
  static constexpr float kInRangeGainBound = 0.0f;
  static constexpr float kBeyondRangeGainBound = 0.0f;
  static constexpr float kBoundOffset = 1.0f;
};
template <>
struct ModuleTraits<VAmpOTA> : OTATraits {};
template <>
struct ModuleTraits<VAmpOTAS> : OTATraits {};

}  // namespace VDSP::harness

namespace VDSP {
namespace {

VELMORIN_MODULE_CONFORMANCE(VAmpM);
VELMORIN_MODULE_CONFORMANCE(VAmp);
VELMORIN_MODULE_CONFORMANCE(VAmp2);
VELMORIN_MODULE_CONFORMANCE(VAmpS);
VELMORIN_MODULE_CONFORMANCE(VAmpOTA);
VELMORIN_MODULE_CONFORMANCE(VAmpOTAS);

using harness::ModuleHarness;
using mixertest::Jump;
using mixertest::Law;

class Amplifiers : public ::testing::Test {
 protected:
  harness::SharedBuffersScope m_buffers;
};

TEST_F(Amplifiers, SmoothingCoefficientsFollowTheRate) {
  struct Case {
    VDSPNode* node;
    float rate;
    float k;
  };
  const Case kCases[] = {
      {new VAmpM(), 44100.0f, 0.1424759f},
      {new VAmp(), 44100.0f, 0.1424759f},
      {new VAmpS(), 44100.0f, 0.1327915f},
      {new VAmpM(), 4000.0f, 1.0f},
  };
  for (const Case& c : kCases) {
    // The harness is handed the node, and the loop does not release it itself, unlike the port
    // test below, which uses no harness.
    ModuleHarness h(c.node, {.sampleRate = c.rate});
    // The shared data is reached through the concrete types, so each type is tried in turn. A cast
    // that fails leaves the pointer as it was, and the assertion stops a row of another type
    // before the pointer is used.
    const GainSmoothing* shared = nullptr;
    if (auto* amp = dynamic_cast<VAmpM*>(c.node)) shared = &amp->GetShared();
    if (auto* amp = dynamic_cast<VAmp*>(c.node)) shared = &amp->GetShared();
    if (auto* amp = dynamic_cast<VAmpS*>(c.node)) shared = &amp->GetShared();
    ASSERT_NE(shared, nullptr);
    EXPECT_NEAR(shared->powers.k, c.k, 1e-7f) << c.node->GetClassID() << " at " << c.rate;
  }
}

TEST_F(Amplifiers, PortTextsGiveTheirValues) {
  struct Case {
    VDSPNode* node;
    const char* port;
    float defaultValue, minimum, maximum;
  };
  const Case kCases[] = {
      {new VAmpM(), "Amp", 1.0f, 0.0f, 2.1544347f},
      {new VAmp2(), "AmpLin", 1.0f, 0.0f, 10.0f},
      {new VAmpOTA(), "AmpLin", 0.0f, 0.0f, 1.0f},
      {new VAmpS(), "Amp", 1.5f, 0.0f, 2.0f},
  };
  for (const Case& c : kCases) {
    VDSPPortControlIn* in = c.node->GetControlIn(c.node->FindInputPort(c.port).m_index);
    EXPECT_NEAR(in->GetValue(), c.defaultValue, 1e-6f) << c.node->GetClassID() << " " << c.port;
    EXPECT_NEAR(in->GetMinimum(), c.minimum, 1e-6f) << c.node->GetClassID() << " " << c.port;
    // Near 10, neighbouring floats are about 1e-6 apart, so the maximum gets a wider tolerance
    // than the two smaller values.
    EXPECT_NEAR(in->GetMaximum(), c.maximum, 1e-5f) << c.node->GetClassID() << " " << c.port;
    // Comes last because the checks and their messages still use the node.
    c.node->Release();
  }
}

TEST_F(Amplifiers, LawsOnceSettled) {
  // Each row gives the name, the maker, the controls, the input levels and the expected level for
  // each output. "Amp" 2 gives 2^3 = 8, and the default of 1.5 gives 3.375, so an input of -0.5
  // comes out as -1.6875. A negative level gives silence, not an inverted signal. At centre both
  // sides have the full gain; moving left cuts the right side by 2 x pan, so 0.25 gives 8 x 0.5 =
  // 4 while the left stays at 8.
  const Law kLaws[] = {
      {"A-Amp 0 dB", [] { return new VAmpM(); }, {}, {0.5f}, {{0, 0.5f}}},
      {"A-Amp Amp 2", [] { return new VAmpM(); }, {{"Amp", 2.0f}}, {1.0f}, {{0, 8.0f}}},
      {"A-Amp -oo dB", [] { return new VAmpM(); }, {{"Amp", 0.0f}}, {1.0f}, {{0, 0.0f}}},
      {"A-Amp negative", [] { return new VAmpM(); }, {{"Amp", -1.0f}}, {1.0f}, {{0, 0.0f}}},
      {"A-AmpPan centre",
       [] { return new VAmp(); },
       {{"Amp", 2.0f}},
       {1.0f},
       {{0, 8.0f}, {1, 8.0f}}},
      {"A-AmpPan left",
       [] { return new VAmp(); },
       {{"Amp", 2.0f}, {"Pan", 0.0f}},
       {1.0f},
       {{0, 8.0f}, {1, 0.0f}}},
      {"A-AmpPan 0.25",
       [] { return new VAmp(); },
       {{"Amp", 2.0f}, {"Pan", 0.25f}},
       {1.0f},
       {{0, 8.0f}, {1, 4.0f}}},
      {"A-AmpPanS defaults",
       [] { return new VAmpS(); },
       {},
       {1.0f, -0.5f},
       {{0, 3.375f}, {1, -1.6875f}}},
      {"A-AmpPanL AmpLin 10",
       [] { return new VAmp2(); },
       {{"AmpLin", 10.0f}},
       {1.0f},
       {{0, 10.0f}, {1, 10.0f}}},
      {"A-AmpPanL AmpLin 0",
       [] { return new VAmp2(); },
       {{"AmpLin", 0.0f}, {"Amp", 2.0f}},
       {1.0f},
       {{0, 0.0f}, {1, 0.0f}}},
      {"A-AmpPanOTA AmpLin 0", [] { return new VAmpOTA(); }, {}, {0.5f}, {{0, 0.0f}, {1, 0.0f}}},
  };
  mixertest::CheckLaws(kLaws);
}

TEST_F(Amplifiers, GainJumpsGlideWithoutClicks) {
  // Each row jumps from silence to unity gain. The clipping amplifier ends on OTAClip(1.0f),
  // because its settled output is the clipper's result for the full level and not the level
  // itself.
  const Jump kJumps[] = {
      {"A-Amp", [] { return new VAmpM(); }, {{"Amp", 0.0f}}, {{"Amp", 1.0f}}},
      {"A-AmpPan", [] { return new VAmp(); }, {{"Amp", 0.0f}}, {{"Amp", 1.0f}}, 1},
      {"A-AmpPanS", [] { return new VAmpS(); }, {{"Amp", 0.0f}}, {{"Amp", 1.0f}}, 1},
      {"A-AmpPanL", [] { return new VAmp2(); }, {{"Amp", 0.0f}}, {{"Amp", 1.0f}}, 0, false},
      {"A-AmpPanOTA",
       [] { return new VAmpOTA(); },
       {{"AmpLin", 0.0f}},
       {{"AmpLin", 1.0f}},
       0,
       false,
       OTAClip(1.0f)},
  };
  for (const Jump& jump : kJumps) mixertest::CheckGlide(jump);
}

TEST_F(Amplifiers, LevelsFarBeyondTheRangeLeaveNoBrokenState) {
  // A connected level of 1e30 would make an infinite gain, and the ramp back from it
  // not-a-number for good; the gain stops at the largest gain instead.
  ModuleHarness h(new VAmpM(), {.maxBlockFrames = 64});
  h.SetAudioInput(0, std::vector<float>(4096, 0.5f));
  // The cube of 1e30 is 1e90, far above the largest float of about 3.4e38. Without the limit the
  // gain would be infinite, and infinity minus infinity in a later ramp is not-a-number.
  h.SetAllVoicesControl(VAmpM::kAmp, 1e30f);
  const auto loud = h.Render(1024, 64);
  EXPECT_NEAR(loud.Audio(0).back(), 0.5f * kMaxGain, 1.0f);
  h.SetAllVoicesControl(VAmpM::kAmp, 1.0f);
  const auto back = h.Render(1024, 64);
  // Sixteen blocks let the gain come back down from the limit. A not-a-number left in the state
  // would fail this comparison.
  EXPECT_NEAR(back.Audio(0).back(), 0.5f, 1e-5f);
}

TEST_F(Amplifiers, AnEmptyBlockFlipsTheOffsetIntoTheSmoothedGainsOnly) {
  ModuleHarness h(new VAmp(), {.maxBlockFrames = 64});
  h.Render(512, 64);
  // This is a reference to the live state, while `before` is a copy, so the comparison below sees
  // what the empty block changed.
  const auto& state = static_cast<VAmp*>(h.Node())->GetKernelVoice(0)->GetState();
  const PannedGains before = state;
  const int32_t empty[] = {0};
  h.RenderBlocks(empty);
  EXPECT_EQ(state.offset.value, -before.offset.value);
  for (int32_t k = 0; k < 2; ++k) {
    EXPECT_EQ(state.gains[k].ramp, before.gains[k].ramp);
    // The flipped offset is added once. With an offset d before the block, the offset becomes -d
    // and each smoothed gain s becomes s - d, while the ramp values stay put.
    EXPECT_EQ(state.gains[k].smooth, before.gains[k].smooth + state.offset.value);
  }
}

// --- OTA amplifiers -------------------------------------------------------------------------

TEST_F(Amplifiers, OTAClipperValues) {
  // A tolerance of 0 asks for exact results. The gain 2 row allows 1e-6 because the cube of a
  // rounded cube root need not be exactly 2. With "Pan" 0.25 the right gain is 0.5, so an input of
  // 0.5 reaches the clipper as 0.25. Gains of 2 and 3.375 on a full-scale input both end at the
  // clipper's limit.
  const Law kLaws[] = {
      {"0.5 at gain 1",
       [] { return new VAmpOTA(); },
       {{"AmpLin", 1.0f}},
       {0.5f},
       {{0, 0.47265625f}, {1, 0.47265625f}},
       0.0f},
      {"1 at gain 3.375",
       [] { return new VAmpOTAS(); },
       {},
       {1.0f, -1.0f},
       {{0, 1.0f}, {1, -1.0f}},
       0.0f},
      {"1 at gain 2",
       [] { return new VAmpOTAS(); },
       {{"Amp", std::cbrt(2.0f)}},
       {1.0f, -1.0f},
       {{0, 1.0f}, {1, -1.0f}},
       1e-6f},
      {"Pan 0",
       [] { return new VAmpOTA(); },
       {{"AmpLin", 1.0f}, {"Pan", 0.0f}},
       {0.5f},
       {{0, 0.47265625f}, {1, 0.0f}},
       0.0f},
      {"Pan 0.25",
       [] { return new VAmpOTA(); },
       {{"AmpLin", 1.0f}, {"Pan", 0.25f}},
       {0.5f},
       {{0, 0.47265625f}, {1, OTAClip(0.25f)}},
       0.0f},
      {"negative AmpLin",
       [] { return new VAmpOTA(); },
       {{"AmpLin", -1.0f}},
       {0.5f},
       {{0, 0.0f}, {1, 0.0f}},
       0.0f},
  };
  mixertest::CheckLaws(kLaws);
}

TEST_F(Amplifiers, OTAFrameIUsesTheStartGainPlusISteps) {
  // 3 and 5 are not multiples of four and 64 is, so the ramp is checked for block lengths with and
  // without a remainder.
  for (const int32_t frames : {3, 5, 64}) {
    ModuleHarness h(new VAmpOTAS(), {.maxBlockFrames = 64});
    h.SetAudioInput(0, std::vector<float>(2 * frames, 0.25f));
    h.SetAudioInput(1, std::vector<float>(2 * frames, -0.25f));
    const auto out = h.Render(2 * frames, frames);
    const float g = 1.5f * 1.5f * 1.5f;
    // The gain starts at 0 and the target is 1.5 cubed, 3.375. With 5 frames the step is 0.675, so
    // the last frame of the block uses 2.7, and the target itself is first heard in the next
    // block.
    const float step = (g - 0.0f) * (1.0f / static_cast<float>(frames));
    for (int32_t i = 0; i < frames; ++i) {
      EXPECT_FLOAT_EQ(out.Audio(0)[i], OTAClip(0.25f * (static_cast<float>(i) * step)))
          << frames << " frames, frame " << i;
      EXPECT_FLOAT_EQ(out.Audio(1)[i], OTAClip(-0.25f * (static_cast<float>(i) * step)));
      // The next block starts exactly on the target.
      EXPECT_EQ(out.Audio(0)[frames + i], OTAClip(0.25f * g));
    }
  }
}

TEST_F(Amplifiers, OTAEmptyBlockStillEndsOnTheTargets) {
  ModuleHarness h(new VAmpOTAS(), {.maxBlockFrames = 64});
  // Two blocks bring both gains from 0 to the default 3.375, so the values checked below can only
  // come from the empty block.
  h.Render(128, 64);
  h.SetControl("Amp", 1.0f);
  h.SetControl("Pan", 0.25f);
  const int32_t empty[] = {0};
  h.RenderBlocks(empty);
  const auto& state = static_cast<VAmpOTAS*>(h.Node())->GetKernelVoice(0)->GetState();
  // "Amp" 1 gives a gain of 1 on the left, and "Pan" 0.25 halves it on the right. Both are reached
  // although there was no frame to ramp over.
  EXPECT_EQ(state.left, 1.0f);
  EXPECT_EQ(state.right, 0.5f);
}

TEST_F(Amplifiers, OTAReadsUnalignedInputs) {
  // The shared silence buffer is not 16-byte aligned: inputs are read at any address.
  constexpr int32_t kFrames = 13;
  // The highest offset, 3, plus 13 frames reads up to index 15, which stays inside the 17 values.
  std::vector<float> storage(kFrames + 4);
  for (int32_t i = 0; i < kFrames + 4; ++i) storage[i] = 0.1f * static_cast<float>(i % 7) - 0.3f;
  float amp = 1.2f;
  float ampLin = 0.9f;
  float pan = 0.3f;
  // The order has to match the module's control indices, as Render gets no port names here.
  const float* controls[] = {&amp, &ampLin, &pan};
  // A float takes 4 bytes, so four successive offsets cover each float position within a 16-byte
  // unit.
  for (int32_t offset = 0; offset < 4; ++offset) {
    const float* ins[] = {storage.data() + offset};
    // The outputs, unlike the inputs, are aligned to 16 bytes, and 13 + 3 gives 16 floats, a whole
    // number of groups of four.
    alignas(16) float out1[kFrames + 3];
    alignas(16) float out2[kFrames + 3];
    float* outs[] = {out1, out2};
    VDSPBlock block;
    block.frames = kFrames;
    block.framesInv = 1.0f / kFrames;
    block.controlIn = controls;
    block.audioIn = ins;
    block.audioOut = outs;
    VAmpOTA::State state;
    // Different, nonzero start gains make a swapped side or a ramp that restarts from zero show up
    // in the comparison.
    state.left = 0.4f;
    state.right = 0.2f;
    VAmpOTA::Render(state, block);
    const PanGains targets = BalancePan(pan, ampLin * CubeGain(amp));
    const float stepL = (targets.left - 0.4f) * block.framesInv;
    const float stepR = (targets.right - 0.2f) * block.framesInv;
    for (int32_t i = 0; i < kFrames; ++i) {
      const auto index = static_cast<float>(i);
      // The expected gain is start plus index times step, not a running sum, so rounding errors do
      // not build up over the block.
      EXPECT_FLOAT_EQ(out1[i], OTAClip(ins[0][i] * (0.4f + index * stepL))) << offset << ", " << i;
      EXPECT_FLOAT_EQ(out2[i], OTAClip(ins[0][i] * (0.2f + index * stepR))) << offset << ", " << i;
    }
  }
}

}  // namespace
}  // namespace VDSP
