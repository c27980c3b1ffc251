// tevrand-install with its window on a private X server, driven as a user drives it: the
// sample install from its splash screen to the completion page with XTest clicks, a PNG of
// each page saved into the build tree. What the wizard installs equals, byte for byte, what the
// headless install of the same script installs into the same root, and the uninstall record
// undoes it.
#include <cairo.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/gui/x11_session.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const fs::path kExample = fs::path(VELMORIN_SOURCE_DIR) / "examples" / "install";
constexpr const char* kTitle = "VelmorinSample Installer";
// The window's points the user clicks (window coordinates).
constexpr int kNextX = 473;
constexpr int kCancelX = 553;
constexpr int kButtonY = 379;
constexpr int kAgreeX = 130 + 45 + 80;
constexpr int kAgreeY = 336;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every file below the root by its relative path, with its bytes; folders as "(folder)".
using Tree = std::map<std::string, std::string>;
Tree Snapshot(const fs::path& root) {
  Tree tree;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    const std::string relative = fs::relative(entry.path(), root).string();
    tree[relative] = entry.is_directory() ? "(folder)" : ReadAll(entry.path());
  }
  return tree;
}

// An install log without what differs between two runs: its date line and the framework's
// statistics that the program appends at its exit.
std::string ComparableLog(const std::string& text) {
  std::string rest = text.substr(text.find('\n') + 1);
  const size_t statistics = rest.find("Framework statistics at exit:");
  return statistics == std::string::npos ? rest : rest.substr(0, statistics);
}

struct Child {
  pid_t pid = -1;
  fs::path out;
};

Child Start(const std::vector<std::string>& words, const fs::path& folder, const fs::path& output) {
  std::vector<std::string> copy = words;
  std::vector<char*> argv;
  for (std::string& word : copy) argv.push_back(word.data());
  argv.push_back(nullptr);
  Child child;
  child.out = output;
  child.pid = fork();
  if (child.pid == 0) {
    if (chdir(folder.c_str()) != 0) _exit(126);
    const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 1);
    dup2(fd, 2);
    alarm(120);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return child;
}

// The exit status, or -1 when the program did not end normally within the time.
int Wait(Child& child, int seconds) {
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < end) {
    int status = 0;
    const pid_t done = waitpid(child.pid, &status, WNOHANG);
    if (done == child.pid) {
      child.pid = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(child.pid, SIGKILL);
  waitpid(child.pid, nullptr, 0);
  child.pid = -1;
  return -1;
}

// A scratch root as the sample install expects it: a desktop folder and a registry that
// holds another value.
void PrepareRoot(const fs::path& root) {
  fs::remove_all(root);
  fs::create_directories(root / "home" / "Desktop");
  fs::create_directories(root / "home" / ".config" / "Tevrand");
  std::ofstream(root / "home" / ".config" / "Tevrand" / "registry.xml")
      << "<?xml version=\"1.0\" ?>\n<registry>\n    <key path=\"Software\\Other\">\n"
         "        <value name=\"Kept\" data=\"yes\" />\n    </key>\n</registry>\n";
}

class Screen {
 public:
  explicit Screen(x11test::HostConnection& host) : m_host(host) {}

  // A viewable top-level window of that title, or 0.
  xcb_window_t Find(const std::string& title) {
    xcb_connection_t* conn = m_host.Get();
    xcb_query_tree_reply_t* tree =
        xcb_query_tree_reply(conn, xcb_query_tree(conn, m_host.Root()), nullptr);
    if (tree == nullptr) return 0;
    xcb_window_t found = 0;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && found == 0; ++i) {
      xcb_get_property_reply_t* name = xcb_get_property_reply(
          conn, xcb_get_property(conn, 0, children[i], XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 0, 256),
          nullptr);
      if (name != nullptr) {
        const std::string text(static_cast<const char*>(xcb_get_property_value(name)),
                               static_cast<size_t>(xcb_get_property_value_length(name)));
        if (text == title && m_host.IsViewable(children[i])) found = children[i];
        free(name);
      }
    }
    free(tree);
    return found;
  }
  xcb_window_t WaitFor(const std::string& title, int seconds) {
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
      if (xcb_window_t window = Find(title)) return window;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
  }
  bool WaitGone(xcb_window_t window, int seconds) {
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
      if (!m_host.IsViewable(window)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  // The window's top left on the screen.
  void Origin(xcb_window_t window, int* x, int* y) {
    xcb_translate_coordinates_reply_t* reply = xcb_translate_coordinates_reply(
        m_host.Get(), xcb_translate_coordinates(m_host.Get(), window, m_host.Root(), 0, 0),
        nullptr);
    *x = reply != nullptr ? reply->dst_x : 0;
    *y = reply != nullptr ? reply->dst_y : 0;
    free(reply);
  }
  void Click(xcb_window_t window, int x, int y) {
    int ox = 0;
    int oy = 0;
    Origin(window, &ox, &oy);
    m_host.MoveTo(ox + x, oy + y);
    m_host.Button(1, true);
    m_host.Button(1, false);
  }
  // Saves what the screen shows of the window as a PNG; answers the count of distinct
  // colours in it (a blank window has one).
  int Shot(xcb_window_t window, const fs::path& path) {
    xcb_connection_t* conn = m_host.Get();
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(conn, xcb_get_geometry(conn, window), nullptr);
    if (geometry == nullptr) return 0;
    const int width = geometry->width;
    const int height = geometry->height;
    free(geometry);
    xcb_get_image_reply_t* image = xcb_get_image_reply(
        conn, xcb_get_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, width, height, ~0u),
        nullptr);
    if (image == nullptr) return 0;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const auto* pixels = reinterpret_cast<const uint32_t*>(xcb_get_image_data(image));
    std::map<uint32_t, int> colours;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const uint32_t pixel = pixels[y * width + x] & 0xffffff;
        std::memcpy(data + y * stride + x * 4, &pixel, 4);
        ++colours[pixel];
      }
    }
    cairo_surface_mark_dirty(surface);
    cairo_surface_write_to_png(surface, path.c_str());
    cairo_surface_destroy(surface);
    free(image);
    std::printf("screenshot: %s\n", path.c_str());
    return static_cast<int>(colours.size());
  }

 private:
  x11test::HostConnection& m_host;
};

