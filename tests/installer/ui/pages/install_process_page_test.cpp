// The install progress page: its two layouts, the bars, the log rows and the slideshow on the
// test root's fake clock, driven with clicks.
#include "installer/ui/pages/install_process_page.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/sandbox_support.h"
#include "foundation/media/image.h"
#include "foundation/media/image_io.h"
#include "gui/toolkit/control_test_support.h"
#include "gui/toolkit/ctrl_button.h"
#include "gui/toolkit/ctrl_image_view.h"
#include "gui/toolkit/test_root.h"
#include "gui/toolkit/toolkit_test_support.h"
#include "gui/views/ctrl_list_box.h"
#include "installer/script/parser.h"
#include "installer/ui/toolkit/progress_bar.h"

namespace {

namespace fs = std::filesystem;
using VFoundation::SRect;
using VFoundation::VString;

// Drives the install progress page through its options, its setters and simulated clicks, with
// time supplied by the test root. Page builds a panel from an option string, which decides between
// a log layout, a slideshow layout and a bare page. Layout checks need no window, because
// placement is read from a control's parent. Timing and click tests call Show first, since Advance
// and ClickToggle work on the root it creates. SlideFolder supplies the pictures on disk and must
// run before the page that names them is constructed.
class InstallProcessPageTest : public toolkittest::ControlTest {
 protected:
  // A folder of three pictures (and a file of another kind, and a broken picture) below the
  // sandbox.
  std::string SlideFolder() {
    // The sandbox is a member, so the folder belongs to one test's fixture and is not shared
    // between tests.
    const fs::path folder = m_box.Root() / "Slides";
    fs::create_directories(folder);
    // The colours differ in which channel is high, so one sampled pixel tells the pictures apart:
    // 0xffc02020 has 0xc0 in bits 16 to 23 and 0x20 in the lowest byte, and 0xff2020c0 has them
    // swapped.
    const uint32_t colours[] = {0xffc02020, 0xff20c020, 0xff2020c0};
    for (int32_t i = 0; i < 3; ++i) {
      VFoundation::VOwned<VFoundation::VImage> image(
          toolkittest::SolidImage(60, 40, colours[i], true));
      VFoundation::VImageIOTarga writer;
      const std::string path = (folder / ("Slide" + std::to_string(i + 1) + ".tga")).string();
      EXPECT_TRUE(writer.SaveImageToFile(image.get(), VString(path.c_str())));
    }
    testsupport::WriteFile(folder / "Notes.txt", "not a picture\n");
    // Has the pictures' extension but no image data, so it tests that a file is skipped when
    // loading fails and not just by its name.
    testsupport::WriteFile(folder / "Broken.tga", "no image");
    return folder.string();
  }
  // The parser may be null when the options contain no script variables, as in most tests here.
  VFoundation::VOwned<CInstallProcessPanel> Page(const std::string& options,
                                                 CInstallScriptParser* parser = nullptr) {
    return VFoundation::VOwned<CInstallProcessPanel>(
        new CInstallProcessPanel(VString(options.c_str()), parser));
  }
  // Places the page in a window-sized root as the window does, then tells it so.
  void Show(CInstallProcessPanel* page) {
    m_root = std::make_unique<toolkittest::TestRoot>(600, 400);
    page->Create(1000,
                 SRect(IInstallerUIPanel::kX, IInstallerUIPanel::kY, IInstallerUIPanel::kWidth,
                       IInstallerUIPanel::kHeight),
                 m_root.get(), nullptr);
    // Comes after Create, so the page already has its parent and rectangle when it learns that it
    // is visible.
    page->PageDidAppear();
    m_root->Paint(true);
  }
  // The page's controls exist in both layouts and even on a bare page; what changes is whether
  // they are attached to it. A null check would therefore not show what is displayed.
  static bool Placed(const CInstallProcessPanel& page, const VCtrl::Ctrl* control) {
    return control->GetParent() == &page;
  }
  // Moves the fake clock on; timers added since the last call start first, as a window's idle
  // step starts them.
  void Advance(int64_t milliseconds) {
    // Needed before the clock moves: a timer still pending would otherwise miss the time that is
    // about to pass.
    m_root->StartPendingTimers();
    m_root->Advance(milliseconds);
  }
  void ClickToggle() {
    // (20, 325) lies inside the toggle button, which covers x 9 to 84 and y 315 to 338.
    m_root->MouseDown(IInstallerUIPanel::kX + 20, 325);
    m_root->MouseUp(IInstallerUIPanel::kX + 20, 325);
  }

