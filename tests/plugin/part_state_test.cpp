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
      events[i].type = vst::kVstMidiType;
      events[i].byteSize = vst::kVstMidiEventByteSize;
      for (size_t b = 0; b < messages[i].size() && b < 3; ++b) {
        events[i].midiData[b] = static_cast<char>(messages[i][b]);
      }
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

}  // namespace
}  // namespace VPlugin
