// The editor's presets as a host sees them, with the editor open on an X window of a private
// server and the user's clicks coming through the window's event path (XTest):
//
// - while the user keeps the Load dialog open, the host's other threads are served at once
//   (the chunk, a parameter's text, a chunk set);
// - a preset the user picks with the next-preset arrow is told to the host: every parameter it
//   changed (audioMasterAutomate) and one audioMasterUpdateDisplay, from the window thread
//   with none of the instrument's locks held; a host that writes those values straight back
//   leaves the preset unmodified, so the next pick asks nothing; a chunk the host sets tells it
//   nothing;
// - a host thread closes the instrument (effClose) while the Load or the Save dialog stands
//   open, the user's Escape or pick coming before, during or after the close: the close returns
//   at once, the dialog ends as if cancelled, nothing is written and the host hears nothing more;
// - a host load that goes through while the Save dialog stands open makes the Save write nothing
//   and keep the modified mark;
// - 10,000 host writes of parameters while the editor idles, chunks load and the Load dialog
//   stands open: every write that no load replaced is held, and the knobs end showing the last
//   ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gui/toolkit/ctrl.h"
#include "gui/toolkit/ctrl_text_box.h"
#include "gui/toolkit/x11_session.h"
#include "platform/gui/task_queue.h"
#include "platform/interaction.h"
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

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

class EditorPresets : public editortest::InstrumentWithEditor {
 protected:
  void SetUp() override {
    InstrumentWithEditor::SetUp();
    ASSERT_TRUE(toolkittest::XvfbSession::Start()) << "no X server could be started";
    m_connection = std::make_unique<toolkittest::HostConnection>();
    ASSERT_TRUE(User().IsOpen());
    ASSERT_TRUE(User().HasXTest());
  }
  void TearDown() override {
    m_window.Stop();
    if (m_parent != 0) User().Destroy(m_parent);
    m_connection.reset();
    InstrumentWithEditor::TearDown();
  }

  // The instrument for the host, its editor open on a window of the host, pumped by effEditIdle
  // (with `confirm`, the editor asks before a pick replaces a modified preset).
  vst::AEffect* Open(editortest::TestHost* host, std::vector<std::string> controls,
                     bool confirm = false) {
    return Open(host, std::move(controls), &m_window, &m_watch, confirm);
  }
  // The same with a window thread and a watch of the caller's.
  vst::AEffect* Open(editortest::TestHost* host, std::vector<std::string> controls,
                     EditorWindowThread* window, StallWatch* watch, bool confirm = false) {
    m_synth = std::make_unique<Velmorin>(&editortest::TestHost::Callback);
    Editor()->SetConfirmBeforeReplacing(confirm);
    vst::AEffect* effect = m_synth->getAeffect();
    host->Attach(effect);
    Dispatch(effect, vst::effSetSampleRate, 0, 0, nullptr, 44100.0f);
    Dispatch(effect, vst::effSetBlockSize, 0, 256);
    Dispatch(effect, vst::effMainsChanged, 0, 1);
    if (m_parent != 0) User().Destroy(m_parent);
    m_parent = User().CreateParent(0, 0, 1200, 800);
    window->Start(effect, Editor(), m_parent, EditorWindowThread::Pump::kIdle, std::move(controls),
                  watch);
    EXPECT_TRUE(window->WaitOpen()) << "the editor opens on the host's window";
    return effect;
  }
  toolkittest::HostConnection& User() { return *m_connection; }
  VelmorinEditor* Editor() { return dynamic_cast<VelmorinEditor*>(m_synth->getEditor()); }
  void Click(const editortest::ControlPlace& place) {
    ASSERT_GT(place.width, 0) << "a control of the skin";
    User().Click(m_parent, place.CentreX(), place.CentreY());
    User().Sync();
  }
  std::vector<float> Values() {
    std::vector<float> values(static_cast<size_t>(m_synth->GetNumParameters()));
    for (size_t i = 0; i < values.size(); ++i) {
      values[i] = m_synth->getParameter(static_cast<int32_t>(i));
    }
    return values;
  }

