// Images: the bitmap, TGA reading and writing, JPEG reading, path resolution and the
// image-resource folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "foundation/core/data.h"
#include "foundation/core/log.h"
#include "foundation/core/xml_file.h"
#include "foundation/io/file_manager.h"
#include "foundation/media/image.h"
#include "foundation/media/image_io.h"

namespace VFoundation {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// A TGA file: header, optional ID, pixels as given (BGR[A] per pixel), footer.
Bytes MakeTga(int width, int height, int depth, const Bytes& pixels, uint8_t type = 2,
              uint8_t colourMap = 0, const std::string& id = "", bool footer = true) {
  // The vector is zeroed first, so the fields not set below, such as the colour map's size and the
  // picture's origin, are all 0.
  Bytes b(18, 0);
  b[0] = static_cast<uint8_t>(id.size());
  b[1] = colourMap;
  b[2] = type;
  b[12] = static_cast<uint8_t>(width & 0xFF);
  b[13] = static_cast<uint8_t>(width >> 8);
  b[14] = static_cast<uint8_t>(height & 0xFF);
  b[15] = static_cast<uint8_t>(height >> 8);
  b[16] = static_cast<uint8_t>(depth);
  // The low four bits of the descriptor count the alpha bits, 8 for a 32-bit pixel. The order bits
  // stay clear, so the first row in the file is the bottom one and runs from the left.
  b[17] = depth == 32 ? 8 : 0;
  b.insert(b.end(), id.begin(), id.end());
  b.insert(b.end(), pixels.begin(), pixels.end());
  // The footer is 26 bytes: eight for two offsets, both 0 here, then 18 for the signature, which
  // are 17 characters and the terminating zero of the array.
  Bytes tail(8, 0);
  const char sig[] = "TRUEVISION-XFILE.";
  tail.insert(tail.end(), sig, sig + 18);
  // This blanks the 26 bytes but keeps them, so the file has the same length either way. A test
  // that needs a shorter file resizes the result.
  if (!footer) std::fill(tail.begin(), tail.end(), 0);
  b.insert(b.end(), tail.begin(), tail.end());
  return b;
}

// Runs the TGA reader straight from memory, so the tests that use it need neither a file nor an
// extension. The image is passed in so that its state can be examined after a refusal too.
bool Decode(const Bytes& bytes, VImage* image) {
  VData data(bytes.data(), static_cast<int32_t>(bytes.size()));
  VImageIOTarga reader;
  return reader.LoadImageFromData(&data, image);
}

void WriteFile(const fs::path& path, const Bytes& bytes) {
  // A failed ASSERT in a helper returns from the helper alone; the calling test records the
  // failure and carries on.
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// A file that cannot be opened gives an empty vector, so callers check the size before they index
// into the result.
Bytes ReadFile(const fs::path& path) {
  Bytes bytes;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    uint8_t buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0)
      bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
  }
  return bytes;
}

// A JPEG of width x height pixels; pixel(x, y) gives the RGB (or grey) bytes of row y from
// the top. No chroma subsampling, quality 100.
Bytes MakeJpeg(int width, int height, int components,
               const std::function<void(int, int, uint8_t*)>& pixel) {
  jpeg_compress_struct info;
  // The standard handler of libjpeg ends the process on a fatal error, which is why none of the
  // calls below is checked.
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  // The library allocates this buffer and may replace it as it grows, so out and outSize are
  // settled only after jpeg_finish_compress. The caller must free it.
  jpeg_mem_dest(&info, &out, &outSize);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = components;
  info.in_color_space = components == 3 ? JCS_RGB : JCS_GRAYSCALE;
  // The defaults depend on in_color_space, so that is set before this call. The call also fills in
  // the components whose sampling factors are changed below, so the loop has to come after it.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 100, TRUE);
  // For colour input the defaults store chroma at half resolution. Factors of 1 give each pixel
  // its own chroma, so neighbouring rows of different colours do not blend in a picture as small
  // as 3 x 2.
  for (int c = 0; c < info.num_components; ++c) {
    info.comp_info[c].h_samp_factor = 1;
    info.comp_info[c].v_samp_factor = 1;
  }
  jpeg_start_compress(&info, TRUE);
  std::vector<uint8_t> line(static_cast<size_t>(width * components));
  // jpeg_write_scanlines advances next_scanline, which is both the loop's counter and the y handed
  // to pixel.
  while (info.next_scanline < info.image_height) {
    for (int x = 0; x < width; ++x)
      pixel(x, static_cast<int>(info.next_scanline), &line[static_cast<size_t>(x) * components]);
    JSAMPROW row = line.data();
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  // The bytes are copied out before the library's buffer is freed.
  Bytes bytes(out, out + outSize);
  jpeg_destroy_compress(&info);
  std::free(out);
  return bytes;
}

// Gives each test its own temporary folder and puts the image-resource path back afterwards. That
// path is set through a static method and would otherwise carry over into later tests.
class ImageFiles : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the folder's name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/velmorin_image_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_dir = pattern;
    m_savedResources = VImage::GetResourcePath().CString();
  }
  void TearDown() override {
    VImage::SetResourcePath(m_savedResources.c_str());
    // With an error code passed in, remove_all reports a failure there instead of throwing out of
    // the teardown.
    std::error_code ignored;
    fs::remove_all(m_dir, ignored);
  }
  fs::path m_dir;
  std::string m_savedResources;
};

