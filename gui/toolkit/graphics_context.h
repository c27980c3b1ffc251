// Every control draws through IGraphicsContext: images, lines, polylines and polygons,
// rectangles, round rectangles, text, ellipses and arcs, and the drawing state (font, pen,
// save and restore, clipping, text measuring). The interface implements the convenience forms
// (points, sizes, rectangles, corners) by forwarding to the primary forms, whose defaults do
// nothing. GraphicsContext is the one implementation: it draws on a platform canvas (a cairo
// image surface). Every operation adds the origin to its coordinates, so a control draws in
// its own coordinates.
//
// Where two forms of one operation would take the same argument types, the corner form
// carries "Corners" in its name (FrameRectCorners, FillRectCorners, FrameRoundRectCorners).
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "foundation/core/object.h"
#include "foundation/media/colour.h"
#include "foundation/media/geometry.h"

namespace VFoundation {
class VImage;
class VString;
}  // namespace VFoundation

namespace VApplication {
class VFont;
class VBitmapFont;
}  // namespace VApplication

namespace platform::gui {
class Canvas;
class Picture;
}  // namespace platform::gui

namespace VCtrl {

using VFoundation::SPoint;
using VFoundation::SRect;
using VFoundation::SSize;
using VFoundation::VColour;
using VFoundation::VImage;

class IGraphicsContext {
 public:
  // Read by nothing that draws; kept for callers that ask for it.
  struct State {
    int32_t first = 0;
    int32_t second = 0;
    VColour colourA;
    VColour colourB;
  };

  virtual ~IGraphicsContext();

  // --- images ---
  virtual void DrawImage(VImage* image, const SPoint& dst, const SSize& dstSize, const SPoint& src,
                         const SSize& srcSize);
  virtual void DrawImage(VImage* image, int32_t dx, int32_t dy, int32_t dw, int32_t dh, int32_t sx,
                         int32_t sy, int32_t sw, int32_t sh);
  virtual void DrawImage(VImage* image, int32_t x, int32_t y);
  virtual void DrawImage(VImage* image, const SPoint& point);
  virtual void DrawImage(VImage* image);
  virtual void DrawImageTransparent(VImage* image, int32_t x, int32_t y, int32_t w, int32_t h,
                                    int32_t sx, int32_t sy, const VColour& key);
  virtual void DrawImageTransparent(VImage* image, const SPoint& point, const SSize& size,
                                    const SPoint& src, const VColour& key);
  virtual void DrawImageAlpha(VImage* image, int32_t dx, int32_t dy, int32_t dw, int32_t dh,
                              int32_t sx, int32_t sy, int32_t sw, int32_t sh, float alpha);
  virtual void DrawImageAlpha(VImage* image, const SPoint& dst, const SSize& dstSize,
                              const SPoint& src, const SSize& srcSize, float alpha);
  virtual void DrawImageFrame(VImage* image, const VColour& fill, const SRect& rect,
                              int32_t border);

  // --- lines ---
  virtual void MoveTo(int32_t x, int32_t y);
  virtual void LineTo(int32_t x, int32_t y);
  virtual void DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const VColour& colour,
                        int32_t dash);
  virtual void DrawLine(const SPoint& from, const SPoint& to, const VColour& colour, int32_t dash);
  virtual void DrawLineSmooth(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const VColour& colour,
                              int32_t unused);
  virtual void DrawPolyline(const int32_t* xs, const int32_t* ys, int32_t count,
                            const VColour& colour, int32_t unused);
  virtual void DrawPolylineSmooth(const float* xs, const float* ys, int32_t count,
                                  const VColour& colour, int32_t dash, float width);
  virtual void FillPolygon(const int32_t* xs, const int32_t* ys, int32_t count,
                           const VColour& colour);
  virtual void SetPixel(const SPoint& point, int32_t unused, const VColour& colour);
  virtual void SetPixel(int32_t x, int32_t y, const VColour& colour);

