// The installer's own images (drawn by installergen into the build tree beside the program)
// in the pieces that use them: the stage display in image mode, the installer button look, and
// a window-sized picture of them together, saved to the build tree to look at.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/media/image.h"
#include "gui/toolkit/control_test_support.h"
#include "gui/toolkit/ctrl_button.h"
#include "gui/toolkit/ctrl_image_view.h"
#include "gui/toolkit/ctrl_label.h"
#include "gui/toolkit/test_root.h"
#include "installer/script/parser.h"
#include "installer/script/variable.h"
#include "installer/ui/pages/location_page.h"
#include "installer/ui/pages/page.h"
#include "installer/ui/pages/passive_pages.h"
#include "installer/ui/pages/stage_display.h"

namespace {

using VFoundation::SRect;
using VFoundation::VString;

class InstallerImagesTest : public toolkittest::ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    // The program's folder is the installer's, not the test program's.
    if (CInstallerVariable* folder = m_parser.FindVariable("CWD_FOLDER")) {
      folder->SetValue(VELMORIN_INSTALLER_PROGRAM_DIR);
    } else {
      m_parser.AddVariable("CWD_FOLDER", VELMORIN_INSTALLER_PROGRAM_DIR);
    }
  }
  uint32_t Rgb(int32_t x, int32_t y) { return m_root->Canvas().PixelAt(x, y) & 0xffffff; }

  CInstallScriptParser m_parser;
  std::unique_ptr<toolkittest::TestRoot> m_root;
};

TEST_F(InstallerImagesTest, TheStageMarksGiveImageMode) {
  VFoundation::VOwned<CStageDisplayPanel> stages(new CStageDisplayPanel());
  stages->LoadImages(VString(VELMORIN_INSTALLER_PROGRAM_DIR));
  ASSERT_TRUE(stages->IsImageMode());
  EXPECT_EQ(stages->RowStep(), 16 + 5);
}

TEST_F(InstallerImagesTest, TheButtonLookHasTheImagesAndTheHighlight) {
  VFoundation::VOwned<VCtrl::CtrlButtonStyle> style(CreateInstallerButtonStyle(&m_parser));
  ASSERT_NE(style->GetUpImage(), nullptr);
  ASSERT_NE(style->GetDownImage(), nullptr);
  ASSERT_NE(style->GetOverImage(), nullptr);
  EXPECT_EQ(style->GetUpImage()->GetWidth(), 75);
  EXPECT_TRUE(style->HasOption(VCtrl::CtrlStyle::kOptHighlight));
  EXPECT_TRUE(style->HasOption(VCtrl::CtrlButtonStyle::kOptMomentary));
  EXPECT_TRUE(style->HasOption(VCtrl::CtrlButtonStyle::kOptDrawText));
  VFoundation::VColour black(0, 0, 0, 255);
  EXPECT_TRUE(style->m_fillOn.IsEqual(&black));
  EXPECT_TRUE(style->m_fillOff.IsEqual(&black));
  // Without the program's folder: no images, no highlight, and faces the black text shows on,
  // pressed or not.
  VFoundation::VOwned<VCtrl::CtrlButtonStyle> plain(CreateInstallerButtonStyle(nullptr));
  EXPECT_EQ(plain->GetUpImage(), nullptr);
  EXPECT_FALSE(plain->HasOption(VCtrl::CtrlStyle::kOptHighlight));
  EXPECT_TRUE(plain->m_textOff.IsEqual(&black));
  EXPECT_TRUE(plain->m_textOn.IsEqual(&black));
  for (const VFoundation::VColour* face : {&plain->m_fillOff, &plain->m_fillOn}) {
    EXPECT_GT(face->GetRed() + face->GetGreen() + face->GetBlue(), 3 * 160);
  }
}

