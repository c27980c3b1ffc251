// The instrument as strict hosts run it, through its AEffect entry, with its editor open on an X
// window of a private server and a user at the window (pointer input through XTest, so every
// press and release comes through the window's event path):
//
// - a host whose audio thread answers its time request by doing what it was asked meanwhile
//   (the value text of a parameter for its automation lane, the chunk for an autosave), while
//   another thread loads the factory presets' chunks, a third writes parameters at about
//   1 kHz, the window thread idles the editor and the user plays its keyboard;
// - a host that takes its own lock in the editor's begin-edit, automate and end-edit calls
//   while another of its threads, holding that lock, gets and sets the chunk and asks for the
//   editor's size, as the user turns a knob; the window pumped through effEditIdle and through
//   the window's "_XEventProc" function.
//
// - the user clicking keys of the keyboard while another thread loads chunks and the audio thread
//   renders: once the clicks stop, no note is left sounding.
//
// No thread may stall (a watch ends the process naming the stuck threads), every thread gets
// its work done, and under ThreadSanitizer (make test-tsan) no race is reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dsp/engine/voice_index_pool.h"
#include "dsp/machine/graph_root.h"
#include "dsp/modules/inout/midi_in_root.h"
#include "gui/toolkit/ctrl_plot.h"
#include "gui/toolkit/x11_session.h"
#include "plugin/editor/editor_window_thread.h"
#include "plugin/editor/instrument_with_editor.h"
#include "plugin/editor/stall_watch.h"
#include "plugin/editor/velmorin_editor.h"
#include "plugin/velmorin.h"
#include "plugin/vst/aeffect.h"

namespace VPlugin {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using editortest::Dispatch;
using editortest::EditorWindowThread;
using editortest::StallWatch;

constexpr int32_t kFrames = 256;
constexpr float kRate = 44100.0f;
// A thread that makes no progress for this long is stuck.
constexpr auto kStallLimit = std::chrono::seconds(10);

// One host list of up to eight MIDI events, laid out as a host lays a VstEvents block out.
struct HostList {
  int32_t numEvents = 0;
  intptr_t reserved = 0;
  vst::VstEvent* events[8] = {};
  vst::VstMidiEvent records[8] = {};

  void Add(uint8_t status, uint8_t data1, uint8_t data2) {
    records[numEvents] = plugintest::MidiEvent(0, status, data1, data2);
    events[numEvents] = reinterpret_cast<vst::VstEvent*>(&records[numEvents]);
    ++numEvents;
  }
};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A watched thread of a scenario: runs `step` until the scenario stops, beating after each.
// A worker that goes out of scope stops the scenario (a test that ends early stops them all).
class Worker {
 public:
  template <typename Step>
  Worker(StallWatch& watch, const char* name, std::atomic<bool>& stop, Step step)
      : m_stop(stop), m_thread([&watch, name, &stop, step]() mutable {
          const int32_t slot = watch.Add(name);
          while (!stop.load()) {
            step([&](const char* doing) { watch.Beat(slot, doing); });
            watch.Beat(slot);
          }
          watch.Finish(slot);
        }) {}
  ~Worker() {
    m_stop = true;
    Join();
  }
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;
  void Join() {
    if (m_thread.joinable()) m_thread.join();
  }

 private:
  std::atomic<bool>& m_stop;
  std::thread m_thread;
};

// The audio thread's host blocks, paced as a device paces them: a block that ran past its
// period (as a sanitizer makes it) is followed by a wait for the device, not by the next block
// at once (a thread that rendered back to back would hold the engine all the time, as no
// host's audio thread does). A chord is held again now and then (a load starts every voice
// anew), unless `chord` is false. Answers the count of blocks.
template <typename Beat>
int64_t RenderForDuration(vst::AEffect* effect, Clock::duration length, const Beat& beat,
                          bool chord = true) {
  std::vector<float> left(kFrames), right(kFrames);
  float* outputs[] = {left.data(), right.data()};
  const auto start = Clock::now();
  const auto period = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(static_cast<double>(kFrames) / kRate));
  int64_t blocks = 0;
  for (auto due = start + period; Clock::now() - start < length; due += period, ++blocks) {
    HostList list;
    if (chord && blocks % 100 == 0) {
      for (uint8_t key : {60, 64, 67}) list.Add(0x90, key, 100);
      Dispatch(effect, vst::effProcessEvents, 0, 0, &list);
    }
    beat("processReplacing");
    effect->processReplacing(effect, nullptr, outputs, kFrames);
    beat("waiting for the device");
    due = std::max(due, Clock::now() + period / 4);
    std::this_thread::sleep_until(due);
  }
  return blocks;
}

