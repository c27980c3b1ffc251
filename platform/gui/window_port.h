// What a root sees of its window: neutral input events in window coordinates, and a port
// through which it posts areas to repaint, copies its back buffer to the screen and holds
// the pointer. The X layer implements the port; tests use a recording one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::gui {

class Canvas;

// Modifier bits of an event: those the toolkit hands to controls.
enum Modifier : uint32_t {
  kModShift = 1,
  kModCtrl = 2,
  kModAlt = 4,
  kModSuper = 8,
  kModLeftButton = 16,
  kModRightButton = 32,
};

// Virtual key codes the toolkit uses (the codes keyboard-shortcut files store).
enum VirtualKey : int32_t {
  kKeyBack = 8,
  kKeyTab = 9,
  kKeyReturn = 13,
  kKeyShift = 16,
  kKeyControl = 17,
  kKeyAlt = 18,
  kKeyEscape = 27,
  kKeySpace = 32,
  kKeyEnd = 35,
  kKeyHome = 36,
  kKeyLeft = 37,
  kKeyUp = 38,
  kKeyRight = 39,
  kKeyDown = 40,
  kKeyInsert = 45,
  kKeyDelete = 46,
  kKeySuper = 91,
  kKeyF1 = 112,
};

struct Event {
  enum Kind : int32_t {
    kNone,
    kMouseMove,
    kButtonDown,  // button 1 left, 3 right
    kButtonUp,
    kDoubleClick,  // a second left press within 500 ms and 4 pixels
    kWheel,        // wheel: raw units, 120 per notch, positive away from the user
    kKeyDown,      // key: a virtual key; repeat: the key was already down
    kKeyUp,
    kChar,        // character: a Unicode code point
    kExpose,      // x, y, width, height: the area to repaint
    kResize,      // width, height: the new client size
    kMove,        // x, y: the new position
    kCloseQuery,  // the user asks to close a top-level window
    kFocusIn,
    kFocusOut,
    kCaptureLost,  // another window took the pointer
    kDestroyed,    // the window went away under us (its parent was destroyed)
    kDropFiles,    // files: paths dropped from another program at x, y
  };

  Kind kind = kNone;
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t button = 0;
  int32_t wheel = 0;
  int32_t key = 0;
  uint32_t character = 0;
  bool repeat = false;
  uint32_t modifiers = 0;
  std::vector<std::string> files;
};

class WindowPort {
 public:
  virtual ~WindowPort() = default;
  // The window's id (0 when it is gone).
  virtual uintptr_t Handle() const = 0;
  // Marks the area to be repainted: the owner gets a kExpose for it at the next pump.
  virtual void InvalidateArea(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
  // Copies w x h pixels of the canvas at (sx, sy) to the window at (dx, dy).
  virtual void Present(const Canvas& from, int32_t sx, int32_t sy, int32_t width, int32_t height,
                       int32_t dx, int32_t dy) = 0;
  // Keeps the pointer's events for this window while a button is held; and lets go.
  virtual void SetCapture() = 0;
  virtual void ReleaseCapture() = 0;
  // Puts the pointer at a window point and hides or shows it.
  virtual void WarpPointer(int32_t x, int32_t y) = 0;
  virtual void SetPointerHidden(bool hidden) = 0;
  // The pointer's position in window coordinates; false when it is not known.
  virtual bool PointerPosition(int32_t* x, int32_t* y) = 0;
  // Client size and position (of a top-level window, on the screen).
  virtual void Resize(int32_t width, int32_t height) = 0;
  virtual void Show() = 0;
  // Takes the window off the screen (it keeps its contents and can be shown again).
  virtual void Hide() {}
};

// The owner of a window: the pump hands it the window's events and, once per pump, an idle
// call in which it runs its timers and posts its dirty areas.
class WindowOwner {
 public:
  virtual ~WindowOwner() = default;
  virtual void HandleEvent(const Event& event) = 0;
  virtual void Idle() = 0;
};

}  // namespace platform::gui