// The pieces at their places in the window: background, stages, a page, the buttons.
TEST_F(InstallerImagesTest, TheWindowsPiecesTogether) {
  m_root = std::make_unique<toolkittest::TestRoot>(600, 400);
  auto* background = new VCtrl::CtrlImageView(
      new VCtrl::CtrlImageViewStyle(VCtrl::CtrlImageViewStyle::kOptNoStretch));
  background->GetStyle()->Release();
  background->Create(-1, SRect(0, 0, 600, 400), m_root.get(), nullptr);
  background->Release();
  VFoundation::VOwned<VFoundation::VImage> picture(
      LoadInstallerImage(&m_parser, "InstallerBackground.tga"));
  ASSERT_NE(picture, nullptr);
  background->SetImageAt(picture.get(), VFoundation::SPoint(0, 0));

  auto* stages = new CStageDisplayPanel();
  stages->Create(4, SRect(0, 0, 130, 400), m_root.get(), nullptr);
  stages->Release();
  stages->LoadImages(VString(VELMORIN_INSTALLER_PROGRAM_DIR));
  for (const char* title : {"Welcome", "Licence Agreement", "Install", "Complete"}) {
    stages->AddStage(VString(title));
  }
  stages->NextStage();

  auto* page = new CCompletionViewPanel();
  page->Create(1000, SRect(130, 0, 470, 360), m_root.get(), nullptr);
  page->Release();
  page->SetInstallResult(true);

  VFoundation::VOwned<VCtrl::CtrlButtonStyle> look(CreateInstallerButtonStyle(&m_parser));
  const struct {
    int32_t id;
    int32_t x;
    const char* text;
  } buttons[] = {{0, 356, "< Back"}, {1, 436, "Next >"}, {2, 516, "Cancel"}};
  for (const auto& b : buttons) {
    auto* button = new VCtrl::CtrlButton(look.get());
    button->Create(b.id, SRect(b.x, 368, 75, 23), m_root.get(), nullptr);
    button->SetText(b.text);
    button->Release();
  }
  m_root->Paint(true);
  const std::string shot = std::string(VELMORIN_BUILD_DIR) + "/installer_window_pieces.png";
  EXPECT_TRUE(m_root->Canvas().WritePng(shot.c_str()));
  // The current stage's mark (orange red) in the second row, the first one done (green).
  const int32_t top = 21 + (21 - 16) / 2 + 11;
  const uint32_t mark = Rgb(5 + 3, top + 8);
  EXPECT_GT(mark >> 16, 0xc0u);
  EXPECT_LT((mark >> 8) & 0xff, 0x80u);
  const uint32_t done = Rgb(5 + 2, 13 + 8);
  EXPECT_GT((done >> 8) & 0xff, done >> 16);
  // A button face under its text, the bar around it.
  EXPECT_NE(Rgb(436 + 2, 368 + 12), Rgb(436 - 4, 368 + 12));
}

// The location page in the window's place: heading, folder and the Browse button in the
// installer look, saved to the build tree to look at.
TEST_F(InstallerImagesTest, TheLocationPageInTheWindow) {
  m_parser.AddVariable("INSTALL_DIR", "/opt/Velmorin");
  m_root = std::make_unique<toolkittest::TestRoot>(600, 400);
  VFoundation::VOwned<CInstallLocationPanel> page(new CInstallLocationPanel(
      VString("INSTALL_DIR,Location,Please choose where Velmorin goes,$..$,,false"), &m_parser));
  page->Create(1000, SRect(130, 0, 470, 360), m_root.get(), nullptr);
  m_root->Paint(true);
  const std::string shot = std::string(VELMORIN_BUILD_DIR) + "/installer_location_page.png";
  EXPECT_TRUE(m_root->Canvas().WritePng(shot.c_str()));
  EXPECT_STREQ(page->GetFolderLabel()->GetText().CString(), "/opt/Velmorin");
  auto darkIn = [this](const SRect& area) {
    int32_t dark = 0;
    for (int32_t y = area.y; y < area.y + area.height; ++y) {
      for (int32_t x = area.x; x < area.x + area.width; ++x) {
        dark += (Rgb(x, y) & 0xff) < 96 ? 1 : 0;
      }
    }
    return dark;
  };
  EXPECT_GT(darkIn(SRect(140, 15, 450, 25)), 50);  // the heading
  EXPECT_GT(darkIn(SRect(140, 78, 365, 25)), 30);  // the folder
  // The Browse button's face differs from the page around it.
  EXPECT_NE(Rgb(505 + 4, 78 + 12), Rgb(505 - 6, 78 + 12));
}

}  // namespace