// ---------------------------------------------------------------------------------------------

TEST(Bitmap, RowsArePaddedAndSizesChecked) {
  VBitmap* b = VBitmap::Create(3, 2, 24);
  ASSERT_NE(b, nullptr);
  // Three pixels of 3 bytes are 9, padded to the next multiple of four: 12 bytes a row and 24 for
  // both rows.
  EXPECT_EQ(b->GetRowBytes(), 12);
  EXPECT_EQ(b->GetByteCount(), 24u);
  EXPECT_EQ(b->GetRow(1), b->GetBits() + 12);
  // Valid rows are 0 and 1; an index equal to the height gives null rather than a pointer past the
  // bits.
  EXPECT_EQ(b->GetRow(2), nullptr);
  delete b;
  // Creation answers null, not an empty bitmap, for a zero side, for a depth of 16 and for a size
  // over the limit.
  EXPECT_EQ(VBitmap::Create(0, 5, 32), nullptr);
  EXPECT_EQ(VBitmap::Create(5, 5, 16), nullptr);
  EXPECT_EQ(VBitmap::Create(65535, 65535, 32), nullptr);  // more than 2 GB
}

TEST(Targa, PremultipliesWithAlphaAndKeepsRowOrder) {
  // 2 x 2, 32 bits: bottom row first in the file.
  const Bytes pixels = {255, 128, 0,  128, 255, 255, 255, 255,  // file row 0
                        10,  20,  30, 0,   1,   2,   3,   4};   // file row 1
  VImage image;
  ASSERT_TRUE(Decode(MakeTga(2, 2, 32, pixels), &image));
  EXPECT_TRUE(image.HasAlpha());
  EXPECT_EQ(image.GetWidth(), 2);
  EXPECT_EQ(image.GetHeight(), 2);
  // The expected values are colour times alpha divided by 256, rounded down: blue 255 * 128 / 256
  // is 127 and green 128 * 128 / 256 is 64. Alpha itself is kept. The same rule turns an opaque
  // 255 into 254.
  EXPECT_EQ(image.GetPixel(0, 0), 127u | 64u << 8 | 0u << 16 | 128u << 24);
  EXPECT_EQ(image.GetPixel(1, 0), 254u | 254u << 8 | 254u << 16 | 255u << 24);  // opaque 255 -> 254
  // Alpha 0 wipes out the colour 10, 20, 30. In the next pixel alpha 4 is too small to leave
  // anything of 1, 2, 3, so only the alpha remains.
  EXPECT_EQ(image.GetPixel(0, 1), 0u);
  EXPECT_EQ(image.GetPixel(1, 1), 0u | 0u << 8 | 0u << 16 | 4u << 24);
  // Coordinates outside the picture, on either side, read as 0.
  EXPECT_EQ(image.GetPixel(2, 0), 0u);
  EXPECT_EQ(image.GetPixel(0, -1), 0u);
}

