// guiview: shows a skin document in a window, for developers and window tests.
//
//   guiview SKIN                 the skin in a top-level window
//   guiview --embed SKIN         the skin in the editor root, inside a foreign parent window
//                                (a second connection plays the host), pumped every 10 ms
//                                as a host's idle calls would
//   --screenshot FILE.png              saves what is drawn when the run ends
//   --after MS                         ends the run after MS milliseconds (500 with a
//                                      screenshot and no --after)
//   --values                           at the end prints "NAME VALUE" for every named control
//
// Images the skin names by a relative file name are looked up in the skin's folder.
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "foundation/media/image.h"
#include "gui/toolkit/ctrl_panel.h"
#include "gui/toolkit/editor_root.h"
#include "gui/toolkit/toolkit_library.h"
#include "gui/toolkit/window.h"
#include "gui/toolkit/window_root.h"
#include "gui/views/dialogs.h"
#include "gui/views/views_library.h"
#include "platform/gui/canvas.h"
#include "platform/gui/x11_window.h"
#include "platform/interaction.h"

namespace {

struct Options {
  std::string skin;
  std::string screenshot;
  int64_t afterMs = -1;  // no end of its own
  bool embed = false;
  bool values = false;
};

int Usage() {
  std::fprintf(stderr,
               "usage: guiview [--embed] [--screenshot FILE.png] [--after MS] [--values] SKIN\n");
  return 2;
}

bool Parse(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--embed") {
      options->embed = true;
    } else if (arg == "--values") {
      options->values = true;
    } else if (arg == "--screenshot" && i + 1 < argc) {
      options->screenshot = argv[++i];
    } else if (arg == "--after" && i + 1 < argc) {
      char* end = nullptr;
      options->afterMs = std::strtoll(argv[++i], &end, 10);
      if (end == nullptr || *end != '\0' || options->afterMs < 0) return false;
    } else if (!arg.empty() && arg[0] != '-' && options->skin.empty()) {
      options->skin = arg;
    } else {
      return false;
    }
  }
  if (!options->screenshot.empty() && options->afterMs < 0) options->afterMs = 500;
  return !options->skin.empty();
}

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The skin's panel (one reference), or null.
VCtrl::CtrlPanel* LoadPanel(const std::string& path) {
  VCtrl::CtrlPanel* panel = VCtrl::CtrlPanel::ReadSkinFile(path.c_str());
  if (panel != nullptr && (panel->GetWidth() <= 0 || panel->GetHeight() <= 0)) {
    panel->SetRect(0, 0, 400, 300);
  }
  return panel;
}

bool Save(const platform::gui::Canvas* canvas, const std::string& path) {
  if (canvas == nullptr || !canvas->WritePng(path.c_str())) {
    std::fprintf(stderr, "guiview: cannot save %s\n", path.c_str());
    return false;
  }
  return true;
}

// Runs until the window goes or the screenshot is taken; `alive` and `buffer` ask the root.
template <class Alive, class Buffer>
int Run(const Options& options, Alive alive, Buffer buffer) {
  const int64_t start = NowMs();
  while (alive()) {
    platform::gui::Pump(5);
    if (options.afterMs >= 0 && NowMs() - start >= options.afterMs) {
      return options.screenshot.empty() || Save(buffer(), options.screenshot) ? 0 : 1;
    }
    platform::gui::WaitForEvents(10);
  }
  return 0;
}

int ShowTopLevel(const Options& options, VCtrl::CtrlPanel* panel) {
  auto* window = new VCtrl::VWindow();
  const std::string title = "guiview: " + options.skin;
  if (!window->Open(
          VCtrl::CWindowAttributes(title.c_str(), 0,
                                   VFoundation::SRect(0, 0, panel->GetWidth(), panel->GetHeight())),
          true)) {
    std::fprintf(stderr, "guiview: no display\n");
    window->Release();
    return 1;
  }
  // As its child (not only in its list), so the panel's invalidations reach the root.
  panel->SetParent(window->GetRoot());
  window->GetRoot()->Invalidate();
  const int result = Run(
      options, [window] { return window->IsOpen(); },
      [window] { return window->GetRoot() ? window->GetRoot()->GetBackBuffer() : nullptr; });
  window->Release();
  return result;
}

int ShowEmbedded(const Options& options, VCtrl::CtrlPanel* panel) {
  // The host: its own connection and its editor frame.
  xcb_connection_t* host = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(host) != 0) {
    std::fprintf(stderr, "guiview: no display\n");
    xcb_disconnect(host);
    return 1;
  }
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(host)).data;
  const xcb_window_t frame = xcb_generate_id(host);
  const uint32_t values[] = {screen->black_pixel};
  xcb_create_window(host, XCB_COPY_FROM_PARENT, frame, screen->root, 0, 0,
                    static_cast<uint16_t>(panel->GetWidth()),
                    static_cast<uint16_t>(panel->GetHeight()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen->root_visual, XCB_CW_BACK_PIXEL, values);
  xcb_map_window(host, frame);
  free(xcb_get_input_focus_reply(host, xcb_get_input_focus(host), nullptr));

  auto* root =
      new VCtrl::CtrlRootVstGui(VFoundation::SRect(0, 0, panel->GetWidth(), panel->GetHeight()));
  panel->SetParent(root);
  int result = 1;
  if (root->Open(frame, 0, 0, panel->GetWidth(), panel->GetHeight()) != 0) {
    root->StartAnimationTimer();
    result = Run(
        options, [root] { return root->GetWindowHandle() != 0; },
        [root] { return root->GetBackBuffer(); });
    root->StopAnimationTimer();
    root->KillAllTimers();
  } else {
    std::fprintf(stderr, "guiview: cannot open the editor window\n");
  }
  root->Close();
  root->Release();
  xcb_destroy_window(host, frame);
  xcb_disconnect(host);
  return result;
}

// "NAME VALUE" for every named control below `ctrl`, depth first.
void PrintValues(VCtrl::Ctrl* ctrl) {
  for (int32_t i = 0; i < ctrl->GetChildCount(); ++i) {
    VCtrl::Ctrl* child = ctrl->GetChildAt(i);
    if (child == nullptr) continue;
    if (!child->GetName().IsEmpty()) {
      std::printf("%s %.6f\n", child->GetName().CString(), child->GetValueFloat());
    }
    PrintValues(child);
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!Parse(argc, argv, &options)) return Usage();
  // Every class a skin can name: the toolkit's and the views'.
  VCtrl::InitializeViewsLibrary();
  // Alerts, questions and choosers of the controls come up on screen.
  VCtrl::ScreenInteraction screen;
  platform::ScopedInteraction onScreen(&screen);
  const std::filesystem::path folder = std::filesystem::path(options.skin).parent_path();
  VFoundation::VImage::SetResourcePath(folder.empty() ? "." : folder.string().c_str());
  int result = 1;
  if (VCtrl::CtrlPanel* panel = LoadPanel(options.skin)) {
    result = options.embed ? ShowEmbedded(options, panel) : ShowTopLevel(options, panel);
    if (options.values) PrintValues(panel);
    panel->Release();
  } else {
    std::fprintf(stderr, "guiview: cannot read the skin %s\n", options.skin.c_str());
  }
  VCtrl::UninitializeViewsLibrary();
  return result;
}
