// The high-resolution stop watch that times the log's scopes (the monotonic clock).
#pragma once

#include <cstdint>

#include "foundation/core/object.h"

namespace VFoundation {

class VStopWatch : public VObject {
  VDECLARE_CLASS(VStopWatch)

  // With startNow, the watch starts at once (the class's create function passes true).
  explicit VStopWatch(bool startNow = true, VClass* cls = nullptr);

  // The start count becomes the counter's current value; the watch is running.
  void Start();
  // (counter now - start count) as an unsigned 64-bit difference, times the seconds per tick.
  double ElapsedSeconds() const;
  bool IsRunning() const { return m_running; }

  // Once per process: reads the counter frequency and stores its reciprocal as the seconds
  // per tick. Until then every elapsed time is 0. The class's initialise function calls it.
  static void InitTimerFrequency();
  static double SecondsPerTick();
  // The low 32 bits of the counter's current value (random seeding).
  static uint32_t ReadCounterLow();
  // The counter's current value.
  static uint64_t ReadCounter();

 private:
  uint64_t m_startCount;
  bool m_running;
};

}  // namespace VFoundation
