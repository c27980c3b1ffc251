/*
 * Draws shapes, images and text on a platform canvas. In IGraphicsContext the point, size and
 * rectangle forms unpack their arguments and call the coordinate forms, which are empty there and
 * overridden by GraphicsContext. The overrides add m_origin as they hand coordinates to the canvas
 * and draw nothing without one, so drawing belongs between SetDC and ReleaseDC. Images are
 * converted once into platform pictures stored with their bitmap. Text is composed from glyph
 * images while a bitmap font is set, and otherwise goes to the platform font.
 */
#include "gui/toolkit/graphics_context.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "foundation/core/string.h"
#include "foundation/media/image.h"
#include "gui/toolkit/font.h"
#include "platform/gui/canvas.h"
#include "platform/gui/text.h"

namespace VCtrl {

// --- geometry helpers ---

ImageFrameLayout LayOutImageFrame(int32_t imageWidth, int32_t imageHeight, const SRect& rect,
                                  int32_t border) {
  // Splits a rectangle into four corner pieces and a centre for DrawImageFrame. An image 20 wide
  // in a rectangle 100 wide with border 5 gives left and right 5 and a centre 90 wide.
  ImageFrameLayout layout;
  layout.left = layout.right = layout.top = layout.bottom = border;
  const int32_t mw = std::min(imageWidth, rect.width);
  const int32_t mh = std::min(imageHeight, rect.height);
  // Two borders do not fit into the smaller of image and rectangle, so that width is halved
  // between them. The test also holds when they fit exactly, since no middle strip would remain to
  // tile.
  if (2 * border >= mw) {
    layout.left = mw / 2;
    // When the rectangle is wider than the image, one image column is held back to fill the gap.
    // An image 8 wide with border 5 gives left 4 and right 3, leaving 1 column to repeat; without
    // it the edge would have nothing to tile.
    layout.right = mw - layout.left - (rect.width > imageWidth ? 1 : 0);
  }
  if (2 * border >= mh) {
    layout.top = mh / 2;
    layout.bottom = mh - layout.top - (rect.height > imageHeight ? 1 : 0);
  }
  layout.centre =
      SRect(rect.x + layout.left, rect.y + layout.top, rect.width - layout.left - layout.right,
            rect.height - layout.top - layout.bottom);
  return layout;
}

// Returns pairs of first index and number of points. For 300 points these are (0, 256) and (255,
// 45). Fewer than two points give no chunk, as there is no line to draw.
std::vector<std::pair<int32_t, int32_t>> SmoothPolylineChunks(int32_t count) {
  constexpr int32_t kChunk = 256;
  std::vector<std::pair<int32_t, int32_t>> chunks;
  for (int32_t first = 0; first < count - 1;) {
    const int32_t points = std::min(kChunk, count - first);
    chunks.emplace_back(first, points);
    // The next chunk starts on the last point of this one, so the segments stay joined. A chunk
    // has at least two points here, so first moves forward and the loop ends.
    first += points - 1;
  }
  return chunks;
}

// Angles are radians counterclockwise from the right; the sine is subtracted because y grows
// downward. The start point comes from angle2 and the end point from angle1. In a 10 by 10 box at
// (0, 0), angle1 0 and angle2 pi give start (0, 5) and end (10, 5).
std::pair<SPoint, SPoint> ArcEndPoints(int32_t x, int32_t y, int32_t w, int32_t h, float angle1,
                                       float angle2) {
  const int32_t cx = x + (w >> 1);
  const int32_t cy = y + (h >> 1);
  const float a = w * 0.5f;  // half width, on the x axis
  const float b = h * 0.5f;  // half height, on the y axis
  const SPoint start(static_cast<int32_t>(cx + std::cos(angle2) * a),
                     static_cast<int32_t>(cy - std::sin(angle2) * b));
  const SPoint end(static_cast<int32_t>(cx + std::cos(angle1) * a),
                   static_cast<int32_t>(cy - std::sin(angle1) * b));
  return {start, end};
}

// --- pictures of images ---

namespace {

// The converted forms of one bitmap. The bitmap holds this object as its draw cache. keyed is a
// single copy for the colour key used last, and keyRgb has a meaning only while keyed is set.
struct PictureCache {
  std::unique_ptr<platform::gui::Picture> picture;
  std::unique_ptr<platform::gui::Picture> keyed;
  uint32_t keyRgb = 0;
};

// Handed to the bitmap together with the cache, so that it can free the object knowing only a void
// pointer.
void FreePictureCache(void* cache) { delete static_cast<PictureCache*>(cache); }

// Copies the pixels into a picture of 32-bit words with alpha in the top byte. Alpha is taken from
// the bitmap only when the caller asks for it and there are 32 bits per pixel; otherwise each
// pixel is opaque. Returns null when the picture cannot be created.
std::unique_ptr<platform::gui::Picture> ConvertBitmap(const VFoundation::VBitmap& bitmap,
                                                      bool useAlpha) {
  const int32_t bits = bitmap.GetBitsPerPixel();
  const bool alpha = useAlpha && bits == 32;
  auto picture = platform::gui::Picture::Create(bitmap.GetWidth(), bitmap.GetHeight(), alpha);
  if (!picture) return nullptr;
  const int32_t width = bitmap.GetWidth();
  const int32_t height = bitmap.GetHeight();
  // CacheOf admits 24 and 32 bits, so this is 3 or 4 bytes, and the reads of from[0] to from[2]
  // stay inside the pixel.
  const int32_t step = bits / 8;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* from = bitmap.GetRow(height - 1 - y);  // bitmaps are stored bottom-up
    uint32_t* to = picture->Row(y);
    for (int32_t x = 0; x < width; ++x, from += step) {
      uint32_t blue = from[0];
      uint32_t green = from[1];
      uint32_t red = from[2];
      uint32_t a = 255;
      if (alpha) {
        a = from[3];
        auto premultiply = [a](uint32_t c) {
          // Divides by 255 with rounding, without a division. For c 200 and alpha 128, t is 25728,
          // and (25728 + 100) >> 8 gives 100. Full alpha leaves the colour unchanged: 255 stays
          // 255.
          const uint32_t t = c * a + 128;
          return (t + (t >> 8)) >> 8;
        };
        red = premultiply(red);
        green = premultiply(green);
        blue = premultiply(blue);
      }
      to[x] = (a << 24) | (red << 16) | (green << 8) | blue;
    }
  }
  picture->MarkDirty();
  return picture;
}

// Finds the bitmap's cache or makes it on first use. Returns null without an image, a bitmap or
// its bits, or for a depth other than 24 or 32. As long as the bitmap holds a cache, the pixels
// are not converted again here.
PictureCache* CacheOf(VImage* image) {
  if (image == nullptr) return nullptr;
  VFoundation::VBitmap* bitmap = image->GetBitmap();
  if (bitmap == nullptr || bitmap->GetBits() == nullptr ||
      (bitmap->GetBitsPerPixel() != 24 && bitmap->GetBitsPerPixel() != 32)) {
    return nullptr;
  }
  auto* cache = static_cast<PictureCache*>(bitmap->GetDrawCache());
  if (cache == nullptr) {
    auto made = std::make_unique<PictureCache>();
    made->picture = ConvertBitmap(*bitmap, image->HasAlpha());
    // A failed conversion is not stored, so the next draw tries again.
    if (!made->picture) return nullptr;
    // The unique_ptr lets go only after the conversion has succeeded; from here the bitmap owns
    // the cache and frees it through FreePictureCache.
    cache = made.release();
    bitmap->SetDrawCache(cache, &FreePictureCache);
  }
  return cache;
}

platform::gui::Colour ToPlatform(const VColour& colour) {
  platform::gui::Colour c;
  c.red = static_cast<uint8_t>(colour.GetRed());
  c.green = static_cast<uint8_t>(colour.GetGreen());
  c.blue = static_cast<uint8_t>(colour.GetBlue());
  c.alpha = static_cast<uint8_t>(colour.GetAlpha());
  return c;
}

// For the canvas calls that take the colour as solid. The alpha is discarded, so even a fully
// transparent colour is drawn.
platform::gui::Colour Opaque(const VColour& colour) {
  platform::gui::Colour c = ToPlatform(colour);
  c.alpha = 255;
  return c;
}

// Passed to DrawPlainText as an int and mapped there to the platform's placement.
enum Placement { kAtPoint, kInBoxLeft, kInBoxCentred };

// The shared point buffer of the aliased polylines and polygons: it grows to the largest
// count drawn and is kept (window thread only).
// The points moved by the origin, in the shared buffer.
const platform::gui::IntPoint* ShiftedPoints(const int32_t* xs, const int32_t* ys, int32_t count,
                                             const SPoint& origin) {
  static std::vector<platform::gui::IntPoint> buffer;
  // The buffer may be longer than count and hold older points behind it, so callers pass count
  // along with the pointer. The pointer is good until the next call, which overwrites or moves the
  // points.
  if (buffer.size() < static_cast<size_t>(count)) buffer.resize(count);
  for (int32_t i = 0; i < count; ++i) buffer[i] = {xs[i] + origin.x, ys[i] + origin.y};
  return buffer.data();
}

}  // namespace

