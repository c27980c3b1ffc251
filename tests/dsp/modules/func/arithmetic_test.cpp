/*
 * Checks the audio and control arithmetic modules in two ways. The ModuleTraits specialisations
 * give output bounds and properties for the conformance macros that are instantiated after them.
 * The tests then drive modules through a ModuleHarness: set audio or control inputs, render in
 * blocks, and compare the result with a formula written in the test. Where rounding depends on the
 * order of operations, that order is part of the expected result and the comparison is exact. One
 * test needs no rendering and reads port ranges straight from the nodes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "dsp/engine/port_control_in.h"
#include "dsp/harness/module_conformance.h"
#include "dsp/harness/module_harness.h"
#include "dsp/modules/func/audio_arithmetic.h"
#include "dsp/modules/func/control_arithmetic.h"

namespace VDSP::harness {

// Sums: no controls, |out| <= the number of inputs x the input peak.
template <>
struct ModuleTraits<VAudioAdd2> : ProcessingModuleTraits {
  static constexpr float kInRangeGainBound = 2.0f;
  static constexpr float kBeyondRangeGainBound = 2.0f;
};
template <>
struct ModuleTraits<VAudioAdd4> : ProcessingModuleTraits {
  static constexpr float kInRangeGainBound = 4.0f;
  static constexpr float kBeyondRangeGainBound = 4.0f;
};
// Products: the output grows with a power of the input, |out| <= peak^inputs.
template <>
struct ModuleTraits<VAudioMult2> : ProcessingModuleTraits {
  static constexpr float kInRangeGainBound = 1.0f;
  static constexpr float kBeyondRangeGainBound = 1.0f;
  // With the gain bound of 1 this allows peak^2: inputs peaking at 2 may give 4, which a bound
  // linear in the peak would reject.
  static constexpr int32_t kInputPower = 2;
};
template <>
struct ModuleTraits<VAudioMult4> : ProcessingModuleTraits {
  static constexpr float kInRangeGainBound = 1.0f;
  static constexpr float kBeyondRangeGainBound = 1.0f;
  // Four factors, so inputs peaking at 2 may reach 16.
  static constexpr int32_t kInputPower = 4;
};
template <>
struct ModuleTraits<VAudioDCAdd> : ProcessingModuleTraits {
  static constexpr const char* kBlockDependence = "the offset glides to DC across each block";
  static constexpr float kInRangeGainBound = 1.0f;
  // Added to the gain part, because silence in still gives DC out: an input peak of 1 and a DC of
  // 1 make 2.
  static constexpr float kBoundOffset = 1.0f;  // |DC| <= 1 within the range
};
template <>
struct ModuleTraits<VAudioDCBlock> : ProcessingModuleTraits {
  // Input minus an estimate that stays within the input's range.
  static constexpr float kInRangeGainBound = 2.0f;
  // Two values within -p .. p differ by at most 2p, however large p is.
  static constexpr float kBeyondRangeGainBound = 2.0f;
};

// The control modules write one value per block; their inputs lie within 0 .. 1 (In1 of
// the cube products within -1 .. 1, and of C-PitchMult2 within the cube root of +-6).
struct ControlArithmeticTraits : ProcessingModuleTraits {
  static constexpr const char* kBlockDependence = "one value per block";
  // The default for the family. A module with larger outputs declares its own kOutputBound, which
  // hides this one when read through its ModuleTraits.
  static constexpr float kOutputBound = 1.0f;
};
template <>
struct ModuleTraits<VControlConst> : ControlArithmeticTraits {};
template <>
struct ModuleTraits<VControlAdd2> : ControlArithmeticTraits {
  static constexpr float kOutputBound = 2.0f;
};
template <>
struct ModuleTraits<VControlAdd4> : ControlArithmeticTraits {
  static constexpr float kOutputBound = 4.0f;
};
template <>
struct ModuleTraits<VControlMult2> : ControlArithmeticTraits {};
template <>
struct ModuleTraits<VControlMult4> : ControlArithmeticTraits {};
// ((1 - Mod)(Val - Delta) + Delta) lies between Val and Delta, times a Scale of at most 1.
template <>
struct ModuleTraits<VControlMult2Mod> : ControlArithmeticTraits {};
// The cube of 1e30 overflows: the exact result is not a float.
template <>
struct ModuleTraits<VControlCubeMult2> : ControlArithmeticTraits {
  static constexpr bool kMayOverflow = true;
};
template <>
struct ModuleTraits<VControlPitchMult2> : ControlArithmeticTraits {
  // In1 is cubed here as well, and 1e30 cubed is 1e90, while the largest float is about 3.4e38.
  static constexpr bool kMayOverflow = true;
  static constexpr float kOutputBound = 6.0f;  // six octaves at the top of In1, times In2
};

}  // namespace VDSP::harness

namespace VDSP {
namespace {

// The specialisations above must stay ahead of these lines: C++ does not allow a template to be
// specialised after a use has already instantiated it.
VELMORIN_MODULE_CONFORMANCE(VAudioAdd2);
VELMORIN_MODULE_CONFORMANCE(VAudioAdd4);
VELMORIN_MODULE_CONFORMANCE(VAudioMult2);
VELMORIN_MODULE_CONFORMANCE(VAudioMult4);
VELMORIN_MODULE_CONFORMANCE(VAudioDCAdd);
VELMORIN_MODULE_CONFORMANCE(VAudioDCBlock);
VELMORIN_MODULE_CONFORMANCE(VControlConst);
VELMORIN_MODULE_CONFORMANCE(VControlAdd2);
VELMORIN_MODULE_CONFORMANCE(VControlAdd4);
VELMORIN_MODULE_CONFORMANCE(VControlMult2);
VELMORIN_MODULE_CONFORMANCE(VControlMult4);
VELMORIN_MODULE_CONFORMANCE(VControlMult2Mod);
VELMORIN_MODULE_CONFORMANCE(VControlCubeMult2);
VELMORIN_MODULE_CONFORMANCE(VControlPitchMult2);

using harness::ModuleHarness;

// GoogleTest builds a new fixture for each test, so the shared buffers exist before the test body
// runs and outlive every harness that is local to it.
class Arithmetic : public ::testing::Test {
 protected:
  harness::SharedBuffersScope m_buffers;
};

// Signals whose sums depend on the order of the additions.
std::vector<float> Spread(uint32_t seed, int32_t frames) {
  std::minstd_rand random(seed);
  // Magnitudes run from 2^-8 to 2^8, a ratio of 65536. Adding a small value to a large one then
  // drops low bits of the 24-bit significand, which is what makes the order visible.
  std::uniform_real_distribution<float> exponent(-8.0f, 8.0f);
  std::vector<float> signal(static_cast<size_t>(frames));
  for (float& x : signal) x = std::exp2(exponent(random)) * (random() % 2 ? 1.0f : -1.0f);
  return signal;
}

TEST_F(Arithmetic, AudioCombinersFollowTheirFormulaBitForBit) {
  constexpr int32_t kFrames = 300;
  std::vector<float> in[4];
  // Seeds start at 1 because std::minstd_rand turns a seed of 0 into 1; starting at 0 would make
  // the first two inputs identical.
  for (uint32_t k = 0; k < 4; ++k) in[k] = Spread(k + 1, kFrames);
  struct Case {
    const char* name;
    VDSPNode* node;
    float (*reference)(float, float, float, float);
  };
  // The references take four arguments so that one function type fits all cases; the two-input
  // ones ignore the rest. Add4 adds its last input before its third, and Mult4 multiplies two
  // pairs.
  const Case kCases[] = {
      {"A-Add2", new VAudioAdd2(), [](float a, float b, float, float) { return a + b; }},
      {"A-Mult2", new VAudioMult2(), [](float a, float b, float, float) { return a * b; }},
      {"A-Add4", new VAudioAdd4(),
       [](float a, float b, float c, float d) { return ((a + b) + d) + c; }},
      {"A-Mult4", new VAudioMult4(),
       [](float a, float b, float c, float d) { return (a * b) * (c * d); }},
  };
  for (const Case& c : kCases) {
    ModuleHarness h(c.node);
    for (int32_t k = 0; k < c.node->GetAudioInCount(); ++k) h.SetAudioInput(k, in[k]);
    // 300 is not a multiple of 64, so the frames do not divide into full blocks: four of 64 leave
    // 44 over.
    const auto out = h.Render(kFrames, 64);
    // Counting gives one failure per module instead of up to 300.
    int32_t differences = 0;
    for (int32_t i = 0; i < kFrames; ++i) {
      const float expected = c.reference(in[0][i], in[1][i], in[2][i], in[3][i]);
      if (out.Audio(0)[i] != expected) ++differences;
    }
    EXPECT_EQ(differences, 0) << c.name;
  }
  // The order matters for these signals: another order of A-Add4 gives other sums.
  int32_t reordered = 0;
  for (int32_t i = 0; i < kFrames; ++i) {
    // != binds tighter than += but looser than +, so each frame adds 1 if the two sums differ and
    // 0 if not.
    reordered += ((in[0][i] + in[1][i]) + in[2][i]) + in[3][i] !=
                 ((in[0][i] + in[1][i]) + in[3][i]) + in[2][i];
  }
  EXPECT_GT(reordered, 0);
}

TEST_F(Arithmetic, AnUnconnectedInputReadsSilence) {
  const std::vector<float> signal = {0.5f, -0.25f, 1.0f};
  ModuleHarness add(new VAudioAdd2());
  add.SetAudioInput(0, signal);
  ModuleHarness mult(new VAudioMult2());
  mult.SetAudioInput(0, signal);
  const auto sum = add.Render(3, 3);
  const auto product = mult.Render(3, 3);
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(sum.Audio(0)[i], signal[i]);
    // -0.25 times silence is -0.0, which compares equal to 0.0.
    EXPECT_EQ(product.Audio(0)[i], 0.0f);
  }
}

TEST_F(Arithmetic, Add4OfAnySetOfConnectedInputsKeepsItsOrder) {
  // Unconnected inputs read silence and add nothing; the connected ones still add in the
  // module's order, bit for bit.
  constexpr int32_t kFrames = 200;
  std::vector<float> in[4];
  for (uint32_t k = 0; k < 4; ++k) in[k] = Spread(k + 11, kFrames);
  // Each bit stands for one input: 5 is binary 0101 and connects inputs 0 and 2. The range
  // includes 0, with nothing connected, and 15, with all four.
  for (uint32_t connected = 0; connected < 16; ++connected) {
    SCOPED_TRACE(connected);
    ModuleHarness h(new VAudioAdd4());
    for (int32_t k = 0; k < 4; ++k) {
      if (connected & (1u << k)) h.SetAudioInput(k, in[k]);
    }
    const auto out = h.Render(kFrames, 64);
    int32_t differences = 0;
    for (int32_t i = 0; i < kFrames; ++i) {
      float x[4];
      for (int32_t k = 0; k < 4; ++k) x[k] = connected & (1u << k) ? in[k][i] : 0.0f;
      if (out.Audio(0)[i] != ((x[0] + x[1]) + x[3]) + x[2]) ++differences;
    }
    EXPECT_EQ(differences, 0);
  }
}

TEST_F(Arithmetic, DCAddGlidesAcrossTheBlockAndLandsOnDCExactly) {
  ModuleHarness h(new VAudioDCAdd(), {.maxBlockFrames = 8});
  h.SetAudioInput(0, std::vector<float>(64, 0.25f));
  h.SetControl("DC", 0.3f);
  const int32_t sizes[] = {3, 4};
  const auto out = h.RenderBlocks(sizes);
  // The glide starts from 0 and spreads 0.3 over the three frames of the first block, so the
  // outputs are about 0.35, 0.45 and 0.55.
  const float step = 0.3f * (1.0f / 3.0f);
  EXPECT_FLOAT_EQ(out.Audio(0)[0], 0.25f + step);
  EXPECT_FLOAT_EQ(out.Audio(0)[1], 0.25f + 2 * step);
  EXPECT_NEAR(out.Audio(0)[2], 0.25f + 0.3f, 1e-7f);
  // The next block starts from exactly 0.3: no step is left.
  for (int32_t i = 3; i < 7; ++i) EXPECT_EQ(out.Audio(0)[i], 0.25f + 0.3f) << i;

  // An empty block writes nothing but still lands on the new DC.
  h.SetControl("DC", -0.7f);
  const int32_t empty[] = {0, 2};
  const auto after = h.RenderBlocks(empty);
  // Had the empty block left the old DC in place, the glide from 0.3 to -0.7 over two frames would
  // make this sample 0.05 instead of -0.45.
  EXPECT_EQ(after.Audio(0)[0], 0.25f - 0.7f);
  EXPECT_EQ(after.Audio(0)[1], 0.25f - 0.7f);
}

// The amplitude of the DC blocker's steady-state answer to a sine of `hz`.
float DCBlockGain(float hz, float corner) {
  constexpr float kRate = 44100.0f;
  const int32_t frames = static_cast<int32_t>(kRate * 3);
  std::vector<float> sine(static_cast<size_t>(frames));
  for (int32_t i = 0; i < frames; ++i) {
    // The phase is computed in double, since a float would lose precision as i grows towards
    // 132300.
    sine[i] = static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * i / kRate));
  }
  ModuleHarness h(new VAudioDCBlock(), {.sampleRate = kRate});
  h.SetControl("Freq", corner);
  h.SetAudioInput(0, sine);
  const auto out = h.Render(frames, 512);
  float peak = 0.0f;
  // Only the last second is measured, which leaves two seconds for the filter's starting transient
  // to die away.
  for (int32_t i = frames - static_cast<int32_t>(kRate); i < frames; ++i) {
    peak = std::max(peak, std::fabs(out.Audio(0)[i]));
  }
  return peak;
}

TEST_F(Arithmetic, DCBlockCornerIsFreqWithinFivePercent) {
  // The corner is where the amplitude falls to 0.7071, half the power. The gain rises with
  // frequency, so being below this at 9.5 Hz and above it at 10.5 Hz places the corner between
  // them.
  const float half = 1.0f / std::sqrt(2.0f);
  EXPECT_LT(DCBlockGain(9.5f, 10.0f), half);
  EXPECT_GT(DCBlockGain(10.5f, 10.0f), half);
}

TEST_F(Arithmetic, DCBlockRemovesAConstantAndPassesAllAtFreqZero) {
  struct Case {
    float freq;
    float lastOutput;  // after 4 s of a constant 1
  };
  // A negative frequency (from a connection) would make the estimate grow without bound: it
  // passes the input like 0.
  const Case kCases[] = {{10.0f, 0.0f}, {0.0f, 1.0f}, {-10.0f, 1.0f}, {-1e30f, 1.0f}};
  for (const Case& c : kCases) {
    ModuleHarness h(new VAudioDCBlock());
    // Sets the value as a connection would, so the negative frequencies reach the module instead
    // of being limited to the port's range.
    h.SetAllVoicesControl(0, c.freq);
    h.SetAudioInput(0, std::vector<float>(4 * 44100, 1.0f));
    const auto out = h.Render(4 * 44100, 512);
    // The estimate starts at 0, so the first sample passes whole at any frequency.
    EXPECT_EQ(out.Audio(0)[0], 1.0f) << c.freq;
    EXPECT_NEAR(out.Audio(0).back(), c.lastOutput, 1e-4f) << c.freq;
  }
}

TEST_F(Arithmetic, ControlModulesComputeTheirFormula) {
  struct Case {
    const char* name;
    VDSPNode* node;
    std::vector<float> inputs;
    float out;
  };
  const float up72 = std::cbrt(6.0f);  // "+72 st"
  // C-Mult2Mod takes Val, Delta, Scale and Mod in that order: Mod 0.5 gives (0.5 x 0.6 + 0.2) x
  // 0.5 = 0.25. Empty inputs leave the controls at their defaults.
  const Case kCases[] = {
      {"C-Const", new VControlConst(), {0.7f}, 0.7f},
      {"C-Mult2Mod Mod 0", new VControlMult2Mod(), {0.8f, 0.2f, 0.5f, 0.0f}, 0.4f},
      {"C-Mult2Mod Mod 1", new VControlMult2Mod(), {0.8f, 0.2f, 0.5f, 1.0f}, 0.1f},
      {"C-Mult2Mod Mod 0.5", new VControlMult2Mod(), {0.8f, 0.2f, 0.5f, 0.5f}, 0.25f},
      {"C-Mult2Mod defaults", new VControlMult2Mod(), {}, 0.0f},
      {"C-CubeMult2 (-1, 0.5)", new VControlCubeMult2(), {-1.0f, 0.5f}, -0.5f},
      {"C-CubeMult2 (0.5, 1)", new VControlCubeMult2(), {0.5f, 1.0f}, 0.125f},
      {"C-PitchMult2 +72 st x 1", new VControlPitchMult2(), {up72, 1.0f}, 6.0f},
      {"C-PitchMult2 +72 st x 0", new VControlPitchMult2(), {up72, 0.0f}, 0.0f},
      {"C-Mult2", new VControlMult2(), {3.0f, -0.5f}, -1.5f},
      {"C-Mult4", new VControlMult4(), {2.0f, 3.0f, 0.5f, -1.0f}, -3.0f},
      {"C-Add2", new VControlAdd2(), {0.25f, 0.5f}, 0.75f},
  };
  for (const Case& c : kCases) {
    ModuleHarness h(c.node, {.voices = 2});
    for (size_t k = 0; k < c.inputs.size(); ++k) {
      h.SetAllVoicesControl(static_cast<int32_t>(k), c.inputs[k]);  // beyond the ranges too
    }
    // One value per block, whatever its length.
    const int32_t sizes[] = {5, 0, 64};
    const auto out = h.RenderBlocks(sizes);
    for (int32_t v = 0; v < 2; ++v) {
      // The empty block must yield a value too, so three blocks give three per voice.
      ASSERT_EQ(out.control[0][v].size(), 3u) << c.name;
      for (float value : out.control[0][v]) EXPECT_NEAR(value, c.out, 2e-6f) << c.name;
    }
  }
}

TEST_F(Arithmetic, CubedInputsTakeTheirRangesFromTexts) {
  struct Case {
    VDSPNode* node;
    float minimum, maximum;
  };
  const Case kCases[] = {{new VControlCubeMult2(), -1.0f, 1.0f},
                         {new VControlPitchMult2(), -1.8171206f, 1.8171206f}};
  for (const Case& c : kCases) {
    VDSPPortControlIn* in = c.node->GetControlIn(0);
    EXPECT_EQ(in->GetValue(), 0.0f) << c.node->GetClassID();
    EXPECT_NEAR(in->GetMinimum(), c.minimum, 1e-6f) << c.node->GetClassID();
    EXPECT_NEAR(in->GetMaximum(), c.maximum, 1e-6f) << c.node->GetClassID();
    // No harness takes these nodes, so the test releases them itself.
    c.node->Release();
  }
}

TEST_F(Arithmetic, ControlAdd4AddsInItsOrder) {
  // Floats near 1e8 are 8 apart, so adding 1 there changes nothing. The module's order, from the
  // last input to the first, gives 0, while first to last gives 1.
  const float in[4] = {1e8f, 1.0f, -1e8f, 1.0f};
  ModuleHarness h(new VControlAdd4());
  for (int32_t k = 0; k < 4; ++k) h.SetAllVoicesControl(k, in[k]);
  const float expected = ((in[3] + in[2]) + in[1]) + in[0];
  EXPECT_EQ(h.Render(1, 1).LastControl(0), expected);
  EXPECT_NE(expected, ((in[0] + in[1]) + in[2]) + in[3]);  // the order matters here
}

TEST_F(Arithmetic, ControlConstAddsAConnectedValueToItsSetting) {
  ModuleHarness h(new VControlConst(), {.voices = 2});
  h.SetControl("In", 0.25f);
  // The sum is formed here, before the port: voice 1 must output 2.25 and voice 0 must keep 0.25.
  // Both values are exact in binary, so the checks need no tolerance.
  h.SetVoiceControl(1, 0, 0.25f + 2.0f);  // a connected source of 2 plus the setting
  const auto out = h.Render(64, 64);
  EXPECT_EQ(out.LastControl(0, 0), 0.25f);
  EXPECT_EQ(out.LastControl(0, 1), 2.25f);
}

}  // namespace
}  // namespace VDSP
