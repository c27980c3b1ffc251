/*
 * Draws into cairo image surfaces held in memory, and keeps pictures that can be copied onto them.
 * Whole-pixel figures are drawn without antialiasing and stay inside the box they are given, while
 * the pen figures and smooth lines take coordinates as pixel centres and may reach half a pen
 * width past them. One cairo context is shared by all drawing, so each figure sets the colour,
 * antialiasing and dash it depends on before it builds its path, and dashed strokes go back to a
 * solid line of width 1. Pixels are also read and written directly in the surface's memory, which
 * needs a flush before the access and a dirty mark after a write.
 */
#include "platform/gui/canvas.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

#include "platform/gui/text.h"

namespace platform::gui {

namespace {

// Checked by CreateImage alone: a surface handed straight to the constructor may be larger.
constexpr int32_t kMaxCanvasSide = 8192;
// The longest side cairo accepts for an image surface.
constexpr int32_t kMaxPictureSide = 32767;

}  // namespace

// --- Picture ---

Picture::Picture(cairo_surface_t* surface, int32_t width, int32_t height, bool hasAlpha)
    : m_surface(surface), m_width(width), m_height(height), m_hasAlpha(hasAlpha) {}

// The picture takes over the one reference passed to its constructor and adds none of its own,
// unlike Canvas.
Picture::~Picture() { cairo_surface_destroy(m_surface); }

std::unique_ptr<Picture> Picture::Create(int32_t width, int32_t height, bool hasAlpha) {
  if (width < 1 || height < 1 || width > kMaxPictureSide || height > kMaxPictureSide) {
    return nullptr;
  }
  cairo_surface_t* surface = cairo_image_surface_create(
      hasAlpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, width, height);
  // Cairo reports a failed creation through an error surface, not a null pointer, so the status
  // has to be asked, and the error surface is released like a real one.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  cairo_surface_flush(surface);
  return std::unique_ptr<Picture>(new Picture(surface, width, height, hasAlpha));
}

// The stride counts bytes and may exceed four times the width, so rows are found through it and
// not by multiplying widths. Writes through the pointer bypass cairo: the caller follows them with
// MarkDirty. A row outside the picture gives null.
uint32_t* Picture::Row(int32_t y) {
  if (y < 0 || y >= m_height) return nullptr;
  unsigned char* data = cairo_image_surface_get_data(m_surface);
  return reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) *
                                                cairo_image_surface_get_stride(m_surface));
}

void Picture::MarkDirty() { cairo_surface_mark_dirty(m_surface); }

// Compares the colour only: the alpha of the key plays no part. A matching pixel becomes fully
// transparent (all zero, as premultiplied storage requires), and the others come out fully opaque,
// whatever alpha they had. Null when the copy cannot be made.
std::unique_ptr<Picture> Picture::KeyedCopy(Colour key) const {
  std::unique_ptr<Picture> copy = Create(m_width, m_height, true);
  if (!copy) return nullptr;
  const uint32_t keyRgb =
      (static_cast<uint32_t>(key.red) << 16) | (static_cast<uint32_t>(key.green) << 8) | key.blue;
  const unsigned char* data = cairo_image_surface_get_data(m_surface);
  const int stride = cairo_image_surface_get_stride(m_surface);
  for (int32_t y = 0; y < m_height; ++y) {
    const auto* from = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
    uint32_t* to = copy->Row(y);
    for (int32_t x = 0; x < m_width; ++x) {
      uint32_t pixel = from[x];
      uint32_t alpha = m_hasAlpha ? pixel >> 24 : 255;
      uint32_t red = (pixel >> 16) & 0xff;
      uint32_t green = (pixel >> 8) & 0xff;
      uint32_t blue = pixel & 0xff;
      // Stored components are premultiplied, so they are divided by the alpha: red 64 at alpha 128
      // gives 64 * 255 / 128 = 127. The minimum holds a component that exceeds its alpha at 255,
      // so that it cannot spill into the neighbouring byte. Alpha 0 would divide by zero.
      if (alpha != 0 && alpha != 255) {  // back to straight colour for the comparison
        red = std::min<uint32_t>(255, red * 255 / alpha);
        green = std::min<uint32_t>(255, green * 255 / alpha);
        blue = std::min<uint32_t>(255, blue * 255 / alpha);
      }
      const uint32_t rgb = (red << 16) | (green << 8) | blue;
      to[x] = rgb == keyRgb ? 0 : (0xff000000u | rgb);
    }
  }
  copy->MarkDirty();
  return copy;
}