// The picture still belongs to the image's bitmap; callers must not delete it or keep it beyond
// the bitmap's cache.
platform::gui::Picture* PictureOfImage(VImage* image) {
  PictureCache* cache = CacheOf(image);
  return cache ? cache->picture.get() : nullptr;
}

// Gives the picture prepared for one colour key. Null when the image has no usable bitmap or the
// keyed copy could not be made.
platform::gui::Picture* KeyedPictureOfImage(VImage* image, const VColour& key) {
  PictureCache* cache = CacheOf(image);
  if (cache == nullptr) return nullptr;
  const uint32_t keyRgb = key.GetColorRef();
  // One keyed copy is kept, so drawing the same image with two keys in turn makes a new copy at
  // each change. A null copy from a failed attempt is also tried again here.
  if (!cache->keyed || cache->keyRgb != keyRgb) {
    cache->keyed = cache->picture->KeyedCopy(Opaque(key));
    cache->keyRgb = keyRgb;
  }
  return cache->keyed.get();
}

// --- the interface's forwarding forms ---

IGraphicsContext::~IGraphicsContext() = default;

// The inner call is virtual: it reaches the derived class's coordinate form, so a context needs to
// override that one alone to serve this form too.
void IGraphicsContext::DrawImage(VImage* image, const SPoint& dst, const SSize& dstSize,
                                 const SPoint& src, const SSize& srcSize) {
  DrawImage(image, dst.x, dst.y, dstSize.width, dstSize.height, src.x, src.y, srcSize.width,
            srcSize.height);
}
// Empty bodies like this one are the defaults for operations a context does not support: the call
// is accepted and draws nothing.
void IGraphicsContext::DrawImage(VImage*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                 int32_t, int32_t) {}
void IGraphicsContext::DrawImage(VImage*, int32_t, int32_t) {}
void IGraphicsContext::DrawImage(VImage* image, const SPoint& point) {
  DrawImage(image, point.x, point.y);
}
void IGraphicsContext::DrawImage(VImage*) {}
void IGraphicsContext::DrawImageTransparent(VImage*, int32_t, int32_t, int32_t, int32_t, int32_t,
                                            int32_t, const VColour&) {}
void IGraphicsContext::DrawImageTransparent(VImage* image, const SPoint& point, const SSize& size,
                                            const SPoint& src, const VColour& key) {
  DrawImageTransparent(image, point.x, point.y, size.width, size.height, src.x, src.y, key);
}
void IGraphicsContext::DrawImageAlpha(VImage*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                      int32_t, int32_t, float) {}
void IGraphicsContext::DrawImageAlpha(VImage* image, const SPoint& dst, const SSize& dstSize,
                                      const SPoint& src, const SSize& srcSize, float alpha) {
  DrawImageAlpha(image, dst.x, dst.y, dstSize.width, dstSize.height, src.x, src.y, srcSize.width,
                 srcSize.height, alpha);
}
void IGraphicsContext::DrawImageFrame(VImage*, const VColour&, const SRect&, int32_t) {}
void IGraphicsContext::MoveTo(int32_t, int32_t) {}
void IGraphicsContext::LineTo(int32_t, int32_t) {}
void IGraphicsContext::DrawLine(int32_t, int32_t, int32_t, int32_t, const VColour&, int32_t) {}
void IGraphicsContext::DrawLine(const SPoint& from, const SPoint& to, const VColour& colour,
                                int32_t dash) {
  DrawLine(from.x, from.y, to.x, to.y, colour, dash);
}
void IGraphicsContext::DrawLineSmooth(int32_t, int32_t, int32_t, int32_t, const VColour&, int32_t) {
}
void IGraphicsContext::DrawPolyline(const int32_t*, const int32_t*, int32_t, const VColour&,
                                    int32_t) {}
