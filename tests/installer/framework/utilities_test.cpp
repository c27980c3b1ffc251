#include "installer/framework/utilities.h"

#include <gtest/gtest.h>

#include <string>

#include "app/sandbox_support.h"
#include "foundation/core/string.h"
#include "platform/open_url.h"

namespace VInstall {
namespace {

class Described : public VFoundation::VObject {
 public:
  explicit Described(const char* text) : m_text(text) {}
  VFoundation::VString Description() override { return m_text; }
  const char* m_text;
};

TEST(InstallerUtilities, LogObjectDescriptionEndsWithOneNewline) {
  Described plain("text");
  Described ended("line\n");
  testsupport::ScopedCapture log;
  LogObjectDescription(&plain);
  LogObjectDescription(&ended);
  LogObjectDescription(nullptr);
  EXPECT_EQ(log.Text(), "text\nline\n");
}

TEST(InstallerUtilities, BitmapPixelsOf24And32BitImages) {
  for (int32_t bits : {24, 32}) {
    VFoundation::VImage image;
    VFoundation::VBitmap* bitmap = VFoundation::VBitmap::Create(3, 2, bits);
    ASSERT_NE(bitmap, nullptr);
    uint8_t* p = bitmap->GetRow(1) + 2 * (bits / 8);
    p[0] = 0x11;
    p[1] = 0x22;
    p[2] = 0x33;
    if (bits == 32) p[3] = 0x44;
    image.SetBitmap(bitmap);
    EXPECT_EQ(GetBitmapPixel(&image, 2, 1), bits == 32 ? 0x44332211u : 0x332211u) << bits;
    EXPECT_EQ(GetBitmapPixel(&image, 0, 0), 0u);
    EXPECT_EQ(GetBitmapPixel(&image, 3, 1), 0u);
    EXPECT_EQ(GetBitmapPixel(&image, 2, 2), 0u);
    EXPECT_EQ(GetBitmapPixel(&image, -1, 0), 0u);
  }
  VFoundation::VImage empty;
  EXPECT_EQ(GetBitmapPixel(&empty, 0, 0), 0u);
  EXPECT_EQ(GetBitmapPixel(nullptr, 0, 0), 0u);
}

TEST(InstallerUtilities, InstanceIsStoredOnce) {
  static int first = 0;
  static int second = 0;
  InitializeHInstance(&first);
  InitializeHInstance(&second);
  EXPECT_EQ(GetHInstance(), &first);
}

TEST(InstallerUtilities, IconsAreImagesOrNothing) {
  testsupport::Sandbox box;
  EXPECT_EQ(ExtractIconFromFile((box.Root() / "missing.tga").c_str(), 0), nullptr);
  EXPECT_EQ(ExtractIconFromFile(nullptr, 0), nullptr);
}

TEST(InstallerUtilities, OpensFilesThroughTheOpener) {
  testsupport::Sandbox box;
  testsupport::WriteFile(box.Root() / "doc.txt", "x");
  platform::SetOpenerProgram("true");
  const std::string folder = box.Root().string();
  EXPECT_TRUE(OpenURLWithDefaultBrowser(folder.c_str(), "doc.txt"));
  EXPECT_TRUE(OpenURLWithDefaultBrowser(nullptr, (folder + "/doc.txt").c_str()));
  {
    testsupport::ScopedCapture log;
    EXPECT_FALSE(OpenURLWithDefaultBrowser(folder.c_str(), "missing.txt"));
    EXPECT_NE(log.Text().find("Error opening URL"), std::string::npos);
  }
  platform::SetOpenerProgram("");
}

}  // namespace
}  // namespace VInstall
