/*
 * Draws through the installer's graphics context into small in-memory canvases and judges the
 * result by its pixels: stroke width, antialiasing, dashes, alpha, outline geometry, origin and
 * input that must draw nothing. A test makes a PenSurface, draws through Context() and reads back
 * through the surface's counting helpers, which rely on the canvas starting all white. Where two
 * calls must be equivalent, each draws on its own surface and SameAs compares them. The point
 * buffer test looks at the buffer's size and address instead.
 */
#include "installer/ui/toolkit/graphics_context.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/media/colour.h"
#include "platform/gui/canvas.h"

namespace {

using VCtrl::InstallerGraphicsContext;
using VFoundation::VColour;

// A white 64 x 48 RGB canvas with the installer's context attached.
class PenSurface {
 public:
  PenSurface() : m_canvas(platform::gui::Canvas::CreateImage(64, 48, false)) {
    m_canvas->FillRect(0, 0, 64, 48, {255, 255, 255, 255});
    m_context.SetDC(0, m_canvas.get());
  }
  ~PenSurface() { m_context.ReleaseDC(); }
  PenSurface(const PenSurface&) = delete;
  PenSurface& operator=(const PenSurface&) = delete;

  InstallerGraphicsContext& Context() { return m_context; }
  // The mask drops the top byte, so comparisons are of colour alone: white is 0xffffff and black
  // is 0.
  uint32_t Rgb(int32_t x, int32_t y) const { return m_canvas->PixelAt(x, y) & 0xffffff; }
  // Darkness of the pixel (0 white .. 255 black), from its green component.
  int32_t Ink(int32_t x, int32_t y) const {
    // One component is enough because the tests draw in black on white. A green of 195, for
    // example, gives an ink of 60.
    return 255 - static_cast<int32_t>((Rgb(x, y) >> 8) & 0xff);
  }
  int32_t InkedPixels() const {
    int32_t count = 0;
    for (int32_t y = 0; y < 48; ++y)
      for (int32_t x = 0; x < 64; ++x) count += Rgb(x, y) != 0xffffff;
    return count;
  }
  // Pixels neither white nor the full colour: antialiased edges or translucent ink.
  int32_t PartialPixels(uint32_t full) const {
    int32_t count = 0;
    for (int32_t y = 0; y < 48; ++y)
      for (int32_t x = 0; x < 64; ++x) count += Rgb(x, y) != 0xffffff && Rgb(x, y) != full;
    return count;
  }
  bool SameAs(const PenSurface& other) const {
    for (int32_t y = 0; y < 48; ++y)
      for (int32_t x = 0; x < 64; ++x)
        if (Rgb(x, y) != other.Rgb(x, y)) return false;
    return true;
  }

