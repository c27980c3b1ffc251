// The X-driving helpers on private Xvfb servers: a server of its own display, windows found by
// title, XTest clicks and keys as the window's owner receives them, and windows read back and
// saved as PNGs.
#include <cairo.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tools/xdrive/connection.h"
#include "tools/xdrive/xvfb.h"

namespace {

using Clock = std::chrono::steady_clock;

// Keeps DISPLAY as it was before the test (the servers below point it elsewhere).
class KeptDisplay {
 public:
  KeptDisplay() {
    if (const char* value = std::getenv("DISPLAY")) m_value = value;
  }
  ~KeptDisplay() {
    if (m_value) {
      setenv("DISPLAY", m_value->c_str(), 1);
    } else {
      unsetenv("DISPLAY");
    }
  }
  KeptDisplay(const KeptDisplay&) = delete;
  KeptDisplay& operator=(const KeptDisplay&) = delete;

 private:
  std::optional<std::string> m_value;
};

bool CanConnect() {
  xcb_connection_t* conn = xcb_connect(nullptr, nullptr);
  const bool open = xcb_connection_has_error(conn) == 0;
  xcb_disconnect(conn);
  return open;
}

// The text of the root window's test mark on the server DISPLAY names; empty when no server
// answers there or it carries no mark. A mark tells one server from another that took the same
// display after it (tests running side by side start servers of their own).
std::string RootMark(const char* set = nullptr) {
  xcb_connection_t* conn = xcb_connect(nullptr, nullptr);
  std::string mark;
  if (xcb_connection_has_error(conn) == 0) {
    const char kName[] = "VELMORIN_XDRIVE_TEST_MARK";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(conn, xcb_intern_atom(conn, 0, sizeof kName - 1, kName), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(conn)).data->root;
    if (atom != nullptr && set != nullptr) {
      xcb_change_property(conn, XCB_PROP_MODE_REPLACE, root, atom->atom, XCB_ATOM_STRING, 8,
                          static_cast<uint32_t>(std::strlen(set)), set);
    }
    if (atom != nullptr) {
      xcb_get_property_reply_t* reply = xcb_get_property_reply(
          conn, xcb_get_property(conn, 0, root, atom->atom, XCB_ATOM_STRING, 0, 256), nullptr);
      if (reply != nullptr) {
        mark.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                    static_cast<size_t>(xcb_get_property_value_length(reply)));
        free(reply);
      }
      free(atom);
    }
  }
  xcb_disconnect(conn);
  return mark;
}

