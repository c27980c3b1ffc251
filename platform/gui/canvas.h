// Pixel drawing for the GUI toolkit over cairo. A Canvas draws into an image surface (a
// window's back buffer or an off-screen image); every coordinate is a device pixel, with no
// transformation. Two families of operations, after the forms the toolkit was designed on:
// aliased figures whose 1-pixel strokes sit on pixel centres (exact pixels), and smooth
// figures (antialiased, with dashes and widths). Pictures are images ready for drawing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The drawing libraries' own type names, declared ahead so that this header needs none of
// their headers.
// NOLINTBEGIN(bugprone-reserved-identifier, readability-identifier-naming)
typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;
typedef struct _PangoLayout PangoLayout;
// NOLINTEND(bugprone-reserved-identifier, readability-identifier-naming)

namespace platform::gui {

class TextFont;

// Straight (not premultiplied) components, 0..255.
struct Colour {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
  uint8_t alpha = 255;
};

// 0 solid, 1 dash, 2 dot; other values draw solid.
enum DashStyle : int32_t { kDashSolid = 0, kDashDash = 1, kDashDot = 2 };

struct FloatPoint {
  float x = 0;
  float y = 0;
};

struct IntPoint {
  int32_t x = 0;
  int32_t y = 0;
};

// An image ready to be drawn: an ARGB32 premultiplied surface (RGB24 when opaque).
class Picture {
 public:
  // Empty (null) for sizes below 1 or above 32767 or when memory cannot be had. The pixels
  // are written by the caller through Row: 0xAARRGGBB premultiplied, top row first.
  static std::unique_ptr<Picture> Create(int32_t width, int32_t height, bool hasAlpha);
  ~Picture();
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;

  int32_t Width() const { return m_width; }
  int32_t Height() const { return m_height; }
  bool HasAlpha() const { return m_hasAlpha; }
  uint32_t* Row(int32_t y);
  // Call after the rows were written.
  void MarkDirty();
  // A copy in which every pixel whose colour equals the key (alpha ignored) is transparent
  // and every other pixel is opaque.
  std::unique_ptr<Picture> KeyedCopy(Colour key) const;
  cairo_surface_t* Surface() const { return m_surface; }

 private:
  Picture(cairo_surface_t* surface, int32_t width, int32_t height, bool hasAlpha);
  cairo_surface_t* m_surface;
  int32_t m_width;
  int32_t m_height;
  bool m_hasAlpha;
};

// Where text goes: at a point (the top left of its cell), or in a box on one line, left
// aligned or centred, vertically centred and clipped to the box.
enum class TextPlacement { kAtPoint, kInBoxLeft, kInBoxCentred };

struct TextBox {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};

// Adds a closed rectangle with rounded corners (the radius limited to half the smaller side)
// as a new sub-path of the cairo path.
void RoundRectPath(cairo_t* cairo, double x, double y, double w, double h, double radius);

class Canvas {
 public:
  // An off-screen canvas of its own: ARGB32 (transparent black) with alpha, else RGB24
  // (black). Null for sizes below 1 or above 8192.
  static std::unique_ptr<Canvas> CreateImage(int32_t width, int32_t height, bool alpha);
  // Draws into a surface the caller keeps alive (a window's back buffer).
  explicit Canvas(cairo_surface_t* surface);
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  int32_t Width() const { return m_width; }
  int32_t Height() const { return m_height; }
  cairo_surface_t* Surface() const { return m_surface; }
  // The pixel as 0xAARRGGBB, premultiplied as stored (RGB24: alpha 255); 0 outside.
  uint32_t PixelAt(int32_t x, int32_t y) const;
  // Saves the surface as a PNG file (test screenshots); false on failure.
  bool WritePng(const char* path) const;

