/*
 * Keeps one X server for the whole test process and gives tests the host's side of it: making and
 * destroying windows, reading pixels and noticing errors. A test calls Start before it opens a
 * HostConnection.
 */
#include "platform/gui/x11_session.h"

#include <cstdlib>

#include "tools/xdrive/xvfb.h"

namespace x11test {

namespace {
xdrive::Xvfb g_server;
bool g_tried = false;
}  // namespace

bool XvfbSession::Start() {
  // A failed start is remembered too, so later tests get the same answer without trying again.
  if (g_tried) return g_server.IsRunning();
  g_tried = true;
  if (!g_server.Start()) return false;
  // Registered only after a successful start, hence at most once.
  atexit(&XvfbSession::Stop);
  return true;
}

void XvfbSession::Stop() { g_server.Stop(); }

xcb_window_t HostConnection::CreateParent(int32_t x, int32_t y, int32_t width, int32_t height) {
  return CreateFilled(x, y, width, height,
                      xcb_setup_roots_iterator(xcb_get_setup(Get())).data->black_pixel);
}

xcb_window_t HostConnection::CreateFilled(int32_t x, int32_t y, int32_t width, int32_t height,
                                          uint32_t pixel) {
  xcb_connection_t* conn = Get();
  const xcb_window_t window = xcb_generate_id(conn);
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
  const uint32_t values[] = {pixel};
  xcb_create_window(conn, XCB_COPY_FROM_PARENT, window, Root(), static_cast<int16_t>(x),
                    static_cast<int16_t>(y), static_cast<uint16_t>(width),
                    static_cast<uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen->root_visual, XCB_CW_BACK_PIXEL, values);
  xcb_map_window(conn, window);
  // Another connection may use the window as soon as its id is returned, so the requests are
  // synced first.
  Sync();
  return window;
}

void HostConnection::Destroy(xcb_window_t window) {
  xcb_destroy_window(Get(), window);
  Sync();
}

uint32_t HostConnection::Pixel(xcb_window_t window, int32_t x, int32_t y) {
  const xdrive::Image image = Grab(window, {x, y, 1, 1});
  // The top byte makes a failed grab differ from any 0xRRGGBB colour, black included.
  return image.IsEmpty() ? 0xff000000u : image.Pixel(0, 0);
}

bool HostConnection::SawError() {
  bool error = false;
  while (xcb_generic_event_t* event = xcb_poll_for_event(Get())) {
    // Type 0 marks an error in xcb. The loop empties the queue, so other waiting events are
    // dropped and a later call reports only newer errors.
    error |= event->response_type == 0;
    free(event);
  }
  return error;
}

}  // namespace x11test
