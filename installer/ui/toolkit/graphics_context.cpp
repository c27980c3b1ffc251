/*
 * Turns the toolkit's drawing calls, given relative to m_origin, into pen and fill calls on the
 * platform canvas, keeping the colour's alpha. Each pen or fill method fetches the canvas anew and
 * draws nothing when there is none. The one-pixel forms call the pen forms with width 1.0, so a
 * change there reaches both. DrawLines and FillPolygon share the buffer of OffsetPoints, so its
 * contents last only until the next of these calls.
 */
#include "installer/ui/toolkit/graphics_context.h"

#include <cmath>

#include "platform/gui/canvas.h"

namespace VCtrl {

namespace {

// The casts narrow each component to 8 bits without clamping, so components must already lie in 0
// to 255: 300 would wrap to 44.
platform::gui::Colour PenColour(const VColour& colour) {
  platform::gui::Colour c;
  c.red = static_cast<uint8_t>(colour.GetRed());
  c.green = static_cast<uint8_t>(colour.GetGreen());
  c.blue = static_cast<uint8_t>(colour.GetBlue());
  c.alpha = static_cast<uint8_t>(colour.GetAlpha());
  return c;
}

constexpr float kDegreesPerRadian = 57.2957795130823f;

}  // namespace

VIMPLEMENT_CLASS(InstallerGraphicsContext, GraphicsContext)

InstallerGraphicsContext::InstallerGraphicsContext(VFoundation::VClass* cls)
    : GraphicsContext(cls ? cls : GetClass()), m_pointCount(0) {}

// Defined here because the header only forward-declares IntPoint, and deleting the point array
// needs the complete type.
InstallerGraphicsContext::~InstallerGraphicsContext() = default;

GraphicsContext* InstallerGraphicsContext::MakeForRoot() { return new InstallerGraphicsContext(); }

// --- pen strokes ---

void InstallerGraphicsContext::DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                        const VColour& colour, int32_t dash, float width) {
  platform::gui::Canvas* canvas = GetCanvas();
  if (canvas == nullptr) return;
  const platform::gui::IntPoint points[] = {{x1 + m_origin.x, y1 + m_origin.y},
                                            {x2 + m_origin.x, y2 + m_origin.y}};
  canvas->PenPolyline(points, 2, PenColour(colour), dash, width);
}

void InstallerGraphicsContext::DrawRect(int32_t x, int32_t y, int32_t w, int32_t h,
                                        const VColour& colour, int32_t dash, float width) {
  platform::gui::Canvas* canvas = GetCanvas();
  // The canvas gets the distance to the last column and row: for x 5 and w 10 it gets 9, and 5 + 9
  // = 14 is the last column of the box. A size below 1 would turn negative, so it is refused; 1 by
  // 1 passes as 0 by 0.
  if (canvas == nullptr || w < 1 || h < 1) return;
  canvas->PenRect(x + m_origin.x, y + m_origin.y, w - 1, h - 1, PenColour(colour), dash, width);
}

void InstallerGraphicsContext::DrawRoundRect(int32_t x, int32_t y, int32_t w, int32_t h,
                                             int32_t radius, const VColour& colour, int32_t dash,
                                             float width) {
  platform::gui::Canvas* canvas = GetCanvas();
  if (canvas == nullptr) return;
  canvas->PenRoundRect(x + m_origin.x, y + m_origin.y, w, h, radius, PenColour(colour), dash,
                       width);
}

void InstallerGraphicsContext::DrawEllipse(int32_t x, int32_t y, int32_t w, int32_t h,
                                           const VColour& colour, int32_t dash, float width) {
  platform::gui::Canvas* canvas = GetCanvas();
  if (canvas == nullptr) return;
  canvas->PenEllipse(x + m_origin.x, y + m_origin.y, w, h, PenColour(colour), dash, width);
}

void InstallerGraphicsContext::DrawArc(int32_t x, int32_t y, int32_t w, int32_t h, float startAngle,
                                       float sweepAngle, const VColour& colour, int32_t dash,
                                       float width) {
  platform::gui::Canvas* canvas = GetCanvas();
  if (canvas == nullptr) return;
  canvas->PenArc(x + m_origin.x, y + m_origin.y, w, h, startAngle, sweepAngle, PenColour(colour),
                 dash, width);
}

void InstallerGraphicsContext::DrawLines(const int32_t* xs, const int32_t* ys, int32_t count,
                                         const VColour& colour, int32_t dash, float width) {
  platform::gui::Canvas* canvas = GetCanvas();
  // The count is checked before the cast to size_t, where a negative one would become huge. A
  // single point passes and reaches the canvas.
  if (canvas == nullptr || xs == nullptr || ys == nullptr || count < 1) return;
  canvas->PenPolyline(OffsetPoints(xs, ys, count), static_cast<size_t>(count), PenColour(colour),
                      dash, width);
}

