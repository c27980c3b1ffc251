/*
 * Draws into small in-memory surfaces and checks the pixels that come out: rectangles, image
 * frames, images, smooth lines, arcs and text. Most tests make a fresh white surface, draw through
 * its context, then compare single pixels, the count of one colour, or the bounds of everything
 * inked. Some layout helpers, such as those for frame borders, polyline chunks and arc end points,
 * are also called directly, so their numbers are checked apart from the drawing.
 */
#include "gui/toolkit/graphics_context.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>

#include "foundation/core/exception.h"
#include "foundation/core/string.h"
#include "gui/toolkit/font.h"
#include "gui/toolkit/toolkit_test_support.h"

namespace {

using toolkittest::MakeImage;
using toolkittest::SolidImage;
using toolkittest::Surface;
using VCtrl::SRect;
using VFoundation::VColour;
using VFoundation::VImage;
using VFoundation::VOwned;
using VFoundation::VString;

// These are 0xRRGGBB values without alpha, as the surface reports them. The image makers below
// take 0xAARRGGBB, so an opaque red there is 0xffff0000.
constexpr uint32_t kWhite = 0xffffff;
constexpr uint32_t kRed = 0xff0000;
constexpr uint32_t kGreen = 0x00ff00;
constexpr uint32_t kBlue = 0x0000ff;
constexpr uint32_t kYellow = 0xffff00;
constexpr uint32_t kMagenta = 0xff00ff;

class GraphicsContextTest : public ::testing::Test {
 protected:
  // Fixes the faces that count as installed, so text tests do not depend on which fonts the
  // machine lists.
  toolkittest::FaceList m_faces{{"Arial", "Liberation Sans", "Verdana"}};
};

// Red, green, blue and yellow quarters, split at 8.
VImage* QuarterImage() {
  return MakeImage(16, 16, false, [](int32_t x, int32_t y) -> uint32_t {
    if (y < 8) return x < 8 ? 0xffff0000 : 0xff00ff00;
    return x < 8 ? 0xff0000ff : 0xffffff00;
  });
}

TEST_F(GraphicsContextTest, RectanglesCoverExactlyTheirPixels) {
  const VColour black(0, 0, 0);
  // The lambdas capture nothing, so they convert to plain function pointers. FillRectCorners
  // includes the right column but not the bottom row: 1 to 3 gives 3 columns and 2 rows, 6 pixels.
  // FrameRectCorners excludes both: 2,2 to 5,6 is 3 by 4, whose outline is 2 * (3 + 4) - 4 = 10
  // pixels.
  const struct {
    const char* what;
    void (*draw)(VCtrl::GraphicsContext&, const VColour&);
    int32_t inked;
    SRect bounds;
  } cases[] = {
      {"fill corners 1,1,3,3 is 3 wide and 2 high",
       [](VCtrl::GraphicsContext& gc, const VColour& c) { gc.FillRectCorners(1, 1, 3, 3, c); }, 6,
       SRect(1, 1, 3, 2)},
      {"frame 0,0,10,10 covers 0..9",
       [](VCtrl::GraphicsContext& gc, const VColour& c) { gc.FrameRect(0, 0, 10, 10, c, 0); }, 36,
       SRect(0, 0, 10, 10)},
      {"frame corners",
       [](VCtrl::GraphicsContext& gc, const VColour& c) { gc.FrameRectCorners(2, 2, 5, 6, c, 0); },
       10, SRect(2, 2, 3, 4)},
      {"fill of a rectangle object",
       [](VCtrl::GraphicsContext& gc, const VColour& c) { gc.FillRect(SRect(4, 5, 2, 2), c); }, 4,
       SRect(4, 5, 2, 2)},
      {"negative sizes draw nothing",
       [](VCtrl::GraphicsContext& gc, const VColour& c) { gc.FillRect(5, 5, -3, 4, c); }, 0,
       SRect()},
  };
  for (const auto& c : cases) {
    // A new surface for each case keeps earlier ink out of the count and the bounds.
    Surface surface(16, 16);
    c.draw(surface.Context(), black);
    EXPECT_EQ(surface.CountRgb(0), c.inked) << c.what;
    EXPECT_EQ(surface.InkBounds(), c.bounds) << c.what;
  }
  Surface transparent(16, 16);
  // The fourth component is alpha; at 0 neither a fill nor a frame may leave ink.
  const VColour invisible(0, 0, 0, 0);
  transparent.Context().FillRect(0, 0, 16, 16, invisible);
  transparent.Context().FrameRect(0, 0, 16, 16, invisible, 0);
  EXPECT_EQ(transparent.InkBounds(), SRect());
}

TEST_F(GraphicsContextTest, TheOriginMovesEveryOperation) {
  Surface surface(20, 20);
  // The fill lands on 5..6 by 7..8 and the pixel at 3,3 lands on 8,10. Together they span 5..8 by
  // 7..10, a 4 by 4 box.
  surface.Context().SetOrigin(VCtrl::SPoint(5, 7));
  surface.Context().FillRect(0, 0, 2, 2, VColour(0, 0, 0));
  surface.Context().SetPixel(3, 3, VColour(0, 0, 0));
  EXPECT_EQ(surface.InkBounds(), SRect(5, 7, 4, 4));
}

TEST_F(GraphicsContextTest, ImageFrameBordersFollowTheImageAndRectangle) {
  // The image is 16 by 16. In a 10 by 10 rectangle a border of 8 is cut to half the rectangle, 5.
  // A border of 12 is cut by the image to 8 and 7, which leaves one middle column and row for
  // tiling, and a centre of 20 - 8 - 7 = 5. Width and height are limited separately, as the 40 by
  // 10 row shows.
  const struct {
    SRect rect;
    int32_t border, left, right, top, bottom;
    SRect centre;
  } cases[] = {
      {SRect(0, 0, 10, 10), 8, 5, 5, 5, 5, SRect(5, 5, 0, 0)},
      {SRect(0, 0, 20, 20), 12, 8, 7, 8, 7, SRect(8, 8, 5, 5)},
      {SRect(3, 4, 40, 30), 4, 4, 4, 4, 4, SRect(7, 8, 32, 22)},
      {SRect(0, 0, 40, 10), 6, 6, 6, 5, 5, SRect(6, 5, 28, 0)},
  };
  for (const auto& c : cases) {
    const auto layout = VCtrl::LayOutImageFrame(16, 16, c.rect, c.border);
    EXPECT_EQ(layout.left, c.left) << c.rect.width;
    EXPECT_EQ(layout.right, c.right) << c.rect.width;
    EXPECT_EQ(layout.top, c.top) << c.rect.width;
    EXPECT_EQ(layout.bottom, c.bottom) << c.rect.width;
    EXPECT_EQ(layout.centre, c.centre) << c.rect.width;
  }
}

TEST_F(GraphicsContextTest, ImageFramesCopyCornersTileEdgesAndFillTheCentre) {
  VOwned<VImage> image(QuarterImage());
  // Magenta does not occur in the image, so counting it gives exactly the area filled as the
  // centre, 5 * 5 = 25 here.
  const VColour fill(255, 0, 255);
  {
    Surface surface(20, 20);
    surface.Context().DrawImageFrame(image.get(), fill, SRect(0, 0, 20, 20), 12);
    EXPECT_EQ(surface.Rgb(0, 0), kRed);
    EXPECT_EQ(surface.Rgb(19, 0), kGreen);
    EXPECT_EQ(surface.Rgb(0, 19), kBlue);
    EXPECT_EQ(surface.Rgb(19, 19), kYellow);
    EXPECT_EQ(surface.Rgb(10, 0), kGreen);  // top edge tiled from the middle column
    EXPECT_EQ(surface.CountRgb(kMagenta), 25);
    EXPECT_EQ(surface.Rgb(10, 10), kMagenta);
    EXPECT_EQ(surface.CountRgb(kWhite), 0);
  }
  {
    // The borders shrink to 5 on each side, so the four corners meet and no room is left for edges
    // or a centre.
    Surface surface(10, 10);
    surface.Context().DrawImageFrame(image.get(), fill, SRect(0, 0, 10, 10), 8);
    EXPECT_EQ(surface.Rgb(4, 4), kRed);
    EXPECT_EQ(surface.Rgb(5, 4), kGreen);
    EXPECT_EQ(surface.Rgb(4, 5), kBlue);
    EXPECT_EQ(surface.Rgb(5, 5), kYellow);
    EXPECT_EQ(surface.CountRgb(kMagenta), 0);
  }
  {
    Surface surface(20, 20);
    // The dirty rectangle selects whole parts and does not clip: the centre it touches is filled
    // in full, all 25 pixels, while corners and edges are skipped.
    surface.Context().SetLocalDirtyRect(SRect(9, 9, 2, 2));  // inside the centre
    surface.Context().DrawImageFrame(image.get(), fill, SRect(0, 0, 20, 20), 12);
    EXPECT_EQ(surface.CountRgb(kMagenta), 25);
    EXPECT_EQ(surface.InkBounds(), SRect(8, 8, 5, 5));
  }
}

TEST_F(GraphicsContextTest, AlphaIsClampedAndPerPixelAlphaBlends) {
  VOwned<VImage> red(SolidImage(4, 4, 0xffff0000));
  const struct {
    float alpha;
    uint32_t rgb;
  } cases[] = {{1.5f, kRed}, {1.0f, kRed}, {-1.0f, kWhite}, {0.0f, kWhite}, {NAN, kWhite}};
  // Values above 1 draw opaque and negative ones draw nothing. NaN compares false with everything,
  // so it needs its own row; it must count as 0.
  for (const auto& c : cases) {
    Surface surface(4, 4);
    surface.Context().DrawImageAlpha(red.get(), 0, 0, 4, 4, 0, 0, 4, 4, c.alpha);
    EXPECT_EQ(surface.Rgb(2, 2), c.rgb) << c.alpha;
  }
  // Alpha 0x80 is 128 of 255. Red over white keeps the red channel at 255, while green and blue
  // fall to about 255 - 128 = 127; the tolerance of 1 allows for rounding.
  VOwned<VImage> halfRed(SolidImage(4, 4, 0x80ff0000, true));
  Surface surface(4, 4);
  surface.Context().DrawImage(halfRed.get(), 0, 0);
  const uint32_t pixel = surface.Rgb(1, 1);
  EXPECT_EQ(pixel >> 16, 0xffu);
  EXPECT_NEAR((pixel >> 8) & 0xff, 127, 1);
  EXPECT_NEAR(pixel & 0xff, 127, 1);
}

TEST_F(GraphicsContextTest, ImagesDrawOnlyWhatLiesInside) {
  VOwned<VImage> red(SolidImage(4, 4, 0xffff0000));
  VOwned<VImage> empty(new VImage());
  Surface surface(8, 8);
  auto& gc = surface.Context();
  gc.DrawImage(empty.get(), 0, 0);
  gc.DrawImage(nullptr, 0, 0);
  // A negative target width here, or a negative source height in the next call, draws nothing and
  // is not treated as mirroring.
  gc.DrawImage(red.get(), 0, 0, -4, 4, 0, 0, 4, 4);
  gc.DrawImage(red.get(), 0, 0, 4, 4, 0, 0, 4, -4);
  EXPECT_EQ(surface.InkBounds(), SRect());
  // Only 2 by 2 of the source remains, and the target shrinks with it instead of being stretched
  // to 4 by 4, hence 4 red pixels.
  gc.DrawImage(red.get(), 0, 0, 4, 4, 2, 2, 4, 4);  // half the source lies outside
  EXPECT_EQ(surface.CountRgb(kRed), 4);
  EXPECT_EQ(surface.InkBounds(), SRect(0, 0, 2, 2));
  gc.DrawImage(red.get(), 4, 4, 4, 4, -10, -10, 4, 4);  // wholly outside
  EXPECT_EQ(surface.CountRgb(kRed), 4);
}

TEST_F(GraphicsContextTest, ImagesAreConvertedOnceAndKeyedCopiesDropTheKey) {
  // Even columns are blue and odd ones magenta, the colour used as the key further down.
  VOwned<VImage> image(MakeImage(
      4, 1, false, [](int32_t x, int32_t) -> uint32_t { return x % 2 ? 0xffff00ff : 0xff0000ff; }));
  Surface surface(8, 8);
  surface.Context().DrawImage(image.get(), 0, 0);
  void* cache = image->GetBitmap()->GetDrawCache();
  ASSERT_NE(cache, nullptr);
  // Repeated drawing must reuse the converted bitmap, so the cache pointer has to stay the same
  // through all ten calls.
  for (int i = 0; i < 10; ++i) surface.Context().DrawImage(image.get(), 0, 2);
  EXPECT_EQ(image->GetBitmap()->GetDrawCache(), cache);
  // This goes to row 4, which the earlier draws at rows 0 and 2 did not touch, so a white pixel
  // there means the key was skipped.
  surface.Context().DrawImageTransparent(image.get(), 0, 4, 4, 1, 0, 0, VColour(255, 0, 255));
  EXPECT_EQ(surface.Rgb(0, 4), kBlue);
  EXPECT_EQ(surface.Rgb(1, 4), kWhite);
  EXPECT_EQ(surface.Rgb(2, 4), kBlue);
  EXPECT_EQ(surface.Rgb(3, 4), kWhite);
}

TEST_F(GraphicsContextTest, SmoothLinesBlendExactPixelValues) {
  struct Pixel {
    int32_t x, y;
    uint32_t grey;
  };
  // Each row lists some expected greys and the total number of pixels changed. The steep line inks
  // rows 2 to 5 with three pixels each, 12 in all; row 6, the end, stays white. The shallow line
  // drops half a pixel per column: odd columns fall between two rows and get two black pixels,
  // even ones get three, so 3 + 2 + 3 + 2 = 10.
  const struct {
    const char* what;
    int32_t x1, y1, x2, y2;
    std::vector<Pixel> pixels;
    int32_t touched;
  } cases[] = {
      {"steep, downwards",
       10,
       2,
       10,
       6,
       {{10, 2, 0}, {11, 2, 127}, {9, 2, 128}, {10, 5, 0}, {10, 6, 255}, {10, 1, 255}},
       12},
      {"steep, upwards walks from the upper end", 10, 6, 10, 2, {{10, 2, 0}, {10, 6, 255}}, 12},
      {"shallow",
       10,
       10,
       14,
       12,
       {{10, 10, 0},
        {10, 11, 127},
        {10, 9, 128},
        {11, 11, 0},
        {11, 10, 0},
        {11, 12, 255},
        {12, 11, 0},
        {12, 12, 127},
        {12, 10, 128},
        {13, 12, 0},
        {13, 11, 0},
        {14, 12, 255}},
       10},
      {"zero length", 5, 5, 5, 5, {{5, 5, 255}}, 0},
  };
  for (const auto& c : cases) {
    Surface surface(20, 20);
    surface.Context().DrawLineSmooth(c.x1, c.y1, c.x2, c.y2, VColour(0, 0, 0), 0);
    for (const Pixel& p : c.pixels) {
      // Multiplying by 0x010101 copies the grey into all three channels, so 127 becomes 0x7f7f7f.
      EXPECT_EQ(surface.Rgb(p.x, p.y), p.grey * 0x010101u) << c.what << " at " << p.x << "," << p.y;
    }
    // The surface has 20 * 20 = 400 pixels; whatever is no longer white was touched.
    EXPECT_EQ(400 - surface.CountRgb(kWhite), c.touched) << c.what;
  }
}

TEST_F(GraphicsContextTest, SmoothPolylinesGoInJoinedChunks) {
  using Chunks = std::vector<std::pair<int32_t, int32_t>>;
  // Each pair is a first point and a count. A chunk holds up to 256 points and the next starts at
  // the last point of the one before, so 300 points give 0..255 and 255..299. One point makes no
  // line and gives no chunk.
  EXPECT_EQ(VCtrl::SmoothPolylineChunks(300), (Chunks{{0, 256}, {255, 45}}));
  EXPECT_EQ(VCtrl::SmoothPolylineChunks(256), (Chunks{{0, 256}}));
  EXPECT_EQ(VCtrl::SmoothPolylineChunks(257), (Chunks{{0, 256}, {255, 2}}));
  EXPECT_EQ(VCtrl::SmoothPolylineChunks(2), (Chunks{{0, 2}}));
  EXPECT_TRUE(VCtrl::SmoothPolylineChunks(1).empty());
  // A long horizontal polyline has no gap where the chunks meet.
  std::vector<float> xs(300), ys(300, 5.0f);
  // At 0.2 pixels a point the line ends at 59.8 and the chunks join at point 255, x = 51, which is
  // inside the columns checked below.
  for (int i = 0; i < 300; ++i) xs[i] = static_cast<float>(i) * 0.2f;
  Surface surface(70, 10);
  surface.Context().DrawPolylineSmooth(xs.data(), ys.data(), 300, VColour(0, 0, 0), 0, 1.0f);
  for (int32_t x = 2; x < 58; ++x) EXPECT_LT(surface.Rgb(x, 5) & 0xff, 128u) << x;
}

TEST_F(GraphicsContextTest, NullOrEmptyInputDrawsNothing) {
  Surface surface(20, 20);
  auto& gc = surface.Context();
  const int32_t xs[] = {0, 10, 10};
  const int32_t ys[] = {0, 0, 10};
  const VColour black(0, 0, 0);
  gc.DrawPolyline(nullptr, ys, 3, black, 0);
  gc.DrawPolyline(xs, ys, 0, black, 0);
  gc.FillPolygon(xs, nullptr, 3, black);
  gc.DrawPolylineSmooth(nullptr, nullptr, 5, black, 0, 1);
  gc.DrawText(0, 0, nullptr, black);
  gc.DrawText(0, 0, "", black);
  gc.DrawTextCentred(0, 0, 20, 20, nullptr, black);
  gc.DrawTextOpaque(0, 0, nullptr, black);
  gc.DrawText(0, 0, nullptr, black, SRect(0, 0, 20, 20));
  EXPECT_EQ(surface.InkBounds(), SRect());
  // The same points and colour do draw once the input is complete, which shows that the calls
  // above were stopped by their null or empty arguments.
  gc.FillPolygon(xs, ys, 3, black);
  EXPECT_GT(surface.CountRgb(0), 20);
}

TEST_F(GraphicsContextTest, SaveAndRestoreStopAt32Levels) {
  Surface surface(10, 10);
  auto& gc = surface.Context();
  // The 33rd Save still answers true but does not deepen the stack, so callers cannot tell from
  // the result that the limit was reached.
  for (int i = 0; i < 33; ++i) EXPECT_TRUE(gc.Save());
  EXPECT_EQ(gc.GetSaveDepth(), 32);
  gc.ClipRect(0, 0, 1, 1);
  // One Restore more than there are levels is harmless: it answers true and the depth stays at 0.
  for (int i = 0; i < 33; ++i) EXPECT_TRUE(gc.Restore());
  EXPECT_EQ(gc.GetSaveDepth(), 0);
  gc.FillRect(0, 0, 10, 10, VColour(0, 0, 0));
  EXPECT_EQ(surface.CountRgb(0), 100);  // the clip went with the saved state
}

TEST_F(GraphicsContextTest, ArcsUseTheHalfWidthOnTheXAxis) {
  const float kQuarter = static_cast<float>(M_PI / 4);
  const struct {
    int32_t w, h;
    float angle;
    VCtrl::SPoint point;
  } cases[] = {
      {40, 40, 0.0f, {40, 20}},  // circles: as before
      {40, 40, kQuarter, {34, 5}},
      {40, 20, 0.0f, {40, 10}},  // ellipses: right at the ends of both axes
      {40, 20, static_cast<float>(M_PI), {0, 10}},
      {40, 20, kQuarter, {34, 2}},
  };
  for (const auto& c : cases) {
    const auto [start, end] = VCtrl::ArcEndPoints(0, 0, c.w, c.h, c.angle, c.angle);
    EXPECT_EQ(start, c.point) << c.w << "x" << c.h << " " << c.angle;
    EXPECT_EQ(end, c.point);
  }
  // The lower half of a wide ellipse: ink reaches both ends and the bottom, not the top.
  Surface surface(50, 30);
  surface.Context().DrawArc(0, 0, 40, 20, 0.0f, static_cast<float>(M_PI), VColour(0, 0, 0), 0);
  // Angles 0 and pi are the two ends of the horizontal axis at y = 10, so ink above row 9 would
  // mean the wrong half was drawn.
  const SRect ink = surface.InkBounds();
  EXPECT_LE(ink.x, 1);
  EXPECT_GE(ink.Right(), 39);
  EXPECT_GE(ink.Bottom(), 19);
  EXPECT_GE(ink.y, 9);
}

TEST_F(GraphicsContextTest, TextIsCentredMeasuredAndCut) {
  Surface surface(120, 40);
  auto& gc = surface.Context();
  VCtrl::SSize size;
  gc.GetTextExtent("Cutoff", size);
  EXPECT_NEAR(size.height, 14, 1);
  EXPECT_GT(size.width, 20);
  gc.DrawTextCentred(0, 0, 120, 40, "Cutoff", VColour(0, 0, 0));
  const SRect ink = surface.InkBounds();
  ASSERT_GT(ink.width, 0);
  // Ink rather than the measured box is compared with the middle of the surface, so the tolerances
  // leave room for the shapes of the glyphs.
  EXPECT_NEAR(ink.x + ink.width / 2.0, 60, 2);
  EXPECT_NEAR(ink.y + ink.height / 2.0, 20, 3);
  EXPECT_LE(ink.width, size.width + 2);  // glyphs may overhang their advance a little

  Surface clipped(120, 40);
  // The clip rectangle runs from x = 10 to 40 and the text is longer than that, so both sides must
  // be cut.
  clipped.Context().DrawText(0, 0, "Resonance Resonance", VColour(0, 0, 0), SRect(10, 5, 30, 20));
  const SRect cut = clipped.InkBounds();
  EXPECT_GE(cut.x, 10);
  EXPECT_LE(cut.Right(), 40);

  Surface invalid(120, 40);
  // The two bytes are not valid UTF-8; the text must still leave ink. The space after the second
  // escape is needed, because the b that follows would otherwise be read as another hex digit.
  invalid.Context().DrawText(2, 2, "bad \xFF\xFE bytes", VColour(0, 0, 0));
  EXPECT_GT(invalid.InkBounds().width, 0);

  const std::string megabyte(1 << 20, 'w');
  const std::string limit(4096, 'w');
  VCtrl::SSize huge;
  VCtrl::SSize capped;
  const auto start = std::chrono::steady_clock::now();
  gc.GetTextExtent(megabyte.c_str(), huge);
  gc.DrawText(0, 0, megabyte.c_str(), VColour(0, 0, 0));
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 2.0);
  // Equal sizes show that text is measured only up to 4096 characters, which is also what keeps
  // the megabyte string within the time allowed.
  EXPECT_EQ(huge, gc.GetTextExtent(limit.c_str(), capped));
}