  testsupport::Sandbox m_box;
  std::unique_ptr<toolkittest::TestRoot> m_root;
};

TEST_F(InstallProcessPageTest, TheLayoutFollowsTheOptions) {
  const std::string slides = SlideFolder();
  struct Case {
    std::string options;
    bool list;
    bool slideshow;  // image view and toggle button
    bool bars;
    SRect instructionBar;
  };
  const SRect logBar(10, 318, 450, 18);
  // Starts at 90 to leave room for the button, which ends at 84. Both forms of the bar end at the
  // same right edge: 90 + 370 and 10 + 450 are 460.
  const SRect slideBar(90, 317, 370, 18);
  // "LogView" is recognised with spaces around it and with an interval behind it. A folder that
  // cannot be found falls back to the log layout, and a single space counts as such a folder. An
  // entirely empty string is different: it places neither list, pictures nor bars. Its logBar
  // entry is a filler, since rectangles are compared just where the bars are placed.
  const Case cases[] = {
      {"LogView", true, false, true, logBar},
      {" LogView ,500", true, false, true, logBar},
      {" ", true, false, true, logBar},  // the empty folder does not exist
      {"/no/such/folder,200", true, false, true, logBar},
      {"", false, false, false, logBar},
      {slides, false, true, true, slideBar},
      {slides + ",2500", false, true, true, slideBar},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    VFoundation::VOwned<CInstallProcessPanel> page = Page(c.options);
    EXPECT_EQ(Placed(*page, page->GetLogList()), c.list);
    EXPECT_EQ(Placed(*page, page->GetImageView()), c.slideshow);
    EXPECT_EQ(Placed(*page, page->GetToggleButton()), c.slideshow);
    EXPECT_EQ(Placed(*page, page->GetInstructionBar()), c.bars);
    EXPECT_EQ(Placed(*page, page->GetOverallBar()), c.bars);
    EXPECT_EQ(page->IsSlideshowShown(), c.slideshow);
    if (c.list) {
      EXPECT_EQ(page->GetLogList()->GetRect(), SRect(10, 8, 450, 300));
    }
    if (c.bars) {
      EXPECT_EQ(page->GetInstructionBar()->GetRect(), c.instructionBar);
      EXPECT_EQ(page->GetOverallBar()->GetRect(), SRect(10, 338, 450, 18));
    }
    if (c.slideshow) {
      EXPECT_EQ(page->GetToggleButton()->GetRect(), SRect(9, 315, 75, 23));
      EXPECT_STREQ(page->GetToggleButton()->GetText().CString(), "View Log");
    }
    EXPECT_STREQ(page->GetTitle().CString(), "Install");
  }
}

// Three pictures at 2500 ms: 1, then every 2.5 s 2, 3, 1; "View Log" shows the list (with the
// rows added meanwhile) and stops the pictures; "Slideshow" brings them back.
TEST_F(InstallProcessPageTest, TheSlideshowCyclesAndTheButtonTogglesTheLog) {
  const std::string slides = SlideFolder();
  VFoundation::VOwned<CInstallProcessPanel> page = Page(slides + ",2500");
  // Fatal, because the steps below fetch pictures 0 to 2 by index.
  ASSERT_EQ(page->GetImageCount(), 3);  // the text file and the broken picture are skipped
  EXPECT_EQ(page->GetSlideshowInterval(), 2500);
  Show(page.get());
  VCtrl::CtrlImageView* view = page->GetImageView();
  // Compares pointers: the view shows the page's own image object, not a copy.
  EXPECT_EQ(view->GetImage(), page->GetImage(0));
  // The first picture is drawn at the view's top left (window 140, 8).
  const uint32_t drawn = m_root->Canvas().PixelAt(150, 20);
  // The sampled point is 10 right and 12 down from the view's corner, well inside the 60 by 40
  // picture. A high red channel and a low blue one identify the first picture.
  EXPECT_NEAR(static_cast<int32_t>((drawn >> 16) & 0xff), 0xc0, 2);
  EXPECT_NEAR(static_cast<int32_t>(drawn & 0xff), 0x20, 2);
  const int32_t expected[] = {0, 1, 2, 0, 1};
  // Step 1 expects picture 0 after 2499 ms and picture 1 one millisecond later, which pins the
  // change to the exact interval. Step 4 goes from picture 0 to 1 and so covers the wrap after the
  // third picture.
  for (int32_t step = 1; step < 5; ++step) {
    Advance(2499);
    EXPECT_EQ(view->GetImage(), page->GetImage(expected[step - 1])) << step;
    Advance(1);
    EXPECT_EQ(view->GetImage(), page->GetImage(expected[step])) << step;
  }
  // Added while the list is not placed; the row must be kept and appear once the log is opened.
  page->AddLogLine(VString("Copied Velmorin.txt"));
  ClickToggle();
  EXPECT_STREQ(page->GetToggleButton()->GetText().CString(), "Slideshow");
  EXPECT_FALSE(Placed(*page, view));
  ASSERT_TRUE(Placed(*page, page->GetLogList()));
  ASSERT_EQ(page->GetLogList()->GetItemCount(), 1);
  EXPECT_STREQ(page->GetLogList()->GetItemText(0), "Copied Velmorin.txt");
  const int32_t index = page->GetSlideshowIndex();
  // Four intervals, deliberately not a multiple of three: a slideshow still running would go from
  // index 1 to 2, whereas three or six steps would return to the same picture and hide the error.
  Advance(10000);
  EXPECT_EQ(page->GetSlideshowIndex(), index);
  ClickToggle();
  EXPECT_STREQ(page->GetToggleButton()->GetText().CString(), "View Log");
  EXPECT_TRUE(Placed(*page, view));
  EXPECT_FALSE(Placed(*page, page->GetLogList()));
  // One full interval after the return gives exactly one step, from the index where the pictures
  // stopped. The modulo covers a stop on the last picture.
  Advance(2500);
  EXPECT_EQ(page->GetSlideshowIndex(), (index + 1) % 3);
}

TEST_F(InstallProcessPageTest, TheSlideshowRunsEverySecondWithoutAnInterval) {
  VFoundation::VOwned<CInstallProcessPanel> page = Page(SlideFolder());
  // With no second field the interval falls back to 1000 ms.
  EXPECT_EQ(page->GetSlideshowInterval(), 1000);
  Show(page.get());
  Advance(1000);
  EXPECT_EQ(page->GetSlideshowIndex(), 1);
}

TEST_F(InstallProcessPageTest, TheSlideshowFolderTakesScriptVariablesAndEitherSeparator) {
  const std::string slides = SlideFolder();
  const std::string script = "{TevrandInstallSystem}\n{Variables}\nSLIDES," +
                             m_box.Root().string() + "\n{GlobalSetup}\nAPPLICATION_NAME,V\n" +
                             "APPLICATION_LOGPATH,/tmp\n{Pages}\n{MainInstall}\n";
  testsupport::WriteFile(m_box.Root() / "Setup.tis", script);
  // Declared before the page that receives its address, so it is destroyed after it.
  CInstallScriptParser parser;
  ASSERT_TRUE(parser.ParseInstallScript((m_box.Root() / "Setup.tis").c_str()));
  // The C++ escape yields a single backslash. The path must come out as the sandbox root plus
  // "Slides", so the variable has to be expanded and the backslash accepted as a separator.
  VFoundation::VOwned<CInstallProcessPanel> page = Page("$SLIDES$\\Slides", &parser);
  EXPECT_TRUE(page->IsSlideshowShown());
  EXPECT_EQ(page->GetImageCount(), 3);
}

TEST_F(InstallProcessPageTest, TheBarsClampTheirPercentages) {
  VFoundation::VOwned<CInstallProcessPanel> page = Page("LogView");
  struct Case {
    float given;
    float shown;
  };
  // Values below 0 become 0 and values above 100 become 100, while 37.5 and the upper bound itself
  // pass unchanged. Both bars get the same inputs, so neither can skip the clamp unnoticed.
  const Case cases[] = {{37.5f, 37.5f}, {-20.0f, 0.0f}, {140.0f, 100.0f}, {100.0f, 100.0f}};
  for (const Case& c : cases) {
    page->SetInstructionProgress(c.given);
    page->SetOverallProgress(c.given);
    EXPECT_FLOAT_EQ(page->GetInstructionBar()->GetValue(), c.shown) << c.given;
    EXPECT_FLOAT_EQ(page->GetOverallBar()->GetValue(), c.shown) << c.given;
  }
  // Values go to the bars and rows to the list also when nothing is placed.
  VFoundation::VOwned<CInstallProcessPanel> bare = Page("");
  // The bare page clamps too: 250 is stored as 100 although the bar has no place on the page.
  bare->SetOverallProgress(250.0f);
  bare->AddLogLine(VString("row"));
  EXPECT_FLOAT_EQ(bare->GetOverallBar()->GetValue(), 100.0f);
  EXPECT_EQ(bare->GetLogList()->GetItemCount(), 1);
}

}  // namespace