  StallWatch m_watch{std::chrono::seconds(10), [] { toolkittest::XvfbSession::Stop(); }};
  // The user's side of the display, opened once the server runs.
  std::unique_ptr<toolkittest::HostConnection> m_connection;
  xcb_window_t m_parent = 0;
  EditorWindowThread m_window;
};

// --- the Load dialog ---

TEST_F(EditorPresets, TheHostsWorkerIsServedWhileTheLoadDialogIsOpen) {
  struct : editortest::TestHost {
    intptr_t Call(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) override {
      return opcode == vst::audioMasterVersion ? 2400 : 0;
    }
  } host;
  vst::AEffect* effect = Open(&host, {"PresetLoad"});
  std::vector<std::string> presets;
  for (const auto& entry : fs::directory_iterator(Data() / "Presets")) {
    if (entry.path().extension() == ".preset") presets.push_back(ReadFile(entry.path()));
  }
  ASSERT_GE(presets.size(), 2u);
  const int32_t cutoff = m_synth->FindParameter("Cutoff");

  // The host's workers, each call timed: the chunk got (an autosave), a parameter's text (an
  // automation lane), a chunk set (the user's undo), on three threads at once; the user cancels
  // the dialog (when one is open) once they are done, or after 4 s.
  struct Longest {
    double getChunk = 0, text = 0, setChunk = 0;
  };
  const auto serve = [&](xcb_window_t dialog) {
    constexpr int32_t kRounds = 10;
    double longest[3] = {};
    std::atomic<int32_t> done{0};
    const auto timed = [&](int32_t which, auto call) {
      return std::thread([&longest, &done, which, call]() mutable {
        for (int32_t round = 0; round < kRounds; ++round) {
          const auto start = Clock::now();
          call(round);
          longest[which] = std::max(longest[which], MillisecondsSince(start));
          std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        ++done;
      });
    };
    std::thread getter = timed(0, [effect](int32_t) {
      void* chunk = nullptr;
      Dispatch(effect, vst::effGetChunk, 1, 0, &chunk);
    });
    std::thread texts = timed(1, [effect, cutoff](int32_t) {
      char text[vst::kVstMaxNameLen] = {};
      Dispatch(effect, vst::effGetParamDisplay, cutoff, 0, text);
    });
    std::thread setter = timed(2, [effect, &presets](int32_t round) {
      std::string& preset = presets[static_cast<size_t>(round) % presets.size()];
      Dispatch(effect, vst::effSetChunk, 1, static_cast<intptr_t>(preset.size()), preset.data());
    });
    for (int32_t waited = 0; waited < 40 && done.load() < 3; ++waited) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(done.load(), 3) << "the workers were done within 4 s";
    if (dialog != 0) {
      User().SetFocus(dialog);
      User().Tap(User().KeycodeOf(0xff1b));  // Escape
      User().Sync();
      EXPECT_TRUE(User().WaitGone(dialog, std::chrono::seconds(10))) << "Escape closes it";
    }
    getter.join();
    texts.join();
    setter.join();
    return Longest{longest[0], longest[1], longest[2]};
  };

  // What the calls take beside the idling editor alone, then with the dialog open.
  const Longest alone = serve(0);
  Click(m_window.Place("PresetLoad"));
  const xcb_window_t dialog = User().WaitForWindow("Load Preset", std::chrono::seconds(10));
  ASSERT_NE(dialog, 0u) << "the Load dialog opens";
  const Longest open = serve(dialog);
  std::printf(
      "the longest effGetChunk %.1f ms, effGetParamDisplay %.1f ms, effSetChunk %.1f ms with the "
      "dialog open (%.1f, %.1f and %.1f ms without)\n",
      open.getChunk, open.text, open.setChunk, alone.getChunk, alone.text, alone.setChunk);
  // ThreadSanitizer makes a load itself take tens of milliseconds: there the bound is 100 ms
  // beyond what the call takes without the dialog.
#if defined(__SANITIZE_THREAD__)
  const Longest slack = alone;
#else
  const Longest slack;
#endif
  EXPECT_LE(open.getChunk, 100.0 + slack.getChunk) << "effGetChunk";
  EXPECT_LE(open.text, 100.0 + slack.text) << "effGetParamDisplay";
  EXPECT_LE(open.setChunk, 100.0 + slack.setChunk) << "effSetChunk";
}

// --- closes while a dialog stands open ---

// Keeps the window thread busy in a task of its own (its next pump runs posted tasks first)
// until Release: what the user does meanwhile waits in the window's queue.
class WindowThreadLatch {
 public:
  ~WindowThreadLatch() { Release(); }
  // Answers whether the window thread is held (within 10 s).
  bool Hold() {
    platform::gui::PostTask([this] {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_held = true;
      m_changed.notify_all();
      m_changed.wait(lock, [this] { return m_released; });
    });
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_held; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_released = true;
    m_changed.notify_all();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_held = false;
  bool m_released = false;
};

// Counts every callback, and those that come once `closed` is set (by a test that closes the
// instrument).
class ClosingHost : public editortest::TestHost {
 public:
  intptr_t Call(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) override {
    if (opcode == vst::audioMasterVersion) return 2400;
    ++calls;
    if (closed.load()) ++late;
    return 0;
  }
  std::atomic<bool> closed{false};
  std::atomic<int64_t> calls{0};
  std::atomic<int64_t> late{0};
};

// The files of a folder with their sizes and times.
std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> Files(const fs::path& folder) {
  std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    files[entry.path().filename().string()] = {entry.file_size(), entry.last_write_time()};
  }
  return files;
}

// A host thread closes the instrument while the user has the Load or the Save dialog open; the
// user's key (Escape, or Return picking the proposed file) comes before the close (the window
// thread busy meanwhile, so that the key waits for it), during it (from another thread at the
// same time) or after it. Each time the close returns within 100 ms, the dialog goes away (by
// itself when the key comes after), nothing is written and no callback reaches the host after
// the close returned.
TEST_F(EditorPresets, AHostClosingTheInstrumentDuringADialogEndsItAndNothingFollows) {
  enum class When { kBefore, kDuring, kAfter };
  struct Case {
    const char* button;
    const char* title;
    When when;
    uint32_t key;  // Return picks, Escape cancels
  };
  constexpr uint32_t kReturn = 0xff0d;
  constexpr uint32_t kEscape = 0xff1b;
  const Case cases[] = {
      {"PresetLoad", "Load Preset", When::kBefore, kEscape},
      {"PresetLoad", "Load Preset", When::kDuring, kReturn},
      {"PresetLoad", "Load Preset", When::kAfter, kReturn},
      {"PresetSave", "Save Preset", When::kBefore, kReturn},
      {"PresetSave", "Save Preset", When::kDuring, kEscape},
      {"PresetSave", "Save Preset", When::kAfter, kReturn},
  };
  const char* kWhen[] = {"before", "during", "after"};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.title) + ", the key " + kWhen[static_cast<int32_t>(c.when)] +
                 " the close");
    ClosingHost host;
    StallWatch watch(std::chrono::seconds(10), [] { toolkittest::XvfbSession::Stop(); });
    EditorWindowThread window;
    vst::AEffect* effect = Open(&host, {c.button}, &window, &watch);
    // A name of no file yet, so that a Save would write a new one without asking.
    m_synth->SetPresetName("Closing Time");
    const auto before = Files(Data() / "Presets");
    Click(window.Place(c.button));
    const xcb_window_t dialog = User().WaitForWindow(c.title, std::chrono::seconds(10));
    ASSERT_NE(dialog, 0u) << "the dialog opens";
    const uint8_t key = User().KeycodeOf(c.key);
    const auto press = [&] {
      User().SetFocus(dialog);
      User().Tap(key);
      User().Sync();
    };
    // The instrument is the host's to close from here on: nothing of the test touches it after.
    static_cast<void>(m_synth.release());
    host.Forget();
    window.Abandon();
    double closeMs = 0.0;
    const auto close = [&] {
      const auto start = Clock::now();
      Dispatch(effect, vst::effClose);
      closeMs = MillisecondsSince(start);
      host.closed = true;
    };
    // The user looks at the dialog before the host closes (its first paint done, nothing more
    // for its thread to do until a key comes).
    if (c.when == When::kAfter) std::this_thread::sleep_for(std::chrono::milliseconds(500));
    WindowThreadLatch latch;
    if (c.when != When::kAfter) {
      ASSERT_TRUE(latch.Hold()) << "the window thread is held";
    }
    if (c.when == When::kBefore) press();
    if (c.when == When::kDuring) {
      std::thread user(press);
      close();
      user.join();
    } else {
      close();
    }
    const auto closed = Clock::now();
    latch.Release();
    EXPECT_TRUE(User().WaitGone(dialog, std::chrono::seconds(10))) << "the dialog ends";
    const double goneMs = MillisecondsSince(closed);
    if (c.when == When::kAfter) press();  // reaches no dialog now
    window.Stop();
    std::printf("%s, the key %s the close: effClose %.1f ms, the dialog gone %.1f ms after it\n",
                c.title, kWhen[static_cast<int32_t>(c.when)], closeMs, goneMs);
    EXPECT_LE(closeMs, 100.0) << "effClose waits for no one";
    EXPECT_EQ(host.late.load(), 0) << "callbacks after effClose returned";
    EXPECT_EQ(Files(Data() / "Presets"), before) << "a file was written";
  }
}