// Every glyph one pixel wide: widths are character counts.
VApplication::VBitmapFont* UnitFont(VImage* glyphs) {
  // The caller owns the font returned. Glyph c is taken from column c - 32, so the image must be
  // at least 95 columns wide for characters 32 to 126.
  auto* font = new VApplication::VBitmapFont();
  font->SetGlyphImage(glyphs);
  font->SetCharacterRange(32, 126);
  for (int c = 32; c <= 126; ++c) font->SetGlyph(static_cast<uint8_t>(c), c - 32, 1);
  return font;
}

TEST_F(GraphicsContextTest, AbbreviationRemovesLowerCaseLettersStageByStage) {
  VOwned<VImage> glyphs(SolidImage(95, 14, 0xff000000));
  VOwned<VApplication::VBitmapFont> font(UnitFont(glyphs.get()));
  Surface surface(10, 10);
  surface.Context().SetFont(font.get());
  // With one pixel per character, a text that already fits gives an empty result: 16 characters in
  // 16. Then spaces go (15), lower-case vowels (10), and further letters such as q, y, f and c.
  // Capitals are never dropped in these rows, and the result may stay wider than asked: "CtFrn" is
  // 5 wide for a limit of 1.
  const struct {
    const char* text;
    int32_t width;
    const char* result;
  } cases[] = {
      {"Cutoff Frequency", 16, ""},           {"Cutoff Frequency", 15, "CutoffFrequency"},
      {"Cutoff Frequency", 10, "CtffFrqncy"}, {"Cutoff Frequency", 9, "CtffFrncy"},
      {"Cutoff Frequency", 8, "CtffFrnc"},    {"Cutoff Frequency", 6, "CtFrnc"},
      {"Cutoff Frequency", 1, "CtFrn"},       {"AEIOU QXZ aeiou", 2, "AEIOUQXZ"},
  };
  for (const auto& c : cases) {
    VOwned<VString> result(surface.Context().AbbreviateText(VString(c.text), c.width));
    EXPECT_STREQ(result->CString(), c.result) << c.text << " in " << c.width;
  }
}

