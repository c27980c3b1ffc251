/*
 * Checks the motion of a dial that goes half of the remaining way to each value it is given and
 * sinks back by halves when left alone. Values go in through SetValueFloat, time passes through
 * the root, and the root's dirty count shows whether a move was large enough to be redrawn.
 */
#include "gui/toolkit/ctrl_dial.h"

#include <gtest/gtest.h>

#include <limits>

#include "gui/toolkit/control_test_support.h"
#include "gui/toolkit/test_root.h"

namespace {

using toolkittest::TestRoot;
using VCtrl::CtrlDial;
using VCtrl::SRect;

class DialTest : public toolkittest::ControlTest {
 protected:
  CtrlDial* Make(TestRoot& root) {
    auto* dial = new CtrlDial();
    dial->Create(1, SRect(10, 10, 50, 40), &root, nullptr);
    dial->Release();
    return dial;
  }
};

TEST_F(DialTest, ItEasesHalfWayTowardEachValue) {
  TestRoot root(100, 100);
  CtrlDial* dial = Make(root);
  // From 0 toward 1: 0.5, then 0.75, then 0.875.
  for (float expected : {0.5f, 0.75f, 0.875f}) {
    dial->SetValueFloat(2.0f);  // counts as 1
    EXPECT_EQ(dial->GetPosition(), expected);
  }
  dial->SetValueFloat(std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(dial->GetPosition(), 0.875f);
  dial->SetValueFloat(-1.0f);
  // A low value is not raised to 0: half of the way from 0.875 to -1 is 0.9375, which gives
  // -0.0625.
  EXPECT_EQ(dial->GetPosition(), 0.875f - 1.875f * 0.5f);  // below the 150-degree end
}

TEST_F(DialTest, LeftAloneItHalvesEveryTick) {
  TestRoot root(100, 100);
  CtrlDial* dial = Make(root);
  dial->SetValueFloat(1.0f);
  root.StartPendingTimers();
  // The single value took the dial to 0.5; each 100 ms tick then halves it.
  root.Advance(100);
  EXPECT_EQ(dial->GetPosition(), 0.25f);
  root.Advance(100);
  EXPECT_EQ(dial->GetPosition(), 0.125f);
}

TEST_F(DialTest, ItRedrawsOnlyPastTheRedrawDistance) {
  TestRoot root(100, 100);
  CtrlDial* dial = Make(root);
  dial->SetValueFloat(0.5f);
  root.Paint(true);
  EXPECT_EQ(dial->GetDrawnPosition(), 0.25f);
  // The needle at 0.25 (127.5 degrees) leans up and left from the fixed point (25, 32).
  int32_t left = 0;
  int32_t right = 0;
  for (int32_t y = 10; y < 50; ++y) {
    for (int32_t x = 10; x < 60; ++x) {
      const uint32_t pixel = root.Canvas().PixelAt(x, y);
      // Blended edge pixels of the needle count too, as long as green stays under 0xe0.
      const bool reddish = ((pixel >> 16) & 0xff) == 0xff && ((pixel >> 8) & 0xff) < 0xe0;
      if (!reddish) continue;
      (x < 10 + 25 ? left : right) += 1;
      EXPECT_LE(y, 10 + 32) << x;
    }
  }
  EXPECT_GT(left, 8);
  EXPECT_EQ(right, 0);

  dial->SetValueFloat(0.258f);  // moves 0.004
  EXPECT_EQ(root.Dirty().count, 0);
  // (0.254 + 0.3) / 2 = 0.277, now 0.027 away from the position drawn.
  dial->SetValueFloat(0.3f);
  EXPECT_EQ(root.Dirty().count, 1);
}

}  // namespace