TEST(Targa, TrueColourWithoutAlphaAndImageID) {
  const Bytes pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9};  // 3 x 1, 24 bits
  VImage image;
  // The ID is 11 bytes long, so the pixels start at byte 29. A reader that ignored the length in
  // byte 0 would take the text for pixels.
  ASSERT_TRUE(Decode(MakeTga(3, 1, 24, pixels, 2, 0, "an image id"), &image));
  EXPECT_FALSE(image.HasAlpha());
  // The file's bytes 1, 2, 3 are blue, green and red, so blue lands in the low byte. The top byte
  // is 0 for a picture without alpha.
  EXPECT_EQ(image.GetPixel(0, 0), 0x00030201u);
  EXPECT_EQ(image.GetPixel(2, 0), 0x00090807u);
}

// The descriptor's order bits: rows from the bottom (bit 5 clear) or the top (set), each from
// the left (bit 4 clear) or the right (set); the bitmap's row 0 is the picture's bottom row.
// The 2.0 footer may be missing.
TEST(Targa, PixelOrderAndOptionalFooter) {
  // 2 x 2, 24 bits: the file's pixels in file order are 1, 2, 3, 4 (blue byte).
  const Bytes pixels = {1, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0, 0};
  struct Case {
    uint8_t descriptor;
    bool footer;
    uint32_t bottomLeft, bottomRight, topLeft, topRight;
  };
  // With 0x20 the file's first row, 1 and 2, is the top one, so the bottom row holds 3 and 4. With
  // 0x10 the rows keep their places but each is mirrored, so the bottom reads 2, 1.
  const Case cases[] = {
      {0x00, true, 1, 2, 3, 4}, {0x20, true, 3, 4, 1, 2},  {0x10, true, 2, 1, 4, 3},
      {0x30, true, 4, 3, 2, 1}, {0x00, false, 1, 2, 3, 4}, {0x20, false, 3, 4, 1, 2},
  };
  for (const Case& c : cases) {
    // Cases without a footer are shown with 1000 added: descriptor 0x20 appears as 32 with the
    // footer and as 1032 without.
    SCOPED_TRACE(static_cast<int>(c.descriptor) + (c.footer ? 0 : 1000));
    Bytes file = MakeTga(2, 2, 24, pixels);
    file[17] = c.descriptor;
    // What is left is 18 bytes of header and 12 of pixels. These 30 bytes must load although they
    // are fewer than a header and a footer together.
    if (!c.footer) file.resize(file.size() - 26);
    VImage image;
    ASSERT_TRUE(Decode(file, &image));
    EXPECT_EQ(image.GetPixel(0, 0), c.bottomLeft);
    EXPECT_EQ(image.GetPixel(1, 0), c.bottomRight);
    EXPECT_EQ(image.GetPixel(0, 1), c.topLeft);
    EXPECT_EQ(image.GetPixel(1, 1), c.topRight);
  }
  // Without the footer the pixels must still all be there.
  Bytes cut = MakeTga(2, 2, 24, pixels);
  // Dropping 27 bytes takes the footer and one byte of the last pixel, leaving 11 of the 12
  // needed.
  cut.resize(cut.size() - 27);
  VImage image;
  EXPECT_FALSE(Decode(cut, &image));
}

TEST(Targa, RefusesWhatItDoesNotRead) {
  const Bytes two = {1, 2, 3, 4, 5, 6, 7, 8};
  Bytes shortFile = MakeTga(2, 1, 32, two);
  // The footer stays in place, so the file has 51 bytes, more than the 26 that header and pixels
  // take. The loss shows only once the footer is counted apart: 51 - 18 - 26 leaves 7 of the 8
  // pixel bytes.
  shortFile.erase(shortFile.begin() + 20);  // one pixel byte missing
  // The alpha column is what HasAlpha must say after the refusal. It follows the depth in the
  // header: true for the 32-bit files even though no bitmap was made, false for the others.
  const struct {
    const char* what;
    Bytes bytes;
    bool alpha;
  } cases[] = {
      {"short pixels", shortFile, true},
      {"shorter than header and footer", Bytes(43, 0), false},
      {"run-length encoded", MakeTga(2, 1, 32, two, 10), true},
      {"colour-mapped", MakeTga(2, 1, 32, two, 1, 1), true},
      {"colour map present", MakeTga(2, 1, 32, two, 2, 1), true},
      {"16-bit pixels", MakeTga(4, 1, 16, two), false},
      {"zero width", MakeTga(0, 1, 32, two), true},
      // 32768 x 32768 x 4 bytes wraps to 0 in 32 bits.
      {"size wraps in 32 bits", MakeTga(32768, 32768, 32, two), true},
  };
  for (const auto& c : cases) {
    VImage image;
    EXPECT_FALSE(Decode(c.bytes, &image)) << c.what;
    EXPECT_EQ(image.GetBitmap(), nullptr) << c.what;
    EXPECT_EQ(image.HasAlpha(), c.alpha) << c.what;
  }
}

