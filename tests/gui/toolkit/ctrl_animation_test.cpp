/*
 * Steps an animated button and a free-running strip animation on a clock the test moves by hand,
 * and compares the frame or value after each step. Make hangs a button with an 8-frame strip under
 * the test's root; Walk then advances that root 25 ms at a time and collects the frames.
 * AnimationTick starts a pending timer, so it comes before the first Advance.
 */
#include "gui/toolkit/ctrl_animation.h"

#include <gtest/gtest.h>

#include <vector>

#include "gui/toolkit/control_test_support.h"
#include "gui/toolkit/test_root.h"

namespace {

using toolkittest::EventRecorder;
using toolkittest::TestRoot;
using VCtrl::CtrlAnimatedButton;
using VCtrl::CtrlAnimatedButtonStyle;
using VCtrl::CtrlAnimation;
using VCtrl::CtrlEvent;
using VCtrl::CtrlKnobStyle;
using VCtrl::SPoint;
using VCtrl::SRect;
using VFoundation::VOwned;

// Frame k of an 8-frame strip of 20 x 20 frames is the colour (k * 30, 10, 10).
VFoundation::VImage* Strip() {
  // The integer division comes first, so the 20 rows of a frame share one red value: row 145 gives
  // 145 / 20 * 30 = 7 * 30 = 210.
  return toolkittest::MakeImage(20, 160, false, [](int32_t, int32_t y) {
    return 0xff000000u | (static_cast<uint32_t>(y / 20 * 30) << 16) | 0x0a0a;
  });
}

class AnimationTest : public toolkittest::ControlTest {
 protected:
  // The creating reference is dropped once Create has put the button under the root, so the
  // returned pointer must not be used after the root is gone.
  CtrlAnimatedButton* Make(TestRoot& root, uint32_t options) {
    m_strip.reset(Strip());
    auto* style = new CtrlAnimatedButtonStyle(m_strip.get(), options);
    style->Release();
    auto* button = new CtrlAnimatedButton(style);
    button->Create(0, SRect(0, 0, 20, 20), &root, &m_events);
    button->Release();
    return button;
  }
  // The frames shown at each 25 ms step until the walk ends (at most 12 steps).
  std::vector<int32_t> Walk(TestRoot& root, CtrlAnimatedButton* button) {
    std::vector<int32_t> frames;
    root.AnimationTick();  // starts the pending timer
    // The cap ends the loop even if the button never reaches its target; the caller's comparison
    // then fails instead of the test hanging.
    for (int i = 0; i < 12 && button->GetCurrentFrame() != button->GetTargetFrame(); ++i) {
      root.Advance(25);
      frames.push_back(button->GetCurrentFrame());
    }
    return frames;
  }
  VOwned<VFoundation::VImage> m_strip;
  EventRecorder m_events;
};

TEST_F(AnimationTest, AMomentaryButtonJumpsOnAndWalksBackOff) {
  TestRoot root(40, 40);
  CtrlAnimatedButton* button = Make(
      root, CtrlAnimatedButtonStyle::kOptMomentary | CtrlAnimatedButtonStyle::kOptAnimateTowardOff);
  EXPECT_EQ(button->GetFrameCount(), 8);
  button->OnMouseDown(SPoint(5, 5), 0);
  EXPECT_EQ(button->GetCurrentFrame(), 7);
  root.Paint(true);
  EXPECT_EQ(root.Canvas().PixelAt(5, 5) & 0xffffff, 0xd20a0au);  // frame 7: 210
  button->OnMouseUp(SPoint(5, 5), 0);
  EXPECT_EQ(button->GetCurrentFrame(), 6);  // the release takes the first step
  // Frame 6 was reached before Walk began, so the list starts at 5.
  EXPECT_EQ(Walk(root, button), (std::vector<int32_t>{5, 4, 3, 2, 1, 0}));
  EXPECT_EQ(m_events.Types(), (std::vector<int32_t>{CtrlEvent::kMouseDown, CtrlEvent::kValueChanged,
                                                    CtrlEvent::kMouseUp}));
}

TEST_F(AnimationTest, WalksGoBothWaysAndReverseMidWay) {
  TestRoot root(40, 40);
  CtrlAnimatedButton* button = Make(root, CtrlAnimatedButtonStyle::kOptAnimateTowardOn |
                                              CtrlAnimatedButtonStyle::kOptAnimateTowardOff);
  m_events.Clear();
  button->OnMouseDown(SPoint(5, 5), 0);  // a toggle: 1 then 9
  EXPECT_EQ(m_events.Types(),
            (std::vector<int32_t>{CtrlEvent::kMouseDown, CtrlEvent::kValueChanged}));
  EXPECT_EQ(button->GetCurrentFrame(), 1);
  button->OnMouseUp(SPoint(5, 5), 0);
  root.AnimationTick();
  root.Advance(50);
  EXPECT_EQ(button->GetCurrentFrame(), 3);
  button->SetValueBool(false);  // reverses from where it is
  // The setter takes a step at once, as the press did: 3 becomes 2, which leaves 1 and 0 for Walk.
  EXPECT_EQ(button->GetCurrentFrame(), 2);
  EXPECT_EQ(Walk(root, button), (std::vector<int32_t>{1, 0}));
}

TEST_F(AnimationTest, WithoutAStripTheTargetIsKeptInside) {
  TestRoot root(40, 40);
  auto* style = new CtrlAnimatedButtonStyle();
  style->Release();
  auto* button = new CtrlAnimatedButton(style);
  button->Create(0, SRect(0, 0, 20, 20), &root, nullptr);
  button->Release();
  EXPECT_EQ(button->GetFrameCount(), 0);
  // With 0 frames a last index of count - 1 would be -1; the target has to stay at 0.
  button->SetValueBool(true);
  EXPECT_EQ(button->GetTargetFrame(), 0);
  root.Paint(true);  // the plain button's look
  EXPECT_EQ(root.Canvas().PixelAt(0, 0) & 0xffffff, 0u);
}

TEST_F(AnimationTest, AnAnimationStepsThroughAHorizontalStripAndWraps) {
  TestRoot root(400, 40);
  VOwned<VFoundation::VImage> strip(toolkittest::SolidImage(320, 32, 0xff202020));
  auto* style = new CtrlKnobStyle(strip.get());
  style->Release();
  auto* animation = new CtrlAnimation(style);
  animation->Create(0, SRect(0, 0, 32, 32), &root, nullptr);
  animation->Release();
  // 320 / 32 gives 10 frames, so a 25 ms step adds 0.1, and from 0 the first step reads 0.1.
  animation->SetValueDouble(0.0);
  root.AnimationTick();
  root.Advance(25);
  EXPECT_NEAR(animation->GetValueDouble(), 0.1, 1e-6);
  bool wrapped = false;
  // From 0.1, ten more steps of 0.1 must run past the end, so one of them drops back, and to
  // exactly 0.
  for (int i = 0; i < 10; ++i) {
    const double before = animation->GetValueDouble();
    root.Advance(25);
    if (animation->GetValueDouble() < before) {
      wrapped = true;
      EXPECT_EQ(animation->GetValueDouble(), 0.0);
    }
  }
  EXPECT_TRUE(wrapped);

  VOwned<VFoundation::VImage> flat(toolkittest::SolidImage(32, 0, 0xff202020));
  auto* broken = new CtrlKnobStyle(flat.get());
  broken->Release();
  auto* stopped = new CtrlAnimation(broken);
  stopped->Create(0, SRect(40, 0, 32, 32), &root, nullptr);
  stopped->Release();
  root.AnimationTick();
  root.Advance(50);  // a strip without height stops, no division by zero
  EXPECT_EQ(stopped->GetValueDouble(), 0.5);
}

}  // namespace
