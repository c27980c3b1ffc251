// The channel states the instrument keeps from the host's MIDI: controller values (all but
// "all notes off"), channel pressure in slot 132 and pitch bend in slot 131, each group
// with its changed mark, one state per channel.
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <vector>

#include "foundation/music/midi_part_state.h"
#include "plugin/instrument_fixture.h"
#include "plugin/velmorin.h"

namespace VPlugin {
namespace {

using plugintest::VersionHost;
using VMusic::VMIDIPartState;

class PartStates : public plugintest::InstrumentFixture {
 protected:
  void SetUp() override {
    InstrumentFixture::SetUp();
    LayOutData();
    m_synth.reset(new Velmorin(&VersionHost));
  }

  // Hands the events to the instrument as one host list and dispatches them.
  void Send(const std::vector<std::vector<uint8_t>>& messages) {
    std::vector<vst::VstMidiEvent> events(messages.size());
    std::vector<uint8_t> storage(offsetof(vst::VstEvents, events) +
                                 sizeof(vst::VstEvent*) * messages.size());
    auto* list = reinterpret_cast<vst::VstEvents*>(storage.data());
    list->numEvents = static_cast<int32_t>(messages.size());
    for (size_t i = 0; i < messages.size(); ++i) {
      const auto byte = [&](size_t b) {
        return b < messages[i].size() ? messages[i][b] : uint8_t{0};
      };
      events[i] = plugintest::MidiEvent(0, byte(0), byte(1), byte(2));
      list->events[i] = reinterpret_cast<vst::VstEvent*>(&events[i]);
    }
    m_synth->SynthBase::processEvents(list);
    m_synth->DispatchEvents(64);
  }

  VMIDIPartState* State(int32_t channel) {
    return const_cast<VMIDIPartState*>(m_synth->GetPartState(channel));
  }

