/*
 * Keeps a curve as a list of points with durations, plus a loop given as two point indices. Start
 * times are derived: UpdatePointTimes sums the durations, and FindPoint and GetTotalTime rely on
 * that sum being current. Edits to the list end in SetLoop, which refreshes the times, clamps the
 * loop to the points that exist and derives the sustain flag. These methods call each other while
 * holding the point lock, so it must be re-entrant.
 */
#include "dsp/modules/env/env_common.h"

#include <strings.h>

#include "foundation/core/xml_file.h"

namespace VDSP {

using VFoundation::VScopedLock;
using VFoundation::VXMLFile;

VIMPLEMENT_CLASS(VEnvPoint, VFoundation::VObject)
VIMPLEMENT_CLASS(VEnvCommon, VFoundation::VObject)

VFoundation::VObject* VEnvPoint::Copy() {
  auto* copy = new VEnvPoint(m_level, m_curve, m_cosness, m_duration);
  // Carried over by hand, so a copied curve has valid start times without UpdatePointTimes.
  copy->m_startTime = m_startTime;
  return copy;
}

bool VEnvPoint::SerializeAsXML(VXMLFile* file) {
  if (file == nullptr) return false;
  VObject::SerializeAsXML(file);
  file->SerializeFloat("level", &m_level);
  file->SerializeFloat("curve", &m_curve);
  file->SerializeFloat("cosness", &m_cosness);
  file->SerializeFloat("duration", &m_duration);
  return true;
}

VEnvCommon::VEnvCommon() : VObject(GetClass()) {
  VEnvPoint::GetClass();  // points are made by class name when a curve is read
}

VEnvCommon::~VEnvCommon() = default;

VEnvCommon& VEnvCommon::operator=(const VEnvCommon& other) {
  // Without this test RemoveAllObjects would empty the source too.
  if (&other == this) return *this;
  VScopedLock mine(GetLock());
  VScopedLock theirs(other.GetLock());
  m_points.RemoveAllObjects();
  for (int32_t i = 0; i < other.GetPointCount(); ++i) {
    VEnvPoint* point = other.GetPoint(i);
    if (point == nullptr) continue;
    VFoundation::VObject* copy = point->Copy();
    m_points.Add(static_cast<VEnvPoint*>(copy));
    copy->Release();
  }
  m_loopMode = other.m_loopMode;
  m_loopStart = other.m_loopStart;
  m_loopEnd = other.m_loopEnd;
  m_tempoSync = other.m_tempoSync;
  m_timeSnap = other.m_timeSnap;
  m_levelSnap = other.m_levelSnap;
  m_context = other.m_context;
  m_sustain = m_loopMode == kLoopSustain || m_loopMode == kTurnAroundSustain;
  return *this;
}

VFoundation::VObject* VEnvCommon::Copy() {
  auto* copy = new VEnvCommon();
  *copy = *this;
  return copy;
}

namespace {

// A flag reads as on for "yes" or "true" in any letter case; a missing one stays as it was.
void SerializeFlag(VXMLFile* file, const char* name, bool* value) {
  if (file->IsWriting()) {
    file->SetBoolAttribute(name, *value);
    return;
  }
  const char* text = nullptr;
  // Any other text that is present, such as "1", reads as off.
  if (!file->GetCStringAttribute(name, &text) || text == nullptr) return;
  *value = strcasecmp(text, "yes") == 0 || strcasecmp(text, "true") == 0;
}

}  // namespace

bool VEnvCommon::SerializeAsXML(VXMLFile* file) {
  if (file == nullptr) return false;
  // Held for the whole read, so a playing voice never sees a half-read curve.
  VScopedLock hold(GetLock());
  VObject::SerializeAsXML(file);
  file->SerializeInt("loop_mode", &m_loopMode);
  file->SerializeInt("loop_start", &m_loopStart);
  file->SerializeInt("loop_end", &m_loopEnd);
  SerializeFlag(file, "tempo_sync", &m_tempoSync);
  SerializeFlag(file, "time_snap", &m_timeSnap);
  SerializeFlag(file, "level_snap", &m_levelSnap);
  file->SerializeObject("envpoints", &m_points);
  if (file->IsReading()) {
    // A point element of a foreign class keeps its place as an empty slot: drop those.
    for (int32_t i = m_points.Count() - 1; i >= 0; --i) {
      // Going backwards, a removal does not shift the slots still to be visited. The empty ones
      // must be gone before UpdatePointTimes, which dereferences every point.
      if (m_points.At(i) == nullptr) m_points.RemoveObjectAtIndex(i);
    }
    UpdatePointTimes();
    // The sustain flag is not stored in the file, and the indices just read may lie beyond the
    // points; SetLoop settles both.
    SetLoop(m_loopMode, m_loopStart, m_loopEnd);
  }
  return true;
}

// Durations 0.5, 0.25 and 1 give the start times 0, 0.5 and 0.75, and so a total time of 1.75.
void VEnvCommon::UpdatePointTimes() {
  VScopedLock hold(GetLock());
  float start = 0.0f;
  for (int32_t i = 0; i < m_points.Count(); ++i) {
    VEnvPoint* point = m_points.At(i);
    point->m_startTime = start;
    start += point->m_duration;
  }
}

float VEnvCommon::GetTotalTime() {
  VScopedLock hold(GetLock());
  const int32_t count = m_points.Count();
  if (count == 0) return 0.0f;
  const VEnvPoint* last = m_points.At(count - 1);
  return last->m_startTime + last->m_duration;
}

// Bisects for the last point that starts at or before the time; an earlier time gives point 0, as
// does an empty curve. Rule 0 answers the point after it, capped at the last; rule 2 the one
// before it if that one's end is nearer. With starts 0, 1, 3 and time 1.5 the search finds 1: rule
// 0 gives 2, and rule 2 gives 0, as 1.5 to the end at 3 exceeds 0.5 to the end at 1.
int32_t VEnvCommon::FindPoint(float time, int32_t rule) {
  VScopedLock hold(GetLock());
  const int32_t count = m_points.Count();
  if (count == 0) return 0;
  int32_t lo = 0;
  int32_t hi = count;
  while (hi - lo > 1) {
    const int32_t mid = (lo + hi) / 2;
    if (time >= m_points.At(mid)->m_startTime) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  if (rule == 0) return lo < count - 1 ? lo + 1 : lo;
  if (rule == 2 && lo > 0) {
    const VEnvPoint* at = m_points.At(lo);
    const VEnvPoint* before = m_points.At(lo - 1);
    const float endAt = at->m_startTime + at->m_duration;
    const float endBefore = before->m_startTime + before->m_duration;
    if (endAt - time > time - endBefore) return lo - 1;
  }
  return lo;
}

void VEnvCommon::SetLoop(int32_t mode, int32_t start, int32_t end) {
  VScopedLock hold(GetLock());
  UpdatePointTimes();
  m_loopMode = mode < kLoop ? kLoop : (mode > kNoLoop ? kNoLoop : mode);
  m_sustain = m_loopMode == kLoopSustain || m_loopMode == kTurnAroundSustain;
  const int32_t count = m_points.Count();
  if (count < 2) {
    m_loopStart = 0;
    m_loopEnd = 0;
    return;
  }
  // Reversed ends are swapped before clamping: 5 and 1 on four points become 1 and 3.
  if (start > end) {
    const int32_t swap = start;
    start = end;
    end = swap;
  }
  auto clampIndex = [count](int32_t i) { return i < 0 ? 0 : (i > count - 1 ? count - 1 : i); };
  m_loopStart = clampIndex(start);
  m_loopEnd = clampIndex(end);
}

bool VEnvCommon::RemovePoint(int32_t index) {
  VScopedLock hold(GetLock());
  const int32_t count = m_points.Count();
  if (count == 1 || index < 0 || index >= count) return false;
  m_points.RemoveObjectAtIndex(index);
  // Keeps the loop on the same points where it can. With a loop of 2 to 4, removing point 1 gives
  // 1 to 3 and removing point 3 gives 2 to 3; removing point 4 leaves the indices, so the next
  // point becomes the end, or SetLoop clamps it.
  if (index < m_loopStart) {
    --m_loopStart;
    --m_loopEnd;
  } else if (index < m_loopEnd) {
    --m_loopEnd;
  }
  UpdatePointTimes();
  SetLoop(m_loopMode, m_loopStart, m_loopEnd);
  return true;
}

void VEnvCommon::SetPointCount(int32_t count) {
  VScopedLock hold(GetLock());
  while (m_points.Count() < count) {
    auto* point = new VEnvPoint();
    m_points.Add(point);
    point->Release();
    UpdatePointTimes();
    SetLoop(m_loopMode, m_loopStart, m_loopEnd);
  }
  const int32_t excess = m_points.Count() - count;
  for (int32_t i = 0; i < excess; ++i) {
    // The points behind move down, so the same index is removed each time: from 5 to 3 points,
    // index 3 twice. RemovePoint refuses the last remaining point.
    RemovePoint(count);
    SetLoop(m_loopMode, m_loopStart, m_loopEnd);
  }
}

void VEnvCommon::AddPoint(float level, float curve, float cosness, float duration) {
  VScopedLock hold(GetLock());
  auto* point = new VEnvPoint(level, curve, cosness, duration);
  m_points.Add(point);
  point->Release();
  SetLoop(m_loopMode, m_loopStart, m_loopEnd);
}

// Tries the lock instead of waiting for it. A missing lock counts as entered; after true, the
// caller must call LeavePoints.
bool VEnvCommon::TryEnterPoints() {
  VFoundation::VCriticalSection* lock = GetLock();
  return lock == nullptr || lock->TryEnter(0);
}

void VEnvCommon::LeavePoints() {
  if (VFoundation::VCriticalSection* lock = GetLock()) lock->Leave();
}

}  // namespace VDSP