void IGraphicsContext::DrawPolylineSmooth(const float*, const float*, int32_t, const VColour&,
                                          int32_t, float) {}
void IGraphicsContext::FillPolygon(const int32_t*, const int32_t*, int32_t, const VColour&) {}
// The middle argument is ignored; the pixel goes to the coordinate form.
void IGraphicsContext::SetPixel(const SPoint& point, int32_t, const VColour& colour) {
  SetPixel(point.x, point.y, colour);
}
void IGraphicsContext::SetPixel(int32_t, int32_t, const VColour&) {}
void IGraphicsContext::FrameRect(int32_t, int32_t, int32_t, int32_t, const VColour&, int32_t) {}
void IGraphicsContext::FrameRect(const SPoint& point, const SSize& size, const VColour& colour,
                                 int32_t dash) {
  FrameRect(point.x, point.y, size.width, size.height, colour, dash);
}
void IGraphicsContext::FrameRect(const SRect& rect, const VColour& colour, int32_t dash) {
  FrameRect(rect.x, rect.y, rect.width, rect.height, colour, dash);
}
// The size is the plain difference of the corners: (10, 10) and (30, 25) become a frame 20 wide
// and 15 high.
void IGraphicsContext::FrameRectCorners(int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                        const VColour& colour, int32_t dash) {
  FrameRect(x1, y1, x2 - x1, y2 - y1, colour, dash);
}
void IGraphicsContext::FillRect(int32_t, int32_t, int32_t, int32_t, const VColour&) {}
void IGraphicsContext::FillRect(const SPoint& point, const SSize& size, const VColour& colour) {
  FillRect(point.x, point.y, size.width, size.height, colour);
}
void IGraphicsContext::FillRect(const SRect& rect, const VColour& colour) {
  FillRect(rect.x, rect.y, rect.width, rect.height, colour);
}
void IGraphicsContext::FillRectCorners(int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                       const VColour& colour) {
  FillRect(x1, y1, x2 - x1 + 1, y2 - y1, colour);
}
void IGraphicsContext::FrameRoundRect(int32_t, int32_t, int32_t, int32_t, int32_t, const VColour&,
                                      int32_t) {}
void IGraphicsContext::FrameRoundRect(const SPoint& point, const SSize& size, int32_t radius,
                                      const VColour& colour, int32_t unused) {
  FrameRoundRect(point.x, point.y, size.width, size.height, radius, colour, unused);
}
void IGraphicsContext::FrameRoundRect(const SRect& rect, int32_t radius, const VColour& colour,
                                      int32_t unused) {
  FrameRoundRect(rect.x, rect.y, rect.width, rect.height, radius, colour, unused);
}
void IGraphicsContext::FrameRoundRectCorners(int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                             int32_t radius, const VColour& colour) {
  FrameRoundRect(x1, y1, x2 - x1, y2 - y1, radius, colour, 0);
}
void IGraphicsContext::FillRoundRect(int32_t, int32_t, int32_t, int32_t, int32_t, const VColour&) {}
void IGraphicsContext::FillRoundRect(const SRect& rect, int32_t radius, const VColour& colour) {
  FillRoundRect(rect.x, rect.y, rect.width, rect.height, radius, colour);
}
void IGraphicsContext::DrawText(int32_t, int32_t, const char*, const VColour&, const SRect&) {}
void IGraphicsContext::DrawText(int32_t, int32_t, const char*, const VColour&) {}
void IGraphicsContext::DrawTextOpaque(int32_t, int32_t, const char*, const VColour&) {}
void IGraphicsContext::DrawTextCentred(int32_t, int32_t, int32_t, int32_t, const char*,
                                       const VColour&) {}
void IGraphicsContext::DrawTextCentred(const SRect& rect, const char* text, const VColour& colour) {
  DrawTextCentred(rect.x, rect.y, rect.width, rect.height, text, colour);
}
void IGraphicsContext::FrameEllipse(int32_t, int32_t, int32_t, int32_t, const VColour&, int32_t) {}
void IGraphicsContext::FrameEllipse(const SPoint& point, const SSize& size, const VColour& colour,
                                    int32_t unused) {
  FrameEllipse(point.x, point.y, size.width, size.height, colour, unused);
}
void IGraphicsContext::FrameEllipse(const SRect& rect, const VColour& colour, int32_t unused) {
  FrameEllipse(rect.x, rect.y, rect.width, rect.height, colour, unused);
}
void IGraphicsContext::FillEllipse(int32_t, int32_t, int32_t, int32_t, const VColour&) {}
void IGraphicsContext::FillEllipse(const SPoint& point, const SSize& size, const VColour& colour) {
  FillEllipse(point.x, point.y, size.width, size.height, colour);
}
void IGraphicsContext::FillEllipse(const SRect& rect, const VColour& colour) {
  FillEllipse(rect.x, rect.y, rect.width, rect.height, colour);
}
void IGraphicsContext::DrawArc(int32_t, int32_t, int32_t, int32_t, float, float, const VColour&,
                               int32_t) {}