// The user opens the Save dialog; while it stands open the host loads a chunk (its undo): the
// Save the user then confirms writes nothing, leaves the sound marked modified and says why on
// the editor's info line.
TEST_F(EditorPresets, ASaveAfterAHostLoadThroughItsDialogWritesNothingAndKeepsTheMark) {
  ClosingHost host;
  vst::AEffect* effect = Open(&host, {"PresetSave"});
  m_synth->SetPresetName("Before The Undo");
  const auto before = Files(Data() / "Presets");
  Click(m_window.Place("PresetSave"));
  const xcb_window_t dialog = User().WaitForWindow("Save Preset", std::chrono::seconds(10));
  ASSERT_NE(dialog, 0u) << "the Save dialog opens";
  std::string chunk = ReadFile(Data() / "Presets" / "12 Pluck.preset");
  ASSERT_FALSE(chunk.empty());
  ASSERT_EQ(
      Dispatch(effect, vst::effSetChunk, 1, static_cast<intptr_t>(chunk.size()), chunk.data()), 1)
      << "the load goes through the open dialog";
  ASSERT_TRUE(m_synth->IsModified());
  User().SetFocus(dialog);
  User().Tap(User().KeycodeOf(0xff0d));  // Return: saves under the proposed name
  User().Sync();
  EXPECT_TRUE(User().WaitGone(dialog, std::chrono::seconds(10)));
  // The editor's next idles show what it did.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  m_window.Stop();
  EXPECT_EQ(Files(Data() / "Presets"), before) << "nothing is written";
  EXPECT_TRUE(m_synth->IsModified()) << "the loaded sound stays marked modified";
  VCtrl::Ctrl* info = Editor()->GetInfoBox();
  ASSERT_NE(info, nullptr);
  EXPECT_NE(std::string(info->GetText().CString()).find("Not saved"), std::string::npos)
      << info->GetText().CString();
}

