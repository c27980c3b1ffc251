#include "installer/ui/toolkit/progress_bar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "gui/toolkit/control_test_support.h"
#include "gui/toolkit/test_root.h"
#include "gui/toolkit/toolkit_test_support.h"
#include "gui/views/drawing_recorder.h"
#include "installer/ui/toolkit/graphics_context.h"
#include "platform/gui/canvas.h"

namespace {

using VCtrl::SRect;
using VCtrl::VProgressBar;
using VFoundation::VColour;
using viewtest::DrawingRecorder;
using Kind = viewtest::DrawingRecorder::Kind;

class ProgressBarTest : public toolkittest::ControlTest {
 protected:
  VProgressBar* Make(int32_t width, int32_t height) {
    auto* bar = new VProgressBar();
    bar->Create(1, SRect(0, 0, width, height), &m_root, nullptr);
    bar->Release();
    return bar;
  }
  // A bar of the size, colour and value drawn by the installer's context into an image.
  std::unique_ptr<platform::gui::Canvas> Render(int32_t width, int32_t height,
                                                const VColour& colour, float value) {
    VProgressBar* bar = Make(width, height);
    bar->SetColour(colour);
    bar->SetValue(value);
    auto canvas = platform::gui::Canvas::CreateImage(width, height, false);
    VCtrl::InstallerGraphicsContext context;
    context.SetDC(0, canvas.get());
    bar->Draw(&context);
    context.ReleaseDC();
    return canvas;
  }
  toolkittest::TestRoot m_root{300, 100};
};

TEST_F(ProgressBarTest, ValuesAreClampedToAPercentage) {
  VProgressBar* bar = Make(104, 20);
  EXPECT_EQ(bar->GetValue(), 0.0f);
  const struct {
    float in;
    float stored;
  } cases[] = {{-5.0f, 0.0f}, {150.0f, 100.0f}, {37.9f, 37.9f}, {std::nanf(""), 0.0f}};
  for (const auto& c : cases) {
    bar->SetValue(c.in);
    EXPECT_FLOAT_EQ(bar->GetValue(), c.stored) << c.in;
  }
  EXPECT_TRUE(bar->HasGradient());
}

TEST_F(ProgressBarTest, TheTextShowsTheTruncatedPercentage) {
  VProgressBar* bar = Make(104, 20);
  for (const auto& [value, text] : std::vector<std::pair<float, std::string>>{
           {37.9f, "37%"}, {0.0f, "0%"}, {100.0f, "100%"}, {0.5f, "0%"}}) {
    bar->SetValue(value);
    DrawingRecorder recorder;
    bar->Draw(&recorder);
    ASSERT_EQ(recorder.Texts().size(), 1u);
    EXPECT_EQ(recorder.Texts()[0], text) << value;
  }
}

TEST_F(ProgressBarTest, AtZeroOnlyTheBoxTheFrameAndTheTextAreDrawn) {
  VProgressBar* bar = Make(104, 20);
  DrawingRecorder recorder;
  bar->Draw(&recorder);
  ASSERT_EQ(recorder.Of(Kind::kFill).size(), 1u);
  ASSERT_EQ(recorder.Of(Kind::kFrame).size(), 1u);
  EXPECT_EQ(recorder.Of(Kind::kFrame)[0].w, 104);
  EXPECT_TRUE(recorder.Of(Kind::kLine).empty());
}

TEST_F(ProgressBarTest, TheGradientStepsTowardsWhiteThenBack) {
  // Height 24: half = 10; rows 2 to 20; red steps (255 - 55) / 10 = 20, green 0 (at 255),
  // blue (255 - 5) / 10 = 25.
  VProgressBar* bar = Make(104, 24);
  bar->SetColour(VColour(55, 255, 5, 255));
  bar->SetValue(50.0f);
  DrawingRecorder recorder;
  bar->Draw(&recorder);
  const auto lines = recorder.Of(Kind::kLine);
  ASSERT_EQ(lines.size(), 19u);
  // Bar width 50 x 0.01 x 100 = 50: every row from x 2 to 51.
  EXPECT_EQ(lines[0].x, 2);
  EXPECT_EQ(lines[0].w, 51);
  EXPECT_EQ(lines[0].y, 2);
  EXPECT_EQ(lines[18].y, 20);
  auto red = [&](size_t i) { return lines[i].colour.GetRed(); };
  EXPECT_EQ(red(0), 55);
  EXPECT_EQ(red(1), 75);
  EXPECT_EQ(lines[1].colour.GetBlue(), 30);
  EXPECT_EQ(lines[1].colour.GetGreen(), 255);
  // Raised after rows 2 to 9, lowered from row 10 on.
  EXPECT_EQ(red(8), 55 + 8 * 20);   // row 10
  EXPECT_EQ(red(9), 55 + 7 * 20);   // row 11
  EXPECT_EQ(red(18), 55 - 2 * 20);  // row 20
  // The bar's outline follows.
  const auto frames = recorder.Of(Kind::kFrame);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[1].x, 2);
  EXPECT_EQ(frames[1].w, 50);
  EXPECT_EQ(frames[1].h, 20);
}

