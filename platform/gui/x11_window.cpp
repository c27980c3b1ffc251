#include "platform/gui/x11_window.h"

#include <cairo-xcb.h>
#include <poll.h>
#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <vector>

#include "platform/gui/canvas.h"
#include "platform/gui/cursor.h"
#include "platform/gui/file_drag.h"
#include "platform/gui/readable_watch.h"
#include "platform/gui/task_queue.h"
#include "platform/gui/uri_list.h"
#include "platform/gui/x11_clipboard.h"
#include "platform/gui/x11_connection.h"

namespace platform::gui {

namespace {

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

class X11Window;
xcb_window_t EventWindow(xcb_generic_event_t* event);

using PumpClock = std::chrono::steady_clock;

// What a host calls through the "_XEventProc" property (with its own event, which the
// connection of ours reads for itself).
constexpr int32_t kHostPumpBudgetMs = 8;
void PumpFromHost(void* /*event*/) { Pump(kHostPumpBudgetMs); }

// What one kind of pump step cost lately, in milliseconds: a slower step raises it at once,
// a faster one lowers it an eighth of the way, so the pump keeps room for a step that was
// slow recently. A step that did not fit lowers it by a quarter, so that it is tried again
// soon and no kind of work waits forever behind an old figure. A step longer than the whole
// budget counts as 90 % of it: it then runs as the first work of the next pump.
class StepCost {
 public:
  double Expected() const { return m_ms; }
  void Record(double ms, double capMs) {
    ms = std::min(ms, capMs * 0.9);
    m_ms = ms >= m_ms ? ms : m_ms + (ms - m_ms) * 0.125;
  }
  void Skipped() { m_ms *= 0.75; }

 private:
  double m_ms = 0.0;
};

// The holds an event needs (SetWindowHold): its window's, and for a press those of the line
// edits it is offered to first.
struct EventHolds {
  static constexpr int32_t kMost = 1 + x11::kMaxSinks;
  SetupLock* holds[kMost] = {};
  int32_t count = 0;
  void Add(SetupLock* hold) {
    if (hold != nullptr && count < kMost) holds[count++] = hold;
  }
};

// The holds one pump has had (SetWindowHold): each is tried when a step first needs it and kept
// to the pump's end, as an editor's idle keeps its own through the pump it runs, so that a
// thread waiting for it does not take it back between every two events; a hold whose object
// ended meanwhile serves no further step. Released when the pump ends, the last first.
class PumpHolds {
 public:
  PumpHolds() = default;
  ~PumpHolds() {
    while (m_count > 0) At(--m_count)->ReleasePumpHold();
  }
  PumpHolds(const PumpHolds&) = delete;
  PumpHolds& operator=(const PumpHolds&) = delete;

  // Whether the pump has the hold, trying it now when it had not (null: nothing to hold). An
  // outer pump of the thread that holds it already (an editor's idle around the window's pump)
  // holds it for this one too.
  bool Have(SetupLock* hold) {
    if (hold == nullptr) return true;
    if (hold->PumpHeldHere()) return !hold->Ended();
    for (size_t i = 0; i < m_count; ++i) {
      if (At(i) == hold) return !hold->Ended();
    }
    if (!hold->TryPumpHold()) return false;
    if (m_count < m_few.size()) {
      m_few[m_count] = hold;
    } else {
      m_more.push_back(hold);
    }
    ++m_count;
    return true;
  }

 private:
  SetupLock* At(size_t i) const { return i < m_few.size() ? m_few[i] : m_more[i - m_few.size()]; }

  // The usual few without allocating (read below m_count alone).
  std::array<SetupLock*, 8> m_few;
  std::vector<SetupLock*> m_more;
  size_t m_count = 0;
};

// Glyphs of the core "cursor" font for the cursors 0 to 6.
constexpr uint16_t kCursorGlyphs[7] = {68, 150, 60, 116, 108, 152, 14};

class Connection : public CursorService {
 public:
  static Connection* Acquire();
  static Connection* Current() { return s_current; }
  void ReleaseRef();

  // --- CursorService ---
  void SetCursor(int32_t index) override;
  void ShowPointer() override;
  bool PointerPosition(int32_t* x, int32_t* y) override;

  xcb_atom_t Atom(const char* name);
  xcb_visualtype_t* Visual() const { return m_visual; }
  xcb_cursor_t BlankCursor();
  // Hands an event to the clipboard or to its window; errors stay on our connection, unread.
  void DispatchEvent(xcb_generic_event_t* event);
  // Keeps cairo's device of this connection, to finish it before the connection closes.
  void KeepCairoDevice(cairo_surface_t* surface);
  uint32_t KeysymOf(uint8_t keycode, uint16_t state);
  uint32_t CharacterOf(uint8_t keycode, uint16_t state);

  xcb_connection_t* m_conn = nullptr;
  xcb_screen_t* m_screen = nullptr;
  std::map<xcb_window_t, X11Window*> m_windows;
  X11Window* m_pointerWindow = nullptr;
  std::set<uint8_t> m_keysDown;
  // The pump's figures: handling one queued event, and one read from the socket.
  StepCost m_eventCost;
  StepCost m_readCost;
  // The CLIPBOARD selection, installed as the clipboard service while the connection is open.
  std::unique_ptr<X11Clipboard> m_clipboard;
  // Whether the last pump left work for the next one (WaitForEvents then does not wait), and
  // whether some of it waits for a window's hold another thread has.
  bool m_backlog = false;
  bool m_holdBusy = false;
  // Events taken from the connection that wait for their window's hold, oldest first: the
  // next pump handles them before any other.
  std::deque<xcb_generic_event_t*> m_heldBack;
  // Whether the socket got something since a read last found it empty: the pump reads it
  // only then (events xcb already took in while waiting for a reply are in its queue).
  std::unique_ptr<ReadableWatch> m_socket;
  // Windows of the layer's other kinds (the line edit), by X window; a fixed table, so that
  // the pump walks it without allocating.
  struct Sink {
    xcb_window_t window;
    x11::EventSink* sink;
    xcb_window_t holder;  // the window whose hold its events need
  };
  Sink m_sinks[x11::kMaxSinks] = {};
  x11::EventSink* FindSink(xcb_window_t window) const {
    for (const Sink& entry : m_sinks) {
      if (entry.sink != nullptr && entry.window == window) return entry.sink;
    }
    return nullptr;
  }
  bool HasSinks() const {
    for (const Sink& entry : m_sinks) {
      if (entry.sink != nullptr) return true;
    }
    return false;
  }
  // Offers a press in one of our windows to the sinks; true when one took it.
  bool OfferPress();
  // The holds the code an event reaches needs: its window's (a sink's: its holder's), and for
  // a press, which the sinks are offered first, theirs too.
  void HoldsFor(xcb_generic_event_t* event, EventHolds* holds) const;
  SetupLock* HoldOf(xcb_window_t window) const;
  void IdleSinks();

 private:
  Connection() = default;
  ~Connection() override;
  bool Init();

  static Connection* s_current;
  int32_t m_refs = 0;
  xcb_visualtype_t* m_visual = nullptr;
  std::map<std::string, xcb_atom_t> m_atoms;
  xcb_font_t m_cursorFont = 0;
  xcb_cursor_t m_cursors[7] = {};
  xcb_cursor_t m_blank = 0;
  xkb_context* m_xkbContext = nullptr;
  xkb_keymap* m_keymap = nullptr;
  xkb_state* m_xkbState = nullptr;
  CursorService* m_previousCursorService = nullptr;
  cairo_device_t* m_cairoDevice = nullptr;
  ClipboardService* m_previousClipboardService = nullptr;
};

Connection* Connection::s_current = nullptr;

class X11Window : public WindowPort {
 public:
  X11Window(Connection* connection, WindowOwner* owner) : m_conn(connection), m_owner(owner) {}
  ~X11Window() override;

  bool CreateChild(xcb_window_t parent, int32_t x, int32_t y, int32_t width, int32_t height);
  bool CreateTopLevel(const TopLevelSpec& spec);

  // --- WindowPort ---
  uintptr_t Handle() const override { return m_gone ? 0 : m_window; }
  void InvalidateArea(int32_t x, int32_t y, int32_t width, int32_t height) override;
  void Present(const Canvas& from, int32_t sx, int32_t sy, int32_t width, int32_t height,
               int32_t dx, int32_t dy) override;
  void SetCapture() override {}  // the implicit grab holds the pointer while a button is down
  void ReleaseCapture() override {}
  void WarpPointer(int32_t x, int32_t y) override;
  void SetPointerHidden(bool hidden) override;
  bool PointerPosition(int32_t* x, int32_t* y) override;
  void Resize(int32_t width, int32_t height) override;
  void Show() override;
  void Hide() override;

