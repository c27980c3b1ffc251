// The stage display drawn off-screen: the rows of dot mode and image mode, the marks of done,
// current and later stages, and the images it loads.
#include "installer/ui/pages/stage_display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/sandbox_support.h"
#include "foundation/media/image.h"
#include "foundation/media/image_io.h"
#include "gui/toolkit/control_test_support.h"
#include "gui/toolkit/test_root.h"
#include "gui/toolkit/toolkit_test_support.h"

namespace {

namespace fs = std::filesystem;
using toolkittest::TestRoot;
using VFoundation::SRect;
using VFoundation::VString;

constexpr uint32_t kWhite = 0xffffff;
constexpr uint32_t kRed = 0xff0000;
constexpr uint32_t kBlue = 0x0000ff;
constexpr uint32_t kGrey = 0x808080;
// The images' colours.
constexpr uint32_t kDone = 0xff00c000;
constexpr uint32_t kNotDone = 0xffc0c000;
constexpr uint32_t kCurrent = 0xffc000c0;

// Whether two 0xRRGGBB colours differ by at most 2 in every channel (the loaded images'
// colours are premultiplied by their alpha).
bool Near(uint32_t a, uint32_t b) {
  for (int shift : {0, 8, 16}) {
    const int32_t difference =
        static_cast<int32_t>((a >> shift) & 0xff) - static_cast<int32_t>((b >> shift) & 0xff);
    if (difference > 2 || difference < -2) return false;
  }
  return true;
}

class StageDisplayTest : public toolkittest::ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    m_root = std::make_unique<TestRoot>(130, 400);
    m_display = new CStageDisplayPanel();
    m_display->Create(4, SRect(0, 0, 130, 400), m_root.get(), nullptr);
    m_display->Release();
  }
  void TearDown() override {
    m_root.reset();
    ControlTest::TearDown();
  }
  void AddStages(int32_t count) {
    for (int32_t i = 0; i < count; ++i) m_display->AddStage(VString("Stage"));
  }
  uint32_t Rgb(int32_t x, int32_t y) { return m_root->Canvas().PixelAt(x, y) & 0xffffff; }
  // The darkest channel value in the band of rows [top, top + height) right of x.
  int32_t Darkest(int32_t x, int32_t top, int32_t height) {
    int32_t darkest = 255;
    for (int32_t y = top; y < top + height; ++y) {
      for (int32_t column = x; column < 130; ++column) {
        const uint32_t rgb = Rgb(column, y);
        darkest =
            std::min({darkest, static_cast<int32_t>(rgb >> 16),
                      static_cast<int32_t>((rgb >> 8) & 0xff), static_cast<int32_t>(rgb & 0xff)});
      }
    }
    return darkest;
  }
  // Writes the three stage images into the sandbox's "Installer/Resources"; a width of 0
  // writes no file.
  void WriteImages(int32_t doneWidth, int32_t notDoneWidth, int32_t currentWidth,
                   int32_t height = 20) {
    const fs::path folder = m_box.Root() / "Installer/Resources";
    fs::create_directories(folder);
    struct Image {
      const char* name;
      int32_t width;
      uint32_t argb;
    };
    for (const Image& image : {Image{"StageDone.tga", doneWidth, kDone},
                               Image{"StageNotDone.tga", notDoneWidth, kNotDone},
                               Image{"StageCurrent.tga", currentWidth, kCurrent}}) {
      if (image.width == 0) continue;
      VFoundation::VOwned<VFoundation::VImage> solid(
          toolkittest::SolidImage(image.width, height, image.argb, true));
      VFoundation::VImageIOTarga writer;
      ASSERT_TRUE(writer.SaveImageToFile(solid.get(), VString((folder / image.name).c_str())));
    }
  }
  VString Folder() const { return VString(m_box.Root().c_str()); }

  testsupport::Sandbox m_box;
  std::unique_ptr<TestRoot> m_root;
  CStageDisplayPanel* m_display = nullptr;
};

TEST_F(StageDisplayTest, TheCurrentStageStaysWithinTheStages) {
  m_display->NextStage();
  m_display->PreviousStage();
  EXPECT_EQ(m_display->GetCurrentStage(), 0);  // no stages
  AddStages(3);
  for (int i = 0; i < 5; ++i) m_display->NextStage();
  EXPECT_EQ(m_display->GetCurrentStage(), 2);
  for (int i = 0; i < 5; ++i) m_display->PreviousStage();
  EXPECT_EQ(m_display->GetCurrentStage(), 0);
}

TEST_F(StageDisplayTest, NoStagesDrawNothing) {
  m_root->Paint(true);
  EXPECT_EQ(Darkest(0, 0, 400), 255);
}

