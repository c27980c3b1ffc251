/*
 * Consumes queued lists of MIDI events through running 32-bit positions, reduced modulo the table
 * size only when a list is looked up. A render pass calls Take, reads the taken lists through
 * their cursors, then calls Release, which hands their room back to the writer.
 * DispatchToInstrument visits the same lists without consuming them, so a later Take still finds
 * them. Clear only records a request, which the consuming side carries out at its next dispatch or
 * Take.
 */
#include "dsp/machine/event_queue.h"

#include <algorithm>

#include "platform/resident_memory.h"

namespace VDSP {

// Zeroed slots (an empty slot is all zero bits) whose pages are all resident before the audio
// thread writes any of them.
VDSPEventQueue::VDSPEventQueue() : m_events(platform::MakeResidentArray<Slot>(kMaxEvents)) {}

bool VDSPEventQueue::QueueEvents(const VDSPHostEvent* events, int32_t count) {
  if (events == nullptr) return false;
  return QueueList(count, [events](int32_t i, VDSPHostEvent& slot) { slot = events[i]; });
}

void VDSPEventQueue::Clear() {
  // The position goes in before the flag is raised with release order, so whoever sees the flag
  // also sees the position. Lists queued later survive the clear.
  m_clearLists.store(m_listWrite.load(std::memory_order_acquire), std::memory_order_relaxed);
  m_clearPending.store(true, std::memory_order_release);
}

int32_t VDSPEventQueue::GetListCount() const {
  const uint32_t write = m_listWrite.load(std::memory_order_acquire);
  uint32_t read = m_listRead.load(std::memory_order_acquire);
  if (m_clearPending.load(std::memory_order_acquire)) {
    const uint32_t clear = m_clearLists.load(std::memory_order_relaxed);
    // The signed difference stays right when the counters wrap. With read 5, clear 8 and write 10
    // the answer is 2; had read already reached 9, the clear would be ignored and the answer 1.
    if (static_cast<int32_t>(clear - read) > 0) read = clear;
  }
  return static_cast<int32_t>(write - read);
}

void VDSPEventQueue::ApplyClear() {
  if (!m_clearPending.exchange(false, std::memory_order_acquire)) return;
  const uint32_t clear = m_clearLists.load(std::memory_order_relaxed);
  const uint32_t read = m_listRead.load(std::memory_order_relaxed);
  // A block may have released these lists already; going on would move the read positions
  // backwards.
  if (static_cast<int32_t>(clear - read) <= 0) return;
  const List& last = m_lists[(clear - 1) % kMaxLists];
  m_eventRead.store(last.first + static_cast<uint32_t>(last.count), std::memory_order_release);
  m_listRead.store(clear, std::memory_order_release);
}

bool VDSPEventQueue::DispatchToInstrument(int32_t frames, VDSPMidiHandler& handler) {
  ApplyClear();
  const uint32_t read = m_listRead.load(std::memory_order_relaxed);
  const uint32_t write = m_listWrite.load(std::memory_order_acquire);
  // Lists the instrument saw before (a block that could not render) are skipped: their
  // cursors start at their end.
  int32_t cursors[kMaxLists];
  const int32_t lists = static_cast<int32_t>(write - read);
  for (int32_t l = 0; l < lists; ++l) {
    const List& list = m_lists[(read + l) % kMaxLists];
    cursors[l] = list.instrumentDone ? list.count : 0;
  }
  bool any = false;
  auto visit = [&](const VDSPHostEvent& event) {
    if (event.type != 1) return;
    handler.HandleMidiEvent(event.midiData, 3, event.deltaFrames);
    any = true;
  };
  // The last frame is the limit, held at 0 when frames is 0.
  Walk(read, lists, cursors, std::max(frames - 1, 0), visit);
  for (int32_t l = 0; l < lists; ++l) m_lists[(read + l) % kMaxLists].instrumentDone = true;
  return any;
}

void VDSPEventQueue::Take() {
  ApplyClear();
  m_takenFirst = m_listRead.load(std::memory_order_relaxed);
  // The count is fixed here, so lists queued during the block wait for the next Take.
  m_takenCount = static_cast<int32_t>(m_listWrite.load(std::memory_order_acquire) - m_takenFirst);
  std::fill(m_cursors, m_cursors + m_takenCount, 0);
}

bool VDSPEventQueue::HasTakenEvents() const {
  for (int32_t l = 0; l < m_takenCount; ++l) {
    if (m_lists[(m_takenFirst + static_cast<uint32_t>(l)) % kMaxLists].count > 0) return true;
  }
  return false;
}

void VDSPEventQueue::Release() {
  // With nothing taken there is no last list to look up. Otherwise, first 5 and count 3 make list
  // 7 the last and 8 the new read position.
  if (m_takenCount > 0) {
    const List& last = m_lists[(m_takenFirst + m_takenCount - 1) % kMaxLists];
    m_eventRead.store(last.first + static_cast<uint32_t>(last.count), std::memory_order_release);
    m_listRead.store(m_takenFirst + static_cast<uint32_t>(m_takenCount), std::memory_order_release);
  }
  // A second Release then changes nothing.
  m_takenCount = 0;
}

void VDSPEventQueue::Drop() {
  Take();
  Release();
}

}  // namespace VDSP