// --- Canvas ---

std::unique_ptr<Canvas> Canvas::CreateImage(int32_t width, int32_t height, bool alpha) {
  if (width < 1 || height < 1 || width > kMaxCanvasSide || height > kMaxCanvasSide) {
    return nullptr;
  }
  cairo_surface_t* surface =
      cairo_image_surface_create(alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, width, height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  auto canvas = std::make_unique<Canvas>(surface);
  cairo_surface_destroy(surface);  // the canvas holds its own reference
  return canvas;
}

// Takes its own reference, so the caller still has to release its one. The surface must be an
// image surface, since size, format and pixel access are asked through the image functions.
Canvas::Canvas(cairo_surface_t* surface)
    : m_surface(cairo_surface_reference(surface)),
      m_cairo(cairo_create(surface)),
      m_width(cairo_image_surface_get_width(surface)),
      m_height(cairo_image_surface_get_height(surface)),
      m_hasAlpha(cairo_image_surface_get_format(surface) == CAIRO_FORMAT_ARGB32) {
  cairo_set_antialias(m_cairo, CAIRO_ANTIALIAS_NONE);
  cairo_set_line_width(m_cairo, 1.0);
}

// The layout exists only once text has been drawn, and g_object_unref does not take null. The
// context goes before the canvas gives up its reference to the surface it draws on.
Canvas::~Canvas() {
  if (m_layout) g_object_unref(m_layout);
  cairo_destroy(m_cairo);
  cairo_surface_destroy(m_surface);
}

// The row offset is in bytes and is added before the cast; x is added after it and so counts whole
// pixels. Null outside the canvas or when the surface no longer has data.
uint32_t* Canvas::PixelPointer(int32_t x, int32_t y) {
  if (x < 0 || y < 0 || x >= m_width || y >= m_height) return nullptr;
  unsigned char* data = cairo_image_surface_get_data(m_surface);
  if (data == nullptr) return nullptr;
  return reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) *
                                                cairo_image_surface_get_stride(m_surface)) +
         x;
}

// The flush brings pending drawing into memory before the read. Without an alpha channel the top
// byte of a pixel is undefined, so it is filled in as opaque. A position outside gives 0, the same
// as a transparent pixel.
uint32_t Canvas::PixelAt(int32_t x, int32_t y) const {
  cairo_surface_flush(m_surface);
  const uint32_t* pixel = const_cast<Canvas*>(this)->PixelPointer(x, y);
  if (pixel == nullptr) return 0;
  return m_hasAlpha ? *pixel : (*pixel | 0xff000000u);
}

bool Canvas::WritePng(const char* path) const {
  return cairo_surface_write_to_png(m_surface, path) == CAIRO_STATUS_SUCCESS;
}

void Canvas::SetColour(Colour colour) {
  cairo_set_source_rgba(m_cairo, colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0,
                        colour.alpha / 255.0);
}

// Cairo measures dashes in drawing units, so the pattern is multiplied by the width to keep its
// look: a dash at width 2 is 6 on and 2 off. Any other dash value means a solid line. Width and
// pattern stay in the context until the next call.
void Canvas::SetDash(int32_t dash, double width) {
  cairo_set_line_width(m_cairo, width);
  if (dash == kDashDash) {
    const double pattern[] = {3 * width, 1 * width};
    cairo_set_dash(m_cairo, pattern, 2, 0);
  } else if (dash == kDashDot) {
    const double pattern[] = {width, width};
    cairo_set_dash(m_cairo, pattern, 2, 0);
  } else {
    cairo_set_dash(m_cairo, nullptr, 0, 0);
  }
}