TEST_F(ImageFiles, SavedLayoutAndSecondPremultiply) {
  const Bytes pixels = {200, 100, 50, 128, 0, 0, 0, 0, 9,   8,   7,   255,   // row 0
                        1,   1,   1,  1,   2, 2, 2, 2, 255, 255, 255, 255};  // row 1
  VImage image;
  // In memory the first pixel becomes 100, 50, 25 with alpha 128, since 128 / 256 halves each
  // colour.
  ASSERT_TRUE(Decode(MakeTga(3, 2, 32, pixels), &image));
  const fs::path saved = m_dir / "saved.tga";
  VImageIOTarga writer;
  // The writer stores the premultiplied bytes as they are and does not divide the alpha out again.
  ASSERT_TRUE(writer.SaveImageToFile(&image, saved.c_str()));

  const Bytes file = ReadFile(saved);
  ASSERT_EQ(file.size(), 18u + 3 * 2 * 4 + 26u);
  const Bytes header = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 2, 0, 32, 8};
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 18), header);
  EXPECT_EQ(Bytes(file.begin() + 18, file.begin() + 22), (Bytes{100, 50, 25, 128}));  // as held
  const Bytes footerOffsets(8, 0);
  // Both offsets in the footer are 0, as the file has neither an extension nor a developer area.
  EXPECT_EQ(Bytes(file.end() - 26, file.end() - 18), footerOffsets);
  EXPECT_EQ(std::memcmp(file.data() + file.size() - 18, "TRUEVISION-XFILE.\0", 18), 0);

  VImage* again = VImage::LoadImageFromFile(saved.c_str());
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->GetWidth(), 3);
  EXPECT_EQ(again->GetHeight(), 2);
  // Loading multiplies by the alpha once more: 100, 50, 25 become 50, 25, 12. Saving and loading
  // therefore darkens translucent pixels each time.
  EXPECT_EQ(again->GetPixel(0, 0), 50u | 25u << 8 | 12u << 16 | 128u << 24);  // premultiplied twice
  EXPECT_STREQ(again->GetName().CString(), saved.c_str());
  again->Release();

  // An unwritable path fails.
  EXPECT_FALSE(writer.SaveImageToFile(&image, (m_dir / "missing" / "x.tga").c_str()));
}

TEST_F(ImageFiles, ReaderChosenByExtension) {
  const Bytes tga = MakeTga(1, 1, 24, {1, 2, 3});
  const Bytes jpeg = MakeJpeg(8, 8, 3, [](int, int, uint8_t* p) { p[0] = p[1] = p[2] = 128; });
  // The names mix upper and lower case because the extension is compared without regard to case.
  // The last two files hold valid TGA bytes, so their refusal can come only from the name: an
  // extension that is not handled, and no extension at all.
  WriteFile(m_dir / "a.TGA", tga);
  WriteFile(m_dir / "b.Jpg", jpeg);
  WriteFile(m_dir / "c.jpeg", jpeg);
  WriteFile(m_dir / "d.png", tga);
  WriteFile(m_dir / "tga", tga);
  const struct {
    const char* name;
    bool loads;
    int bits;
  } cases[] = {{"a.TGA", true, 32},
               {"b.Jpg", true, 24},
               {"c.jpeg", true, 24},
               {"d.png", false, 0},
               {"tga", false, 0}};
  testing::internal::CaptureStderr();
  for (const auto& c : cases) {
    VImage* image = VImage::LoadImageFromFile((m_dir / c.name).c_str());
    EXPECT_EQ(image != nullptr, c.loads) << c.name;
    if (image != nullptr) {
      // The 24-bit TGA is held in a 32-bit bitmap, while a JPEG stays at 24 bits.
      EXPECT_EQ(image->GetBitmap()->GetBitsPerPixel(), c.bits) << c.name;
      image->Release();
    }
  }
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(VImage::LoadImageFromFile(nullptr), nullptr);
}