  // --- the pump's side ---
  void Translate(xcb_generic_event_t* generic);
  // Delivers the area invalidated since the last paint.
  void PaintInvalid();
  bool HasInvalidArea() const { return m_invalid && !m_gone; }
  // The pixels a paint of the invalid area, or of the whole window, covers (at least a
  // 64 x 64 area: a small paint has costs of its own).
  double PaintPixels(bool whole) const {
    const int64_t width =
        whole ? m_width : std::clamp(m_invalidX1, 0, m_width) - std::clamp(m_invalidX0, 0, m_width);
    const int64_t height =
        whole ? m_height
              : std::clamp(m_invalidY1, 0, m_height) - std::clamp(m_invalidY0, 0, m_height);
    return static_cast<double>(std::max<int64_t>(width * height, 64 * 64));
  }
  WindowOwner* Owner() const { return m_owner; }
  // The pump's figures for this window's idle step and its paints (per million pixels), and
  // whether a step did not fit into the last pump (then it goes before the next pump's
  // events).
  StepCost m_idleCost;
  StepCost m_paintRate;
  bool m_owesWork = false;
  uint64_t m_idledInPump = 0;
  // What the owner's code needs held (SetWindowHold); null: nothing.
  SetupLock* m_hold = nullptr;
  void SetCursorShape(xcb_cursor_t cursor);

 private:
  void Deliver(const Event& event) {
    if (m_owner != nullptr) m_owner->HandleEvent(event);
  }
  void Register(xcb_window_t window, int32_t width, int32_t height, uint32_t eventMask);
  void HandleClientMessage(const xcb_client_message_event_t* message);
  void FinishXdndDrop(const xcb_selection_notify_event_t* notify);

  Connection* m_conn;
  WindowOwner* m_owner;
  xcb_window_t m_window = 0;
  bool m_gone = false;
  bool m_pointerHidden = false;
  cairo_surface_t* m_surface = nullptr;
  int32_t m_width = 0;
  int32_t m_height = 0;
  int32_t m_x = 0;
  int32_t m_y = 0;
  bool m_invalid = false;
  int32_t m_invalidX0 = 0, m_invalidY0 = 0, m_invalidX1 = 0, m_invalidY1 = 0;
  DoubleClickDetector m_doubleClick;
  uint32_t m_buttons = 0;
  // An XDND drag over this window: its source, and where it is.
  xcb_window_t m_xdndSource = 0;
  int32_t m_xdndX = 0;
  int32_t m_xdndY = 0;
  // The window this one is a dialog of (0 for none), and whether this one is mapped.
  xcb_window_t m_transientFor = 0;
  bool m_mapped = false;
};

// --- the connection ---

Connection* Connection::Acquire() {
  if (s_current == nullptr) {
    auto* connection = new Connection();
    if (!connection->Init()) {
      delete connection;
      return nullptr;
    }
    s_current = connection;
  }
  ++s_current->m_refs;
  return s_current;
}

void Connection::ReleaseRef() {
  if (--m_refs > 0) return;
  s_current = nullptr;
  delete this;
}

bool Connection::Init() {
  int screenNumber = 0;
  m_conn = xcb_connect(nullptr, &screenNumber);
  if (m_conn == nullptr || xcb_connection_has_error(m_conn) != 0) return false;
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_conn));
  for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
  if (screens.rem == 0) return false;
  m_screen = screens.data;
  for (xcb_depth_iterator_t depths = xcb_screen_allowed_depths_iterator(m_screen);
       depths.rem > 0 && m_visual == nullptr; xcb_depth_next(&depths)) {
    for (xcb_visualtype_iterator_t visuals = xcb_depth_visuals_iterator(depths.data);
         visuals.rem > 0; xcb_visualtype_next(&visuals)) {
      if (visuals.data->visual_id == m_screen->root_visual) {
        m_visual = visuals.data;
        break;
      }
    }
  }
  if (m_visual == nullptr) return false;
  m_xkbContext = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  if (m_xkbContext != nullptr &&
      xkb_x11_setup_xkb_extension(
          m_conn, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
          XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr) != 0) {
    const int32_t device = xkb_x11_get_core_keyboard_device_id(m_conn);
    if (device >= 0) {
      m_keymap =
          xkb_x11_keymap_new_from_device(m_xkbContext, m_conn, device, XKB_KEYMAP_COMPILE_NO_FLAGS);
    }
    if (m_keymap != nullptr) m_xkbState = xkb_state_new(m_keymap);
  }
  m_socket = std::make_unique<ReadableWatch>(xcb_get_file_descriptor(m_conn));
  m_previousCursorService = SetCursorService(this);
  m_clipboard = std::make_unique<X11Clipboard>(m_conn, m_screen->root);
  m_previousClipboardService = SetClipboardService(m_clipboard.get());
  return true;
}

Connection::~Connection() {
  for (xcb_generic_event_t* event : m_heldBack) free(event);
  m_socket.reset();  // its thread polls the socket, which closes below
  // cairo keeps its state of an xcb connection under the connection's address: unless it is
  // finished here, a later connection at the same address would meet the stale state.
  if (m_cairoDevice != nullptr) {
    cairo_device_finish(m_cairoDevice);
    cairo_device_destroy(m_cairoDevice);
  }
  SetCursorService(m_previousCursorService == this ? nullptr : m_previousCursorService);
  if (m_clipboard != nullptr) {
    // Requests still open get no answer: their windows are gone.
    if (CurrentClipboardService() == m_clipboard.get())
      SetClipboardService(m_previousClipboardService);
    m_clipboard.reset();
  }
  if (m_xkbState != nullptr) xkb_state_unref(m_xkbState);
  if (m_keymap != nullptr) xkb_keymap_unref(m_keymap);
  if (m_xkbContext != nullptr) xkb_context_unref(m_xkbContext);
  if (m_conn != nullptr) {
    for (xcb_cursor_t cursor : m_cursors) {
      if (cursor != 0) xcb_free_cursor(m_conn, cursor);
    }
    if (m_blank != 0) xcb_free_cursor(m_conn, m_blank);
    if (m_cursorFont != 0) xcb_close_font(m_conn, m_cursorFont);
    xcb_disconnect(m_conn);
  }
}

