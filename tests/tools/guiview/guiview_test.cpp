/*
 * Runs the guiview program on a small skin written to a folder named after the process id, once
 * without and once with --embed, and reads two pixels back from the PNG each run saves. A skin
 * path that does not exist must end in a nonzero status. Without an X server the test is skipped.
 */
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "gui/toolkit/x11_session.h"

namespace {

// 0xRRGGBB of a pixel of a PNG file, or 0xff000000 when it cannot be read.
uint32_t PngPixel(const std::string& path, int x, int y) {
  cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
  uint32_t pixel = 0xff000000u;
  if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    // With a stride of 480 bytes, pixel (20, 35) starts at 35 * 480 + 20 * 4 = 16880. The mask
    // clears the top byte, so a pixel that was read can't equal the failure value, not even a
    // black one.
    pixel = *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4) & 0xffffffu;
  }
  cairo_surface_destroy(surface);
  return pixel;
}

TEST(GuiviewTest, ShowsASkinInBothWindowsAndSavesWhatItDrew) {
  if (!toolkittest::XvfbSession::Start()) GTEST_SKIP() << "no X server could be started";
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("guiview_test_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string skin = (dir / "skin.xml").string();
  std::ofstream(skin) << "<root><CtrlPanel name=\"p\" rect=\"[x:0 y:0 w:120 h:80]\">"
                         "<Unknown name=\"u\" rect=\"[x:10 y:10 w:50 h:30]\"/></CtrlPanel></root>";
  for (const char* mode : {"", "--embed "}) {
    const std::string png = (dir / (std::string(mode).empty() ? "top.png" : "embed.png")).string();
    const std::string command = std::string(VELMORIN_GUIVIEW_PROGRAM) + " " + mode +
                                "--screenshot " + png + " --after 200 " + skin + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    // The rect covers x 10 to 59 and y 10 to 39, so (10, 10) is its corner.
    EXPECT_EQ(PngPixel(png, 10, 10), 0x000000u) << mode;  // the placeholder's frame
    EXPECT_EQ(PngPixel(png, 20, 35), 0xffffffu) << mode;  // inside it
  }
  const std::string missing = std::string(VELMORIN_GUIVIEW_PROGRAM) + " " +
                              (dir / "none.xml").string() + " >/dev/null 2>&1";
  EXPECT_NE(std::system(missing.c_str()), 0);
  std::filesystem::remove_all(dir);
}

}  // namespace
