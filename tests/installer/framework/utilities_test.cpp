/*
 * Exercises the installer's utility functions through what they return, log or store. The icon
 * test builds its files byte by byte with IconFile, writes them into a sandbox folder, and reads
 * the decoded pixels back through Argb. The instance and the opener program are settings that
 * outlast a single call, so those two tests depend on what was set before them and on the order of
 * their own calls.
 */
#include "installer/framework/utilities.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "app/sandbox_support.h"
#include "foundation/core/string.h"
#include "foundation/media/image.h"
#include "platform/open_url.h"

namespace VInstall {
namespace {

// Keeps the pointer, not a copy of the text, so the text must outlive the object; the string
// literals used here do.
class Described : public VFoundation::VObject {
 public:
  explicit Described(const char* text) : m_text(text) {}
  VFoundation::VString Description() override { return m_text; }
  const char* m_text;
};

// A newline is added just where the text lacks one, and a null object logs nothing at all.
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
    // Pixel (2, 1) is the last one of the 3 by 2 bitmap. It starts 6 bytes into its row at 24 bits
    // and 8 bytes at 32.
    uint8_t* p = bitmap->GetRow(1) + 2 * (bits / 8);
    p[0] = 0x11;
    p[1] = 0x22;
    p[2] = 0x33;
    // A 24-bit pixel has no fourth byte; writing one would go past the pixel.
    if (bits == 32) p[3] = 0x44;
    image.SetBitmap(bitmap);
    // The first byte is the lowest of the result: 11 22 33 reads as 0x332211, and a fourth byte 44
    // goes on top.
    EXPECT_EQ(GetBitmapPixel(&image, 2, 1), bits == 32 ? 0x44332211u : 0x332211u) << bits;
    EXPECT_EQ(GetBitmapPixel(&image, 0, 0), 0u);
    // Coordinates one past the width or height, or below zero, answer 0 and do not reach into a
    // neighbouring row.
    EXPECT_EQ(GetBitmapPixel(&image, 3, 1), 0u);
    EXPECT_EQ(GetBitmapPixel(&image, 2, 2), 0u);
    EXPECT_EQ(GetBitmapPixel(&image, -1, 0), 0u);
  }
  VFoundation::VImage empty;
  EXPECT_EQ(GetBitmapPixel(&empty, 0, 0), 0u);
  EXPECT_EQ(GetBitmapPixel(nullptr, 0, 0), 0u);
}

// The first call wins. The two variables are static because the stored pointer stays behind after
// this test returns.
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

// An icon file of one 2 by 2 image of `bits` bits: colour rows bottom first (BGR or BGRA,
// padded to 4 bytes), then the mask rows (1 bit a pixel, padded to 4 bytes).
std::string IconFile(uint32_t bits, const std::string& pixels, const std::string& mask) {
  std::string bytes;
  // Writes the lowest byte first. Counts above 4 are filled with zeroes, since shifting a 32-bit
  // value by 32 or more is undefined; the 24-byte field at the end of the header needs this.
  auto put = [&bytes](uint32_t value, int count) {
    for (int i = 0; i < count; ++i) {
      bytes.push_back(static_cast<char>(i < 4 ? value >> (8 * i) : 0));
    }
  };
  // The directory: reserved, kind 1, one image; its entry; then the image's header.
  const uint32_t image = static_cast<uint32_t>(40 + pixels.size() + mask.size());
  // Pairs of value and byte count. The directory takes 6 bytes and its entry 16, hence the image's
  // offset of 22; the header takes 40. Its height is 4 for a 2-pixel image because the mask rows
  // are counted along with the colour rows.
  const uint32_t fields[][2] = {{0, 2}, {1, 2},    {1, 2},     {2, 1},  {2, 1},  {0, 2},
                                {1, 2}, {bits, 2}, {image, 4}, {22, 4}, {40, 4}, {2, 4},
                                {4, 4}, {1, 2},    {bits, 2},  {0, 24}};
  for (const auto& field : fields) put(field[0], static_cast<int>(field[1]));
  return bytes + pixels + mask;
}

// The pixel at (x, y), row 0 the bottom one, as 0xAARRGGBB.
uint32_t Argb(VFoundation::VImage* image, int32_t x, int32_t y) {
  // The step of 4 bytes holds for 32-bit bitmaps only.
  const uint8_t* p = image->GetBitmap()->GetRow(y) + 4 * x;
  return static_cast<uint32_t>(p[3]) << 24 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[1]) << 8 | p[0];
}

