/*
 * Runs a background thread that polls the beat times of registered threads and ends the process
 * when one falls silent for the limit. Threads call Add, then Beat, then Finish, and share only
 * their slots with the watcher, so no mutex is taken that could itself deadlock.
 */
#include "plugin/editor/stall_watch.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace VPlugin::editortest {

StallWatch::StallWatch(std::chrono::milliseconds limit, std::function<void()> lastWords)
    : m_limitMs(limit.count()), m_lastWords(std::move(lastWords)) {
  m_watcher = std::thread([this] { Watch(); });
}

StallWatch::~StallWatch() {
  m_stop = true;
  m_watcher.join();
}

int64_t StallWatch::NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int32_t StallWatch::Add(const char* name) {
  // Slots are never reused, and the count keeps rising past kMaxThreads when full, hence the clamp
  // in Watch.
  const int32_t slot = m_count.fetch_add(1);
  if (slot >= kMaxThreads) return -1;
  m_slots[slot].name = name;
  m_slots[slot].lastMs = NowMs();
  m_slots[slot].watched = true;  // the watcher reads the slot once this is set
  return slot;
}

void StallWatch::Beat(int32_t slot, const char* doing) {
  if (slot < 0 || slot >= kMaxThreads) return;
  m_slots[slot].lastMs = NowMs();
  // A null text keeps the previous one for the report.
  if (doing != nullptr) m_slots[slot].doing = doing;
}

void StallWatch::Finish(int32_t slot) {
  if (slot >= 0 && slot < kMaxThreads) m_slots[slot].watched = false;
}

void StallWatch::Watch() {
  while (!m_stop.load()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Read before the slots, so a beat landing during the scan gives a slightly negative gap,
    // which counts as no stall.
    const int64_t now = NowMs();
    bool stalled = false;
    std::string report;
    const int32_t count = std::min(m_count.load(), kMaxThreads);
    for (int32_t i = 0; i < count; ++i) {
      Slot& slot = m_slots[i];
      if (!slot.watched.load()) continue;
      const int64_t gap = now - slot.lastMs.load();
      if (gap > m_longestGapMs.load()) m_longestGapMs = gap;
      stalled = stalled || gap >= m_limitMs;
      const char* doing = slot.doing.load();
      // With a 10 s limit, gaps of 10020, 4000 and 30 ms read stuck, stuck, going.
      report += std::string(gap >= kStuckMs ? "  stuck: " : "  going: ") + slot.name +
                ", no progress for " + std::to_string(gap) + " ms, last " +
                (doing != nullptr ? doing : "(started)") + "\n";
    }
    if (!stalled) continue;
    // Every thread is named: those that went on, and those stuck with the one that passed the
    // limit first.
    std::fprintf(stderr,
                 "Failure: a thread made no progress for %lld ms (a deadlock):\n%s"
                 "The test process ends here.\n",
                 static_cast<long long>(m_limitMs), report.c_str());
    std::fflush(stderr);
    if (m_lastWords) m_lastWords();
    // Skips static destructors and exit handlers, which could wait on the stuck threads.
    _exit(1);
  }
}

int32_t SoakSeconds(int32_t seconds) {
  const char* soak = std::getenv("VELMORIN_SOAK_SECONDS");
  if (soak == nullptr) return seconds;
  const int32_t asked = std::atoi(soak);
  // Text that is no number gives 0, so the default stands; for a default of 5, "20" gives 20 and
  // "3" gives 5.
  return asked > seconds ? asked : seconds;
}

}  // namespace VPlugin::editortest
