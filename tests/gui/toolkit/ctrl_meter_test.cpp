/*
 * The tests check how a meter turns a value into a needle angle, an end point and pixels, and when
 * a new value is worth a redraw. Angles are computed by a static function, so they need no
 * control; the rest uses a meter under a test root.
 */
#include "gui/toolkit/ctrl_meter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "gui/toolkit/control_test_support.h"
#include "gui/toolkit/test_root.h"

namespace {

using toolkittest::TestRoot;
using VCtrl::CtrlMeter;
using VCtrl::SPoint;
using VCtrl::SRect;

class MeterTest : public toolkittest::ControlTest {};

// The angle falls evenly by 100.5 degrees over the range: 142.5 - 0.5 * 100.5 = 92.25. NeedleAngle
// returns radians, hence the conversion.
TEST_F(MeterTest, TheNeedleSweepsFrom142AndAHalfTo42Degrees) {
  const struct {
    float value;
    double degrees;
  } cases[] = {{0.0f, 142.5}, {0.5f, 92.25}, {1.0f, 42.0}};
  for (const auto& c : cases) {
    EXPECT_NEAR(CtrlMeter::NeedleAngle(c.value) * 180.0 / std::numbers::pi, c.degrees, 1e-4);
  }
}

TEST_F(MeterTest, SmallChangesDoNotRedrawAndValuesAreClamped) {
  TestRoot root(200, 100);
  auto* meter = new CtrlMeter();
  meter->Create(0, SRect(0, 0, 100, 40), &root, nullptr);
  meter->Release();
  meter->SetValueFloat(0.5f);
  root.Dirty().Clear();
  // A step of 0.0005 is dropped completely: the stored value stays 0.5, so the next value is
  // compared with 0.5 again. The step of 0.002 below is large enough.
  meter->SetValueFloat(0.5005f);
  EXPECT_EQ(root.Dirty().count, 0);
  EXPECT_EQ(meter->GetMeterValue(), 0.5f);
  meter->SetValueFloat(0.502f);
  EXPECT_EQ(root.Dirty().count, 1);
  EXPECT_EQ(meter->GetMeterValue(), 0.502f);
  meter->SetValueFloat(7.0f);
  EXPECT_EQ(meter->GetMeterValue(), 1.0f);
  // NaN fails every comparison, so it needs a rule of its own: it counts as 0.
  meter->SetValueFloat(std::nanf(""));
  EXPECT_EQ(meter->GetMeterValue(), 0.0f);
}

TEST_F(MeterTest, A100By40MeterHasANeedleOfLength20FromItsCentre) {
  TestRoot root(200, 100);
  auto* meter = new CtrlMeter();
  meter->Create(0, SRect(0, 0, 100, 40), &root, nullptr);
  meter->Release();
  meter->SetValueFloat(0.5f);  // 92.25 degrees: nearly straight up
  // (50 + trunc(20 cos a), 20 - trunc(20 sin a)) = (50 + 0, 20 - 19)
  EXPECT_EQ(meter->NeedleEnd(), SPoint(50, 1));
  root.Paint(true);
  EXPECT_EQ(root.Canvas().PixelAt(0, 0) & 0xffffff, 0u);   // the frame
  // Ten pixels above the centre the needle may be smoothed, so the test asks for a dark pixel and
  // not for pure black.
  EXPECT_LT(root.Canvas().PixelAt(50, 10) & 0xff, 0x80u);  // the needle
  EXPECT_EQ(root.Canvas().PixelAt(70, 10) & 0xffffff, 0xffffffu);
}

}  // namespace
