/*
 * Checks a gate router, a gate quantiser and a gate counter, partly through ModuleHarness and
 * partly by calling the processing functions directly on a state struct. The harness tests set
 * controls, render 64-frame blocks and read a block's last control value, so one block stands for
 * one gate level and an edge needs two. Results depend on earlier blocks, so the order of calls
 * within a test matters, and each table row gets a new module. The last test feeds huge, infinite
 * and not-a-number values to the inputs and checks the output ranges.
 */
#include "dsp/modules/logic/gates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "dsp/harness/module_conformance.h"
#include "dsp/harness/module_harness.h"

namespace VDSP::harness {

// Gates are 0 or 1; the counter counts below its "Mod" of at most 16.
struct GateTraits : DefaultModuleTraits {
  static constexpr float kOutputBound = 1.0f;
};
// C++ requires a specialisation to be declared before the first use that would instantiate the
// primary template, so these stand ahead of the conformance lines.
template <>
struct ModuleTraits<VControlGateAlt> : GateTraits {};
template <>
struct ModuleTraits<VControlGateQuantizer> : GateTraits {};
template <>
struct ModuleTraits<VGateCounter> : GateTraits {
  // Hides the bound of 1 inherited from GateTraits, because one of the counter's outputs is a
  // count and not a gate.
  static constexpr float kOutputBound = 16.0f;
};

}  // namespace VDSP::harness

