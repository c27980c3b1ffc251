// Test support for window tests: a private Xvfb server (started once per test program, ended
// with it; the tests skip when none can start) and a second connection that plays the host:
// it owns a foreign parent window, reads pixels back and sends XTest input.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>

#include "tools/xdrive/connection.h"

namespace x11test {

class XvfbSession {
 public:
  // Starts the server on first use and points DISPLAY at it; false when it cannot start
  // within a few seconds.
  static bool Start();
  static void Stop();
};

// The user's side of the display (windows by title, XTest pointer and keys, images; see
// xdrive::Connection) with what the host of a plug-in window adds.
class HostConnection : public xdrive::Connection {
 public:
  // A mapped top-level window at (x, y) of the screen.
  xcb_window_t CreateParent(int32_t x, int32_t y, int32_t width, int32_t height);
  // The same filled with a pixel value (0xRRGGBB on the server's true-colour screen).
  xcb_window_t CreateFilled(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t pixel);
  void Destroy(xcb_window_t window);
  // 0xRRGGBB of the window's pixel (0xff000000 when it cannot be read).
  uint32_t Pixel(xcb_window_t window, int32_t x, int32_t y);
  // Whether an X error reached this connection (drains its queue).
  bool SawError();
};

}  // namespace x11test
