// What the host hears from the instrument's editor, through the instrument's AEffect entry as a
// strict host calls it, with the editor open on an X window of a private server and the user's
// pointer input through XTest (every press, release and wheel turn comes through the window's
// event path):
//
// - a notch of the mouse wheel on a knob is one gesture: begin edit, its automate, end edit;
// - a host that holds a plain lock of its own through its edit callbacks and asks the editor's
//   size from inside audioMasterBeginEdit gets no callback inside another;
// - edit callbacks stay paired and in order with a host that calls back into the instrument
//   from inside them, and with a slow one;
// - a host thread closes the editor (effEditClose) while the user turns knobs: every gesture the
//   host heard begin ends, and nothing but those ends comes after the close returned;
// - a host thread closes the instrument (effClose) while the window thread waits in a slow
//   audioMasterBeginEdit: the close returns at once and the host hears nothing more.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gui/toolkit/x11_session.h"
#include "plugin/editor/editor_window_thread.h"
#include "plugin/editor/instrument_with_editor.h"
#include "plugin/editor/stall_watch.h"
#include "plugin/editor/velmorin_editor.h"
#include "plugin/velmorin.h"
#include "plugin/vst/aeffect.h"

namespace VPlugin {
namespace {

using Clock = std::chrono::steady_clock;
using editortest::Dispatch;
using editortest::EditorWindowThread;
using editortest::StallWatch;

// One call the host heard.
struct Heard {
  int32_t opcode;
  int32_t index;
  float value;
};

bool IsEdit(int32_t opcode) {
  return opcode == vst::audioMasterBeginEdit || opcode == vst::audioMasterAutomate ||
         opcode == vst::audioMasterEndEdit;
}

// Records the edit callbacks it hears, in order.
class RecordingHost : public editortest::TestHost {
 public:
  intptr_t Call(vst::AEffect*, int32_t opcode, int32_t index, intptr_t, void*,
                float value) override {
    if (opcode == vst::audioMasterVersion) return 2400;
    if (!IsEdit(opcode)) return 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_heard.push_back({opcode, index, value});
    return 1;
  }
  std::vector<Heard> Calls() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_heard;
  }
  // Waits until `count` end edits were heard (at most 10 s); answers what was heard.
  std::vector<Heard> WaitForEnds(size_t count) {
    const auto until = Clock::now() + std::chrono::seconds(10);
    while (true) {
      std::vector<Heard> heard = Calls();
      const auto ends =
          static_cast<size_t>(std::count_if(heard.begin(), heard.end(), [](const Heard& h) {
            return h.opcode == vst::audioMasterEndEdit;
          }));
      if (ends >= count || Clock::now() > until) return heard;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

 private:
  std::mutex m_mutex;
  std::vector<Heard> m_heard;
};

class HostCalls : public editortest::InstrumentWithEditor {
 protected:
  void SetUp() override {
    InstrumentWithEditor::SetUp();
    ASSERT_TRUE(toolkittest::XvfbSession::Start()) << "no X server could be started";
  }
  void TearDown() override {
    if (m_user != nullptr) Close();
    m_user.reset();
    InstrumentWithEditor::TearDown();
  }

  // A new instrument for the host, its editor open on a window of the host, pumped by
  // effEditIdle every 10 ms by a window thread of its own; the named controls are looked up.
  vst::AEffect* Open(editortest::TestHost* host, std::vector<std::string> controls) {
    Close();
    if (m_user == nullptr) m_user = std::make_unique<toolkittest::HostConnection>();
    EXPECT_TRUE(m_user->IsOpen() && m_user->HasXTest()) << "the user's connection and XTest";
    m_synth = std::make_unique<Velmorin>(&editortest::TestHost::Callback);
    vst::AEffect* effect = m_synth->getAeffect();
    host->Attach(effect);
    Dispatch(effect, vst::effSetSampleRate, 0, 0, nullptr, 44100.0f);
    Dispatch(effect, vst::effSetBlockSize, 0, 256);
    Dispatch(effect, vst::effMainsChanged, 0, 1);
    m_parent = m_user->CreateParent(0, 0, 1200, 800);
    m_watch = std::make_unique<StallWatch>(std::chrono::seconds(10),
                                           [] { toolkittest::XvfbSession::Stop(); });
    m_window = std::make_unique<EditorWindowThread>();
    m_window->Start(effect, Editor(), m_parent, EditorWindowThread::Pump::kIdle,
                    std::move(controls), m_watch.get());
    EXPECT_TRUE(m_window->WaitOpen()) << "the editor opens on the host's window";
    return effect;
  }
  // Stops the window thread (which closes the editor, unless the host closed the instrument) and
  // lets the instrument go.
  void Close() {
    if (m_window != nullptr) m_window->Stop();
    m_window.reset();
    m_watch.reset();
    if (m_parent != 0) m_user->Destroy(m_parent);
    m_parent = 0;
    m_synth.reset();
  }
  VelmorinEditor* Editor() { return dynamic_cast<VelmorinEditor*>(m_synth->getEditor()); }
  toolkittest::HostConnection& User() { return *m_user; }

  std::unique_ptr<toolkittest::HostConnection> m_user;
  xcb_window_t m_parent = 0;
  std::unique_ptr<StallWatch> m_watch;
  std::unique_ptr<EditorWindowThread> m_window;
};

// Notches up and down on the Cutoff knob (the wheel's buttons 4 and 5): each is a gesture of its
// own for the host, as a drag is, so that a host recording in touch mode records it.
TEST_F(HostCalls, AWheelNotchOnAKnobIsOneGesture) {
  RecordingHost host;
  vst::AEffect* effect = Open(&host, {"Cutoff"});
  const int32_t cutoff = m_synth->FindParameter("Cutoff");
  ASSERT_GE(cutoff, 0);
  effect->setParameter(effect, cutoff, 0.5f);
  // The knob shows the host's value before the wheel turns it (else a notch up from a knob still
  // at its top changes nothing): two idles are begun and ended after the write.
  const int64_t pumps = m_window->Pumps();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (m_window->Pumps() < pumps + 3 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const editortest::ControlPlace knob = m_window->Place("Cutoff");
  ASSERT_GT(knob.width, 0) << "the skin has the Cutoff knob";
  User().MoveTo(knob.CentreX(), knob.CentreY());
  User().Sync();
  constexpr int32_t kNotches = 6;
  for (int32_t notch = 0; notch < kNotches; ++notch) {
    const int32_t button = notch % 3 == 2 ? 5 : 4;  // two up, one down
    User().Button(button, true);
    User().Button(button, false);
    User().Sync();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  const std::vector<Heard> heard = host.WaitForEnds(kNotches);
  ASSERT_EQ(heard.size(), 3u * kNotches);
  for (size_t i = 0; i < heard.size(); ++i) {
    SCOPED_TRACE("call " + std::to_string(i));
    EXPECT_EQ(heard[i].index, cutoff);
    const int32_t expected = i % 3 == 0   ? vst::audioMasterBeginEdit
                             : i % 3 == 1 ? vst::audioMasterAutomate
                                          : vst::audioMasterEndEdit;
    EXPECT_EQ(heard[i].opcode, expected);
  }
  EXPECT_FLOAT_EQ(heard[heard.size() - 2].value, effect->getParameter(effect, cutoff));
}

// --- hosts of several kinds ---

// One edit callback as the host heard it: whether it came inside another callback of the same
// thread, and whether the host had been told the instrument or its editor closed.
struct EditCall {
  int32_t opcode;
  int32_t index;
  bool nested;
  bool afterClose;
};

// A host of the edit callbacks as strict and hostile hosts are: it may hold a plain lock of its
// own through each one (a nested call, which would wait for itself, is recorded instead), ask
// the editor's size from inside audioMasterBeginEdit, call back into the instrument from inside
// each one (the parameter's text, the value written back, the chunk), answer slowly, or answer
// audioMasterBeginEdit after a long while.
class EditHost : public editortest::TestHost {
 public:
  struct Kind {
    const char* name;
    bool lockThrough = false;
    bool askRect = false;
    bool reenter = false;
    int32_t delayMs = 0;
    int32_t beginDelayMs = 0;
  };
  explicit EditHost(Kind kind) : m_kind(kind) {}

  intptr_t Call(vst::AEffect* effect, int32_t opcode, int32_t index, intptr_t, void*,
                float value) override {
    if (opcode == vst::audioMasterVersion) return 2400;
    if (!IsEdit(opcode)) return 0;
    thread_local int32_t depth = 0;
    const bool nested = depth > 0;
    ++depth;
    std::unique_lock<std::mutex> hold(m_lock, std::defer_lock);
    if (m_kind.lockThrough && !nested) hold.lock();
    {
      std::lock_guard<std::mutex> record(m_mutex);
      m_calls.push_back({opcode, index, nested, closed.load()});
      if (opcode == vst::audioMasterBeginEdit) ++m_begins;
      m_changed.notify_all();
    }
    if (opcode == vst::audioMasterBeginEdit && m_kind.askRect) {
      vst::ERect* rect = nullptr;
      Dispatch(effect, vst::effEditGetRect, 0, 0, &rect);
    }
    if (m_kind.reenter) {
      char text[vst::kVstMaxNameLen] = {};
      Dispatch(effect, vst::effGetParamDisplay, index, 0, text);
      if (opcode == vst::audioMasterAutomate) effect->setParameter(effect, index, value);
      void* chunk = nullptr;
      if (opcode == vst::audioMasterEndEdit) Dispatch(effect, vst::effGetChunk, 1, 0, &chunk);
    }
    if (opcode == vst::audioMasterBeginEdit && m_kind.beginDelayMs > 0) {
      inSlowBegin = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(m_kind.beginDelayMs));
    }
    if (m_kind.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(m_kind.delayMs));
    --depth;
    return 1;
  }
  std::vector<EditCall> Calls() {
    std::lock_guard<std::mutex> record(m_mutex);
    return m_calls;
  }
  // Waits until the host heard `count` begin edits (at most 10 s).
  bool WaitForBegins(int64_t count) {
    std::unique_lock<std::mutex> record(m_mutex);
    return m_changed.wait_for(record, std::chrono::seconds(10), [&] { return m_begins >= count; });
  }

  // Set by the test once the close it made returned.
  std::atomic<bool> closed{false};
  std::atomic<bool> inSlowBegin{false};

 private:
  const Kind m_kind;
  std::mutex m_lock;  // the host's own
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<EditCall> m_calls;
  int64_t m_begins = 0;
};

// Every parameter's gestures as the host heard them: begun, automated and ended in turn, one
// gesture at a time; answers the first call out of that order (-1: none).
int32_t FirstOutOfOrder(const std::vector<EditCall>& calls) {
  int32_t open = -1;
  for (size_t i = 0; i < calls.size(); ++i) {
    const EditCall& call = calls[i];
    const bool fits = call.opcode == vst::audioMasterBeginEdit ? open < 0 : open == call.index;
    if (!fits) return static_cast<int32_t>(i);
    if (call.opcode == vst::audioMasterBeginEdit) open = call.index;
    if (call.opcode == vst::audioMasterEndEdit) open = -1;
  }
  return open < 0 ? -1 : static_cast<int32_t>(calls.size());
}

// The user turns the knobs in turn: a press a little beside the last one (no two make a double
// click), a drag up and down, a release.
class KnobTurner {
 public:
  KnobTurner(toolkittest::HostConnection& user, std::vector<editortest::ControlPlace> knobs)
      : m_user(user), m_knobs(std::move(knobs)) {}
  void Turn() {
    const editortest::ControlPlace& knob = m_knobs[static_cast<size_t>(m_turns) % m_knobs.size()];
    const int32_t x = knob.CentreX() + (m_turns % 2 == 0 ? -5 : 5);
    const int32_t y = knob.CentreY();
    ++m_turns;
    m_user.MoveTo(x, y);
    m_user.Button(1, true);
    m_user.Sync();
    for (int32_t step = 1; step <= 8; ++step) {
      m_user.MoveTo(x, y - (step <= 4 ? step : 8 - step) * 3);
      m_user.Sync();
      std::this_thread::sleep_for(std::chrono::milliseconds(6));
    }
    m_user.Button(1, false);
    m_user.Sync();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  int32_t Turns() const { return m_turns; }

 private:
  toolkittest::HostConnection& m_user;
  std::vector<editortest::ControlPlace> m_knobs;
  int32_t m_turns = 0;
};

// Hosts that call back into the instrument from inside their edit callbacks, or answer them
// slowly, or hold a plain lock through them and ask the editor's size from inside the begin: the
// gestures of two knobs turned in turn reach each host paired and in order, and none of its
// callbacks comes inside another.
TEST_F(HostCalls, EditCallbacksStayPairedInOrderAndApartWhateverTheHostDoesInThem) {
  const EditHost::Kind kinds[] = {
      {.name = "a host locking through its callbacks and asking the size in the begin",
       .lockThrough = true,
       .askRect = true},
      {.name = "a host calling back into the instrument", .reenter = true},
      {.name = "a slow host", .delayMs = 15},
  };
  for (const EditHost::Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    EditHost host(kind);
    Open(&host, {"Cutoff", "Reso"});
    KnobTurner turner(User(), {m_window->Place("Cutoff"), m_window->Place("Reso")});
    constexpr int32_t kTurns = 8;
    while (turner.Turns() < kTurns) turner.Turn();
    // The editor catches up with the last gestures.
    const auto until = Clock::now() + std::chrono::seconds(10);
    std::vector<EditCall> calls;
    while (true) {
      calls = host.Calls();
      const auto ends = std::count_if(calls.begin(), calls.end(), [](const EditCall& call) {
        return call.opcode == vst::audioMasterEndEdit;
      });
      if (ends >= kTurns || Clock::now() > until) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    m_window->Stop();
    const auto begins = std::count_if(calls.begin(), calls.end(), [](const EditCall& call) {
      return call.opcode == vst::audioMasterBeginEdit;
    });
    const auto nested =
        std::count_if(calls.begin(), calls.end(), [](const EditCall& call) { return call.nested; });
    std::printf("%s: %zu callbacks, %lld begins, %lld nested\n", kind.name, calls.size(),
                static_cast<long long>(begins), static_cast<long long>(nested));
    EXPECT_EQ(begins, kTurns);
    EXPECT_EQ(nested, 0) << "callbacks inside another callback";
    EXPECT_EQ(FirstOutOfOrder(calls), -1) << "a gesture's calls out of order";
  }
}

// While the user turns two knobs in turn, a host thread closes the editor (effEditClose) at a
// moment that falls differently in each round; the host takes a few milliseconds for each edit
// callback, so that the window thread is often sending a gesture's calls then: after the close
// returned the host hears nothing but the end of gestures it heard begin, and every gesture it
// heard begin ends.
TEST_F(HostCalls, AHostThreadClosingTheEditorDuringGesturesEndsEveryGestureBegun) {
  for (int32_t round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round + 1));
    EditHost host({.name = "a host taking 4 ms a callback", .delayMs = 4});
    vst::AEffect* effect = Open(&host, {"Cutoff", "Reso"});
    std::atomic<bool> stop{false};
    std::thread user([&, turner = KnobTurner(User(), {m_window->Place("Cutoff"),
                                                      m_window->Place("Reso")})]() mutable {
      while (!stop.load()) turner.Turn();
    });
    ASSERT_TRUE(host.WaitForBegins(2 + round)) << "the user's gestures reach the host";
    std::this_thread::sleep_for(std::chrono::milliseconds(7 * round));
    const auto start = Clock::now();
    Dispatch(effect, vst::effEditClose);
    const double closeMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    host.closed = true;
    // The user goes on a while at a window that closes; the window thread idles on.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop = true;
    user.join();
    m_window->Stop();
    const std::vector<EditCall> calls = host.Calls();
    std::map<int32_t, int32_t> open;
    int64_t after = 0;
    for (const EditCall& call : calls) {
      if (call.opcode == vst::audioMasterBeginEdit) ++open[call.index];
      if (call.opcode == vst::audioMasterEndEdit) --open[call.index];
      if (!call.afterClose) continue;
      ++after;
      EXPECT_EQ(call.opcode, vst::audioMasterEndEdit) << "a call after the close";
    }
    std::printf("round %d: effEditClose %.1f ms, %zu callbacks, %lld after it\n", round + 1,
                closeMs, calls.size(), static_cast<long long>(after));
    for (const auto& [parameter, unended] : open) {
      EXPECT_EQ(unended, 0) << "parameter " << parameter << ": begun and ended alike";
    }
  }
}

// The host answers audioMasterBeginEdit after 200 ms; while the window thread waits in it, a host
// thread closes the instrument (effClose): the close returns within 100 ms, and no callback comes
// after it returned (the window thread, back from the begin, lets go of the instrument, which
// goes then).
TEST_F(HostCalls, AHostThreadClosingTheInstrumentDuringASlowBeginEditReturnsAtOnce) {
  for (int32_t round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round + 1));
    EditHost host({.name = "a host answering the begin slowly", .beginDelayMs = 200});
    vst::AEffect* effect = Open(&host, {"Cutoff"});
    KnobTurner turner(User(), {m_window->Place("Cutoff")});
    std::thread user([&] { turner.Turn(); });
    const auto until = Clock::now() + std::chrono::seconds(10);
    while (!host.inSlowBegin.load() && Clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(host.inSlowBegin.load()) << "the gesture's begin reaches the host";
    // The instrument is the host's to close: nothing of the test touches it after.
    static_cast<void>(m_synth.release());
    host.Forget();
    m_window->Abandon();
    const auto start = Clock::now();
    Dispatch(effect, vst::effClose);
    const double closeMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    host.closed = true;
    user.join();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    m_window->Stop();
    const std::vector<EditCall> calls = host.Calls();
    const auto after = std::count_if(calls.begin(), calls.end(),
                                     [](const EditCall& call) { return call.afterClose; });
    std::printf("round %d: effClose %.1f ms, %zu callbacks, %lld after it\n", round + 1, closeMs,
                calls.size(), static_cast<long long>(after));
    EXPECT_LE(closeMs, 100.0) << "effClose waits for no one";
    EXPECT_EQ(after, 0) << "callbacks after effClose returned";
  }
}

}  // namespace
}  // namespace VPlugin