xcb_atom_t Connection::Atom(const char* name) {
  auto found = m_atoms.find(name);
  if (found != m_atoms.end()) return found->second;
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      m_conn, xcb_intern_atom(m_conn, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t atom = reply != nullptr ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  free(reply);
  m_atoms[name] = atom;
  return atom;
}

void Connection::DispatchEvent(xcb_generic_event_t* event) {
  switch (event->response_type & 0x7f) {
    case 0:
      return;
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE:
      m_clipboard->NoteTime(reinterpret_cast<xcb_key_press_event_t*>(event)->time);
      break;
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE:
      m_clipboard->NoteTime(reinterpret_cast<xcb_button_press_event_t*>(event)->time);
      break;
    default:
      if (m_clipboard->HandleEvent(event)) return;
      break;
  }
  const xcb_window_t window = EventWindow(event);
  if (x11::EventSink* sink = FindSink(window)) {
    sink->HandleEvent(event);
    return;
  }
  auto found = m_windows.find(window);
  if (found == m_windows.end()) return;
  if ((event->response_type & 0x7f) == XCB_BUTTON_PRESS) {
    const uint8_t button = reinterpret_cast<xcb_button_press_event_t*>(event)->detail;
    if ((button == 1 || button == 3) && OfferPress()) return;
    found = m_windows.find(window);  // a sink may have closed windows meanwhile
    if (found == m_windows.end()) return;
  }
  found->second->Translate(event);
}

bool Connection::OfferPress() {
  for (Sink& entry : m_sinks) {
    x11::EventSink* sink = entry.sink;
    if (sink != nullptr && sink->PressElsewhere()) return true;
  }
  return false;
}

SetupLock* Connection::HoldOf(xcb_window_t window) const {
  for (const Sink& entry : m_sinks) {
    if (entry.sink != nullptr && entry.window == window) window = entry.holder;
  }
  auto found = m_windows.find(window);
  return found != m_windows.end() ? found->second->m_hold : nullptr;
}

void Connection::HoldsFor(xcb_generic_event_t* event, EventHolds* holds) const {
  holds->Add(HoldOf(EventWindow(event)));
  if ((event->response_type & 0x7f) != XCB_BUTTON_PRESS) return;
  for (const Sink& entry : m_sinks) {
    if (entry.sink != nullptr) holds->Add(HoldOf(entry.window));
  }
}

void Connection::IdleSinks() {
  if (!HasSinks()) return;
  const int64_t now = NowMs();
  for (Sink& entry : m_sinks) {
    if (entry.sink != nullptr) entry.sink->Idle(now);
  }
}

void Connection::KeepCairoDevice(cairo_surface_t* surface) {
  cairo_device_t* device = cairo_surface_get_device(surface);
  if (m_cairoDevice == nullptr && device != nullptr) m_cairoDevice = cairo_device_reference(device);
}

xcb_cursor_t Connection::BlankCursor() {
  if (m_blank == 0) {
    const xcb_pixmap_t pixmap = xcb_generate_id(m_conn);
    xcb_create_pixmap(m_conn, 1, pixmap, m_screen->root, 1, 1);
    m_blank = xcb_generate_id(m_conn);
    xcb_create_cursor(m_conn, m_blank, pixmap, pixmap, 0, 0, 0, 0, 0, 0, 0, 0);
    xcb_free_pixmap(m_conn, pixmap);
  }
  return m_blank;
}

void Connection::SetCursor(int32_t index) {
  if (m_pointerWindow == nullptr || index < 0 || index > 8) return;
  if (index >= 7) {
    m_pointerWindow->SetCursorShape(BlankCursor());
    return;
  }
  if (m_cursors[index] == 0) {
    if (m_cursorFont == 0) {
      m_cursorFont = xcb_generate_id(m_conn);
      xcb_open_font(m_conn, m_cursorFont, 6, "cursor");
    }
    m_cursors[index] = xcb_generate_id(m_conn);
    const uint16_t glyph = kCursorGlyphs[index];
    xcb_create_glyph_cursor(m_conn, m_cursors[index], m_cursorFont, m_cursorFont, glyph,
                            static_cast<uint16_t>(glyph + 1), 0, 0, 0, 0xffff, 0xffff, 0xffff);
  }
  m_pointerWindow->SetCursorShape(m_cursors[index]);
}

void Connection::ShowPointer() {
  if (m_pointerWindow != nullptr) m_pointerWindow->SetPointerHidden(false);
}

bool Connection::PointerPosition(int32_t* x, int32_t* y) {
  xcb_query_pointer_reply_t* reply =
      xcb_query_pointer_reply(m_conn, xcb_query_pointer(m_conn, m_screen->root), nullptr);
  if (reply == nullptr) return false;
  *x = reply->root_x;
  *y = reply->root_y;
  free(reply);
  return true;
}

uint32_t Connection::KeysymOf(uint8_t keycode, uint16_t state) {
  if (m_xkbState == nullptr) return 0;
  xkb_state_update_mask(m_xkbState, state & 0xff, 0, 0, 0, 0, (state >> 13) & 3);
  return xkb_state_key_get_one_sym(m_xkbState, keycode);
}

uint32_t Connection::CharacterOf(uint8_t keycode, uint16_t state) {
  if (m_xkbState == nullptr) return 0;
  xkb_state_update_mask(m_xkbState, state & 0xff, 0, 0, 0, 0, (state >> 13) & 3);
  return xkb_state_key_get_utf32(m_xkbState, keycode);
}

// --- windows ---

constexpr uint32_t kInputMask =
    XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
    XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE |
    XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_FOCUS_CHANGE | XCB_EVENT_MASK_ENTER_WINDOW;

void X11Window::Register(xcb_window_t window, int32_t width, int32_t height, uint32_t) {
  m_window = window;
  m_width = width;
  m_height = height;
  m_surface = cairo_xcb_surface_create(m_conn->m_conn, window, m_conn->Visual(), std::max(width, 1),
                                       std::max(height, 1));
  m_conn->KeepCairoDevice(m_surface);
  m_conn->m_windows[window] = this;
  // Files from other programs come in through XDND (version 5).
  const uint32_t version = 5;
  xcb_change_property(m_conn->m_conn, XCB_PROP_MODE_REPLACE, window, m_conn->Atom("XdndAware"),
                      XCB_ATOM_ATOM, 32, 1, &version);
}

bool X11Window::CreateChild(xcb_window_t parent, int32_t x, int32_t y, int32_t width,
                            int32_t height) {
  xcb_connection_t* conn = m_conn->m_conn;
  // A parent that does not exist fails here, on our connection, not in the host.
  xcb_get_geometry_reply_t* geometry =
      xcb_get_geometry_reply(conn, xcb_get_geometry(conn, parent), nullptr);
  if (geometry == nullptr) return false;
  free(geometry);
  width = std::clamp(width, 1, 32767);
  height = std::clamp(height, 1, 32767);
  const xcb_window_t window = xcb_generate_id(conn);
  const uint32_t values[] = {kInputMask};
  xcb_void_cookie_t cookie = xcb_create_window_checked(
      conn, XCB_COPY_FROM_PARENT, window, parent,
      static_cast<int16_t>(std::clamp(x, -32768, 32767)),
      static_cast<int16_t>(std::clamp(y, -32768, 32767)), static_cast<uint16_t>(width),
      static_cast<uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
      m_conn->m_screen->root_visual, XCB_CW_EVENT_MASK, values);
  if (xcb_generic_error_t* error = xcb_request_check(conn, cookie)) {
    free(error);
    return false;
  }
  Register(window, width, height, kInputMask);
  // Some hosts look for "_XEventProc" on an embedded window and call the function it names
  // on their window thread for every event of the window: it pumps our own connection.
  const uintptr_t proc = reinterpret_cast<uintptr_t>(&PumpFromHost);
  const uint32_t words[2] = {static_cast<uint32_t>(proc),
                             static_cast<uint32_t>(static_cast<uint64_t>(proc) >> 32)};
  const xcb_atom_t atom = m_conn->Atom("_XEventProc");
  if (atom != XCB_ATOM_NONE) {
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, window, atom, atom, 32,
                        sizeof(void*) / sizeof(uint32_t), words);
  }
  xcb_map_window(conn, window);
  xcb_flush(conn);
  return true;
}

bool X11Window::CreateTopLevel(const TopLevelSpec& spec) {
  xcb_connection_t* conn = m_conn->m_conn;
  xcb_screen_t* screen = m_conn->m_screen;
  const int32_t width = std::clamp(spec.width, 1, 32767);
  const int32_t height = std::clamp(spec.height, 1, 32767);
  // Without a frame of known size, the window is centred by its client size.
  m_x = (screen->width_in_pixels - width) / 2;
  m_y = (screen->height_in_pixels - height) / 2;
  const xcb_window_t window = xcb_generate_id(conn);
  const uint32_t values[] = {spec.popup ? 1u : 0u, kInputMask};
  xcb_create_window(conn, XCB_COPY_FROM_PARENT, window, screen->root, static_cast<int16_t>(m_x),
                    static_cast<int16_t>(m_y), static_cast<uint16_t>(width),
                    static_cast<uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen->root_visual, XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
  xcb_change_property(conn, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                      static_cast<uint32_t>(spec.title.size()), spec.title.data());
  xcb_change_property(conn, XCB_PROP_MODE_REPLACE, window, m_conn->Atom("_NET_WM_NAME"),
                      m_conn->Atom("UTF8_STRING"), 8, static_cast<uint32_t>(spec.title.size()),
                      spec.title.data());
  std::string wmClass = spec.className;
  wmClass.push_back('\0');
  wmClass += spec.className;
  wmClass.push_back('\0');
  xcb_change_property(conn, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                      static_cast<uint32_t>(wmClass.size()), wmClass.data());
  if (spec.icon.size() > 2) {
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, window, m_conn->Atom("_NET_WM_ICON"),
                        XCB_ATOM_CARDINAL, 32, static_cast<uint32_t>(spec.icon.size()),
                        spec.icon.data());
  }
  const xcb_atom_t deleteWindow = m_conn->Atom("WM_DELETE_WINDOW");
  xcb_change_property(conn, XCB_PROP_MODE_REPLACE, window, m_conn->Atom("WM_PROTOCOLS"),
                      XCB_ATOM_ATOM, 32, 1, &deleteWindow);
  if (spec.transientFor != 0) {
    const auto owner = static_cast<xcb_window_t>(spec.transientFor);
    m_transientFor = owner;
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_TRANSIENT_FOR,
                        XCB_ATOM_WINDOW, 32, 1, &owner);
    const xcb_atom_t dialog = m_conn->Atom("_NET_WM_WINDOW_TYPE_DIALOG");
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, window, m_conn->Atom("_NET_WM_WINDOW_TYPE"),
                        XCB_ATOM_ATOM, 32, 1, &dialog);
  }
  if (spec.fixedSize) {
    // WM_NORMAL_HINTS: position, minimum and maximum size given.
    uint32_t hints[18] = {};
    hints[0] = 4 | 16 | 32;
    hints[1] = static_cast<uint32_t>(m_x);
    hints[2] = static_cast<uint32_t>(m_y);
    hints[5] = hints[7] = static_cast<uint32_t>(width);
    hints[6] = hints[8] = static_cast<uint32_t>(height);
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS,
                        XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
    // Motif hints: the functions move, minimise (when asked) and close; no resize handles.
    const uint32_t motif[5] = {1, 4u | 32u | (spec.noMaximize ? 0u : 8u), 0, 0, 0};
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, window, m_conn->Atom("_MOTIF_WM_HINTS"),
                        m_conn->Atom("_MOTIF_WM_HINTS"), 32, 5, motif);
  }
  Register(window, width, height, kInputMask);
  if (spec.popup) Show();
  xcb_flush(conn);
  return true;
}