// Scales a unit circle to the box. The path keeps the points already transformed, so restoring the
// matrix before the caller strokes leaves the pen equally thick all round.
void Canvas::EllipsePath(double x, double y, double w, double h) {
  cairo_save(m_cairo);
  cairo_translate(m_cairo, x + w / 2.0, y + h / 2.0);
  // A scale of zero would put the context into an error state that never clears. It can be asked
  // for: FrameEllipse passes w - 1, which is 0 for a box one pixel wide.
  cairo_scale(m_cairo, std::max(w, 1e-3) / 2.0, std::max(h, 1e-3) / 2.0);
  // Without a new sub-path cairo would draw a line from the current point to the start of the
  // circle.
  cairo_new_sub_path(m_cairo);
  cairo_arc(m_cairo, 0, 0, 1, 0, 2 * M_PI);
  cairo_close_path(m_cairo);
  cairo_restore(m_cairo);
}

void Canvas::FillRect(int32_t x, int32_t y, int32_t w, int32_t h, Colour colour) {
  if (w <= 0 || h <= 0) return;
  cairo_set_antialias(m_cairo, CAIRO_ANTIALIAS_NONE);
  SetColour(colour);
  cairo_rectangle(m_cairo, x, y, w, h);
  cairo_fill(m_cairo);
}

// A solid frame and a dashed one cover the same outer box of w by h pixels, but only the dashed
// one is stroked.
void Canvas::FrameRect(int32_t x, int32_t y, int32_t w, int32_t h, Colour colour, int32_t dash) {
  if (w <= 0 || h <= 0) return;
  if (dash != kDashDash && dash != kDashDot) {
    // Solid: four runs of pixels, so every pixel of the outline is hit exactly once.
    FillRect(x, y, w, 1, colour);
    if (h > 1) FillRect(x, y + h - 1, w, 1, colour);
    // The side columns leave out the rows already drawn, as a translucent colour would show darker
    // where it is laid twice. A frame of 4 by 3 takes 4 + 4 pixels for the rows and 1 + 1 for the
    // sides; one of height 1 is its top row alone.
    if (h > 2) {
      FillRect(x, y + 1, 1, h - 2, colour);
      if (w > 1) FillRect(x + w - 1, y + 1, 1, h - 2, colour);
    }
    return;
  }
  cairo_set_antialias(m_cairo, CAIRO_ANTIALIAS_NONE);
  SetColour(colour);
  SetDash(dash, 1.0);
  // The stroke runs through the centres of the outermost pixels: for x = 0 and w = 10 from 0.5 to
  // 9.5, which covers columns 0 to 9.
  cairo_rectangle(m_cairo, x + 0.5, y + 0.5, w - 1, h - 1);
  cairo_stroke(m_cairo);
  SetDash(kDashSolid, 1.0);
}

void Canvas::Polyline(const IntPoint* points, size_t count, Colour colour) {
  if (points == nullptr || count == 0) return;
  cairo_set_antialias(m_cairo, CAIRO_ANTIALIAS_NONE);
  SetColour(colour);
  SetDash(kDashSolid, 1.0);
  cairo_set_line_cap(m_cairo, CAIRO_LINE_CAP_BUTT);
  cairo_move_to(m_cairo, points[0].x + 0.5, points[0].y + 0.5);
  for (size_t i = 1; i < count; ++i) {
    cairo_line_to(m_cairo, points[i].x + 0.5, points[i].y + 0.5);
  }
  cairo_stroke(m_cairo);
}

