/*
 * Drives the step store directly, without a module around it, and checks its timing, step lookup,
 * gate lengths, pattern mixing and saved form. Tests fill cells through GetData(), then either
 * advance the store to a time in beats and read the step and row values, or set the position
 * fields by hand and compute one step. Derived values do not follow direct writes: UpdateTiming
 * must run after a change of tempo, rate or step length, and RecomputeStepTimes after a change of
 * swing cells.
 */
#include "dsp/modules/seq/seq_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dsp/harness/module_harness.h"

namespace VDSP {
namespace {

// A store of `patterns` x `rows` x `steps` timed at 120 BPM, 48 kHz, 0.25-beat steps.
void SetUpStore(VSeqCommon& s, int32_t patterns, int32_t rows, int32_t steps) {
  s.Setup(patterns, rows, steps);
  s.SetPatternLength(steps);
  s.tempo = 120.0f;
  s.sampleRate = 48000.0f;
  // Runs last because it derives gateUnit from the fields set above: 60 / 120 s per beat * 48000 *
  // 0.25 = 6000 samples a step.
  s.UpdateTiming();
}

TEST(SeqStore, SamplesPerStepFollowTempoRateAndStepLength) {
  VSeqCommon s;
  SetUpStore(s, 1, 1, 4);
  EXPECT_EQ(s.gateUnit, 6000);
  // A tempo of 1e-8 (BPM 0) would give more samples than 32 bits hold: saturated.
  s.tempo = 1e-8f;
  s.UpdateTiming();
  EXPECT_EQ(s.gateUnit, VSeqCommon::kMaxGateUnit);
  // A tied gate counts down two steps (12000 for a gateUnit of 6000, see the gate test below), so
  // twice the cap must not overflow to a negative number.
  EXPECT_GT(2 * s.gateUnit, 0);
}

// A length beyond the step count would read step times past the grid, and one below 1 would
// divide by zero: the store keeps every length within 1 .. its step count.
TEST(SeqStore, PatternLengthsStayWithinTheGrid) {
  const struct {
    int32_t length;
    int32_t kept;
  } kCases[] = {{3, 3}, {4, 4}, {40, 4}, {0, 1}, {-3, 1}};
  for (const auto& c : kCases) {
    VSeqCommon s;
    SetUpStore(s, 1, 2, 4);
    s.swingRow = 1;
    s.SetPatternLength(c.length);
    EXPECT_EQ(s.GetData()->defaultLength, c.kept) << c.length;
    EXPECT_EQ(s.GetData()->patternLength[0], c.kept) << c.length;
    EXPECT_EQ(s.GetData()->patternLength[1], c.kept) << c.length;
    // Three beats are three cycles of a four-step pattern and twelve of a one-step pattern, so the
    // wrap back to step 0 is crossed several times for each length.
    for (double t = 0.0; t < 3.0; t += 0.125) {
      s.AdvanceToTime(t);
      EXPECT_GE(s.currentStep, 0) << c.length << " at " << t;
      EXPECT_LT(s.currentStep, c.kept) << c.length << " at " << t;
    }
  }
}

TEST(SeqStore, SwingMovesStepBoundaries) {
  VSeqCommon s;
  SetUpStore(s, 1, 2, 4);
  s.swingRow = 1;
  s.GetData()->Cell(0, 1, 0) = -0.5f;
  s.GetData()->Cell(0, 1, 2) = 0.5f;
  // Cells written directly do not move the boundaries until this call. A swing cell shifts its
  // step by half its value in steps: 0.5 is a quarter step, or 0.0625 of the four-step cycle, so
  // step 2 goes from 0.5 to 0.5625 and step 0 from 0 to -0.0625, which wraps to 0.9375.
  s.RecomputeStepTimes();
  EXPECT_FLOAT_EQ(s.stepStart[0], 0.9375f);  // pulled early: the end of the previous cycle
  EXPECT_FLOAT_EQ(s.stepStart[2], 0.5625f);  // delayed by a quarter step
  EXPECT_EQ(s.FindStep(0.1), 0);
  // Without swing 0.55 would lie in step 2, but that step now starts at 0.5625.
  EXPECT_EQ(s.FindStep(0.55), 1);
  EXPECT_EQ(s.FindStep(0.95), 0);
}

TEST(SeqStore, GateLengthsFollowCellsSwingAndTies) {
  struct Case {
    float gateLo, gateHi, swingThis, swingNext, position;
    int32_t countdown;
  };
  // A gate lasts its cell value times the 6000-sample step, and swing that brings this step's
  // start and the next one closer together shortens it: 0.8 * 6000 * (1 - 0.5) = 2400 for either
  // shift, and 0 when both apply. A mixed value of exactly 1 is a tie and counts two steps, 12000.
  const Case kCases[] = {
      {0.5f, 0.5f, 0.0f, 0.0f, 0.0f, 3000},   {0.8f, 0.8f, 0.5f, 0.0f, 0.0f, 2400},
      {0.8f, 0.8f, 0.0f, -0.5f, 0.0f, 2400},  {0.8f, 0.8f, 0.5f, -0.5f, 0.0f, 0},
      {1.0f, 1.0f, 0.5f, -0.5f, 0.5f, 12000},  // a tie, whatever the swing
      {1.0f, 0.0f, 0.0f, 0.0f, 0.5f, 3000},    // halfway between a tie and a rest
  };
  for (const Case& c : kCases) {
    VSeqCommon s;
    SetUpStore(s, 2, 2, 4);
    s.isGateRow[0] = true;
    s.swingRow = 1;
    // Both patterns get the same swing, so a position between them changes only the gate cell.
    for (int32_t p = 0; p < 2; ++p) {
      s.GetData()->Cell(p, 1, 0) = c.swingThis;
      s.GetData()->Cell(p, 1, 1) = c.swingNext;
    }
    s.GetData()->Cell(0, 0, 0) = c.gateLo;
    s.GetData()->Cell(1, 0, 0) = c.gateHi;
    s.patternPosition = c.position;
    s.stepCounter = 0;
    s.ComputeStepOutputs();
    EXPECT_EQ(s.gateCountdown[0], c.countdown)
        << c.gateLo << " " << c.swingThis << " " << c.swingNext << " at " << c.position;
  }
}

TEST(SeqStore, PatternPositionMixesNeighbouringPatterns) {
  VSeqCommon s;
  SetUpStore(s, 32, 1, 4);
  s.GetData()->Cell(2, 0, 1) = 1.0f;
  s.GetData()->Cell(3, 0, 1) = 0.2f;
  s.GetData()->Cell(31, 0, 1) = 0.7f;
  EXPECT_FLOAT_EQ(s.CellValue(2.25f, 0, 1), 0.75f * 1.0f + 0.25f * 0.2f);
  // Pattern 31 is the last of 32 and has no upper neighbour to mix with, so its own value must
  // come back without a read past the grid.
  EXPECT_FLOAT_EQ(s.CellValue(31.0f, 0, 1), 0.7f);
  EXPECT_FLOAT_EQ(s.CellValue(2.0f, 0, 1), 1.0f);
}

TEST(SeqStore, RowsRepeatAtTheirOwnLengthAndACountInReadsStepZero) {
  VSeqCommon s;
  SetUpStore(s, 1, 2, 16);
  s.GetData()->patternLength[1] = 3;
  for (int32_t i = 0; i < 16; ++i) s.GetData()->Cell(0, 1, i) = static_cast<float>(i);
  std::vector<float> values;
  for (int32_t step = 0; step < 7; ++step) {
    // The extra 0.01 beat keeps rounding from placing the time just before the step boundary.
    s.AdvanceToTime(step * 0.25 + 0.01);
    EXPECT_EQ(s.stepCounter, step);
    values.push_back(s.RowValue(0.0f, 1));
  }
  EXPECT_EQ(values, (std::vector<float>{0, 1, 2, 0, 1, 2, 0}));

  VSeqCommon countIn;
  SetUpStore(countIn, 1, 1, 4);
  countIn.GetData()->Cell(0, 0, 0) = 0.5f;
  // Time before the song start gives a counter of zero or less; the row must still read cell 0 and
  // not index below the grid.
  countIn.AdvanceToTime(-0.6);
  EXPECT_LE(countIn.stepCounter, 0);
  EXPECT_EQ(countIn.RowValue(0.0f, 0), 0.5f);
}

// A saved row length above the step count runs the row that many steps: the steps past the
// grid read its last step, then the row starts again.
TEST(SeqStore, ARowLongerThanTheGridHoldsItsLastStep) {
  harness::SharedBuffersScope buffers;
  VSeqCommon s;
  SetUpStore(s, 1, 2, 4);
  // The length comes in through the reader because SetPatternLength would cut the 6 down to the 4
  // steps of the grid.
  ASSERT_TRUE(harness::ReadXML(
      "<root><VSeqData><vector name=\"patternlength\">4, 6</vector></VSeqData></root>",
      s.GetData()));
  for (int32_t i = 0; i < 4; ++i) s.GetData()->Cell(0, 1, i) = static_cast<float>(i + 1);
  std::vector<float> values;
  for (int32_t step = 0; step < 8; ++step) {
    s.AdvanceToTime(step * 0.25 + 0.01);
    values.push_back(s.RowValue(0.0f, 1));
  }
  EXPECT_EQ(values, (std::vector<float>{1, 2, 3, 4, 4, 4, 1, 2}));
}

TEST(SeqStore, ATinyStepLengthSaturatesTheCounter) {
  VSeqCommon s;
  SetUpStore(s, 1, 1, 4);
  s.stepLength = 1e-12f;
  s.UpdateTiming();
  // 1e6 beats at 1e-12 beats a step are 1e18 steps, far beyond 32 bits. The second call moves on
  // from that saturated count, which must not wrap to a negative step index.
  s.AdvanceToTime(1e6);
  s.AdvanceToTime(2e6);
  EXPECT_GT(s.stepCounter, 0);
  EXPECT_GE(s.RowStep(s.stepCounter, 0), 0);
}

TEST(SeqStore, SavedFormHoldsLengthsGridAndSpareIntegers) {
  harness::SharedBuffersScope buffers;
  auto* data = new VSeqData();
  data->Setup(2, 1, 3);
  data->patternLength[0] = 3;
  const std::string xml = harness::WriteXML(data);
  // Drops all layout so that only content and order are compared: the row lengths, the cells
  // nested as pattern, row and step, then the spare integer.
  const auto squeezed = [](const std::string& t) {
    std::string out;
    for (char c : t) {
      if (c != '\n' && c != ' ' && c != '\t') out += c;
    }
    return out;
  };
  EXPECT_NE(squeezed(xml).find("<vectorname=\"patternlength\">3</vector>"
                               "<vectorname=\"data\"><vector><vector>0,0,0</vector></vector>"
                               "<vector><vector>0,0,0</vector></vector></vector>"
                               "<vectorname=\"minmaxindex\">0</vector>"),
            std::string::npos)
      << xml;
  data->Release();
}

TEST(SeqStore, ReadingKeepsWhatTheTextDoesNotReachAndLiftsRowLengthsToOne) {
  harness::SharedBuffersScope buffers;
  auto* data = new VSeqData();
  data->Setup(1, 4, 32);
  for (int32_t r = 0; r < 4; ++r) data->patternLength[r] = 16;
  const std::string partial =
      "<root><VSeqData><vector name=\"patternlength\">3, 5</vector></VSeqData></root>";
  // The text has two lengths for four rows: reading overwrites those two and leaves rows 2 and 3
  // at 16.
  ASSERT_TRUE(harness::ReadXML(partial, data));
  EXPECT_EQ(data->patternLength[0], 3);
  EXPECT_EQ(data->patternLength[1], 5);
  EXPECT_EQ(data->patternLength[2], 16);
  const std::string broken =
      "<root><VSeqData><vector name=\"patternlength\">0, 99, -4, x</vector></VSeqData></root>";
  // 0 and -4 are raised to 1, since a row length of zero could not be used as a repeat count. The
  // unreadable "x" leaves row 3 at the 16 it already had.
  ASSERT_TRUE(harness::ReadXML(broken, data));
  EXPECT_EQ(data->patternLength[0], 1);
  EXPECT_EQ(data->patternLength[1], 99);  // above the step count: kept
  EXPECT_EQ(data->patternLength[2], 1);
  EXPECT_EQ(data->patternLength[3], 16);
  data->Release();
}

}  // namespace
}  // namespace VDSP