  // --- rectangles ---
  virtual void FrameRect(int32_t x, int32_t y, int32_t w, int32_t h, const VColour& colour,
                         int32_t dash);
  virtual void FrameRect(const SPoint& point, const SSize& size, const VColour& colour,
                         int32_t dash);
  virtual void FrameRect(const SRect& rect, const VColour& colour, int32_t dash);
  // x1, y1, x2 - x1, y2 - y1.
  virtual void FrameRectCorners(int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                const VColour& colour, int32_t dash);
  virtual void FillRect(int32_t x, int32_t y, int32_t w, int32_t h, const VColour& colour);
  virtual void FillRect(const SPoint& point, const SSize& size, const VColour& colour);
  virtual void FillRect(const SRect& rect, const VColour& colour);
  // x1, y1, x2 - x1 + 1, y2 - y1 (one more column than rows, as callers expect).
  virtual void FillRectCorners(int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                               const VColour& colour);
  virtual void FrameRoundRect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t radius,
                              const VColour& colour, int32_t unused);
  virtual void FrameRoundRect(const SPoint& point, const SSize& size, int32_t radius,
                              const VColour& colour, int32_t unused);
  virtual void FrameRoundRect(const SRect& rect, int32_t radius, const VColour& colour,
                              int32_t unused);
  // x1, y1, x2 - x1, y2 - y1, as the frame's other corner form.
  virtual void FrameRoundRectCorners(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t radius,
                                     const VColour& colour);
  virtual void FillRoundRect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t radius,
                             const VColour& colour);
  virtual void FillRoundRect(const SRect& rect, int32_t radius, const VColour& colour);

  // --- text (zero-terminated UTF-8) ---
  virtual void DrawText(int32_t x, int32_t y, const char* text, const VColour& colour,
                        const SRect& rect);
  virtual void DrawText(int32_t x, int32_t y, const char* text, const VColour& colour);
  virtual void DrawTextOpaque(int32_t x, int32_t y, const char* text, const VColour& colour);
  virtual void DrawTextCentred(int32_t x, int32_t y, int32_t w, int32_t h, const char* text,
                               const VColour& colour);
  virtual void DrawTextCentred(const SRect& rect, const char* text, const VColour& colour);

  // --- ellipses and arcs ---
  virtual void FrameEllipse(int32_t x, int32_t y, int32_t w, int32_t h, const VColour& colour,
                            int32_t unused);
  virtual void FrameEllipse(const SPoint& point, const SSize& size, const VColour& colour,
                            int32_t unused);
  virtual void FrameEllipse(const SRect& rect, const VColour& colour, int32_t unused);
  virtual void FillEllipse(int32_t x, int32_t y, int32_t w, int32_t h, const VColour& colour);
  virtual void FillEllipse(const SPoint& point, const SSize& size, const VColour& colour);
  virtual void FillEllipse(const SRect& rect, const VColour& colour);
  // Angles in radians, counterclockwise from the positive x axis; the arc runs from the
  // second angle's direction counterclockwise to the first's.
  virtual void DrawArc(int32_t x, int32_t y, int32_t w, int32_t h, float angle1, float angle2,
                       const VColour& colour, int32_t unused);
  virtual void DrawArc(const SPoint& point, const SSize& size, float angle1, float angle2,
                       const VColour& colour, int32_t unused);
  virtual void DrawArc(const SRect& rect, float angle1, float angle2, const VColour& colour,
                       int32_t unused);

  // --- pen strokes ---
  // Lines and outlines of a pen of the given width (pixels) and dash style (0 solid, 1
  // dashed, 2 dotted, other values solid), drawn through pixel centres. The smooth context
  // of the installer draws them antialiased (the rectangle outline excepted) with the
  // colour's alpha; here they fall back to the one-pixel forms above.
  virtual void DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const VColour& colour,
                        int32_t dash, float width);
  virtual void DrawLine(const SPoint& from, const SPoint& to, const VColour& colour, int32_t dash,
                        float width);
  // The outline through (x, y) and (x + width - 1, y + height - 1).
  virtual void DrawRect(int32_t x, int32_t y, int32_t w, int32_t h, const VColour& colour,
                        int32_t dash, float width);
  virtual void DrawRect(const SPoint& point, const SSize& size, const VColour& colour, int32_t dash,
                        float width);
  virtual void DrawRect(const SRect& rect, const VColour& colour, int32_t dash, float width);
  // x1, y1, x2 - x1, y2 - y1.
  virtual void DrawRectCorners(int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                               const VColour& colour, int32_t dash, float width);
  virtual void DrawRoundRect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t radius,
                             const VColour& colour, int32_t dash, float width);
  virtual void DrawRoundRect(const SRect& rect, int32_t radius, const VColour& colour, int32_t dash,
                             float width);
  virtual void DrawRoundRect(const SPoint& point, const SSize& size, int32_t radius,
                             const VColour& colour, int32_t dash, float width);
  // x1, y1, x2 - x1 + 1, y2 - y1, solid.
  virtual void DrawRoundRectCorners(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t radius,
                                    const VColour& colour, float width);
  virtual void DrawEllipse(int32_t x, int32_t y, int32_t w, int32_t h, const VColour& colour,
                           int32_t dash, float width);
  virtual void DrawEllipse(const SRect& rect, const VColour& colour, int32_t dash, float width);
  virtual void DrawEllipse(const SPoint& point, const SSize& size, const VColour& colour,
                           int32_t dash, float width);
  // Angles in degrees, clockwise on the screen from the positive x axis: the arc starts at
  // the start angle and runs over the sweep.
  virtual void DrawArc(int32_t x, int32_t y, int32_t w, int32_t h, float startAngle,
                       float sweepAngle, const VColour& colour, int32_t dash, float width);
  virtual void DrawArc(const SRect& rect, float startAngle, float sweepAngle, const VColour& colour,
                       int32_t dash, float width);
  virtual void DrawArc(const SPoint& point, const SSize& size, float startAngle, float sweepAngle,
                       const VColour& colour, int32_t dash, float width);

  // --- state ---
  virtual void SetFont(VApplication::VFont* font);
  virtual void SetPen(const VColour& colour);
  virtual bool Save();
  virtual bool Restore();
  virtual bool ClipRect(int32_t x, int32_t y, int32_t w, int32_t h);
  virtual State* GetState() = 0;
  virtual SSize& GetTextExtent(const char* text, SSize& size) = 0;
  virtual SSize& GetTextExtent(const VFoundation::VString& text, SSize& size) = 0;
  // A new string (the caller owns it): "" when the text fits the width, else the first of
  // the shortened forms that fits, or the shortest.
  virtual VFoundation::VString* AbbreviateText(const VFoundation::VString& text,
                                               int32_t maxWidth) = 0;

  // The translation added to every coordinate.
  const SPoint& GetOrigin() const { return m_origin; }
  void SetOrigin(const SPoint& origin) { m_origin = origin; }
  void Translate(int32_t dx, int32_t dy) {
    m_origin.x += dx;
    m_origin.y += dy;
  }
  // The part of the window being repainted, in root coordinates.
  const SRect& GetUpdateRect() const { return m_updateRect; }
  void SetUpdateRect(const SRect& rect) { m_updateRect = rect; }
  // The part of the control being drawn that needs drawing, in its own coordinates.
  const SRect& GetLocalDirtyRect() const { return m_localDirtyRect; }
  void SetLocalDirtyRect(const SRect& rect) { m_localDirtyRect = rect; }

 protected:
  SPoint m_origin;
  SRect m_updateRect;
  SRect m_localDirtyRect;
};

