// A host automates the instrument from another thread while it plays (an automation lane, a
// GUI thread, an offline bounce running both flat out): no block comes back as silence, each
// block plays the last value stored before it started, and the texts, the chunk, the
// modified mark and the editor's copy of the MIDI state are read without touching what the
// audio thread writes. Everything goes through the plug-in's entry, as a host calls it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dsp/engine/port_control_in.h"
#include "foundation/music/midi_part_state.h"
#include "plugin/editor_host.h"
#include "plugin/instrument_fixture.h"
#include "plugin/velmorin.h"

namespace VPlugin {
namespace {

using plugintest::VersionHost;

constexpr int32_t kFrames = 256;

// One host list of up to eight MIDI events, laid out as a host lays a VstEvents block out.
struct HostList {
  int32_t numEvents = 0;
  intptr_t reserved = 0;
  vst::VstEvent* events[8] = {};
  vst::VstMidiEvent records[8] = {};

  void Add(int32_t delta, uint8_t status, uint8_t data1, uint8_t data2) {
    records[numEvents] = plugintest::MidiEvent(delta, status, data1, data2);
    events[numEvents] = reinterpret_cast<vst::VstEvent*>(&records[numEvents]);
    ++numEvents;
  }
};

class Automation : public plugintest::InstrumentFixture {
 protected:
  void SetUp() override {
    InstrumentFixture::SetUp();
    LayOutData();
    RemovePresets();  // the machine's own sound: a held note sustains
    m_synth = std::make_unique<Velmorin>(&VersionHost);
    m_effect = m_synth->getAeffect();
    m_effect->dispatcher(m_effect, vst::effSetSampleRate, 0, 0, nullptr, 44100.0f);
    m_effect->dispatcher(m_effect, vst::effSetBlockSize, 0, kFrames, nullptr, 0.0f);
    m_effect->dispatcher(m_effect, vst::effMainsChanged, 0, 1, nullptr, 0.0f);
  }

  int32_t Parameter(const char* name) const {
    const int32_t i = m_synth->FindParameter(name);
    EXPECT_GE(i, 0) << name;
    return i;
  }

  // One host block: the list (if any), then processReplacing. True when the left output holds
  // a sample that is not exactly 0.
  bool Block(HostList* list = nullptr) {
    if (list != nullptr) {
      m_effect->dispatcher(m_effect, vst::effProcessEvents, 0, 0, list, 0.0f);
    }
    float* outputs[] = {m_left.data(), m_right.data()};
    m_effect->processReplacing(m_effect, nullptr, outputs, kFrames);
    return std::any_of(m_left.begin(), m_left.end(), [](float x) { return x != 0.0f; });
  }

  // Holds a C major chord and lets it sound.
  void PlayChord() {
    HostList chord;
    for (uint8_t key : {60, 64, 67}) chord.Add(0, 0x90, key, 100);
    Block(&chord);
    for (int32_t i = 0; i < 20; ++i) Block();
    ASSERT_TRUE(Block()) << "the chord sounds";
  }

