// Breakpoint curves: VEnvPoint, one point of a curve, and VEnvCommon, an ordered list of points
// with loop and timing settings. The breakpoint envelopes play a curve through a per-voice
// VEnvCursor; other modules render curves into tables.
//
// A point ends a segment: the segment of point i runs from the level held when it is entered
// to the point's level over the point's duration (seconds, or beats with tempo sync), bent by
// its curve and cosness (see EnvSegmentValue in dsp/kernels/envelope.h).
//
// The point array carries its own re-entrant lock. Every operation here that reads or changes
// the points holds it; the audio thread only ever tries it (TryEnterPoints) and skips a block's
// curve work when an editor holds it.
#pragma once

#include <cstdint>

#include "foundation/containers/array.h"
#include "foundation/core/object.h"
#include "foundation/core/object_array.h"

namespace VDSP {

class SongInfo;

class VEnvPoint : public VFoundation::VObject {
  VDECLARE_CLASS(VEnvPoint)

  VEnvPoint() : VObject(GetClass()) {}
  VEnvPoint(float level, float curve, float cosness, float duration)
      : VObject(GetClass()),
        m_level(level),
        m_curve(curve),
        m_cosness(cosness),
        m_duration(duration) {}

  // A new point with the same five values.
  VFoundation::VObject* Copy() override;
  // "level", "curve", "cosness", "duration"; the start time is derived, never stored.
  bool SerializeAsXML(VFoundation::VXMLFile* file) override;

  float m_level = 0.0f;
  float m_curve = 0.0f;
  float m_cosness = 0.0f;
  float m_duration = 0.0f;
  float m_startTime = 0.0f;  // sum of the earlier durations (UpdatePointTimes)
};

class VEnvCommon : public VFoundation::VObject {
  VDECLARE_CLASS(VEnvCommon)

  // Loop modes.
  enum : int32_t {
    kLoop = 0,         // after the loop end, continue at the loop start
    kLoopSustain = 1,  // as kLoop; a gate-off leaves the loop
    kTurnAround = 2,   // turn-around loop
    kTurnAroundSustain = 3,
    kNoLoop = 4  // play on to the last point
  };

  VEnvCommon();
  ~VEnvCommon() override;
  VEnvCommon(const VEnvCommon&) = delete;
  // Deep copy of the points; loop, flags and context copied. Self-assignment does nothing.
  VEnvCommon& operator=(const VEnvCommon& other);

  VFoundation::VObject* Copy() override;
  // Loop settings, flags and the points as the child object "envpoints". After reading, the
  // start times are brought up to date and the loop is clamped by SetLoop.
  bool SerializeAsXML(VFoundation::VXMLFile* file) override;

  void UpdatePointTimes();
  // End time of the last point; 0 when empty.
  float GetTotalTime();
  // Binary search over start times. Rule 0: the point after the one found; rule 2: the one
  // whose end time is nearer (a tie keeps the later); other rules: the one found. 0 when empty.
  int32_t FindPoint(float time, int32_t rule);
  // Mode clamped to 0..4; start and end ordered and clamped to the points (0 and 0 with fewer
  // than two points). Brings the start times up to date.
  void SetLoop(int32_t mode, int32_t start, int32_t end);
  // False for the only point or an index outside the array; the loop follows its points.
  bool RemovePoint(int32_t index);
  // Appends zero points or removes points past the count; the first point always stays.
  void SetPointCount(int32_t count);
  // Appends a point and brings times and loop up to date.
  void AddPoint(float level, float curve, float cosness, float duration);

  int32_t GetPointCount() const { return m_points.Count(); }
  // The point at index (not retained), null out of range. Callers that may race an editor
  // hold the lock.
  VEnvPoint* GetPoint(int32_t index) const { return m_points.At(index); }
  VFoundation::VCriticalSection* GetLock() const { return m_points.GetLock(); }
  // One try of the points lock, for the audio thread; LeavePoints when it succeeded.
  bool TryEnterPoints();
  void LeavePoints();

  int32_t GetLoopMode() const { return m_loopMode; }
  int32_t GetLoopStart() const { return m_loopStart; }
  int32_t GetLoopEnd() const { return m_loopEnd; }
  bool IsSustain() const { return m_sustain; }
  bool IsTempoSync() const { return m_tempoSync; }
  void SetTempoSync(bool on) { m_tempoSync = on; }
  bool IsTimeSnap() const { return m_timeSnap; }
  void SetTimeSnap(bool on) { m_timeSnap = on; }
  bool IsLevelSnap() const { return m_levelSnap; }
  void SetLevelSnap(bool on) { m_levelSnap = on; }
  const SongInfo* GetContext() const { return m_context; }
  void SetContext(const SongInfo* context) { m_context = context; }

  // --- sampled forms (dsp/modules/env/curve_table.cpp) ---
  // Each holds the point lock while it reads the points, so an editor cannot remove a point
  // under a rendering in progress; the arithmetic is the kernel's (dsp/kernels/curve_table.h).
  // The value at fraction x (0..1) of the segment from point fromIndex's level to point
  // toIndex's level, shaped by point toIndex's curve and cosness; 0 when an index is outside.
  float EvaluateSegment(int32_t fromIndex, int32_t toIndex, float x);
  // Fills table[0 .. n - 1] with the curve sampled evenly over its total time. False (table
  // untouched) when the curve has no points.
  bool RenderTable(float* table, int32_t n);
  bool RenderTable(VFoundation::VArray1<float>& table);
  // Makes this curve the point-by-point mix of a and b (amount 0: a, 1: b) with a's point
  // count; b's last point stands in where b is shorter. Loop and snap settings stay.
  void Interpolate(VEnvCommon& a, VEnvCommon& b, float amount);
  // Renders the curve into out[pad .. pad + length - 1] and repeats its last `pad` samples
  // before it and its first `pad` after it (pad <= length), so a cubic read near either end
  // wraps around the cycle. False (out untouched) when the curve has no points.
  bool RenderPaddedTable(float* out, int32_t length, int32_t pad);

 private:
  VFoundation::VObjectArrayTmpl<VEnvPoint> m_points;
  int32_t m_loopMode = kLoop;
  int32_t m_loopStart = 0;
  int32_t m_loopEnd = 0;
  bool m_tempoSync = false;
  bool m_timeSnap = true;
  bool m_levelSnap = true;
  bool m_sustain = false;
  const SongInfo* m_context = nullptr;  // not owned
};

}  // namespace VDSP
