// Test support for the instrument run as a strict host runs it, through its AEffect entry: a
// host callback that reaches an object of the test (kept in the effect's host word), and the
// host's window thread, which asks for the editor's size, opens it on an X window and pumps it
// (through effEditIdle, or through the function the window names in its "_XEventProc"
// property, as hosts that dispatch their windows' events do) until it is told to stop, then
// closes it. The controls a test's user clicks are looked up on the window thread as the
// editor opens.
#pragma once

#include <xcb/xcb.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "plugin/editor/stall_watch.h"
#include "plugin/vst/aeffect.h"

namespace VPlugin {
class VelmorinEditor;
}

namespace VPlugin::editortest {

// The test's side of the host callback. The instrument calls the host already while it is
// made, before a test can set its host: those calls get the version (2400) and 0.
class TestHost {
 public:
  // The instrument reaches the host no more (it outlives the host in every test).
  virtual ~TestHost() {
    if (m_effect != nullptr) m_effect->resvd1 = 0;
  }
  virtual intptr_t Call(vst::AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                        void* ptr, float opt) = 0;
  // The callback to make the instrument with; Attach sets whom it reaches.
  static intptr_t Callback(vst::AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                           void* ptr, float opt);
  void Attach(vst::AEffect* effect) {
    m_effect = effect;
    effect->resvd1 = reinterpret_cast<intptr_t>(this);
  }
  // The host is about to close the instance (effClose): its record is not touched after.
  void Forget() { m_effect = nullptr; }

 private:
  vst::AEffect* m_effect = nullptr;
};

intptr_t Dispatch(vst::AEffect* effect, int32_t opcode, int32_t index = 0, intptr_t value = 0,
                  void* ptr = nullptr, float opt = 0.0f);

// A control's place in the editor's window (window coordinates).
struct ControlPlace {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t CentreX() const { return x + width / 2; }
  int32_t CentreY() const { return y + height / 2; }
};

class EditorWindowThread {
 public:
  enum class Pump { kIdle, kEventProc };

  ~EditorWindowThread() { Stop(); }

  // Starts the thread: it opens the editor on `parent` (an X window of the host's connection),
  // looks up the named controls and pumps the window every `periodMs`, beating the watch.
  void Start(vst::AEffect* effect, VelmorinEditor* editor, xcb_window_t parent, Pump pump,
             std::vector<std::string> controls, StallWatch* watch, int32_t periodMs = 10);
  // Waits for the editor to open; false when it did not (within 20 s).
  bool WaitOpen();
  // Closes the editor on its thread and ends the thread.
  void Stop();
  // The host is about to close the instance: the thread makes no call into it after the one
  // under way (if any) returns, not even effEditClose, and ends at Stop.
  void Abandon() { m_abandoned = true; }
  // What the window thread found (after WaitOpen).
  ControlPlace Place(const std::string& name) const;
  std::thread::id Id() const { return m_id; }
  int64_t Pumps() const { return m_pumps.load(); }

 private:
  void Run();

  vst::AEffect* m_effect = nullptr;
  VelmorinEditor* m_editor = nullptr;
  xcb_window_t m_parent = 0;
  Pump m_pump = Pump::kIdle;
  std::vector<std::string> m_names;
  StallWatch* m_watch = nullptr;
  int32_t m_periodMs = 10;
  std::thread m_thread;
  std::thread::id m_id;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_abandoned{false};
  std::atomic<int64_t> m_pumps{0};
  mutable std::mutex m_mutex;
  std::condition_variable m_opened;
  bool m_done = false;
  bool m_open = false;
  std::map<std::string, ControlPlace> m_places;
};

}  // namespace VPlugin::editortest
