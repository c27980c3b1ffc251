/*
 * Small cairo helpers that turn drawing commands into pixel arrays in memory. Draw makes a
 * surface, runs the caller's drawing on it, passes it to ToPicture and frees it, so the caller
 * gets only the finished Picture. SetColour and FillGradient change the source colour of the
 * context they are given, and it stays set for later drawing.
 */
#include "tools/skingen/drawing.h"

#include <algorithm>
#include <cstddef>

namespace skingen {

void SetColour(cairo_t* cr, const Rgb& c, double alpha) {
  cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
}

Rgb Mix(const Rgb& a, const Rgb& b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

void FillGradient(cairo_t* cr, double y0, double y1, const Rgb& top, const Rgb& bottom) {
  cairo_pattern_t* pattern = cairo_pattern_create_linear(0, y0, 0, y1);
  cairo_pattern_add_color_stop_rgb(pattern, 0, top.r, top.g, top.b);
  cairo_pattern_add_color_stop_rgb(pattern, 1, bottom.r, bottom.g, bottom.b);
  cairo_set_source(cr, pattern);
  // The path survives the fill, so a caller can stroke the same outline next, and must call
  // cairo_new_path if it does not want to.
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(pattern);
}

Picture ToPicture(const char* name, cairo_surface_t* surface, bool alpha) {
  // Cairo may hold back drawing until a flush, so the pixels are read only after it.
  cairo_surface_flush(surface);
  Picture picture;
  picture.name = name;
  picture.width = cairo_image_surface_get_width(surface);
  picture.height = cairo_image_surface_get_height(surface);
  picture.alpha = alpha;
  picture.pixels.resize(static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height));
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int32_t y = 0; y < picture.height; ++y) {
    const auto* row =
        reinterpret_cast<const uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int32_t x = 0; x < picture.width; ++x) {
      const uint32_t p = row[x];
      const uint32_t a = p >> 24;
      auto straight = [a](uint32_t c) {
        // Divides the alpha out again, rounding to nearest: c = 64 at a = 128 gives (16320 + 64) /
        // 128 = 128. Zero alpha would divide by zero, so such a pixel becomes black.
        return a == 0 ? 0u : std::min(255u, (c * 255 + a / 2) / a);
      };
      picture.pixels[static_cast<size_t>(y) * picture.width + x] =
          ((alpha ? a : 255u) << 24) | (straight((p >> 16) & 0xff) << 16) |
          (straight((p >> 8) & 0xff) << 8) | straight(p & 0xff);
    }
  }
  return picture;
}

Picture Draw(const char* name, int32_t width, int32_t height, bool alpha,
             const std::function<void(cairo_t*)>& draw) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(surface);
  draw(cr);
  cairo_destroy(cr);
  Picture picture = ToPicture(name, surface, alpha);
  cairo_surface_destroy(surface);
  return picture;
}

}  // namespace skingen
