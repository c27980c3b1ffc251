/*
 * Turns the points of a breakpoint curve into running segments and evaluates them one block at a
 * time. EnterSegment caches a point's shape and levels in the cursor, ComputeValue evaluates that
 * cache, and Advance moves the time and picks the next segment. The loop range is the cursor's
 * own, so voices sharing a curve can loop differently, while the loop mode and the points are read
 * from the curve. curveObject has to be set before Reset, and gate and loop changes belong before
 * the block's Advance.
 */
#include "dsp/modules/env/env_cursor.h"

#include <cmath>

#include "dsp/engine/song_info.h"
#include "dsp/kernels/envelope.h"
#include "dsp/modules/env/env_common.h"

namespace VDSP {

using VFoundation::VScopedLock;

namespace {

// Durations as the cursor plays them: a negative or broken duration read from a file counts
// as 0, so time never runs backwards and the phase rate stays finite.
float PlayedDuration(const VEnvPoint* point) {
  const float d = point->m_duration;
  return d > 0.0f && std::isfinite(d) ? d : 0.0f;
}

float PeriodOf(const VEnvCommon* curve) {
  const SongInfo* context = curve ? curve->GetContext() : nullptr;
  return context ? context->period : 0.0f;
}

}  // namespace

// previousGate returns to 0, so a gate that is still high counts as a new gate-on. The loop call
// comes last and leaves the loop at 0 and 0 when no curve is set.
void VEnvCursor::Reset() {
  index = kIdle;
  direction = 1;
  previousGate = 0.0f;
  value = 0.0f;
  time = 0.0f;
  duration = 0.0f;
  phaseRate = 0.0f;
  curve = 0.0f;
  exponent = EnvCurveExponent(0.0f);
  cosness = 0.0f;
  increment = 0.0f;
  startLevel = 0.0f;
  targetLevel = 0.0f;
  loopStartFraction = 0.0f;
  loopLengthFraction = 0.0f;
  loopStart = 0;
  loopEnd = 0;
  startFraction = 0.0f;
  startIndex = 0;
  released = false;
  SetLoopRange(0.0f, 0.0f);
}

// startFromTarget begins at the old segment's exact end level, for normal succession; otherwise
// the segment begins at the last computed value, so an interruption does not jump.
void VEnvCursor::EnterSegment(int32_t newIndex, bool startFromTarget, bool carryTime) {
  if (curveObject == nullptr) return;
  VScopedLock hold(curveObject->GetLock());
  const int32_t count = curveObject->GetPointCount();
  if (count <= 0) {
    // Nothing to play: idle at silence rather than reading a point that is not there.
    index = kIdle;
    time = 0.0f;
    duration = 0.0f;
    phaseRate = 0.0f;
    increment = 0.0f;
    startLevel = 0.0f;
    targetLevel = 0.0f;
    value = 0.0f;
    return;
  }
  if (newIndex < 0 || newIndex > count - 1) newIndex = count - 1;
  index = newIndex;
  // Must run before duration is overwritten: at time 0.23 in a 0.2 segment, the new one starts
  // 0.03 in.
  if (carryTime) time -= duration;
  const VEnvPoint* point = curveObject->GetPoint(newIndex);
  cosness = point->m_cosness;
  curve = point->m_curve;
  duration = PlayedDuration(point);
  // The added sample period keeps the rate finite for a zero duration.
  const float span = duration + PeriodOf(curveObject);
  phaseRate = span > 0.0f ? 1.0f / span : 0.0f;
  startLevel = startFromTarget ? targetLevel : value;
  targetLevel = point->m_level;
  exponent = EnvCurveExponent(curve);
  // At -1 or below the start level holds until ComputeValue sees the time pass the duration, then
  // jumps to the target.
  if (curve <= -1.0f) {
    value = startLevel;
    increment = 0.0f;
  } else if (curve >= 1.0f) {
    // At 1 or above the jump comes first: the start level becomes the target, so the whole segment
    // is flat.
    value = startLevel;
    startLevel = targetLevel;
    increment = 0.0f;
  } else {
    increment = (targetLevel - startLevel) / (FastExp2Quadratic(exponent) - 1.0f);
  }
}

void VEnvCursor::ComputeValue(const SongInfo* context) {
  const float period = context ? context->period : 0.0f;
  const int32_t count = curveObject ? curveObject->GetPointCount() : 0;
  // An idle index is beyond every count, so it ends here too, without reading a point.
  if (period > duration || time > duration || index >= count) {
    value = targetLevel;
    return;
  }
  value = EnvCurveValue(EnvShapePhase(phaseRate * time, cosness), startLevel, increment, exponent);
}

void VEnvCursor::SyncSegment() {
  if (curveObject == nullptr) return;
  VScopedLock hold(curveObject->GetLock());
  const int32_t count = curveObject->GetPointCount();
  if (count <= 0) {
    targetLevel = 0.0f;
    return;
  }
  if (index < 0 || index > count - 1) {
    targetLevel = curveObject->GetPoint(count - 1)->m_level;
    return;
  }
  const VEnvPoint* point = curveObject->GetPoint(index);
  // Compares with the played duration, since a stored negative one would never equal the cached 0
  // and would restart the segment on every call.
  if (duration != PlayedDuration(point) || targetLevel != point->m_level ||
      curve != point->m_curve || cosness != point->m_cosness) {
    EnterSegment(index, false, false);
  }
}

// Pulls a cursor left outside a moved loop back in; true means a segment was entered and Advance
// must not step again. The caller holds the lock and has checked curveObject.
bool VEnvCursor::ConstrainToLoop() {
  if (released) return false;
  const int32_t mode = curveObject->GetLoopMode();
  if (mode == VEnvCommon::kLoop || mode == VEnvCommon::kLoopSustain) {
    if (index > loopEnd) {
      EnterSegment(loopEnd, false, true);
      return true;
    }
  } else if (mode == VEnvCommon::kTurnAround || mode == VEnvCommon::kTurnAroundSustain) {
    if (index > loopEnd) {
      EnterSegment(loopEnd, true, true);
      return true;
    }
    if (index < loopStart) {
      EnterSegment(loopStart, false, true);
      return true;
    }
  }
  return false;
}

float VEnvCursor::Advance(float timeScale) {
  if (curveObject == nullptr) return value;
  VScopedLock hold(curveObject->GetLock());
  const SongInfo* context = curveObject->GetContext();
  ComputeValue(context);
  // Taken before the time moves, so a block gets the value at its start.
  const float result = value;
  if (context == nullptr) return result;
  float dt = static_cast<float>(context->blockFrames) * context->period;
  if (curveObject->IsTempoSync()) dt *= context->beatsPerSecond;
  time += dt * timeScale;
  const int32_t count = curveObject->GetPointCount();
  // At most one segment is entered per call; time left beyond a short segment is worked off in
  // later blocks.
  if (time <= duration || index >= count || ConstrainToLoop()) return result;

  const int32_t mode = curveObject->GetLoopMode();
  const int32_t i = index;
  // A one-point loop of zero length is held by resetting the time, which would otherwise grow with
  // every block because there is no duration to subtract.
  const bool single = loopStart == loopEnd && std::fabs(duration) < 0.000001f;
  int32_t next = i + 1;
  if (mode == VEnvCommon::kLoop || mode == VEnvCommon::kLoopSustain) {
    if (!released && i == loopEnd) {
      if (single) {
        time = 0.0f;
        return result;
      }
      next = loopStart;
    }
  } else if (mode == VEnvCommon::kTurnAround || mode == VEnvCommon::kTurnAroundSustain) {
    if (released) {
      direction = 1;
    } else if (direction > 0) {
      if (i != loopEnd) {
        next = i + direction;
      } else if (single) {
        time = 0.0f;
        return result;
      } else {
        direction = -1;
        next = loopEnd;
      }
    } else if (i == loopStart) {
      next = loopEnd;
    } else if (i == loopEnd) {
      next = loopStart;
      direction = 1;
    } else {
      next = i + direction;
    }
  }
  // Past the last point the index is clamped, so the last segment is entered again from its own
  // target and holds that level.
  EnterSegment(next, true, true);
  return result;
}

void VEnvCursor::SetLoopRange(float startFrac, float lengthFrac) {
  if (curveObject == nullptr) return;
  VScopedLock hold(curveObject->GetLock());
  const int32_t count = curveObject->GetPointCount();
  if (count <= 0) return;
  loopStartFraction = startFrac;
  loopLengthFraction = lengthFrac;
  const float total = curveObject->GetTotalTime();
  auto endTime = [&](int32_t i) {
    i = i < 0 ? 0 : (i > count - 1 ? count - 1 : i);
    const VEnvPoint* point = curveObject->GetPoint(i);
    return point->m_startTime + point->m_duration;
  };
  const float e0 = endTime(curveObject->GetLoopStart());
  const float e1 = endTime(curveObject->GetLoopEnd());
  // With four 1 s points, curve loop 0 to 1 and both fractions 0.25, the end times 1 and 2 move to
  // 2 and 4, giving points 1 and 3.
  const int32_t i1 = curveObject->FindPoint(e0 + total * startFrac, 2);
  const int32_t i2 = curveObject->FindPoint(e1 + total * (startFrac + lengthFrac), 2);
  SetLoopIndices(i1, i2);
}

void VEnvCursor::SetLoopIndices(int32_t i, int32_t j) {
  const int32_t count = curveObject ? curveObject->GetPointCount() : 0;
  if (count <= 0) {
    loopStart = 0;
    loopEnd = 0;
    return;
  }
  auto clampIndex = [count](int32_t k) { return k < 0 ? 0 : (k > count - 1 ? count - 1 : k); };
  loopStart = clampIndex(i < j ? i : j);
  loopEnd = clampIndex(i < j ? j : i);
}

void VEnvCursor::HandleGate(float gate) {
  const bool on = gate >= 0.5f;
  const bool wasOn = previousGate >= 0.5f;
  if (on && !wasOn) {
    index = startIndex;
    released = false;
    // Zeroed so that the carry in EnterSegment leaves the time at 0.
    duration = 0.0f;
    time = 0.0f;
    EnterSegment(startIndex, false, true);
  } else if (!on && wasOn && curveObject != nullptr && curveObject->IsSustain()) {
    released = true;
    // A cursor already in the segment after the loop plays on undisturbed.
    if (index != loopEnd + 1) {
      time = 0.0f;
      EnterSegment(loopEnd + 1, false, false);
    }
  }
  previousGate = gate;
}

}  // namespace VDSP
