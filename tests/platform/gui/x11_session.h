// Test support for window tests: a private Xvfb server (started once per test program, ended
// with it; the tests skip when none can start) and a second connection that plays the host:
// it owns a foreign parent window, reads pixels back and sends XTest input.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <string>

namespace x11test {

class XvfbSession {
 public:
  // Starts the server on first use and points DISPLAY at it; false when it cannot start
  // within a few seconds.
  static bool Start();
  static void Stop();
};

class HostConnection {
 public:
  HostConnection();
  ~HostConnection();
  HostConnection(const HostConnection&) = delete;
  HostConnection& operator=(const HostConnection&) = delete;

  bool IsOpen() const { return m_conn != nullptr; }
  xcb_connection_t* Get() const { return m_conn; }
  xcb_window_t Root() const { return m_root; }
  // A mapped top-level window at (x, y) of the screen.
  xcb_window_t CreateParent(int32_t x, int32_t y, int32_t width, int32_t height);
  void Destroy(xcb_window_t window);
  // 0xRRGGBB of the window's pixel (0xff000000 when it cannot be read).
  uint32_t Pixel(xcb_window_t window, int32_t x, int32_t y);
  // XTest: moves the pointer to a screen point; presses or releases a button.
  void MoveTo(int32_t x, int32_t y);
  void Button(int32_t button, bool down);
  // XTest: presses or releases a key (an X keycode); Tap does both.
  void Key(uint8_t keycode, bool down);
  void Tap(uint8_t keycode);
  // The first keycode that gives the keysym (0 when none does).
  uint8_t KeycodeOf(uint32_t keysym);
  // The window holding the keyboard focus, and giving it to one.
  xcb_window_t Focus();
  void SetFocus(xcb_window_t window);
  // Whether an X error reached this connection (drains its queue).
  bool SawError();
  bool IsViewable(xcb_window_t window);
  void Sync();

 private:
  xcb_connection_t* m_conn = nullptr;
  xcb_window_t m_root = 0;
};

}  // namespace x11test