// The border widths and centre of an image frame (see DrawImageFrame).
struct ImageFrameLayout {
  int32_t left = 0;
  int32_t right = 0;
  int32_t top = 0;
  int32_t bottom = 0;
  SRect centre;
};
ImageFrameLayout LayOutImageFrame(int32_t imageWidth, int32_t imageHeight, const SRect& rect,
                                  int32_t border);

// The chunks (first point, point count) in which a smooth polyline of `count` points is
// drawn: at most 256 points each, each chunk starting with the last point of the one before.
std::vector<std::pair<int32_t, int32_t>> SmoothPolylineChunks(int32_t count);

// The two end points of an arc over the box (start from angle2, end from angle1), with the
// half width on the x axis and the half height on the y axis.
std::pair<SPoint, SPoint> ArcEndPoints(int32_t x, int32_t y, int32_t w, int32_t h, float angle1,
                                       float angle2);

class GraphicsContext : public VFoundation::VObject, public IGraphicsContext {
  VDECLARE_CLASS(GraphicsContext)
  static constexpr int32_t kMaxSaveDepth = 32;

  explicit GraphicsContext(VFoundation::VClass* cls = nullptr);
  GraphicsContext(const GraphicsContext&) = delete;
  GraphicsContext& operator=(const GraphicsContext&) = delete;
  ~GraphicsContext() override;

  // Attaches the context to a canvas (not owned) of a window (0 for none): the save depth
  // goes to 0 and the bitmap font is forgotten.
  void SetDC(uintptr_t window, platform::gui::Canvas* canvas);
  // Detaches it; pending saves are undone.
  void ReleaseDC();
  platform::gui::Canvas* GetCanvas() const { return m_canvas; }
  uintptr_t GetWindow() const { return m_window; }
  int32_t GetSaveDepth() const { return m_saveDepth; }
  VApplication::VFont* GetFont() const { return m_font; }

  // Draws text with the selected bitmap font, glyph by glyph.
  virtual void DrawBitmapText(int32_t x, int32_t y, const char* text, const VColour& colour,
                              const SRect& rect);