// A skin's image, document or data file that is a FIFO nobody writes to (or a folder) is
// refused at once: the readers never wait for a writer.
TEST_F(ImageFiles, FifosAndFoldersAreRefusedWithoutWaiting) {
  // A plain blocking open of a FIFO waits until somebody opens the other end, so a reader that did
  // that would hang this test rather than fail it.
  for (const char* name : {"a.tga", "b.jpg", "c.xml"}) {
    ASSERT_EQ(mkfifo((m_dir / name).c_str(), 0600), 0) << name;
  }
  // The folder carries a TGA extension so that it gets past the choice by extension and reaches
  // the reader.
  fs::create_directory(m_dir / "d.tga");
  testing::internal::CaptureStderr();
  for (const char* name : {"a.tga", "b.jpg", "d.tga"}) {
    EXPECT_EQ(VImage::LoadImageFromFile((m_dir / name).c_str()), nullptr) << name;
  }
  testing::internal::GetCapturedStderr();
  // The same kinds of path go to the general file reader and the XML reader, which open files by
  // their own routes.
  for (const char* name : {"a.tga", "c.xml", "d.tga"}) {
    EXPECT_EQ(VFileManager::ContentsAtPath((m_dir / name).c_str()).Get(), nullptr) << name;
    VObjectRef<VXMLFile> file;
    file.Attach(new VXMLFile());
    EXPECT_FALSE(file->OpenForReading((m_dir / name).c_str(), "root")) << name;
  }
}

TEST_F(ImageFiles, PathsResolveThroughTheResourceFolder) {
  fs::create_directories(m_dir / "skins" / "sub");
  WriteFile(m_dir / "skins" / "sub" / "knob.tga", MakeTga(1, 1, 24, {1, 2, 3}));
  VImage::SetResourcePath((m_dir / "skins").c_str());

  // Backslashes are separators; a name not found as given is tried in the folder.
  VImage* image = VImage::LoadImageFromFile("sub\\knob.tga");
  ASSERT_NE(image, nullptr);
  // The image is named after the request with its separators changed, not after the path where it
  // was found.
  EXPECT_STREQ(image->GetName().CString(), "sub/knob.tga");
  image->Release();

  testing::internal::CaptureStderr();
  EXPECT_EQ(VImage::LoadImageFromFile("sub/none.tga"), nullptr);
  const std::string err = testing::internal::GetCapturedStderr();
  // After a miss in both places the message names the path in the resource folder.
  EXPECT_EQ(err, "Failed to load image: " + (m_dir / "skins" / "sub" / "none.tga").string() + "\n");

  VImage* resource = VImage::ImageWithTargaResource("sub/knob.tga");
  ASSERT_NE(resource, nullptr);
  EXPECT_FALSE(resource->HasAlpha());
  resource->Release();

  // A missing resource is reported twice: stderr gets the name as asked for, the log gets the full
  // path.
  VLogCapture capture;
  testing::internal::CaptureStderr();
  EXPECT_EQ(VImage::ImageWithTargaResource("gone.tga"), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error loading targa resource: gone.tga\n");
  EXPECT_EQ(capture.Text(),
            "Can't find image resource: " + (m_dir / "skins" / "gone.tga").string() + "\n");
}

TEST_F(ImageFiles, JpegRowsAreBottomUpAndNotSheared) {
  // 3 x 2: the top row red, the bottom row blue.
  const Bytes jpeg = MakeJpeg(3, 2, 3, [](int, int y, uint8_t* p) {
    p[0] = y == 0 ? 255 : 0;
    p[1] = 0;
    p[2] = y == 0 ? 0 : 255;
  });
  WriteFile(m_dir / "small.jpg", jpeg);
  VLogCapture capture;
  VImage* image = VImage::LoadImageFromFile((m_dir / "small.jpg").c_str());
  ASSERT_NE(image, nullptr);
  VBitmap* bitmap = image->GetBitmap();
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->GetBitsPerPixel(), 24);
  // A row has 9 bytes of pixels and 3 of padding. Decoded rows packed without the padding would
  // start the second row 3 bytes too early and skew the picture.
  EXPECT_EQ(bitmap->GetRowBytes(), 12);
  EXPECT_FALSE(image->HasAlpha());
  EXPECT_STREQ(image->GetName().CString(), "");
  // GetPixel answers 0 for this depth, so the colours below are read from the rows directly.
  EXPECT_EQ(image->GetPixel(0, 0), 0u);  // not a 32-bit bitmap
  for (int x = 0; x < 3; ++x) {
    const uint8_t* bottom = bitmap->GetRow(0) + x * 3;  // blue, green, red
    const uint8_t* top = bitmap->GetRow(1) + x * 3;
    // JPEG is lossy, so the test asks for mostly blue and mostly red instead of exact values.
    EXPECT_GT(bottom[0], 200) << x;
    EXPECT_LT(bottom[2], 60) << x;
    EXPECT_GT(top[2], 200) << x;
    EXPECT_LT(top[0], 60) << x;
  }
  image->Release();
  const std::vector<std::string> lines = capture.Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Width:3  Height:2  Components:3\n");
  // rfind with position 0 can match only at the start, so this checks the line's beginning and
  // leaves the rest open.
  EXPECT_EQ(lines[2].rfind("Lines decoded: 2  inputfileSize:" + std::to_string(jpeg.size()), 0), 0u)
      << lines[2];
}

