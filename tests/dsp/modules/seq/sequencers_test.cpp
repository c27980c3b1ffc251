/*
 * Plays the sequencer modules through the harness and checks what reaches their control outputs
 * block by block. A test writes cells into the node's store, hands the node to a ModuleHarness,
 * sets the transport and renders; the song position then picks the step, and the gate is counted
 * down in samples from the step's start. Outputs change only at block starts, so expected times
 * are rounded up to whole blocks. At 120 BPM and 48 kHz a default step of a quarter beat lasts
 * 6000 samples, the figure behind most of the numbers here.
 */
#include "dsp/modules/seq/sequencers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "dsp/harness/module_conformance.h"
#include "dsp/harness/module_harness.h"
#include "foundation/containers/notification.h"

namespace VDSP {

template <>
struct harness::ModuleTraits<VSequencer> : harness::DefaultModuleTraits {
  // Steps and gates are taken at block starts.
  static constexpr bool kControlOutBlockInvariant = false;
};

template <>
struct harness::ModuleTraits<VSequencer4> : harness::ModuleTraits<VSequencer> {};
// Value rows within 0 .. 1, the swing row within -0.5 .. 0.5 and gates of 0 or 1; the other two
// count the steps of the song on "Steppos", which has no bound.
template <>
struct harness::ModuleTraits<VSequencer8> : harness::ModuleTraits<VSequencer> {
  static constexpr float kOutputBound = 1.0f;
};

namespace {

// The trait specialisations stand above these lines because C++ requires an explicit
// specialisation to be declared before the first use that would instantiate the template.
VELMORIN_MODULE_CONFORMANCE(VSequencer);
VELMORIN_MODULE_CONFORMANCE(VSequencer4);
VELMORIN_MODULE_CONFORMANCE(VSequencer8);

using harness::ModuleHarness;
using harness::Transport;

// Output indices of VSequencer. The first four match the grid rows of its store, so a gate is set
// through row 3; kStepPos has no row and reports the step count.
enum Output { kRow1, kRow2, kRow3, kGate, kStepPos };

class Sequencer : public ::testing::Test {
 protected:
  harness::SharedBuffersScope m_buffers;
};

// Counts the "Update" notifications of one node.
class UpdateCounter : public VFoundation::INotificationObserver {
 public:
  explicit UpdateCounter(VDSPNode* node) : m_node(node) {
    // The destructor must pass the same name and node, or the centre would keep a pointer to a
    // counter that no longer exists.
    VFoundation::VNotificationCenter::DefaultCenter()->AddObserver(this, "Update", node);
  }
  ~UpdateCounter() override {
    VFoundation::VNotificationCenter::DefaultCenter()->RemoveObserver(this, "Update", m_node);
  }
  void HandleNotification(VFoundation::VNotification*) override { ++count; }
  int32_t count = 0;

