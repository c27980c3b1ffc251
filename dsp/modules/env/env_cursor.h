// The playback cursor of a breakpoint curve: one per voice, asked for one value per block.
//
// A reset cursor plays nothing (its index lies beyond every point) and gives its target level.
// The owner's gate handling (HandleGate) enters the start point at a gate-on and, with a
// sustain loop, leaves the loop at a gate-off; Advance returns the block's value and moves on
// through the segments by the curve's loop mode, carrying time that ran past a segment's end
// into the next one.
//
// Segment operations hold the curve's points lock (re-entrant). Owners on the audio thread
// take it first with VEnvCommon::TryEnterPoints and skip the block's curve work when an editor
// holds it, so the cursor never waits.
#pragma once

#include <cstdint>

namespace VDSP {

class VEnvCommon;
class SongInfo;

struct VEnvCursor {
  static constexpr int32_t kIdle = 2147483647;

  int32_t index = kIdle;
  int32_t direction = 1;
  float previousGate = 0.0f;
  float value = 0.0f;
  float time = 0.0f;
  float duration = 0.0f;
  float phaseRate = 0.0f;
  float curve = 0.0f;
  float exponent = 0.0f;
  float cosness = 0.0f;
  float increment = 0.0f;
  float startLevel = 0.0f;
  float targetLevel = 0.0f;
  float loopStartFraction = 0.0f;
  float loopLengthFraction = 0.0f;
  int32_t loopStart = 0;
  int32_t loopEnd = 0;
  float startFraction = 0.0f;
  int32_t startIndex = 0;
  bool released = false;
  VEnvCommon* curveObject = nullptr;  // not owned

  // Fields to their idle values, then the loop from the curve's.
  void Reset();
  // Makes point `index` the current segment (an index outside the points becomes the last).
  // With an empty curve the cursor goes idle at level 0.
  void EnterSegment(int32_t index, bool startFromTarget, bool carryTime);
  void ComputeValue(const SongInfo* context);
  // Restarts the segment from the current value (elapsed time kept) when its point changed.
  void SyncSegment();
  // The value for this block; then the time moves on by one block times timeScale.
  float Advance(float timeScale);
  // The cursor's loop from the curve's, moved by fractions of the total time.
  void SetLoopRange(float startFraction, float lengthFraction);
  void SetLoopIndices(int32_t i, int32_t j);
  // Gate-on enters the start point from the current value; gate-off leaves a sustain loop.
  void HandleGate(float gate);

 private:
  bool ConstrainToLoop();
};

}  // namespace VDSP
