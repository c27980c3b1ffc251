// The X layer's shared connection as other windows of the layer see it (the line edit):
// they join the connection while they live, get the events of their own X window through an
// event sink, hear of presses in the connection's other windows and get an idle step at
// every pump.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>

// The drawing libraries' own type names, declared ahead so that this header needs none of
// their headers.
// NOLINTBEGIN(bugprone-reserved-identifier, readability-identifier-naming)
typedef struct _cairo_surface cairo_surface_t;
// NOLINTEND(bugprone-reserved-identifier, readability-identifier-naming)

namespace platform::gui::x11 {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // An event of the sink's own window.
  virtual void HandleEvent(xcb_generic_event_t* event) = 0;
  // A left or right press in another window of the connection; answers whether the sink
  // takes it (then that window does not get it). The sink may remove itself here.
  virtual bool PressElsewhere() = 0;
  // Once per pump, after the events.
  virtual void Idle(int64_t nowMs) = 0;
};

struct ConnectionInfo {
  xcb_connection_t* conn = nullptr;
  xcb_screen_t* screen = nullptr;
  xcb_visualtype_t* visual = nullptr;
};

// Opens the connection (or takes one more reference); false without a display.
bool AcquireConnection(ConnectionInfo* info);
void ReleaseConnection();
// At most kMaxSinks sinks at a time; false when there is no room or no connection. The sink's
// events run while the hold of the window `holder` (one of ours, its parent) is had, as that
// window's own do (SetWindowHold).
constexpr int32_t kMaxSinks = 8;
bool AddSink(xcb_window_t window, EventSink* sink, xcb_window_t holder = 0);
void RemoveSink(xcb_window_t window);
// The keysym and the character (UTF-32, 0 for none) of a key in that state.
uint32_t KeysymOf(uint8_t keycode, uint16_t state);
uint32_t CharacterOf(uint8_t keycode, uint16_t state);
// Keeps cairo's device of the connection (through a surface on it), so that it is finished
// before the connection closes.
void KeepCairoDevice(cairo_surface_t* surface);

}  // namespace platform::gui::x11
