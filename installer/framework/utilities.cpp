#include "installer/framework/utilities.h"

#include <atomic>
#include <string>

#include "foundation/core/log.h"
#include "foundation/io/file_manager.h"
#include "foundation/io/url.h"

namespace VInstall {

using VFoundation::VLog;

namespace {

std::atomic<const void*> g_instance{nullptr};

}  // namespace

void LogObjectDescription(VFoundation::VObject* object) {
  if (object == nullptr || !VLog::IsLoggingOn()) return;
  const VFoundation::VString text = object->Description();
  const bool ends = text.Length() > 0 && text.CString()[text.Length() - 1] == '\n';
  VLog::Printf("%s%s", text.CString(), ends ? "" : "\n");
}

bool OpenURLWithDefaultBrowser(const char* folder, const char* file) {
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

VFoundation::VImage* ExtractIconFromFile(const char* path, int32_t index) {
  if (path == nullptr || index != 0) return nullptr;
  return VFoundation::VImage::LoadImageFromFile(path);
}

void InitializeHInstance(const void* instance) {
  const void* none = nullptr;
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
  uint32_t value = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                   (static_cast<uint32_t>(p[2]) << 16);
  if (bytes == 4) value |= static_cast<uint32_t>(p[3]) << 24;
  return value;
}

}  // namespace VInstall
