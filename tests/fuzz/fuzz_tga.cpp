// Fuzz target: the TGA reader over arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "foundation/core/data.h"
#include "foundation/media/image.h"
#include "foundation/media/image_io.h"

using namespace VFoundation;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 24) return 0;
  VData bytes(data, static_cast<int32_t>(size));
  VImage* image = new VImage();
  VImageIOTarga reader;
  if (reader.LoadImageFromData(&bytes, image)) {
    // Every pixel of the bitmap must be readable.
    uint32_t sum = 0;
    for (int32_t y = 0; y < image->GetHeight(); ++y)
      for (int32_t x = 0; x < image->GetWidth(); ++x) sum += image->GetPixel(x, y);
    (void)sum;
  }
  image->Release();
  return 0;
}
