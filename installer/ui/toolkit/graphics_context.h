// The installer's drawing context: the toolkit's GraphicsContext, with lines and outlines of
// any pen width and dash style, antialiased (rectangle outlines excepted, which stay on whole
// pixels) and drawn with the colour's alpha, and with antialiased, translucent fills of
// rounded rectangles, ellipses and polygons. The one-pixel forms the toolkit's controls call
// stroke with a 1-pixel pen here, so every line of the installer is smooth. The stepped
// antialiased line is this context's own operation (DrawLineAntialiased); through the
// interface, that line and the integer polyline draw nothing.
//
// Polygon and polyline points go through a buffer of the context's own, kept for its life:
// it grows to the largest point count asked for and never shrinks.
#pragma once

#include <cstdint>
#include <memory>

#include "gui/toolkit/graphics_context.h"

namespace platform::gui {
struct IntPoint;
}

namespace VCtrl {

class InstallerGraphicsContext : public GraphicsContext {
  VDECLARE_CLASS(InstallerGraphicsContext)

  explicit InstallerGraphicsContext(VFoundation::VClass* cls = nullptr);
  ~InstallerGraphicsContext() override;

  // The factory the installer gives the roots (PortRoot::SetContextFactory).
  static GraphicsContext* MakeForRoot();

  using GraphicsContext::DrawArc;
  using GraphicsContext::DrawLine;
  using IGraphicsContext::DrawEllipse;
  using IGraphicsContext::DrawRect;
  using IGraphicsContext::DrawRoundRect;

  // --- pen strokes ---
  void DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const VColour& colour, int32_t dash,
                float width) override;
  void DrawRect(int32_t x, int32_t y, int32_t w, int32_t h, const VColour& colour, int32_t dash,
                float width) override;
  void DrawRoundRect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t radius,
                     const VColour& colour, int32_t dash, float width) override;
  void DrawEllipse(int32_t x, int32_t y, int32_t w, int32_t h, const VColour& colour, int32_t dash,
                   float width) override;
  void DrawArc(int32_t x, int32_t y, int32_t w, int32_t h, float startAngle, float sweepAngle,
               const VColour& colour, int32_t dash, float width) override;
  // An open line through the points (origin added).
  virtual void DrawLines(const int32_t* xs, const int32_t* ys, int32_t count, const VColour& colour,
                         int32_t dash, float width);
  // The stepped antialiased line of the toolkit's context.
  virtual void DrawLineAntialiased(int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                   const VColour& colour, int32_t unused);

  // --- fills (antialiased, with alpha) ---
  void FillRoundRect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t radius,
                     const VColour& colour) override;
  void FillEllipse(int32_t x, int32_t y, int32_t w, int32_t h, const VColour& colour) override;
  // Even-odd fill; nothing for null arrays or a count below 1.
  void FillPolygon(const int32_t* xs, const int32_t* ys, int32_t count,
                   const VColour& colour) override;

  // --- the toolkit's one-pixel forms: a 1-pixel pen ---
  void DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const VColour& colour,
                int32_t dash) override;
  void FrameRect(int32_t x, int32_t y, int32_t w, int32_t h, const VColour& colour,
                 int32_t dash) override;
  void FrameRoundRect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t radius,
                      const VColour& colour, int32_t unused) override;
  void FrameEllipse(int32_t x, int32_t y, int32_t w, int32_t h, const VColour& colour,
                    int32_t unused) override;
  // Radians counterclockwise, from the second angle to the first (the toolkit's form).
  void DrawArc(int32_t x, int32_t y, int32_t w, int32_t h, float angle1, float angle2,
               const VColour& colour, int32_t unused) override;

  // --- drawn by nothing here ---
  void DrawLineSmooth(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const VColour& colour,
                      int32_t unused) override;
  void DrawPolyline(const int32_t* xs, const int32_t* ys, int32_t count, const VColour& colour,
                    int32_t unused) override;

  // The point buffer's size and its address (tests see whether it was replaced).
  int32_t GetPointBufferSize() const { return m_pointCount; }
  const void* GetPointBufferAddress() const { return m_points.get(); }

 private:
  // The points with the origin added, in the buffer (grown when too small).
  const platform::gui::IntPoint* OffsetPoints(const int32_t* xs, const int32_t* ys, int32_t count);

  std::unique_ptr<platform::gui::IntPoint[]> m_points;
  int32_t m_pointCount;
};

}  // namespace VCtrl