class EditorThreads : public editortest::InstrumentWithEditor {
 protected:
  void SetUp() override {
    InstrumentWithEditor::SetUp();
    // The window is the point of the test: no server fails it.
    ASSERT_TRUE(toolkittest::XvfbSession::Start()) << "no X server could be started";
    for (const auto& entry : fs::directory_iterator(Data() / "Presets")) {
      if (entry.path().extension() == ".preset") m_presets.push_back(ReadFile(entry.path()));
    }
    ASSERT_GE(m_presets.size(), 2u) << "the factory presets are laid out";
  }

  // A new instrument made for the host, running at kRate in blocks of kFrames.
  vst::AEffect* MakeInstrument(editortest::TestHost* host) {
    m_synth.reset();
    m_synth = std::make_unique<Velmorin>(&editortest::TestHost::Callback);
    vst::AEffect* effect = m_synth->getAeffect();
    host->Attach(effect);
    EXPECT_NE(effect->flags & vst::kEffFlagsHasEditor, 0);
    Dispatch(effect, vst::effSetSampleRate, 0, 0, nullptr, kRate);
    Dispatch(effect, vst::effSetBlockSize, 0, kFrames);
    Dispatch(effect, vst::effMainsChanged, 0, 1);
    return effect;
  }
  VelmorinEditor* Editor() { return dynamic_cast<VelmorinEditor*>(m_synth->getEditor()); }

  // What ends the process when a thread stalls: the server goes first.
  static StallWatch MakeWatch() {
    return StallWatch(kStallLimit, [] { toolkittest::XvfbSession::Stop(); });
  }

  std::vector<std::string> m_presets;
};

// --- a host that does its queued work in its time callback ---

// Answers the audio thread's time request as a host that serves the requests of its other
// threads there: the value text of a parameter, every block, and the whole chunk at every
// fourth.
class TimeCallbackHost : public editortest::TestHost {
 public:
  intptr_t Call(vst::AEffect* effect, int32_t opcode, int32_t, intptr_t, void*, float) override {
    if (opcode == vst::audioMasterVersion) return 2400;
    if (opcode != vst::audioMasterGetTime) return 0;
    char text[vst::kVstMaxNameLen] = {};
    Dispatch(effect, vst::effGetParamDisplay, m_parameter, 0, text);
    ++texts;
    if (m_requests++ % 4 == 0) {
      void* chunk = nullptr;
      if (Dispatch(effect, vst::effGetChunk, 1, 0, &chunk) > 0 && chunk != nullptr) ++chunks;
    }
    m_time = vst::VstTimeInfo{};
    m_time.sampleRate = kRate;
    m_time.tempo = 120.0;
    m_time.timeSigNumerator = 4;
    m_time.timeSigDenominator = 4;
    m_time.flags = vst::kVstTempoValid | vst::kVstTimeSigValid;
    return reinterpret_cast<intptr_t>(&m_time);
  }
  void SetParameter(int32_t parameter) { m_parameter = parameter; }

  std::atomic<int64_t> texts{0};
  std::atomic<int64_t> chunks{0};

 private:
  int32_t m_parameter = 0;
  int64_t m_requests = 0;
  vst::VstTimeInfo m_time{};
};

// What the threads of one run of the scenario got done.
struct RunCounts {
  int64_t blocks = 0, idles = 0, loads = 0, refused = 0, writes = 0, clicks = 0;
  int64_t texts = 0, chunks = 0;
};