X11Window::~X11Window() {
  if (m_surface != nullptr) cairo_surface_destroy(m_surface);
  if (m_window != 0) {
    if (m_conn->m_pointerWindow == this) m_conn->m_pointerWindow = nullptr;
    m_conn->m_windows.erase(m_window);
    if (!m_gone) {
      // Checked, so that a window its parent already took away gives no error event.
      xcb_generic_error_t* error =
          xcb_request_check(m_conn->m_conn, xcb_destroy_window_checked(m_conn->m_conn, m_window));
      free(error);
    }
    xcb_flush(m_conn->m_conn);
  }
  m_conn->ReleaseRef();
}

void X11Window::InvalidateArea(int32_t x, int32_t y, int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return;
  if (!m_invalid) {
    m_invalid = true;
    m_invalidX0 = x;
    m_invalidY0 = y;
    m_invalidX1 = x + width;
    m_invalidY1 = y + height;
    return;
  }
  m_invalidX0 = std::min(m_invalidX0, x);
  m_invalidY0 = std::min(m_invalidY0, y);
  m_invalidX1 = std::max(m_invalidX1, x + width);
  m_invalidY1 = std::max(m_invalidY1, y + height);
}

void X11Window::PaintInvalid() {
  if (!m_invalid || m_gone) return;
  m_invalid = false;
  Event event;
  event.kind = Event::kExpose;
  event.x = m_invalidX0;
  event.y = m_invalidY0;
  event.width = m_invalidX1 - m_invalidX0;
  event.height = m_invalidY1 - m_invalidY0;
  Deliver(event);
}

void X11Window::Present(const Canvas& from, int32_t sx, int32_t sy, int32_t width, int32_t height,
                        int32_t dx, int32_t dy) {
  if (m_surface == nullptr || m_gone || width <= 0 || height <= 0) return;
  cairo_surface_flush(from.Surface());
  cairo_t* cr = cairo_create(m_surface);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, from.Surface(), dx - sx, dy - sy);
  cairo_rectangle(cr, dx, dy, width, height);
  cairo_fill(cr);
  cairo_destroy(cr);
  cairo_surface_flush(m_surface);
}

void X11Window::WarpPointer(int32_t x, int32_t y) {
  if (m_gone) return;
  xcb_warp_pointer(m_conn->m_conn, XCB_NONE, m_window, 0, 0, 0, 0, static_cast<int16_t>(x),
                   static_cast<int16_t>(y));
}

void X11Window::SetCursorShape(xcb_cursor_t cursor) {
  if (m_gone || m_pointerHidden) return;
  xcb_change_window_attributes(m_conn->m_conn, m_window, XCB_CW_CURSOR, &cursor);
}

void X11Window::SetPointerHidden(bool hidden) {
  if (m_gone || hidden == m_pointerHidden) return;
  const uint32_t cursor = hidden ? m_conn->BlankCursor() : XCB_NONE;
  xcb_change_window_attributes(m_conn->m_conn, m_window, XCB_CW_CURSOR, &cursor);
  m_pointerHidden = hidden;
}

bool X11Window::PointerPosition(int32_t* x, int32_t* y) {
  if (m_gone) return false;
  xcb_query_pointer_reply_t* reply =
      xcb_query_pointer_reply(m_conn->m_conn, xcb_query_pointer(m_conn->m_conn, m_window), nullptr);
  if (reply == nullptr) return false;
  *x = reply->win_x;
  *y = reply->win_y;
  free(reply);
  return true;
}

void X11Window::Resize(int32_t width, int32_t height) {
  if (m_gone) return;
  const uint32_t values[] = {static_cast<uint32_t>(std::clamp(width, 1, 32767)),
                             static_cast<uint32_t>(std::clamp(height, 1, 32767))};
  xcb_configure_window(m_conn->m_conn, m_window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                       values);
}

