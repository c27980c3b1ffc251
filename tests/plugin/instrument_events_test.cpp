// The host's events on their one path: processEvents copies them once into the engine's
// queue, and a block never waits for a lock the editor side can hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dsp/engine/voice_index_pool.h"
#include "foundation/core/types.h"
#include "foundation/music/note.h"
#include "plugin/instrument_fixture.h"
#include "plugin/velmorin.h"

namespace VPlugin {
namespace {

// A host that plays at 100 BPM in 3/4 from beat 2, so that every block hands its time over.
intptr_t PlayingHost(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
  static vst::VstTimeInfo time = [] {
    vst::VstTimeInfo t{};
    t.sampleRate = 44100.0;
    t.ppqPos = 2.0;
    t.tempo = 100.0;
    t.timeSigNumerator = 3;
    t.timeSigDenominator = 4;
    t.flags = vst::kVstTransportPlaying | vst::kVstTempoValid | vst::kVstTimeSigValid;
    return t;
  }();
  if (opcode == vst::audioMasterVersion) return 2400;
  if (opcode == vst::audioMasterGetTime) return reinterpret_cast<intptr_t>(&time);
  return 0;
}

// Records what reaches the machine at its frame: status, key and frame.
class Recorder : public VDSP::VDSPMidiHandler {
 public:
  void HandleMidiEvent(const uint8_t* bytes, int32_t, int32_t deltaFrames) override {
    events.push_back({bytes[0], bytes[1], deltaFrames});
  }
  struct Event {
    int32_t status, key, frame;
    bool operator==(const Event&) const = default;
  };
  std::vector<Event> events;
};

using plugintest::MidiEvent;

struct List {
  int32_t numEvents;
  intptr_t reserved;
  vst::VstEvent* events[4];
};

using InstrumentEvents = plugintest::InstrumentFixture;

// Another thread holds the instrument lock, the engine's set-up lock and the engine lock
// (all the editor side can hold): the host's block returns at once, silent, and the
// events arrive, in order and at their frames, in the next block after the locks are free.
TEST_F(InstrumentEvents, ABlockNeverWaitsAndTheEventsArriveByTheNextBlock) {
  LayOutData();
  std::unique_ptr<Velmorin> synth(new Velmorin(&PlayingHost));
  Recorder recorder;
  synth->GetEngine().SetMidiHandler(&recorder);
  synth->resume();
  const int32_t amp = synth->FindParameter("level");  // controller 7 in the shipped map
  ASSERT_GE(amp, 0);
  synth->setParameter(amp, 0.25f);

  std::atomic<bool> held{false}, release{false};
  std::thread editor([&] {
    synth->GetInstrumentLock().Enter();
    const std::lock_guard<platform::SetupLock> setup(synth->GetEngine().GetSetupLock());
    synth->GetEngine().GetLock().Enter();
    held = true;
    while (!release) std::this_thread::yield();
    synth->GetEngine().GetLock().Leave();
    synth->GetInstrumentLock().Leave();
  });
  while (!held) std::this_thread::yield();

  vst::VstMidiEvent events[] = {MidiEvent(3, 0x90, 60, 100), MidiEvent(20, 0xB0, 7, 127),
                                MidiEvent(40, 0x90, 64, 100), MidiEvent(50, 0x80, 60, 0)};
  List list{
      4,
      0,
      {reinterpret_cast<vst::VstEvent*>(&events[0]), reinterpret_cast<vst::VstEvent*>(&events[1]),
       reinterpret_cast<vst::VstEvent*>(&events[2]), reinterpret_cast<vst::VstEvent*>(&events[3])}};
  std::vector<float> left(64, 1.0f), right(64, 1.0f);
  float* outputs[] = {left.data(), right.data()};
  auto block = std::async(std::launch::async, [&] {
    synth->processEvents(reinterpret_cast<vst::VstEvents*>(&list));
    synth->processReplacing(nullptr, outputs, 64);
  });
  const bool returned = block.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  // The host's list is gone after its block: the queue holds its own copy.
  for (vst::VstMidiEvent& e : events) e = MidiEvent(0, 0x90, 1, 1);
  release = true;
  editor.join();
  block.wait();
  ASSERT_TRUE(returned) << "processReplacing waited for a lock";
  for (int i = 0; i < 64; ++i) ASSERT_EQ(left[i] + right[i], 0.0f);
  // The instrument saw the events before its block: the channel and the mapped controller.
  EXPECT_EQ(synth->GetPartState(0)->keysDown[64], 1);
  EXPECT_EQ(synth->GetPartState(0)->keysDown[60], 0);
  EXPECT_FLOAT_EQ(synth->getParameter(amp), 1.0f);
  EXPECT_TRUE(recorder.events.empty());

  synth->processReplacing(nullptr, outputs, 64);
  const std::vector<Recorder::Event> expected = {
      {0x90, 60, 3}, {0xB0, 7, 20}, {0x90, 64, 40}, {0x80, 60, 50}};
  EXPECT_EQ(recorder.events, expected);
  EXPECT_EQ(synth->GetEngine().GetQueuedEventListCount(), 0);
  EXPECT_NEAR(synth->GetEngine().GetTempo(), 100.0f, 1e-4);
  // The instrument does not see the events a second time.
  EXPECT_FALSE(synth->DispatchEvents(64));
  synth->GetEngine().SetMidiHandler(nullptr);
}

// Lists from the host and the editor's own events meet in time order in both readers.
TEST_F(InstrumentEvents, HostAndOwnEventsArriveInTimeOrder) {
  LayOutData();
  std::unique_ptr<Velmorin> synth(new Velmorin(&PlayingHost));
  Recorder recorder;
  synth->GetEngine().SetMidiHandler(&recorder);
  synth->resume();
  vst::VstMidiEvent events[] = {MidiEvent(0, 0x90, 60, 100), MidiEvent(30, 0x90, 62, 100)};
  List list{2,
            0,
            {reinterpret_cast<vst::VstEvent*>(&events[0]),
             reinterpret_cast<vst::VstEvent*>(&events[1]), nullptr, nullptr}};
  ASSERT_TRUE(synth->AddMidiEvent(10, 0x90, 61, 100));
  synth->processEvents(reinterpret_cast<vst::VstEvents*>(&list));
  std::vector<float> left(64), right(64);
  float* outputs[] = {left.data(), right.data()};
  synth->processReplacing(nullptr, outputs, 64);
  const std::vector<Recorder::Event> expected = {{0x90, 60, 0}, {0x90, 61, 10}, {0x90, 62, 30}};
  EXPECT_EQ(recorder.events, expected);
  for (int key : {60, 61, 62}) EXPECT_EQ(synth->GetPartState(0)->keysDown[key], 1) << key;
  synth->GetEngine().SetMidiHandler(nullptr);
}

// The editor's keyboard and the music views play through the instrument's note target: a
// note sounds at its pitch from the frame its time names, and ends by a note-off.
TEST_F(InstrumentEvents, SequencerNotesSoundAtTheirPitchAndFrame) {
  LayOutData();
  RemovePresets();  // the machine's own sound
  auto synth = std::make_unique<Velmorin>(&plugintest::VersionHost);
  VFoundation::VObjectRef<VMusic::VNote> note;
  note.Attach(new VMusic::VNote(0.0, 1.0, 69.0, 100.0f));

  // Kinds and keys that are not played.
  VFoundation::VObjectRef<VMusic::VNote> other;
  other.Attach(new VMusic::VNote(0.0, 1.0, 69.0, 100.0f));
  other->type = VMusic::VNote::noteHit;
  EXPECT_FALSE(synth->NoteOn(other.Get(), 0.0));
  EXPECT_FALSE(synth->NoteOff(other.Get(), 0.0));
  EXPECT_FALSE(synth->NoteOff(note.Get(), 0.0));  // a timed note is no note-off
  EXPECT_FALSE(synth->NoteOn(nullptr, 0.0));
  other->type = VMusic::VNote::noteDur;
  other->key = 200.0;
  EXPECT_FALSE(synth->NoteOn(other.Get(), 0.0));
  EXPECT_EQ(synth->GetOwnEventCount(), 0);

  // 120 BPM at 44100 Hz: 0.02 beats are 441 frames.
  struct Case {
    double key;
    double hertz;
  };
  for (const Case c : {Case{69.0, 440.0}, Case{57.0, 220.0}}) {
    synth = std::make_unique<Velmorin>(&plugintest::VersionHost);  // silent from the start
    synth->resume();
    note->type = VMusic::VNote::noteOn;
    note->key = c.key;
    ASSERT_TRUE(synth->NoteOn(note.Get(), 0.02));
    std::vector<float> left(8192), right(8192);
    float* outputs[] = {left.data(), right.data()};
    synth->processReplacing(nullptr, outputs, 8192);
    const auto first =
        std::find_if(left.begin(), left.end(), [](float x) { return std::fabs(x) > 1e-4f; });
    ASSERT_NE(first, left.end()) << c.key;
    // One internal block of 64 frames passes before a note is heard.
    EXPECT_GE(first - left.begin(), 441) << c.key;
    EXPECT_LT(first - left.begin(), 441 + 2 * 64) << c.key;
    // Rising zero crossings over the held part give the pitch.
    int crossings = 0;
    for (size_t i = 4097; i < left.size(); ++i) crossings += left[i - 1] < 0.0f && left[i] >= 0.0f;
    const double hertz = crossings * 44100.0 / 4095.0;
    EXPECT_NEAR(hertz, c.hertz, c.hertz * 0.03) << c.key;
    note->type = VMusic::VNote::noteOff;
    ASSERT_TRUE(synth->NoteOff(note.Get(), 0.0));
    EXPECT_TRUE(synth->GetPartState(0)->keysDown[static_cast<int>(c.key)]);
    synth->processReplacing(nullptr, outputs, 64);
    EXPECT_FALSE(synth->GetPartState(0)->keysDown[static_cast<int>(c.key)]);
  }
  std::ifstream log(m_library.parent_path() / "Velmorin_runtime.log");
  const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("NoteOn :057\n"), std::string::npos) << text;
  EXPECT_NE(text.find("NoteOff:057\n"), std::string::npos) << text;
}

// The amplifier's release is a one-pole fall that goes on below hearing; the voices of a
// released chord end through the activity rule (the mix below 1e-6 for a second), and a chord
// played while their tails linger takes their voices when those tails are far below hearing.
TEST_F(InstrumentEvents, ReleasedChordsFreeTheirVoicesThroughTheActivityRule) {
  LayOutData();
  RemovePresets();  // the machine's own sound
  auto synth = std::make_unique<Velmorin>(&plugintest::VersionHost);
  auto set = [&](const char* name, const char* text) {
    VDSP::VDSPParameterInfo info;
    info.index = synth->FindParameter(name);
    ASSERT_GE(info.index, 0) << name;
    VFoundation::VSPrintf(info.text, sizeof info.text, "%s", text);
    synth->GetEngine().ParseParameterText(&info);
    synth->setParameter(info.index, info.value);
  };
  set("Release", "500 ms");
  set("Sustain", "-6 dB");
  synth->SetVoiceCount(8);
  synth->resume();
  VDSP::VVoiceIndexPool& pool = synth->GetEngine().GetRoot()->GetMidiRoot()->GetPool();
  auto idle = [&] {
    const int32_t* voices = nullptr;
    int32_t count = 0;
    bool allIdle = false;
    pool.BuildActiveList(voices, count, allIdle);
    return allIdle;
  };
  std::vector<float> left(441), right(441);
  float* outputs[] = {left.data(), right.data()};
  // Renders the seconds in 10 ms blocks; the loudest sample.
  auto render = [&](double seconds) {
    float loudest = 0.0f;
    for (long b = std::lround(seconds * 100.0); b > 0; --b) {
      synth->processReplacing(nullptr, outputs, 441);
      for (float x : left) loudest = std::max(loudest, std::fabs(x));
    }
    return loudest;
  };
  auto chord = [&](uint8_t status, uint8_t velocity) {
    for (uint8_t key = 60; key < 68; ++key)
      ASSERT_TRUE(synth->AddMidiEvent(0, status, key, velocity));
  };
  chord(0x90, 100);
  const float held = render(0.3);
  EXPECT_GT(held, 0.05f);
  chord(0x80, 0);
  render(2.0);
  EXPECT_FALSE(idle()) << "tails still sound two seconds after the release";
  const float tails = render(0.5);
  EXPECT_GT(tails, 0.0f);
  EXPECT_LT(tails, 1e-3f * held) << "60 dB below the chord";
  // A new chord takes the lingering voices: every key sounds.
  chord(0x90, 100);
  const float loud = render(0.3);
  EXPECT_GT(loud, 0.05f);
  for (uint8_t key = 60; key < 68; ++key) EXPECT_TRUE(synth->GetPartState(0)->keysDown[key]);
  chord(0x80, 0);
  render(6.0);
  EXPECT_TRUE(idle()) << "the activity rule freed every voice";
  EXPECT_LT(render(0.1), 1e-6f);
}

}  // namespace
}  // namespace VPlugin