  using IGraphicsContext::DrawArc;
  using IGraphicsContext::DrawImage;
  using IGraphicsContext::DrawImageAlpha;
  using IGraphicsContext::DrawImageTransparent;
  using IGraphicsContext::DrawLine;
  using IGraphicsContext::DrawText;
  using IGraphicsContext::DrawTextCentred;
  using IGraphicsContext::FillEllipse;
  using IGraphicsContext::FillRect;
  using IGraphicsContext::FillRoundRect;
  using IGraphicsContext::FrameEllipse;
  using IGraphicsContext::FrameRect;
  using IGraphicsContext::FrameRoundRect;
  using IGraphicsContext::SetPixel;

  void DrawImage(VImage* image, int32_t dx, int32_t dy, int32_t dw, int32_t dh, int32_t sx,
                 int32_t sy, int32_t sw, int32_t sh) override;
  void DrawImage(VImage* image, int32_t x, int32_t y) override;
  void DrawImage(VImage* image) override;
  void DrawImageTransparent(VImage* image, int32_t x, int32_t y, int32_t w, int32_t h, int32_t sx,
                            int32_t sy, const VColour& key) override;
  void DrawImageAlpha(VImage* image, int32_t dx, int32_t dy, int32_t dw, int32_t dh, int32_t sx,
                      int32_t sy, int32_t sw, int32_t sh, float alpha) override;
  void DrawImageFrame(VImage* image, const VColour& fill, const SRect& rect,
                      int32_t border) override;
  void MoveTo(int32_t x, int32_t y) override;
  void LineTo(int32_t x, int32_t y) override;
  void DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const VColour& colour,
                int32_t dash) override;
  void DrawLineSmooth(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const VColour& colour,
                      int32_t unused) override;
  void DrawPolyline(const int32_t* xs, const int32_t* ys, int32_t count, const VColour& colour,
                    int32_t unused) override;
  void DrawPolylineSmooth(const float* xs, const float* ys, int32_t count, const VColour& colour,
                          int32_t dash, float width) override;
  void FillPolygon(const int32_t* xs, const int32_t* ys, int32_t count,
                   const VColour& colour) override;
  void SetPixel(int32_t x, int32_t y, const VColour& colour) override;
  void FrameRect(int32_t x, int32_t y, int32_t w, int32_t h, const VColour& colour,
                 int32_t dash) override;
  void FillRect(int32_t x, int32_t y, int32_t w, int32_t h, const VColour& colour) override;
  void FrameRoundRect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t radius,
                      const VColour& colour, int32_t unused) override;
  void FillRoundRect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t radius,
                     const VColour& colour) override;
  void DrawText(int32_t x, int32_t y, const char* text, const VColour& colour,
                const SRect& rect) override;
  void DrawText(int32_t x, int32_t y, const char* text, const VColour& colour) override;
  void DrawTextOpaque(int32_t x, int32_t y, const char* text, const VColour& colour) override;
  void DrawTextCentred(int32_t x, int32_t y, int32_t w, int32_t h, const char* text,
                       const VColour& colour) override;
  void FrameEllipse(int32_t x, int32_t y, int32_t w, int32_t h, const VColour& colour,
                    int32_t unused) override;
  void FillEllipse(int32_t x, int32_t y, int32_t w, int32_t h, const VColour& colour) override;
  void DrawArc(int32_t x, int32_t y, int32_t w, int32_t h, float angle1, float angle2,
               const VColour& colour, int32_t unused) override;
  void SetFont(VApplication::VFont* font) override;
  void SetPen(const VColour& colour) override;
  bool Save() override;
  bool Restore() override;
  bool ClipRect(int32_t x, int32_t y, int32_t w, int32_t h) override;
  State* GetState() override { return &m_state; }
  SSize& GetTextExtent(const char* text, SSize& size) override;
  SSize& GetTextExtent(const VFoundation::VString& text, SSize& size) override;
  VFoundation::VString* AbbreviateText(const VFoundation::VString& text, int32_t maxWidth) override;

 private:
  // The font text is drawn and measured with: the selected one, else the default font.
  VApplication::VFont* TextFont();
  void DrawPlainText(const char* text, int32_t x, int32_t y, const VColour& colour, int placement,
                     const SRect& box, bool opaque);

  platform::gui::Canvas* m_canvas;
  uintptr_t m_window;
  VColour m_pen;
  SPoint m_penPosition;
  int32_t m_saveDepth;
  State m_state;
  VApplication::VBitmapFont* m_bitmapFont;
  VApplication::VFont* m_font;
};

// The drawable form of an image, made on first use and kept with the image's bitmap (null
// for an image without a bitmap). With a key colour: the copy in which that colour is
// transparent, kept beside it.
platform::gui::Picture* PictureOfImage(VImage* image);
platform::gui::Picture* KeyedPictureOfImage(VImage* image, const VColour& key);

}  // namespace VCtrl
