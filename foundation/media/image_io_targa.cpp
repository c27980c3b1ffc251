// TGA files: an 18-byte header, an optional image ID, the pixels (each pixel blue, green,
// red[, alpha]) and, in TGA 2.0 files, a 26-byte footer ending in the signature
// "TRUEVISION-XFILE." and a zero byte, which older files and many tools leave out. Bits 4 and
// 5 of the header's image descriptor give the pixels' order: rows from the bottom (bit 5
// clear, as most tools write them) or from the top (bit 5 set), each row from the left (bit 4
// clear) or from the right. The bitmap keeps its rows bottom-up whatever the file's order.
// All numbers are little-endian; they are read and written byte by byte, so the host's byte
// order does not matter.
#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/core/exception.h"
#include "foundation/io/file_manager.h"
#include "foundation/media/image_io.h"

namespace VFoundation {

namespace {

constexpr char kSignature[] = "TRUEVISION-XFILE.";  // 17 characters and the zero byte
constexpr uint8_t kTypeTrueColour = 2;
// The image descriptor's order bits.
constexpr uint8_t kDescriptorRightFirst = 0x10;
constexpr uint8_t kDescriptorTopFirst = 0x20;

uint16_t ReadLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

void PutLE16(uint8_t* p, uint32_t value) {
  p[0] = static_cast<uint8_t>(value & 0xFF);
  p[1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

}  // namespace

bool VImageIOTarga::DecodeBytes(const uint8_t* bytes, int64_t length, VImage* image) {
  if (bytes == nullptr || image == nullptr) return false;
  if (length < kHeaderBytes) return false;

  const uint8_t idLength = bytes[0];
  const uint8_t colourMapType = bytes[1];
  const uint8_t imageType = bytes[2];
  const int32_t width = ReadLE16(bytes + 12);
  const int32_t height = ReadLE16(bytes + 14);
  const uint8_t depth = bytes[16];
  const bool topFirst = (bytes[17] & kDescriptorTopFirst) != 0;
  const bool rightFirst = (bytes[17] & kDescriptorRightFirst) != 0;
  image->SetHasAlpha(depth == 32);

  // Only uncompressed true colour without a colour map, at 24 or 32 bits.
  if (colourMapType != 0 || imageType != kTypeTrueColour || (depth != 24 && depth != 32))
    return false;
  if (width < 1 || height < 1) return false;

  const int32_t bytesPerPixel = depth / 8;
  const int64_t offset = kHeaderBytes + static_cast<int64_t>(idLength);
  const int64_t pixelBytes = static_cast<int64_t>(width) * height * bytesPerPixel;
  // The footer, when there is one, follows the pixels: its bytes are never taken for pixels.
  const bool footer = length >= kHeaderBytes + kFooterBytes &&
                      std::memcmp(bytes + length - 18, kSignature, 16) == 0;
  if (pixelBytes + offset + (footer ? kFooterBytes : 0) > length) return false;

  VBitmap* bitmap = VBitmap::Create(width, height, 32);
  if (bitmap == nullptr) return false;

  const bool alpha = depth == 32;
  const uint8_t* source = bytes + offset;
  for (int32_t fileRow = 0; fileRow < height; ++fileRow) {
    uint8_t* row = bitmap->GetRow(topFirst ? height - 1 - fileRow : fileRow);
    for (int32_t column = 0; column < width; ++column, source += bytesPerPixel) {
      uint8_t* out = row + static_cast<size_t>(rightFirst ? width - 1 - column : column) * 4;
      if (alpha) {
        const uint32_t a = source[3];
        out[0] = static_cast<uint8_t>((source[0] * a) >> 8);
        out[1] = static_cast<uint8_t>((source[1] * a) >> 8);
        out[2] = static_cast<uint8_t>((source[2] * a) >> 8);
        out[3] = static_cast<uint8_t>(a);
      } else {
        out[0] = source[0];
        out[1] = source[1];
        out[2] = source[2];
        out[3] = 0;
      }
    }
  }
  image->SetBitmap(bitmap);
  return true;
}

bool VImageIOTarga::LoadImageFromData(VData* data, VImage* image) {
  if (data == nullptr) return false;
  return DecodeBytes(data->GetBytePtr(), data->GetLength(), image);
}

VImage* VImageIOTarga::LoadImageFromFile(const char* path) {
  if (path == nullptr) return nullptr;
  VString named, used;
  if (VImage::ResolvePath(path, &named, &used)) {
    VObjectRef<VData> contents;
    try {
      contents = VFileManager::ContentsAtPath(used.CString());
    } catch (const VException&) {
      contents = nullptr;
    }
    if (contents.Get() != nullptr) {
      VImage* image = new VImage();
      if (LoadImageFromData(contents.Get(), image)) {
        image->SetName(named.CString());
        return image;
      }
      image->Release();
    }
  }
  std::fprintf(stderr, "Failed to load image: %s\n", used.CString());
  return nullptr;
}

bool VImageIOTarga::SaveImageToFile(VImage* image, const VString& path) {
  if (image == nullptr) return false;
  FILE* file = std::fopen(path.CString(), "wb");
  if (file == nullptr) return false;

  const int32_t width = image->GetWidth();
  const int32_t height = image->GetHeight();
  uint8_t header[kHeaderBytes] = {};
  header[2] = kTypeTrueColour;
  PutLE16(header + 12, static_cast<uint32_t>(width));
  PutLE16(header + 14, static_cast<uint32_t>(height));
  header[16] = 32;
  header[17] =
      8;  // eight alpha bits; rows from the bottom (the bitmap's order), each from the left
  bool ok = std::fwrite(header, 1, sizeof(header), file) == sizeof(header);

  if (width > 0) {
    std::vector<uint8_t> row(static_cast<size_t>(width) * 4);
    for (int32_t y = 0; ok && y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        const uint32_t pixel = image->GetPixel(x, y);
        row[static_cast<size_t>(x) * 4 + 0] = static_cast<uint8_t>(pixel & 0xFF);
        row[static_cast<size_t>(x) * 4 + 1] = static_cast<uint8_t>((pixel >> 8) & 0xFF);
        row[static_cast<size_t>(x) * 4 + 2] = static_cast<uint8_t>((pixel >> 16) & 0xFF);
        row[static_cast<size_t>(x) * 4 + 3] = static_cast<uint8_t>((pixel >> 24) & 0xFF);
      }
      ok = std::fwrite(row.data(), 1, row.size(), file) == row.size();
    }
  }

  uint8_t footer[kFooterBytes] = {};
  std::memcpy(footer + 8, kSignature, sizeof(kSignature));
  ok = ok && std::fwrite(footer, 1, sizeof(footer), file) == sizeof(footer);
  ok = (std::fclose(file) == 0) && ok;
  return ok;
}

}  // namespace VFoundation
