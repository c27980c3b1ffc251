#include "platform/gui/x11_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <cstring>

namespace x11test {

namespace {
pid_t g_server = 0;
bool g_tried = false;
bool g_running = false;
}  // namespace

bool XvfbSession::Start() {
  if (g_tried) return g_running;
  g_tried = true;
  int fds[2];
  if (pipe(fds) != 0) return false;
  g_server = fork();
  if (g_server < 0) return false;
  if (g_server == 0) {
    close(fds[0]);
    const int devNull = open("/dev/null", O_WRONLY);
    if (devNull >= 0) {
      dup2(devNull, 1);
      dup2(devNull, 2);
    }
    const std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten",
           "tcp", "-noreset", "+extension", "XTEST", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  // The server writes its display number when it is ready.
  std::string number;
  pollfd wait = {fds[0], POLLIN, 0};
  while (poll(&wait, 1, 5000) > 0) {
    char c = 0;
    if (read(fds[0], &c, 1) != 1 || c == '\n') break;
    number.push_back(c);
  }
  close(fds[0]);
  if (number.empty()) {
    Stop();
    return false;
  }
  setenv("DISPLAY", (":" + number).c_str(), 1);
  g_running = true;
  atexit(&XvfbSession::Stop);
  return true;
}

void XvfbSession::Stop() {
  if (g_server > 0) {
    kill(g_server, SIGTERM);
    waitpid(g_server, nullptr, 0);
    g_server = 0;
  }
  g_running = false;
}

HostConnection::HostConnection() {
  m_conn = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(m_conn) != 0) {
    xcb_disconnect(m_conn);
    m_conn = nullptr;
    return;
  }
  m_root = xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data->root;
}

HostConnection::~HostConnection() {
  if (m_conn != nullptr) xcb_disconnect(m_conn);
}

xcb_window_t HostConnection::CreateParent(int32_t x, int32_t y, int32_t width, int32_t height) {
  const xcb_window_t window = xcb_generate_id(m_conn);
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data;
  const uint32_t values[] = {screen->black_pixel};
  xcb_create_window(m_conn, XCB_COPY_FROM_PARENT, window, m_root, static_cast<int16_t>(x),
                    static_cast<int16_t>(y), static_cast<uint16_t>(width),
                    static_cast<uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen->root_visual, XCB_CW_BACK_PIXEL, values);
  xcb_map_window(m_conn, window);
  Sync();
  return window;
}

void HostConnection::Destroy(xcb_window_t window) {
  xcb_destroy_window(m_conn, window);
  Sync();
}

uint32_t HostConnection::Pixel(xcb_window_t window, int32_t x, int32_t y) {
  xcb_get_image_reply_t* reply = xcb_get_image_reply(
      m_conn,
      xcb_get_image(m_conn, XCB_IMAGE_FORMAT_Z_PIXMAP, window, static_cast<int16_t>(x),
                    static_cast<int16_t>(y), 1, 1, ~0u),
      nullptr);
  if (reply == nullptr) return 0xff000000u;
  uint32_t pixel = 0;
  std::memcpy(&pixel, xcb_get_image_data(reply), 4);
  free(reply);
  return pixel & 0xffffffu;
}

void HostConnection::MoveTo(int32_t x, int32_t y) {
  xcb_test_fake_input(m_conn, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root,
                      static_cast<int16_t>(x), static_cast<int16_t>(y), 0);
  Sync();
}

void HostConnection::Button(int32_t button, bool down) {
  xcb_test_fake_input(m_conn, down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE,
                      static_cast<uint8_t>(button), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  Sync();
}

void HostConnection::Key(uint8_t keycode, bool down) {
  xcb_test_fake_input(m_conn, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME,
                      XCB_NONE, 0, 0, 0);
  Sync();
}

uint8_t HostConnection::KeycodeOf(uint32_t keysym) {
  const xcb_setup_t* setup = xcb_get_setup(m_conn);
  const uint8_t first = setup->min_keycode;
  const uint8_t count = static_cast<uint8_t>(setup->max_keycode - first + 1);
  xcb_get_keyboard_mapping_reply_t* reply = xcb_get_keyboard_mapping_reply(
      m_conn, xcb_get_keyboard_mapping(m_conn, first, count), nullptr);
  if (reply == nullptr) return 0;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
  uint8_t found = 0;
  for (int32_t i = 0; i < count * reply->keysyms_per_keycode && found == 0; ++i) {
    if (syms[i] == keysym) found = static_cast<uint8_t>(first + i / reply->keysyms_per_keycode);
  }
  free(reply);
  return found;
}

void HostConnection::Tap(uint8_t keycode) {
  Key(keycode, true);
  Key(keycode, false);
}

xcb_window_t HostConnection::Focus() {
  xcb_get_input_focus_reply_t* reply =
      xcb_get_input_focus_reply(m_conn, xcb_get_input_focus(m_conn), nullptr);
  const xcb_window_t focus = reply != nullptr ? reply->focus : XCB_NONE;
  free(reply);
  return focus;
}

void HostConnection::SetFocus(xcb_window_t window) {
  xcb_set_input_focus(m_conn, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
  Sync();
}

bool HostConnection::SawError() {
  bool error = false;
  while (xcb_generic_event_t* event = xcb_poll_for_event(m_conn)) {
    error |= event->response_type == 0;
    free(event);
  }
  return error;
}

bool HostConnection::IsViewable(xcb_window_t window) {
  xcb_get_window_attributes_reply_t* reply =
      xcb_get_window_attributes_reply(m_conn, xcb_get_window_attributes(m_conn, window), nullptr);
  const bool viewable = reply != nullptr && reply->map_state == XCB_MAP_STATE_VIEWABLE;
  free(reply);
  return viewable;
}

void HostConnection::Sync() {
  free(xcb_get_input_focus_reply(m_conn, xcb_get_input_focus(m_conn), nullptr));
}

}  // namespace x11test