TEST_F(EditorThreads, NoThreadStallsWhenTheHostServesRequestsInItsTimeCallback) {
  // Three runs, each long enough for the faults this finds (VELMORIN_SOAK_SECONDS lengthens
  // them, 20 s for a soak).
  const auto length = std::chrono::seconds(editortest::SoakSeconds(5));
  RunCounts total;
  for (int32_t run = 0; run < 3; ++run) {
    SCOPED_TRACE("run " + std::to_string(run + 1));
    TimeCallbackHost host;
    vst::AEffect* effect = MakeInstrument(&host);
    host.SetParameter(m_synth->FindParameter("Cutoff"));
    toolkittest::HostConnection user;
    ASSERT_TRUE(user.IsOpen());
    ASSERT_TRUE(user.HasXTest());
    const xcb_window_t parent = user.CreateParent(0, 0, 1200, 800);
    StallWatch watch = MakeWatch();
    std::atomic<bool> stop{false};
    std::atomic<int64_t> loads{0}, refused{0}, writes{0}, clicks{0};

    EditorWindowThread window;
    window.Start(effect, Editor(), parent, EditorWindowThread::Pump::kIdle, {"Keyboard"}, &watch);
    ASSERT_TRUE(window.WaitOpen()) << "the editor opens on the host's window";
    const editortest::ControlPlace keyboard = window.Place("Keyboard");
    ASSERT_GT(keyboard.width, 0) << "the skin has its keyboard";

    // Loads on one thread, the chunk got on another (the host's autosave, in the audio
    // thread's time callback), parameters written on a third.
    Worker loader(watch, "loading thread", stop, [&, k = size_t{0}](const auto& beat) mutable {
      std::string& preset = m_presets[k++ % m_presets.size()];
      beat("effSetChunk");
      if (Dispatch(effect, vst::effSetChunk, 1, static_cast<intptr_t>(preset.size()),
                   preset.data()) == 1) {
        ++loads;
      } else {
        ++refused;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
    std::vector<int32_t> parameters;
    for (const char* name : {"Attack", "Decay", "Sustain", "Release", "Cutoff", "LFO Rate"}) {
      const int32_t i = m_synth->FindParameter(name);
      EXPECT_GE(i, 0) << name;
      if (i >= 0) parameters.push_back(i);
    }
    ASSERT_FALSE(parameters.empty());
    Worker automation(watch, "automation thread", stop,
                      [&, k = int64_t{0}](const auto& beat) mutable {
                        const float value = static_cast<float>((k * 37) % 101) / 100.0f;
                        beat("setParameter");
                        effect->setParameter(
                            effect, parameters[static_cast<size_t>(k) % parameters.size()], value);
                        ++k;
                        ++writes;
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                      });
    // The user plays the on-screen keyboard: a key pressed, held a moment, released, along
    // the keys' lower half (the white keys).
    Worker player(watch, "user at the keyboard", stop,
                  [&, k = int32_t{0}](const auto& beat) mutable {
                    const int32_t x = keyboard.x + 4 + (k++ * 37) % std::max(keyboard.width - 8, 1);
                    const int32_t y = keyboard.y + keyboard.height * 4 / 5;
                    beat("pressing a key");
                    user.MoveTo(x, y);
                    user.Button(1, true);
                    user.Sync();
                    std::this_thread::sleep_for(std::chrono::milliseconds(8));
                    beat("releasing the key");
                    user.Button(1, false);
                    user.Sync();
                    ++clicks;
                    std::this_thread::sleep_for(std::chrono::milliseconds(4));
                  });

    const int32_t audio = watch.Add("audio thread");
    const int64_t blocks =
        RenderForDuration(effect, length, [&](const char* doing) { watch.Beat(audio, doing); });
    watch.Finish(audio);
    stop = true;
    player.Join();
    automation.Join();
    loader.Join();
    window.Stop();
    user.Destroy(parent);

    std::printf(
        "run %d: %lld blocks, %lld idles, %lld loads, %lld chunks got and %lld texts in "
        "the time callback, %lld parameter writes, %lld keys played; longest gap "
        "%lld ms\n",
        run + 1, static_cast<long long>(blocks), static_cast<long long>(window.Pumps()),
        static_cast<long long>(loads.load()), static_cast<long long>(host.chunks.load()),
        static_cast<long long>(host.texts.load()), static_cast<long long>(writes.load()),
        static_cast<long long>(clicks.load()), static_cast<long long>(watch.LongestGap().count()));
    total.blocks += blocks;
    total.idles += window.Pumps();
    total.loads += loads.load();
    total.refused += refused.load();
    total.writes += writes.load();
    total.clicks += clicks.load();
    total.texts += host.texts.load();
    total.chunks += host.chunks.load();
    // The display kept drawing its curve meanwhile.
    ASSERT_NE(Editor()->GetVisualiser(), nullptr);
    EXPECT_EQ(Editor()->GetVisualiser()->GetSeriesCount(), 1);
  }
  // In real time 2,584 blocks in 15 s; a sanitizer on a busy machine renders a block in up to
  // 20 ms.
  EXPECT_GT(total.blocks, 300);
  EXPECT_GT(total.idles, 100);
  EXPECT_GT(total.loads, 20);
  EXPECT_EQ(total.refused, 0);
  EXPECT_GT(total.writes, 1000);
  EXPECT_GT(total.clicks, 30);
  EXPECT_EQ(total.texts, total.blocks);
  EXPECT_GT(total.chunks, 20);
}

// --- a host that locks in its edit callbacks ---

class LockingHost : public editortest::TestHost {
 public:
  intptr_t Call(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) override {
    if (opcode == vst::audioMasterVersion) return 2400;
    if (opcode != vst::audioMasterBeginEdit && opcode != vst::audioMasterAutomate &&
        opcode != vst::audioMasterEndEdit) {
      return 0;
    }
    std::lock_guard<std::mutex> hold(lock);
    ++(opcode == vst::audioMasterBeginEdit ? begins
       : opcode == vst::audioMasterEndEdit ? ends
                                           : automates);
    return 1;
  }

  // The host's own lock, which its other thread holds around its calls into the instrument.
  std::mutex lock;
  std::atomic<int64_t> begins{0}, automates{0}, ends{0};
};

TEST_F(EditorThreads, AHostLockingInItsEditCallbacksMeetsNoStallThroughEitherPump) {
  const auto length = std::chrono::seconds(editortest::SoakSeconds(3));
  struct Case {
    const char* pump;
    EditorWindowThread::Pump kind;
  };
  for (const Case& c : {Case{"effEditIdle", EditorWindowThread::Pump::kIdle},
                        Case{"_XEventProc", EditorWindowThread::Pump::kEventProc}}) {
    SCOPED_TRACE(c.pump);
    LockingHost host;
    vst::AEffect* effect = MakeInstrument(&host);
    toolkittest::HostConnection user;
    ASSERT_TRUE(user.IsOpen());
    const xcb_window_t parent = user.CreateParent(0, 0, 1200, 800);
    StallWatch watch = MakeWatch();
    // The user stops first; the host's thread goes on until the editor has caught up with
    // every gesture.
    std::atomic<bool> stop{false}, userStops{false};
    std::atomic<int64_t> rounds{0}, gestures{0};

    EditorWindowThread window;
    window.Start(effect, Editor(), parent, c.kind, {"Cutoff"}, &watch, 5);
    ASSERT_TRUE(window.WaitOpen()) << "the editor opens and names its event function";
    const editortest::ControlPlace knob = window.Place("Cutoff");
    ASSERT_GT(knob.width, 0) << "the skin has the Cutoff knob";

    // The host's other thread, holding its lock around its calls: the chunk got and set, the
    // editor's size asked.
    Worker hostThread(watch, "host thread holding its lock", stop,
                      [&, k = size_t{0}](const auto& beat) mutable {
                        {
                          beat("taking the host's lock");
                          std::lock_guard<std::mutex> hold(host.lock);
                          void* chunk = nullptr;
                          beat("effGetChunk");
                          Dispatch(effect, vst::effGetChunk, 1, 0, &chunk);
                          std::string& preset = m_presets[k++ % m_presets.size()];
                          beat("effSetChunk");
                          Dispatch(effect, vst::effSetChunk, 1,
                                   static_cast<intptr_t>(preset.size()), preset.data());
                          vst::ERect* rect = nullptr;
                          beat("effEditGetRect");
                          Dispatch(effect, vst::effEditGetRect, 0, 0, &rect);
                          ++rounds;
                        }
                        std::this_thread::sleep_for(std::chrono::milliseconds(2));
                      });
    // The user turns the knob: a press, a drag up and down, a release; each press a little
    // beside the last, so that no two make a double click.
    Worker turner(watch, "user at the knob", userStops,
                  [&, k = int32_t{0}](const auto& beat) mutable {
                    const int32_t x = knob.CentreX() + (k++ % 2 == 0 ? -5 : 5);
                    const int32_t y = knob.CentreY();
                    beat("pressing the knob");
                    user.MoveTo(x, y);
                    user.Button(1, true);
                    user.Sync();
                    for (int32_t step = 1; step <= 12; ++step) {
                      beat("dragging the knob");
                      user.MoveTo(x, y - (step <= 6 ? step : 12 - step) * 3);
                      user.Sync();
                      std::this_thread::sleep_for(std::chrono::milliseconds(6));
                    }
                    beat("releasing the knob");
                    user.Button(1, false);
                    user.Sync();
                    ++gestures;
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                  });

    std::this_thread::sleep_for(length);
    userStops = true;
    turner.Join();
    // The events of the last gestures may still wait for a pump that finds the state free.
    const auto caughtUp = Clock::now() + std::chrono::seconds(10);
    while (host.ends.load() < gestures.load() && Clock::now() < caughtUp) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    stop = true;
    hostThread.Join();
    window.Stop();
    user.Destroy(parent);

    std::printf(
        "%s: %lld pumps, %lld host rounds, %lld gestures: %lld begin, %lld automate, "
        "%lld end edits; longest gap %lld ms\n",
        c.pump, static_cast<long long>(window.Pumps()), static_cast<long long>(rounds.load()),
        static_cast<long long>(gestures.load()), static_cast<long long>(host.begins.load()),
        static_cast<long long>(host.automates.load()), static_cast<long long>(host.ends.load()),
        static_cast<long long>(watch.LongestGap().count()));
    EXPECT_GT(rounds.load(), 5);
    EXPECT_GT(gestures.load(), 5);
    // Every gesture reached the host, begun and ended.
    EXPECT_EQ(host.begins.load(), gestures.load());
    EXPECT_EQ(host.ends.load(), gestures.load());
    EXPECT_GT(host.automates.load(), host.begins.load());
  }
}

// --- keys played during loads ---

// The user plays the on-screen keyboard while a host thread loads the factory presets' chunks
// and the audio thread renders: presses held a moment, each sliding over a few keys (every key
// left ends its note, every key reached starts one) before the release. Every load starts the
// voices anew, and what the keyboard plays goes out once the editor's hold ends. When the playing
// and the loads stop, the blocks that follow leave no note held.
TEST_F(EditorThreads, KeyboardClicksDuringLoadsLeaveNoNoteSounding) {
  LockingHost host;
  vst::AEffect* effect = MakeInstrument(&host);
  toolkittest::HostConnection user;
  ASSERT_TRUE(user.IsOpen());
  ASSERT_TRUE(user.HasXTest());
  const xcb_window_t parent = user.CreateParent(0, 0, 1200, 800);
  StallWatch watch = MakeWatch();
  EditorWindowThread window;
  window.Start(effect, Editor(), parent, EditorWindowThread::Pump::kIdle, {"Keyboard"}, &watch);
  ASSERT_TRUE(window.WaitOpen()) << "the editor opens on the host's window";
  const editortest::ControlPlace keys = window.Place("Keyboard");
  ASSERT_GT(keys.width, 0) << "the skin has its keyboard";
  std::atomic<bool> stop{false};
  int64_t loads = 0;
  int64_t presses = 0;
  std::thread loading([&] {
    const int32_t slot = watch.Add("loading thread");
    for (size_t k = 0; !stop.load(); ++k) {
      watch.Beat(slot, "effSetChunk");
      std::string& chunk = m_presets[k % m_presets.size()];
      loads +=
          Dispatch(effect, vst::effSetChunk, 1, static_cast<intptr_t>(chunk.size()), chunk.data());
      std::this_thread::sleep_for(std::chrono::milliseconds(7));
    }
    watch.Finish(slot);
  });
  std::thread playing([&] {
    const int32_t slot = watch.Add("user at the keyboard");
    const int32_t y = keys.y + keys.height * 4 / 5;  // the white keys
    const int32_t span = std::max(keys.width - 40, 1);
    while (!stop.load()) {
      const int32_t x = keys.x + 4 + static_cast<int32_t>(presses++ * 53 % span);
      watch.Beat(slot, "sliding over keys");
      user.MoveTo(x, y);
      user.Button(1, true);
      for (int32_t over = 1; over <= 3; ++over) {
        user.Sync();
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
        user.MoveTo(x + over * 10, y);
      }
      user.Button(1, false);
      user.Sync();
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    watch.Finish(slot);
  });
  const int32_t audio = watch.Add("audio thread");
  const auto beat = [&](const char* doing) { watch.Beat(audio, doing); };
  RenderForDuration(effect, std::chrono::seconds(editortest::SoakSeconds(2)), beat, false);
  stop = true;
  playing.join();
  loading.join();
  // The last releases reach the instrument at the editor's next idles, the next blocks play them.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  RenderForDuration(effect, std::chrono::milliseconds(300), beat, false);
  watch.Finish(audio);
  window.Stop();
  user.Destroy(parent);
  const VDSP::VVoiceIndexPool& pool = m_synth->GetEngine().GetRoot()->GetMidiRoot()->GetPool();
  std::printf("%lld loads, %lld presses; %d notes left held\n", static_cast<long long>(loads),
              static_cast<long long>(presses), pool.GetNoteCount());
  EXPECT_GT(loads, 20);
  EXPECT_GT(presses, 30);
  EXPECT_EQ(pool.GetNoteCount(), 0) << "a note was left sounding";
}

}  // namespace
}  // namespace VPlugin
