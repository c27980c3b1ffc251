/*
 * Checks three control modules: a wrap with a gate on half its period, a quantizer that rounds
 * down, and a key-range gate that holds its pitch. The traits declare what the conformance macros
 * may expect of each module, and the fixture tests pin down single values. Each table row gets a
 * new module, has its inputs set through Block, renders once and compares the last control value.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

#include "dsp/harness/module_conformance.h"
#include "dsp/harness/module_harness.h"
#include "dsp/modules/func/control_steps.h"

namespace VDSP::harness {

// Shared base of the three specialisations below, which must stay ahead of the conformance macros:
// a specialisation has to be declared before anything instantiates the template for that type.
struct ControlStepTraits : ProcessingModuleTraits {
  static constexpr const char* kBlockDependence = "one value per block";
};
// Wrapped into [0, Modulus), Modulus at most 16.
template <>
struct ModuleTraits<VControlModulo> : ControlStepTraits {
  static constexpr float kOutputBound = 16.0f;
};
// "In" within -1 .. 1 stepped, plus an "Offset" of at most 15.
template <>
struct ModuleTraits<VControlQuantizer> : ControlStepTraits {
  static constexpr bool kMayOverflow = true;  // 1e30 input steps saturate
  // The largest case is one step per unit: (1 * 1 + 15) / 1 = 16.
  static constexpr float kOutputBound = 16.0f;
};
// A gate and a pitch within -3 .. 3 passed on.
template <>
struct ModuleTraits<VMidiKeyGate> : ControlStepTraits {
  static constexpr float kOutputBound = 3.0f;
};

}  // namespace VDSP::harness

namespace VDSP {
namespace {

VELMORIN_MODULE_CONFORMANCE(VControlModulo);
VELMORIN_MODULE_CONFORMANCE(VControlQuantizer);
VELMORIN_MODULE_CONFORMANCE(VMidiKeyGate);

using harness::ModuleHarness;
using Inputs = std::initializer_list<std::pair<int32_t, float>>;

class ControlSteps : public ::testing::Test {
 protected:
  // Feeds the inputs as a connected source would and renders one block of 64 frames.
  static harness::Rendered Block(ModuleHarness& h, Inputs inputs) {
    for (const auto& [index, value] : inputs) h.SetVoiceControl(0, index, value);
    return h.Render(64, 64);
  }
  // Constructed before each test body and destroyed after it, so it outlives the harnesses the
  // body creates.
  harness::SharedBuffersScope m_buffers;
};

TEST_F(ControlSteps, ModuloWrapsIntoThePeriodAndGatesTheLowerHalf) {
  struct Case {
    float in, scale, modulus, out, gate;
  };
  // The input is scaled first, then wrapped: 0.7 * 4 = 2.8 leaves 0.8. Negative inputs wrap
  // upward, so -0.25 becomes 0.75. With modulus 0.5 it lands on 0.25, exactly half, where the gate
  // is still 1. A zero or negative modulus gives 0 with the gate open.
  const Case kCases[] = {
      {0.0f, 1.0f, 1.0f, 0.0f, 1.0f},    {0.75f, 4.0f, 1.0f, 0.0f, 1.0f},
      {0.7f, 4.0f, 1.0f, 0.8f, 0.0f},    {-0.25f, 1.0f, 1.0f, 0.75f, 0.0f},
      {-0.25f, 1.0f, 0.5f, 0.25f, 1.0f}, {0.6f, 3.0f, 0.0f, 0.0f, 1.0f},
      {0.6f, 3.0f, -2.0f, 0.0f, 1.0f},   {0.9f, 16.0f, 16.0f, 14.4f, 0.0f},
  };
  using M = VControlModulo;
  for (const Case& c : kCases) {
    ModuleHarness h(new VControlModulo());
    const auto out = Block(h, {{M::kIn, c.in}, {M::kScale, c.scale}, {M::kModulus, c.modulus}});
    EXPECT_NEAR(out.LastControl(M::kOut), c.out, 1e-5f) << c.in << " " << c.modulus;
    EXPECT_EQ(out.LastControl(M::kGate), c.gate) << c.in << " " << c.modulus;
  }
}

TEST_F(ControlSteps, QuantizerStepsTowardMinusInfinity) {
  struct Case {
    float in, steps, offset, out;
  };
  // The offset counts in steps and is added before the division: 0.3 * 4 = 1.2 floors to 1, and (1
  // + 1) / 4 = 0.5. Truncation would turn -0.1 into 0 instead of -0.25.
  const Case kCases[] = {
      {0.3f, 4.0f, 0.0f, 0.25f}, {0.24f, 4.0f, 0.0f, 0.0f}, {-0.1f, 4.0f, 0.0f, -0.25f},
      {0.3f, 4.0f, 1.0f, 0.5f},  {1.0f, 1.0f, 0.0f, 1.0f},  {0.99f, 1.0f, 0.0f, 0.0f},
  };
  using Q = VControlQuantizer;
  for (const Case& c : kCases) {
    ModuleHarness h(new VControlQuantizer());
    const auto out = Block(h, {{Q::kIn, c.in}, {Q::kSteps, c.steps}, {Q::kOffset, c.offset}});
    EXPECT_FLOAT_EQ(out.LastControl(0), c.out) << c.in << " " << c.steps << " " << c.offset;
  }
}

TEST_F(ControlSteps, KeyGateOpensWithinTheRangeAndHoldsThePitch) {
  using G = VMidiKeyGate;
  struct Case {
    float gate, key, min, max, open;
  };
  // Both range ends are inclusive and the key is not rounded, so 63.9 misses 64. The gate opens
  // from 0.5 up, and a range with min above max stays shut for key 65.
  const Case kCases[] = {
      {1.0f, 64.0f, 64.0f, 64.0f, 1.0f}, {1.0f, 65.0f, 64.0f, 64.0f, 0.0f},
      {1.0f, 63.9f, 64.0f, 70.0f, 0.0f}, {1.0f, 70.0f, 64.0f, 70.0f, 1.0f},
      {0.5f, 64.0f, 64.0f, 64.0f, 1.0f}, {0.49f, 64.0f, 64.0f, 64.0f, 0.0f},
      {1.0f, 65.0f, 70.0f, 60.0f, 0.0f},
  };
  for (const Case& c : kCases) {
    ModuleHarness h(new VMidiKeyGate());
    const auto out = Block(h, {{G::kGateIn, c.gate},
                               {G::kKey, c.key},
                               {G::kMin, c.min},
                               {G::kMax, c.max},
                               {G::kPitch, 0.5f}});
    EXPECT_EQ(out.LastControl(G::kGateOut), c.open) << c.gate << " " << c.key;
    // A module that has not yet opened has no pitch to hold, so its closed rows expect 0; reusing
    // one harness across rows would carry over an earlier 0.5.
    EXPECT_EQ(out.LastControl(G::kPitchOut), c.open * 0.5f) << c.gate << " " << c.key;
  }
  // The defaults open on key 64 only; a closed gate keeps the pitch of the last open block.
  ModuleHarness h(new VMidiKeyGate());
  EXPECT_EQ(Block(h, {{G::kGateIn, 1.0f}, {G::kKey, 64.0f}, {G::kPitch, 0.25f}})
                .LastControl(G::kPitchOut),
            0.25f);
  // Renders the same module again, so the held 0.25 must survive the new pitch of -1.
  const auto closed = Block(h, {{G::kGateIn, 0.0f}, {G::kPitch, -1.0f}});
  EXPECT_EQ(closed.LastControl(G::kGateOut), 0.0f);
  EXPECT_EQ(closed.LastControl(G::kPitchOut), 0.25f);
}

}  // namespace
}  // namespace VDSP
