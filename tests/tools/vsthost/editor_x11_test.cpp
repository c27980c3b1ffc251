// vsthost opens the instrument's editor as a host does, in a window of its own on a private X
// server, plays a chord and saves the window: the picture has the skin's size, is not blank,
// shows a dial at every knob of the skin and shows the held notes on the keyboard. Opening
// and closing the editor many times in one process leaves no window behind, and the plug-in's
// teardown finds no instance still alive.
#include <cairo.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gui/x11_session.h"

namespace {

struct Rect {
  int x;
  int y;
  int w;
  int h;
};

// The rectangles of the skin's controls of that class (from the committed skin XML).
std::vector<Rect> SkinRects(const char* cls) {
  std::ifstream in(std::string(VELMORIN_SOURCE_DIR) + "/plugin/resources/Velmorin.skin.xml");
  std::stringstream text;
  text << in.rdbuf();
  const std::string xml = text.str();
  const std::regex element(std::string("<") + cls +
                           " [^>]*rect=\"\\[x:(\\d+) y:(\\d+) w:(\\d+) h:(\\d+)\\]\"");
  std::vector<Rect> rects;
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), element);
       it != std::sregex_iterator(); ++it) {
    rects.push_back(
        {std::stoi((*it)[1]), std::stoi((*it)[2]), std::stoi((*it)[3]), std::stoi((*it)[4])});
  }
  return rects;
}

class Picture {
 public:
  explicit Picture(const std::string& path)
      : m_surface(cairo_image_surface_create_from_png(path.c_str())) {}
  ~Picture() { cairo_surface_destroy(m_surface); }
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;

  bool Ok() const { return cairo_surface_status(m_surface) == CAIRO_STATUS_SUCCESS; }
  int Width() const { return cairo_image_surface_get_width(m_surface); }
  int Height() const { return cairo_image_surface_get_height(m_surface); }
  uint32_t Rgb(int x, int y) const {
    const unsigned char* data = cairo_image_surface_get_data(m_surface);
    const int stride = cairo_image_surface_get_stride(m_surface);
    return *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4) & 0xffffffu;
  }
  static int Brightness(uint32_t rgb) {
    return static_cast<int>((rgb >> 16) & 0xff) + static_cast<int>((rgb >> 8) & 0xff) +
           static_cast<int>(rgb & 0xff);
  }
  // Pixels of the rectangle at least `delta` away in brightness from its top-left corner.
  int Differing(const Rect& r, int delta) const {
    const int corner = Brightness(Rgb(r.x, r.y));
    int count = 0;
    for (int y = r.y; y < r.y + r.h; ++y) {
      for (int x = r.x; x < r.x + r.w; ++x) {
        if (std::abs(Brightness(Rgb(x, y)) - corner) >= delta) ++count;
      }
    }
    return count;
  }

 private:
  cairo_surface_t* m_surface;
};

class EditorWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!x11test::XvfbSession::Start()) GTEST_SKIP() << "no X server";
    m_dir =
        std::filesystem::temp_directory_path() / ("vsthost-editor-" + std::to_string(::getpid()));
    std::filesystem::create_directories(m_dir);
  }
  void TearDown() override {
    std::error_code error;
    std::filesystem::remove_all(m_dir, error);
  }
  // Runs vsthost with the arguments; answers its exit status and keeps its output.
  int Run(const std::string& arguments) {
    // Leaks are checked (when the build checks them) apart from the system's font
    // configuration, which lives as long as the process.
    const std::string command = std::string("LSAN_OPTIONS=suppressions=") + VELMORIN_SOURCE_DIR +
                                "/tests/tools/vsthost/lsan.supp " + VELMORIN_VSTHOST_PROGRAM + " " +
                                arguments + " " + VELMORIN_PLUGIN + " >" +
                                (m_dir / "out.txt").string() + " 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream in(m_dir / "out.txt");
    std::stringstream text;
    text << in.rdbuf();
    m_output = text.str();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::filesystem::path m_dir;
  std::string m_output;
};

TEST_F(EditorWindow, TheScreenshotShowsTheSkinEveryKnobAndTheHeldNotes) {
  const std::string held = (m_dir / "held.png").string();
  const std::string silent = (m_dir / "silent.png").string();
  ASSERT_EQ(Run("--editor 1 --editor-shot " + held), 0) << m_output;
  ASSERT_EQ(Run("--editor 1 --no-notes --editor-shot " + silent), 0) << m_output;
  Picture picture(held);
  Picture quiet(silent);
  ASSERT_TRUE(picture.Ok());
  ASSERT_TRUE(quiet.Ok());
  const std::vector<Rect> panel = SkinRects("CtrlPanel");
  ASSERT_EQ(panel.size(), 1u);
  EXPECT_EQ(picture.Width(), panel[0].w);
  EXPECT_EQ(picture.Height(), panel[0].h);

  // Not blank: the picture is far from one colour.
  EXPECT_GT(picture.Differing({0, 0, picture.Width(), picture.Height()}, 60),
            picture.Width() * picture.Height() / 10);
  // Every knob: its dial stands out from the plate behind it.
  const std::vector<Rect> knobs = SkinRects("CtrlKnob");
  EXPECT_EQ(knobs.size(), 43u);
  for (const Rect& knob : knobs) {
    EXPECT_GT(picture.Differing(knob, 45), knob.w * knob.h / 4)
        << "knob at " << knob.x << "," << knob.y;
  }
  // The held chord: keys of the keyboard differ between the two pictures, and only there.
  const std::vector<Rect> keyboard = SkinRects("CtrlKeyboard");
  ASSERT_EQ(keyboard.size(), 1u);
  int changedKeys = 0;
  int changedElsewhere = 0;
  for (int y = 0; y < picture.Height(); ++y) {
    for (int x = 0; x < picture.Width(); ++x) {
      if (picture.Rgb(x, y) == quiet.Rgb(x, y)) continue;
      const Rect& k = keyboard[0];
      const bool inKeys = x >= k.x && x < k.x + k.w && y >= k.y && y < k.y + k.h;
      ++(inKeys ? changedKeys : changedElsewhere);
    }
  }
  EXPECT_GT(changedKeys, 3 * 200);  // three keys, a good part of each
  // The lamps and the displays may differ; nothing else of the panel does much.
  EXPECT_LT(changedElsewhere, changedKeys);
}

TEST_F(EditorWindow, AHostWindowDestroyedBeforeCloseIsSurvived) {
  ASSERT_EQ(Run("--editor 0.3 --destroy-parent-first"), 0) << m_output;
  EXPECT_NE(m_output.find("the host's window went first"), std::string::npos) << m_output;
}

// When the process ends, the plug-in's teardown reports on stderr every class that still has
// instances: a host that only played it, or that also opened and closed its editor, once or
// several times, gets no such line (shared colours, face lists and timers are all gone).
TEST_F(EditorWindow, UnloadAfterPlayingOrEditorSessionsReportsNoLiveInstances) {
  for (const char* arguments : {"", "--editor 0.5", "--editor-cycles 3 --editor 0.2"}) {
    ASSERT_EQ(Run(arguments), 0) << arguments << "\n" << m_output;
    EXPECT_EQ(m_output.find("instances still exist"), std::string::npos) << arguments << "\n"
                                                                         << m_output;
  }
}

TEST_F(EditorWindow, OpeningAndClosingAHundredTimesLeavesNoWindow) {
  ASSERT_EQ(Run("--editor-cycles 100 --editor 0 --no-notes"), 0) << m_output;
  EXPECT_NE(m_output.find("editor cycles: 100, windows left: 0"), std::string::npos) << m_output;
}

}  // namespace
