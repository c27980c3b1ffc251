// The pattern store and step clock of the step sequencers.
//
// VSeqData is the saved part: a grid of patterns x rows x steps of floats, one repeat length
// per row, and one spare integer per row kept for editors. VSeqCommon is the clock around it:
// it turns the song position into a step (with step boundaries moved by a swing row), counts
// the steps absolutely so every row repeats at its own length, mixes two neighbouring
// patterns at a fractional pattern position, and computes for each gate row how many samples
// its gate stays open. One store belongs to one sequencer node; all its voices share it.
//
// Everything is sized by Setup; nothing allocates while playing. Values that would overflow
// (a tempo near 0, a tiny step length, saved row lengths outside 1 .. steps) are limited, so
// the clock never divides by zero or reads outside the grid.
#pragma once

#include <cstdint>
#include <limits>

#include "foundation/containers/array.h"
#include "foundation/core/object.h"

namespace VDSP {

class VSeqData : public VFoundation::VObject {
  VDECLARE_CLASS(VSeqData)

  explicit VSeqData(VFoundation::VClass* cls = nullptr);

  // The grid becomes patterns x rows x steps of 0.0; every row length steps - 1 (the
  // default), every spare integer 0.
  void Setup(int32_t patterns, int32_t rows, int32_t steps);
  // A deep copy: grid, both lists and the dimensions.
  VFoundation::VObject* Copy() override;
  // Children "patternlength", "data" and "minmaxindex"; reading never changes a dimension,
  // and row lengths read are limited to 1 .. steps.
  bool SerializeAsXML(VFoundation::VXMLFile* file) override;

  float& Cell(int32_t pattern, int32_t row, int32_t step) { return cells(pattern, row, step); }
  float Cell(int32_t pattern, int32_t row, int32_t step) const { return cells(pattern, row, step); }

  VFoundation::VArray3<float> cells;
  VFoundation::VArray1<int32_t> patternLength;
  VFoundation::VArray1<int32_t> minMaxIndex;
  int32_t defaultLength = 0;
  int32_t patterns = 0;
  int32_t rows = 0;
  int32_t steps = 0;
};

class VSeqCommon : public VFoundation::VObject {
  VDECLARE_CLASS(VSeqCommon)

  explicit VSeqCommon(VFoundation::VClass* cls = nullptr);
  ~VSeqCommon() override;

  // A new grid of patterns x rows x steps and the clock at rest: no gate rows, no swing row,
  // row ranges 0 .. 1, gate unit 1024 samples, step length 0.25 beats, pattern position 0.
  void Setup(int32_t patterns, int32_t rows, int32_t steps);
  // Every row repeats every `length` steps, limited to 1 .. steps: a longer cycle would read
  // step times past the grid and a shorter one would divide by zero.
  void SetPatternLength(int32_t length);
  void SetPatternPosition(float position);
  // Limits every cell of the row to its range.
  void ClampRow(int32_t row);
  // Samples per step from the tempo, rate and step length, then the step times.
  void UpdateTiming();
  void RecomputeStepTimes();
  // The step of the cycle holding `time` beats (0 when none does).
  int32_t FindStep(double time) const;
  // Moves the clock to the song position; a new step computes its counter and gates.
  void AdvanceToTime(double songPosition);
  void ComputeStepOutputs();
  float CellValue(float position, int32_t row, int32_t step) const;
  // The row's value at the current step (cached per step; a block whose counter the row has
  // already seen answers from the cache without a call).
  float RowValue(float position, int32_t row) {
    if (cachedCounter[row] == lastCounter && cachedStep[row] >= 0) return cachedValue[row];
    return RowValueAtNewCounter(position, row);
  }
  float RowValueAtNewCounter(float position, int32_t row);

  // A store with all state copied that shares this one's grid.
  VFoundation::VObject* Copy() override;
  // The grid under the key "seqdata", read into the existing grid.
  bool SerializeAsXML(VFoundation::VXMLFile* file) override;

  VSeqData* GetData() const { return m_data; }
  // The step index of a row at the absolute step `counter` (0 .. steps - 1).
  int32_t RowStep(int32_t counter, int32_t row) const;

  VFoundation::VArray1<bool> isGateRow;
  VFoundation::VArray1<int32_t> gateCountdown;
  VFoundation::VArray1<float> rowMin;
  VFoundation::VArray1<float> rowMax;
  VFoundation::VArray1<float> stepStart;
  VFoundation::VArray1<float> swingOffset;
  VFoundation::VArray1<int32_t> cachedStep;
  VFoundation::VArray1<float> cachedValue;
  VFoundation::VArray1<int32_t> cachedCounter;  // the counter each row's cache was checked at
  int32_t patterns = 0;
  int32_t rows = 0;
  int32_t steps = 0;
  int32_t currentStep = -1;
  int32_t gateUnit = 1024;
  int32_t swingRow = -1;
  float stepLength = 0.25f;
  float patternPosition = 0.0f;
  int32_t lowerPattern = 0;
  int32_t upperPattern = 0;
  float upperWeight = 0.0f;
  float lowerWeight = 1.0f;
  float tempo = 0.0f;
  float sampleRate = 0.0f;
  int32_t stepCounter = 0;
  int32_t lastCounter = -1;
  bool stepChanged = false;

  // The largest gate unit: twice it still fits 32 bits.
  static constexpr int32_t kMaxGateUnit = 1 << 29;

 private:
  // The cycle length in steps: the swing row's length, or the default length (at least 1).
  int32_t CycleLength() const;
  int32_t PatternIndex(int32_t pattern) const;
  // Whether step s of a cycle of n steps holds the time t.
  bool StepHolds(int32_t s, int32_t n, double t) const;

  VSeqData* m_data = nullptr;                                    // one reference
  double m_lastTime = std::numeric_limits<double>::quiet_NaN();  // last time looked up
};

}  // namespace VDSP