  std::unique_ptr<Velmorin> m_synth;
};

TEST_F(PartStates, ControllersAreStoredExceptAllNotesOff) {
  VMIDIPartState* state = State(3);
  state->controllersChanged = false;
  Send({{0xB3, 1, 64}, {0xB3, 74, 127}, {0xB3, 0, 5}});
  EXPECT_EQ(state->controllers[1], 64);
  EXPECT_EQ(state->controllers[74], 127);
  EXPECT_EQ(state->controllers[0], 5);
  EXPECT_TRUE(state->controllersChanged);

  // Controller 123 ("all notes off") is a command, not a value: nothing is stored or marked.
  state->controllersChanged = false;
  Send({{0xB3, 123, 0x55}});
  EXPECT_EQ(state->controllers[123], 0);
  EXPECT_FALSE(state->controllersChanged);

  // Every other channel keeps its own values.
  for (int32_t channel : {0, 2, 4, 15}) {
    EXPECT_EQ(State(channel)->controllers[1], 0) << channel;
    EXPECT_EQ(State(channel)->controllers[74], 0) << channel;
  }
}

TEST_F(PartStates, PressureAndPitchBendHaveSlotsOfTheirOwn) {
  VMIDIPartState* state = State(9);
  EXPECT_EQ(state->controllers[VMIDIPartState::kPitchBendIndex], 8192);  // the centre
  const struct {
    std::vector<uint8_t> message;
    uint32_t slot;
    uint16_t value;
  } cases[] = {
      {{0xD9, 100}, 132, 100},           // channel pressure
      {{0xE9, 0x00, 0x00}, 131, 0},      // bend fully down
      {{0xE9, 0x7F, 0x7F}, 131, 16383},  // fully up
      {{0xE9, 0x01, 0x40}, 131, 8193},   // second byte * 128 + first
      {{0xD9, 0}, 132, 0},
  };
  for (const auto& c : cases) {
    state->controllersChanged = false;
    Send({c.message});
    EXPECT_EQ(state->controllers[c.slot], c.value) << c.slot;
    EXPECT_TRUE(state->controllersChanged) << c.slot;
  }
  // The MIDI controllers and the slots without a writer stay as they were.
  for (uint32_t slot : {0u, 3u, 4u, 128u, 129u, 130u, 133u}) {
    EXPECT_EQ(state->controllers[slot], 0) << slot;
  }
  // Polyphonic pressure and program changes are not recorded.
  state->controllersChanged = false;
  state->notesChanged = false;
  Send({{0xA9, 60, 90}, {0xC9, 12}});
  EXPECT_FALSE(state->controllersChanged);
  EXPECT_FALSE(state->notesChanged);
  EXPECT_EQ(state->controllers[VMIDIPartState::kChannelPressureIndex], 0);
}

TEST_F(PartStates, NotesGoDownAndUp) {
  VMIDIPartState* state = State(0);
  Send({{0x90, 60, 100}, {0x90, 64, 1}, {0x90, 67, 90}});
  EXPECT_EQ(state->keysDown[60], 1);
  EXPECT_EQ(state->keysDown[64], 1);
  state->notesChanged = false;
  Send({{0x80, 60, 64}, {0x90, 64, 0}});  // a note off, and a note on of velocity 0
  EXPECT_EQ(state->keysDown[60], 0);
  EXPECT_EQ(state->keysDown[64], 0);
  EXPECT_EQ(state->keysDown[67], 1);
  EXPECT_TRUE(state->notesChanged);
}

// Records what reaches the machine.
class MachineEvents : public VDSP::VDSPMidiHandler {
 public:
  void HandleMidiEvent(const uint8_t*, int32_t, int32_t) override { ++count; }
  int32_t count = 0;
};

// A host that hands over more lists than either queue holds in one block: the instrument's
// own queue takes 1,024 of them, read in place (every channel state sees their controllers),
// the engine's 128 (the machine plays those); the rest are dropped, and the next block starts
// with both queues empty.
TEST_F(PartStates, TheInstrumentTakes1024ListsABlockAndTheMachine128) {
  constexpr int32_t kLists = Velmorin::kMaxQueuedLists + 1;
  ASSERT_EQ(kLists, 1025);
  struct OneEventList {
    int32_t numEvents = 1;
    intptr_t reserved = 0;
    vst::VstEvent* events[1] = {};
    vst::VstMidiEvent event{};
  };
  std::vector<OneEventList> lists(kLists);
  // List i: controller i % 128 on channel i / 128 (123, "all notes off", stores nothing).
  const auto controller = [](int32_t i) { return i % 128; };
  for (int32_t i = 0; i < kLists; ++i) {
    OneEventList& list = lists[static_cast<size_t>(i)];
    list.event = plugintest::MidiEvent(i % 64, static_cast<uint8_t>(0xB0 | (i / 128)),
                                       static_cast<uint8_t>(controller(i)),
                                       static_cast<uint8_t>(1 + i % 100));
    list.events[0] = reinterpret_cast<vst::VstEvent*>(&list.event);
  }
  MachineEvents machine;
  m_synth->GetEngine().SetMidiHandler(&machine);
  vst::AEffect* effect = m_synth->getAeffect();
  effect->dispatcher(effect, vst::effMainsChanged, 0, 1, nullptr, 0.0f);
  for (OneEventList& list : lists) {
    effect->dispatcher(effect, vst::effProcessEvents, 0, 0, &list, 0.0f);
  }
  EXPECT_EQ(m_synth->GetQueuedListCount(), Velmorin::kMaxQueuedLists);
  std::vector<float> left(64), right(64);
  float* outputs[] = {left.data(), right.data()};
  effect->processReplacing(effect, nullptr, outputs, 64);
  for (int32_t i = 0; i < Velmorin::kMaxQueuedLists; ++i) {
    const int32_t expected = controller(i) == 123 ? 0 : 1 + i % 100;
    ASSERT_EQ(m_synth->GetPartState(i / 128)->controllers[controller(i)], expected) << i;
  }
  EXPECT_EQ(m_synth->GetPartState(8)->controllers[0], 0);  // the 1,025th list
  EXPECT_EQ(machine.count, VDSP::VDSPAdaptor::kMaxQueuedLists);
  EXPECT_EQ(m_synth->GetQueuedListCount(), 0);
  effect->processReplacing(effect, nullptr, outputs, 64);
  EXPECT_EQ(machine.count, VDSP::VDSPAdaptor::kMaxQueuedLists);
  m_synth->GetEngine().SetMidiHandler(nullptr);
}

}  // namespace
}  // namespace VPlugin