void IGraphicsContext::DrawArc(const SPoint& point, const SSize& size, float angle1, float angle2,
                               const VColour& colour, int32_t unused) {
  DrawArc(point.x, point.y, size.width, size.height, angle1, angle2, colour, unused);
}
void IGraphicsContext::DrawArc(const SRect& rect, float angle1, float angle2, const VColour& colour,
                               int32_t unused) {
  DrawArc(rect.x, rect.y, rect.width, rect.height, angle1, angle2, colour, unused);
}
// The forms with a line width fall back here to the one-pixel form and drop the width. A context
// that can draw wide lines overrides this one.
void IGraphicsContext::DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                const VColour& colour, int32_t dash, float /*width*/) {
  DrawLine(x1, y1, x2, y2, colour, dash);
}
// Passes the width on through the virtual call, so that an override which honours it is reached
// from here as well.
void IGraphicsContext::DrawLine(const SPoint& from, const SPoint& to, const VColour& colour,
                                int32_t dash, float width) {
  DrawLine(from.x, from.y, to.x, to.y, colour, dash, width);
}
// Lands on FrameRect, again without the width. The other DrawRect forms come through here.
void IGraphicsContext::DrawRect(int32_t x, int32_t y, int32_t w, int32_t h, const VColour& colour,
                                int32_t dash, float /*width*/) {
  FrameRect(x, y, w, h, colour, dash);
}
void IGraphicsContext::DrawRect(const SPoint& point, const SSize& size, const VColour& colour,
                                int32_t dash, float width) {
  DrawRect(point.x, point.y, size.width, size.height, colour, dash, width);
}
void IGraphicsContext::DrawRect(const SRect& rect, const VColour& colour, int32_t dash,
                                float width) {
  DrawRect(rect.x, rect.y, rect.width, rect.height, colour, dash, width);
}
void IGraphicsContext::DrawRectCorners(int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                       const VColour& colour, int32_t dash, float width) {
  DrawRect(x1, y1, x2 - x1, y2 - y1, colour, dash, width);
}
// The dash goes into the argument that the FrameRoundRect forms call unused.
void IGraphicsContext::DrawRoundRect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t radius,
                                     const VColour& colour, int32_t dash, float /*width*/) {
  FrameRoundRect(x, y, w, h, radius, colour, dash);
}
void IGraphicsContext::DrawRoundRect(const SRect& rect, int32_t radius, const VColour& colour,
                                     int32_t dash, float width) {
  DrawRoundRect(rect.x, rect.y, rect.width, rect.height, radius, colour, dash, width);
}
void IGraphicsContext::DrawRoundRect(const SPoint& point, const SSize& size, int32_t radius,
                                     const VColour& colour, int32_t dash, float width) {
  DrawRoundRect(point.x, point.y, size.width, size.height, radius, colour, dash, width);
}
void IGraphicsContext::DrawRoundRectCorners(int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                            int32_t radius, const VColour& colour, float width) {
  DrawRoundRect(x1, y1, x2 - x1 + 1, y2 - y1, radius, colour, 0, width);
}
void IGraphicsContext::DrawEllipse(int32_t x, int32_t y, int32_t w, int32_t h,
                                   const VColour& colour, int32_t dash, float /*width*/) {
  FrameEllipse(x, y, w, h, colour, dash);
}
void IGraphicsContext::DrawEllipse(const SRect& rect, const VColour& colour, int32_t dash,
                                   float width) {
  DrawEllipse(rect.x, rect.y, rect.width, rect.height, colour, dash, width);
}
void IGraphicsContext::DrawEllipse(const SPoint& point, const SSize& size, const VColour& colour,
                                   int32_t dash, float width) {
  DrawEllipse(point.x, point.y, size.width, size.height, colour, dash, width);
}
// Takes degrees clockwise from the right, as a start and a sweep of either sign, and converts them
// for the one-pixel form.
void IGraphicsContext::DrawArc(int32_t x, int32_t y, int32_t w, int32_t h, float startAngle,
                               float sweepAngle, const VColour& colour, int32_t dash,
                               float /*width*/) {
  // The one-pixel arc counts in radians counterclockwise and runs from its second angle to
  // its first.
  constexpr float kRadians = 3.14159265358979f / 180.0f;
  // Negating turns clockwise into counterclockwise, and the sign of the sweep decides which end
  // comes first. Start 0 with sweep 90 gives from -pi/2 and to 0, the lower right quarter. Start
  // 90 with sweep -90 gives the same arc.
  const float from = -(sweepAngle >= 0 ? startAngle + sweepAngle : startAngle) * kRadians;
  const float to = -(sweepAngle >= 0 ? startAngle : startAngle + sweepAngle) * kRadians;
  // The order is to, then from, because the one-pixel form starts at its second angle.
  DrawArc(x, y, w, h, to, from, colour, dash);
}
void IGraphicsContext::DrawArc(const SRect& rect, float startAngle, float sweepAngle,
                               const VColour& colour, int32_t dash, float width) {
  DrawArc(rect.x, rect.y, rect.width, rect.height, startAngle, sweepAngle, colour, dash, width);
}
void IGraphicsContext::DrawArc(const SPoint& point, const SSize& size, float startAngle,
                               float sweepAngle, const VColour& colour, int32_t dash, float width) {
  DrawArc(point.x, point.y, size.width, size.height, startAngle, sweepAngle, colour, dash, width);
}
void IGraphicsContext::SetFont(VApplication::VFont*) {}
void IGraphicsContext::SetPen(const VColour&) {}
// False tells the caller that this context keeps no drawing state. GraphicsContext answers true.
bool IGraphicsContext::Save() { return false; }
bool IGraphicsContext::Restore() { return false; }
bool IGraphicsContext::ClipRect(int32_t, int32_t, int32_t, int32_t) { return false; }

// --- GraphicsContext ---

VIMPLEMENT_CLASS(GraphicsContext, VFoundation::VObject)

GraphicsContext::GraphicsContext(VFoundation::VClass* cls)
    : VFoundation::VObject(cls ? cls : GetClass()),
      m_canvas(nullptr),
      m_window(0),
      m_pen(0, 0, 0, 255),
      m_saveDepth(0),
      m_bitmapFont(nullptr),
      m_font(nullptr) {}

// ReleaseDC comes first to undo saves still open on the canvas; the two font references are then
// dropped separately, since a bitmap font is held twice.
GraphicsContext::~GraphicsContext() {
  ReleaseDC();
  if (m_bitmapFont) m_bitmapFont->Release();
  if (m_font) m_font->Release();
}

// Starts a drawing session. The canvas is borrowed, not owned. The save count restarts at 0
// without restoring anything, so saves open on a former canvas are to be closed by ReleaseDC
// beforehand.
void GraphicsContext::SetDC(uintptr_t window, platform::gui::Canvas* canvas) {
  m_window = window;
  m_canvas = canvas;
  m_saveDepth = 0;
  // The bitmap font ends with the session while m_font stays. Text then goes to the platform font
  // until SetFont is given a bitmap font again.
  if (m_bitmapFont) m_bitmapFont->Release();
  m_bitmapFont = nullptr;
}

void GraphicsContext::ReleaseDC() {
  // The check also keeps the loop finite: Restore lowers the count only while there is a canvas.
  if (m_canvas != nullptr) {
    while (m_saveDepth > 0) Restore();
  }
  m_canvas = nullptr;
  m_window = 0;
}

// The result is not retained for the caller. Without a font of its own the context uses the shared
// default font.
VApplication::VFont* GraphicsContext::TextFont() {
  return m_font ? m_font : VApplication::VFont::GetDefaultFont();
}