// Waits until the install log is closed: its table has its third rule line (the head's two
// and the closing one), at most `seconds`.
bool WaitForClosedLog(const fs::path& path, int seconds) {
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < end) {
    std::istringstream text(ReadAll(path));
    int rules = 0;
    for (std::string line; std::getline(text, line);) rules += line.rfind("+---------+", 0) == 0;
    if (rules >= 3) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

void Settle() { std::this_thread::sleep_for(std::chrono::milliseconds(400)); }

TEST(InstallerWizardOnADisplay, TheSampleInstallFromSplashToCompletion) {
  if (!x11test::XvfbSession::Start()) GTEST_SKIP() << "no X server";
  x11test::HostConnection host;
  ASSERT_TRUE(host.IsOpen());
  Screen screen(host);
  const fs::path work = fs::path(VELMORIN_WIZARD_WORK_DIR);
  const fs::path shots = work / "shots";
  const fs::path root = work / "root";
  fs::create_directories(shots);
  PrepareRoot(root);
  const Tree before = Snapshot(root);
  const fs::path logs = root / "opt" / "Velmorin Sample" / "Logs";
  const fs::path log = logs / "VelmorinSample_installLog.log";
  const fs::path record = logs / "VelmorinSample_uninstaller.tus";
  const std::string rootText = root.string();

  // The headless install, for comparison, then its uninstall.
  Child headless =
      Start({TEVRAND_INSTALL_PROGRAM, "--headless", "--root", rootText, "InstallScript.tis"},
            kExample, work / "headless.out");
  ASSERT_EQ(Wait(headless, 60), 0) << ReadAll(work / "headless.out");
  Tree expected = Snapshot(root);
  const std::string expectedLog = ComparableLog(expected.at(fs::relative(log, root).string()));
  Child undo = Start({TEVRAND_UNINSTALL_PROGRAM, "--root", rootText, record.string()}, work,
                     work / "uninstall-headless.out");
  ASSERT_EQ(Wait(undo, 60), 0) << ReadAll(work / "uninstall-headless.out");
  ASSERT_EQ(Snapshot(root), before);

  // The wizard.
  Child wizard = Start({TEVRAND_INSTALL_PROGRAM, "--root", rootText, "InstallScript.tis"}, kExample,
                       work / "wizard.out");
  const xcb_window_t splash = screen.WaitFor("SplashScreen", 20);
  ASSERT_NE(splash, 0u) << ReadAll(work / "wizard.out");
  EXPECT_EQ(screen.Find(kTitle), 0u);  // hidden while the splash shows
  Settle();
  EXPECT_GT(screen.Shot(splash, shots / "01-splash.png"), 10);
  screen.Click(splash, 100, 100);
  const xcb_window_t window = screen.WaitFor(kTitle, 10);
  ASSERT_NE(window, 0u) << ReadAll(work / "wizard.out");
  EXPECT_TRUE(screen.WaitGone(splash, 5));
  Settle();
  EXPECT_GT(screen.Shot(window, shots / "02-welcome.png"), 10);
  screen.Click(window, kNextX, kButtonY);
  Settle();
  EXPECT_GT(screen.Shot(window, shots / "03-licence.png"), 10);
  screen.Click(window, kAgreeX, kAgreeY);
  Settle();
  EXPECT_GT(screen.Shot(window, shots / "04-licence-agreed.png"), 10);
  screen.Click(window, kNextX, kButtonY);  // "Install"
  Settle();
  EXPECT_GT(screen.Shot(window, shots / "05-install.png"), 10);
  ASSERT_TRUE(WaitForClosedLog(log, 30)) << ReadAll(work / "wizard.out");
  Settle();
  EXPECT_GT(screen.Shot(window, shots / "06-complete.png"), 10);
  screen.Click(window, kCancelX, kButtonY);  // "Done"
  EXPECT_EQ(Wait(wizard, 20), 0) << ReadAll(work / "wizard.out");

  // The same tree as the headless install's, byte for byte; the log differs only in its date.
  Tree installed = Snapshot(root);
  const std::string logKey = fs::relative(log, root).string();
  EXPECT_EQ(ComparableLog(installed.at(logKey)), expectedLog);
  installed.erase(logKey);
  expected.erase(logKey);
  EXPECT_EQ(installed.size(), expected.size());
  for (const auto& [path, bytes] : expected) {
    ASSERT_TRUE(installed.count(path)) << path;
    EXPECT_TRUE(installed.at(path) == bytes) << path;
  }
  Child uninstall = Start({TEVRAND_UNINSTALL_PROGRAM, "--root", rootText, record.string()}, work,
                          work / "uninstall-wizard.out");
  ASSERT_EQ(Wait(uninstall, 60), 0) << ReadAll(work / "uninstall-wizard.out");
  EXPECT_EQ(Snapshot(root), before);
}

}  // namespace