// One server for the suite; the windows of a test belong to `owner`, a connection apart from
// the driver's, as another program's would.
class XdriveTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_kept = new KeptDisplay();
    s_server = new xdrive::Xvfb();
    s_server->Start();
  }
  static void TearDownTestSuite() {
    delete s_server;
    delete s_kept;
  }
  void SetUp() override {
    if (!s_server->IsRunning()) GTEST_SKIP() << "no X server could be started";
    ASSERT_TRUE(m_owner.IsOpen());
    ASSERT_TRUE(m_driver.IsOpen());
  }

  // A mapped window of the owner's (top-level unless a parent is given), filled with a colour;
  // a title when one is given.
  xcb_window_t Create(const xdrive::Rect& at, uint32_t pixel, const std::string& title = "",
                      uint32_t events = 0, bool map = true, xcb_window_t parent = 0) {
    xcb_connection_t* conn = m_owner.Get();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
    const xcb_window_t window = xcb_generate_id(conn);
    const uint32_t values[] = {pixel, events};
    xcb_create_window(conn, XCB_COPY_FROM_PARENT, window, parent != 0 ? parent : m_owner.Root(),
                      static_cast<int16_t>(at.x), static_cast<int16_t>(at.y),
                      static_cast<uint16_t>(at.width), static_cast<uint16_t>(at.height), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    if (!title.empty()) {
      xcb_change_property(conn, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                          static_cast<uint32_t>(title.size()), title.data());
    }
    if (map) xcb_map_window(conn, window);
    m_owner.Sync();
    return window;
  }

  // The owner's events of one type that came within a moment, oldest first.
  std::vector<xcb_generic_event_t> Events(uint8_t type) {
    std::vector<xcb_generic_event_t> found;
    const auto end = Clock::now() + std::chrono::milliseconds(300);
    while (Clock::now() < end) {
      while (xcb_generic_event_t* event = xcb_poll_for_event(m_owner.Get())) {
        if ((event->response_type & 0x7f) == type) found.push_back(*event);
        free(event);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return found;
  }

  static inline KeptDisplay* s_kept = nullptr;
  static inline xdrive::Xvfb* s_server = nullptr;
  xdrive::Connection m_owner;
  xdrive::Connection m_driver;
};

TEST(XvfbTest, EachServerTakesADisplayOfItsOwnAndStopEndsIt) {
  KeptDisplay kept;
  xdrive::Xvfb first;
  if (!first.Start()) GTEST_SKIP() << "no X server could be started";
  const std::string firstDisplay = std::getenv("DISPLAY");
  const std::string firstMark = "first " + std::to_string(getpid());
  EXPECT_EQ(RootMark(firstMark.c_str()), firstMark);
  xdrive::Xvfb second;
  ASSERT_TRUE(second.Start());
  const std::string secondDisplay = std::getenv("DISPLAY");
  EXPECT_NE(firstDisplay, secondDisplay);
  EXPECT_TRUE(CanConnect());
  const std::string secondMark = "second " + std::to_string(getpid());
  EXPECT_EQ(RootMark(secondMark.c_str()), secondMark);
  second.Stop();
  EXPECT_FALSE(second.IsRunning());
  // Another test's server may take the display at once: the stopped one no longer answers.
  EXPECT_NE(RootMark(), secondMark);
  setenv("DISPLAY", firstDisplay.c_str(), 1);
  EXPECT_EQ(RootMark(), firstMark);
  first.Stop();
  EXPECT_NE(RootMark(), firstMark);
}

TEST_F(XdriveTest, AWindowIsFoundByItsTitleOnlyWhileItIsShown) {
  EXPECT_EQ(m_driver.FindWindow("Finder"), 0u);
  const xcb_window_t hidden = Create({0, 0, 50, 50}, 0, "Finder", 0, false);
  EXPECT_EQ(m_driver.FindWindow("Finder"), 0u);
  const xcb_window_t shown = Create({60, 0, 50, 50}, 0, "Finder");
  EXPECT_EQ(m_driver.FindWindow("Finder"), shown);
  EXPECT_EQ(m_driver.FindWindow("Find"), 0u);
  // Of two shown windows of one title, the one on top.
  const xcb_window_t above = Create({120, 0, 50, 50}, 0, "Finder");
  EXPECT_EQ(m_driver.FindWindow("Finder"), above);
  const uint32_t raise[] = {XCB_STACK_MODE_ABOVE};
  xcb_configure_window(m_owner.Get(), shown, XCB_CONFIG_WINDOW_STACK_MODE, raise);
  m_owner.Sync();
  EXPECT_EQ(m_driver.FindWindow("Finder"), shown);
  for (xcb_window_t window : {hidden, shown, above}) xcb_destroy_window(m_owner.Get(), window);
  m_owner.Sync();
}

TEST_F(XdriveTest, WaitingForAWindowEndsWhenItShowsOrTheTimeIsOver) {
  const xcb_window_t late = Create({0, 0, 40, 40}, 0, "Late", 0, false);
  std::thread mapper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    xcb_map_window(m_owner.Get(), late);
    m_owner.Sync();
  });
  EXPECT_EQ(m_driver.WaitForWindow("Late", std::chrono::seconds(10)), late);
  mapper.join();
  auto start = Clock::now();
  EXPECT_EQ(m_driver.WaitForWindow("Never", std::chrono::milliseconds(200)), 0u);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(200));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));

  start = Clock::now();
  EXPECT_FALSE(m_driver.WaitGone(late, std::chrono::milliseconds(200)));
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(200));
  xcb_unmap_window(m_owner.Get(), late);
  m_owner.Sync();
  EXPECT_TRUE(m_driver.WaitGone(late, std::chrono::seconds(10)));
  xcb_destroy_window(m_owner.Get(), late);
  m_owner.Sync();
}

TEST_F(XdriveTest, AClickLandsOnTheWindowPointGiven) {
  const xcb_window_t window = Create({200, 150, 100, 80}, 0, "Target",
                                     XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE);
  xdrive::Rect bounds;
  ASSERT_TRUE(m_driver.Bounds(window, &bounds));
  EXPECT_EQ(bounds.x, 200);
  EXPECT_EQ(bounds.y, 150);
  EXPECT_EQ(bounds.width, 100);
  EXPECT_EQ(bounds.height, 80);
  ASSERT_TRUE(m_driver.Click(window, 30, 40));
  const std::vector<xcb_generic_event_t> presses = Events(XCB_BUTTON_PRESS);
  ASSERT_EQ(presses.size(), 1u);
  const auto& press = reinterpret_cast<const xcb_button_press_event_t&>(presses[0]);
  EXPECT_EQ(press.event, window);
  EXPECT_EQ(press.detail, 1);
  EXPECT_EQ(press.event_x, 30);
  EXPECT_EQ(press.event_y, 40);
  // The release came too (the poll above drained it): a second click gives one more press.
  ASSERT_TRUE(m_driver.Click(window, 1, 1));
  EXPECT_EQ(Events(XCB_BUTTON_PRESS).size(), 1u);
  xcb_destroy_window(m_owner.Get(), window);
  m_owner.Sync();
  EXPECT_FALSE(m_driver.Click(window, 1, 1));
}