void GraphicsContext::DrawImage(VImage* image, int32_t dx, int32_t dy, int32_t dw, int32_t dh,
                                int32_t sx, int32_t sy, int32_t sw, int32_t sh) {
  if (image == nullptr || m_canvas == nullptr) return;
  // An image with alpha takes the blending path at full strength, so that transparent pixels show
  // what lies beneath.
  if (image->HasAlpha()) {
    DrawImageAlpha(image, dx, dy, dw, dh, sx, sy, sw, sh, 1.0f);
    return;
  }
  platform::gui::Picture* picture = PictureOfImage(image);
  if (picture == nullptr) return;
  // The origin moves the destination only; the source rectangle counts in image pixels. Callers
  // inside this class must therefore pass coordinates without the origin, or it would be added
  // twice.
  m_canvas->DrawPicture(*picture, dx + m_origin.x, dy + m_origin.y, dw, dh, sx, sy, sw, sh, 1.0);
}

void GraphicsContext::DrawImage(VImage* image, int32_t x, int32_t y) {
  if (image == nullptr) return;
  DrawImage(image, x, y, image->GetWidth(), image->GetHeight(), 0, 0, image->GetWidth(),
            image->GetHeight());
}

void GraphicsContext::DrawImage(VImage* image) {
  if (image == nullptr) return;
  // The qualified name selects the base's forwarding form, which returns through the virtual call
  // to the coordinate override above.
  IGraphicsContext::DrawImage(image, SPoint(0, 0), SSize(image->GetWidth(), image->GetHeight()),
                              SPoint(0, 0), SSize(image->GetWidth(), image->GetHeight()));
}

// Copies a w by h piece at its own size; there is no scaling. A null image needs no check here
// because KeyedPictureOfImage returns null for it.
void GraphicsContext::DrawImageTransparent(VImage* image, int32_t x, int32_t y, int32_t w,
                                           int32_t h, int32_t sx, int32_t sy, const VColour& key) {
  if (m_canvas == nullptr) return;
  platform::gui::Picture* picture = KeyedPictureOfImage(image, key);
  if (picture == nullptr) return;
  m_canvas->DrawPicture(*picture, x + m_origin.x, y + m_origin.y, w, h, sx, sy, w, h, 1.0);
}

void GraphicsContext::DrawImageAlpha(VImage* image, int32_t dx, int32_t dy, int32_t dw, int32_t dh,
                                     int32_t sx, int32_t sy, int32_t sw, int32_t sh, float alpha) {
  if (m_canvas == nullptr) return;
  // Written as a negated comparison because comparing with NaN gives false. A plain alpha < 0
  // would let NaN through to the integer cast below.
  if (!(alpha >= 0.0f)) alpha = 0.0f;  // NaN and negatives
  if (alpha > 1.0f) alpha = 1.0f;
  platform::gui::Picture* picture = PictureOfImage(image);
  if (picture == nullptr) return;
  // The strength is cut to whole steps of 1/255: 0.5 becomes 127, and the canvas receives 127/255,
  // about 0.498.
  const int32_t constant = static_cast<int32_t>(alpha * 255.0f);
  m_canvas->DrawPicture(*picture, dx + m_origin.x, dy + m_origin.y, dw, dh, sx, sy, sw, sh,
                        constant / 255.0);
}

// Draws a resizable frame: the image's corners at their own size, its edges repeated along the
// sides, and the centre filled with a plain colour. The middle of the image itself is not used.
void GraphicsContext::DrawImageFrame(VImage* image, const VColour& fill, const SRect& rect,
                                     int32_t border) {
  if (image == nullptr) return;
  const int32_t iw = image->GetWidth();
  const int32_t ih = image->GetHeight();
  const ImageFrameLayout layout = LayOutImageFrame(iw, ih, rect, border);
  const SRect& centre = layout.centre;
  const SRect& dirty = m_localDirtyRect;
  // When the area to repaint lies wholly inside the centre, the border pieces cannot show, and one
  // fill is enough. Both rectangles are compared without the origin.
  if (dirty.x >= centre.x && dirty.y >= centre.y && dirty.Right() <= centre.Right() &&
      dirty.Bottom() <= centre.Bottom()) {
    FillRect(centre, fill);
    return;
  }
  const int32_t left = layout.left;
  const int32_t right = layout.right;
  const int32_t top = layout.top;
  const int32_t bottom = layout.bottom;
  // The four corners are copied one to one. The right and bottom pieces are measured back from the
  // far edges of both the rectangle and the image.
  DrawImage(image, rect.x, rect.y, left, top, 0, 0, left, top);
  DrawImage(image, rect.Right() - right, rect.y, right, top, iw - right, 0, right, top);
  DrawImage(image, rect.x, rect.Bottom() - bottom, left, bottom, 0, ih - bottom, left, bottom);
  DrawImage(image, rect.Right() - right, rect.Bottom() - bottom, right, bottom, iw - right,
            ih - bottom, right, bottom);
  const int32_t tileWidth = iw - left - right;
  // The strip between the corners can be empty, as when image and rectangle are equally wide and
  // the halves use all of it. A step of 0 would make the loop below endless.
  if (tileWidth > 0) {
    const int32_t end = rect.Right() - right;
    for (int32_t x = rect.x + left; x < end; x += tileWidth) {
      // The last tile is cut at the right corner, in source and destination alike, so it is
      // cropped and not squeezed. A 90 wide gap with tiles of 20 gets four full tiles and one of
      // 10.
      const int32_t w = std::min(tileWidth, end - x);
      DrawImage(image, x, rect.y, w, top, left, 0, w, top);
      DrawImage(image, x, rect.Bottom() - bottom, w, bottom, left, ih - bottom, w, bottom);
    }
  }
  const int32_t tileHeight = ih - top - bottom;
  if (tileHeight > 0) {
    const int32_t end = rect.Bottom() - bottom;
    // The same tiling down the left and right sides, starting below the top corners and ending
    // above the bottom ones.
    for (int32_t y = rect.y + top; y < end; y += tileHeight) {
      const int32_t h = std::min(tileHeight, end - y);
      DrawImage(image, rect.x, y, left, h, 0, top, left, h);
      DrawImage(image, rect.Right() - right, y, right, h, iw - right, top, right, h);
    }
  }
  // A small rectangle can leave no centre between the corners, and then there is nothing to fill.
  if (centre.width >= 1 && centre.height >= 1) FillRect(centre, fill);
}