void InstallerGraphicsContext::DrawLineAntialiased(int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                                   const VColour& colour, int32_t unused) {
  // The qualified call is needed: a plain DrawLineSmooth would reach the empty override below. The
  // coordinates go on as given, without m_origin added here.
  GraphicsContext::DrawLineSmooth(x1, y1, x2, y2, colour, unused);
}

// --- fills ---

void InstallerGraphicsContext::FillRoundRect(int32_t x, int32_t y, int32_t w, int32_t h,
                                             int32_t radius, const VColour& colour) {
  platform::gui::Canvas* canvas = GetCanvas();
  if (canvas == nullptr) return;
  canvas->FillPenRoundRect(x + m_origin.x, y + m_origin.y, w, h, radius, PenColour(colour));
}

void InstallerGraphicsContext::FillEllipse(int32_t x, int32_t y, int32_t w, int32_t h,
                                           const VColour& colour) {
  platform::gui::Canvas* canvas = GetCanvas();
  if (canvas == nullptr) return;
  canvas->FillPenEllipse(x + m_origin.x, y + m_origin.y, w, h, PenColour(colour));
}

void InstallerGraphicsContext::FillPolygon(const int32_t* xs, const int32_t* ys, int32_t count,
                                           const VColour& colour) {
  platform::gui::Canvas* canvas = GetCanvas();
  if (canvas == nullptr || xs == nullptr || ys == nullptr || count < 1) return;
  canvas->FillPenPolygon(OffsetPoints(xs, ys, count), static_cast<size_t>(count),
                         PenColour(colour));
}

// --- the one-pixel forms ---

void InstallerGraphicsContext::DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                        const VColour& colour, int32_t dash) {
  // The seventh argument selects the pen overload; without it this method would call itself
  // without end.
  DrawLine(x1, y1, x2, y2, colour, dash, 1.0f);
}

void InstallerGraphicsContext::FrameRect(int32_t x, int32_t y, int32_t w, int32_t h,
                                         const VColour& colour, int32_t dash) {
  DrawRect(x, y, w, h, colour, dash, 1.0f);
}

void InstallerGraphicsContext::FrameRoundRect(int32_t x, int32_t y, int32_t w, int32_t h,
                                              int32_t radius, const VColour& colour,
                                              int32_t /*unused*/) {
  // The ignored last parameter is not passed on as a dash: the stroke gets dash 0 whatever the
  // caller gives, unlike in FrameRect.
  DrawRoundRect(x, y, w, h, radius, colour, 0, 1.0f);
}

void InstallerGraphicsContext::FrameEllipse(int32_t x, int32_t y, int32_t w, int32_t h,
                                            const VColour& colour, int32_t /*unused*/) {
  DrawEllipse(x, y, w, h, colour, 0, 1.0f);
}

void InstallerGraphicsContext::DrawArc(int32_t x, int32_t y, int32_t w, int32_t h, float angle1,
                                       float angle2, const VColour& colour, int32_t /*unused*/) {
  // An infinite angle could make the sweep minus infinity, and the loop below would never end; NaN
  // would pass through to the canvas.
  if (!std::isfinite(angle1) || !std::isfinite(angle2)) return;
  // Counterclockwise from angle2 to angle1 is clockwise on the screen from -angle1 to -angle2.
  float sweep = angle1 - angle2;
  while (sweep <= 0.0f) sweep += 2.0f * 3.14159265f;
  // The pen form takes degrees. Angles pi/2 and 0 give start -90 and sweep 90. Angles 0 and pi/2
  // give a sweep of -pi/2, raised by one turn to 3/2 pi: start 0, sweep 270. Equal angles make a
  // full turn of 360.
  DrawArc(x, y, w, h, -angle1 * kDegreesPerRadian, sweep * kDegreesPerRadian, colour, 0, 1.0f);
}

void InstallerGraphicsContext::DrawLineSmooth(int32_t, int32_t, int32_t, int32_t, const VColour&,
                                              int32_t) {}

void InstallerGraphicsContext::DrawPolyline(const int32_t*, const int32_t*, int32_t, const VColour&,
                                            int32_t) {}

const platform::gui::IntPoint* InstallerGraphicsContext::OffsetPoints(const int32_t* xs,
                                                                      const int32_t* ys,
                                                                      int32_t count) {
  // Growth copies nothing, since the loop below writes every entry in use. The old block is freed
  // before the new one is allocated. Counts of 5, 3 and 8 in turn allocate 5, reuse it, then
  // allocate 8.
  if (count > m_pointCount) {
    m_points.reset();
    m_points = std::make_unique<platform::gui::IntPoint[]>(static_cast<size_t>(count));
    m_pointCount = count;
  }
  for (int32_t i = 0; i < count; ++i) {
    m_points[i] = {xs[i] + m_origin.x, ys[i] + m_origin.y};
  }
  return m_points.get();
}

}  // namespace VCtrl