void X11Window::Show() {
  if (m_gone) return;
  xcb_map_window(m_conn->m_conn, m_window);
  m_mapped = true;
  const uint32_t above = XCB_STACK_MODE_ABOVE;
  xcb_configure_window(m_conn->m_conn, m_window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
  // A dialog stays above the window it belongs to: raising the owner raises its shown dialogs
  // after it (a window manager does so itself; without one nothing else would).
  for (const auto& [id, window] : m_conn->m_windows) {
    if (window != this && !window->m_gone && window->m_mapped &&
        window->m_transientFor == m_window) {
      xcb_configure_window(m_conn->m_conn, id, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    }
  }
  xcb_flush(m_conn->m_conn);
}

void X11Window::Hide() {
  if (m_gone) return;
  xcb_unmap_window(m_conn->m_conn, m_window);
  m_mapped = false;
  xcb_flush(m_conn->m_conn);
}

void X11Window::Translate(xcb_generic_event_t* generic) {
  Event event;
  switch (generic->response_type & 0x7f) {
    case XCB_EXPOSE: {
      auto* expose = reinterpret_cast<xcb_expose_event_t*>(generic);
      InvalidateArea(expose->x, expose->y, expose->width, expose->height);
      return;
    }
    case XCB_ENTER_NOTIFY:
      m_conn->m_pointerWindow = this;
      return;
    case XCB_MOTION_NOTIFY: {
      auto* motion = reinterpret_cast<xcb_motion_notify_event_t*>(generic);
      m_conn->m_pointerWindow = this;
      event.kind = Event::kMouseMove;
      event.x = motion->event_x;
      event.y = motion->event_y;
      event.modifiers = ModifiersFromState(motion->state);
      break;
    }
    case XCB_BUTTON_PRESS: {
      auto* press = reinterpret_cast<xcb_button_press_event_t*>(generic);
      event.x = press->event_x;
      event.y = press->event_y;
      event.modifiers = ModifiersFromState(press->state);
      if (press->detail == 4 || press->detail == 5) {
        event.kind = Event::kWheel;
        event.wheel = press->detail == 4 ? 120 : -120;
        break;
      }
      if (press->detail != 1 && press->detail != 3) return;
      event.button = press->detail;
      event.modifiers |= press->detail == 1 ? kModLeftButton : kModRightButton;
      event.kind = Event::kButtonDown;
      if (press->detail == 1 && m_doubleClick.Press(NowMs(), press->event_x, press->event_y))
        event.kind = Event::kDoubleClick;
      break;
    }
    case XCB_BUTTON_RELEASE: {
      auto* release = reinterpret_cast<xcb_button_release_event_t*>(generic);
      if (release->detail != 1 && release->detail != 3) return;
      event.kind = Event::kButtonUp;
      event.button = release->detail;
      event.x = release->event_x;
      event.y = release->event_y;
      event.modifiers = ModifiersFromState(release->state) &
                        ~(release->detail == 1 ? kModLeftButton : kModRightButton);
      break;
    }
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE: {
      auto* key = reinterpret_cast<xcb_key_press_event_t*>(generic);
      const bool down = (generic->response_type & 0x7f) == XCB_KEY_PRESS;
      event.kind = down ? Event::kKeyDown : Event::kKeyUp;
      event.key = KeysymToVirtualKey(m_conn->KeysymOf(key->detail, key->state));
      event.modifiers = ModifiersFromState(key->state);
      if (down) {
        event.repeat = !m_conn->m_keysDown.insert(key->detail).second;
      } else {
        m_conn->m_keysDown.erase(key->detail);
      }
      if (event.key != 0) Deliver(event);
      if (down) {
        const uint32_t character = m_conn->CharacterOf(key->detail, key->state);
        if (character >= 32 && character != 127) {
          Event text;
          text.kind = Event::kChar;
          text.character = character;
          text.modifiers = event.modifiers;
          Deliver(text);
        }
      }
      return;
    }
    case XCB_CONFIGURE_NOTIFY: {
      auto* configure = reinterpret_cast<xcb_configure_notify_event_t*>(generic);
      if (configure->width != m_width || configure->height != m_height) {
        m_width = configure->width;
        m_height = configure->height;
        if (m_surface != nullptr) cairo_xcb_surface_set_size(m_surface, m_width, m_height);
        Event resize;
        resize.kind = Event::kResize;
        resize.width = m_width;
        resize.height = m_height;
        Deliver(resize);
      }
      if (configure->x != m_x || configure->y != m_y) {
        m_x = configure->x;
        m_y = configure->y;
        event.kind = Event::kMove;
        event.x = m_x;
        event.y = m_y;
        break;
      }
      return;
    }
    case XCB_FOCUS_IN:
    case XCB_FOCUS_OUT:
      event.kind =
          (generic->response_type & 0x7f) == XCB_FOCUS_IN ? Event::kFocusIn : Event::kFocusOut;
      break;
    case XCB_DESTROY_NOTIFY:
      if (reinterpret_cast<xcb_destroy_notify_event_t*>(generic)->window != m_window) return;
      m_gone = true;
      event.kind = Event::kDestroyed;
      break;
    case XCB_CLIENT_MESSAGE:
      HandleClientMessage(reinterpret_cast<xcb_client_message_event_t*>(generic));
      return;
    case XCB_SELECTION_NOTIFY:
      FinishXdndDrop(reinterpret_cast<xcb_selection_notify_event_t*>(generic));
      return;
    default:
      return;
  }
  Deliver(event);
}

void X11Window::HandleClientMessage(const xcb_client_message_event_t* message) {
  if (message->format != 32) return;  // malformed: ignored
  const uint32_t* data = message->data.data32;
  xcb_connection_t* conn = m_conn->m_conn;
  if (message->type == m_conn->Atom("WM_PROTOCOLS")) {
    if (data[0] == m_conn->Atom("WM_DELETE_WINDOW")) {
      Event event;
      event.kind = Event::kCloseQuery;
      Deliver(event);
    }
    return;
  }
  auto reply = [&](const char* type, uint32_t flags, uint32_t action) {
    xcb_client_message_event_t answer = {};
    answer.response_type = XCB_CLIENT_MESSAGE;
    answer.format = 32;
    answer.window = m_xdndSource;
    answer.type = m_conn->Atom(type);
    answer.data.data32[0] = m_window;
    answer.data.data32[1] = flags;
    answer.data.data32[4] = action;
    xcb_send_event(conn, 0, m_xdndSource, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&answer));
  };
  if (message->type == m_conn->Atom("XdndEnter")) {
    m_xdndSource = data[0];
  } else if (message->type == m_conn->Atom("XdndPosition")) {
    if (data[0] != m_xdndSource || m_xdndSource == 0) return;
    // The pointer's root position, made relative to this window.
    xcb_translate_coordinates_reply_t* translated = xcb_translate_coordinates_reply(
        conn,
        xcb_translate_coordinates(conn, m_conn->m_screen->root, m_window,
                                  static_cast<int16_t>(data[2] >> 16),
                                  static_cast<int16_t>(data[2] & 0xffff)),
        nullptr);
    if (translated != nullptr) {
      m_xdndX = translated->dst_x;
      m_xdndY = translated->dst_y;
      free(translated);
    }
    reply("XdndStatus", 1, m_conn->Atom("XdndActionCopy"));
  } else if (message->type == m_conn->Atom("XdndLeave")) {
    if (data[0] == m_xdndSource) m_xdndSource = 0;
  } else if (message->type == m_conn->Atom("XdndDrop")) {
    if (data[0] != m_xdndSource || m_xdndSource == 0) return;
    xcb_convert_selection(conn, m_window, m_conn->Atom("XdndSelection"),
                          m_conn->Atom("text/uri-list"), m_conn->Atom("VELMORIN_DROP"), data[2]);
    xcb_flush(conn);
  }
}

void X11Window::FinishXdndDrop(const xcb_selection_notify_event_t* notify) {
  if (m_xdndSource == 0 || notify->property == XCB_ATOM_NONE) return;
  xcb_connection_t* conn = m_conn->m_conn;
  // At most 1 MiB of URI list.
  xcb_get_property_reply_t* property = xcb_get_property_reply(
      conn,
      xcb_get_property(conn, 1, m_window, notify->property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1u << 18),
      nullptr);
  Event event;
  event.kind = Event::kDropFiles;
  event.x = m_xdndX;
  event.y = m_xdndY;
  if (property != nullptr) {
    if (property->format == 8) {
      const auto* bytes = static_cast<const char*>(xcb_get_property_value(property));
      event.files = ParseUriList(
          std::string(bytes, static_cast<size_t>(xcb_get_property_value_length(property))));
    }
    free(property);
  }
  xcb_client_message_event_t finished = {};
  finished.response_type = XCB_CLIENT_MESSAGE;
  finished.format = 32;
  finished.window = m_xdndSource;
  finished.type = m_conn->Atom("XdndFinished");
  finished.data.data32[0] = m_window;
  finished.data.data32[1] = event.files.empty() ? 0 : 1;
  finished.data.data32[2] =
      event.files.empty() ? static_cast<xcb_atom_t>(XCB_ATOM_NONE) : m_conn->Atom("XdndActionCopy");
  xcb_send_event(conn, 0, m_xdndSource, XCB_EVENT_MASK_NO_EVENT,
                 reinterpret_cast<const char*>(&finished));
  m_xdndSource = 0;
  if (!event.files.empty()) Deliver(event);
}

xcb_window_t EventWindow(xcb_generic_event_t* event) {
  switch (event->response_type & 0x7f) {
    case XCB_EXPOSE:
      return reinterpret_cast<xcb_expose_event_t*>(event)->window;
    case XCB_ENTER_NOTIFY:
      return reinterpret_cast<xcb_enter_notify_event_t*>(event)->event;
    case XCB_MOTION_NOTIFY:
      return reinterpret_cast<xcb_motion_notify_event_t*>(event)->event;
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE:
      return reinterpret_cast<xcb_button_press_event_t*>(event)->event;
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE:
      return reinterpret_cast<xcb_key_press_event_t*>(event)->event;
    case XCB_CONFIGURE_NOTIFY:
      return reinterpret_cast<xcb_configure_notify_event_t*>(event)->window;
    case XCB_FOCUS_IN:
    case XCB_FOCUS_OUT:
      return reinterpret_cast<xcb_focus_in_event_t*>(event)->event;
    case XCB_DESTROY_NOTIFY:
      return reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window;
    case XCB_CLIENT_MESSAGE:
      return reinterpret_cast<xcb_client_message_event_t*>(event)->window;
    case XCB_SELECTION_NOTIFY:
      return reinterpret_cast<xcb_selection_notify_event_t*>(event)->requestor;
    default:
      return 0;
  }
}

}  // namespace

std::unique_ptr<WindowPort> CreateChildWindow(uintptr_t parent, int32_t width, int32_t height,
                                              WindowOwner* owner) {
  return CreateChildWindow(parent, 0, 0, width, height, owner);
}

std::unique_ptr<WindowPort> CreateChildWindow(uintptr_t parent, int32_t x, int32_t y, int32_t width,
                                              int32_t height, WindowOwner* owner) {
  if (parent == 0 || parent > 0xffffffffu) return nullptr;
  Connection* connection = Connection::Acquire();
  if (connection == nullptr) return nullptr;
  auto window = std::make_unique<X11Window>(connection, owner);
  if (!window->CreateChild(static_cast<xcb_window_t>(parent), x, y, width, height)) {
    return nullptr;
  }
  return window;
}

std::unique_ptr<WindowPort> CreateTopLevelWindow(const TopLevelSpec& spec, WindowOwner* owner) {
  Connection* connection = Connection::Acquire();
  if (connection == nullptr) return nullptr;
  auto window = std::make_unique<X11Window>(connection, owner);
  if (!window->CreateTopLevel(spec)) return nullptr;
  return window;
}

namespace {

// One pump: every step runs only when its recent cost fits into what is left of the budget;
// what does not fit waits for the next pump.
class PumpRun {
 public:
  PumpRun(Connection* connection, int32_t budgetMs)
      : m_connection(connection),
        m_deadline(PumpClock::now() + std::chrono::milliseconds(std::max(budgetMs, 0))),
        m_budgetMs(std::max(budgetMs, 0)) {
    static uint64_t pumpCount = 0;
    m_serial = ++pumpCount;
  }

  // Whether the pump's connection is still open (a handler may have closed the last window).
  bool Alive() const { return Connection::Current() == m_connection; }
  double LeftMs() const {
    return std::chrono::duration<double, std::milli>(m_deadline - PumpClock::now()).count();
  }

