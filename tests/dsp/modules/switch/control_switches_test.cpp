#include "dsp/modules/switch/control_switches.h"

#include <gtest/gtest.h>

#include <vector>

#include "dsp/harness/module_conformance.h"
#include "dsp/harness/module_harness.h"

// One of two inputs within -1 .. 1, or a held sample of "In" within -1 .. 1.
template <>
struct VDSP::harness::ModuleTraits<VDSP::VControlBypass> : VDSP::harness::DefaultModuleTraits {
  static constexpr float kOutputBound = 1.0f;
};
template <>
struct VDSP::harness::ModuleTraits<VDSP::VSampleAndHold> : VDSP::harness::DefaultModuleTraits {
  static constexpr float kOutputBound = 1.0f;
};

namespace VDSP {
namespace {

VELMORIN_MODULE_CONFORMANCE(VControlBypass);
VELMORIN_MODULE_CONFORMANCE(VSampleAndHold);

using harness::ModuleHarness;

class ControlSwitches : public ::testing::Test {
 protected:
  harness::SharedBuffersScope m_buffers;
};

TEST_F(ControlSwitches, BypassChoosesTheSecondInputFromOneHalfAndPassesValuesUnclamped) {
  struct Case {
    float bypass, expected;
  };
  const Case kCases[] = {{0.5f, 7.0f}, {0.49f, -3.0f}, {1.0f, 7.0f}, {0.0f, -3.0f}, {NAN, -3.0f}};
  for (const Case& c : kCases) {
    ModuleHarness h(new VControlBypass());
    h.SetAllVoicesControl(VControlBypass::kIn1, -3.0f);  // beyond the declared range
    h.SetAllVoicesControl(VControlBypass::kIn2, 7.0f);
    h.SetAllVoicesControl(VControlBypass::kBypass, c.bypass);
    EXPECT_EQ(h.Render(64, 64).LastControl(0), c.expected) << "Bypass " << c.bypass;
  }
}

TEST_F(ControlSwitches, SampleAndHoldTakesTheInputOnlyWhenTheGateRises) {
  // Per block: gate, input, expected output.
  struct Step {
    float gate, in, out;
  };
  const Step kSteps[] = {
      {0.0f, 0.3f, 0.0f},    // nothing held before the first rise
      {1.0f, 0.4f, 0.4f},    // rise: sample
      {1.0f, 0.9f, 0.4f},    // stays high: hold
      {0.4f, -0.2f, 0.4f},   // low: hold
      {1.0f, -0.7f, -0.7f},  // rises again: sample
      {NAN, 0.1f, -0.7f},    // not a number counts as low
      {0.5f, 5.0f, 5.0f},    // exactly 0.5 is high; no clamp
  };
  ModuleHarness h(new VSampleAndHold());
  for (const Step& s : kSteps) {
    h.SetAllVoicesControl(VSampleAndHold::kGate, s.gate);
    h.SetAllVoicesControl(VSampleAndHold::kIn, s.in);
    EXPECT_EQ(h.Render(64, 64).LastControl(0), s.out) << "gate " << s.gate << " in " << s.in;
  }
}

TEST_F(ControlSwitches, SampleAndHoldSamplesInTheFirstBlockWhenTheGateStartsHigh) {
  ModuleHarness h(new VSampleAndHold());
  h.SetAllVoicesControl(VSampleAndHold::kGate, 1.0f);
  h.SetAllVoicesControl(VSampleAndHold::kIn, 0.25f);
  EXPECT_EQ(h.Render(32, 32).LastControl(0), 0.25f);
}

}  // namespace
}  // namespace VDSP