 private:
  // Declared before m_context and so destroyed after it: the context is given a plain pointer to
  // this canvas and must not outlive it.
  std::unique_ptr<platform::gui::Canvas> m_canvas;
  InstallerGraphicsContext m_context;
};

const VColour kBlack(0, 0, 0, 255);

TEST(InstallerGraphicsContextTest, PenWidthSetsTheLineWidthInPixels) {
  for (const float width : {1.0f, 3.0f}) {
    PenSurface surface;
    surface.Context().DrawLine(5, 20, 50, 20, kBlack, 0, width);
    int32_t rows = 0;
    // Column 20 is well inside the line, away from the half-covered ends, so full rows are
    // counted: 1 for width 1, 3 for width 3.
    for (int32_t y = 0; y < 48; ++y) rows += surface.Rgb(20, y) == 0;
    EXPECT_EQ(rows, static_cast<int32_t>(width)) << width;
    // A horizontal line of whole width sits exactly on whole rows; its flat ends stop at the
    // end points' pixel centres, so only the two end columns are half covered.
    EXPECT_EQ(surface.PartialPixels(0), 2 * static_cast<int32_t>(width)) << width;
  }
  PenSurface one;
  one.Context().DrawLine(5, 20, 50, 20, kBlack, 0, 1.0f);
  EXPECT_EQ(one.Rgb(6, 20), 0u);
  EXPECT_EQ(one.Rgb(6, 19), 0xffffffu);
  EXPECT_EQ(one.Rgb(6, 21), 0xffffffu);
}

TEST(InstallerGraphicsContextTest, SlantedLinesAreAntialiased) {
  for (const float width : {1.0f, 3.0f}) {
    PenSurface surface;
    surface.Context().DrawLine(2, 2, 60, 30, kBlack, 0, width);
    EXPECT_GT(surface.PartialPixels(0), 20) << width;
    // The stroke across a column is about as thick as the pen (measured along the column,
    // a slope of 1/2 thickens it by a factor of about 1.12).
    int32_t ink = 0;
    // Summing the ink and dividing by 255 turns partly covered pixels into a thickness in pixels.
    // Width 3 should give about 3 x 1.118 = 3.35; the tolerance also absorbs the true slope being
    // 28/58, a little under 1/2.
    for (int32_t y = 0; y < 48; ++y) ink += surface.Ink(31, y);
    EXPECT_NEAR(ink / 255.0, width * 1.118, 0.25) << width;
  }
}

TEST(InstallerGraphicsContextTest, DashStylesOtherThanDashAndDotAreSolid) {
  // The pixels of the line's inner columns not fully inked: gaps and their antialiased edges.
  auto gaps = [](int32_t dash) {
    PenSurface surface;
    surface.Context().DrawLine(0, 10, 63, 10, kBlack, dash, 1.0f);
    int32_t light = 0;
    // Columns 0 and 63 are left out because the flat ends cover them only by half, which would
    // make a solid line score 2.
    for (int32_t x = 1; x < 63; ++x) light += surface.Ink(x, 10) < 250;
    return light;
  };
  // A line that was not drawn at all would score 62, so 0 shows that unknown and negative styles
  // fall back to a solid line.
  EXPECT_EQ(gaps(0), 0);
  EXPECT_EQ(gaps(7), 0);
  EXPECT_EQ(gaps(-1), 0);
  EXPECT_GT(gaps(1), 5);
  EXPECT_GT(gaps(2), 5);
}

TEST(InstallerGraphicsContextTest, EveryStrokeAndFillHonoursAlpha) {
  const VColour translucent(0, 0, 0, 60);
  const struct {
    const char* what;
    std::function<void(InstallerGraphicsContext&)> draw;
  } cases[] = {
      {"DrawLine", [&](auto& gc) { gc.DrawLine(4, 10, 40, 10, translucent, 0, 3.0f); }},
      {"DrawRect", [&](auto& gc) { gc.DrawRect(4, 4, 30, 20, translucent, 0, 1.0f); }},
      {"DrawRoundRect", [&](auto& gc) { gc.DrawRoundRect(4, 4, 30, 20, 5, translucent, 0, 3.0f); }},
      {"DrawEllipse", [&](auto& gc) { gc.DrawEllipse(4, 4, 30, 20, translucent, 0, 3.0f); }},
      {"DrawArc", [&](auto& gc) { gc.DrawArc(4, 4, 30, 20, 0.0f, 180.0f, translucent, 0, 3.0f); }},
      {"DrawLines",
       [&](auto& gc) {
         const int32_t xs[] = {4, 20, 40};
         const int32_t ys[] = {4, 30, 4};
         gc.DrawLines(xs, ys, 3, translucent, 0, 3.0f);
       }},
      {"FillRoundRect", [&](auto& gc) { gc.FillRoundRect(4, 4, 30, 20, 5, translucent); }},
      {"FillEllipse", [&](auto& gc) { gc.FillEllipse(4, 4, 30, 20, translucent); }},
      {"FillPolygon",
       [&](auto& gc) {
         const int32_t xs[] = {4, 40, 4};
         const int32_t ys[] = {4, 4, 30};
         gc.FillPolygon(xs, ys, 3, translucent);
       }},
  };
  for (const auto& c : cases) {
    PenSurface surface;
    c.draw(surface.Context());
    // The darkest pixel is one the shape covers fully, so it shows the alpha alone. It also
    // exposes a shape that paints over itself, at a joint for instance: two layers of alpha 60
    // would give about 106, well over the limit.
    int32_t darkest = 0;
    for (int32_t y = 0; y < 48; ++y)
      for (int32_t x = 0; x < 64; ++x) darkest = std::max(darkest, surface.Ink(x, y));
    EXPECT_GT(darkest, 0) << c.what;
    // Alpha 60 of black over white leaves at most about 60 / 255 of ink.
    EXPECT_LE(darkest, 62) << c.what;
  }
}

TEST(InstallerGraphicsContextTest, RectangleOutlinesStayOnWholePixels) {
  PenSurface surface;
  surface.Context().DrawRect(10, 10, 20, 10, kBlack, 0, 1.0f);
  EXPECT_EQ(surface.PartialPixels(0), 0);
  // The top and bottom rows have 20 pixels each. The sides add only 8 each, as their end pixels
  // already belong to those rows, which makes 56.
  EXPECT_EQ(surface.InkedPixels(), 2 * 20 + 2 * 8);
  EXPECT_EQ(surface.Rgb(10, 10), 0u);
  EXPECT_EQ(surface.Rgb(29, 19), 0u);
  EXPECT_EQ(surface.Rgb(30, 19), 0xffffffu);
  // The toolkit's one-pixel form gives the same pixels.
  PenSurface framed;
  framed.Context().FrameRect(10, 10, 20, 10, kBlack, 0);
  EXPECT_TRUE(framed.SameAs(surface));
}

TEST(InstallerGraphicsContextTest, RoundRectCornerFormMatchesTheRectangleForm) {
  PenSurface corners;
  // The two forms do not relate alike in both directions: the width is 29 - 10 + 1 = 20, but the
  // height is 19 - 10 = 9.
  corners.Context().DrawRoundRectCorners(10, 10, 29, 19, 4, kBlack, 1.0f);
  PenSurface rect;
  rect.Context().DrawRoundRect(VCtrl::SRect(10, 10, 20, 9), 4, kBlack, 0, 1.0f);
  EXPECT_GT(rect.InkedPixels(), 40);
  EXPECT_TRUE(corners.SameAs(rect));
}

TEST(InstallerGraphicsContextTest, RoundRectOutlineIsAntialiasedWithStraightEdges) {
  PenSurface surface;
  surface.Context().DrawRoundRect(10, 10, 30, 20, 6, kBlack, 0, 1.0f);
  // The top edge runs on row 10 between the corners, the left edge on column 10.
  EXPECT_EQ(surface.Rgb(20, 10), 0u);
  EXPECT_EQ(surface.Rgb(10, 20), 0u);
  // The bottom edge lies on row y + height = 30, whereas DrawRect's last row is y + height - 1.
  EXPECT_EQ(surface.Rgb(25, 30), 0u);
  EXPECT_EQ(surface.Rgb(10, 10), 0xffffffu);  // the corner is cut
  EXPECT_GT(surface.PartialPixels(0), 4);
}

TEST(InstallerGraphicsContextTest, InterfacePolylineAndSteppedLineDrawNothing) {
  PenSurface surface;
  // Calls made through the interface reach the installer's context, where these two leave the
  // surface blank; DrawLines and DrawLineAntialiased are the operations that do draw.
  VCtrl::IGraphicsContext& interface = surface.Context();
  const int32_t xs[] = {1, 30, 60};
  const int32_t ys[] = {1, 40, 1};
  interface.DrawPolyline(xs, ys, 3, kBlack, 0);
  interface.DrawLineSmooth(1, 1, 60, 40, kBlack, 0);
  EXPECT_EQ(surface.InkedPixels(), 0);
  // The context's own operation still draws the stepped line.
  surface.Context().DrawLineAntialiased(1, 1, 60, 40, kBlack, 0);
  // The line spans columns 1 to 60, so a count above 60 needs columns with more than one inked
  // pixel.
  EXPECT_GT(surface.InkedPixels(), 60);
}

TEST(InstallerGraphicsContextTest, PolygonFillSkipsNullArraysAndEmptyCounts) {
  PenSurface surface;
  const int32_t xs[] = {4, 40, 4};
  const int32_t ys[] = {4, 4, 30};
  surface.Context().FillPolygon(nullptr, ys, 3, kBlack);
  surface.Context().FillPolygon(xs, nullptr, 3, kBlack);
  surface.Context().FillPolygon(xs, ys, 0, kBlack);
  surface.Context().FillPolygon(xs, ys, -4, kBlack);
  EXPECT_EQ(surface.InkedPixels(), 0);
  // The same arrays with a usable count do fill, so the blank surface above came from the rejected
  // input. (10, 10) is inside the triangle; (35, 25) is beyond its slanted side.
  surface.Context().FillPolygon(xs, ys, 3, kBlack);
  EXPECT_EQ(surface.Rgb(10, 10), 0u);
  EXPECT_EQ(surface.Rgb(35, 25), 0xffffffu);
}

TEST(InstallerGraphicsContextTest, PointBufferGrowsToTheLargestCountAndIsReused) {
  PenSurface surface;
  InstallerGraphicsContext& gc = surface.Context();
  std::vector<int32_t> xs(200), ys(200);
  for (int32_t i = 0; i < 200; ++i) {
    xs[i] = i % 60;
    ys[i] = (i * 7) % 40;
  }
  gc.FillPolygon(xs.data(), ys.data(), 100, kBlack);
  EXPECT_EQ(gc.GetPointBufferSize(), 100);
  const void* buffer = gc.GetPointBufferAddress();
  // Ten points fit into the room for 100, so neither size nor address may change. Addresses are
  // compared only while the size stays the same, since growing may move the buffer.
  gc.DrawLines(xs.data(), ys.data(), 10, kBlack, 0, 1.0f);
  EXPECT_EQ(gc.GetPointBufferSize(), 100);
  EXPECT_EQ(gc.GetPointBufferAddress(), buffer);
  gc.FillPolygon(xs.data(), ys.data(), 200, kBlack);
  EXPECT_EQ(gc.GetPointBufferSize(), 200);
  // Each context keeps its own buffer.
  InstallerGraphicsContext other;
  EXPECT_EQ(other.GetPointBufferSize(), 0);
}

TEST(InstallerGraphicsContextTest, OriginIsAddedToEveryOperation) {
  PenSurface surface;
  surface.Context().SetOrigin(VCtrl::SPoint(20, 10));
  surface.Context().DrawRect(0, 0, 5, 5, kBlack, 0, 1.0f);
  const int32_t xs[] = {0, 10};
  const int32_t ys[] = {20, 20};
  surface.Context().DrawLines(xs, ys, 2, kBlack, 0, 1.0f);
  // With the origin at (20, 10) the 5 x 5 rectangle covers (20, 10) to (24, 14), and the line at y
  // 20 lands on row 30.
  EXPECT_EQ(surface.Rgb(20, 10), 0u);
  EXPECT_EQ(surface.Rgb(24, 14), 0u);
  EXPECT_EQ(surface.Rgb(25, 30), 0u);
}

TEST(InstallerGraphicsContextTest, ArcRunsClockwiseFromItsStartAngle) {
  PenSurface right;
  // A quarter from 0 degrees (3 o'clock) clockwise to 90 (6 o'clock): the lower right.
  right.Context().DrawArc(10, 4, 40, 40, 0.0f, 90.0f, kBlack, 0, 1.0f);
  int32_t lowerRight = 0, upperHalf = 0;
  for (int32_t y = 0; y < 48; ++y)
    for (int32_t x = 0; x < 64; ++x) {
      if (right.Rgb(x, y) == 0xffffff) continue;
      // The arc's box has its centre at (30, 24); the limits leave a pixel or two for the stroke.
      // A quarter drawn anticlockwise would fall in the upper half and fail.
      if (x >= 29 && y >= 23) ++lowerRight;
      if (y < 22) ++upperHalf;
    }
  EXPECT_GT(lowerRight, 20);
  EXPECT_EQ(upperHalf, 0);
}

TEST(InstallerGraphicsContextTest, UnusablePenWidthsDrawNothing) {
  PenSurface surface;
  // NaN is a case of its own because it compares false with everything, so a plain test for width
  // <= 0 lets it through. The huge width must be refused, not clamped, as a clamped pen would
  // still leave ink.
  for (const float width : {0.0f, -2.0f, std::nanf(""), 1e9f}) {
    surface.Context().DrawLine(1, 1, 40, 40, kBlack, 0, width);
    surface.Context().DrawEllipse(1, 1, 40, 40, kBlack, 0, width);
  }
  EXPECT_EQ(surface.InkedPixels(), 0);
}

}  // namespace