  // The idle steps and paints of the windows; with `owedOnly`, only of those that owe work
  // from the last pump.
  void StepWindows(bool owedOnly) {
    // The ids first, as a step may open or close windows: the usual few without allocating.
    constexpr size_t kFew = 8;
    std::array<xcb_window_t, kFew> few{};
    std::vector<xcb_window_t> more;
    size_t count = 0;
    for (const auto& entry : m_connection->m_windows) {
      if (owedOnly && !entry.second->m_owesWork) continue;
      if (count < kFew) {
        few[count] = entry.first;
      } else {
        more.push_back(entry.first);
      }
      ++count;
    }
    for (size_t i = 0; i < count; ++i) {
      const xcb_window_t id = i < kFew ? few[i] : more[i - kFew];
      X11Window* window = Find(id);
      if (window == nullptr) continue;
      window->m_owesWork = false;
      // The owner's code runs only while its hold is had; it waits for a later pump when not.
      if (!m_holds.Have(window->m_hold)) {
        window->m_owesWork = true;
        m_connection->m_backlog = true;
        m_connection->m_holdBusy = true;
        continue;
      }
      if (window->m_idledInPump != m_serial) {
        if (!Fits(window->m_idleCost.Expected(), &window->m_idleCost, window)) continue;
        window->m_idledInPump = m_serial;
        const PumpClock::time_point start = PumpClock::now();
        if (WindowOwner* owner = window->Owner()) owner->Idle();
        if (!Alive()) return;
        window = Find(id);
        if (window == nullptr) continue;
        window->m_idleCost.Record(SinceMs(start), m_budgetMs);
      }
      if (!window->HasInvalidArea()) continue;
      const double megapixels = window->PaintPixels(false) / 1e6;
      if (!Fits(window->m_paintRate.Expected() * megapixels, &window->m_paintRate, window))
        continue;
      const PumpClock::time_point start = PumpClock::now();
      window->PaintInvalid();
      if (!Alive()) return;
      if ((window = Find(id)) != nullptr)
        window->m_paintRate.Record(SinceMs(start) / megapixels, m_budgetMs / megapixels);
    }
  }

  // Queued events while they fit, leaving room for the windows' steps (at most half the
  // budget, so that events go on even beside a window whose paint is slow).
  int32_t HandleEvents() {
    xcb_connection_t* conn = m_connection->m_conn;
    int32_t handled = 0;
    while (true) {
      if (NoRoomFor(m_connection->m_eventCost.Expected())) {
        m_connection->m_eventCost.Skipped();
        m_connection->m_backlog = true;  // events may wait in xcb's queue
        break;
      }
      xcb_generic_event_t* event = nullptr;
      if (!m_connection->m_heldBack.empty()) {
        event = m_connection->m_heldBack.front();
        m_connection->m_heldBack.pop_front();
      } else {
        event = xcb_poll_for_queued_event(conn);
      }
      if (event == nullptr) {
        // Nothing came since a read last found the socket empty: no read.
        if (!m_connection->m_socket->Readable()) break;
        // A read takes what the socket holds (and parses it): it too must fit.
        if (NoRoomFor(m_connection->m_readCost.Expected())) {
          m_connection->m_readCost.Skipped();
          m_connection->m_backlog = true;
          break;
        }
        const PumpClock::time_point start = PumpClock::now();
        event = xcb_poll_for_event(conn);
        m_connection->m_readCost.Record(SinceMs(start), m_budgetMs);
        if (event == nullptr) {
          m_connection->m_socket->Drained();
          break;
        }
      }
      EventHolds needed;
      m_connection->HoldsFor(event, &needed);
      if (!std::all_of(needed.holds, needed.holds + needed.count,
                       [this](SetupLock* hold) { return m_holds.Have(hold); })) {
        // The code the event reaches is held by another thread: it waits, and the events
        // after it behind it, for a later pump.
        m_connection->m_heldBack.push_front(event);
        m_connection->m_backlog = true;
        m_connection->m_holdBusy = true;
        break;
      }
      const PumpClock::time_point start = PumpClock::now();
      ++handled;
      if (!Dispatch(event)) return handled;
      m_connection->m_eventCost.Record(SinceMs(start), m_budgetMs);
    }
    return handled;
  }

  // Handles one event; false when the connection closed meanwhile.
  bool Dispatch(xcb_generic_event_t* event) {
    m_connection->DispatchEvent(event);
    free(event);
    return Alive();
  }

 private:
  // Whether a step of HandleEvents expected to take that long leaves too little of the budget
  // for the windows' steps (what they cost lately, at most half the budget). That share is
  // summed up only when the rest of the budget does not hold half of it anyway.
  bool NoRoomFor(double expectedMs) {
    const double left = LeftMs();
    if (left >= expectedMs + m_budgetMs * 0.5) return false;
    if (m_reserveMs < 0.0) {
      double reserve = 0.0;
      for (const auto& entry : m_connection->m_windows) {
        const X11Window* window = entry.second;
        reserve += window->m_idleCost.Expected() +
                   window->m_paintRate.Expected() * window->PaintPixels(true) / 1e6;
      }
      m_reserveMs = std::min(reserve, m_budgetMs * 0.5);
    }
    return left < expectedMs + m_reserveMs;
  }
  static double SinceMs(PumpClock::time_point start) {
    return std::chrono::duration<double, std::milli>(PumpClock::now() - start).count();
  }
  X11Window* Find(xcb_window_t id) const {
    auto found = m_connection->m_windows.find(id);
    return found == m_connection->m_windows.end() ? nullptr : found->second;
  }
  // Whether a step expected to take that long fits; one that does not is owed to the next
  // pump.
  bool Fits(double expectedMs, StepCost* cost, X11Window* window) {
    if (LeftMs() >= expectedMs) return true;
    cost->Skipped();
    window->m_owesWork = true;
    m_connection->m_backlog = true;
    return false;
  }

  Connection* m_connection;
  PumpClock::time_point m_deadline;
  double m_budgetMs;
  uint64_t m_serial = 0;
  double m_reserveMs = -1.0;  // the windows' share, once summed (HandleEvents)
  PumpHolds m_holds;
};

}  // namespace

int32_t Pump(int32_t budgetMs) {
  // Work posted from other threads runs first, whether or not a window is open.
  RunPostedTasks();
  Connection* connection = Connection::Current();
  if (connection == nullptr) return 0;
  PumpRun run(connection, budgetMs);
  // A window owes work only when the last pump left a backlog (which its step set).
  const bool owed = connection->m_backlog;
  connection->m_backlog = false;
  connection->m_holdBusy = false;
  // First the window steps the last pump could not fit, then queued events, then every
  // window's idle step and paint.
  if (owed) run.StepWindows(true);
  if (!run.Alive()) return 0;
  const int32_t handled = run.HandleEvents();
  if (!run.Alive()) return handled;
  // Pastes whose answer came or whose time ran out.
  connection->m_clipboard->DeliverAnswers();
  if (!run.Alive()) return handled;
  connection->IdleSinks();
  if (!run.Alive()) return handled;
  run.StepWindows(false);
  if (run.Alive()) xcb_flush(connection->m_conn);
  return handled;
}

bool WaitForEvents(int32_t timeoutMs) {
  Connection* connection = Connection::Current();
  if (connection == nullptr) return false;
  if (connection->m_backlog) {
    // Work that waits for a hold another thread has: a short nap, not a spin, until it may.
    if (!connection->m_holdBusy) return true;
    timeoutMs = std::min(timeoutMs, 2);
  }
  // An open line edit blinks its caret: the loop comes back in time for it.
  if (connection->HasSinks()) timeoutMs = std::min(timeoutMs, 100);
  xcb_flush(connection->m_conn);
  // A task posted from another thread wakes the wait too.
  pollfd fds[2] = {{xcb_get_file_descriptor(connection->m_conn), POLLIN, 0},
                   {WakeDescriptor(), POLLIN, 0}};
  const bool woken = poll(fds, fds[1].fd >= 0 ? 2 : 1, std::max(timeoutMs, 0)) > 0;
  // The pump after this wait reads what woke it, whether or not the watch saw it yet.
  if (woken && fds[0].revents != 0) connection->m_socket->MarkReadable();
  return woken;
}

bool IsConnected() { return Connection::Current() != nullptr; }

bool SetWindowHold(uintptr_t window, SetupLock* hold) {
  Connection* connection = Connection::Current();
  if (connection == nullptr || window > 0xffffffffu) return false;
  auto found = connection->m_windows.find(static_cast<xcb_window_t>(window));
  if (found == connection->m_windows.end()) return false;
  found->second->m_hold = hold;
  return true;
}

