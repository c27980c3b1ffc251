// The X11 (xcb) window layer. One process-wide connection opens with the first window and
// closes with the last one, so a second editor reuses it. Child windows live in a foreign
// parent (the host's editor window); top-level windows are centred on the screen. Nothing
// here blocks: Pump polls the connection, runs each owner's idle step (timers, dirty areas),
// delivers the paints and flushes, all within its budget. It reads the socket only when the
// connection's watch (a thread waiting for the socket) saw something come since the last
// read found it empty, so a pump with no event makes no read. X errors stay on our connection.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/window_port.h"
#include "platform/setup_lock.h"

namespace platform::gui {

// A top-level window's look.
struct TopLevelSpec {
  std::string title;
  // WM_CLASS: instance and class names.
  std::string className;
  int32_t width = 0;
  int32_t height = 0;
  bool fixedSize = false;  // no resizing by the user
  bool noMaximize = true;  // with fixedSize: the window manager offers no maximise
  bool popup = false;      // no frame, shown and on top at once (override-redirect)
  // A dialog's owner (an X window id, 0 for none): the window manager keeps the dialog above
  // it (WM_TRANSIENT_FOR) and treats it as a dialog.
  uintptr_t transientFor = 0;
  // The window's icon (_NET_WM_ICON): width, height, then width x height pixels as 0xAARRGGBB,
  // rows from the top; empty: the desktop's default icon.
  std::vector<uint32_t> icon;
};

// A child window of `parent` (an X window id), mapped; null when no display can be opened
// or the parent does not exist.
std::unique_ptr<WindowPort> CreateChildWindow(uintptr_t parent, int32_t width, int32_t height,
                                              WindowOwner* owner);
// The same with its top-left corner at (x, y) of the parent.
std::unique_ptr<WindowPort> CreateChildWindow(uintptr_t parent, int32_t x, int32_t y, int32_t width,
                                              int32_t height, WindowOwner* owner);
// A top-level window centred on the screen by its client size (not shown unless popup);
// null without a display.
std::unique_ptr<WindowPort> CreateTopLevelWindow(const TopLevelSpec& spec, WindowOwner* owner);

// What the code behind one of our windows needs held (the set-up lock of the object whose state
// other threads change and the window's handlers and paints read: platform/setup_lock.h), given
// to the window by whoever knows it: this layer knows nothing of what is held. A pump has the
// hold for the window's events, idle steps (its timers) and paints, and for the events of a line
// edit inside the window: it tries it (SetupLock::TryPumpHold) when its first such step comes,
// never waiting for it, and keeps it to its end (as long as its budget lets it run). What finds
// the hold had by another thread, or its object ended, waits for a later pump (events in their
// order, the ones after it behind it). So every pump, the host's own through "_XEventProc" as
// well as a modal dialog's, follows one rule.
// Gives one of our windows (an X window id) its hold; null takes it away. False when no
// window of ours has that id. The hold must outlive its window, or be taken away first.
bool SetWindowHold(uintptr_t window, SetupLock* hold);

// For the life of the scope, the calling thread has none of the windows' holds its pumps have:
// each is let go (SetupLock::LetGo), and taken back (waited for) when the scope ends. A modal
// dialog's loop, which waits for the user as long as they like, runs in one, and ends as if
// cancelled once Ended says so.
class WindowHoldsLetGo {
 public:
  WindowHoldsLetGo();
  ~WindowHoldsLetGo();
  WindowHoldsLetGo(const WindowHoldsLetGo&) = delete;
  WindowHoldsLetGo& operator=(const WindowHoldsLetGo&) = delete;
  // Whether a hold let go of belongs to an object that ended, or to a window closed since: the
  // wait on the user is for nothing now.
  bool Ended() const;

 private:
  struct Let {
    SetupLock* hold;
    int32_t levels;
    uint64_t waitEnds;
  };
  std::vector<Let> m_let;
};

// Runs the tasks other threads posted (PostTask), then handles queued events, runs every
// window owner's idle step, paints what became invalid and flushes, all within `budgetMs`
// milliseconds: each step (an event, a read from the socket, an idle step, a paint) runs only
// when what it cost lately fits into what is left, and what does not fit waits for the next
// pump, whose first work it is. Only a single step that alone takes longer than the budget
// makes a pump overrun it. A window's steps run only while its hold (SetWindowHold) is had.
// Answers the number of events handled. Without a window only the posted tasks run.
int32_t Pump(int32_t budgetMs);
// Waits at most `timeoutMs` for the connection to have something to read or a task to be
// posted (PostTask; top-level loops sleep here between pumps); true at once when the last
// pump left work behind, unless that work waits for a window's hold another thread has (then
// it waits at most 2 ms); false when nothing came or no window is open.
bool WaitForEvents(int32_t timeoutMs);
// Whether a connection is open, and how many windows use it.
bool IsConnected();
int32_t OpenWindowCount();

// The colour picker's pick: holds the pointer for the whole screen, so that the next press
// and release anywhere come to the window (an X window id of ours); false when it cannot.
bool GrabPointer(uintptr_t window);
void UngrabPointer();
// 0xRRGGBB of the screen's pixel under the pointer (one 1 x 1 image of the root window);
// false without a display.
bool ScreenPixelAtPointer(uint32_t* rgb);

// --- pure helpers, shared with the tests ---
// The virtual key of an X keysym (0 when the toolkit has none).
int32_t KeysymToVirtualKey(uint32_t keysym);
// Modifier bits (kModShift ...) from an X event state.
uint32_t ModifiersFromState(uint32_t state);

// A second left press within 500 ms and 4 pixels of the first is a double click.
class DoubleClickDetector {
 public:
  static constexpr int64_t kIntervalMs = 500;
  static constexpr int32_t kDistance = 4;
  // Answers whether this press completes a double click (then the next press starts anew).
  bool Press(int64_t timeMs, int32_t x, int32_t y);

 private:
  bool m_armed = false;
  int64_t m_time = 0;
  int32_t m_x = 0;
  int32_t m_y = 0;
};

}  // namespace platform::gui