// The position is stored with the origin already added, so a later change of the origin does not
// move a line that has been started.
void GraphicsContext::MoveTo(int32_t x, int32_t y) {
  m_penPosition = SPoint(x + m_origin.x, y + m_origin.y);
}

// Draws from the stored position with the pen colour as solid. The position moves on even without
// a canvas, so a chain of calls keeps its place.
void GraphicsContext::LineTo(int32_t x, int32_t y) {
  const SPoint to(x + m_origin.x, y + m_origin.y);
  if (m_canvas != nullptr) {
    const platform::gui::IntPoint points[] = {{m_penPosition.x, m_penPosition.y}, {to.x, to.y}};
    m_canvas->Polyline(points, 2, Opaque(m_pen));
  }
  m_penPosition = to;
}

void GraphicsContext::DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                               const VColour& colour, int32_t dash) {
  if (m_canvas == nullptr) return;
  m_canvas->Line(x1 + m_origin.x, y1 + m_origin.y, x2 + m_origin.x, y2 + m_origin.y,
                 ToPlatform(colour), dash, 1.0);
}

// Draws an antialiased line by blending three pixels at each step along its longer axis. The dash
// argument has no effect.
void GraphicsContext::DrawLineSmooth(int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                     const VColour& colour, int32_t /*unused*/) {
  if (m_canvas == nullptr) return;
  const int32_t dx = x2 - x1;
  const int32_t dy = y2 - y1;
  // A single point has no direction, and would make the slope below divide by zero.
  if (dx == 0 && dy == 0) return;
  // The colour is passed as solid because its alpha goes into the pixel weights instead; using it
  // in both places would apply it twice.
  const platform::gui::Colour c = Opaque(colour);
  const int32_t a = colour.GetAlpha();
  auto plot = [&](int32_t px, int32_t py, int32_t weight) {
    m_canvas->BlendPixel(px + m_origin.x, py + m_origin.y, c, static_cast<uint32_t>(weight));
  };
  // Walks the major axis from its lower end, the minor coordinate in 8.8 fixed point: the
  // centre pixel gets the full weight, its two neighbours share it by the fraction.
  auto walk = [a](int32_t major1, int32_t minor1, int32_t major2, int32_t minor2, auto plotAt) {
    // Ordering the ends keeps the divisor positive and lets the loop count upward whichever way
    // the line was given.
    if (major1 > major2) {
      std::swap(major1, major2);
      std::swap(minor1, minor2);
    }
    // The change of the minor coordinate per pixel, in 1/256. From (0, 0) to (4, 2) it is 2 * 256
    // / 4 = 128, half a pixel. Since the major axis is the longer one, it stays within -256 to 256
    // and the line has no gaps.
    const int32_t step = ((minor2 - minor1) * 256) / (major2 - major1);
    int32_t minor = minor1 * 256;
    // The pixel at major2 is not drawn; after the swap that is the end with the larger coordinate.
    for (int32_t major = major1; major < major2; ++major, minor += step) {
      // In that example, with alpha 255, minor 128 gives f 0 and centre 1: pixel 1 gets 255, pixel
      // 2 gets 0 and pixel 0 gets 255. The line lies halfway between pixels 0 and 1, so both are
      // full. The mask and the shift also work for negative coordinates.
      const int32_t f = (minor - 128) & 0xff;
      const int32_t centre = (minor + 128) >> 8;
      plotAt(major, centre, a);
      plotAt(major, centre + 1, a * f / 255);
      plotAt(major, centre - 1, a * (255 - f) / 255);
    }
  };
  // Picks the longer axis; an exact diagonal counts as steep. Since both differences are not zero
  // together, the longer one is not zero here.
  if (std::abs(dx) <= std::abs(dy)) {
    // Steep lines are walked by row, so x and y go in exchanged and the callback turns them back.
    walk(y1, x1, y2, x2, [&](int32_t row, int32_t column, int32_t w) { plot(column, row, w); });
  } else {
    walk(x1, y1, x2, y2, [&](int32_t column, int32_t row, int32_t w) { plot(column, row, w); });
  }
}

void GraphicsContext::DrawPolyline(const int32_t* xs, const int32_t* ys, int32_t count,
                                   const VColour& colour, int32_t /*unused*/) {
  // The count is checked before ShiftedPoints, which sizes its buffer by it; a negative count
  // would become a huge size there.
  if (xs == nullptr || ys == nullptr || count <= 0 || m_canvas == nullptr) return;
  m_canvas->Polyline(ShiftedPoints(xs, ys, count, m_origin), count, Opaque(colour));
}

// Unlike DrawPolyline this keeps the colour's alpha, the dash and the width, and takes fractional
// coordinates.
void GraphicsContext::DrawPolylineSmooth(const float* xs, const float* ys, int32_t count,
                                         const VColour& colour, int32_t dash, float width) {
  if (xs == nullptr || ys == nullptr || count < 2 || m_canvas == nullptr) return;
  // The length must not be less than the chunk size in SmoothPolylineChunks, which is also 256;
  // the loop below relies on it and makes no check of its own.
  platform::gui::FloatPoint chunk[256];
  for (const auto& [first, points] : SmoothPolylineChunks(count)) {
    for (int32_t i = 0; i < points; ++i) {
      chunk[i] = {xs[first + i] + m_origin.x, ys[first + i] + m_origin.y};
    }
    m_canvas->SmoothPolyline(chunk, points, ToPlatform(colour), dash, width);
  }
}

// The points pass through the same shared buffer as DrawPolyline's, which is fine because the
// canvas call ends before the next use.
void GraphicsContext::FillPolygon(const int32_t* xs, const int32_t* ys, int32_t count,
                                  const VColour& colour) {
  if (xs == nullptr || ys == nullptr || count <= 0 || m_canvas == nullptr) return;
  m_canvas->FillPolygon(ShiftedPoints(xs, ys, count, m_origin), count, Opaque(colour));
}

void GraphicsContext::SetPixel(int32_t x, int32_t y, const VColour& colour) {
  if (m_canvas == nullptr) return;
  m_canvas->SetPixel(x + m_origin.x, y + m_origin.y, Opaque(colour));
}