// A host's thread writes 10,000 parameter values (six parameters in turn, each value new to its
// parameter) while the editor idles, another thread loads the factory presets' chunks and, half
// the time, the user has the Load dialog open: each write that no load came after is read back
// at once, and once the loads stop, a last write of each parameter is shown by its knob.
TEST_F(EditorPresets, TenThousandHostWritesDuringIdlesLoadsAndAnOpenDialogLoseNone) {
  ClosingHost host;
  std::vector<std::string> names = {"Attack", "Decay", "Sustain", "Release", "Cutoff", "LFO Rate"};
  std::vector<std::string> controls = names;
  controls.emplace_back("PresetLoad");
  vst::AEffect* effect = Open(&host, controls);
  std::vector<int32_t> parameters;
  for (const std::string& name : names) {
    parameters.push_back(m_synth->FindParameter(name.c_str()));
    ASSERT_GE(parameters.back(), 0) << name;
  }
  std::vector<std::string> presets;
  for (const auto& entry : fs::directory_iterator(Data() / "Presets")) {
    if (entry.path().extension() == ".preset") presets.push_back(ReadFile(entry.path()));
  }
  // Loads started and ended: a write that none began or ended beside is held when it is read.
  std::atomic<bool> loading{true};
  std::atomic<int64_t> started{0}, ended{0};
  std::thread loader([&, k = size_t{0}]() mutable {
    while (loading.load()) {
      std::string& preset = presets[k++ % presets.size()];
      ++started;
      Dispatch(effect, vst::effSetChunk, 1, static_cast<intptr_t>(preset.size()), preset.data());
      ++ended;
      std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
  });
  constexpr int32_t kWrites = 10000;
  int32_t unheld = 0;
  int32_t readBack = 0;
  xcb_window_t dialog = 0;
  for (int32_t k = 0; k < kWrites; ++k) {
    if (k == kWrites / 4) {
      Click(m_window.Place("PresetLoad"));
      dialog = User().WaitForWindow("Load Preset", std::chrono::seconds(10));
      EXPECT_NE(dialog, 0u) << "the Load dialog opens";
    }
    if (k == kWrites * 3 / 4 && dialog != 0) {
      User().SetFocus(dialog);
      User().Tap(User().KeycodeOf(0xff1b));  // Escape
      User().Sync();
    }
    const int32_t p = parameters[static_cast<size_t>(k) % parameters.size()];
    const float value = static_cast<float>((k * 7919) % 1000) / 1000.0f;
    const int64_t loadsBefore = started.load();
    const bool undisturbed = loadsBefore == ended.load();
    effect->setParameter(effect, p, value);
    const float read = effect->getParameter(effect, p);
    // A load under way or begun meanwhile may replace the write: it is not counted.
    if (undisturbed && started.load() == loadsBefore) {
      ++readBack;
      if (read != value) ++unheld;
    }
    // As fast as a host's automation at its densest.
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  loading = false;
  loader.join();
  if (dialog != 0) {
    EXPECT_TRUE(User().WaitGone(dialog, std::chrono::seconds(10)));
  }
  std::vector<float> last;
  for (size_t i = 0; i < parameters.size(); ++i) {
    last.push_back(0.125f + 0.125f * static_cast<float>(i));
    effect->setParameter(effect, parameters[i], last.back());
  }
  // The editor's next idles show them.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  m_window.Stop();
  std::printf("%d writes, %d read back with no load between, %d not held; %lld loads\n", kWrites,
              readBack, unheld, static_cast<long long>(ended.load()));
  EXPECT_GT(readBack, kWrites / 20);
  EXPECT_GT(ended.load(), 5);
  EXPECT_EQ(unheld, 0);
  for (size_t i = 0; i < parameters.size(); ++i) {
    VCtrl::Ctrl* knob = Editor()->GetMainControl(parameters[i]);
    ASSERT_NE(knob, nullptr) << names[i];
    EXPECT_FLOAT_EQ(knob->GetValueFloat(), last[i]) << names[i];
  }
}

// --- picks told to the host ---

// The instrument's locks, tried from a thread of their own (a lock its holder takes again is
// no test of whether the holder holds it).
class LockProbe {
 public:
  explicit LockProbe(Velmorin& synth) : m_synth(synth), m_thread([this] { Run(); }) {}
  ~LockProbe() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
  }
  LockProbe(const LockProbe&) = delete;
  LockProbe& operator=(const LockProbe&) = delete;

  // Whether the set-up, engine and instrument locks are all free now.
  bool AllFree() {
    std::unique_lock<std::mutex> lock(m_mutex);
    const int64_t asked = ++m_asked;
    m_wake.notify_all();
    m_wake.wait(lock, [&] { return m_answered == asked; });
    return m_free;
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (true) {
      m_wake.wait(lock, [&] { return m_stop || m_asked != m_answered; });
      if (m_stop) return;
      VDSP::VDSPAdaptor& engine = m_synth.GetEngine();
      bool free = engine.GetSetupLock().try_lock();
      if (free) engine.GetSetupLock().unlock();
      if (engine.GetLock().TryEnter(0)) {
        engine.GetLock().Leave();
      } else {
        free = false;
      }
      if (m_synth.GetInstrumentLock().TryEnter(0)) {
        m_synth.GetInstrumentLock().Leave();
      } else {
        free = false;
      }
      m_free = free;
      m_answered = m_asked;
      m_wake.notify_all();
    }
  }

  Velmorin& m_synth;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  int64_t m_asked = 0;
  int64_t m_answered = 0;
  bool m_free = false;
  bool m_stop = false;
  std::thread m_thread;
};

// Records what a pick tells it and writes every automated value straight back, as a host
// writes its automation lane's value back to the plug-in.
class PickHost : public editortest::TestHost {
 public:
  struct Told {
    int32_t opcode;
    int32_t index;
    float value;
    std::thread::id thread;
    bool locksFree;
  };
  intptr_t Call(vst::AEffect* effect, int32_t opcode, int32_t index, intptr_t, void*,
                float value) override {
    if (opcode == vst::audioMasterVersion) return 2400;
    if (opcode != vst::audioMasterAutomate && opcode != vst::audioMasterUpdateDisplay) return 0;
    LockProbe* locks = probe.load();
    const bool free = locks != nullptr && locks->AllFree();
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_told.push_back({opcode, index, value, std::this_thread::get_id(), free});
    }
    if (opcode == vst::audioMasterAutomate) effect->setParameter(effect, index, value);
    if (opcode == vst::audioMasterUpdateDisplay) ++displays;
    return 1;
  }
  std::vector<Told> Take() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<Told> told;
    told.swap(m_told);
    return told;
  }

  std::atomic<LockProbe*> probe{nullptr};
  std::atomic<int32_t> displays{0};

 private:
  std::mutex m_mutex;
  std::vector<Told> m_told;
};

