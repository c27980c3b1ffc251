// Fuzz target: the JPEG reader over arbitrary bytes, given to it as an open stream.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "foundation/core/exception.h"
#include "foundation/core/log.h"
#include "foundation/media/image.h"
#include "foundation/media/image_io.h"

using namespace VFoundation;

namespace {

// The reader logs every line it decodes; the fuzzer does not need to see them.
class SilentLog : public VLog {
 public:
  void WriteString(const char*) override {}
};

void InstallSilentLog() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  VLog* log = new SilentLog();
  VLog::SetSharedLog(log);
  log->Release();
  VLog::StartLogging();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 1 << 20) return 0;
  InstallSilentLog();
  FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (file == nullptr) return 0;
  try {
    VImage* image = VImageIOJPEG::DecodeStream(file, static_cast<int64_t>(size));
    VBitmap* bitmap = image->GetBitmap();
    uint32_t sum = 0;
    if (bitmap != nullptr) {
      for (int32_t y = 0; y < bitmap->GetHeight(); ++y)
        sum += bitmap->GetRow(y)[bitmap->GetRowBytes() - 1];
    }
    (void)sum;
    image->Release();
  } catch (const VException&) {
  }
  std::fclose(file);
  return 0;
}