  // --- aliased figures ---
  // Fills the w x h pixels at (x, y) with the colour blended over what is there.
  void FillRect(int32_t x, int32_t y, int32_t w, int32_t h, Colour colour);
  // A 1-pixel outline covering exactly the w x h pixels at (x, y).
  void FrameRect(int32_t x, int32_t y, int32_t w, int32_t h, Colour colour, int32_t dash);
  // A 1-pixel line through pixel centres from the first point towards the last; the last
  // point itself is not drawn.
  void Polyline(const IntPoint* points, size_t count, Colour colour);
  // Even-odd fill of the polygon's pixels, no outline.
  void FillPolygon(const IntPoint* points, size_t count, Colour colour);
  // The ellipse inscribed in the box as a 1-pixel outline, or filled.
  void FrameEllipse(int32_t x, int32_t y, int32_t w, int32_t h, Colour colour);
  // The elliptic arc of the box from the direction of the start point counterclockwise to
  // the direction of the end point (the whole ellipse when both directions are equal).
  void FrameArc(int32_t x, int32_t y, int32_t w, int32_t h, IntPoint start, IntPoint end,
                Colour colour);
  // A rectangle with corners of the given radius, outlined or filled.
  void FrameRoundRect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t radius, Colour colour);
  void FillRoundRect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t radius, Colour colour);
  // Writes the pixel (the colour made opaque).
  void SetPixel(int32_t x, int32_t y, Colour colour);
  // Blends the colour into the pixel with the given weight (0..255) by the integer rule
  // t = c * a + old * (255 - a) + 128, (t + (t >> 8)) >> 8. Honours the clip.
  void BlendPixel(int32_t x, int32_t y, Colour colour, uint32_t weight);

  // --- smooth figures ---
  void Line(double x1, double y1, double x2, double y2, Colour colour, int32_t dash, double width);
  void SmoothPolyline(const FloatPoint* points, size_t count, Colour colour, int32_t dash,
                      double width);
  void FillEllipse(double x, double y, double w, double h, Colour colour);

  // --- pen figures ---
  // Figures of a pen of any width with dashes and the colour's alpha, their coordinates on
  // pixel centres (a 1-pixel pen along y = 5 covers the pixel row 5; a 3-pixel pen rows 4 to
  // 6). All but the rectangle outline are antialiased.
  // The rectangle outline through the pixel centres from (x, y) to (x + w, y + h).
  void PenRect(int32_t x, int32_t y, int32_t w, int32_t h, Colour colour, int32_t dash,
               double width);
  // The closed figure of four edges and four quarter arcs in the corner squares of side
  // 2 x radius, stroked or filled.
  void PenRoundRect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t radius, Colour colour,
                    int32_t dash, double width);
  void FillPenRoundRect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t radius, Colour colour);
  // The ellipse through the box's edges, stroked or filled.
  void PenEllipse(int32_t x, int32_t y, int32_t w, int32_t h, Colour colour, int32_t dash,
                  double width);
  void FillPenEllipse(int32_t x, int32_t y, int32_t w, int32_t h, Colour colour);
  // The arc of that ellipse from the start angle over the sweep, in degrees, clockwise on
  // the screen from the positive x axis (a negative sweep runs counterclockwise).
  void PenArc(int32_t x, int32_t y, int32_t w, int32_t h, double startDegrees, double sweepDegrees,
              Colour colour, int32_t dash, double width);
  // An open line through the points.
  void PenPolyline(const IntPoint* points, size_t count, Colour colour, int32_t dash, double width);
  // The polygon filled by the even-odd rule.
  void FillPenPolygon(const IntPoint* points, size_t count, Colour colour);

  // --- pictures ---
  // Copies (scaling with the nearest pixel) the source rectangle of the picture to the
  // destination rectangle, with a constant alpha (0..1) on top of the picture's own.
  // Only what lies inside both the picture and the destination is drawn.
  void DrawPicture(const Picture& picture, int32_t dx, int32_t dy, int32_t dw, int32_t dh,
                   int32_t sx, int32_t sy, int32_t sw, int32_t sh, double alpha);

  // --- text ---
  // Draws the text (see SanitizeText) in the font and colour. An opaque text first fills
  // its extent with the background colour.
  void DrawText(const TextFont& font, const char* text, int32_t x, int32_t y, Colour colour,
                TextPlacement placement, const TextBox& box, const Colour* background);

  // --- state ---
  void Save();
  void Restore();
  // Narrows the clip to the rectangle.
  void Clip(int32_t x, int32_t y, int32_t w, int32_t h);
  // Whether the pixel lies inside the clip.
  bool InClip(int32_t x, int32_t y) const;

 private:
  void SetColour(Colour colour);
  void SetDash(int32_t dash, double width);
  void EllipsePath(double x, double y, double w, double h);
  // Starts a pen figure: antialiasing as asked, the colour, the dashes and a flat cap.
  void BeginPen(bool antialias, Colour colour, int32_t dash, double width);
  void PenRoundRectPath(int32_t x, int32_t y, int32_t w, int32_t h, int32_t radius);
  uint32_t* PixelPointer(int32_t x, int32_t y);

  cairo_surface_t* m_surface;
  cairo_t* m_cairo;
  PangoLayout* m_layout = nullptr;  // made on the first text
  int32_t m_width;
  int32_t m_height;
  bool m_hasAlpha;
};

}  // namespace platform::gui