// Points are pixel corners here, not centres: a square from 0 to 4 fills 4 by 4 pixels. By the
// even-odd rule, areas that a self-crossing outline encloses twice stay empty.
void Canvas::FillPolygon(const IntPoint* points, size_t count, Colour colour) {
  if (points == nullptr || count == 0) return;
  cairo_set_antialias(m_cairo, CAIRO_ANTIALIAS_NONE);
  SetColour(colour);
  cairo_set_fill_rule(m_cairo, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_move_to(m_cairo, points[0].x, points[0].y);
  for (size_t i = 1; i < count; ++i) cairo_line_to(m_cairo, points[i].x, points[i].y);
  cairo_close_path(m_cairo);
  cairo_fill(m_cairo);
  // The fill rule stays in the context, and the other fills rely on the default one.
  cairo_set_fill_rule(m_cairo, CAIRO_FILL_RULE_WINDING);
}

void Canvas::FrameEllipse(int32_t x, int32_t y, int32_t w, int32_t h, Colour colour) {
  if (w <= 0 || h <= 0) return;
  cairo_set_antialias(m_cairo, CAIRO_ANTIALIAS_NONE);
  SetColour(colour);
  SetDash(kDashSolid, 1.0);
  EllipsePath(x + 0.5, y + 0.5, w - 1, h - 1);
  cairo_stroke(m_cairo);
}

// Start and end are points that give directions from the centre of the box and need not lie on the
// ellipse. The arc runs counterclockwise on the screen from the first direction to the second.
void Canvas::FrameArc(int32_t x, int32_t y, int32_t w, int32_t h, IntPoint start, IntPoint end,
                      Colour colour) {
  if (w <= 0 || h <= 0) return;
  const double cx = x + w / 2.0;
  const double cy = y + h / 2.0;
  const double rx = w / 2.0;
  const double ry = h / 2.0;
  // Angles of the two directions, counterclockwise on the screen (y grows downwards).
  const double startAngle = std::atan2(-(start.y - cy) / ry, (start.x - cx) / rx);
  double endAngle = std::atan2(-(end.y - cy) / ry, (end.x - cx) / rx);
  // The end has to lie ahead of the start. From the top (90 degrees) to the right (0) the end
  // becomes 360, an arc of three quarters; equal directions give the whole ellipse.
  if (endAngle <= startAngle) endAngle += 2 * M_PI;
  cairo_set_antialias(m_cairo, CAIRO_ANTIALIAS_NONE);
  SetColour(colour);
  SetDash(kDashSolid, 1.0);
  cairo_new_path(m_cairo);
  cairo_save(m_cairo);
  cairo_translate(m_cairo, x + 0.5 + (w - 1) / 2.0, y + 0.5 + (h - 1) / 2.0);
  cairo_scale(m_cairo, std::max(w - 1, 1) / 2.0, std::max(h - 1, 1) / 2.0);
  // Cairo's angles grow clockwise on the screen, so the counterclockwise angles are negated and
  // the arc is run towards smaller values.
  cairo_arc_negative(m_cairo, 0, 0, 1, -startAngle, -endAngle);
  cairo_restore(m_cairo);
  cairo_stroke(m_cairo);
}

// Only the corners are given, clockwise from the top right, since cairo_arc joins each one to the
// point before it with a line. The radius is held between 0 and half the shorter side: 5 in a box
// of 10 by 6 becomes 3.
void RoundRectPath(cairo_t* cairo, double x, double y, double w, double h, double radius) {
  radius = std::max(0.0, std::min({radius, w / 2.0, h / 2.0}));
  cairo_new_sub_path(cairo);
  cairo_arc(cairo, x + w - radius, y + radius, radius, -M_PI / 2, 0);
  cairo_arc(cairo, x + w - radius, y + h - radius, radius, 0, M_PI / 2);
  cairo_arc(cairo, x + radius, y + h - radius, radius, M_PI / 2, M_PI);
  cairo_arc(cairo, x + radius, y + radius, radius, M_PI, 3 * M_PI / 2);
  cairo_close_path(cairo);
}

void Canvas::FrameRoundRect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t radius,
                            Colour colour) {
  if (w <= 0 || h <= 0) return;
  cairo_set_antialias(m_cairo, CAIRO_ANTIALIAS_NONE);
  SetColour(colour);
  SetDash(kDashSolid, 1.0);
  RoundRectPath(m_cairo, x + 0.5, y + 0.5, w - 1, h - 1, radius);
  cairo_stroke(m_cairo);
}

// Uses the outer edges of the box, where FrameRoundRect uses the pixel centres, because a fill
// covers an area and a stroke follows a line.
void Canvas::FillRoundRect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t radius,
                           Colour colour) {
  if (w <= 0 || h <= 0) return;
  cairo_set_antialias(m_cairo, CAIRO_ANTIALIAS_NONE);
  SetColour(colour);
  RoundRectPath(m_cairo, x, y, w, h, radius);
  cairo_fill(m_cairo);
}

// Asks at the pixel's centre, so a clip edge along whole coordinates never leaves the answer in
// doubt.
bool Canvas::InClip(int32_t x, int32_t y) const {
  return cairo_in_clip(m_cairo, x + 0.5, y + 0.5) != 0;
}