TEST_F(XdriveTest, TypingHoldsShiftOnlyForAShiftedKeysym) {
  const xcb_window_t window = Create({0, 0, 60, 60}, 0, "Keys", XCB_EVENT_MASK_KEY_PRESS);
  m_driver.SetFocus(window);
  EXPECT_EQ(m_driver.Focus(), window);
  ASSERT_TRUE(m_driver.HasXTest());
  ASSERT_TRUE(m_driver.HasKeyboardMap());
  struct Case {
    uint32_t keysym;
    bool shifted;
  };
  for (const Case& c : {Case{'a', false}, Case{'A', true}, Case{'7', false}, Case{'&', true},
                        Case{0xff0d, false}}) {
    bool shifted = !c.shifted;
    const uint8_t keycode = m_driver.KeycodeOf(c.keysym, &shifted);
    ASSERT_NE(keycode, 0) << c.keysym;
    EXPECT_EQ(shifted, c.shifted) << c.keysym;
    ASSERT_TRUE(m_driver.Type(c.keysym));
    const std::vector<xcb_generic_event_t> presses = Events(XCB_KEY_PRESS);
    ASSERT_FALSE(presses.empty()) << c.keysym;
    // The key's own press comes last (after Shift's), with Shift held or not.
    const auto& press = reinterpret_cast<const xcb_key_press_event_t&>(presses.back());
    EXPECT_EQ(press.detail, keycode) << c.keysym;
    EXPECT_EQ((press.state & XCB_MOD_MASK_SHIFT) != 0, c.shifted) << c.keysym;
    EXPECT_EQ(presses.size(), c.shifted ? 2u : 1u) << c.keysym;
  }
  // A keysym no key gives.
  EXPECT_EQ(m_driver.KeycodeOf(0x1000fffu), 0);
  EXPECT_FALSE(m_driver.Type(0x1000fffu));
  EXPECT_TRUE(Events(XCB_KEY_PRESS).empty());
  xcb_destroy_window(m_owner.Get(), window);
  m_owner.Sync();
}

TEST_F(XdriveTest, AGrabHoldsTheWindowsPixelsAndItsPngReadsBackTheSame) {
  const xcb_window_t outer = Create({10, 10, 40, 30}, 0x336699u, "Picture");
  // A child window over its right half: the grab holds the children's pixels too.
  const xcb_window_t over = Create({20, 0, 20, 30}, 0xff8000u, "", 0, true, outer);
  const xdrive::Image image = m_driver.Grab(outer);
  ASSERT_FALSE(image.IsEmpty());
  EXPECT_EQ(image.width, 40);
  EXPECT_EQ(image.height, 30);
  EXPECT_EQ(image.Pixel(0, 0), 0x336699u);
  EXPECT_EQ(image.Pixel(19, 29), 0x336699u);
  EXPECT_EQ(image.Pixel(20, 0), 0xff8000u);
  EXPECT_EQ(image.Pixel(39, 29), 0xff8000u);
  EXPECT_EQ(image.Pixel(40, 0), 0u);  // outside
  EXPECT_EQ(image.Colours(), 2u);
  EXPECT_EQ(image.Colours({0, 0, 20, 30}), 1u);
  EXPECT_EQ(image.Colours({15, -5, 100, 100}), 2u);  // clipped to the image

  const xdrive::Image part = m_driver.Grab(outer, {18, 3, 4, 2});
  ASSERT_EQ(part.pixels.size(), 8u);
  EXPECT_EQ(part.Pixel(1, 1), 0x336699u);
  EXPECT_EQ(part.Pixel(2, 0), 0xff8000u);

  const std::string path =
      ::testing::TempDir() + "xdrive_grab_" + std::to_string(getpid()) + ".png";
  ASSERT_TRUE(image.SavePng(path));
  cairo_surface_t* read = cairo_image_surface_create_from_png(path.c_str());
  ASSERT_EQ(cairo_surface_status(read), CAIRO_STATUS_SUCCESS);
  ASSERT_EQ(cairo_image_surface_get_width(read), 40);
  ASSERT_EQ(cairo_image_surface_get_height(read), 30);
  const unsigned char* data = cairo_image_surface_get_data(read);
  const int stride = cairo_image_surface_get_stride(read);
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 40; ++x) {
      uint32_t pixel = 0;
      std::memcpy(&pixel, data + y * stride + x * 4, 4);
      ASSERT_EQ(pixel & 0xffffffu, image.Pixel(x, y)) << x << "," << y;
    }
  }
  cairo_surface_destroy(read);
  std::filesystem::remove(path);

  // Nothing to read: no image, and no file.
  xcb_destroy_window(m_owner.Get(), over);
  xcb_destroy_window(m_owner.Get(), outer);
  m_owner.Sync();
  const xdrive::Image gone = m_driver.Grab(outer);
  EXPECT_TRUE(gone.IsEmpty());
  EXPECT_FALSE(gone.SavePng(path));
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
