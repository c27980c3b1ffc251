/*
 * Holds pixel memory in bitmaps, wraps a bitmap and a name in image objects, and loads images from
 * files, from a shared resource folder or from XML attributes. An image owns its bitmap, and the
 * bitmap owns its pixel rows and a cache attached for drawing. File loading picks a reader by the
 * path's extension, while Targa resources are located under the resource folder, read into memory
 * and decoded into an existing image. The folder path is one string for the whole program, made on
 * first use and released by the class uninitialiser.
 */
#include "foundation/media/image.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/core/exception.h"
#include "foundation/core/log.h"
#include "foundation/core/types.h"
#include "foundation/core/xml_file.h"
#include "foundation/io/file_manager.h"
#include "foundation/media/image_io.h"

namespace VFoundation {

// ---------------------------------------------------------------------------------------------
// VBitmap

VBitmap::VBitmap(int32_t width, int32_t height, int32_t bitsPerPixel, int32_t rowBytes,
                 uint8_t* bits)
    : m_width(width),
      m_height(height),
      m_bitsPerPixel(bitsPerPixel),
      m_rowBytes(rowBytes),
      m_bits(bits) {}

// The pixels go back through VFreeAligned because Create takes them from the aligned allocator;
// the bitmap owns them from construction on.
VBitmap::~VBitmap() {
  DropDrawCache();
  VFreeAligned(m_bits);
}

// A replaced cache is freed with the function that came with it. Passing the pointer already held
// frees nothing and only exchanges the function; a null cache also clears the function.
void VBitmap::SetDrawCache(void* cache, DrawCacheFree freeCache) {
  if (m_drawCache != nullptr && m_drawCache != cache && m_drawCacheFree != nullptr) {
    m_drawCacheFree(m_drawCache);
  }
  m_drawCache = cache;
  m_drawCacheFree = cache ? freeCache : nullptr;
}

// Rounds a row up to whole 32-bit units. Three pixels of 24 bits are 72 bits; (72 + 31) / 32 is 3,
// so the row takes 12 bytes, 9 of pixels and 3 of padding.
int64_t VBitmap::RowBytesFor(int32_t width, int32_t bitsPerPixel) {
  return ((static_cast<int64_t>(width) * bitsPerPixel + 31) / 32) * 4;
}

VBitmap* VBitmap::Create(int32_t width, int32_t height, int32_t bitsPerPixel) {
  if (width < 1 || height < 1 || (bitsPerPixel != 24 && bitsPerPixel != 32)) return nullptr;
  const int64_t rowBytes = RowBytesFor(width, bitsPerPixel);
  // Dividing the limit by the height avoids forming rowBytes * height before it is known to stay
  // within kMaxBytes.
  if (rowBytes > kMaxBytes / height) return nullptr;
  void* bits = VAllocAlignedZeroed(static_cast<size_t>(rowBytes * height));
  if (bits == nullptr) return nullptr;
  return new VBitmap(width, height, bitsPerPixel, static_cast<int32_t>(rowBytes),
                     static_cast<uint8_t*>(bits));
}

// Gives null for a row outside the bitmap. Rows follow each other at m_rowBytes, which includes
// the padding, so width times pixel size must not be used as the step.
uint8_t* VBitmap::GetRow(int32_t y) const {
  if (y < 0 || y >= m_height) return nullptr;
  return m_bits + static_cast<size_t>(m_rowBytes) * static_cast<size_t>(y);
}

// ---------------------------------------------------------------------------------------------
// VImage

namespace {

VString* g_resourcePath = nullptr;

// Creates the string on demand, so reading the path before it was set, or after its release, still
// yields a valid reference.
VString& ResourcePathString() {
  if (g_resourcePath == nullptr) g_resourcePath = new VString();
  return *g_resourcePath;
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

VIMPLEMENT_CLASS_INIT(VImage, VObject, nullptr, &VImage::ReleaseResourcePath)

VImage::VImage(VClass* cls)
    : VObject(cls ? cls : GetClass()),
      m_bitmap(nullptr),
      m_name(nullptr),
      m_hasAlpha(false),
      m_width(0),
      m_height(0) {}

VImage::~VImage() {
  if (m_name != nullptr) m_name->Release();
  m_name = nullptr;
  delete m_bitmap;
  m_bitmap = nullptr;
}

// Takes ownership of the bitmap and deletes the previous one, unless the same pointer is passed
// again. A null bitmap leaves the last width and height in place, so these do not show whether
// pixels exist.
void VImage::SetBitmap(VBitmap* bitmap) {
  if (bitmap != m_bitmap) delete m_bitmap;
  m_bitmap = bitmap;
  if (bitmap != nullptr) {
    m_width = bitmap->GetWidth();
    m_height = bitmap->GetHeight();
  }
}

void VImage::SetName(const char* name) {
  if (m_name == nullptr) m_name = new VString();
  *m_name = name;
}

const VString& VImage::GetName() const { return m_name ? *m_name : VString::EmptyString(); }

// Reads only single-plane 32-bit bitmaps. Every refusal returns 0, which a stored pixel may
// equally hold, so the result does not reveal a failure.
uint32_t VImage::GetPixel(int32_t x, int32_t y) const {
  if (m_bitmap == nullptr || m_bitmap->GetBits() == nullptr || m_bitmap->GetBitsPerPixel() != 32 ||
      m_bitmap->GetPlanes() != 1) {
    return 0;
  }
  // Coordinates must lie within both the image's size and the bitmap's, so the smaller of the two
  // decides and GetRow below cannot return null.
  if (x < 0 || y < 0 || x >= m_width || y >= m_height || x >= m_bitmap->GetWidth() ||
      y >= m_bitmap->GetHeight()) {
    return 0;
  }
  // The bytes are combined by position, independent of the machine's byte order: 10 20 30 FF in
  // hexadecimal gives 0xFF302010.
  const uint8_t* p = m_bitmap->GetRow(y) + static_cast<size_t>(x) * 4;
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

const VString& VImage::GetResourcePath() { return ResourcePathString(); }

void VImage::SetResourcePath(const char* path) { ResourcePathString() = path; }

void VImage::ReleaseResourcePath() {
  if (g_resourcePath != nullptr) g_resourcePath->Release();
  g_resourcePath = nullptr;
}

VString VImage::ResourcePathFor(const char* name) {
  VString joined(ResourcePathString());
  const char* n = name ? name : "";
  const uint32_t length = joined.Length();
  // A slash is added only when neither side brings one: "res" and "a.tga" give "res/a.tga", as do
  // "res/" and "a.tga".
  if (!(length > 0 && IsSeparator(joined.CharacterAtIndex(length - 1))) && !IsSeparator(n[0])) {
    joined.AppendChar('/');
  }
  joined.Append(n);
  return joined;
}

// Tries the path as given, then under the resource folder. Except for a null path, both outputs
// are set even on failure; used then holds the last place tried.
bool VImage::ResolvePath(const char* path, VString* named, VString* used) {
  if (path == nullptr) return false;
  // The conversion edits its text in place, so it works on a copy of the caller's string.
  std::string converted(path);
  VFileManager::ConvertSlashesToBackslashes(converted.data());
  const VString normalised(converted.c_str());
  *named = normalised;
  if (VFileManager::FileExistsAtPath(normalised.CString())) {
    *used = normalised;
    return true;
  }
  *used = ResourcePathFor(normalised.CString());
  return VFileManager::FileExistsAtPath(used->CString());
}

VImage* VImage::LoadImageFromFile(const char* path) {
  if (path == nullptr) return nullptr;
  const uint32_t length = VStrLen(path);
  // A dot followed by the extension, with something before the dot.
  auto endsWith = [&](const char* extension) {
    const uint32_t n = VStrLen(extension);
    // The length test comes first because the unsigned subtraction would wrap for a short path.
    // For "tga", n is 3: "a.tga" has 5 characters and passes, ".tga" has 4 and is refused.
    return length > n + 1 && path[length - n - 1] == '.' &&
           VStrCaseCmp(path + length - n, extension) == 0;
  };
  if (endsWith("tga")) {
    VImageIOTarga reader;
    return reader.LoadImageFromFile(path);
  }
  if (endsWith("jpeg") || endsWith("jpg")) {
    VImageIOJPEG reader;
    return reader.LoadImageFromFile(path);
  }
  return nullptr;
}

// Decodes into this image. A failure before decoding leaves any earlier bitmap in place but has
// already reset the alpha flag.
bool VImage::LoadTargaResource(const char* name) {
  m_hasAlpha = false;
  VString path = ResourcePathFor(name);
  if (path.Length() > 259) path = path.Left(259);
  if (!VFileManager::FileExistsAtPath(path.CString())) {
    VLog::Printf("Can't find image resource: %s\n", path.CString());
    return false;
  }
  VObjectRef<VData> contents;
  // An exception while reading becomes a plain false, the same result as a missing file.
  try {
    contents = VFileManager::ContentsAtPath(path.CString());
  } catch (const VException&) {
    return false;
  }
  if (contents.Get() == nullptr) return false;
  VImageIOTarga reader;
  return reader.LoadImageFromData(contents.Get(), this) && m_bitmap != nullptr;
}

// On success the caller owns the reference from new; on failure it is released here and null is
// returned.
VImage* VImage::ImageWithTargaResource(const char* name) {
  VImage* image = new VImage();
  if (!image->LoadTargaResource(name)) {
    std::fprintf(stderr, "Error loading targa resource: %s\n", name ? name : "");
    image->Release();
    return nullptr;
  }
  return image;
}

VImage* VImage::ImageWithTargaResourceNamed(const VString& name) {
  return ImageWithTargaResource(name.CString());
}

// ---------------------------------------------------------------------------------------------
// Image attributes

bool GetImageAttribute(VXMLFile* file, const char* name, VImage** image) {
  const char* text = nullptr;
  if (file == nullptr || image == nullptr || !file->GetCStringAttribute(name, &text)) return false;
  // The new image is loaded before the old one is released, so a failed load leaves the caller's
  // image untouched. True therefore means that the attribute was present, not that an image was
  // loaded.
  VImage* loaded = VImage::LoadImageFromFile(text);
  if (loaded != nullptr) {
    if (*image != nullptr) (*image)->Release();
    *image = loaded;
  }
  return true;
}

bool SetImageAttribute(VXMLFile* file, const char* name, VImage* image) {
  if (file == nullptr || image == nullptr) return false;
  // Only the name is stored, no pixels. GetImageAttribute later uses this text as a file path, so
  // the name must be one that LoadImageFromFile can open.
  file->SetStringAttribute(name, image->GetName());
  return false;
}

// Writing needs just the image, while reading passes the caller's pointer on so that it can be
// replaced.
bool SerializeImage(VXMLFile* file, const char* name, VImage** image) {
  if (file == nullptr || image == nullptr) return false;
  return file->IsWriting() ? SetImageAttribute(file, name, *image)
                           : GetImageAttribute(file, name, image);
}

}  // namespace VFoundation