TEST_F(ProgressBarTest, ADarkBarsLastRowsSaturateAtBlack) {
  VProgressBar* bar = Make(104, 24);
  bar->SetColour(VColour(0, 0, 0, 255));
  bar->SetValue(100.0f);
  DrawingRecorder recorder;
  bar->Draw(&recorder);
  const auto lines = recorder.Of(Kind::kLine);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().colour.GetRed(), 0);
  EXPECT_EQ(lines.back().w, 101);  // the bar's full width, 100, ends at x 101
}

TEST_F(ProgressBarTest, BarsUnderSixPixelsHighAreDrawnPlain) {
  for (const int32_t height : {5, 4, 1}) {
    VProgressBar* bar = Make(104, height);
    bar->SetColour(VColour(10, 20, 30, 255));
    bar->SetValue(60.0f);
    DrawingRecorder recorder;
    bar->Draw(&recorder);
    EXPECT_TRUE(recorder.Of(Kind::kLine).empty()) << height;
    const auto fills = recorder.Of(Kind::kFill);
    ASSERT_EQ(fills.size(), 2u) << height;
    EXPECT_EQ(fills[1].w, 60) << height;
    EXPECT_EQ(fills[1].colour.GetBlue(), 30) << height;
  }
}

TEST_F(ProgressBarTest, RendersIntoAnImageSurface) {
  const auto canvas = Render(104, 20, VColour(0, 0, 200, 255), 50.0f);
  auto rgb = [&](int32_t x, int32_t y) { return canvas->PixelAt(x, y) & 0xffffff; };
  EXPECT_EQ(rgb(0, 0), 0u);         // the frame
  EXPECT_EQ(rgb(1, 1), 0xffffffu);  // the white box
  EXPECT_EQ(rgb(2, 2), 0u);         // the bar's outline
  // Row 2 (the bar colour) lies under the outline; row 3 is one step lighter: half = 8,
  // steps 255 / 8 = 31 for red and green and 55 / 8 = 6 for blue.
  // (Sampled left of the percentage, which stands in the middle.)
  EXPECT_EQ(rgb(10, 3), 0x1f1fceu);
  EXPECT_EQ(rgb(10, 8), 0xbabaecu);   // six steps up
  EXPECT_EQ(rgb(90, 10), 0xffffffu);  // beyond the bar
}

// The percentage stands in the middle of the box, clear of the frame and of the bar's
// outline at its left.
TEST_F(ProgressBarTest, ThePercentageIsCentredClearOfTheFrame) {
  const auto canvas = Render(450, 18, VColour(127, 161, 208, 255), 65.0f);
  EXPECT_EQ(toolkittest::CountDarkPixels(*canvas, SRect(3, 4, 40, 10)), 0);
  EXPECT_GT(toolkittest::CountDarkPixels(*canvas, SRect(225 - 25, 2, 50, 14)), 10);
}

}  // namespace
