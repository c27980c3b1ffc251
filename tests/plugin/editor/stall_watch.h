// Test support: a watch on threads that must keep going. Each thread of a scenario beats after
// every piece of its work (a block, an idle, a load, a click); a thread that has not beaten
// for the watch's limit while the scenario runs is stuck. The watch then names every stuck
// thread with what it last did, runs the last words it was given (a test's X server is
// stopped there) and ends the process with a failure: a hang fails the test and never holds
// up the test run.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace VPlugin::editortest {

class StallWatch {
 public:
  static constexpr int32_t kMaxThreads = 8;
  // A thread without a beat for this long is reported stuck beside the one that passed the
  // limit.
  static constexpr int64_t kStuckMs = 1000;

  // What the watch runs before it ends the process on a stall (once, on its own thread).
  StallWatch(std::chrono::milliseconds limit, std::function<void()> lastWords);
  // Stops the watch (every thread should have finished, or the caller gave up on them).
  ~StallWatch();
  StallWatch(const StallWatch&) = delete;
  StallWatch& operator=(const StallWatch&) = delete;

  // A thread to watch, from its first beat on; answers its slot (-1 when the watch is full).
  int32_t Add(const char* name);
  // The thread is alive; `doing` (a static text) says what it does next, for the report.
  void Beat(int32_t slot, const char* doing = nullptr);
  // The thread is done: it is no longer watched.
  void Finish(int32_t slot);
  // The longest a watched thread went without a beat so far.
  std::chrono::milliseconds LongestGap() const {
    return std::chrono::milliseconds(m_longestGapMs.load());
  }

 private:
  struct Slot {
    const char* name = nullptr;
    std::atomic<int64_t> lastMs{0};
    std::atomic<const char*> doing{nullptr};
    std::atomic<bool> watched{false};
  };
  static int64_t NowMs();
  void Watch();

  const int64_t m_limitMs;
  std::function<void()> m_lastWords;
  std::array<Slot, kMaxThreads> m_slots;
  std::atomic<int32_t> m_count{0};
  std::atomic<int64_t> m_longestGapMs{0};
  std::atomic<bool> m_stop{false};
  std::thread m_watcher;
};

// Seconds each run of a long scenario lasts: `seconds`, unless VELMORIN_SOAK_SECONDS sets a
// longer soak by hand.
int32_t SoakSeconds(int32_t seconds);

}  // namespace VPlugin::editortest