TEST_F(EditorPresets, APickByTheArrowIsToldToTheHostAndItsEchoChangesNothing) {
  PickHost host;
  // No question is put on the screen: one would be recorded here.
  platform::RecordingInteraction questions;
  const platform::ScopedInteraction asking(&questions);
  vst::AEffect* effect = Open(&host, {"PresetNext"}, true);
  LockProbe probe(*m_synth);
  host.probe = &probe;
  const editortest::ControlPlace next = m_window.Place("PresetNext");
  host.Take();

  int64_t told = 0;
  for (int32_t pick = 0; pick < 30; ++pick) {
    SCOPED_TRACE("pick " + std::to_string(pick + 1));
    const std::vector<float> before = Values();
    const int32_t displays = host.displays.load();
    Click(next);
    const auto start = Clock::now();
    while (host.displays.load() == displays && Clock::now() - start < std::chrono::seconds(5)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(host.displays.load(), displays + 1) << "one audioMasterUpdateDisplay a pick";
    const std::vector<float> after = Values();
    std::map<int32_t, float> changed;
    for (size_t i = 0; i < after.size(); ++i) {
      if (after[i] != before[i]) changed[static_cast<int32_t>(i)] = after[i];
    }
    std::map<int32_t, float> automated;
    const std::vector<PickHost::Told> calls = host.Take();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().opcode, vst::audioMasterUpdateDisplay) << "the display after the values";
    told += static_cast<int64_t>(calls.size()) - 1;
    for (const PickHost::Told& call : calls) {
      EXPECT_EQ(call.thread, m_window.Id()) << "told from the window thread";
      EXPECT_TRUE(call.locksFree) << "with no lock of the instrument held";
      if (call.opcode == vst::audioMasterAutomate) automated[call.index] = call.value;
    }
    EXPECT_EQ(automated, changed) << "every parameter the pick changed, at its new value";
    EXPECT_FALSE(m_synth->IsModified()) << "the host's echo is no change";
  }
  std::printf("30 picks told the host of %lld parameter values\n", static_cast<long long>(told));
  EXPECT_GT(told, 30) << "the picks changed the sound";
  EXPECT_TRUE(questions.Calls().empty()) << "no pick asked whether to save";

  // A chunk the host sets tells the host nothing.
  const std::string chunk = ReadFile(Data() / "Presets" / "12 Pluck.preset");
  ASSERT_FALSE(chunk.empty());
  Dispatch(effect, vst::effSetChunk, 1, static_cast<intptr_t>(chunk.size()),
           const_cast<char*>(chunk.data()));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // idles meanwhile
  EXPECT_TRUE(host.Take().empty());
  host.probe = nullptr;
}

}  // namespace
}  // namespace VPlugin