// Eight stages in 400 pixels: a row every 50 pixels, the first dot at y 2; earlier stages
// blue, the current one red, later ones grey; titles black up to the current one.
TEST_F(StageDisplayTest, DotModeRowsAndMarks) {
  AddStages(8);
  m_display->NextStage();
  m_display->NextStage();
  EXPECT_FALSE(m_display->IsImageMode());
  EXPECT_EQ(m_display->RowStep(), 50);
  EXPECT_EQ(m_display->RowTop(0), 2);
  m_root->Paint(true);
  const uint32_t dots[] = {kBlue, kBlue, kRed, kGrey, kGrey, kGrey, kGrey, kGrey};
  for (int32_t i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    const int32_t top = 2 + 50 * i;
    EXPECT_EQ(Rgb(7, top + 5), dots[i]);
    EXPECT_EQ(Rgb(7, top - 1), kWhite);  // the dot's box starts at the row's top
    EXPECT_EQ(Rgb(7, top + 11), kWhite);
    // The title right of the dot: black (dark pixels) up to the current stage, else grey.
    const int32_t darkest = Darkest(CStageDisplayPanel::kDotTextX, std::max(top - 2, 0), 20);
    if (i <= 2) {
      EXPECT_LT(darkest, 60);
    } else {
      EXPECT_GE(darkest, 120);
      EXPECT_LT(darkest, 200);
    }
  }
}

// A title wider than the column is drawn smaller, so it ends before the column's right edge
// instead of being cut there.
TEST_F(StageDisplayTest, LongTitlesFitTheColumn) {
  WriteImages(16, 16, 16);
  m_display->LoadImages(Folder());
  ASSERT_TRUE(m_display->IsImageMode());
  m_display->AddStage(VString("Licence Agreement Terms"));
  m_root->Paint(true);
  const int32_t textX = 16 + CStageDisplayPanel::kTextGap;
  const int32_t top = m_display->RowTop(0);
  EXPECT_LT(Darkest(textX, top, 20), 200);  // drawn
  // Nothing of it in the last columns (which only hold the white ground).
  EXPECT_EQ(Darkest(130 - 3, top - 2, 24), 255);
}

// Images 20 pixels high: a row every 25 pixels whatever the number of stages, each row's
// image picked by its stage.
TEST_F(StageDisplayTest, ImageModeRowsFollowTheImageHeight) {
  WriteImages(12, 12, 12);
  m_display->LoadImages(Folder());
  ASSERT_TRUE(m_display->IsImageMode());
  AddStages(3);
  m_display->NextStage();
  EXPECT_EQ(m_display->RowStep(), 25);
  m_root->Paint(true);
  const uint32_t images[] = {kDone & 0xffffff, kCurrent & 0xffffff, kNotDone & 0xffffff};
  for (int32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const int32_t top = 25 * i + (25 - 20) / 2 + 11;
    EXPECT_EQ(m_display->RowTop(i), top);
    EXPECT_TRUE(Near(Rgb(5, top), images[i]));
    EXPECT_TRUE(Near(Rgb(16, top + 19), images[i]));
    EXPECT_EQ(Rgb(5, top + 20), kWhite);  // the gap below the image
    EXPECT_EQ(Rgb(4, top + 10), kWhite);
    EXPECT_LT(Darkest(12 + CStageDisplayPanel::kTextGap, top, 20), 200);  // the title
  }
}

TEST_F(StageDisplayTest, ImagesOfUnequalWidthsGiveDotMode) {
  WriteImages(12, 12, 14);
  m_display->LoadImages(Folder());
  EXPECT_FALSE(m_display->IsImageMode());
  AddStages(2);
  m_root->Paint(true);
  EXPECT_EQ(Rgb(7, 7), kRed);
}

TEST_F(StageDisplayTest, WithoutTheCurrentImageTheCurrentRowIsBlank) {
  WriteImages(12, 12, 0);
  m_display->LoadImages(Folder());
  ASSERT_TRUE(m_display->IsImageMode());
  AddStages(3);
  m_display->NextStage();
  m_root->Paint(true);
  EXPECT_EQ(Darkest(0, 25 + 13, 20), 255);                          // stage 1: nothing at all
  EXPECT_TRUE(Near(Rgb(5, 13), kDone & 0xffffff));                  // stage 0
  EXPECT_TRUE(Near(Rgb(5, 50 + 13), kNotDone & 0xffffff));          // stage 2
  m_display->LoadImages(VString((m_box.Root() / "none").c_str()));  // nothing there
  EXPECT_FALSE(m_display->IsImageMode());
}

}  // namespace