WindowHoldsLetGo::WindowHoldsLetGo() {
  Connection* connection = Connection::Current();
  if (connection == nullptr) return;
  for (const auto& entry : connection->m_windows) {
    SetupLock* hold = entry.second->m_hold;
    if (hold == nullptr || std::any_of(m_let.begin(), m_let.end(),
                                       [hold](const Let& let) { return let.hold == hold; })) {
      continue;
    }
    const uint64_t waitEnds = hold->WaitEnds();
    const int32_t levels = hold->LetGo();
    if (levels > 0) m_let.push_back({hold, levels, waitEnds});
  }
}

WindowHoldsLetGo::~WindowHoldsLetGo() {
  for (auto let = m_let.rbegin(); let != m_let.rend(); ++let) let->hold->Retake(let->levels);
}

bool WindowHoldsLetGo::Ended() const {
  return std::any_of(m_let.begin(), m_let.end(), [](const Let& let) {
    return let.hold->Ended() || let.hold->WaitEnds() != let.waitEnds;
  });
}

bool GrabPointer(uintptr_t window) {
  Connection* connection = Connection::Current();
  if (connection == nullptr || window == 0 || window > 0xffffffffu) return false;
  xcb_connection_t* conn = connection->m_conn;
  const uint16_t mask =
      XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION;
  xcb_grab_pointer_reply_t* reply = xcb_grab_pointer_reply(
      conn,
      xcb_grab_pointer(conn, 0, static_cast<xcb_window_t>(window), mask, XCB_GRAB_MODE_ASYNC,
                       XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
      nullptr);
  const bool grabbed = reply != nullptr && reply->status == XCB_GRAB_STATUS_SUCCESS;
  free(reply);
  return grabbed;
}

void UngrabPointer() {
  Connection* connection = Connection::Current();
  if (connection == nullptr) return;
  xcb_ungrab_pointer(connection->m_conn, XCB_CURRENT_TIME);
  xcb_flush(connection->m_conn);
}

bool ScreenPixelAtPointer(uint32_t* rgb) {
  Connection* connection = Connection::Acquire();
  if (connection == nullptr) return false;
  xcb_connection_t* conn = connection->m_conn;
  const xcb_window_t root = connection->m_screen->root;
  bool read = false;
  xcb_query_pointer_reply_t* pointer =
      xcb_query_pointer_reply(conn, xcb_query_pointer(conn, root), nullptr);
  if (pointer != nullptr) {
    xcb_get_image_reply_t* image =
        xcb_get_image_reply(conn,
                            xcb_get_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, root, pointer->root_x,
                                          pointer->root_y, 1, 1, ~0u),
                            nullptr);
    // A 24- or 32-bit pixel: blue, green, red from the lowest byte up.
    if (image != nullptr && xcb_get_image_data_length(image) >= 4) {
      uint32_t pixel = 0;
      std::memcpy(&pixel, xcb_get_image_data(image), 4);
      *rgb = pixel & 0xffffffu;
      read = true;
    }
    free(image);
    free(pointer);
  }
  connection->ReleaseRef();
  return read;
}

namespace x11 {

bool AcquireConnection(ConnectionInfo* info) {
  Connection* connection = Connection::Acquire();
  if (connection == nullptr) return false;
  info->conn = connection->m_conn;
  info->screen = connection->m_screen;
  info->visual = connection->Visual();
  return true;
}

void ReleaseConnection() {
  if (Connection* connection = Connection::Current()) connection->ReleaseRef();
}

bool AddSink(xcb_window_t window, EventSink* sink, xcb_window_t holder) {
  Connection* connection = Connection::Current();
  if (connection == nullptr) return false;
  for (Connection::Sink& entry : connection->m_sinks) {
    if (entry.sink == nullptr) {
      entry = {window, sink, holder};
      return true;
    }
  }
  return false;
}

void RemoveSink(xcb_window_t window) {
  Connection* connection = Connection::Current();
  if (connection == nullptr) return;
  for (Connection::Sink& entry : connection->m_sinks) {
    if (entry.window == window) entry = {};
  }
}

uint32_t KeysymOf(uint8_t keycode, uint16_t state) {
  Connection* connection = Connection::Current();
  return connection != nullptr ? connection->KeysymOf(keycode, state) : 0;
}

uint32_t CharacterOf(uint8_t keycode, uint16_t state) {
  Connection* connection = Connection::Current();
  return connection != nullptr ? connection->CharacterOf(keycode, state) : 0;
}

void KeepCairoDevice(cairo_surface_t* surface) {
  if (Connection* connection = Connection::Current()) connection->KeepCairoDevice(surface);
}

}  // namespace x11

int32_t OpenWindowCount() {
  Connection* connection = Connection::Current();
  return connection ? static_cast<int32_t>(connection->m_windows.size()) : 0;
}

int32_t KeysymToVirtualKey(uint32_t sym) {
  if (sym >= 'a' && sym <= 'z') return static_cast<int32_t>(sym - 'a' + 'A');
  if ((sym >= 'A' && sym <= 'Z') || (sym >= '0' && sym <= '9')) return static_cast<int32_t>(sym);
  if (sym >= 0xffbe && sym <= 0xffd5) return static_cast<int32_t>(kKeyF1 + (sym - 0xffbe));
  if (sym >= 0xffb0 && sym <= 0xffb9) return static_cast<int32_t>(96 + (sym - 0xffb0));
  struct Pair {
    uint32_t sym;
    int32_t key;
  };
  static constexpr Pair kTable[] = {
      {0xff08, kKeyBack},   {0xff09, kKeyTab},   {0xff0d, kKeyReturn},  {0xff8d, kKeyReturn},
      {0xff1b, kKeyEscape}, {0x0020, kKeySpace}, {0xff51, kKeyLeft},    {0xff52, kKeyUp},
      {0xff53, kKeyRight},  {0xff54, kKeyDown},  {0xffff, kKeyDelete},  {0xff50, kKeyHome},
      {0xff57, kKeyEnd},    {0xff55, 33},        {0xff56, 34},          {0xff63, kKeyInsert},
      {0xffe1, kKeyShift},  {0xffe2, kKeyShift}, {0xffe3, kKeyControl}, {0xffe4, kKeyControl},
      {0xffe9, kKeyAlt},    {0xffea, kKeyAlt},   {0xffe7, kKeyAlt},     {0xffeb, kKeySuper},
      {0xffec, 92},         {0xff13, 19},        {0xffe5, 20},          {0xff61, 44},
      {0xffaa, 106},        {0xffab, 107},       {0xffad, 109},         {0xffae, 110},
      {0xffaf, 111},        {0x002d, 189},       {0x003d, 187},         {0x002c, 188},
      {0x002e, 190},        {0x002f, 191},       {0x003b, 186},         {0x0027, 222},
      {0x005b, 219},        {0x005d, 221},       {0x005c, 220},         {0x0060, 192},
  };
  for (const Pair& pair : kTable) {
    if (pair.sym == sym) return pair.key;
  }
  return 0;
}

uint32_t ModifiersFromState(uint32_t state) {
  uint32_t modifiers = 0;
  if (state & XCB_MOD_MASK_SHIFT) modifiers |= kModShift;
  if (state & XCB_MOD_MASK_CONTROL) modifiers |= kModCtrl;
  if (state & XCB_MOD_MASK_1) modifiers |= kModAlt;
  if (state & XCB_MOD_MASK_4) modifiers |= kModSuper;
  if (state & XCB_BUTTON_MASK_1) modifiers |= kModLeftButton;
  if (state & XCB_BUTTON_MASK_3) modifiers |= kModRightButton;
  return modifiers;
}

bool DoubleClickDetector::Press(int64_t timeMs, int32_t x, int32_t y) {
  const bool isDouble = m_armed && timeMs - m_time <= kIntervalMs &&
                        std::abs(x - m_x) <= kDistance && std::abs(y - m_y) <= kDistance;
  m_armed = !isDouble;
  m_time = timeMs;
  m_x = x;
  m_y = y;
  return isDouble;
}

}  // namespace platform::gui

