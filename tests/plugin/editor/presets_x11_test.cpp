// The editor's presets as a host sees them, with the editor open on an X window of a private
// server and the user's clicks coming through the window's event path (XTest):
//
// - while the user keeps the Load dialog open, the host's other threads are served at once
//   (the chunk, a parameter's text, a chunk set);
// - a preset the user picks with the next-preset arrow is told to the host: every parameter it
//   changed (audioMasterAutomate) and one audioMasterUpdateDisplay, from the window thread
//   with none of the instrument's locks held; a host that writes those values straight back
//   leaves the preset unmodified, so the next pick asks nothing; a chunk the host sets tells it
//   nothing.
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

#include "gui/toolkit/x11_session.h"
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
    m_synth = std::make_unique<Velmorin>(&editortest::TestHost::Callback);
    Editor()->SetConfirmBeforeReplacing(confirm);
    vst::AEffect* effect = m_synth->getAeffect();
    host->Attach(effect);
    Dispatch(effect, vst::effSetSampleRate, 0, 0, nullptr, 44100.0f);
    Dispatch(effect, vst::effSetBlockSize, 0, 256);
    Dispatch(effect, vst::effMainsChanged, 0, 1);
    m_parent = User().CreateParent(0, 0, 1200, 800);
    m_window.Start(effect, Editor(), m_parent, EditorWindowThread::Pump::kIdle, std::move(controls),
                   &m_watch);
    EXPECT_TRUE(m_window.WaitOpen()) << "the editor opens on the host's window";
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
