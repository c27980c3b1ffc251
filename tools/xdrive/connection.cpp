/*
 * Drives an X display from outside, as a user would: it finds windows, sends them pointer and key
 * input, and reads their pixels back. Queries send a request and block for its reply, which the
 * caller of xcb must free, while input goes out as XTEST fakes followed by Sync, so the server has
 * handled it on return. Typing goes through a keyboard map cached on first use, and images come
 * back as plain pixel arrays that outlive the connection. The constructor can leave the connection
 * null and the methods do not check for it, so IsOpen must be asked before using them.
 */
#include "tools/xdrive/connection.h"

#include <cairo.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>

namespace xdrive {

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kShiftL = 0xffe1;
constexpr auto kPoll = std::chrono::milliseconds(20);

// Asks `done` every few milliseconds until it answers true or the time is over.
template <typename Done>
bool PollUntil(std::chrono::milliseconds limit, Done done) {
  const auto end = Clock::now() + limit;
  while (true) {
    if (done()) return true;
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(kPoll);
  }
}

}  // namespace

uint32_t Image::Pixel(int32_t x, int32_t y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return 0;
  // Rows follow each other without padding: in an image 10 wide, (3, 2) is at index 2 * 10 + 3 =
  // 23.
  return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
}

size_t Image::Colours(const Rect& area) const {
  std::set<uint32_t> colours;
  // Clipping keeps pixels outside the image from counting as a colour 0. An area with x = -5 and
  // width 10 covers columns 0 to 4; one wholly outside gives 0 colours.
  const int32_t right = std::min(area.x + area.width, width);
  const int32_t bottom = std::min(area.y + area.height, height);
  for (int32_t y = std::max(area.y, 0); y < bottom; ++y) {
    for (int32_t x = std::max(area.x, 0); x < right; ++x) colours.insert(Pixel(x, y));
  }
  return colours.size();
}

bool Image::SavePng(const std::string& path) const {
  if (IsEmpty()) return false;
  // RGB24 also keeps a pixel in a 32-bit word with the top byte unused, so rows can be copied
  // without conversion. A failed creation still returns a surface object, whose data is null, and
  // it has to be destroyed all the same.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  bool saved = false;
  if (data != nullptr) {
    const int stride = cairo_image_surface_get_stride(surface);
    for (int32_t y = 0; y < height; ++y) {
      // Copied row by row because cairo sets the stride, which need not equal width * 4.
      std::memcpy(data + static_cast<ptrdiff_t>(y) * stride,
                  pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width),
                  static_cast<size_t>(width) * 4);
    }
    // Cairo must be told that the pixels were changed behind its back before it uses the surface
    // again.
    cairo_surface_mark_dirty(surface);
    saved = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
  }
  cairo_surface_destroy(surface);
  return saved;
}

Connection::Connection() {
  // The null name makes xcb read DISPLAY, so a private server has to be started before this object
  // is built. A failed connection is still an object to be released, hence the error check in
  // place of a null check.
  m_conn = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(m_conn) != 0) {
    xcb_disconnect(m_conn);
    m_conn = nullptr;
    return;
  }
  m_root = xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data->root;
}

Connection::~Connection() {
  if (m_conn != nullptr) xcb_disconnect(m_conn);
}

void Connection::Sync() {
  // The server handles a client's requests in order, so this reply proves that the earlier ones
  // are done. The focus itself is not used; waiting for the reply also flushes the queued
  // requests.
  free(xcb_get_input_focus_reply(m_conn, xcb_get_input_focus(m_conn), nullptr));
}

bool Connection::HasXTest() {
  xcb_test_get_version_reply_t* version =
      xcb_test_get_version_reply(m_conn, xcb_test_get_version(m_conn, 2, 2), nullptr);
  const bool offered = version != nullptr;
  free(version);
  return offered;
}

bool Connection::IsViewable(xcb_window_t window) {
  xcb_get_window_attributes_reply_t* reply =
      xcb_get_window_attributes_reply(m_conn, xcb_get_window_attributes(m_conn, window), nullptr);
  // Viewable means that the window and its ancestors are mapped. A window that no longer exists
  // gives no reply and counts as not viewable, which WaitGone relies on.
  const bool viewable = reply != nullptr && reply->map_state == XCB_MAP_STATE_VIEWABLE;
  free(reply);
  return viewable;
}