namespace platform::gui {

namespace {

// Whether the window says it takes XDND drops.
bool IsXdndAware(Connection* connection, xcb_window_t window) {
  xcb_get_property_reply_t* reply =
      xcb_get_property_reply(connection->m_conn,
                             xcb_get_property(connection->m_conn, 0, window,
                                              connection->Atom("XdndAware"), XCB_ATOM_ATOM, 0, 1),
                             nullptr);
  const bool aware = reply != nullptr && reply->value_len > 0;
  free(reply);
  return aware;
}

// The deepest XDND-aware window under the root point, or 0.
xcb_window_t TargetAt(Connection* connection, int16_t x, int16_t y) {
  xcb_window_t root = connection->m_screen->root;
  xcb_window_t current = root;
  xcb_window_t found = 0;
  for (int depth = 0; depth < 32; ++depth) {
    xcb_translate_coordinates_reply_t* reply = xcb_translate_coordinates_reply(
        connection->m_conn, xcb_translate_coordinates(connection->m_conn, root, current, x, y),
        nullptr);
    if (reply == nullptr) break;
    const xcb_window_t child = reply->child;
    free(reply);
    if (child == XCB_NONE) break;
    current = child;
    if (IsXdndAware(connection, current)) found = current;
  }
  return found;
}

void SendXdnd(Connection* connection, xcb_window_t target, const char* type, uint32_t source,
              uint32_t d1, uint32_t d2, uint32_t d3, uint32_t d4) {
  xcb_client_message_event_t message = {};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = target;
  message.type = connection->Atom(type);
  message.data.data32[0] = source;
  message.data.data32[1] = d1;
  message.data.data32[2] = d2;
  message.data.data32[3] = d3;
  message.data.data32[4] = d4;
  xcb_send_event(connection->m_conn, 0, target, XCB_EVENT_MASK_NO_EVENT,
                 reinterpret_cast<const char*>(&message));
}

}  // namespace

uint32_t CurrentButtons() {
  Connection* connection = Connection::Current();
  if (connection == nullptr) return 0;
  xcb_query_pointer_reply_t* reply = xcb_query_pointer_reply(
      connection->m_conn, xcb_query_pointer(connection->m_conn, connection->m_screen->root),
      nullptr);
  if (reply == nullptr) return 0;
  const uint32_t buttons = ModifiersFromState(reply->mask) & (kModLeftButton | kModRightButton);
  free(reply);
  return buttons;
}

DragOutcome RunFileDrag(const std::string& uriList, const DragDecision& decide, int32_t timeoutMs) {
  Connection* connection = Connection::Acquire();
  if (connection == nullptr) return DragOutcome::kCancelled;
  xcb_connection_t* conn = connection->m_conn;
  const xcb_window_t root = connection->m_screen->root;
  const xcb_window_t source = xcb_generate_id(conn);
  xcb_create_window(conn, XCB_COPY_FROM_PARENT, source, root, -1, -1, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
  const xcb_atom_t selection = connection->Atom("XdndSelection");
  const xcb_atom_t uriType = connection->Atom("text/uri-list");
  const xcb_atom_t copyAction = connection->Atom("XdndActionCopy");
  xcb_set_selection_owner(conn, source, selection, XCB_CURRENT_TIME);
  const uint16_t pointerMask =
      XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE;
  free(xcb_grab_pointer_reply(
      conn,
      xcb_grab_pointer(conn, 0, source, pointerMask, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC,
                       XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
      nullptr));
  free(xcb_grab_keyboard_reply(conn,
                               xcb_grab_keyboard(conn, 0, source, XCB_CURRENT_TIME,
                                                 XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                               nullptr));
  xcb_flush(conn);

  xcb_window_t target = 0;
  bool accepted = false;
  xcb_atom_t action = XCB_ATOM_NONE;
  bool dropped = false;
  bool finished = false;
  DragOutcome outcome = DragOutcome::kCancelled;
  int64_t deadline = NowMs() + timeoutMs;

  auto moveTo = [&](int16_t x, int16_t y, uint32_t time) {
    const xcb_window_t now = TargetAt(connection, x, y);
    if (now != target) {
      if (target != 0) SendXdnd(connection, target, "XdndLeave", source, 0, 0, 0, 0);
      target = now;
      accepted = false;
      if (target != 0) SendXdnd(connection, target, "XdndEnter", source, 5u << 24, uriType, 0, 0);
    }
    if (target != 0) {
      SendXdnd(connection, target, "XdndPosition", source, 0,
               (static_cast<uint32_t>(static_cast<uint16_t>(x)) << 16) | static_cast<uint16_t>(y),
               time, copyAction);
    }
    xcb_flush(conn);
  };
  {  // the drag starts where the pointer is
    xcb_query_pointer_reply_t* pointer =
        xcb_query_pointer_reply(conn, xcb_query_pointer(conn, root), nullptr);
    if (pointer != nullptr) {
      moveTo(pointer->root_x, pointer->root_y, XCB_CURRENT_TIME);
      free(pointer);
    }
  }

  while (!finished && NowMs() < deadline) {
    xcb_generic_event_t* event = xcb_poll_for_event(conn);
    if (event == nullptr) {
      if (xcb_connection_has_error(conn) != 0) break;
      xcb_flush(conn);  // what our own windows answered goes out before we wait
      pollfd fd = {xcb_get_file_descriptor(conn), POLLIN, 0};
      poll(&fd, 1, 10);
      continue;
    }
    const uint8_t type = event->response_type & 0x7f;
    DragStep step = DragStep::kContinue;
    if (type == XCB_MOTION_NOTIFY && !dropped) {
      auto* motion = reinterpret_cast<xcb_motion_notify_event_t*>(event);
      moveTo(motion->root_x, motion->root_y, motion->time);
      step = decide(false, ModifiersFromState(motion->state));
    } else if ((type == XCB_BUTTON_PRESS || type == XCB_BUTTON_RELEASE) && !dropped) {
      auto* button = reinterpret_cast<xcb_button_press_event_t*>(event);
      uint32_t buttons = ModifiersFromState(button->state);
      const uint32_t bit = button->detail == 1   ? kModLeftButton
                           : button->detail == 3 ? kModRightButton
                                                 : 0u;
      buttons = type == XCB_BUTTON_PRESS ? (buttons | bit) : (buttons & ~bit);
      step = decide(false, buttons);
    } else if (type == XCB_KEY_PRESS && !dropped) {
      auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
      const bool escape =
          KeysymToVirtualKey(connection->KeysymOf(key->detail, key->state)) == kKeyEscape;
      step = decide(escape, ModifiersFromState(key->state));
    } else if (type == XCB_CLIENT_MESSAGE) {
      auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
      if (message->window == source && message->format == 32) {
        if (message->type == connection->Atom("XdndStatus") && message->data.data32[0] == target) {
          accepted = (message->data.data32[1] & 1) != 0;
          action = message->data.data32[4];
        } else if (message->type == connection->Atom("XdndFinished") && dropped) {
          finished = true;
          const bool success = (message->data.data32[1] & 1) != 0;
          const xcb_atom_t done = message->data.data32[2];
          outcome = !success                                     ? DragOutcome::kCancelled
                    : done == connection->Atom("XdndActionMove") ? DragOutcome::kMoved
                                                                 : DragOutcome::kCopied;
        }
      } else {
        // A message for one of our windows (it may be the drop target).
        auto found = connection->m_windows.find(message->window);
        if (found != connection->m_windows.end()) found->second->Translate(event);
      }
    } else if (type == XCB_SELECTION_REQUEST &&
               reinterpret_cast<xcb_selection_request_event_t*>(event)->selection == selection) {
      auto* request = reinterpret_cast<xcb_selection_request_event_t*>(event);
      xcb_atom_t property = XCB_ATOM_NONE;
      if (request->target == uriType) {
        property = request->property != XCB_ATOM_NONE ? request->property : request->target;
        xcb_change_property(conn, XCB_PROP_MODE_REPLACE, request->requestor, property, uriType, 8,
                            static_cast<uint32_t>(uriList.size()), uriList.data());
      }
      SendSelectionNotify(conn, request, property);
    } else {
      connection->DispatchEvent(event);  // the clipboard, and our windows, go on meanwhile
    }
    free(event);
    if (step == DragStep::kCancel) {
      if (target != 0) SendXdnd(connection, target, "XdndLeave", source, 0, 0, 0, 0);
      break;
    }
    if (step == DragStep::kDrop) {
      if (target == 0 || !accepted) {
        if (target != 0) SendXdnd(connection, target, "XdndLeave", source, 0, 0, 0, 0);
        break;
      }
      SendXdnd(connection, target, "XdndDrop", source, 0, XCB_CURRENT_TIME, 0, 0);
      xcb_flush(conn);
      dropped = true;
      deadline = NowMs() + std::min(timeoutMs, 5000);  // the target answers or we give up
    }
  }
  (void)action;
  xcb_ungrab_pointer(conn, XCB_CURRENT_TIME);
  xcb_ungrab_keyboard(conn, XCB_CURRENT_TIME);
  xcb_destroy_window(conn, source);
  xcb_flush(conn);
  connection->ReleaseRef();
  return outcome;
}

}  // namespace platform::gui
