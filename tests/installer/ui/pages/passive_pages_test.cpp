// The image page and the completion page, drawn off-screen.
#include "installer/ui/pages/passive_pages.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/sandbox_support.h"
#include "foundation/media/image.h"
#include "foundation/media/image_io.h"
#include "gui/toolkit/control_test_support.h"
#include "gui/toolkit/ctrl_image_view.h"
#include "gui/toolkit/ctrl_label.h"
#include "gui/toolkit/test_root.h"
#include "gui/toolkit/toolkit_test_support.h"

namespace {

using VFoundation::SRect;
using VFoundation::VString;

class PassivePagesTest : public toolkittest::ControlTest {
 protected:
  // Writes an opaque image file into the sandbox; answers its path.
  std::string WriteImage(const char* name, int32_t width, int32_t height, uint32_t argb) {
    std::string path = (m_box.Root() / name).string();
    VFoundation::VOwned<VFoundation::VImage> image(
        toolkittest::SolidImage(width, height, argb, true));
    VFoundation::VImageIOTarga writer;
    EXPECT_TRUE(writer.SaveImageToFile(image.get(), VString(path.c_str())));
    return path;
  }
  // Places the page in a window-sized root as the window does and paints it.
  void Show(IInstallerUIPanel* page) {
    m_root = std::make_unique<toolkittest::TestRoot>(600, 400);
    page->Create(1000,
                 SRect(IInstallerUIPanel::kX, IInstallerUIPanel::kY, IInstallerUIPanel::kWidth,
                       IInstallerUIPanel::kHeight),
                 m_root.get(), nullptr);
    m_root->Paint(true);
  }
  uint32_t Rgb(int32_t x, int32_t y) { return m_root->Canvas().PixelAt(x, y) & 0xffffff; }

  testsupport::Sandbox m_box;
  std::unique_ptr<toolkittest::TestRoot> m_root;
};

TEST_F(PassivePagesTest, TheImagePageShowsItsImageUnderItsTitle) {
  const std::string path = WriteImage("Picture.tga", 40, 30, 0xff2080c0);
  VFoundation::VOwned<CImageViewPanel> page(
      new CImageViewPanel(VString((" Thanks \t, " + path + " ,ignored").c_str()), nullptr));
  EXPECT_STREQ(page->GetTitle().CString(), "Thanks");
  ASSERT_NE(page->GetImageView()->GetImage(), nullptr);
  EXPECT_EQ(page->GetImageView()->GetRect(), SRect(10, 15, 450, 340));
  Show(page.get());
  // The image at the page's 10, 15 (window 140, 15), at its own size.
  const uint32_t drawn = Rgb(140 + 20, 15 + 15);
  EXPECT_NEAR(static_cast<int32_t>(drawn >> 16), 0x20, 2);
  EXPECT_NEAR(static_cast<int32_t>(drawn & 0xff), 0xc0, 2);
  EXPECT_EQ(Rgb(140 + 20, 15 + 31), Rgb(140 + 200, 15 + 200));  // below it: the page's ground
}

// TGA files as other tools write them: 24-bit, rows from the bottom (descriptor 0) or from
// the top (descriptor 0x20), with the 2.0 footer or without it. Each is a picture with a red
// top half and a blue bottom half, and shows so on the page.
TEST_F(PassivePagesTest, TheImagePageShowsTgaFilesTheRightWayUp) {
  constexpr int32_t kWidth = 20;
  constexpr int32_t kHeight = 20;
  struct Case {
    const char* name;
    uint8_t descriptor;
    bool footer;
  };
  const Case cases[] = {{"bottom-up.tga", 0x00, true},
                        {"top-down.tga", 0x20, true},
                        {"no-footer.tga", 0x00, false},
                        {"top-down-no-footer.tga", 0x20, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes(18, '\0');
    bytes[2] = 2;
    bytes[12] = kWidth;
    bytes[14] = kHeight;
    bytes[16] = 24;
    bytes[17] = static_cast<char>(c.descriptor);
    const bool topFirst = (c.descriptor & 0x20) != 0;
    for (int32_t row = 0; row < kHeight; ++row) {
      const bool top = topFirst ? row < kHeight / 2 : row >= kHeight / 2;
      // Blue, green, red.
      const std::string pixel = top ? std::string("\0\0\xff", 3) : std::string("\xff\0\0", 3);
      for (int32_t x = 0; x < kWidth; ++x) bytes += pixel;
    }
    if (c.footer) bytes += std::string(8, '\0') + std::string("TRUEVISION-XFILE.\0", 18);
    const std::string path = (m_box.Root() / c.name).string();
    testsupport::WriteFile(path, bytes);
    VFoundation::VOwned<CImageViewPanel> page(
        new CImageViewPanel(VString(("Picture," + path).c_str()), nullptr));
    ASSERT_NE(page->GetImageView()->GetImage(), nullptr);
    Show(page.get());
    EXPECT_EQ(Rgb(140 + 5, 15 + 2), 0xff0000u);   // the top: red
    EXPECT_EQ(Rgb(140 + 5, 15 + 17), 0x0000ffu);  // the bottom: blue
  }
}

TEST_F(PassivePagesTest, TheImagePagesDefaults) {
  struct Case {
    const char* options;
    const char* title;
  };
  const Case cases[] = {{" ", "Complete"}, {"", "Complete"}, {"Done,missing.tga", "Done"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    VFoundation::VOwned<CImageViewPanel> page(new CImageViewPanel(VString(c.options), nullptr));
    EXPECT_STREQ(page->GetTitle().CString(), c.title);
    EXPECT_EQ(page->GetImageView()->GetImage(), nullptr);
  }
}

TEST_F(PassivePagesTest, TheCompletionPageSaysHowTheInstallEnded) {
  VFoundation::VOwned<CCompletionViewPanel> page(
      new CCompletionViewPanel(VString("ignored"), nullptr));
  VCtrl::CtrlLabel* label = page->GetResultLabel();
  EXPECT_STREQ(label->GetText().CString(), " ");
  EXPECT_FALSE(label->IsEnabled());
  EXPECT_EQ(label->GetRect(), SRect(10, 15, 450, 25));
  EXPECT_STREQ(page->GetTitle().CString(), "Complete");
  Show(page.get());
  const int32_t blank = [&] {
    int32_t dark = 0;
    for (int32_t x = 140; x < 590; ++x) dark += (Rgb(x, 27) & 0xff) < 128 ? 1 : 0;
    return dark;
  }();
  page->SetInstallResult(false);
  EXPECT_STREQ(label->GetText().CString(),
               "Installation was either aborted or failed. More details can be found in the log "
               "file");
  EXPECT_GT(m_root->Dirty().count, 0);  // redrawn
  m_root->Paint(true);
  int32_t dark = 0;
  for (int32_t y = 15; y < 40; ++y) {
    for (int32_t x = 140; x < 590; ++x) dark += (Rgb(x, y) & 0xff) < 128 ? 1 : 0;
  }
  EXPECT_GT(dark, blank + 50);  // the sentence is drawn
  page->SetInstallResult(true);
  EXPECT_STREQ(label->GetText().CString(), "Installation has completed sucessfully");
}

}  // namespace