TEST_F(GraphicsContextTest, BitmapFontsDrawGlyphsFromTheirImage) {
  // Glyph 'A' is two black columns, the space two grey ones.
  VOwned<VImage> glyphs(MakeImage(4, 14, false, [](int32_t x, int32_t) -> uint32_t {
    return x < 2 ? 0xff000000 : 0xff808080;
  }));
  VOwned<VApplication::VBitmapFont> font(new VApplication::VBitmapFont());
  font->SetGlyphImage(glyphs.get());
  font->SetCharacterRange('A', 'A');
  font->SetGlyph('A', 0, 2);
  font->SetGlyph(' ', 2, 2);
  Surface surface(20, 20);
  surface.Context().SetFont(font.get());
  // From x = 3 the two A glyphs cover columns 3..4 and 7..8 with the grey space between them, 6
  // columns in all. The red passed here does not show, because the pixels come from the glyph
  // image.
  surface.Context().DrawText(3, 1, "AzA", VColour(255, 0, 0));  // 'z' is drawn as the space
  EXPECT_EQ(surface.Rgb(3, 1), 0u);
  EXPECT_EQ(surface.Rgb(5, 1), 0x808080u);
  EXPECT_EQ(surface.Rgb(7, 14), 0u);
  EXPECT_EQ(surface.InkBounds(), SRect(3, 1, 6, 14));
  VCtrl::SSize size;
  // Measuring is stricter than drawing: it throws for 'z', which has no glyph, where DrawText put
  // the space instead.
  EXPECT_THROW(surface.Context().GetTextExtent("AzA", size), VFoundation::VException);
  // Centring measures the text; a character without a glyph must not break the drawing.
  EXPECT_NO_THROW(surface.Context().DrawTextCentred(0, 0, 20, 20, "AzA", VColour(0, 0, 0)));
  // With known characters only, the extent is 2 * 2 = 4 wide and 14 high, the height of the glyph
  // image.
  EXPECT_EQ(surface.Context().GetTextExtent("AA", size), VCtrl::SSize(4, 14));
}

}  // namespace