void Canvas::SetPixel(int32_t x, int32_t y, Colour colour) {
  colour.alpha = 255;
  BlendPixel(x, y, colour, 255);
}

// Mixes straight into memory, so cairo's clip has to be checked by hand. The weight alone, from 0
// to 255, decides how much of the new colour shows; the colour's own alpha is not used.
void Canvas::BlendPixel(int32_t x, int32_t y, Colour colour, uint32_t weight) {
  if (!InClip(x, y)) return;
  cairo_surface_flush(m_surface);
  uint32_t* pixel = PixelPointer(x, y);
  if (pixel == nullptr) return;
  weight = std::min<uint32_t>(weight, 255);
  const uint32_t old = *pixel;
  auto mix = [weight](uint32_t component, uint32_t previous) {
    // Division by 255, rounded, without a divide: 200 over 100 at weight 64 gives t = 31900 + 128
    // = 32028, then (32028 + 125) >> 8 = 125. Weight 255 returns the component itself and weight 0
    // the previous value.
    const uint32_t t = component * weight + previous * (255 - weight) + 128;
    return (t + (t >> 8)) >> 8;
  };
  // The new colour counts as opaque, so component times weight is already its premultiplied form
  // and can be mixed with the stored pixel without conversion.
  uint32_t alpha = m_hasAlpha ? mix(255, old >> 24) : 255;
  uint32_t red = mix(colour.red, (old >> 16) & 0xff);
  uint32_t green = mix(colour.green, (old >> 8) & 0xff);
  uint32_t blue = mix(colour.blue, old & 0xff);
  if (m_hasAlpha) {  // stored premultiplied: a component never exceeds the alpha
    red = std::min(red, alpha);
    green = std::min(green, alpha);
    blue = std::min(blue, alpha);
  }
  *pixel = (alpha << 24) | (red << 16) | (green << 8) | blue;
  cairo_surface_mark_dirty_rectangle(m_surface, x, y, 1, 1);
}

void Canvas::Line(double x1, double y1, double x2, double y2, Colour colour, int32_t dash,
                  double width) {
  cairo_set_antialias(m_cairo, CAIRO_ANTIALIAS_DEFAULT);
  SetColour(colour);
  SetDash(dash, width);
  cairo_set_line_cap(m_cairo, CAIRO_LINE_CAP_BUTT);
  cairo_move_to(m_cairo, x1 + 0.5, y1 + 0.5);
  cairo_line_to(m_cairo, x2 + 0.5, y2 + 0.5);
  cairo_stroke(m_cairo);
  SetDash(kDashSolid, 1.0);
}

void Canvas::SmoothPolyline(const FloatPoint* points, size_t count, Colour colour, int32_t dash,
                            double width) {
  if (points == nullptr || count < 2) return;
  cairo_set_antialias(m_cairo, CAIRO_ANTIALIAS_DEFAULT);
  SetColour(colour);
  SetDash(dash, width);
  cairo_set_line_join(m_cairo, CAIRO_LINE_JOIN_MITER);
  cairo_move_to(m_cairo, points[0].x + 0.5, points[0].y + 0.5);
  for (size_t i = 1; i < count; ++i) {
    // A later point that is not finite is left out, and the line runs straight from the point
    // before it to the one after.
    if (std::isfinite(points[i].x) && std::isfinite(points[i].y)) {
      cairo_line_to(m_cairo, points[i].x + 0.5, points[i].y + 0.5);
    }
  }
  cairo_stroke(m_cairo);
  SetDash(kDashSolid, 1.0);
}

void Canvas::FillEllipse(double x, double y, double w, double h, Colour colour) {
  // Written as negations so that a size that is not a number is refused as well.
  if (!(w > 0) || !(h > 0)) return;
  cairo_set_antialias(m_cairo, CAIRO_ANTIALIAS_DEFAULT);
  SetColour(colour);
  EllipsePath(x, y, w, h);
  cairo_fill(m_cairo);
}

// --- pen figures ---

namespace {

// Pen figures take pixel centres as whole coordinates; cairo puts them at the half.
constexpr double kCentre = 0.5;

// An all-zero dash pattern, which a zero width would produce, is an error that cairo keeps for the
// life of the context, after which nothing more would be drawn.
bool UsableWidth(double width) { return std::isfinite(width) && width > 0 && width < 4096; }

}  // namespace