  std::unique_ptr<Velmorin> m_synth;
  vst::AEffect* m_effect = nullptr;
  std::vector<float> m_left = std::vector<float>(kFrames);
  std::vector<float> m_right = std::vector<float>(kFrames);
};

// The k-th value the automating thread writes: rising with k, within a range that keeps the
// level well above silence.
float AutomatedValue(int64_t k) {
  constexpr int64_t kSteps = 1 << 20;
  return 0.5f + 0.5f * static_cast<float>(std::min(k, kSteps)) / static_cast<float>(kSteps);
}

// The host's automation thread writes the level as fast as it can while the audio thread
// renders a held chord: no block is silent, and each block's level input holds a value written
// no earlier than the last write finished before the block started, and no later than the
// last write begun when it ended.
TEST_F(Automation, AHeldChordNeverFallsSilentWhileAnotherThreadAutomates) {
  const int32_t level = Parameter("level");
  ASSERT_GE(level, 0);
  m_effect->setParameter(m_effect, level, AutomatedValue(0));
  PlayChord();
  VDSP::VDSPPortControlIn* input = m_synth->GetEngine().GetControlInput(level);
  ASSERT_NE(input, nullptr);

  std::atomic<int64_t> begun{0}, finished{0};
  std::atomic<bool> stop{false};
  std::thread host([&] {
    for (int64_t k = 1; !stop.load(std::memory_order_relaxed); ++k) {
      begun.store(k);
      m_effect->setParameter(m_effect, level, AutomatedValue(k));
      finished.store(k);
    }
  });
  int32_t silent = 0;
  int32_t outOfOrder = 0;
  constexpr int32_t kBlocks = 400;
  for (int32_t b = 0; b < kBlocks; ++b) {
    const float earliest = AutomatedValue(finished.load());
    if (!Block()) ++silent;
    const float latest = AutomatedValue(begun.load());
    const float played = input->GetNormalised();  // this thread's own port
    if (played < earliest || played > latest) ++outOfOrder;
  }
  stop = true;
  host.join();
  EXPECT_GT(finished.load(), 0);
  EXPECT_EQ(silent, 0) << "of " << kBlocks << " blocks";
  EXPECT_EQ(outOfOrder, 0) << "of " << kBlocks << " blocks";
  // The last value written is played by the next block.
  const float last = m_effect->getParameter(m_effect, level);
  Block();
  EXPECT_EQ(input->GetNormalised(), last);
}

// The editor drags a modulation slot's target on its own thread as fast as it can while the
// audio thread renders a held chord: no block is silent, and the last target stored is the
// one the machine holds after the next block.
TEST_F(Automation, AHeldChordNeverFallsSilentWhileTheEditorDragsASlot) {
  const int32_t cutoff = Parameter("Cutoff");
  ASSERT_GE(cutoff, 0);
  ParameterHandle& parameter = m_synth->GetEditorHost().GetParameters().GetParameter(cutoff);
  PlayChord();

  std::atomic<bool> stop{false};
  std::atomic<int64_t> writes{0};
  std::thread editor([&] {
    for (int64_t k = 1; !stop.load(std::memory_order_relaxed); ++k) {
      parameter.SetSlotTarget(0, AutomatedValue(k));
      writes.store(k);
    }
  });
  int32_t silent = 0;
  constexpr int32_t kBlocks = 400;
  for (int32_t b = 0; b < kBlocks; ++b) {
    if (!Block()) ++silent;
  }
  stop = true;
  editor.join();
  EXPECT_GT(writes.load(), 0);
  EXPECT_EQ(silent, 0) << "of " << kBlocks << " blocks";
  const float last = AutomatedValue(writes.load());
  EXPECT_EQ(parameter.GetSlotTarget(0), last);
  Block();
  VDSP::VDSPPortControlIn* target = m_synth->GetEngine().GetModTargetInput(cutoff, 0);
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(target->GetNormalised(), last);
}

// Two host threads (an automation lane and the host's own GUI) write one parameter at once,
// 10,000 times each, while blocks render; then the parameter is set back to where it started.
// The chunk is the one taken before, bit for bit: no write moved the slots' targets by a
// value another write had already replaced, and targets set off the parameter (by the
// editor, as a user drags a slot) come back exactly where they were, not a rounding away.
TEST_F(Automation, TwoThreadsWritingOneParameterLeaveTheChunkAsTheLastWriteDoes) {
  const int32_t cutoff = Parameter("Cutoff");
  ASSERT_GE(cutoff, 0);
  ParameterHandle& parameter = m_synth->GetEditorHost().GetParameters().GetParameter(cutoff);
  auto chunk = [&] {
    void* bytes = nullptr;
    const auto size = m_effect->dispatcher(m_effect, vst::effGetChunk, 1, 0, &bytes, 0.0f);
    EXPECT_GT(size, 0);
    return std::string(static_cast<const char*>(bytes), size > 0 ? static_cast<size_t>(size) : 0);
  };
  struct Case {
    const char* what;
    std::vector<float> targets;  // slot targets set before the writes
  };
  for (const Case& c :
       {Case{"no slot targets", {}}, Case{"slot targets set", {0.8f, 0.05f, 0.3337f, 1.0f}}}) {
    SCOPED_TRACE(c.what);
    m_effect->setParameter(m_effect, cutoff, 0.4f);
    for (size_t k = 0; k < c.targets.size(); ++k) {
      parameter.SetSlotTarget(static_cast<int32_t>(k), c.targets[k]);
    }
    Block();
    const float start = m_effect->getParameter(m_effect, cutoff);
    const std::string before = chunk();

    constexpr int32_t kCalls = 10000;
    std::atomic<int32_t> running{2};
    auto writer = [&](int32_t step) {
      for (int32_t k = 0; k < kCalls; ++k) {
        m_effect->setParameter(m_effect, cutoff, static_cast<float>((k * step) % 1001) / 1000.0f);
      }
      --running;
    };
    std::thread lane(writer, 37);
    std::thread gui(writer, 91);
    while (running.load() > 0) Block();
    lane.join();
    gui.join();

    m_effect->setParameter(m_effect, cutoff, start);
    Block();
    EXPECT_EQ(chunk(), before);
    for (size_t k = 0; k < c.targets.size(); ++k) {
      EXPECT_EQ(parameter.GetSlotTarget(static_cast<int32_t>(k)), c.targets[k]) << k;
    }
  }
}

// A parameter's texts follow the parameter its converter reads its mode from (the LFO's rate
// is a frequency or a note length by the LFO's sync) as stored, before any block gives either
// value to the machine.
TEST_F(Automation, TextsFollowTheStoredValuesBeforeABlockPlaysThem) {
  const int32_t sync = Parameter("LFO Sync");
  const int32_t rate = Parameter("LFO Rate");
  ASSERT_GE(sync, 0);
  ASSERT_GE(rate, 0);
  m_effect->setParameter(m_effect, rate, 0.5f);
  auto display = [&](int32_t i) {
    char text[64] = {};
    m_effect->dispatcher(m_effect, vst::effGetParamDisplay, i, 0, text, 0.0f);
    return std::string(text);
  };
  m_effect->setParameter(m_effect, sync, 0.0f);
  Block();
  const std::string free = display(rate);
  m_effect->setParameter(m_effect, sync, 1.0f);
  Block();
  const std::string synced = display(rate);
  ASSERT_NE(free, synced);

  // No block between the writes and the reads.
  for (const auto& [value, expected] : {std::pair{0.0f, free}, std::pair{1.0f, synced}}) {
    m_effect->setParameter(m_effect, sync, value);
    EXPECT_EQ(display(rate), expected) << value;
    void* chunk = nullptr;
    const auto size = m_effect->dispatcher(m_effect, vst::effGetChunk, 1, 0, &chunk, 0.0f);
    ASSERT_GT(size, 0);
    const std::string document(static_cast<const char*>(chunk), static_cast<size_t>(size));
    EXPECT_NE(document.find("name=\"LFO Rate\" val=\"" + expected + "\""), std::string::npos)
        << value;
  }
}

// Three threads as a host runs them: the audio thread plays notes and controllers (the MIDI map
// moves a parameter and marks the sound modified there), the host's automation thread writes
// parameters (marking it too), and the window thread saves the chunk, reads value texts and
// the modified mark, and reads channel 1's controllers through the editor's seam.
TEST_F(Automation, ChunksMarksAndMidiStateAreReadWhileTheOtherThreadsWrite) {
  const int32_t cutoff = Parameter("cutoff");
  const int32_t sync = Parameter("LFO Sync");  // the LFO rate's texts follow it
  ASSERT_GE(cutoff, 0);
  ASSERT_GE(sync, 0);
  PlayChord();
  IEditorHost& editor = m_synth->GetEditorHost();

  std::atomic<bool> stop{false};
  std::thread host([&] {
    for (int64_t k = 0; !stop.load(std::memory_order_relaxed); ++k) {
      m_effect->setParameter(m_effect, cutoff, AutomatedValue(k));
      m_effect->setParameter(m_effect, sync, static_cast<float>(k % 2));
    }
  });
  std::thread window([&] {
    int32_t chunks = 0;
    while (!stop.load(std::memory_order_relaxed)) {
      void* chunk = nullptr;
      if (m_effect->dispatcher(m_effect, vst::effGetChunk, 1, 0, &chunk, 0.0f) > 0) ++chunks;
      char text[64] = {};
      m_effect->dispatcher(m_effect, vst::effGetParamDisplay, cutoff, 0, text, 0.0f);
      editor.GetPresets().SetModified(false);
      editor.GetPresets().IsModified();
      if (VMusic::VMIDIPartState* state = editor.GetPerformance().GetPartState(0)) {
        if (state->controllersChanged) {
          state->controllersChanged = false;
          EXPECT_LE(state->controllers[1], 127);
        }
      }
    }
    EXPECT_GT(chunks, 0);
  });
  for (int32_t b = 0; b < 200; ++b) {
    HostList list;
    list.Add(0, 0xB0, 7, static_cast<uint8_t>(64 + b % 64));  // the map's level controller
    list.Add(10, 0xB0, 1, static_cast<uint8_t>(b % 128));     // the modulation wheel
    list.Add(20, 0xE0, 0, static_cast<uint8_t>(b % 128));     // the pitch wheel
    EXPECT_TRUE(Block(&list)) << b;
  }
  HostList last;
  last.Add(0, 0xB0, 1, 99);
  Block(&last);
  stop = true;
  host.join();
  window.join();
  // The seam's copy shows what the audio thread wrote last.
  VMusic::VMIDIPartState* state = editor.GetPerformance().GetPartState(0);
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->controllers[1], 99);
  EXPECT_EQ(state->controllers[VMusic::VMIDIPartState::kPitchBendIndex], (199 % 128) * 128);
}

}  // namespace
}  // namespace VPlugin
