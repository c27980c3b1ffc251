// The line edit on X11: a bordered child window of the root's window, drawn with cairo and
// pango into a pixmap of its own and copied to the window. The caret blinks by filling its
// rectangle and copying the pixmap back over it: two plain requests, nothing allocated.
#include <cairo-xcb.h>
#include <pango/pangocairo.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/gui/clipboard.h"
#include "platform/gui/line_edit.h"
#include "platform/gui/text.h"
#include "platform/gui/window_port.h"
#include "platform/gui/x11_connection.h"
#include "platform/gui/x11_window.h"

namespace platform::gui {

namespace {

// With margins, text starts at x = 1 + 2 = 3 and an edit 100 wide has 100 - 2 - 4 = 94 pixels for
// it; without them it starts at 1 and has 98.
constexpr int32_t kMargin = 2;
constexpr int32_t kBorder = 1;
constexpr double kSelection[3] = {0.2, 0.4, 0.8};

// Input handlers only change m_text or clear m_drawn; the next Idle notices and repaints, so many
// changes between two pumps cost one drawing. The connection reaches the object through a plain
// pointer in its sink table, entered in Create and removed in the destructor.
class X11LineEdit : public LineEdit, public x11::EventSink {
 public:
  X11LineEdit(const LineEditSpec& spec, LineEditOwner* owner)
      : m_spec(spec), m_owner(owner), m_text(spec.limit) {}
  ~X11LineEdit() override;

  bool Create(xcb_window_t parent);

  // --- LineEdit ---
  uintptr_t Handle() const override { return m_window; }
  std::string Text(size_t maxBytes) const override { return CutUtf8(m_text.Text(), maxBytes); }
  void SetText(const std::string& text) override { m_text.SetText(text); }
  void SelectAll() override { m_text.SelectAll(); }
  void SetLimit(size_t characters) override { m_text.SetLimit(characters); }

  // --- x11::EventSink ---
  void HandleEvent(xcb_generic_event_t* event) override;
  bool PressElsewhere() override;
  void Idle(int64_t nowMs) override;

 private:
  void Key(const xcb_key_press_event_t* key);
  // Redraws the pixmap when the text changed and copies it to the window.
  void Repaint();
  void Present(int32_t x, int32_t y, int32_t width, int32_t height);
  void DrawCaret(bool visible);
  size_t OffsetAt(int32_t x) const;

