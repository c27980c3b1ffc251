// The host's event queue: one copy per event, both readers in time order, the ring's wrap,
// a Clear from another thread, and the bounds that drop lists or events.
#include "dsp/machine/event_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <utility>
#include <vector>

namespace VDSP {
namespace {

VDSPHostEvent Note(int32_t delta, uint8_t key) { return {1, delta, {0x90, key, 100}}; }

class Recorder : public VDSPMidiHandler {
 public:
  void HandleMidiEvent(const uint8_t* bytes, int32_t length, int32_t deltaFrames) override {
    EXPECT_EQ(length, 3);
    seen.emplace_back(bytes[1], deltaFrames);
  }
  std::vector<std::pair<int32_t, int32_t>> seen;  // key, frame
};

// Takes the queued lists as a block of `frames` does and returns what it delivers.
std::vector<std::pair<int32_t, int32_t>> RenderBlock(VDSPEventQueue& queue, int32_t frames) {
  std::vector<std::pair<int32_t, int32_t>> out;
  queue.Take();
  for (int32_t end = 16; end <= frames; end += 16) {
    queue.Deliver(end, [&](const VDSPHostEvent& e) { out.emplace_back(e.midiData[1], end); });
  }
  queue.Release();
  return out;
}

TEST(EventQueue, ListsMeetInTimeOrderAndTheInstrumentSeesThemOnce) {
  VDSPEventQueue queue;
  const VDSPHostEvent first[] = {Note(0, 1), Note(20, 3), Note(64, 9)};
  const VDSPHostEvent second[] = {Note(5, 2), Note(20, 4)};
  ASSERT_TRUE(queue.QueueEvents(first, 3));
  ASSERT_TRUE(queue.QueueEvents(second, 2));
  Recorder instrument;
  EXPECT_TRUE(queue.DispatchToInstrument(64, instrument));
  // Ties keep the order of the lists; the event at the block's end is not the instrument's.
  const std::vector<std::pair<int32_t, int32_t>> early = {{1, 0}, {2, 5}, {3, 20}, {4, 20}};
  EXPECT_EQ(instrument.seen, early);
  EXPECT_FALSE(queue.DispatchToInstrument(64, instrument));
  // The machine gets each event in the chunk that holds its frame.
  const std::vector<std::pair<int32_t, int32_t>> delivered = {
      {1, 16}, {2, 16}, {3, 32}, {4, 32}, {9, 64}};
  EXPECT_EQ(RenderBlock(queue, 64), delivered);
  EXPECT_EQ(queue.GetListCount(), 0);
}

TEST(EventQueue, TheRingWrapsWithoutLosingOrder) {
  VDSPEventQueue queue;
  int32_t key = 0;
  for (int32_t block = 0; block < 300; ++block) {
    // 3 lists of 13 events a block: the positions pass the ring's end many times.
    std::vector<std::pair<int32_t, int32_t>> expected;
    for (int32_t l = 0; l < 3; ++l) {
      std::vector<VDSPHostEvent> list;
      for (int32_t i = 0; i < 13; ++i) list.push_back(Note(l * 13 + i, (key + l * 13 + i) % 128));
      ASSERT_TRUE(queue.QueueEvents(list.data(), 13));
    }
    // An event at frame t arrives with the first chunk that ends at or after t.
    for (int32_t i = 0; i < 39; ++i) {
      expected.emplace_back((key + i) % 128, std::max(16, (i + 15) / 16 * 16));
    }
    key += 39;
    ASSERT_EQ(RenderBlock(queue, 64), expected) << block;
  }
}

TEST(EventQueue, ClearDropsWhatWasQueuedBeforeIt) {
  VDSPEventQueue queue;
  const VDSPHostEvent early[] = {Note(0, 1)};
  const VDSPHostEvent late[] = {Note(0, 2)};
  queue.QueueEvents(early, 1);
  queue.QueueEvents(early, 1);
  std::thread([&] { queue.Clear(); }).join();
  queue.QueueEvents(late, 1);
  EXPECT_EQ(queue.GetListCount(), 1);
  const std::vector<std::pair<int32_t, int32_t>> delivered = {{2, 16}};
  EXPECT_EQ(RenderBlock(queue, 16), delivered);
}

// A queued event keeps what its readers take: its frame, its three MIDI bytes and whether it
// is a MIDI event (type 1: no other type, however close, passes for one). Events of other
// kinds hold their places and count as events of the block, but no reader passes them on.
TEST(EventQueue, EventsKeepTheirFrameBytesAndWhetherTheyAreMidi) {
  struct Case {
    int32_t type;
    int32_t delta;
    uint8_t bytes[4];
  };
  const Case cases[] = {
      // in time order, as a host's list is
      {1, -2, {0xD0, 5, 0, 0}},  {1, 3, {0x90, 60, 100, 0}},     {6, 4, {0xF0, 1, 2, 3}},
      {1, 5, {0xB0, 7, 127, 9}}, {0, 6, {0x80, 61, 0, 0}},       {257, 7, {0x90, 62, 1, 0}},
      {-1, 8, {0xE0, 0, 64, 0}}, {1, 1 << 30, {0x90, 63, 2, 0}},
  };

  std::vector<VDSPHostEvent> events;
  for (const Case& c : cases) {
    events.push_back({c.type, c.delta, {c.bytes[0], c.bytes[1], c.bytes[2], c.bytes[3]}});
  }
  VDSPEventQueue queue;
  ASSERT_TRUE(queue.QueueEvents(events.data(), static_cast<int32_t>(events.size())));
  Recorder instrument;
  EXPECT_TRUE(queue.DispatchToInstrument(16, instrument));
  const std::vector<std::pair<int32_t, int32_t>> midi = {{5, -2}, {60, 3}, {7, 5}};
  EXPECT_EQ(instrument.seen, midi);
  queue.Take();
  std::vector<VDSPHostEvent> delivered;
  queue.Deliver(1 << 30, [&](const VDSPHostEvent& e) { delivered.push_back(e); });
  queue.Release();
  ASSERT_EQ(delivered.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const VDSPHostEvent& e = delivered[i];
    EXPECT_EQ(e.type == 1, c.type == 1) << "type " << c.type;
    EXPECT_EQ(e.deltaFrames, c.delta);
    for (int32_t b = 0; b < 3; ++b) EXPECT_EQ(e.midiData[b], c.bytes[b]) << "type " << c.type;
  }
  // A list of events none of which is MIDI is still a list with events.
  const VDSPHostEvent sysex[] = {{6, 0, {0xF0, 0, 0, 0}}};
  ASSERT_TRUE(queue.QueueEvents(sysex, 1));
  queue.Take();
  EXPECT_TRUE(queue.HasTakenEvents());
  EXPECT_FALSE(queue.DispatchToInstrument(16, instrument));
  queue.Release();
}

TEST(EventQueue, FullQueuesDropListsAndEvents) {
  VDSPEventQueue queue;
  std::vector<VDSPHostEvent> many(VDSPEventQueue::kMaxEvents - 10, Note(0, 7));
  ASSERT_TRUE(queue.QueueEvents(many.data(), static_cast<int32_t>(many.size())));
  ASSERT_TRUE(queue.QueueEvents(many.data(), 25));  // 10 of them find room
  for (int32_t l = 2; l < VDSPEventQueue::kMaxLists; ++l)
    ASSERT_TRUE(queue.QueueEvents(many.data(), 0));
  EXPECT_FALSE(queue.QueueEvents(many.data(), 1));
  EXPECT_EQ(queue.GetListCount(), VDSPEventQueue::kMaxLists);
  EXPECT_EQ(RenderBlock(queue, 16).size(), static_cast<size_t>(VDSPEventQueue::kMaxEvents));
  // Everything was released: the whole room is there again.
  EXPECT_TRUE(queue.QueueEvents(many.data(), 1));
  EXPECT_EQ(RenderBlock(queue, 16).size(), 1u);
}

}  // namespace
}  // namespace VDSP
