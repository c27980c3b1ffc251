// The sample kit install through the installer window on a private X server: the kit-piece
// page shows the generated kit's pieces with their sizes and photos, an XTest click on a
// selection cell deselects one piece, and the install then decodes only the other pieces.
// Screenshots of the pages go into the build tree (kit-wizard/shots).
#include <cairo.h>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/sandbox_support.h"
#include "installer/app/program_run.h"
#include "platform/gui/canvas.h"
#include "platform/gui/x11_session.h"
#include "tools/kitgen/kitgen.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kTitle = "WexelSamples Installer";
// Window points: the page sits at x 130; its table at (10, 25) with rows of 15 pixels; the
// photo at (320, 25), 130 x 108; Next and Cancel in the button row.
constexpr int kTableX = 130 + 10;
constexpr int kTableY = 25;
constexpr int kRowHeight = 15;
constexpr int kNextX = 473;
constexpr int kCancelX = 553;
constexpr int kButtonY = 379;

void Settle() { std::this_thread::sleep_for(std::chrono::milliseconds(400)); }

// A window's picture as the screen shows it, kept as a canvas.
class Shot {
 public:
  Shot(x11test::HostConnection& host, xcb_window_t window) {
    xcb_connection_t* conn = host.Get();
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(conn, xcb_get_geometry(conn, window), nullptr);
    if (geometry == nullptr) return;
    const int width = geometry->width;
    const int height = geometry->height;
    free(geometry);
    xcb_get_image_reply_t* image = xcb_get_image_reply(
        conn, xcb_get_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, width, height, ~0u),
        nullptr);
    if (image == nullptr) return;
    m_canvas = platform::gui::Canvas::CreateImage(width, height, false);
    cairo_surface_t* surface = m_canvas->Surface();
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const auto* pixels = reinterpret_cast<const uint32_t*>(xcb_get_image_data(image));
    for (int y = 0; y < height; ++y) {
      std::memcpy(data + y * stride, pixels + y * width, static_cast<size_t>(width) * 4);
    }
    cairo_surface_mark_dirty(surface);
    free(image);
  }
  bool Ok() const { return m_canvas != nullptr; }
  bool Save(const fs::path& path) const { return Ok() && m_canvas->WritePng(path.c_str()); }
  uint32_t Pixel(int x, int y) const { return Ok() ? m_canvas->PixelAt(x, y) & 0xffffff : 0; }
  // The distinct colours of a rectangle.
  size_t Colours(int x, int y, int width, int height) const {
    std::set<uint32_t> colours;
    for (int j = y; j < y + height; ++j) {
      for (int i = x; i < x + width; ++i) colours.insert(Pixel(i, j));
    }
    return colours.size();
  }
  // The pixels of a row's selection cell darker than the check box's frame: its tick.
  int Tick(int row) const {
    int ink = 0;
    for (int y = 1; y < kRowHeight; ++y) {
      for (int x = 2; x < 17; ++x) {
        const uint32_t p = Pixel(kTableX + x, kTableY + row * kRowHeight + y);
        ink += ((p >> 16) & 0xff) + ((p >> 8) & 0xff) + (p & 0xff) < 250;
      }
    }
    return ink;
  }

 private:
  std::unique_ptr<platform::gui::Canvas> m_canvas;
};

// A viewable top-level window of that title, waited for at most `seconds`; 0 when none came.
xcb_window_t WaitForWindow(x11test::HostConnection& host, const std::string& title, int seconds) {
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < end) {
    xcb_connection_t* conn = host.Get();
    xcb_query_tree_reply_t* tree =
        xcb_query_tree_reply(conn, xcb_query_tree(conn, host.Root()), nullptr);
    xcb_window_t found = 0;
    if (tree != nullptr) {
      const xcb_window_t* children = xcb_query_tree_children(tree);
      for (int i = 0; i < xcb_query_tree_children_length(tree) && found == 0; ++i) {
        xcb_get_property_reply_t* name = xcb_get_property_reply(
            conn, xcb_get_property(conn, 0, children[i], XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 0, 256),
            nullptr);
        if (name != nullptr) {
          const std::string text(static_cast<const char*>(xcb_get_property_value(name)),
                                 static_cast<size_t>(xcb_get_property_value_length(name)));
          if (text == title && host.IsViewable(children[i])) found = children[i];
          free(name);
        }
      }
      free(tree);
    }
    if (found != 0) return found;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return 0;
}

void Click(x11test::HostConnection& host, xcb_window_t window, int x, int y) {
  xcb_translate_coordinates_reply_t* origin = xcb_translate_coordinates_reply(
      host.Get(), xcb_translate_coordinates(host.Get(), window, host.Root(), 0, 0), nullptr);
  ASSERT_NE(origin, nullptr);
  host.MoveTo(origin->dst_x + x, origin->dst_y + y);
  free(origin);
  host.Button(1, true);
  host.Button(1, false);
}