void GraphicsContext::FrameRect(int32_t x, int32_t y, int32_t w, int32_t h, const VColour& colour,
                                int32_t dash) {
  // A fully transparent colour draws nothing, so the canvas is not called. FillRect does the same.
  if (m_canvas == nullptr || colour.GetAlpha() == 0) return;
  m_canvas->FrameRect(x + m_origin.x, y + m_origin.y, w, h, ToPlatform(colour), dash);
}

void GraphicsContext::FillRect(int32_t x, int32_t y, int32_t w, int32_t h, const VColour& colour) {
  if (m_canvas == nullptr || colour.GetAlpha() == 0) return;
  m_canvas->FillRect(x + m_origin.x, y + m_origin.y, w, h, ToPlatform(colour));
}

// The alpha is ignored here and in FillRoundRect, so a transparent colour still draws a solid
// shape, unlike the plain rectangles.
void GraphicsContext::FrameRoundRect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t radius,
                                     const VColour& colour, int32_t /*unused*/) {
  if (m_canvas == nullptr) return;
  m_canvas->FrameRoundRect(x + m_origin.x, y + m_origin.y, w, h, radius, Opaque(colour));
}

void GraphicsContext::FillRoundRect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t radius,
                                    const VColour& colour) {
  if (m_canvas == nullptr) return;
  m_canvas->FillRoundRect(x + m_origin.x, y + m_origin.y, w, h, radius, Opaque(colour));
}

// The common end of the text calls that use a platform font. x and y serve placement at a point
// and box the two placements in a box; both are moved by the origin, and callers fill the one they
// do not need with zeros or the same position.
void GraphicsContext::DrawPlainText(const char* text, int32_t x, int32_t y, const VColour& colour,
                                    int placement, const SRect& box, bool opaque) {
  const platform::gui::TextFont* font = TextFont()->GetTextFont();
  // A font can lack a platform font, for instance a copy whose name is not installed. The default
  // font then stands in, and if that has none either, no text is drawn.
  if (font == nullptr) font = VApplication::VFont::GetDefaultFont()->GetTextFont();
  if (font == nullptr || m_canvas == nullptr) return;
  const platform::gui::Colour c = Opaque(colour);
  const platform::gui::TextBox target{box.x + m_origin.x, box.y + m_origin.y, box.width,
                                      box.height};
  // Any value other than the first two is taken as centred.
  const auto where = placement == kAtPoint     ? platform::gui::TextPlacement::kAtPoint
                     : placement == kInBoxLeft ? platform::gui::TextPlacement::kInBoxLeft
                                               : platform::gui::TextPlacement::kInBoxCentred;
  m_canvas->DrawText(*font, text, x + m_origin.x, y + m_origin.y, c, where, target,
                     opaque ? &c : nullptr);
}

// x and y are offsets from the rectangle's corner, while the clip stays on the rectangle itself.
// With rect (10, 10, 100, 20) and x 4 the text box starts at 14, and anything past 110 is cut.
void GraphicsContext::DrawText(int32_t x, int32_t y, const char* text, const VColour& colour,
                               const SRect& rect) {
  if (text == nullptr || *text == 0) return;
  if (m_bitmapFont != nullptr) {
    DrawBitmapText(x, y, text, colour, rect);
    return;
  }
  // The clip must end with this text, so it is set between Save and Restore.
  Save();
  ClipRect(rect.x, rect.y, rect.width, rect.height);
  DrawPlainText(text, 0, 0, colour, kInBoxLeft,
                SRect(x + rect.x, y + rect.y, rect.width, rect.height), false);
  Restore();
}

void GraphicsContext::DrawText(int32_t x, int32_t y, const char* text, const VColour& colour) {
  if (text == nullptr || *text == 0) return;
  if (m_bitmapFont != nullptr) {
    // The empty rectangle tells DrawBitmapText to place the text at x and y without clipping.
    DrawBitmapText(x, y, text, colour, SRect());
    return;
  }
  DrawPlainText(text, x, y, colour, kAtPoint, SRect(), false);
}

void GraphicsContext::DrawTextOpaque(int32_t x, int32_t y, const char* text,
                                     const VColour& colour) {
  if (text == nullptr || *text == 0) return;
  if (m_bitmapFont != nullptr) {
    DrawBitmapText(x, y, text, colour, SRect());
    return;
  }
  DrawPlainText(text, x, y, colour, kAtPoint, SRect(), true);
}

// With a platform font the canvas centres the text in the box. With a bitmap font it is centred
// across the width only, and y is the top of the glyphs.
void GraphicsContext::DrawTextCentred(int32_t x, int32_t y, int32_t w, int32_t h, const char* text,
                                      const VColour& colour) {
  if (text == nullptr || *text == 0) return;
  if (m_bitmapFont != nullptr) {
    int32_t width = 0;
    // GetStringWidth throws for a character outside the font's range. Catching it here keeps the
    // drawing going, with the text starting at the middle of the box.
    try {
      width = m_bitmapFont->GetStringWidth(text);
    } catch (...) {
      width = 0;  // a character without a glyph: drawn with the space, measured as nothing
    }
    // Text 40 wide in a box of 100 starts 30 to the right of x. Text wider than the box gives a
    // negative offset and sticks out on both sides.
    DrawBitmapText(x + (w - width) / 2, y, text, colour, SRect());
    return;
  }
  DrawPlainText(text, x, y, colour, kInBoxCentred, SRect(x, y, w, h), false);
}

// Draws the text as a row of pieces cut from the font's glyph image. The colour is not used, as
// the glyphs bring their own.
void GraphicsContext::DrawBitmapText(int32_t x, int32_t y, const char* text,
                                     const VColour& /*colour*/, const SRect& rect) {
  if (m_bitmapFont == nullptr || m_bitmapFont->GetGlyphImage() == nullptr || text == nullptr) {
    return;
  }
  VImage* glyphs = m_bitmapFont->GetGlyphImage();
  Save();
  int32_t limit = 9999;
  // An empty rectangle stands for no rectangle: there is no clip, and the row ends at the fixed
  // limit above.
  if (rect != SRect()) {
    ClipRect(rect.x, rect.y, rect.width, rect.height);
    limit = rect.x + rect.width;
    // Centres the glyph cell vertically: a height of 20 with size 14 moves the text down by 3.
    y += (rect.height - m_bitmapFont->GetSize()) / 2;
  }
  int32_t position = x;
  // Stops at the terminator or at the platform's limit for text, whichever comes first.
  const size_t length = strnlen(text, platform::gui::kMaxTextBytes);
  for (size_t i = 0; i < length && position < limit; ++i) {
    // GetCharRect gives the space's rectangle for an unknown character, so this loop does not
    // throw where measuring would.
    const SRect glyph = m_bitmapFont->GetCharRect(static_cast<uint8_t>(text[i]));
    DrawImage(glyphs, rect.x + position, rect.y + y, glyph.width, glyph.height, glyph.x, glyph.y,
              glyph.width, glyph.height);
    position += glyph.width;
  }
  Restore();
}

