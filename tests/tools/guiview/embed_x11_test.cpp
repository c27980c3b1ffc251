// guiview's embedded editor window driven like a user: XTest presses and drags a knob in the
// editor root inside the host's frame, and guiview reports the value the knob ended with.
#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "gui/toolkit/x11_session.h"
#include "tools/xdrive/connection.h"

namespace {

constexpr int32_t kPanelWidth = 200;
constexpr int32_t kPanelHeight = 320;
// The knob's centre in the panel: far enough down for a drag of 100 pixels up.
constexpr int32_t kKnobX = 100;
constexpr int32_t kKnobY = 200;

// The viewable top-level window of the panel's size that has a viewable child (the editor
// window in the host's frame), or 0.
xcb_window_t FindEditorFrame(toolkittest::HostConnection& host) {
  xcb_connection_t* c = host.Get();
  xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, host.Root()), nullptr);
  if (tree == nullptr) return 0;
  xcb_window_t found = 0;
  const xcb_window_t* children = xcb_query_tree_children(tree);
  for (int i = 0; i < xcb_query_tree_children_length(tree) && found == 0; ++i) {
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(c, xcb_get_geometry(c, children[i]), nullptr);
    const bool sized =
        geometry != nullptr && geometry->width == kPanelWidth && geometry->height == kPanelHeight;
    free(geometry);
    if (!sized || !host.IsViewable(children[i])) continue;
    xcb_query_tree_reply_t* inner =
        xcb_query_tree_reply(c, xcb_query_tree(c, children[i]), nullptr);
    if (inner != nullptr && xcb_query_tree_children_length(inner) > 0 &&
        host.IsViewable(xcb_query_tree_children(inner)[0])) {
      found = children[i];
    }
    free(inner);
  }
  free(tree);
  return found;
}

// Presses at (x, y) of the screen, moves by dy in steps of 10 pixels and lets go.
void Drag(toolkittest::HostConnection& host, int32_t x, int32_t y, int32_t dy) {
  host.MoveTo(x, y);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  host.Button(1, true);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  const int32_t steps = std::abs(dy) / 10;
  for (int32_t i = 1; i <= steps; ++i) {
    host.MoveTo(x, y + dy * i / steps);
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  host.Button(1, false);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
}

TEST(GuiviewEmbedTest, AKnobDraggedAHundredPixelsUpReadsOneHalf) {
  if (!toolkittest::XvfbSession::Start()) GTEST_SKIP() << "no X server could be started";
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("guiview_embed_test_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string skin = (dir / "knob.skin").string();
  std::ofstream(skin) << "<root><CtrlPanel name=\"rootPanel\" rect=\"[x:0 y:0 w:" << kPanelWidth
                      << " h:" << kPanelHeight
                      << "]\"><CtrlKnob name=\"dragKnob\" rect=\"[x:" << kKnobX - 20
                      << " y:" << kKnobY - 20 << " w:40 h:40]\"/></CtrlPanel></root>";
  // guiview runs for a few seconds after its window opens, then prints the values.
  const std::string command = std::string(VELMORIN_GUIVIEW_PROGRAM) +
                              " --embed --after 5000 --values " + skin + " 2>/dev/null";
  FILE* output = popen(command.c_str(), "r");
  ASSERT_NE(output, nullptr);
  toolkittest::HostConnection host;
  ASSERT_TRUE(host.IsOpen());
  xcb_window_t frame = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (frame == 0 && std::chrono::steady_clock::now() < end) {
    frame = FindEditorFrame(host);
    if (frame == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (frame != 0) {
    xdrive::Rect bounds;
    ASSERT_TRUE(host.Bounds(frame, &bounds));
    const int32_t x = bounds.x + kKnobX;
    const int32_t y = bounds.y + kKnobY;
    // A new knob stands at 0.5: down to 0 first, then the drag that is measured.
    // The second press comes later than a double click could.
    Drag(host, x, y, 150);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    Drag(host, x, y, -100);
  }
  std::string text;
  char buffer[256];
  while (std::fgets(buffer, sizeof(buffer), output) != nullptr) text += buffer;
  const int status = pclose(output);
  std::filesystem::remove_all(dir);
  ASSERT_NE(frame, 0u) << "guiview's editor window did not appear";
  EXPECT_EQ(status, 0) << text;
  const size_t at = text.find("dragKnob ");
  ASSERT_NE(at, std::string::npos) << text;
  const double value = std::strtod(text.c_str() + at + std::strlen("dragKnob "), nullptr);
  EXPECT_NEAR(value, 0.5, 0.005) << text;
}

}  // namespace
