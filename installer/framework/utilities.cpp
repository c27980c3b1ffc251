/*
 * Gathers independent helpers for logging, opening files, icons and pixels; the only state they
 * keep is the instance pointer. The icon path is the longest: ExtractIconFromFile checks the first
 * six bytes, hands other files to the general image loader, and otherwise reads the whole file for
 * DecodeIcon. DecodeIcon checks each offset taken from the file against its size before it reads
 * pixels there, and answers null when a check fails.
 */
#include "installer/framework/utilities.h"

#include <atomic>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/core/log.h"
#include "foundation/io/file_manager.h"
#include "foundation/io/url.h"
#include "foundation/media/image.h"

namespace VInstall {

using VFoundation::VLog;

namespace {

std::atomic<const void*> g_instance{nullptr};

}  // namespace

void LogObjectDescription(VFoundation::VObject* object) {
  if (object == nullptr || !VLog::IsLoggingOn()) return;
  const VFoundation::VString text = object->Description();
  // The length is tested first because an empty description has no last character to look at.
  const bool ends = text.Length() > 0 && text.CString()[text.Length() - 1] == '\n';
  VLog::Printf("%s%s", text.CString(), ends ? "" : "\n");
}

bool OpenURLWithDefaultBrowser(const char* folder, const char* file) {
  // Whatever is thrown while the URL is built or opened ends here as a logged false, so callers
  // need only test the result.
  try {
    VFoundation::VURL url;
    const char* name = file ? file : "";
    if (folder == nullptr) {
      url.SetFilePath(name);
    } else {
      VFoundation::VString joined(folder);
      joined.AppendPathComponent(name);
      if (VFoundation::VFileManager::IsDirectoryAtPath(folder)) {
        url.SetFilePath(joined.CString());
      } else {
        VFoundation::VURL plain(joined.CString());
        return plain.OpenURLWithDefaultBrowser();
      }
    }
    return url.OpenURLWithDefaultBrowser();
  } catch (...) {
    VLog::Printf("Exception in VURL::OpenURLWithDefaultBrowser\n");
    return false;
  }
}

namespace {

// Icon files are small: a larger file is refused unread.
constexpr std::streamsize kMaxIconFileBytes = 4 << 20;

// Goes from the highest byte down, so the bytes 28 01 (hex) give 0x128. There is no bounds check
// here: callers make sure that at + count lies within the bytes.
uint32_t ReadLE(const std::vector<uint8_t>& bytes, size_t at, int count) {
  uint32_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = (value << 8) | bytes[at + static_cast<size_t>(i)];
  return value;
}

bool IsIconFile(const std::vector<uint8_t>& bytes) {
  return bytes.size() >= 6 && ReadLE(bytes, 0, 2) == 0 && ReadLE(bytes, 2, 2) == 1;
}

// Image `index` of an icon file's bytes, or null.
VFoundation::VImage* DecodeIcon(const std::vector<uint8_t>& bytes, int32_t index) {
  const uint32_t count = ReadLE(bytes, 4, 2);
  if (index < 0 || static_cast<uint32_t>(index) >= count) return nullptr;
  // The directory follows the 6-byte header with 16 bytes per image, so image 2 has its entry at
  // 38. The image's offset is in the last four bytes of the entry.
  const size_t entry = 6 + 16 * static_cast<size_t>(index);
  if (entry + 16 > bytes.size()) return nullptr;
  const size_t offset = ReadLE(bytes, entry + 12, 4);
  // The offset is compared with the size first; otherwise the unsigned subtraction could wrap
  // round and let a bad offset through.
  if (offset > bytes.size() || bytes.size() - offset < 40 || ReadLE(bytes, offset, 4) < 40) {
    return nullptr;  // a compressed (PNG) image has no header of this kind
  }
  const auto width = static_cast<int32_t>(ReadLE(bytes, offset + 4, 4));
  const auto doubled = static_cast<int32_t>(ReadLE(bytes, offset + 8, 4));
  const uint32_t bits = ReadLE(bytes, offset + 14, 2);
  const uint32_t compression = ReadLE(bytes, offset + 16, 4);
  // The stored height counts the colour rows and the mask rows together: 64 stands for a picture
  // 32 high.
  const int32_t height = doubled / 2;
  if (width <= 0 || width > 256 || height <= 0 || height > 256 || compression != 0 ||
      (bits != 24 && bits != 32)) {
    return nullptr;
  }
  // Rows are padded to four bytes. A 24-bit row of 17 pixels has 51 bytes and takes 52; its mask
  // row, one bit per pixel, takes 4.
  const size_t colourRow = (static_cast<size_t>(width) * (bits / 8) + 3) / 4 * 4;
  const size_t maskRow = (static_cast<size_t>(width) + 31) / 32 * 4;
  const size_t colours = offset + ReadLE(bytes, offset, 4);
  const size_t mask = colours + colourRow * static_cast<size_t>(height);
  // This one check covers all reads in the loops below. The mask must be present for 32-bit images
  // too, although their alpha comes from the pixels.
  if (mask + maskRow * static_cast<size_t>(height) > bytes.size()) return nullptr;
  VFoundation::VBitmap* bitmap = VFoundation::VBitmap::Create(width, height, 32);
  if (bitmap == nullptr) return nullptr;
  // Both the file's rows and the bitmap's run from the bottom of the picture.
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* in = bytes.data() + colours + colourRow * static_cast<size_t>(y);
    const uint8_t* masked = bytes.data() + mask + maskRow * static_cast<size_t>(y);
    uint8_t* out = bitmap->GetRow(y);
    for (int32_t x = 0; x < width; ++x, in += bits / 8, out += 4) {
      out[0] = in[0];
      out[1] = in[1];
      out[2] = in[2];
      // The leftmost pixel is the highest bit of a mask byte: x = 10 tests 0x20 in byte 1. A set
      // bit means transparent.
      const bool clear = (masked[x / 8] & (0x80 >> (x % 8))) != 0;
      out[3] = bits == 32 ? in[3] : (clear ? 0 : 255);
    }
  }
  auto* image = new VFoundation::VImage();
  image->SetBitmap(bitmap);
  image->SetHasAlpha(true);
  return image;
}

}  // namespace