namespace VDSP {
namespace {

VELMORIN_MODULE_CONFORMANCE(VControlGateAlt);
VELMORIN_MODULE_CONFORMANCE(VControlGateQuantizer);
VELMORIN_MODULE_CONFORMANCE(VGateCounter);

using harness::ModuleHarness;

// The fixture builds its members before the test body runs and destroys them after it, so the
// shared buffers outlive the harnesses a test creates.
class GateModules : public ::testing::Test {
 protected:
  harness::SharedBuffersScope m_buffers;
};

// --- Gate router -------------------------------------------------------------------------------

// The output (1..8) each of `gates` successive gates opens, with `mode`, `numOut`, `offset`.
std::vector<int32_t> RouteGates(ModuleHarness& h, int32_t gates, float gateValue = 1.0f) {
  std::vector<int32_t> opened;
  for (int32_t g = 0; g < gates; ++g) {
    h.SetControl("Gate", gateValue);
    const auto on = h.Render(64, 64);
    // 0 means that no output is open, so a gate that opens nothing shows up as 0 in the result.
    int32_t which = 0;
    for (int32_t o = 0; o < kGateAltOutputs; ++o) {
      if (on.LastControl(o) != 0.0f) {
        EXPECT_EQ(which, 0) << "two outputs open";
        which = o + 1;
      }
    }
    opened.push_back(which);
    // The low block closes the outputs and supplies the fall on which the router picks its next
    // slot. Without it the gate would stay high and later passes would see no new edge.
    h.SetControl("Gate", 0.0f);
    const auto off = h.Render(64, 64);
    for (int32_t o = 0; o < kGateAltOutputs; ++o) EXPECT_EQ(off.LastControl(o), 0.0f);
  }
  return opened;
}

TEST_F(GateModules, GateAltVisitsItsOutputsInTurn) {
  struct Case {
    float mode, numOut, offset;
    std::vector<int32_t> outputs;
  };
  // The first gate opens output 1 in each row, even with an offset, because mode and offset take
  // effect at a fall. In the row {0, 4, 6}, positions 1, 2, 3, 0, 1 plus 6 give 7, 8, 9, 6, 7;
  // wrapped at 8 these are slots 7, 0, 1, 6, 7, so outputs 8, 1, 2, 7, 8. Mode 1 steps downwards,
  // and 20 outputs act as 8.
  const Case kCases[] = {
      {0, 3, 0, {1, 2, 3, 1, 2}},
      {1, 3, 0, {1, 3, 2, 1, 3}},
      {2, 3, 0, {1, 2, 3, 3, 2, 1, 1, 2}},  // positions 1, 2, 2, 1, 0, 0, 1 after the first
      {0, 4, 6, {1, 8, 1, 2, 7, 8}},        // slot 0 first, then positions 1, 2, 3, 0, 1
      {0, 0, 0, {1, 1, 1}},                 // fewer than one output acts as one
      {0, 20, 0, {1, 2, 3, 4, 5, 6, 7, 8, 1}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << "mode " << c.mode << " NumOut " << c.numOut << " Offset " << c.offset);
    ModuleHarness h(new VControlGateAlt());
    h.SetAllVoicesControl(VControlGateAlt::kMode, c.mode);
    h.SetAllVoicesControl(VControlGateAlt::kNumOut, c.numOut);
    h.SetAllVoicesControl(VControlGateAlt::kOffset, c.offset);
    EXPECT_EQ(RouteGates(h, static_cast<int32_t>(c.outputs.size())), c.outputs);
  }
}

TEST_F(GateModules, GateAltNegativeOffsetStaysWithinTheOutputs) {
  // -9 lies more than one full turn of eight below zero, and the values of 1e20 do not fit an
  // int32_t, where a plain conversion from float is undefined.
  for (const float offset : {-1.0f, -9.0f, -1e20f, 1e20f}) {
    ModuleHarness h(new VControlGateAlt());
    h.SetAllVoicesControl(VControlGateAlt::kOffset, offset);
    h.SetAllVoicesControl(VControlGateAlt::kNumOut, 3.0f);
    const auto opened = RouteGates(h, 4);
    for (const int32_t o : opened) EXPECT_TRUE(o >= 1 && o <= 8) << offset;
    if (offset == -1.0f) {
      EXPECT_EQ(opened, (std::vector<int32_t>{1, 1, 2, 8}));  // positions 0, 1, 2, 0 minus 1
    }
  }
}

TEST_F(GateModules, GateAltGivesTheGateValueAndIgnoresExactlyHalf) {
  ModuleHarness h(new VControlGateAlt());
  h.SetControl("Gate", 0.8f);
  EXPECT_FLOAT_EQ(h.Render(64, 64).LastControl(0), 0.8f);
  h.SetControl("Gate", 0.5f);  // neither falls nor rises
  // The output still holds 0.8 although the input is now 0.5: the level is held between edges and
  // does not follow the input.
  EXPECT_FLOAT_EQ(h.Render(64, 64).LastControl(0), 0.8f);
}

TEST_F(GateModules, GateAltResetRestartsTheCycleAndResetVoicesClearsTheRouting) {
  ModuleHarness h(new VControlGateAlt());
  h.SetAllVoicesControl(VControlGateAlt::kNumOut, 4.0f);
  // Three gates open slots 0, 1 and 2; the third fall then selects slot 3, which the reset below
  // leaves in place while it returns the position to 0.
  RouteGates(h, 3);  // position now 3
  h.SetControl("Reset", 1.0f);
  h.Render(64, 64);
  h.SetControl("Reset", 0.0f);
  // The slot was chosen at the last fall; the next fall moves on from position 0.
  EXPECT_EQ(RouteGates(h, 2), (std::vector<int32_t>{4, 2}));
  // The second gate's fall has already selected the third output. ResetVoices has to clear the
  // slot as well as the position, or the next gate would open output 3 instead of 1.
  h.Node()->ResetVoices();
  const GateAltRouting& r = static_cast<VControlGateAlt*>(h.Node())->GetRouting();
  EXPECT_EQ(r.position, 0);
  EXPECT_EQ(r.slot, 0);
  EXPECT_EQ(RouteGates(h, 1), (std::vector<int32_t>{1}));
}

TEST_F(GateModules, GateAltRandomStaysWithinNumOut) {
  ModuleHarness h(new VControlGateAlt());
  h.SetAllVoicesControl(VControlGateAlt::kMode, 3.0f);
  h.SetAllVoicesControl(VControlGateAlt::kNumOut, 3.0f);
  h.SetAllVoicesControl(VControlGateAlt::kOffset, 2.0f);
  // Indexed by output number, with entry 0 counting gates that opened nothing; such a gate would
  // make the sum below fall short of 60.
  std::vector<int32_t> seen(9, 0);
  for (const int32_t o : RouteGates(h, 60)) ++seen[o];
  EXPECT_EQ(seen[1] + seen[3] + seen[4] + seen[5], 60);  // slot 0 first, then outputs 3..5
  // 59 gates follow the fixed first one. If the draws are even and independent, a given output is
  // missed with a chance of (2/3)^59, about 4e-11.
  EXPECT_GT(seen[3], 0);
  EXPECT_GT(seen[4], 0);
  EXPECT_GT(seen[5], 0);
}

TEST_F(GateModules, GateAltVoicesShareOnePosition) {
  ModuleHarness h(new VControlGateAlt(), {.voices = 2});
  h.SetAllVoicesControl(VControlGateAlt::kNumOut, 4.0f);
  h.SetVoiceControl(0, VControlGateAlt::kGate, 1.0f);
  h.Render(64, 64);
  h.SetVoiceControl(0, VControlGateAlt::kGate, 0.0f);  // voice 0's fall moves to position 1
  h.Render(64, 64);
  // Voice 1 has had no gate so far. With a position of its own it would open the first output
  // here.
  h.SetVoiceControl(1, VControlGateAlt::kGate, 1.0f);
  const auto out = h.Render(64, 64);
  EXPECT_EQ(out.LastControl(1, 1), 1.0f);  // voice 1 opens "GateOut2"
}

// --- Gate quantiser ----------------------------------------------------------------------------

// Runs the quantiser at 120 BPM in 4/4 (64-frame blocks, 1/344.53 beat each) with the song
// position moved by hand; returns the beat position at which the output first opens.
double QuantizedStart(float bpm, float scale, double gateOn, double until) {
  ModuleHarness h(new VControlGateQuantizer());
  SongInfoSetter setter(h.Context());
  setter.SetTempo(120.0f);
  setter.SetTimeSignature(4, 4);
  h.SetControl("BPM", bpm);
  h.SetControl("BPMScale", scale);
  // At 120 BPM a beat lasts half a second, which is 22050 frames at 44100 Hz, so a 64-frame block
  // covers 64/22050 beat.
  const double step = 64.0 / 22050.0;
  for (double p = 0.0; p < until; p += step) {
    h.Context()->songPosition = p;
    h.SetControl("Gate", p >= gateOn ? 1.0f : 0.0f);
    // A closed quantiser gives -1, so a value above zero marks the opening. If nothing opens
    // before `until`, the -1 returned below cannot match an expected position.
    if (h.Render(64, 64).LastControl(0) > 0.0f) return p;
  }
  return -1.0;
}

TEST_F(GateModules, GateQuantizerOpensAtTheNextGridPoint) {
  struct Case {
    float bpm, scale;
    double gateOn, opens;
  };
  // The rows agree with a grid of 2^(bpm x scale) beats: -1 x 1 gives 0.5 beat, 2 x -1 gives 0.25
  // beat and 2 x 1 gives 4 beats, a whole bar in 4/4.
  const Case kCases[] = {
      {0.0f, 1.0f, 0.3, 1.0},    // quarter grid: the next beat
      {0.0f, 1.0f, 1.0, 1.0},    // on the grid point itself
      {-1.0f, 1.0f, 0.3, 0.5},   // eighth grid
      {2.0f, -1.0f, 0.1, 0.25},  // scale -1: a sixteenth grid
      {2.0f, -1.0f, 0.3, 0.5},
      {2.0f, 1.0f, 0.3, 4.0},  // whole-note grid: the next bar
      // Grids of half a bar or more never reach their second half: they open at the bar line.
      {3.0f, 1.0f, 0.3, 4.0},
      {4.0f, 1.0f, 4.5, 8.0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << "BPM " << c.bpm << " x " << c.scale << " gate at " << c.gateOn);
    // An opening is seen at the start of a block, so it may come up to one block after the grid
    // point; the 1e-9 covers rounding in the summed position. The limit of 9 beats lies past the
    // latest expected opening, 8.
    EXPECT_NEAR(QuantizedStart(c.bpm, c.scale, c.gateOn, 9.0), c.opens, 64.0 / 22050.0 + 1e-9);
  }
}

TEST_F(GateModules, GateQuantizerClosesWithTheGate) {
  // One state runs through all four calls. The gate waits at 0.9, opens on the grid point 1.0 and
  // stays open at 1.2; it closes at 1.21, away from the grid, because closing does not wait.
  GateQuantizerState s;
  EXPECT_EQ(ProcessGateQuantizer(s, 1.0f, 0.0f, 1.0f, 0.9, 4.0f, 0.25f), -1.0f);
  EXPECT_EQ(ProcessGateQuantizer(s, 1.0f, 0.0f, 1.0f, 1.0, 4.0f, 0.25f), 1.0f);
  EXPECT_EQ(ProcessGateQuantizer(s, 1.0f, 0.0f, 1.0f, 1.2, 4.0f, 0.25f), 1.0f);
  EXPECT_EQ(ProcessGateQuantizer(s, 0.0f, 0.0f, 1.0f, 1.21, 4.0f, 0.25f), -1.0f);
}

// --- Gate counter ------------------------------------------------------------------------------

TEST_F(GateModules, GateCounterWrapsAtItsModulusWithAPulse) {
  struct Case {
    float mod;
    std::vector<float> counts, pulses;
  };
  // With a modulus of 4 the fourth gate would make the count 4, so it becomes 0 and the pulse
  // fires in that same block. 4.6 behaves like 4 but 4.75 like 5, and 0 turns wrapping and pulses
  // off.
  const Case kCases[] = {
      {4.0f, {1, 2, 3, 0, 1}, {0, 0, 0, 1, 0}},
      {4.6f, {1, 2, 3, 0, 1}, {0, 0, 0, 1, 0}},  // rounds to 4
      {4.75f, {1, 2, 3, 4, 0}, {0, 0, 0, 0, 1}},
      {0.0f, {1, 2, 3, 4, 5}, {0, 0, 0, 0, 0}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.mod);
    ModuleHarness h(new VGateCounter());
    h.SetAllVoicesControl(VGateCounter::kMod, c.mod);
    std::vector<float> counts, pulses;
    for (size_t g = 0; g < c.counts.size(); ++g) {
      h.SetControl("Gate", 1.0f);
      const auto on = h.Render(64, 64);
      // Output 1 carries the count and output 0 the wrap pulse.
      counts.push_back(on.LastControl(1));
      pulses.push_back(on.LastControl(0));
      h.SetControl("Gate", 0.0f);
      const auto off = h.Render(64, 64);
      EXPECT_EQ(off.LastControl(0), 0.0f) << "the pulse lasts one block";
      // Held high: no further count.
    }
    EXPECT_EQ(counts, c.counts);
    EXPECT_EQ(pulses, c.pulses);
  }
}

TEST(GateCounterKernel, HeldGateCountsOnceAndResetWinsOverAGate) {
  GateCounterState s;
  EXPECT_EQ(ProcessGateCounter(s, 0.0f, 1.0f, 0.0f).count, 1.0f);
  EXPECT_EQ(ProcessGateCounter(s, 0.0f, 1.0f, 0.0f).count, 1.0f);
  // The low gate re-arms the edge detection, so the last call has a reset and a new rise at once;
  // a result of 0 shows that the reset wins.
  ProcessGateCounter(s, 0.0f, 0.0f, 0.0f);
  EXPECT_EQ(ProcessGateCounter(s, 1.0f, 1.0f, 0.0f).count, 0.0f);
}

TEST(GateCounterKernel, CountStopsAtTheLargestValueWithoutModulus) {
  GateCounterState s;
  // One more increment would overflow a signed integer, which is undefined, so the count has to
  // stop here.
  s.count = std::numeric_limits<int32_t>::max();
  EXPECT_EQ(ProcessGateCounter(s, 0.0f, 1.0f, 0.0f).count,
            static_cast<float>(std::numeric_limits<int32_t>::max()));
  // The integer is checked too, because the float result rounds to 2147483648 and cannot tell the
  // largest count from one slightly below it.
  EXPECT_EQ(s.count, std::numeric_limits<int32_t>::max());
  // A huge modulus or a negative one keeps the count finite.
  for (const float mod : {1e30f, -3.0f, -1e30f}) {
    GateCounterState t;
    // i % 2 gives the gates 0, 1, 0, 1, 0, so each modulus meets two rises.
    for (int i = 0; i < 5; ++i) {
      ProcessGateCounter(t, 0.0f, static_cast<float>(i % 2), mod);
    }
    EXPECT_TRUE(std::isfinite(static_cast<float>(t.count))) << mod;
  }
}

// --- Every input, extreme values ---------------------------------------------------------------

template <class Module>
void ExpectOutputsWithin(float lo, float hi) {
  const float kValues[] = {-1e30f,
                           -9.0f,
                           -1.0f,
                           -0.5f,
                           0.0f,
                           0.5f,
                           0.51f,
                           1.0f,
                           9.0f,
                           1e30f,
                           std::numeric_limits<float>::quiet_NaN(),
                           -INFINITY};
  for (int32_t input = 0; input < Module().GetControlInCount(); ++input) {
    for (const float value : kValues) {
      // A new module for each value keeps state left by a not-a-number or infinite input from
      // reaching the next case.
      ModuleHarness h(new Module());
      // Gates pulsing underneath, so every edge is taken.
      for (int32_t g = 0; g < Module().GetControlInCount(); ++g) {
        if (g != input) h.SetAllVoicesControl(g, 1.0f);
      }
      h.SetAllVoicesControl(input, value);
      const auto out = h.Render(512, 64);
      for (const auto& output : out.control) {
        for (const float v : output[0]) {
          // Comparisons with not-a-number are false, so such an output fails here as well as one
          // out of range.
          ASSERT_TRUE(v >= lo && v <= hi) << "input " << input << " = " << value << ": " << v;
        }
      }
    }
  }
}

TEST_F(GateModules, OutputsStayInRangeForAnyInput) {
  // The router passes on the gate's own level, so its upper limit is the largest value fed in. The
  // counter's limit is 2^31, the float to which the largest int32_t rounds.
  ExpectOutputsWithin<VControlGateAlt>(0.0f, 1e30f);
  ExpectOutputsWithin<VControlGateQuantizer>(-1.0f, 1.0f);
  ExpectOutputsWithin<VGateCounter>(0.0f, 2147483648.0f);
}

}  // namespace
}  // namespace VDSP
