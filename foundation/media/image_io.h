// Image readers and writers. VImageIOTarga reads TGA files (uncompressed true colour, 24 or 32
// bits, rows in either order, with or without the TGA 2.0 "TRUEVISION-XFILE." footer) and
// writes TGA 2.0 files; VImageIOJPEG reads
// three-component JPEG files through libjpeg. The readers hold no state: make one on the
// stack for each call.
#pragma once

#include <cstdint>
#include <cstdio>

#include "foundation/core/data.h"
#include "foundation/core/string.h"
#include "foundation/media/image.h"

namespace VFoundation {

class IImageIO {
 public:
  virtual ~IImageIO() = default;
  // A new image (the caller owns its one reference) or null.
  virtual VImage* LoadImageFromFile(const char* path) = 0;
  virtual VImage* LoadImageFromFile(const VString& path) {
    return LoadImageFromFile(path.CString());
  }
  virtual bool SaveImageToFile(VImage* image, const VString& path) = 0;
  // Decodes a whole file's bytes into `image`.
  virtual bool LoadImageFromData(VData* data, VImage* image) = 0;
};

class VImageIOTarga : public IImageIO {
 public:
  // Sizes of the fixed parts of a TGA 2.0 file.
  static constexpr int32_t kHeaderBytes = 18;
  static constexpr int32_t kFooterBytes = 26;

  using IImageIO::LoadImageFromFile;
  VImage* LoadImageFromFile(const char* path) override;
  // A 32-bit TGA of the image's pixels (rows as the bitmap holds them, bottom first). False
  // when the file cannot be written.
  bool SaveImageToFile(VImage* image, const VString& path) override;
  // Reads uncompressed true-colour pixels (image type 2, no colour map, 24 or 32 bits) in the
  // order the image descriptor's bits 4 and 5 give; everything else is refused. With alpha, the
  // colours are premultiplied: (component x alpha) >> 8.
  bool LoadImageFromData(VData* data, VImage* image) override;
  // The same over raw bytes.
  static bool DecodeBytes(const uint8_t* bytes, int64_t length, VImage* image);
};

class VImageIOJPEG : public IImageIO {
 public:
  // Images may not have more pixels than this many per byte of their file: no complete
  // Huffman-coded JPEG comes near it, and it keeps a forged header from making the
  // decoder allocate and decode far more than its file can describe.
  static constexpr int64_t kMaxPixelsPerFileByte = 1024;

  using IImageIO::LoadImageFromFile;
  VImage* LoadImageFromFile(const char* path) override;
  bool SaveImageToFile(VImage* /*image*/, const VString& /*path*/) override { return false; }
  bool LoadImageFromData(VData* /*data*/, VImage* /*image*/) override { return false; }

  // Decodes an open JPEG stream of `fileSize` bytes into a new image with a bottom-up
  // 24-bit bitmap. Throws a VException when the stream is not a three-component JPEG the
  // decoder can begin (its error code as the identifier) or is too large for its size.
  static VImage* DecodeStream(FILE* file, int64_t fileSize);
};

}  // namespace VFoundation