 private:
  VDSPNode* m_node;
};

// The number of leading blocks of `render` whose gate is open.
int32_t OpenBlocks(const harness::Rendered& render, size_t from = 0) {
  int32_t n = 0;
  const auto& gate = render.control[kGate][0];
  // Stops at the first closed block, so a gap in a tied gate shows up as a smaller count even if
  // the gate opens again later.
  for (size_t b = from; b < gate.size() && gate[b] == 1.0f; ++b) ++n;
  return n;
}

TEST_F(Sequencer, GateCellsAreFractionsOfAStepAndTiesLeaveNoGap) {
  auto* seq = new VSequencer();
  seq->GetStore().GetData()->Cell(0, 3, 0) = 0.5f;
  ModuleHarness h(seq, {.sampleRate = 48000.0f});
  h.SetTransport({.tempo = 120.0f});
  const auto out = h.Render(6000, 64);
  // 3000 / 64 = 46.9, so the gate is still open in block 46, which starts at sample 2944, and
  // closed in block 47, which starts at 3008.
  EXPECT_EQ(OpenBlocks(out), 47);  // 3000 samples
  EXPECT_EQ(out.control[kGate][0][47], 0.0f);

  auto* tied = new VSequencer();
  for (int32_t s = 0; s < 3; ++s) tied->GetStore().GetData()->Cell(0, 3, s) = 1.0f;
  ModuleHarness t(tied, {.sampleRate = 48000.0f});
  t.SetTransport({.tempo = 120.0f});
  // 18000 / 64 = 281.25, so 282 is every block rendered and a single closed one would lower the
  // count.
  EXPECT_EQ(OpenBlocks(t.Render(18000, 64)), 282);  // three steps, no gap
}

TEST_F(Sequencer, DivisionSetsTheStepLength) {
  struct Case {
    float division;
    float stepsAfterTwoBeats;
  };
  // The two beats hold 8, 4 or 2 steps, so settings of 0, 0.5 and 1 mean steps of 0.25, 0.5 and 1
  // beat: equal moves of the knob multiply the length by equal factors.
  for (const Case c : {Case{0.0f, 8.0f}, Case{1.0f, 2.0f}, Case{0.5f, 4.0f}}) {
    ModuleHarness h(new VSequencer(), {.sampleRate = 48000.0f});
    h.SetTransport({.tempo = 120.0f});
    h.SetControl("Division", c.division);
    // Two beats at 120 BPM are 48000 samples; the last block starts just after them.
    EXPECT_EQ(h.Render(48000 + 128, 64).LastControl(kStepPos), c.stepsAfterTwoBeats) << c.division;
  }
}

TEST_F(Sequencer, PatternInputIsClampedAndFollowedOnlyWithTheFlag) {
  struct Case {
    float pattern;
    bool listen;
    float row1;
  };
  // With the flag set, 40 is clamped to the last pattern, 31, and -3 to pattern 0, while 1.5 mixes
  // patterns 1 and 2 half and half to 0.25. With the flag clear the same 40 is ignored and pattern
  // 0 plays.
  const Case kCases[] = {{40.0f, true, 0.9f},
                         {-3.0f, true, 0.1f},
                         {1.5f, true, 0.5f * (0.2f + 0.3f)},
                         {40.0f, false, 0.1f}};
  for (const Case& c : kCases) {
    auto* seq = new VSequencer();
    auto* data = seq->GetStore().GetData();
    data->Cell(0, 0, 0) = 0.1f;
    data->Cell(1, 0, 0) = 0.2f;
    data->Cell(2, 0, 0) = 0.3f;
    data->Cell(31, 0, 0) = 0.9f;
    seq->GetShared().listenToPatternInput[0] = c.listen;
    ModuleHarness h(seq, {.sampleRate = 48000.0f});
    h.SetTransport({});
    h.SetAllVoicesControl(VSequencer::kPattern, c.pattern);
    EXPECT_FLOAT_EQ(h.Render(64, 64).LastControl(kRow1), c.row1) << c.pattern << " " << c.listen;
  }
}

TEST_F(Sequencer, StepposCountsStepsWithOneUpdateEach) {
  auto* seq = new VSequencer();
  UpdateCounter updates(seq);
  ModuleHarness h(seq, {.sampleRate = 48000.0f});
  h.SetTransport({.tempo = 120.0f});
  const auto out = h.Render(4 * 6000, 64);
  EXPECT_EQ(out.LastControl(kStepPos), 3.0f);
  // Steps 0 to 3 begin within the 24000 samples, and the start of step 0 counts as a change too.
  EXPECT_EQ(updates.count, 4);
}

TEST_F(Sequencer, StepsFollowTheSongPositionAtEveryTempoRateAndBlockLength) {
  for (const float bpm : {90.0f, 120.0f, 174.0f}) {
    for (const float rate : {44100.0f, 48000.0f, 96000.0f}) {
      for (const int32_t block : {32, 64, 512}) {
        SCOPED_TRACE(testing::Message() << bpm << " BPM, " << rate << " Hz, " << block);
        auto* seq = new VSequencer();
        for (int32_t s = 0; s < 32; ++s) seq->GetStore().GetData()->Cell(0, 3, s) = 0.5f;
        // maxBlockFrames has to cover the largest block length of the sweep.
        ModuleHarness h(seq, {.sampleRate = rate, .maxBlockFrames = 512});
        h.SetTransport({.tempo = bpm});
        // For example 60 / 90 * 44100 * 0.25 = 7350 samples at 90 BPM and 44.1 kHz.
        const float samplesPerStep = 60.0f / bpm * rate * 0.25f;
        const auto blocks = static_cast<int32_t>(std::ceil(6 * samplesPerStep / block));
        double position = 0.0;
        int32_t stepBlock = 0;
        // No step has this number, so the first block is treated as a step start and its gate gets
        // checked.
        int32_t lastStep = -1;
        bool gateChecked = false;
        for (int32_t b = 0; b < blocks; ++b) {
          const auto out = h.Render(block, block);
          // The step holding the block's start position is the one heard in the block.
          const auto expected = static_cast<int32_t>(std::floor(position / 0.25));
          ASSERT_EQ(out.LastControl(kStepPos), static_cast<float>(expected)) << "block " << b;
          if (expected != lastStep) {
            EXPECT_EQ(out.LastControl(kGate), 1.0f) << "block " << b;
            stepBlock = b;
            lastStep = expected;
            gateChecked = false;
          } else if (!gateChecked && out.LastControl(kGate) == 0.0f) {
            // Open for half a step, to within one block.
            const float open = static_cast<float>((b - stepBlock) * block);
            EXPECT_NEAR(open, 0.5f * samplesPerStep, static_cast<float>(block)) << "block " << b;
            gateChecked = true;
          }
          // The advance of each block is rounded to single precision and only the sum is kept in
          // double. Another rounding could put a block that starts right at a boundary into the
          // neighbouring step and fail the exact comparison above.
          position += static_cast<double>(static_cast<float>(block) * (bpm / 60.0f) / rate);
        }
      }
    }
  }
}

TEST_F(Sequencer, ALoopJumpResumesAtTheNewStep) {
  auto* seq = new VSequencer();
  for (int32_t s = 0; s < 32; ++s) seq->GetStore().GetData()->Cell(0, 0, s) = 0.01f * s;
  ModuleHarness h(seq, {.sampleRate = 48000.0f});
  h.SetTransport({.tempo = 120.0f, .position = 4.0});
  EXPECT_EQ(h.Render(64, 64).LastControl(kStepPos), 16.0f);
  // 0.6 / 0.25 = 2.4, so the jump lands inside step 2. The step must come from the position
  // itself; counting on from step 16 would give the wrong row value.
  h.Context()->songPosition = 0.6;  // the host loops back
  const auto out = h.Render(64, 64);
  EXPECT_EQ(out.LastControl(kStepPos), 2.0f);
  EXPECT_FLOAT_EQ(out.LastControl(kRow1), 0.02f);
}

TEST_F(Sequencer, PolyVoicesCountTheSharedGateDownOncePerBlock) {
  auto* seq = new VSequencer();
  seq->GetStore().GetData()->Cell(0, 3, 0) = 0.5f;
  ModuleHarness h(seq, {.sampleRate = 48000.0f, .voices = 3});
  h.SetTransport({.tempo = 120.0f});
  const auto out = h.Render(6000, 64);
  for (int32_t v = 0; v < 3; ++v) {
    int32_t open = 0;
    for (const float g : out.control[kGate][v]) open += g == 1.0f ? 1 : 0;
    // The voices share one countdown. If each of the three took a block off it, the gate would
    // close after about 1000 samples, or 16 blocks, instead of 47.
    EXPECT_EQ(open, 47) << "voice " << v;
  }
}

// A copy of a node takes its ports and knob values but not its patterns: it plays the zeros
// of a freshly built store, and follows the pattern input, until it reads saved data.
template <class Module>
void ExpectCopyPlaysZeros() {
  auto* seq = new Module();
  for (int32_t s = 0; s < 32; ++s) seq->GetStore().GetData()->Cell(0, 0, s) = 0.75f;
  // Set to the opposite of a fresh node's value, so the check on the copy below shows that the
  // flag is not carried over.
  seq->GetShared().listenToPatternInput[0] = false;
  seq->GetControlIn(Module::kDivision)->SetValue(1.0f);
  auto* copy = static_cast<Module*>(seq->Copy());
  EXPECT_EQ(copy->GetControlIn(Module::kDivision)->GetValue(), 1.0f);
  EXPECT_TRUE(copy->GetShared().listenToPatternInput[0]);
  EXPECT_EQ(copy->GetStore().GetData()->patternLength[0], 32);
  // Each node is rendered by its own harness. The original must still play 0.75 while the copy
  // plays 0, which shows that the two do not share a store.
  ModuleHarness original(seq, {.sampleRate = 48000.0f});
  ModuleHarness copied(copy, {.sampleRate = 48000.0f});
  original.SetTransport({.tempo = 120.0f});
  copied.SetTransport({.tempo = 120.0f});
  const auto played = original.Render(12000, 64);
  const auto zeros = copied.Render(12000, 64);
  for (size_t b = 0; b < zeros.control[0][0].size(); ++b) {
    ASSERT_EQ(played.control[0][0][b], 0.75f) << Module::kClassID << " block " << b;
    ASSERT_EQ(zeros.control[0][0][b], 0.0f) << Module::kClassID << " block " << b;
  }
}

TEST_F(Sequencer, CopiesPlayAFreshStore) {
  ExpectCopyPlaysZeros<VSequencer>();
  ExpectCopyPlaysZeros<VSequencer4>();
  ExpectCopyPlaysZeros<VSequencer8>();
}

TEST_F(Sequencer, SavedDataCarriesPatternsLengthsAndFlag) {
  auto* seq = new VSequencer();
  // The cell, the length and the flag all differ from what a new node holds (0, 32 and true), so a
  // value that was not saved or not read back would be noticed.
  seq->GetStore().GetData()->Cell(5, 1, 7) = 0.75f;
  seq->GetStore().GetData()->patternLength[2] = 12;
  seq->GetShared().listenToPatternInput[0] = false;
  const std::string xml = harness::WriteXML(seq);
  auto* loaded = new VSequencer();
  ASSERT_TRUE(harness::ReadXML(xml, loaded));
  EXPECT_EQ(loaded->GetStore().GetData()->Cell(5, 1, 7), 0.75f);
  EXPECT_EQ(loaded->GetStore().GetData()->patternLength[2], 12);
  EXPECT_FALSE(loaded->GetShared().listenToPatternInput[0]);
  // Neither node was handed to a harness, so the test releases both itself.
  loaded->Release();
  seq->Release();
}

// The first block (of 64 frames at 48 kHz, 120 BPM) whose output `output` differs from its
// value in block 0.
int32_t FirstChange(const harness::Rendered& out, int32_t output) {
  const auto& values = out.control[output][0];
  for (size_t b = 1; b < values.size(); ++b) {
    if (values[b] != values[0]) return static_cast<int32_t>(b);
  }
  // Cannot equal an expected block number, so an output that never changes fails the comparison.
  return -1;
}

TEST_F(Sequencer, FourValueRowsSwingByTheirHiddenRow) {
  struct Case {
    float swing;
    int32_t delay;  // samples after the unswung boundary at 6000
  };
  for (const Case c : {Case{0.0f, 0}, Case{0.5f, 1500}, Case{1.0f, 3000}}) {
    auto* seq = new VSequencer4();
    auto* data = seq->GetStore().GetData();
    // Row 3 is the fourth value row and feeds output 3; row 4 holds the swing and has no output.
    // Only step 1 is non-zero, so the first change of output 3 marks the moment step 1 begins.
    data->Cell(0, 3, 1) = 0.5f;
    data->Cell(0, 4, 1) = c.swing;  // saved data may hold any value here
    seq->GetStore().RecomputeStepTimes();
    ModuleHarness h(seq, {.sampleRate = 48000.0f});
    h.SetTransport({.tempo = 120.0f});
    const auto out = h.Render(12000, 64);
    // The block that starts at or after the boundary.
    const int32_t expected = (6000 + c.delay + 63) / 64;
    EXPECT_EQ(FirstChange(out, 3), expected) << c.swing;
  }
}

TEST_F(Sequencer, EightLanesPairValuesWithGatesAndShowTheSwingRow) {
  auto* seq = new VSequencer8();
  auto* data = seq->GetStore().GetData();
  // Values and gates alternate in the grid, so lane 2 has its value in row 2 and its gate in row
  // 3. Row 8, after the eight lane rows, is the swing.
  data->Cell(0, 3, 0) = 0.25f;  // gate of lane 2
  data->Cell(0, 2, 0) = 0.6f;   // value of lane 2
  data->Cell(0, 8, 1) = 0.4f;   // swing of step 1
  seq->GetStore().RecomputeStepTimes();
  ModuleHarness h(seq, {.sampleRate = 48000.0f});
  h.SetTransport({.tempo = 120.0f});
  // Step 1 starts at 6000 + 0.4 / 2 * 6000 = 7200 samples; the extra 64 make sure that one block
  // starts after it.
  const auto out = h.Render(6000 + 1200 + 64, 64);
  enum { kC2 = 2, kG2 = 3, kT = 8 };
  int32_t open = 0;
  for (const float g : out.control[kG2][0]) open += g == 1.0f ? 1 : 0;
  // The gate is 0.25 * 6000 = 1500 samples long. The late start of step 1 makes step 0 longer but
  // does not stretch its gate.
  EXPECT_EQ(open, (1500 + 63) / 64);  // the blocks starting within the first 1500 samples
  EXPECT_FLOAT_EQ(out.control[kC2][0][0], 0.6f);
  EXPECT_FLOAT_EQ(out.control[kT][0][0], 0.0f);
  EXPECT_FLOAT_EQ(out.LastControl(kT), 0.4f);  // step 1 began 1200 samples late
}

TEST_F(Sequencer, EightLanesPostAPatternChangeAtOnce) {
  auto* seq = new VSequencer8();
  UpdateCounter updates(seq);
  ModuleHarness h(seq, {.sampleRate = 48000.0f});
  h.SetTransport({.tempo = 120.0f});
  h.Render(64, 64);  // the first step
  EXPECT_EQ(updates.count, 1);
  h.Render(64, 64);  // nothing new
  EXPECT_EQ(updates.count, 1);
  h.SetAllVoicesControl(VSequencer8::kPattern, 2.0f);
  h.Render(64, 64);
  // All four blocks lie within step 0, which lasts 6000 samples, so this second update can only
  // come from the pattern change and did not wait for a step.
  EXPECT_EQ(updates.count, 2);
  h.Render(64, 64);
  EXPECT_EQ(updates.count, 2);
}

}  // namespace
}  // namespace VDSP
