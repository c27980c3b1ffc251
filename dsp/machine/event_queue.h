// VDSPEventQueue: the host's MIDI on its way to the machine. The one copy of each event is
// made when a list is queued (QueueList) into the queue's own slots, from which the audio
// thread reads them, so nothing refers to the host's event memory afterwards. A slot keeps of
// an event what its readers take: whether it is a MIDI event, its frame and its three MIDI
// bytes (a reader is handed the event with type 1 for MIDI, else 0, and a zero fourth byte).
// That is eight bytes an event, not the twelve of the host's form: every slot is made
// resident when the queue is made, since the audio thread may write any of them.
//
// Threads: a single-producer, single-consumer queue without locks. Lists are queued by the
// thread that calls the host's processEvents (the host's audio thread; the instrument hands
// the editor's own events to it), and taken by the audio thread's block. Neither side ever
// waits: a full queue drops the list (beyond kMaxLists lists) or its last events (beyond
// kMaxEvents events), and a block that cannot render keeps the queued lists for the next
// block. Clear may come from any thread: the lists queued before it are dropped by the next
// block that takes lists.
//
// Two readers may walk the same lists, both in time order (ties in the order of the lists):
//  - a handler that sees every event of the host block before the block renders, once
//    (DispatchToInstrument; the instrument itself keeps a queue of its own, of the host's
//    lists read in place, plugin/velmorin.h, which holds more lists than this one);
//  - the machine (Take, Deliver, Release) gets each event at its frame in the block.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/resident_memory.h"

namespace VDSP {

// One host event: type 1 is a MIDI event; deltaFrames is its offset in the host block.
struct VDSPHostEvent {
  int32_t type = 1;
  int32_t deltaFrames = 0;
  uint8_t midiData[4] = {};
};

// Receives MIDI events: the instrument before a block, the adaptor's handler and the
// machine's root at their frames. Length is 3 for every host event.
class VDSPMidiHandler {
 public:
  virtual ~VDSPMidiHandler() = default;
  virtual void HandleMidiEvent(const uint8_t* bytes, int32_t length, int32_t deltaFrames) = 0;
};

class VDSPEventQueue {
 public:
  static constexpr int32_t kMaxLists = 128;
  static constexpr int32_t kMaxEvents = 4096;

  VDSPEventQueue();
  VDSPEventQueue(const VDSPEventQueue&) = delete;
  VDSPEventQueue& operator=(const VDSPEventQueue&) = delete;

  // --- producer ---
  // Queues one list of `count` events, each written by fill(i, event) into a default event
  // and kept in its slot. False when the list was dropped (kMaxLists lists wait); events
  // beyond the free room are dropped.
  template <class Fill>
  bool QueueList(int32_t count, Fill&& fill) {
    const uint32_t listWrite = m_listWrite.load(std::memory_order_relaxed);
    if (count < 0 || listWrite - m_listRead.load(std::memory_order_acquire) >=
                         static_cast<uint32_t>(kMaxLists)) {
      return false;
    }
    const uint32_t eventWrite = m_eventWrite.load(std::memory_order_relaxed);
    const uint32_t used = eventWrite - m_eventRead.load(std::memory_order_acquire);
    const int32_t taken = count < kMaxEvents - static_cast<int32_t>(used)
                              ? count
                              : kMaxEvents - static_cast<int32_t>(used);
    for (int32_t i = 0; i < taken; ++i) {
      VDSPHostEvent event;
      fill(i, event);
      m_events[(eventWrite + i) % kMaxEvents] = Slot::Of(event);
    }
    List& list = m_lists[listWrite % kMaxLists];
    list.first = eventWrite;
    list.count = taken;
    list.instrumentDone = false;
    m_eventWrite.store(eventWrite + static_cast<uint32_t>(taken), std::memory_order_release);
    m_listWrite.store(listWrite + 1, std::memory_order_release);
    return true;
  }
  bool QueueEvents(const VDSPHostEvent* events, int32_t count);

  // --- any thread ---
  // Drops the lists queued so far (when the next block takes lists).
  void Clear();
  // Lists queued and not yet taken by a block.
  int32_t GetListCount() const;

  // --- audio thread ---
  // Hands every MIDI event of the lists the instrument has not seen, earlier than `frames`,
  // to the handler in time order; later events never reach it. True when any was handed.
  bool DispatchToInstrument(int32_t frames, VDSPMidiHandler& handler);
  // Takes the queued lists for the block being rendered (they stay queued until Release).
  void Take();
  // Calls deliver(event) for every taken event at or before the frame `end`, in time order.
  template <class Visit>
  void Deliver(int32_t end, Visit&& visit) {
    Walk(m_takenFirst, m_takenCount, m_cursors, end, visit);
  }
  // Whether the lists the block took hold any event (hosts hand over empty lists too).
  bool HasTakenEvents() const;
  // The taken lists leave the queue (their undelivered events with them).
  void Release();
  // Drops every queued list (a block that cannot render them).
  void Drop();

 private:
  // An event as the queue keeps it.
  struct Slot {
    int32_t deltaFrames = 0;
    uint8_t midiData[3] = {};
    bool midi = false;

    static Slot Of(const VDSPHostEvent& event) {
      return {event.deltaFrames,
              {event.midiData[0], event.midiData[1], event.midiData[2]},
              event.type == 1};
    }
    VDSPHostEvent Event() const {
      return {midi ? 1 : 0, deltaFrames, {midiData[0], midiData[1], midiData[2], 0}};
    }
  };
  static_assert(sizeof(Slot) == 8);
  struct List {
    uint32_t first = 0;  // position of the first event
    int32_t count = 0;
    bool instrumentDone = false;
  };
  // Applies a pending Clear to the read positions (audio thread).
  void ApplyClear();
  // Visits the events of `lists` lists from `firstList` with time at most `last`, in time
  // order (ties in list order), moving the lists' cursors.
  template <class Visit>
  void Walk(uint32_t firstList, int32_t lists, int32_t* cursors, int32_t last, Visit& visit) {
    for (;;) {
      int32_t best = -1;
      int32_t bestTime = 0;
      for (int32_t l = 0; l < lists; ++l) {
        const List& list = m_lists[(firstList + l) % kMaxLists];
        if (cursors[l] >= list.count) continue;
        const int32_t time = m_events[(list.first + cursors[l]) % kMaxEvents].deltaFrames;
        if (time <= last && (best < 0 || time < bestTime)) {
          best = l;
          bestTime = time;
        }
      }
      if (best < 0) return;
      const List& list = m_lists[(firstList + best) % kMaxLists];
      visit(m_events[(list.first + cursors[best]++) % kMaxEvents].Event());
    }
  }

  // The slots, resident from the start.
  platform::ResidentArray<Slot> m_events;
  List m_lists[kMaxLists];
  // Positions only grow; a position's slot is the position modulo the capacity.
  alignas(64) std::atomic<uint32_t> m_listWrite{0};
  std::atomic<uint32_t> m_eventWrite{0};
  alignas(64) std::atomic<uint32_t> m_listRead{0};
  std::atomic<uint32_t> m_eventRead{0};
  // A Clear asked for: the list write position when it was asked.
  std::atomic<bool> m_clearPending{false};
  std::atomic<uint32_t> m_clearLists{0};
  // The block's lists (audio thread only).
  uint32_t m_takenFirst = 0;
  int32_t m_takenCount = 0;
  int32_t m_cursors[kMaxLists] = {};
};

}  // namespace VDSP
