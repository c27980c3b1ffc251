// Images for the GUI: VBitmap, the framework's own device-independent bitmap (bottom-up
// rows of 24- or 32-bit pixels in memory order blue, green, red[, alpha], each row padded to
// a multiple of four bytes), and VImage, which owns one bitmap together with its size, an
// alpha flag and a name. Files become images through the readers of VImageIO.h; relative
// image names are looked up in the shared image-resource folder.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/core/object.h"
#include "foundation/core/string.h"

namespace VFoundation {

class VBitmap {
 public:
  // The largest pixel block a bitmap holds (the byte lengths of the framework are signed
  // 32-bit numbers).
  static constexpr int64_t kMaxBytes = INT32_MAX;

  // A bitmap of width x height pixels of 24 or 32 bits, every byte 0. Null for other depths,
  // sizes below 1, a block larger than kMaxBytes or when memory cannot be had.
  static VBitmap* Create(int32_t width, int32_t height, int32_t bitsPerPixel);
  ~VBitmap();
  VBitmap(const VBitmap&) = delete;
  VBitmap& operator=(const VBitmap&) = delete;

  // Bytes of one row of that many pixels at that depth (a multiple of 4).
  static int64_t RowBytesFor(int32_t width, int32_t bitsPerPixel);

  int32_t GetWidth() const { return m_width; }
  int32_t GetHeight() const { return m_height; }
  int32_t GetBitsPerPixel() const { return m_bitsPerPixel; }
  int32_t GetPlanes() const { return 1; }
  int32_t GetRowBytes() const { return m_rowBytes; }
  size_t GetByteCount() const {
    return static_cast<size_t>(m_rowBytes) * static_cast<size_t>(m_height);
  }
  uint8_t* GetBits() const { return m_bits; }
  // Memory row y (row 0 is the bottom row of the picture); null outside 0..height-1.
  uint8_t* GetRow(int32_t y) const;

  // A slot for a drawing layer's converted copy of the pixels (made on first draw, kept
  // while the bitmap lives): the bitmap destroys the held cache with the given function when
  // it is replaced, when DropDrawCache runs and when the bitmap is destroyed. Code that
  // changes the pixels after a draw calls DropDrawCache.
  using DrawCacheFree = void (*)(void* cache);
  void* GetDrawCache() const { return m_drawCache; }
  void SetDrawCache(void* cache, DrawCacheFree freeCache);
  void DropDrawCache() { SetDrawCache(nullptr, nullptr); }

 private:
  VBitmap(int32_t width, int32_t height, int32_t bitsPerPixel, int32_t rowBytes, uint8_t* bits);

  int32_t m_width;
  int32_t m_height;
  int32_t m_bitsPerPixel;
  int32_t m_rowBytes;
  uint8_t* m_bits;
  void* m_drawCache = nullptr;
  DrawCacheFree m_drawCacheFree = nullptr;
};

class VImage : public VObject {
  VDECLARE_CLASS(VImage)  // the class uninitialiser releases the shared resource folder

  explicit VImage(VClass* cls = nullptr);
  ~VImage() override;
  VImage(const VImage&) = delete;
  VImage& operator=(const VImage&) = delete;

  // Takes the bitmap over; the one held before is destroyed (unless it is the same). A
  // non-null bitmap's width and height become the image's; null leaves them as they were.
  void SetBitmap(VBitmap* bitmap);
  VBitmap* GetBitmap() const { return m_bitmap; }
  bool HasAlpha() const { return m_hasAlpha; }
  void SetHasAlpha(bool hasAlpha) { m_hasAlpha = hasAlpha; }
  int32_t GetWidth() const { return m_width; }
  int32_t GetHeight() const { return m_height; }

  void SetName(const char* name);
  // The name, or the shared empty string when there is none.
  const VString& GetName() const;

  // The pixel of a 32-bit bitmap at column x of memory row y as blue | green << 8 |
  // red << 16 | alpha << 24; 0 without a 32-bit bitmap or outside it.
  uint32_t GetPixel(int32_t x, int32_t y) const;

  // The shared image-resource folder (made empty on first use).
  static const VString& GetResourcePath();
  static void SetResourcePath(const char* path);
  static void ReleaseResourcePath();

  // Chooses the reader by the extension (".tga"; ".jpg" or ".jpeg"; any letter case) and
  // loads the file; null for any other name or when loading fails. The caller owns the
  // image's one reference.
  static VImage* LoadImageFromFile(const char* path);

  // Fills this image from a TGA file in the resource folder.
  bool LoadTargaResource(const char* name);
  // A new image filled by LoadTargaResource, or null.
  static VImage* ImageWithTargaResource(const char* name);
  static VImage* ImageWithTargaResourceNamed(const VString& name);

  // Path resolution of the readers: `named` becomes the path with every '\' made '/';
  // when nothing exists there, `used` is the resource folder joined with it, else the same
  // path. True when something exists at `used`; false (with nothing printed) otherwise.
  static bool ResolvePath(const char* path, VString* named, VString* used);
  // The resource folder joined with a name: '/' between them unless the folder ends with
  // a separator or the name begins with one.
  static VString ResourcePathFor(const char* name);

 private:
  VBitmap* m_bitmap;
  VString* m_name;
  bool m_hasAlpha;
  int32_t m_width;
  int32_t m_height;
};

// An image as an attribute of the element under the file's cursor, holding the image's file
// name. Reading (false without the attribute; an empty text counts as present):
// VImage::LoadImageFromFile of the text; when it gives an image, the one *image held before is
// released and the new one (one reference for the caller) takes its place, else *image stays.
// The result is then true either way.
bool GetImageAttribute(VXMLFile* file, const char* name, VImage** image);
// Sets the attribute to the image's name (an empty text for an unnamed image). The result is
// false, as for the colour writer; also false for a null image, which writes nothing.
bool SetImageAttribute(VXMLFile* file, const char* name, VImage* image);
// SetImageAttribute(*image) when writing, else GetImageAttribute; false for a null pointer.
bool SerializeImage(VXMLFile* file, const char* name, VImage** image);

}  // namespace VFoundation