TEST(InstallerUtilities, IconFilesGiveTheirImagesWithAlpha) {
  testsupport::Sandbox box;
  // The highest bit is the leftmost pixel, so 0x40 marks the second. The explicit length is needed
  // because the text holds zero bytes, which would otherwise end it.
  const std::string mask("\x40\0\0\0\0\0\0\0", 8);  // bottom row's second pixel clear
  const std::string colour32(
      "\x01\x02\x03\x80\x04\x05\x06\x00"
      "\x07\x08\x09\xff\x0a\x0b\x0c\x40",
      16);
  // Two 3-byte pixels make 6 bytes, so each row ends with 2 bytes of padding.
  const std::string colour24("\x01\x02\x03\x04\x05\x06\0\0\x07\x08\x09\x0a\x0b\x0c\0\0", 16);
  const std::string good32 = IconFile(32, colour32, std::string(8, '\0'));
  const struct {
    const char* name;
    std::string bytes;
    int32_t index;
    // At 32 bits the alpha comes from the pixel: bytes 01 02 03 80 give 0x80030201. At 24 bits it
    // comes from the mask: 0xff where the bit is 0, and 0 where it is 1, with the colour kept.
    uint32_t bottomLeft, bottomRight, topLeft;  // 0: no image
  } cases[] = {
      {"32 bits", good32, 0, 0x80030201, 0x00060504, 0xff090807},
      {"24 bits and mask", IconFile(24, colour24, mask), 0, 0xff030201, 0x00060504, 0xff090807},
      {"a second image it does not hold", good32, 1, 0, 0, 0},
      {"cut short", good32.substr(0, good32.size() - 5), 0, 0, 0, 0},
      {"8 bits", IconFile(8, std::string(24, '\0'), std::string(8, '\0')), 0, 0, 0, 0},
      {"a compressed image", good32.substr(0, 22) + "\x89PNG\r\n\x1a\n" + std::string(60, 'x'), 0,
       0, 0, 0},
      {"not an icon", "garbage that is no picture", 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (box.Root() / "Icon.ico").string();
    testsupport::WriteFile(path, c.bytes);
    VFoundation::VImage* image = ExtractIconFromFile(path.c_str(), c.index);
    if (c.bottomLeft == 0) {
      EXPECT_EQ(image, nullptr);
      // Reached when the expectation above has failed; the image is still given back.
      if (image != nullptr) image->Release();
      continue;
    }
    ASSERT_NE(image, nullptr);
    ASSERT_NE(image->GetBitmap(), nullptr);
    EXPECT_EQ(image->GetBitmap()->GetBitsPerPixel(), 32);
    EXPECT_TRUE(image->HasAlpha());
    EXPECT_EQ(Argb(image, 0, 0), c.bottomLeft);
    EXPECT_EQ(Argb(image, 1, 0), c.bottomRight);
    EXPECT_EQ(Argb(image, 0, 1), c.topLeft);
    image->Release();
  }
}

TEST(InstallerUtilities, OpensFilesThroughTheOpener) {
  testsupport::Sandbox box;
  testsupport::WriteFile(box.Root() / "doc.txt", "x");
  // The program "true" exits with success whatever it is given, so the test opens no real viewer.
  platform::SetOpenerProgram("true");
  const std::string folder = box.Root().string();
  EXPECT_TRUE(OpenURLWithDefaultBrowser(folder.c_str(), "doc.txt"));
  // With a null folder the second argument is taken as a full path.
  EXPECT_TRUE(OpenURLWithDefaultBrowser(nullptr, (folder + "/doc.txt").c_str()));
  {
    testsupport::ScopedCapture log;
    // The opener program cannot fail here, so this false must come from the function's own
    // handling of the missing file.
    EXPECT_FALSE(OpenURLWithDefaultBrowser(folder.c_str(), "missing.txt"));
    EXPECT_NE(log.Text().find("Error opening URL"), std::string::npos);
  }
  // The setting outlives the test, so "true" must not stay in place for later ones.
  platform::SetOpenerProgram("");
}

}  // namespace
}  // namespace VInstall