xcb_window_t Connection::FindWindow(const std::string& title) {
  // Lists only the root's direct children; titles of windows nested deeper are not looked at.
  xcb_query_tree_reply_t* tree =
      xcb_query_tree_reply(m_conn, xcb_query_tree(m_conn, m_root), nullptr);
  if (tree == nullptr) return 0;
  xcb_window_t found = 0;
  const xcb_window_t* children = xcb_query_tree_children(tree);
  // The tree lists the children bottom to top.
  for (int i = xcb_query_tree_children_length(tree) - 1; i >= 0 && found == 0; --i) {
    // The length 256 counts units of four bytes, so up to 1024 bytes of the title are read. A
    // window may vanish after the tree was listed; it then has no reply and is skipped.
    xcb_get_property_reply_t* name =
        xcb_get_property_reply(m_conn,
                               xcb_get_property(m_conn, 0, children[i], XCB_ATOM_WM_NAME,
                                                XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
                               nullptr);
    if (name == nullptr) continue;
    // The value has no terminating zero, so its length is passed; the copy must be made before the
    // reply is freed.
    const std::string text(static_cast<const char*>(xcb_get_property_value(name)),
                           static_cast<size_t>(xcb_get_property_value_length(name)));
    free(name);
    if (text == title && IsViewable(children[i])) found = children[i];
  }
  free(tree);
  return found;
}

xcb_window_t Connection::WaitForWindow(const std::string& title, std::chrono::milliseconds limit) {
  xcb_window_t found = 0;
  PollUntil(limit, [&] { return (found = FindWindow(title)) != 0; });
  return found;
}

bool Connection::WaitGone(xcb_window_t window, std::chrono::milliseconds limit) {
  return PollUntil(limit, [&] { return !IsViewable(window); });
}

bool Connection::Bounds(xcb_window_t window, Rect* bounds) {
  xcb_get_geometry_reply_t* geometry =
      xcb_get_geometry_reply(m_conn, xcb_get_geometry(m_conn, window), nullptr);
  // The geometry's own x and y are relative to the parent, so the window's corner (0, 0) is
  // translated to the root to get its place on the screen.
  xcb_translate_coordinates_reply_t* origin = xcb_translate_coordinates_reply(
      m_conn, xcb_translate_coordinates(m_conn, window, m_root, 0, 0), nullptr);
  const bool known = geometry != nullptr && origin != nullptr;
  if (known) *bounds = {origin->dst_x, origin->dst_y, geometry->width, geometry->height};
  free(geometry);
  free(origin);
  return known;
}

std::vector<uint32_t> Connection::Property32(xcb_window_t window, const char* name) {
  std::vector<uint32_t> values;
  // The 1 asks for an existing atom only: an unknown name gives XCB_ATOM_NONE and is not created
  // on the server.
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
      m_conn, xcb_intern_atom(m_conn, 1, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  if (atom == nullptr) return values;
  const xcb_atom_t property = atom->atom;
  free(atom);
  if (property == XCB_ATOM_NONE) return values;
  // Read in pieces of at most 64 K values until the server has none left.
  for (uint32_t offset = 0;;) {
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        m_conn,
        xcb_get_property(m_conn, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, offset, 1u << 16),
        nullptr);
    // A property that is absent has format 0, so it ends here too, as does one of 8-bit or 16-bit
    // items.
    if (reply == nullptr || reply->format != 32) {
      free(reply);
      return values;
    }
    const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply));
    const int length = xcb_get_property_value_length(reply) / 4;
    values.insert(values.end(), data, data + length);
    // The offset counts 32-bit units, as the values do. For 100000 values the first read gives
    // 65536 and the second, from offset 65536, the other 34464.
    offset += static_cast<uint32_t>(length);
    // An empty piece ends the loop as well, since the offset would no longer advance.
    const bool more = reply->bytes_after > 0 && length > 0;
    free(reply);
    if (!more) return values;
  }
}

void Connection::MoveTo(int32_t x, int32_t y) {
  // Detail 0 makes the motion absolute, in coordinates of the root.
  xcb_test_fake_input(m_conn, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root,
                      static_cast<int16_t>(x), static_cast<int16_t>(y), 0);
  Sync();
}

