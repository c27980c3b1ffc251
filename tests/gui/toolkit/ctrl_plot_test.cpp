/*
 * The tests draw a plot into a recording context and check the polylines it asks for, without
 * looking at pixels. Source values give the x positions and each series gives the heights, both
 * scaled to the plot's size. Draw in the fixture builds everything for a single series and returns
 * the record, which stays usable after the plot is gone.
 */
#include "gui/toolkit/ctrl_plot.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/containers/float_vector.h"
#include "foundation/core/string.h"
#include "gui/toolkit/control_test_support.h"
#include "gui/toolkit/graphics_context.h"

namespace {

using VCtrl::CtrlPlot;
using VCtrl::SPoint;
using VCtrl::SRect;
using VFoundation::VColour;
using VFoundation::VFloatVector;
using VFoundation::VOwned;

// Records the smooth polylines drawn; everything else draws nothing.
class PolylineRecorder : public VCtrl::IGraphicsContext {
 public:
  // One call as it was made. The points are copied, so the record does not depend on the arrays
  // handed to the call.
  struct Line {
    std::vector<float> xs;
    std::vector<float> ys;
    float width;
    VColour colour;
  };
  void DrawPolylineSmooth(const float* xs, const float* ys, int32_t count, const VColour& colour,
                          int32_t, float width) override {
    m_lines.push_back(
        {std::vector<float>(xs, xs + count), std::vector<float>(ys, ys + count), width, colour});
  }
  State* GetState() override { return &m_state; }
  // The size comes back as the caller passed it in; nothing is measured.
  VCtrl::SSize& GetTextExtent(const char*, VCtrl::SSize& size) override { return size; }
  VCtrl::SSize& GetTextExtent(const VFoundation::VString&, VCtrl::SSize& size) override {
    return size;
  }
  // The result is a new object for the caller, so an empty string is made and not null.
  VFoundation::VString* AbbreviateText(const VFoundation::VString&, int32_t) override {
    return new VFoundation::VString();
  }

  std::vector<Line> m_lines;
  State m_state;
};

// The caller receives the creating reference, which the tests hand to a VOwned.
VFloatVector* Vector(std::vector<float> values) {
  auto* vector = new VFloatVector(static_cast<uint32_t>(values.size()));
  vector->SetValues(values.data(), static_cast<uint32_t>(values.size()));
  return vector;
}

class PlotTest : public toolkittest::ControlTest {
 protected:
  // A 100 x 100 plot over the source 0, 1/(n-1) ... 1 with one series, drawn.
  PolylineRecorder Draw(int32_t n, std::vector<float> series, float min = 0.0f, float max = 1.0f) {
    std::vector<float> xs(n);
    // A single point would divide by n - 1 = 0, so it is placed at 0.
    for (int32_t i = 0; i < n; ++i) xs[i] = n > 1 ? static_cast<float>(i) / (n - 1) : 0.0f;
    VOwned<VFloatVector> source(Vector(xs));
    VOwned<VFloatVector> values(Vector(std::move(series)));
    // The nearly transparent alpha of 10 is deliberate: the curve must be drawn opaque all the
    // same.
    VOwned<VColour> colour(new VColour(0, 200, 0, 10));
    VOwned<CtrlPlot> plot(new CtrlPlot());
    plot->SetRect(0, 0, 100, 100);
    plot->SetSource(source.get());
    plot->AddSeries(values.get(), colour.get());
    plot->SetValueRange(min, max);
    PolylineRecorder recorder;
    plot->Draw(&recorder);
    return recorder;
  }
};

// A run holds at most 256 points and the next begins at the last point of the one before, so that
// no gap opens. 300 points make runs of 256 and 300 - 255 = 45. Each run is drawn twice, a dark
// outline of width 4 and then the curve of width 2, which makes four lines. The outline's green is
// 200 * 0.7 = 140.
TEST_F(PlotTest, LongCurvesAreDrawnInJoinedRunsOutlineFirst) {
  const PolylineRecorder drawn = Draw(300, std::vector<float>(300, 0.5f));
  ASSERT_EQ(drawn.m_lines.size(), 4u);
  EXPECT_EQ(drawn.m_lines[0].xs.size(), 256u);
  EXPECT_EQ(drawn.m_lines[0].width, 4.0f);
  EXPECT_EQ(drawn.m_lines[1].width, 2.0f);
  EXPECT_EQ(drawn.m_lines[1].colour.GetAlpha(), 255);
  EXPECT_EQ(drawn.m_lines[0].colour.GetGreen(), 140);
  EXPECT_EQ(drawn.m_lines[2].xs.size(), 45u);
  EXPECT_EQ(drawn.m_lines[2].xs.front(), drawn.m_lines[0].xs.back());  // point 255 shared
  // A single point has nothing to connect to, so no line is drawn.
  EXPECT_TRUE(Draw(1, {0.5f}).m_lines.empty());
}

// Heights count from the bottom while y counts from the top: y = 100 * (1 - v), so 0.25 lies at 75
// and 1 at 0. The series is shorter than the source, and the missing value lands at 100. Index 1
// is the curve, as index 0 is its outline.
TEST_F(PlotTest, ValuesMapOntoTheHeight) {
  const PolylineRecorder drawn = Draw(3, {0.25f, 1.0f});  // the third value counts as 0
  ASSERT_EQ(drawn.m_lines.size(), 2u);
  EXPECT_EQ(drawn.m_lines[1].ys, (std::vector<float>{75.0f, 0.0f, 100.0f}));
  EXPECT_EQ(drawn.m_lines[1].xs, (std::vector<float>{0.0f, 50.0f, 100.0f}));
  // An empty range puts every value on the middle line.
  const PolylineRecorder flat = Draw(3, {0.25f, 1.0f, 7.0f}, 0.5f, 0.5f);
  ASSERT_EQ(flat.m_lines.size(), 2u);
  EXPECT_EQ(flat.m_lines[1].ys, (std::vector<float>{50.0f, 50.0f, 50.0f}));
}

// Without a colour the series is not added at all. The same vector may be added twice and then
// counts as two series.
TEST_F(PlotTest, SeriesNeedAColourAndPressesAreNotTaken) {
  VOwned<CtrlPlot> plot(new CtrlPlot());
  VOwned<VFloatVector> values(Vector({1.0f}));
  plot->AddSeries(values.get(), nullptr);
  EXPECT_EQ(plot->GetSeriesCount(), 0);
  VOwned<VColour> colour(new VColour());
  plot->AddSeries(values.get(), colour.get());
  plot->AddSeries(values.get(), colour.get());
  EXPECT_EQ(plot->GetSeriesCount(), 2);
  plot->ClearSeries();
  EXPECT_EQ(plot->GetSeriesCount(), 0);
  toolkittest::EventRecorder events;
  plot->SetListener(&events);
  // False means the press is not taken, yet the listener is still told of it.
  EXPECT_FALSE(plot->OnMouseDown(SPoint(3, 4), 0));
  EXPECT_EQ(events.Types(), std::vector<int32_t>{VCtrl::CtrlEvent::kMouseDown});
}

}  // namespace