  LineEditSpec m_spec;
  // Not owned. It is called without a null test, which CreateX11LineEdit makes beforehand, and has
  // to outlive the edit.
  LineEditOwner* m_owner;
  LineEditText m_text;
  x11::ConnectionInfo m_x;
  // Whether a connection reference is held that the destructor must give back.
  bool m_joined = false;
  xcb_window_t m_window = 0;
  xcb_pixmap_t m_pixmap = 0;
  xcb_gcontext_t m_gc = 0;
  cairo_surface_t* m_surface = nullptr;
  PangoContext* m_context = nullptr;
  PangoLayout* m_layout = nullptr;
  std::unique_ptr<TextFont> m_font;
  xcb_window_t m_previousFocus = XCB_NONE;
  uint32_t m_drawnRevision = 0;
  // False before the first drawing and after an expose: Idle then repaints even when the text is
  // unchanged.
  bool m_drawn = false;
  // Where the text starts in the window (it scrolls to keep the caret in view).
  int32_t m_textX = 0;
  int32_t m_textY = 0;
  // In window coordinates, as of the last Repaint; DrawCaret relies on it both to fill and to
  // erase.
  int32_t m_caretX = 0;
  bool m_selecting = false;
};

// Also cleans up after a Create that stopped halfway, so each handle is tested first. The cairo
// surface goes before the pixmap it draws on.
X11LineEdit::~X11LineEdit() {
  if (m_layout != nullptr) g_object_unref(m_layout);
  if (m_context != nullptr) g_object_unref(m_context);
  if (m_surface != nullptr) cairo_surface_destroy(m_surface);
  if (!m_joined) return;
  xcb_connection_t* conn = m_x.conn;
  if (m_window != 0) {
    // Removed before anything else of the window, so that no event or idle step reaches an object
    // being torn down.
    x11::RemoveSink(m_window);
    // The focus goes back where it was, unless it has moved on meanwhile.
    xcb_get_input_focus_reply_t* focus =
        xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr);
    const bool ours = focus != nullptr && focus->focus == m_window;
    free(focus);
    if (ours && m_previousFocus != XCB_NONE) {
      // Checked, because the earlier window may be gone or unmapped by now: the error is then
      // freed here and does not turn up among the events.
      free(xcb_request_check(conn, xcb_set_input_focus_checked(conn, XCB_INPUT_FOCUS_PARENT,
                                                               m_previousFocus, XCB_CURRENT_TIME)));
    }
    free(xcb_request_check(conn, xcb_destroy_window_checked(conn, m_window)));
  }
  if (m_gc != 0) xcb_free_gc(conn, m_gc);
  if (m_pixmap != 0) xcb_free_pixmap(conn, m_pixmap);
  xcb_flush(conn);
  // Must stay last: if this was the final reference the connection closes, and conn is no longer
  // valid.
  x11::ReleaseConnection();
}

// On false the object is left partly built, and its destructor releases what was obtained.
bool X11LineEdit::Create(xcb_window_t parent) {
  if (!x11::AcquireConnection(&m_x)) return false;
  m_joined = true;
  xcb_connection_t* conn = m_x.conn;
  // Only the success of this round trip matters: it shows that the parent exists before a child is
  // made in it.
  xcb_get_geometry_reply_t* geometry =
      xcb_get_geometry_reply(conn, xcb_get_geometry(conn, parent), nullptr);
  if (geometry == nullptr) return false;
  free(geometry);
  // X refuses a size of zero and carries sizes in 16 bits: 0 becomes 1, and 40000 becomes 32767.
  const int32_t width = std::clamp(m_spec.width, 1, 32767);
  const int32_t height = std::clamp(m_spec.height, 1, 32767);
  const xcb_window_t window = xcb_generate_id(conn);
  // BUTTON_MOTION reports movement only while a button is down, which is all that selecting by
  // dragging needs.
  const uint32_t mask = XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS |
                        XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_BUTTON_MOTION |
                        XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_FOCUS_CHANGE;
  // X reads the values in the order of the mask bits, so the background pixel comes before the
  // event mask.
  const uint32_t values[] = {m_x.screen->white_pixel, mask};
  if (xcb_generic_error_t* error = xcb_request_check(
          conn, xcb_create_window_checked(
                    conn, XCB_COPY_FROM_PARENT, window, parent, static_cast<int16_t>(m_spec.x),
                    static_cast<int16_t>(m_spec.y), static_cast<uint16_t>(width),
                    static_cast<uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    m_x.screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values))) {
    free(error);
    return false;
  }
  // Set only once the server has confirmed the window, so the destructor never destroys one that
  // was not created.
  m_window = window;
  // Its events need what its parent window's code needs held.
  if (!x11::AddSink(window, this, parent)) return false;
  m_spec.width = width;
  m_spec.height = height;
  m_pixmap = xcb_generate_id(conn);
  xcb_create_pixmap(conn, m_x.screen->root_depth, m_pixmap, window, static_cast<uint16_t>(width),
                    static_cast<uint16_t>(height));
  m_gc = xcb_generate_id(conn);
  // Black is what the caret is filled with. Graphics exposures are off, as otherwise every copy
  // from the pixmap would send back an event.
  const uint32_t gcValues[] = {m_x.screen->black_pixel, 0};
  xcb_create_gc(conn, m_gc, window, XCB_GC_FOREGROUND | XCB_GC_GRAPHICS_EXPOSURES, gcValues);
  m_surface = cairo_xcb_surface_create(conn, m_pixmap, m_x.visual, width, height);
  x11::KeepCairoDevice(m_surface);
  m_context = pango_font_map_create_context(pango_cairo_font_map_get_default());
  ConfigureTextContext(m_context);
  m_layout = pango_layout_new(m_context);
  m_font = TextFont::Create(m_spec.face.c_str(), m_spec.cellHeight, 0.0, false);
  if (m_font != nullptr) pango_layout_set_font_description(m_layout, m_font->Description());
  m_text.SetText(m_spec.text);

  // Mapping comes before the focus request, since X refuses the focus to a window that is not
  // viewable.
  xcb_map_window(conn, window);
  const uint32_t above = XCB_STACK_MODE_ABOVE;
  xcb_configure_window(conn, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
  // The keyboard focus comes here and goes back to the window that had it.
  xcb_get_input_focus_reply_t* focus =
      xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr);
  if (focus != nullptr) {
    m_previousFocus = focus->focus;
    free(focus);
  }
  // A refusal, for instance while the parent is unmapped, is dropped: the edit still opens,
  // without the focus.
  free(xcb_request_check(
      conn, xcb_set_input_focus_checked(conn, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME)));
  Repaint();
  xcb_flush(conn);
  return true;
}

// Turns a window x into a byte offset in the UTF-8 text. Pango gives the start of the cluster hit
// and how many characters to go past it. For a click on the right half of a two-byte letter at the
// start, index 0 and trailing 1 step to byte 1, then over that continuation byte to 2.
size_t X11LineEdit::OffsetAt(int32_t x) const {
  int index = 0;
  int trailing = 0;
  pango_layout_xy_to_index(m_layout, (x - m_textX) * PANGO_SCALE, 0, &index, &trailing);
  size_t offset = static_cast<size_t>(std::max(index, 0));
  const std::string& text = m_text.Text();
  for (; trailing > 0 && offset < text.size(); --trailing) {
    ++offset;
    while (offset < text.size() && (static_cast<unsigned char>(text[offset]) & 0xc0) == 0x80)
      ++offset;
  }
  return offset;
}

void X11LineEdit::Repaint() {
  if (m_surface == nullptr) return;
  m_drawnRevision = m_text.Revision();
  m_drawn = true;
  const std::string& text = m_text.Text();
  pango_layout_set_text(m_layout, text.c_str(), static_cast<int>(text.size()));
  PangoRectangle logical;
  pango_layout_get_pixel_extents(m_layout, nullptr, &logical);
  PangoRectangle caret;
  pango_layout_index_to_pos(m_layout, static_cast<int>(m_text.Caret()), &caret);
  const int32_t inner = m_spec.width - 2 * kBorder - (m_spec.noMargins ? 0 : 2 * kMargin);
  const int32_t left = kBorder + (m_spec.noMargins ? 0 : kMargin);
  // Pango positions are in 1/1024 pixel: 10240 is 10 pixels.
  const int32_t caretInText = caret.x / PANGO_SCALE;
  if (logical.width <= inner) {
    m_textX = m_spec.centred ? left + (inner - logical.width) / 2 : left;
  } else {
    // Scrolled just enough that the caret is inside.
    int32_t scroll = left - m_textX;
    // Starts from the previous scroll, so the text stays still while the caret moves inside the
    // view. With inner 94, text 200 wide, the caret at 150 and no scroll so far, the range 57 to
    // 150 gives 57; with left 3 the text starts at -54 and the caret stands at 96, the last inner
    // column.
    scroll = std::clamp(scroll, caretInText - inner + 1, caretInText);
    // The extra pixel leaves a column for the caret behind the last character: here the scroll may
    // reach 200 - 94 + 1 = 107.
    scroll = std::clamp(scroll, 0, logical.width - inner + 1);
    m_textX = left - scroll;
  }
  m_textY = (m_spec.height - logical.height) / 2;
  m_caretX = m_textX + caretInText;

  cairo_t* cr = cairo_create(m_surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_line_width(cr, 1);
  // A line one pixel wide centred on 0.5 covers exactly the first pixel row or column; on whole
  // coordinates it would blur over two.
  cairo_rectangle(cr, 0.5, 0.5, m_spec.width - 1, m_spec.height - 1);
  cairo_stroke(cr);
  // Keeps scrolled or overly tall text off the border.
  cairo_rectangle(cr, kBorder, kBorder, m_spec.width - 2 * kBorder, m_spec.height - 2 * kBorder);
  cairo_clip(cr);
  cairo_move_to(cr, m_textX, m_textY);
  pango_cairo_show_layout(cr, m_layout);
  if (m_text.HasSelection()) {
    // The selection in white on blue, over the text drawn in black.
    PangoRectangle from;
    PangoRectangle to;
    pango_layout_index_to_pos(m_layout, static_cast<int>(m_text.SelectionStart()), &from);
    pango_layout_index_to_pos(m_layout, static_cast<int>(m_text.SelectionEnd()), &to);
    const double x0 = m_textX + from.x / PANGO_SCALE;
    const double x1 = m_textX + to.x / PANGO_SCALE;
    cairo_rectangle(cr, x0, kBorder, x1 - x0, m_spec.height - 2 * kBorder);
    // Narrows the earlier clip, so the second, white drawing of the whole layout shows only inside
    // the selection.
    cairo_clip(cr);
    cairo_set_source_rgb(cr, kSelection[0], kSelection[1], kSelection[2]);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_move_to(cr, m_textX, m_textY);
    pango_cairo_show_layout(cr, m_layout);
  }
  cairo_destroy(cr);
  // Cairo's drawing must be issued before the copy, which bypasses cairo and would otherwise take
  // old pixels.
  cairo_surface_flush(m_surface);
  Present(0, 0, m_spec.width, m_spec.height);
  // The caret is drawn on the window alone, never into the pixmap, which is why copying from the
  // pixmap erases it.
  if (m_text.CaretVisible()) DrawCaret(true);
}

void X11LineEdit::Present(int32_t x, int32_t y, int32_t width, int32_t height) {
  xcb_copy_area(m_x.conn, m_pixmap, m_window, m_gc, static_cast<int16_t>(x),
                static_cast<int16_t>(y), static_cast<int16_t>(x), static_cast<int16_t>(y),
                static_cast<uint16_t>(width), static_cast<uint16_t>(height));
}

void X11LineEdit::DrawCaret(bool visible) {
  const int32_t top = kBorder + 1;
  const int32_t height = std::max(m_spec.height - 2 * top, 1);
  // A caret on or beyond the border is not drawn, so the frame stays whole.
  if (m_caretX < kBorder || m_caretX >= m_spec.width - kBorder) return;
  if (visible) {
    const xcb_rectangle_t rect = {static_cast<int16_t>(m_caretX), static_cast<int16_t>(top), 1,
                                  static_cast<uint16_t>(height)};
    xcb_poly_fill_rectangle(m_x.conn, m_window, m_gc, 1, &rect);
  } else {
    Present(m_caretX, top, 1, height);
  }
}

void X11LineEdit::Idle(int64_t nowMs) {
  if (!m_drawn || m_text.Revision() != m_drawnRevision) {
    Repaint();
    m_text.Blink(nowMs);
    return;
  }
  // With unchanged text, a blink touches only the caret's column; the pump flushes the request at
  // its end.
  if (m_text.Blink(nowMs)) DrawCaret(m_text.CaretVisible());
}

// True stops the connection from offering the press further or giving it to its window. The owner
// may destroy the edit in either call, so no member is used afterwards.
bool X11LineEdit::PressElsewhere() {
  if (m_spec.capturePresses) {
    m_owner->OnLineEditPressOutside();
    return true;
  }
  m_owner->OnLineEditFocusLost();
  return false;
}

void X11LineEdit::Key(const xcb_key_press_event_t* key) {
  const int32_t virtualKey = KeysymToVirtualKey(x11::KeysymOf(key->detail, key->state));
  const uint32_t modifiers = ModifiersFromState(key->state);
  // The owner is asked first about these three; when it declines, they go on to the text like
  // other keys.
  if (virtualKey == kKeyReturn || virtualKey == kKeyTab || virtualKey == kKeyEscape) {
    if (m_owner->OnLineEditKey(virtualKey)) return;  // the owner may have closed the edit
  }
  if (m_text.HandleKey(virtualKey, modifiers, CurrentClipboardService())) return;
  // An unhandled shortcut must not type its letter.
  if ((modifiers & (kModCtrl | kModAlt)) != 0) return;
  m_text.InsertCharacter(x11::CharacterOf(key->detail, key->state));
}

void X11LineEdit::HandleEvent(xcb_generic_event_t* event) {
  // The mask drops the top bit, which marks events sent by another client.
  switch (event->response_type & 0x7f) {
    case XCB_EXPOSE:
      m_drawn = false;
      return;
    case XCB_KEY_PRESS:
      Key(reinterpret_cast<xcb_key_press_event_t*>(event));
      return;
    case XCB_BUTTON_PRESS: {
      auto* press = reinterpret_cast<xcb_button_press_event_t*>(event);
      if (press->detail != 1) return;
      // With Shift the selection extends to the click instead of starting anew.
      m_text.SetCaret(OffsetAt(press->event_x), (press->state & XCB_MOD_MASK_SHIFT) != 0);
      m_selecting = true;
      return;
    }
    case XCB_MOTION_NOTIFY:
      if (m_selecting) {
        m_text.SetCaret(OffsetAt(reinterpret_cast<xcb_motion_notify_event_t*>(event)->event_x),
                        true);
      }
      return;
    case XCB_BUTTON_RELEASE:
      m_selecting = false;
      return;
    case XCB_FOCUS_OUT: {
      auto* focus = reinterpret_cast<xcb_focus_out_event_t*>(event);
      // Grabs and moves into our own window's inside are not a loss.
      if (focus->mode == XCB_NOTIFY_MODE_GRAB || focus->mode == XCB_NOTIFY_MODE_UNGRAB) return;
      if (focus->detail == XCB_NOTIFY_DETAIL_INFERIOR || focus->detail == XCB_NOTIFY_DETAIL_POINTER)
        return;
      // As with the other owner calls, the edit may be gone on return.
      m_owner->OnLineEditFocusLost();
      return;
    }
    default:
      return;
  }
}

}  // namespace

// Null for a missing owner, a parent that is not a 32-bit X id, or a failed Create, whose remains
// go with the unique_ptr.
std::unique_ptr<LineEdit> CreateX11LineEdit(uintptr_t parent, const LineEditSpec& spec,
                                            LineEditOwner* owner) {
  if (parent == 0 || parent > 0xffffffffu || owner == nullptr) return nullptr;
  auto edit = std::make_unique<X11LineEdit>(spec, owner);
  if (!edit->Create(static_cast<xcb_window_t>(parent))) return nullptr;
  return edit;
}

}  // namespace platform::gui