void Connection::Button(int32_t button, bool down) {
  xcb_test_fake_input(m_conn, down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE,
                      static_cast<uint8_t>(button), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  Sync();
}

bool Connection::Click(xcb_window_t window, int32_t x, int32_t y) {
  Rect bounds;
  if (!Bounds(window, &bounds)) return false;
  // For a window at (100, 50), the point (10, 20) becomes (110, 70) on the screen. The window is
  // not raised first, so one lying over that point would be under the pointer instead.
  MoveTo(bounds.x + x, bounds.y + y);
  Button(1, true);
  Button(1, false);
  return true;
}

void Connection::Key(uint8_t keycode, bool down) {
  xcb_test_fake_input(m_conn, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME,
                      XCB_NONE, 0, 0, 0);
  Sync();
}

void Connection::Tap(uint8_t keycode) {
  Key(keycode, true);
  Key(keycode, false);
}

bool Connection::HasKeyboardMap() {
  // A nonzero column count marks the map as loaded. A failed read leaves it 0, so the next call
  // tries again; after a success, later changes of the map are not seen.
  if (m_perKeycode != 0) return true;
  const xcb_setup_t* setup = xcb_get_setup(m_conn);
  // Both ends are included: keycodes 8 to 255 make 248.
  const uint8_t count = static_cast<uint8_t>(setup->max_keycode - setup->min_keycode + 1);
  xcb_get_keyboard_mapping_reply_t* map = xcb_get_keyboard_mapping_reply(
      m_conn, xcb_get_keyboard_mapping(m_conn, setup->min_keycode, count), nullptr);
  if (map == nullptr) return false;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
  m_keysyms.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(map));
  m_minKeycode = setup->min_keycode;
  m_perKeycode = map->keysyms_per_keycode;
  free(map);
  return m_perKeycode != 0;
}

uint8_t Connection::KeycodeOf(uint32_t keysym, bool* shifted) {
  if (!HasKeyboardMap()) return 0;
  for (size_t i = 0; i < m_keysyms.size(); ++i) {
    // Each keycode has its columns in a row: the first unshifted, the second shifted.
    const size_t column = i % m_perKeycode;
    // Columns past the second need other modifiers than Shift, so a keysym found only there counts
    // as missing.
    if (m_keysyms[i] != keysym || column > 1) continue;
    if (shifted != nullptr) *shifted = column == 1;
    // With 7 columns and a lowest keycode of 8, index 15 is column 1 of row 2: keycode 10,
    // shifted.
    return static_cast<uint8_t>(m_minKeycode + i / m_perKeycode);
  }
  return 0;
}

bool Connection::Type(uint32_t keysym) {
  bool shifted = false;
  const uint8_t keycode = KeycodeOf(keysym, &shifted);
  if (keycode == 0) return false;
  const uint8_t shift = shifted ? KeycodeOf(kShiftL) : 0;
  // Shift has to go down before the key and up after it, or the key would give its unshifted
  // keysym.
  if (shift != 0) Key(shift, true);
  Tap(keycode);
  if (shift != 0) Key(shift, false);
  return true;
}

xcb_window_t Connection::Focus() {
  xcb_get_input_focus_reply_t* reply =
      xcb_get_input_focus_reply(m_conn, xcb_get_input_focus(m_conn), nullptr);
  const xcb_window_t focus = reply != nullptr ? reply->focus : XCB_NONE;
  free(reply);
  return focus;
}

void Connection::SetFocus(xcb_window_t window) {
  // Should the focused window stop being viewable, the focus reverts to the pointer root.
  xcb_set_input_focus(m_conn, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
  Sync();
}

Image Connection::Grab(xcb_window_t window) {
  xcb_get_geometry_reply_t* geometry =
      xcb_get_geometry_reply(m_conn, xcb_get_geometry(m_conn, window), nullptr);
  if (geometry == nullptr) return {};
  const Rect area = {0, 0, geometry->width, geometry->height};
  free(geometry);
  return Grab(window, area);
}

Image Connection::Grab(xcb_window_t window, const Rect& area) {
  Image image;
  if (area.width <= 0 || area.height <= 0) return image;
  // The server refuses an area reaching outside the window or a window that is not viewable; no
  // reply then comes and the image stays empty.
  xcb_get_image_reply_t* reply = xcb_get_image_reply(
      m_conn,
      xcb_get_image(m_conn, XCB_IMAGE_FORMAT_Z_PIXMAP, window, static_cast<int16_t>(area.x),
                    static_cast<int16_t>(area.y), static_cast<uint16_t>(area.width),
                    static_cast<uint16_t>(area.height), ~0u),
      nullptr);
  if (reply == nullptr) return image;
  // The screen is true colour of 24 bits: four bytes a pixel, the top one unused.
  const size_t count = static_cast<size_t>(area.width) * static_cast<size_t>(area.height);
  // The size is checked before the copy, so a shorter reply leaves the image empty: 10 x 5 pixels
  // need 200 bytes.
  if (static_cast<size_t>(xcb_get_image_data_length(reply)) >= count * 4) {
    image.width = area.width;
    image.height = area.height;
    image.pixels.resize(count);
    std::memcpy(image.pixels.data(), xcb_get_image_data(reply), count * 4);
    // The unused byte may hold anything; clearing it lets equal colours compare equal, in Colours
    // for one.
    for (uint32_t& pixel : image.pixels) pixel &= 0xffffffu;
  }
  free(reply);
  return image;
}

}  // namespace xdrive
