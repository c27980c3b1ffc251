/*
 * Runs an editor on a thread of its own, as a host's window thread would, and carries calls
 * between a test and the instrument. Start stores its arguments and launches Run, which opens the
 * editor, publishes the outcome and the control places under m_mutex, then pumps until Stop or
 * Abandon. Place gives real positions only after WaitOpen has returned true. Host callbacks find
 * their TestHost through the effect's resvd1 word.
 */
#include "plugin/editor/editor_window_thread.h"

#include <chrono>
#include <cstdio>

#include "gui/toolkit/editor_root.h"
#include "platform/gui/x11_session.h"
#include "plugin/editor/velmorin_editor.h"

namespace VPlugin::editortest {

intptr_t TestHost::Callback(vst::AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                            void* ptr, float opt) {
  auto* host = effect != nullptr ? reinterpret_cast<TestHost*>(effect->resvd1) : nullptr;
  if (host != nullptr) return host->Call(effect, opcode, index, value, ptr, opt);
  return opcode == vst::audioMasterVersion ? 2400 : 0;
}

intptr_t Dispatch(vst::AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                  float opt) {
  return effect->dispatcher(effect, opcode, index, value, ptr, opt);
}

void EditorWindowThread::Start(vst::AEffect* effect, VelmorinEditor* editor, xcb_window_t parent,
                               Pump pump, std::vector<std::string> controls, StallWatch* watch,
                               int32_t periodMs) {
  m_effect = effect;
  m_editor = editor;
  m_parent = parent;
  m_pump = pump;
  m_names = std::move(controls);
  m_watch = watch;
  m_periodMs = periodMs;
  // The thread starts last, so Run can read the fields set above without a lock.
  m_thread = std::thread([this] { Run(); });
}

bool EditorWindowThread::WaitOpen() {
  std::unique_lock<std::mutex> lock(m_mutex);
  // The wait is on m_done, not m_open, so a failed open wakes the caller at once. After a timeout
  // m_open is still false.
  m_opened.wait_for(lock, std::chrono::seconds(20), [this] { return m_done; });
  return m_open;
}

void EditorWindowThread::Stop() {
  // Makes Stop harmless before Start and when repeated, as when the destructor follows an explicit
  // Stop.
  if (!m_thread.joinable()) return;
  m_stop = true;
  m_thread.join();
}

ControlPlace EditorWindowThread::Place(const std::string& name) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto found = m_places.find(name);
  return found != m_places.end() ? found->second : ControlPlace{};
}

void EditorWindowThread::Run() {
  m_id = std::this_thread::get_id();
  const int32_t slot = m_watch != nullptr ? m_watch->Add("window thread") : -1;
  const auto beat = [&](const char* doing) {
    if (m_watch != nullptr) m_watch->Beat(slot, doing);
  };
  beat("effEditGetRect");
  vst::ERect* rect = nullptr;
  Dispatch(m_effect, vst::effEditGetRect, 0, 0, &rect);
  beat("effEditOpen");
  const bool open = Dispatch(m_effect, vst::effEditOpen, 0, 0,
                             reinterpret_cast<void*>(static_cast<uintptr_t>(m_parent))) == 1;
  // What the user will click, and the window's event function, found where the editor lives.
  std::map<std::string, ControlPlace> places;
  uintptr_t window = 0;
  if (open) {
    VCtrl::CtrlRootVstGui* root = m_editor->GetCtrlRoot();
    window = root->GetWindowHandle();
    for (const std::string& name : m_names) {
      if (VCtrl::Ctrl* ctrl = root->FindChildByName(name.c_str(), true)) {
        const VFoundation::SPoint at = ctrl->GetAbsolutePosition();
        places[name] = {at.x, at.y, ctrl->GetWidth(), ctrl->GetHeight()};
      }
    }
  }
  using EventProc = void (*)(void*);
  EventProc proc = nullptr;
  if (open && m_pump == Pump::kEventProc) {
    // As a host finds it: the property's two 32-bit words are the function's address.
    x11test::HostConnection host;
    const std::vector<uint32_t> words =
        host.Property32(static_cast<xcb_window_t>(window), "_XEventProc");
    // Two words are expected with 64-bit pointers, one with 32-bit. The first is the low half:
    // 0x55667788 then 0x11223344 give 0x1122334455667788. With another count proc stays null.
    if (words.size() * sizeof(uint32_t) == sizeof(void*)) {
      uint64_t address = words[0];
      if (words.size() > 1) address |= static_cast<uint64_t>(words[1]) << 32;
      proc = reinterpret_cast<EventProc>(static_cast<uintptr_t>(address));
    }
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_places = std::move(places);
    // An editor that opened but gave no event function counts as not open for WaitOpen, yet the
    // loop below still pumps it with effEditIdle and it is closed at the end.
    m_open = open && (m_pump == Pump::kIdle || proc != nullptr);
    m_done = true;
  }
  m_opened.notify_all();
  while (open && !m_stop.load() && !m_abandoned.load()) {
    if (proc != nullptr) {
      beat("the window's event function");
      proc(nullptr);
    } else {
      beat("effEditIdle");
      Dispatch(m_effect, vst::effEditIdle);
    }
    // Counted after the pump returns, so a rise of one may come from a pump begun before the
    // caller first read Pumps.
    ++m_pumps;
    beat("sleeping between pumps");
    std::this_thread::sleep_for(std::chrono::milliseconds(m_periodMs));
  }
  // The host closed the instance meanwhile: it is gone.
  if (!m_abandoned.load()) {
    beat("effEditClose");
    if (open) Dispatch(m_effect, vst::effEditClose);
  }
  if (m_abandoned.load()) {
    // Idles until Stop, as the host's window thread goes on with other work.
    while (!m_stop.load()) {
      beat("sleeping after the instance closed");
      std::this_thread::sleep_for(std::chrono::milliseconds(m_periodMs));
    }
  }
  if (m_watch != nullptr) m_watch->Finish(slot);
}

}  // namespace VPlugin::editortest