// Whether the install log is closed (its table's third rule line), waited for at most
// `seconds`.
bool WaitForClosedLog(const fs::path& path, int seconds) {
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < end) {
    std::ifstream in(path);
    int rules = 0;
    for (std::string line; std::getline(in, line);) rules += line.rfind("+---------+", 0) == 0;
    if (rules >= 3) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TEST(KitWizardOnADisplay, ADeselectedPieceIsNotInstalled) {
  if (!x11test::XvfbSession::Start()) GTEST_SKIP() << "no X server";
  const fs::path work(VELMORIN_KIT_WIZARD_WORK_DIR);
  fs::remove_all(work);
  fs::create_directories(work / "shots");
  // The small kit with longer sounds, so that each piece shows a size of a few megabytes.
  kitgen::KitShape shape = kitgen::SmallShape();
  shape.seconds = 1.5;
  ASSERT_TRUE(kitgen::WriteKitContent((work / "Content").string(), shape));
  fs::copy_file(fs::path(VELMORIN_SOURCE_DIR) / "examples/kit-install/InstallScript.tis",
                work / "InstallScript.tis");
  const fs::path root = work / "root";
  fs::create_directories(root / "home" / ".config" / "Tevrand");

  installertest::Outcome outcome;
  std::thread wizard([&] {
    outcome = installertest::RunProgram(TEVRAND_INSTALL_PROGRAM,
                                        {"--root", root.string(), "InstallScript.tis"}, work,
                                        std::getenv("DISPLAY"));
  });
  x11test::HostConnection host;
  ASSERT_TRUE(host.IsOpen());
  const xcb_window_t window = WaitForWindow(host, kTitle, 20);
  if (window == 0) {
    wizard.join();
    FAIL() << "no installer window\n" << outcome.out << outcome.err;
  }
  Settle();

  // The kit page: four pieces, each row with its tick and size; the first piece's photo.
  const Shot pieces(host, window);
  ASSERT_TRUE(pieces.Save(work / "shots" / "01-kit-pieces.png"));
  for (int row = 0; row < 4; ++row) EXPECT_GT(pieces.Tick(row), 10) << row;
  EXPECT_EQ(pieces.Tick(4), 0);
  EXPECT_GT(pieces.Colours(130 + 320 + 10, 25 + 10, 100, 80), 50u);  // the photo
  // The size column (x 25 to 75 of the table) holds text in each of the four rows (the
  // text's smoothed edges give many colours), and nothing below them (only the window's
  // background shading).
  const size_t empty = pieces.Colours(kTableX + 27, kTableY + 10 * kRowHeight + 2, 46, 11);
  EXPECT_LT(empty, 6u);
  for (int row = 0; row < 4; ++row) {
    EXPECT_GT(pieces.Colours(kTableX + 27, kTableY + row * kRowHeight + 2, 46, 11), empty + 5)
        << row;
  }

  // Deselect "Category0 Piece1".
  Click(host, window, kTableX + 9, kTableY + kRowHeight + 7);
  Settle();
  const Shot chosen(host, window);
  ASSERT_TRUE(chosen.Save(work / "shots" / "02-piece-deselected.png"));
  EXPECT_GT(chosen.Tick(0), 10);
  EXPECT_EQ(chosen.Tick(1), 0);
  EXPECT_GT(chosen.Tick(2), 10);
  // The size label (320, 329, 130 x 18 on the page) shows the smaller total.
  int changed = 0;
  for (int y = 329; y < 347; ++y) {
    for (int x = 130 + 320; x < 130 + 450; ++x) changed += pieces.Pixel(x, y) != chosen.Pixel(x, y);
  }
  EXPECT_GT(changed, 5);

  Click(host, window, kNextX, kButtonY);  // "Install"
  const fs::path samples = root / "opt" / "Wexel";
  EXPECT_TRUE(WaitForClosedLog(samples / "Logs" / "WexelSamples_installLog.log", 60));
  Settle();
  ASSERT_TRUE(Shot(host, window).Save(work / "shots" / "03-complete.png"));
  Click(host, window, kCancelX, kButtonY);  // "Done"
  wizard.join();
  EXPECT_EQ(outcome.status, 0) << outcome.out << outcome.err;

  // Only the chosen pieces are decoded, every hit of the small install size.
  std::vector<std::string> installed;
  for (int category = 0; category < 2; ++category) {
    for (int piece = 0; piece < 2; ++piece) {
      const fs::path folder = samples / kitgen::CategoryName(category) / kitgen::PieceName(piece);
      if (!fs::exists(folder)) continue;
      size_t waves = 0;
      for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        waves += entry.path().extension() == ".wav";
      }
      EXPECT_EQ(waves, 6u) << folder;
      installed.push_back(kitgen::CategoryName(category) + " " + kitgen::PieceName(piece));
    }
  }
  EXPECT_EQ(installed,
            (std::vector<std::string>{"Category0 Piece0", "Category1 Piece0", "Category1 Piece1"}));
}

}  // namespace