void GraphicsContext::FrameEllipse(int32_t x, int32_t y, int32_t w, int32_t h,
                                   const VColour& colour, int32_t /*unused*/) {
  if (m_canvas == nullptr) return;
  m_canvas->FrameEllipse(x + m_origin.x, y + m_origin.y, w, h, Opaque(colour));
}

// Keeps the colour's alpha, where FrameEllipse draws solid.
void GraphicsContext::FillEllipse(int32_t x, int32_t y, int32_t w, int32_t h,
                                  const VColour& colour) {
  if (m_canvas == nullptr) return;
  m_canvas->FillEllipse(x + m_origin.x, y + m_origin.y, w, h, ToPlatform(colour));
}

void GraphicsContext::DrawArc(int32_t x, int32_t y, int32_t w, int32_t h, float angle1,
                              float angle2, const VColour& colour, int32_t /*unused*/) {
  // Infinity or NaN would reach the casts to int in ArcEndPoints, where the result is undefined.
  if (m_canvas == nullptr || !std::isfinite(angle1) || !std::isfinite(angle2)) return;
  // The end points are computed without the origin, which is then added to them and to the box
  // alike.
  const auto [start, end] = ArcEndPoints(x, y, w, h, angle1, angle2);
  m_canvas->FrameArc(x + m_origin.x, y + m_origin.y, w, h,
                     {start.x + m_origin.x, start.y + m_origin.y},
                     {end.x + m_origin.x, end.y + m_origin.y}, Opaque(colour));
}

// The context holds its own references. A bitmap font is kept in both members with one reference
// for each, and m_bitmapFont is what switches text and measuring to the glyph image. Null changes
// nothing.
void GraphicsContext::SetFont(VApplication::VFont* font) {
  if (font == nullptr) return;
  // Retained before the old font is released: if the same font is set again and this is its last
  // reference, releasing first would destroy it.
  font->Retain();
  if (m_font) m_font->Release();
  m_font = font;
  if (font->IsMemberOfClass(VApplication::VBitmapFont::GetClass())) {
    font->Retain();
    if (m_bitmapFont) m_bitmapFont->Release();
    m_bitmapFont = static_cast<VApplication::VBitmapFont*>(font);
  } else if (m_bitmapFont != nullptr) {
    // A plain font ends the use of the bitmap font; left in place, it would still take precedence
    // in the text calls.
    m_bitmapFont->Release();
    m_bitmapFont = nullptr;
  }
}

void GraphicsContext::SetPen(const VColour& colour) { m_pen = colour; }

// Nothing is saved at kMaxSaveDepth or without a canvas, yet the result is still true, so it does
// not tell whether a state was stored.
bool GraphicsContext::Save() {
  if (m_saveDepth < kMaxSaveDepth && m_canvas != nullptr) {
    m_canvas->Save();
    ++m_saveDepth;
  }
  return true;
}

bool GraphicsContext::Restore() {
  // The count keeps this from undoing states that were saved on the canvas by someone else.
  if (m_saveDepth > 0 && m_canvas != nullptr) {
    m_canvas->Restore();
    --m_saveDepth;
  }
  return true;
}

// The clip lasts until the canvas state is restored, so the callers here set it after a Save.
bool GraphicsContext::ClipRect(int32_t x, int32_t y, int32_t w, int32_t h) {
  if (m_canvas != nullptr) m_canvas->Clip(x + m_origin.x, y + m_origin.y, w, h);
  return true;
}

// Writes the result into the caller's size and returns that same object. No canvas is needed. With
// a bitmap font a character outside its range makes this throw.
SSize& GraphicsContext::GetTextExtent(const char* text, SSize& size) {
  if (m_bitmapFont != nullptr) {
    size = m_bitmapFont->GetTextExtent(text);
    return size;
  }
  const platform::gui::TextFont* font = TextFont()->GetTextFont();
  if (font == nullptr) font = VApplication::VFont::GetDefaultFont()->GetTextFont();
  // Without any platform font the extent is a default-constructed one and the text is not
  // measured.
  const platform::gui::TextExtent extent = font ? font->Measure(text) : platform::gui::TextExtent();
  size = SSize(extent.width, extent.height);
  return size;
}

// The bitmap font measures by the string's length, while the platform font gets a C string that
// ends at the first zero byte.
SSize& GraphicsContext::GetTextExtent(const VFoundation::VString& text, SSize& size) {
  if (m_bitmapFont != nullptr) {
    size = m_bitmapFont->GetTextExtent(text);
    return size;
  }
  return GetTextExtent(text.CString(), size);
}

// Shortens text by removing groups of characters in turn until it fits. The caller owns the
// result. An empty string means the text fits as it is, so callers then show the original.
VFoundation::VString* GraphicsContext::AbbreviateText(const VFoundation::VString& text,
                                                      int32_t maxWidth) {
  SSize size;
  if (GetTextExtent(text, size).width <= maxWidth) return new VFoundation::VString();
  // One set per stage, white space and vowels first. "Save all files" becomes "Saveallfiles" and
  // then "Svllfls". The sets hold lower-case letters, so capitals stay.
  static const char* const kRemoved[] = {" \t\n", "aeiou", "qxz", "jkvwy", "bfhu", "acgimop"};
  constexpr int kStages = 6;
  std::string current = text.CString();
  for (int stage = 0; stage < kStages; ++stage) {
    std::string next;
    next.reserve(current.size());
    for (char c : current) {
      // strchr also finds the terminator of the set, so a zero character needs its own test to be
      // kept.
      if (std::strchr(kRemoved[stage], c) == nullptr || c == 0) next += c;
    }
    current = std::move(next);
    // After the last stage there is nothing more to remove, so the result is returned unmeasured
    // and can still be wider than maxWidth.
    if (stage == kStages - 1) break;
    if (GetTextExtent(current.c_str(), size).width <= maxWidth) break;
  }
  return new VFoundation::VString(current.c_str());
}

}  // namespace VCtrl
