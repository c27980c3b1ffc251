/*
 * Checks a lamp that TurnOn sets to level 1 and that, with the animate option, loses a quarter of
 * a level on each tick of the root. Painting comes first in these tests, because a lamp begins to
 * follow the ticks when it is drawn. Levels are read directly, and through the canvas as a mix of
 * the off and on colours.
 */
#include "gui/toolkit/ctrl_indicator.h"

#include <gtest/gtest.h>

#include "gui/toolkit/control_test_support.h"
#include "gui/toolkit/test_root.h"

namespace {

using toolkittest::TestRoot;
using VCtrl::CtrlIndicator;
using VCtrl::CtrlIndicatorStyle;
using VCtrl::SRect;

class IndicatorTest : public toolkittest::ControlTest {
 protected:
  CtrlIndicator* Make(TestRoot& root, uint32_t options) {
    auto* style = new CtrlIndicatorStyle(options);
    style->Release();
    auto* lamp = new CtrlIndicator(style);
    lamp->Create(0, SRect(4, 4, 10, 10), &root, nullptr);
    lamp->Release();
    return lamp;
  }
};

TEST_F(IndicatorTest, ALampFadesOnlyOnceDrawnAndOnlyWithAnimate) {
  TestRoot root(20, 20);
  CtrlIndicator* lamp = Make(root, CtrlIndicatorStyle::kOptAnimate);
  lamp->TurnOn();
  root.AnimationTick();
  EXPECT_EQ(lamp->GetLevel(), 1.0f);  // not observing before the first drawing
  root.Paint(true);
  EXPECT_TRUE(lamp->IsObserving());
  const float expected[] = {0.75f, 0.5f, 0.25f, 0.0f};
  for (float level : expected) {
    // Cleared on each round, so the count of 1 belongs to this tick alone.
    root.Dirty().Clear();
    root.AnimationTick();
    EXPECT_EQ(lamp->GetLevel(), level);
    EXPECT_EQ(root.Dirty().count, 1);
  }
  root.Dirty().Clear();
  root.AnimationTick();
  EXPECT_EQ(root.Dirty().count, 0);  // settled

  CtrlIndicator* steady = Make(root, 0);
  root.Paint(true);
  steady->TurnOn();
  // Four ticks would take an animated lamp to 0; six leave this one at full level.
  for (int i = 0; i < 6; ++i) root.AnimationTick();
  EXPECT_EQ(steady->GetLevel(), 1.0f);
}

TEST_F(IndicatorTest, TurnOnRestartsTheFade) {
  TestRoot root(20, 20);
  CtrlIndicator* lamp = Make(root, CtrlIndicatorStyle::kOptAnimate);
  root.Paint(true);
  lamp->TurnOn();
  root.AnimationTick();
  root.AnimationTick();
  EXPECT_EQ(lamp->GetLevel(), 0.5f);
  // The fade starts again from 1, so the next tick gives 0.75; going on from 0.5 would give 0.25.
  lamp->TurnOn();
  root.AnimationTick();
  EXPECT_EQ(lamp->GetLevel(), 0.75f);
}

TEST_F(IndicatorTest, HalfALevelAveragesTheColours) {
  TestRoot root(20, 20);
  CtrlIndicator* lamp = Make(root, 0);
  auto rgb = [&] { return root.Canvas().PixelAt(8, 8) & 0xffffff; };
  root.Paint(true);
  EXPECT_EQ(rgb(), 0x808080u);
  lamp->TurnOn();
  root.Paint(true);
  EXPECT_EQ(rgb(), 0xff0000u);
  auto* half = new CtrlIndicatorStyle(CtrlIndicatorStyle::kOptAnimate);
  half->Release();
  // The lamp is still at level 1 when it gets the animated style. It has to be painted once more
  // before the ticks count, and two of them bring it to 0.5.
  lamp->SetStyle(half);
  root.Paint(true);
  root.AnimationTick();
  root.AnimationTick();  // 0.5
  root.Paint(true);
  const uint32_t pixel = rgb();
  // Off is (128, 128, 128) and on is (255, 0, 0), so halfway red is 191 and the other two are 64,
  // give or take 1 for rounding.
  EXPECT_NEAR(static_cast<int32_t>(pixel >> 16), (128 + 255) / 2, 1);
  EXPECT_NEAR(static_cast<int32_t>((pixel >> 8) & 0xff), 64, 1);
  EXPECT_NEAR(static_cast<int32_t>(pixel & 0xff), 64, 1);
}

}  // namespace
