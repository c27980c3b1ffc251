/*
 * Measures elapsed time by subtracting a stored start count from a monotonic counter and scaling
 * the difference by a process-wide factor that class initialisation sets.
 */
#include "foundation/core/stop_watch.h"

#include <atomic>

#include "platform/clock.h"

namespace VFoundation {

namespace {
std::atomic<double> g_secondsPerTick{0.0};
}  // namespace

VIMPLEMENT_CLASS_INIT(VStopWatch, VObject, &VStopWatch::InitTimerFrequency, nullptr)

VStopWatch::VStopWatch(bool startNow, VClass* cls)
    : VObject(cls ? cls : GetClass()), m_startCount(0), m_running(false) {
  if (startNow) Start();
}

void VStopWatch::Start() {
  m_startCount = ReadCounter();
  m_running = true;
}

double VStopWatch::ElapsedSeconds() const {
  // Unsigned subtraction gives the right difference even if the counter wrapped once since Start.
  const uint64_t ticks = ReadCounter() - m_startCount;
  return static_cast<double>(ticks) * g_secondsPerTick.load(std::memory_order_relaxed);
}

void VStopWatch::InitTimerFrequency() {
  // A factor that is already set is kept, so repeated calls change nothing.
  if (g_secondsPerTick.load() != 0.0) return;
  const int64_t frequency = platform::kMonotonicTicksPerSecond;
  if (frequency != 0) g_secondsPerTick.store(1.0 / static_cast<double>(frequency));
}

double VStopWatch::SecondsPerTick() { return g_secondsPerTick.load(std::memory_order_relaxed); }

uint64_t VStopWatch::ReadCounter() { return static_cast<uint64_t>(platform::MonotonicNanos()); }

uint32_t VStopWatch::ReadCounterLow() { return static_cast<uint32_t>(ReadCounter()); }

}  // namespace VFoundation
