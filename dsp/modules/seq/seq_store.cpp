#include "dsp/modules/seq/seq_store.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "dsp/core/math.h"
#include "dsp/engine/float_arrays.h"
#include "dsp/engine/value_lists.h"
#include "foundation/core/xml_file.h"

namespace VDSP {

VIMPLEMENT_CLASS(VSeqData, VObject)
VIMPLEMENT_CLASS(VSeqCommon, VObject)

namespace {

// The absolute step counter limit: counters stay well inside 32 bits, so counter + 1 and the
// modulo by a row length never overflow.
constexpr double kMaxCounter = 1 << 30;

int32_t TruncToInt(double v, double limit) {
  if (!(v > -limit)) return static_cast<int32_t>(-limit);
  if (!(v < limit)) return static_cast<int32_t>(limit);
  return static_cast<int32_t>(v);
}

}  // namespace

// --- grid ----------------------------------------------------------------------------------

VSeqData::VSeqData(VFoundation::VClass* cls) : VObject(cls ? cls : GetClass()) {}

void VSeqData::Setup(int32_t patternCount, int32_t rowCount, int32_t stepCount) {
  patternCount = std::max(patternCount, 1);
  rowCount = std::max(rowCount, 1);
  stepCount = std::max(stepCount, 1);
  cells.SetSize(patternCount, rowCount, stepCount);
  cells.Fill(0.0f);
  patternLength.SetSizeAndFill(rowCount, std::max(stepCount - 1, 1));
  defaultLength = std::max(stepCount - 1, 1);
  minMaxIndex.SetSizeAndFill(rowCount, 0);
  patterns = patternCount;
  rows = rowCount;
  steps = stepCount;
}

VFoundation::VObject* VSeqData::Copy() {
  auto* copy = new VSeqData();
  copy->cells = cells;
  copy->patternLength = patternLength;
  copy->minMaxIndex = minMaxIndex;
  copy->defaultLength = defaultLength;
  copy->patterns = patterns;
  copy->rows = rows;
  copy->steps = steps;
  return copy;
}

bool VSeqData::SerializeAsXML(VFoundation::VXMLFile* file) {
  const bool reading = VObject::SerializeAsXML(file);
  if (file == nullptr) return reading;
  SerializeIntVector("patternlength", patternLength, *file, true);
  SerializeVectorArray("data", cells, *file);
  SerializeIntVector("minmaxindex", minMaxIndex, *file, true);
  if (reading) {
    // A hand-edited length below 1 would divide by zero. A length above the step count is
    // kept: its row holds the last step until the row starts again.
    for (int32_t r = 0; r < patternLength.Count(); ++r) {
      patternLength[r] = std::max(patternLength[r], 1);
    }
  }
  return reading;
}

// --- clock ---------------------------------------------------------------------------------

VSeqCommon::VSeqCommon(VFoundation::VClass* cls) : VObject(cls ? cls : GetClass()) {}

VSeqCommon::~VSeqCommon() {
  if (m_data != nullptr) m_data->Release();
}

void VSeqCommon::Setup(int32_t patternCount, int32_t rowCount, int32_t stepCount) {
  auto* data = new VSeqData();
  data->Setup(patternCount, rowCount, stepCount);
  if (m_data != nullptr) m_data->Release();
  m_data = data;
  patterns = data->patterns;
  rows = data->rows;
  steps = data->steps;
  isGateRow.SetSizeAndFill(rows, false);
  gateCountdown.SetSizeAndFill(rows, 100);
  rowMin.SetSizeAndFill(rows, 0.0f);
  rowMax.SetSizeAndFill(rows, 1.0f);
  cachedStep.SetSizeAndFill(rows, -1);
  cachedCounter.SetSizeAndFill(rows, -1);
  cachedValue.SetSizeAndFill(rows, 0.0f);
  stepStart.SetSizeAndFill(steps, 0.0f);
  swingOffset.SetSizeAndFill(steps, 0.0f);
  currentStep = -1;
  swingRow = -1;
  stepChanged = false;
  gateUnit = 1024;
  stepLength = 0.25f;
  patternPosition = 0.0f;
  lowerPattern = upperPattern = 0;
  upperWeight = 0.0f;
  lowerWeight = 1.0f;
  stepCounter = 0;
  lastCounter = -1;
  tempo = 0.0f;
  sampleRate = 0.0f;
  RecomputeStepTimes();
}

void VSeqCommon::SetPatternLength(int32_t length) {
  length = std::clamp(length, 1, std::max(steps, 1));
  m_data->defaultLength = length;
  for (int32_t r = 0; r < rows; ++r) m_data->patternLength[r] = length;
  RecomputeStepTimes();
}

void VSeqCommon::SetPatternPosition(float x) {
  if (x == patternPosition) return;
  const float lower = std::floor(x);
  lowerPattern = PatternIndex(FloorToInt(x));
  upperPattern = PatternIndex(static_cast<int32_t>(std::ceil(x)));
  upperWeight = x - lower;
  lowerWeight = 1.0f - upperWeight;
  patternPosition = x;
  RecomputeStepTimes();
}

void VSeqCommon::ClampRow(int32_t row) {
  if (row < 0 || row >= rows) return;
  for (int32_t p = 0; p < patterns; ++p) {
    for (int32_t s = 0; s < steps; ++s) {
      float& cell = m_data->Cell(p, row, s);
      cell = std::clamp(cell, rowMin[row], rowMax[row]);
    }
  }
}

void VSeqCommon::UpdateTiming() {
  // A tempo near 0 would give a step of more samples than 32 bits hold: saturate.
  const float unit = (60.0f / tempo) * sampleRate * stepLength;
  if (!(unit < static_cast<float>(kMaxGateUnit))) {
    gateUnit = kMaxGateUnit;
  } else {
    gateUnit = unit > 0.0f ? static_cast<int32_t>(unit) : 0;
  }
  RecomputeStepTimes();
}

void VSeqCommon::RecomputeStepTimes() {
  m_lastTime = std::numeric_limits<double>::quiet_NaN();  // new step times: look again
  const float length = stepLength;
  if (swingRow < 0 || swingRow >= rows) {
    for (int32_t i = 0; i < steps; ++i) {
      stepStart[i] = static_cast<float>(i) * length;
      swingOffset[i] = 0.0f;
    }
    return;
  }
  for (int32_t i = 0; i < steps; ++i) {
    const float v = m_data->Cell(upperPattern, swingRow, i) * upperWeight +
                    m_data->Cell(lowerPattern, swingRow, i) * lowerWeight;
    swingOffset[i] = v * (length * 0.5f);
    stepStart[i] = static_cast<float>(i) * length + swingOffset[i];
  }
  // A first step pulled early starts at the end of the previous cycle.
  if (steps > 0 && stepStart[0] < 0.0f) {
    stepStart[0] += static_cast<float>(m_data->patternLength[swingRow]) * length;
  }
}

int32_t VSeqCommon::CycleLength() const {
  const int32_t n =
      swingRow >= 0 && swingRow < rows ? m_data->patternLength[swingRow] : m_data->defaultLength;
  return std::clamp(n, 1, std::max(steps, 1));
}

int32_t VSeqCommon::PatternIndex(int32_t pattern) const {
  return std::clamp(pattern, 0, std::max(patterns - 1, 0));
}

int32_t VSeqCommon::RowStep(int32_t counter, int32_t row) const {
  const int32_t length = std::max(m_data->patternLength[row], 1);
  int32_t s = counter % length;
  if (s >= steps) s = steps - 1;
  if (s < 0) s = 0;
  return s;
}

bool VSeqCommon::StepHolds(int32_t s, int32_t n, double t) const {
  const double start = stepStart[s];
  const double end = s + 1 < n
                         ? static_cast<double>(stepStart[s + 1])
                         : static_cast<double>(static_cast<float>(n) * stepLength + swingOffset[0]);
  return start <= t && t < end;
}

int32_t VSeqCommon::FindStep(double t) const {
  const int32_t n = CycleLength();
  // Most blocks fall in the step already found: try it first.
  if (currentStep > 0 && currentStep < n && StepHolds(currentStep, n, t)) return currentStep;
  for (int32_t s = 0; s < n; ++s) {
    if (StepHolds(s, n, t)) return s;
  }
  return 0;
}

void VSeqCommon::AdvanceToTime(double t) {
  const int32_t n = CycleLength();
  const double cycle = static_cast<double>(stepLength) * n;
  if (!(cycle > 0.0) || !std::isfinite(t)) return;
  // The other voices of a block, and blocks of a stopped transport, find the same time.
  if (t == m_lastTime) return;
  m_lastTime = t;
  // The remainder with the sign of t (a division is much cheaper than fmod per block).
  const double m = t - cycle * std::trunc(t / cycle);
  const int32_t s = FindStep(m);
  if (s == currentStep) return;
  // The absolute step: whole cycles before the position times the cycle length, plus the
  // step within the cycle; a first step that swing pulled before the cycle start (it then
  // starts at the end of the cycle) already belongs to the next cycle. This stays one more
  // than the previous counter at every step of uninterrupted playback, whatever the swing.
  double absolute = std::floor(t / cycle) * n + s;
  if (s == 0 && stepStart[0] >= stepLength && m >= static_cast<double>(stepStart[0])) {
    absolute += n;
  }
  // A tiny step length would give a counter beyond 32 bits: saturate.
  int32_t counter = TruncToInt(absolute, kMaxCounter);
  if (counter == lastCounter) counter += 1;
  currentStep = s;
  stepCounter = counter;
  ComputeStepOutputs();
}

void VSeqCommon::ComputeStepOutputs() {
  const int32_t n = stepCounter;
  const float x = patternPosition;
  lastCounter = n;
  stepChanged = true;
  const int32_t lo = PatternIndex(FloorToInt(x));
  const int32_t hi = PatternIndex(static_cast<int32_t>(std::ceil(x)));
  const float f = x - std::floor(x);
  for (int32_t r = 0; r < rows; ++r) {
    if (!isGateRow[r]) continue;
    const int32_t s = RowStep(n, r);
    const float gLo = m_data->Cell(lo, r, s);
    const float gHi = m_data->Cell(hi, r, s);
    if (gLo == 1.0f && gHi == 1.0f) {
      gateCountdown[r] = 2 * gateUnit;  // a tie: held past the next boundary
      continue;
    }
    float shortenLo = 0.0f;
    float shortenHi = 0.0f;
    if (swingRow >= 0 && swingRow < rows) {
      const int32_t s2 = RowStep(n + 1, swingRow);
      auto shorten = [&](int32_t q) {
        const float next = m_data->Cell(q, swingRow, s2);
        const float self = m_data->Cell(q, swingRow, s);
        return std::max(0.0f, self) - std::min(0.0f, next);
      };
      shortenLo = shorten(lo);
      shortenHi = shorten(hi);
    }
    const auto unit = static_cast<float>(gateUnit);
    const auto lenLo = static_cast<float>(static_cast<int32_t>((1.0f - shortenLo) * unit));
    const auto lenHi = static_cast<float>(static_cast<int32_t>((1.0f - shortenHi) * unit));
    gateCountdown[r] =
        static_cast<int32_t>(lenHi * gHi * f) + static_cast<int32_t>(lenLo * gLo * (1.0f - f));
  }
}

float VSeqCommon::CellValue(float x, int32_t row, int32_t step) const {
  const double lower = std::floor(static_cast<double>(x));
  const double f = static_cast<double>(x) - lower;
  const int32_t lo = PatternIndex(FloorToInt(lower));
  const int32_t hi = PatternIndex(static_cast<int32_t>(std::ceil(static_cast<double>(x))));
  return static_cast<float>((1.0 - f) * m_data->Cell(lo, row, step) +
                            f * m_data->Cell(hi, row, step));
}

float VSeqCommon::RowValueAtNewCounter(float x, int32_t row) {
  // The step depends on the counter alone: a counter that gives the cached step keeps its
  // value.
  cachedCounter[row] = lastCounter;
  const int32_t s = RowStep(lastCounter, row);
  if (s == cachedStep[row]) return cachedValue[row];
  cachedStep[row] = s;
  cachedValue[row] = CellValue(x, row, s);
  return cachedValue[row];
}

VFoundation::VObject* VSeqCommon::Copy() {
  auto* copy = new VSeqCommon();
  copy->m_data = m_data;
  if (m_data != nullptr) m_data->Retain();
  copy->isGateRow = isGateRow;
  copy->gateCountdown = gateCountdown;
  copy->rowMin = rowMin;
  copy->rowMax = rowMax;
  copy->stepStart = stepStart;
  copy->swingOffset = swingOffset;
  copy->cachedStep = cachedStep;
  copy->cachedCounter = cachedCounter;
  copy->cachedValue = cachedValue;
  copy->patterns = patterns;
  copy->rows = rows;
  copy->steps = steps;
  copy->currentStep = currentStep;
  copy->gateUnit = gateUnit;
  copy->swingRow = swingRow;
  copy->stepLength = stepLength;
  copy->patternPosition = patternPosition;
  copy->lowerPattern = lowerPattern;
  copy->upperPattern = upperPattern;
  copy->upperWeight = upperWeight;
  copy->lowerWeight = lowerWeight;
  copy->tempo = tempo;
  copy->sampleRate = sampleRate;
  copy->stepCounter = stepCounter;
  copy->lastCounter = lastCounter;
  copy->stepChanged = stepChanged;
  return copy;
}

bool VSeqCommon::SerializeAsXML(VFoundation::VXMLFile* file) {
  const bool reading = VObject::SerializeAsXML(file);
  if (file != nullptr && m_data != nullptr) file->SerializeObject("seqdata", m_data);
  return reading;
}

}  // namespace VDSP
