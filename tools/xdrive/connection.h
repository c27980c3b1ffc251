// A connection to the X display that DISPLAY names, which plays the user of the windows on it:
// it finds top-level windows by title, moves the pointer, presses buttons and keys through the
// server's XTEST extension, and reads windows back as images.
#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace xdrive {

struct Rect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};

// Pixels as the screen shows them, 0xRRGGBB, row by row; empty when they could not be read.
struct Image {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> pixels;

  bool IsEmpty() const { return pixels.empty(); }
  // 0 outside the image.
  uint32_t Pixel(int32_t x, int32_t y) const;
  // The count of distinct colours in the part of the area inside the image (a blank area has
  // one).
  size_t Colours(const Rect& area) const;
  size_t Colours() const { return Colours({0, 0, width, height}); }
  // False when the image is empty or the file cannot be written.
  bool SavePng(const std::string& path) const;
};

class Connection {
 public:
  Connection();
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool IsOpen() const { return m_conn != nullptr; }
  xcb_connection_t* Get() const { return m_conn; }
  xcb_window_t Root() const { return m_root; }
  // Waits until the server has handled every request sent so far.
  void Sync();
  // Whether the server offers the XTEST extension the input below goes through.
  bool HasXTest();

  bool IsViewable(xcb_window_t window);
  // The viewable top-level window of that title (WM_NAME), the topmost when several share
  // it; 0 when there is none.
  xcb_window_t FindWindow(const std::string& title);
  // The same, looked for until one shows or the time is over (then 0).
  xcb_window_t WaitForWindow(const std::string& title, std::chrono::milliseconds limit);
  // Whether the window stopped being viewable within the time.
  bool WaitGone(xcb_window_t window, std::chrono::milliseconds limit);
  // The window's rectangle on the screen; false when the window does not exist.
  bool Bounds(xcb_window_t window, Rect* bounds);
  // The 32-bit values of a window's property (as _NET_WM_ICON), empty when it has none.
  std::vector<uint32_t> Property32(xcb_window_t window, const char* name);

  // Pointer input: moves to a point of the screen; presses or releases a button.
  void MoveTo(int32_t x, int32_t y);
  void Button(int32_t button, bool down);
  // Moves to a point of the window and clicks the left button there; false when the window
  // does not exist.
  bool Click(xcb_window_t window, int32_t x, int32_t y);
  // Key input by X keycode: a press or a release; Tap does both.
  void Key(uint8_t keycode, bool down);
  void Tap(uint8_t keycode);
  // The first keycode that gives the keysym, unshifted or shifted (`shifted` says which);
  // 0 when the keyboard map has none.
  uint8_t KeycodeOf(uint32_t keysym, bool* shifted = nullptr);
  // Types the keysym's key, holding Shift when only the shifted key gives it; false when the
  // keyboard map has no key for it.
  bool Type(uint32_t keysym);
  // Whether the server's keyboard map could be read (it is read once, on first use).
  bool HasKeyboardMap();
  // The window holding the keyboard focus, and giving it to one.
  xcb_window_t Focus();
  void SetFocus(xcb_window_t window);

  // The window's pixels with its children's, all of it or an area of it (window
  // coordinates). Where another top-level window covers it the server keeps no pixels of it,
  // and the image holds whatever the server gives there.
  Image Grab(xcb_window_t window);
  Image Grab(xcb_window_t window, const Rect& area);

 private:
  xcb_connection_t* m_conn = nullptr;
  xcb_window_t m_root = 0;
  uint8_t m_minKeycode = 0;
  uint8_t m_perKeycode = 0;
  std::vector<xcb_keysym_t> m_keysyms;
};

}  // namespace xdrive