// Has to come before the path is built, since it drops whatever path is left over. It sets the
// full stroke state, so that a pen figure does not depend on what was drawn before.
void Canvas::BeginPen(bool antialias, Colour colour, int32_t dash, double width) {
  cairo_new_path(m_cairo);
  cairo_set_antialias(m_cairo, antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
  SetColour(colour);
  SetDash(dash, width);
  cairo_set_line_cap(m_cairo, CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(m_cairo, CAIRO_LINE_JOIN_MITER);
}

// Width and height are distances between the centres of opposite edges: w = 4 with a pen of width
// 1 touches 5 columns, one more than FrameRect. A size of 0 is therefore allowed.
void Canvas::PenRect(int32_t x, int32_t y, int32_t w, int32_t h, Colour colour, int32_t dash,
                     double width) {
  if (w < 0 || h < 0 || !UsableWidth(width)) return;
  BeginPen(false, colour, dash, width);
  cairo_rectangle(m_cairo, x + kCentre, y + kCentre, w, h);
  cairo_stroke(m_cairo);
  SetDash(kDashSolid, 1.0);
}

// The radius is used as given, without the limit RoundRectPath sets; 0 gives square corners.
void Canvas::PenRoundRectPath(int32_t x, int32_t y, int32_t w, int32_t h, int32_t radius) {
  const double left = x + kCentre;
  const double top = y + kCentre;
  const double r = radius;
  const double d = 2.0 * r;
  const double right = left + w;
  const double bottom = top + h;
  // Each edge runs to the start of the next corner's square; the arcs join on by a line.
  cairo_move_to(m_cairo, left + r, top);
  // For x = 0, w = 20 and radius 4 this edge goes from 4.5 to 12.5, and cairo_arc adds the rest up
  // to its own start at 16.5.
  cairo_line_to(m_cairo, right - d, top);
  cairo_arc(m_cairo, right - r, top + r, r, -M_PI / 2, 0);
  cairo_line_to(m_cairo, right, top + r);
  cairo_line_to(m_cairo, right, bottom - d);
  cairo_arc(m_cairo, right - r, bottom - r, r, 0, M_PI / 2);
  cairo_line_to(m_cairo, right - d, bottom);
  cairo_line_to(m_cairo, left + r, bottom);
  cairo_arc(m_cairo, left + r, bottom - r, r, M_PI / 2, M_PI);
  cairo_line_to(m_cairo, left, bottom - d);
  cairo_line_to(m_cairo, left, top + r);
  cairo_arc(m_cairo, left + r, top + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(m_cairo);
}

void Canvas::PenRoundRect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t radius, Colour colour,
                          int32_t dash, double width) {
  if (w < 0 || h < 0 || radius < 0 || !UsableWidth(width)) return;
  BeginPen(true, colour, dash, width);
  PenRoundRectPath(x, y, w, h, radius);
  cairo_stroke(m_cairo);
  SetDash(kDashSolid, 1.0);
}

// Fills the very path PenRoundRect strokes, so a border drawn with the same numbers lies centred
// on the edge of the fill. Without an area there is nothing to fill, so a size of 0 is refused
// here.
void Canvas::FillPenRoundRect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t radius,
                              Colour colour) {
  if (w <= 0 || h <= 0 || radius < 0) return;
  BeginPen(true, colour, kDashSolid, 1.0);
  PenRoundRectPath(x, y, w, h, radius);
  cairo_fill(m_cairo);
}

// The ellipse spans from the centre of column x to that of x + w, whereas FrameEllipse stays
// within w columns.
void Canvas::PenEllipse(int32_t x, int32_t y, int32_t w, int32_t h, Colour colour, int32_t dash,
                        double width) {
  if (w <= 0 || h <= 0 || !UsableWidth(width)) return;
  BeginPen(true, colour, dash, width);
  EllipsePath(x + kCentre, y + kCentre, w, h);
  cairo_stroke(m_cairo);
  SetDash(kDashSolid, 1.0);
}

void Canvas::FillPenEllipse(int32_t x, int32_t y, int32_t w, int32_t h, Colour colour) {
  if (w <= 0 || h <= 0) return;
  BeginPen(true, colour, kDashSolid, 1.0);
  EllipsePath(x + kCentre, y + kCentre, w, h);
  cairo_fill(m_cairo);
}

// Degrees start at the right and grow clockwise on the screen: start 0 with sweep 90 goes from the
// right to the bottom. They are taken on the unit circle before it is stretched, so in a box that
// is not square 45 degrees is not the true angle.
void Canvas::PenArc(int32_t x, int32_t y, int32_t w, int32_t h, double startDegrees,
                    double sweepDegrees, Colour colour, int32_t dash, double width) {
  if (w <= 0 || h <= 0 || !UsableWidth(width) || !std::isfinite(startDegrees) ||
      !std::isfinite(sweepDegrees) || sweepDegrees == 0) {
    return;
  }
  // More than a turn draws the whole ellipse once.
  sweepDegrees = std::clamp(sweepDegrees, -360.0, 360.0);
  // Whole turns are taken off the start, and its sign is kept: 450 becomes 90 and -90 stays.
  const double start = std::fmod(startDegrees, 360.0) * M_PI / 180.0;
  const double end = start + sweepDegrees * M_PI / 180.0;
  BeginPen(true, colour, dash, width);
  cairo_save(m_cairo);
  cairo_translate(m_cairo, x + kCentre + w / 2.0, y + kCentre + h / 2.0);
  cairo_scale(m_cairo, w / 2.0, h / 2.0);
  // cairo_arc raises an end that lies below the start by full turns, so a negative sweep drawn
  // with it would give the rest of the ellipse instead.
  if (sweepDegrees > 0) {
    cairo_arc(m_cairo, 0, 0, 1, start, end);
  } else {
    cairo_arc_negative(m_cairo, 0, 0, 1, start, end);
  }
  cairo_restore(m_cairo);
  cairo_stroke(m_cairo);
  SetDash(kDashSolid, 1.0);
}

void Canvas::PenPolyline(const IntPoint* points, size_t count, Colour colour, int32_t dash,
                         double width) {
  if (points == nullptr || count < 2 || !UsableWidth(width)) return;
  BeginPen(true, colour, dash, width);
  cairo_move_to(m_cairo, points[0].x + kCentre, points[0].y + kCentre);
  for (size_t i = 1; i < count; ++i) {
    cairo_line_to(m_cairo, points[i].x + kCentre, points[i].y + kCentre);
  }
  cairo_stroke(m_cairo);
  SetDash(kDashSolid, 1.0);
}

// Takes points as pixel centres, so that its edge lies under a PenPolyline through the same
// points.
void Canvas::FillPenPolygon(const IntPoint* points, size_t count, Colour colour) {
  if (points == nullptr || count == 0) return;
  BeginPen(true, colour, kDashSolid, 1.0);
  cairo_set_fill_rule(m_cairo, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_move_to(m_cairo, points[0].x + kCentre, points[0].y + kCentre);
  for (size_t i = 1; i < count; ++i) {
    cairo_line_to(m_cairo, points[i].x + kCentre, points[i].y + kCentre);
  }
  cairo_close_path(m_cairo);
  cairo_fill(m_cairo);
  cairo_set_fill_rule(m_cairo, CAIRO_FILL_RULE_WINDING);
}

// Maps the source rectangle onto the destination rectangle, scaling when their sizes differ, and
// draws nothing outside the destination. An alpha of 1 or more draws the picture as it is.
void Canvas::DrawPicture(const Picture& picture, int32_t dx, int32_t dy, int32_t dw, int32_t dh,
                         int32_t sx, int32_t sy, int32_t sw, int32_t sh, double alpha) {
  if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0 || !(alpha > 0)) return;
  cairo_save(m_cairo);
  cairo_rectangle(m_cairo, dx, dy, dw, dh);
  cairo_clip(m_cairo);
  cairo_translate(m_cairo, dx, dy);
  if (dw != sw || dh != sh) {
    cairo_scale(m_cairo, static_cast<double>(dw) / sw, static_cast<double>(dh) / sh);
  }
  // Set after the scaling, so the offset is in source pixels and brings (sx, sy) to the
  // destination's corner. The pattern fetched next belongs to the context and is not released
  // here.
  cairo_set_source_surface(m_cairo, picture.Surface(), -sx, -sy);
  cairo_pattern_t* pattern = cairo_get_source(m_cairo);
  cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_NONE);
  // Only the part of the source rectangle that lies inside the picture.
  const int32_t left = std::max(sx, 0);
  const int32_t top = std::max(sy, 0);
  const int32_t right = std::min(sx + sw, picture.Width());
  const int32_t bottom = std::min(sy + sh, picture.Height());
  if (right > left && bottom > top) {
    // With sx = -2, sw = 10 and a picture 8 wide, this starts at 2 and is 8 wide; drawn to dw = 20
    // it begins 4 pixels into the destination.
    cairo_rectangle(m_cairo, left - sx, top - sy, right - left, bottom - top);
    if (alpha >= 1.0) {
      cairo_fill(m_cairo);
    } else {
      // A fill has no opacity of its own, so the rectangle becomes a clip and the picture is
      // painted through it.
      cairo_clip(m_cairo);
      cairo_paint_with_alpha(m_cairo, alpha);
    }
  }
  cairo_restore(m_cairo);
}