VFoundation::VImage* ExtractIconFromFile(const char* path, int32_t index) {
  if (path == nullptr) return nullptr;
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  std::vector<uint8_t> head(6);
  // A file shorter than six bytes fails the read and goes to the image loader as well.
  if (!in.read(reinterpret_cast<char*>(head.data()), 6) || !IsIconFile(head)) {
    return index == 0 ? VFoundation::VImage::LoadImageFromFile(path) : nullptr;
  }
  in.seekg(0, std::ios::end);
  const std::streamsize size = in.tellg();
  // Tested before the buffer is allocated; a failed tellg gives -1 and is refused here too.
  if (size <= 0 || size > kMaxIconFileBytes) return nullptr;
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return nullptr;
  return DecodeIcon(bytes, index);
}

void InitializeHInstance(const void* instance) {
  const void* none = nullptr;
  // The exchange succeeds only while the stored pointer is null, so the first non-null instance
  // stays even when threads race.
  g_instance.compare_exchange_strong(none, instance);
}

const void* GetHInstance() { return g_instance.load(); }

uint32_t GetBitmapPixel(const VFoundation::VImage* image, int32_t x, int32_t y) {
  const VFoundation::VBitmap* bitmap = image ? image->GetBitmap() : nullptr;
  if (bitmap == nullptr || bitmap->GetBits() == nullptr || bitmap->GetPlanes() != 1) return 0;
  const int32_t bits = bitmap->GetBitsPerPixel();
  if ((bits != 24 && bits != 32) || x < 0 || y < 0 || x >= bitmap->GetWidth() ||
      y >= bitmap->GetHeight()) {
    return 0;
  }
  const int32_t bytes = bits / 8;
  const uint8_t* p = bitmap->GetRow(y) + static_cast<size_t>(x) * static_cast<size_t>(bytes);
  // The first byte is the lowest: 10 20 30 (hex) gives 0x302010. A black 24-bit pixel is 0, the
  // same value as the answer for no pixel.
  uint32_t value = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                   (static_cast<uint32_t>(p[2]) << 16);
  if (bytes == 4) value |= static_cast<uint32_t>(p[3]) << 24;
  return value;
}

}  // namespace VInstall