TEST_F(ImageFiles, JpegFailures) {
  const Bytes grey =
      MakeJpeg(4, 4, 1, [](int x, int, uint8_t* p) { p[0] = static_cast<uint8_t>(x * 60); });
  WriteFile(m_dir / "grey.jpg", grey);
  Bytes notJpeg = {'n', 'o', 't', ' ', 'j', 'p', 'e', 'g'};
  WriteFile(m_dir / "junk.jpg", notJpeg);

  // A header that claims 60000 x 60000 pixels over a file of a few hundred bytes.
  Bytes huge = MakeJpeg(8, 8, 3, [](int, int, uint8_t* p) { p[0] = p[1] = p[2] = 7; });
  // The bound keeps i + 8, the last byte patched, inside the file. From the marker at i the height
  // is at i + 5 and the width at i + 7, both high byte first; 0xEA60 is 60000.
  for (size_t i = 0; i + 8 < huge.size(); ++i) {
    if (huge[i] == 0xFF &&
        huge[i + 1] == 0xC0) {  // start of frame: length, precision, height, width
      huge[i + 5] = 0xEA;
      huge[i + 6] = 0x60;
      huge[i + 7] = 0xEA;
      huge[i + 8] = 0x60;
      break;
    }
  }
  WriteFile(m_dir / "huge.jpg", huge);

  const struct {
    const char* name;
    const char* logged;
  } cases[] = {
      {"grey.jpg",
       "VException in VImageIOJPEG::LoadImageFromFile: Only 3-component jpegs are supported\n"},
      {"junk.jpg", "VException in VImageIOJPEG::LoadImageFromFile: Error: Decoder failed!\n"},
      {"huge.jpg",
       "VException in VImageIOJPEG::LoadImageFromFile: Error: Image too large for its file!\n"}};
  for (const auto& c : cases) {
    // A fresh capture for each case keeps an earlier file's lines out of this one's.
    VLogCapture capture;
    testing::internal::CaptureStderr();
    EXPECT_EQ(VImage::LoadImageFromFile((m_dir / c.name).c_str()), nullptr) << c.name;
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Failed to load image: " + (m_dir / c.name).string() + "\n");
    // Only the last line is compared, since decoding may log progress before it fails.
    EXPECT_EQ(capture.Lines().back(), c.logged) << c.name;
  }

  // A file cut short still gives a picture: the lines never delivered stay black.
  const Bytes full = MakeJpeg(64, 64, 3, [](int x, int y, uint8_t* p) {
    p[0] = static_cast<uint8_t>(x * 37 + y * 11);
    p[1] = static_cast<uint8_t>(x * y);
    p[2] = static_cast<uint8_t>(x ^ (y * 5));
  });
  WriteFile(m_dir / "cut.jpg",
            Bytes(full.begin(), full.begin() + static_cast<long>(full.size() * 2 / 3)));
  VLogCapture quiet;
  VImage* cut = VImage::LoadImageFromFile((m_dir / "cut.jpg").c_str());
  ASSERT_NE(cut, nullptr);
  EXPECT_EQ(cut->GetHeight(), 64);
  EXPECT_EQ(cut->GetWidth(), 64);
  cut->Release();
}

}  // namespace
}  // namespace VFoundation