// A placement in a box ignores x and y, centres the text vertically and cuts it off at the box.
// The layout is made at the first text and reused, with font and text set anew on each call.
void Canvas::DrawText(const TextFont& font, const char* text, int32_t x, int32_t y, Colour colour,
                      TextPlacement placement, const TextBox& box, const Colour* background) {
  if (text == nullptr || *text == 0) return;
  const std::string clean = SanitizeText(text);
  if (m_layout == nullptr) {
    m_layout = pango_cairo_create_layout(m_cairo);
    ConfigureTextContext(pango_layout_get_context(m_layout));
  }
  pango_layout_set_font_description(m_layout, font.Description());
  pango_layout_set_text(m_layout, clean.c_str(), static_cast<int>(clean.size()));
  PangoRectangle logical;
  pango_layout_get_pixel_extents(m_layout, nullptr, &logical);
  cairo_save(m_cairo);
  double left = x;
  double top = y;
  if (placement != TextPlacement::kAtPoint) {
    cairo_rectangle(m_cairo, box.x, box.y, box.width, box.height);
    cairo_clip(m_cairo);
    // In a box 100 wide a text of 40 starts 30 in; one of 120 starts at -10 and loses both ends to
    // the clip.
    left =
        placement == TextPlacement::kInBoxCentred ? box.x + (box.width - logical.width) / 2 : box.x;
    top = box.y + (box.height - logical.height) / 2;
  }
  cairo_translate(m_cairo, left, top);
  // Positive angles turn the text counterclockwise about its top left corner, against cairo's
  // direction, hence the minus. The background is drawn after this and turns with the text.
  if (font.AngleDegrees() != 0) cairo_rotate(m_cairo, -font.AngleDegrees() * M_PI / 180.0);
  if (background != nullptr) {
    cairo_set_antialias(m_cairo, CAIRO_ANTIALIAS_NONE);
    SetColour(*background);
    cairo_rectangle(m_cairo, 0, 0, logical.width, logical.height);
    cairo_fill(m_cairo);
  }
  SetColour(colour);
  // The layout has to be told of the changed transformation before it is shown. The move after it
  // cancels the logical rectangle's own offset, so that its corner lands on the origin, where the
  // background starts.
  pango_cairo_update_layout(m_cairo, m_layout);
  cairo_move_to(m_cairo, -logical.x, -logical.y);
  pango_cairo_show_layout(m_cairo, m_layout);
  cairo_restore(m_cairo);
}

// Calls must pair with Restore: a restore without a save puts the context into a lasting error.
void Canvas::Save() { cairo_save(m_cairo); }

void Canvas::Restore() { cairo_restore(m_cairo); }

// Clips only ever narrow; Restore brings the wider one back. A negative size becomes 0 and hides
// everything, where cairo would take it as a rectangle reaching the other way.
void Canvas::Clip(int32_t x, int32_t y, int32_t w, int32_t h) {
  cairo_rectangle(m_cairo, x, y, std::max(w, 0), std::max(h, 0));
  cairo_clip(m_cairo);
}

}  // namespace platform::gui
