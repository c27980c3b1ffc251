// Test support for the toolkit: a machine's face list chosen by the test, an off-screen
// canvas with a graphics context attached, and images made in memory.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "foundation/media/colour.h"
#include "foundation/media/image.h"
#include "gui/toolkit/graphics_context.h"
#include "platform/gui/canvas.h"

namespace toolkittest {

// Installs a face list for the life of the object ("a machine with Arial") and rebuilds the
// font list from it; the platform's list comes back afterwards.
class FaceList {
 public:
  explicit FaceList(std::vector<std::string> faces);
  ~FaceList();
  FaceList(const FaceList&) = delete;
  FaceList& operator=(const FaceList&) = delete;
};

// A white RGB24 canvas with a graphics context drawing on it.
class Surface {
 public:
  Surface(int32_t width, int32_t height);
  ~Surface();
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

  VCtrl::GraphicsContext& Context() { return *m_context; }
  platform::gui::Canvas& Canvas() { return *m_canvas; }
  // 0xRRGGBB of the pixel.
  uint32_t Rgb(int32_t x, int32_t y) const;
  // The pixels that are not white, as a bounding box (width 0 when there are none).
  VFoundation::SRect InkBounds() const;
  int32_t CountRgb(uint32_t rgb) const;
  // Saves a screenshot under the test's temporary folder (for a failing test).
  void Save(const char* name) const;

 private:
  std::unique_ptr<platform::gui::Canvas> m_canvas;
  VCtrl::GraphicsContext* m_context;
};

// The pixels of the canvas in the rectangle whose red, green and blue add up to less than
// `limit`: the dark ink of a drawn mark (a tick is that dark, a box's frame is not).
int32_t CountDarkPixels(const platform::gui::Canvas& canvas, const VFoundation::SRect& area,
                        int32_t limit = 250);

// An image whose pixels come from the function (0xAARRGGBB, straight alpha, top row y = 0).
// With alpha the bitmap is 32-bit and the image carries per-pixel alpha.
template <class PixelFunction>
VFoundation::VImage* MakeImage(int32_t width, int32_t height, bool alpha, PixelFunction pixel) {
  auto* image = new VFoundation::VImage();
  VFoundation::VBitmap* bitmap = VFoundation::VBitmap::Create(width, height, alpha ? 32 : 24);
  const int32_t step = alpha ? 4 : 3;
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = bitmap->GetRow(height - 1 - y);
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t argb = pixel(x, y);
      row[x * step + 0] = argb & 0xff;
      row[x * step + 1] = (argb >> 8) & 0xff;
      row[x * step + 2] = (argb >> 16) & 0xff;
      if (alpha) row[x * step + 3] = argb >> 24;
    }
  }
  image->SetBitmap(bitmap);
  image->SetHasAlpha(alpha);
  return image;
}

VFoundation::VImage* SolidImage(int32_t width, int32_t height, uint32_t argb, bool alpha = false);

}  // namespace toolkittest
