/*
 * Checks the generated skin images and the demo skin by loading them back through the toolkit that
 * uses them. For each test the fixture draws the pictures, writes them with the skin into a
 * temporary folder and points the image loader's resource path there. One test compares the size,
 * alpha and a corner pixel of chosen images. The other loads the skin as a control tree, looks up
 * its styles by name and paints the panel to see that keyed corners let the background through.
 * The skin has to be loaded before its styles are looked up.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "foundation/media/image.h"
#include "gui/toolkit/control_test_support.h"
#include "gui/toolkit/ctrl_button.h"
#include "gui/toolkit/ctrl_knob.h"
#include "gui/toolkit/ctrl_meter.h"
#include "gui/toolkit/ctrl_panel.h"
#include "gui/toolkit/ctrl_slider.h"
#include "gui/toolkit/test_root.h"
#include "tools/skingen/demo_skin.h"
#include "tools/skingen/images.h"

namespace {

using VFoundation::VImage;
using VFoundation::VOwned;

// Writes the images and the demo skin into a folder of its own, as the build does.
class SkingenTest : public toolkittest::ControlTest {
 protected:
  // The resource path is set last, once the files exist, and before any test loads the skin whose
  // styles name those images.
  void SetUp() override {
    ControlTest::SetUp();
    // The process id keeps test processes that run at the same time out of each other's folders.
    // Tests within one process reuse the name, which works because TearDown deletes the folder.
    m_dir = std::filesystem::temp_directory_path() / ("skingen_test_" + std::to_string(getpid()));
    std::filesystem::create_directories(m_dir);
    for (const skingen::Picture& picture : skingen::DrawAll()) {
      ASSERT_TRUE(skingen::WriteTga(picture, (m_dir / picture.name).string())) << picture.name;
    }
    std::ofstream(m_dir / skingen::kDemoSkinName) << skingen::DemoSkin();
    VImage::SetResourcePath(m_dir.string().c_str());
  }
  void TearDown() override {
    // The resource path is static state of VImage and would outlive this fixture, so it is set
    // back before the folder it points to is deleted.
    VImage::SetResourcePath("");
    ControlTest::TearDown();
    std::filesystem::remove_all(m_dir);
  }
  // The demo skin's panel, read as guiview reads it (one reference).
  VCtrl::CtrlPanel* LoadDemo() {
    // The caller owns the returned reference; the tests hand it to a VOwned.
    return VCtrl::CtrlPanel::ReadSkinFile((m_dir / skingen::kDemoSkinName).string().c_str());
  }
  template <class Style>
  Style* FindStyle(const char* name) {
    // Styles are found by name alone, so the class is checked before the cast. A missing style and
    // one of another class both give null.
    VCtrl::CtrlStyle* style = VCtrl::CtrlStyle::FindStyle(name);
    return style != nullptr && style->IsKindOfClass(Style::GetClass()) ? static_cast<Style*>(style)
                                                                       : nullptr;
  }

  std::filesystem::path m_dir;
};

// Walks the tree depth first and records each descendant's class, but not that of the control
// passed in. The set folds duplicates, so a count of 1 means that the class occurs at least once.
void CollectClasses(VCtrl::Ctrl* ctrl, std::set<std::string>* classes) {
  for (int32_t i = 0; i < ctrl->GetChildCount(); ++i) {
    VCtrl::Ctrl* child = ctrl->GetChildAt(i);
    classes->insert(child->GetClassName());
    CollectClasses(child, classes);
  }
}

TEST_F(SkingenTest, ImagesReadBackWithTheirSizeAndAlpha) {
  // Knob strips stack their 40-pixel frames vertically, so the height is 40 times the frame count:
  // 3 frames give 120, 10 give 400 and 32 give 1280.
  const struct {
    const char* name;
    int32_t width;
    int32_t height;
    bool alpha;
    uint32_t corner;  // the bottom-left pixel as the loader holds it (premultiplied)
  } cases[] = {
      {"knob_1.tga", 40, 40, false, 0xffc8c8cdu},  // a single frame is not keyed
      {"knob_3_alpha.tga", 40, 120, true, 0u},
      {"knob_10.tga", 40, 400, false, skingen::kKeyGreen},
      {"knob_32.tga", 40, 1280, false, skingen::kKeyGreen},
      {"knob_32_alpha.tga", 40, 1280, true, 0u},
      {"animated_button.tga", 60, 192, false, 0xffc8c8cdu},
      {"animation_10.tga", 320, 32, true, 0u},
      {"slider_knob.tga", 20, 16, true, 0u},
      {"meter_background.tga", 120, 80, false, 0xff333333u},
      {"keyboard_whiteKey.tga", 24, 120, false, 0xff191919u},
      {"keyboard_blackKey_pressed.tga", 14, 72, false, 0xff191919u},
  };
  for (const auto& c : cases) {
    VOwned<VImage> image(VImage::LoadImageFromFile((m_dir / c.name).string().c_str()));
    ASSERT_NE(image.get(), nullptr) << c.name;
    EXPECT_EQ(image->GetWidth(), c.width) << c.name;
    EXPECT_EQ(image->GetHeight(), c.height) << c.name;
    EXPECT_EQ(image->HasAlpha(), c.alpha) << c.name;
    if (c.alpha) {
      // In premultiplied form a fully transparent pixel is 0 in all its channels, whatever colour
      // was drawn under it.
      EXPECT_EQ(image->GetPixel(0, 0), c.corner) << c.name;
    } else {
      // 24-bit bitmaps have no pixel word: compare the bytes.
      const uint8_t* row = image->GetBitmap()->GetRow(0);
      // The bytes lie in the order blue, green, red. A row starting cd c8 c8 becomes 0xffc8c8cd;
      // the top byte is filled in as opaque to match the table's constants.
      EXPECT_EQ(0xff000000u | (row[2] << 16) | (row[1] << 8) | row[0], c.corner) << c.name;
    }
  }
}

TEST_F(SkingenTest, TheDemoSkinShowsEveryValueControlWithItsImages) {
  VOwned<VCtrl::CtrlPanel> panel(LoadDemo());
  ASSERT_NE(panel.get(), nullptr);
  std::set<std::string> classes;
  CollectClasses(panel.get(), &classes);
  for (const char* name :
       {"CtrlButton", "CtrlLabel", "CtrlIndicator", "CtrlKnob", "CtrlSlider", "CtrlFader",
        "CtrlFaderAlpha", "CtrlAnimation", "CtrlAnimatedButton", "CtrlMeter", "CtrlModFader",
        "CtrlModKnob", "CtrlButtonGroup", "CtrlImageView", "CtrlPlot"}) {
    EXPECT_EQ(classes.count(name), 1u) << name;
  }
  EXPECT_EQ(classes.count("CtrlClassView"), 0u);  // no element named an unknown class
  // Every image the styles name was found in the skin's folder.
  for (const char* name : {"knob1", "switch3", "knob10alpha", "knob32", "knobAnimated"}) {
    auto* style = FindStyle<VCtrl::CtrlKnobStyle>(name);
    ASSERT_NE(style, nullptr) << name;
    EXPECT_NE(style->GetNormalImage(), nullptr) << name;
  }
  auto* slider = FindStyle<VCtrl::CtrlSliderStyle>("slider");
  ASSERT_NE(slider, nullptr);
  EXPECT_NE(slider->GetKnobOnImage(), nullptr);
  EXPECT_NE(slider->GetBackingImage(), nullptr);
  auto* level = FindStyle<VCtrl::CtrlSliderStyle>("level");
  ASSERT_NE(level, nullptr);
  EXPECT_NE(level->GetAltBackingImage(), nullptr);
  EXPECT_EQ(FindStyle<VCtrl::CtrlFaderStyle>("fader")->m_headSize, 16);
  EXPECT_NE(FindStyle<VCtrl::CtrlButtonStyle>("lamp")->GetUpImage(), nullptr);
  EXPECT_NE(FindStyle<VCtrl::CtrlMeterStyle>("meter")->GetBackgroundImage(), nullptr);

  // Drawn: keyed strips show the panel through their corners, their knobs in the middle.
  toolkittest::TestRoot root(panel->GetWidth(), panel->GetHeight());
  // The panel needs the root as its parent before the paint, since it is the root's canvas that is
  // sampled below.
  panel->SetParent(&root);
  root.Paint(true);
  // The mask drops the top byte, so only the colour is compared. The second point lies 19 pixels
  // further right and down, near the middle of a 40 x 40 frame. It must be neither the panel's
  // grey, which would mean that nothing was drawn, nor the green 0x008000.
  EXPECT_EQ(root.Canvas().PixelAt(311, 45) & 0xffffff, 0xc8c8cdu);  // knob32's corner
  EXPECT_NE(root.Canvas().PixelAt(330, 64) & 0xffffff, 0xc8c8cdu);  // its body
  EXPECT_NE(root.Canvas().PixelAt(330, 64) & 0xffffff, 0x008000u);
}

}  // namespace
