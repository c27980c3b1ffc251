/*
 * The tests cover two composites that each hold a main and a modulation control: a fader made of
 * two sliders and a knob made of two knobs. They check how the space is divided, which part a
 * pointer hits, where the bar between the two slider handles lies and how the children are named.
 * The children are reached through the composite and are never released by the tests.
 */
#include "gui/toolkit/ctrl_mod.h"

#include <gtest/gtest.h>

#include "gui/toolkit/control_test_support.h"
#include "gui/toolkit/ctrl_knob.h"
#include "gui/toolkit/ctrl_slider.h"
#include "gui/toolkit/test_root.h"

namespace {

using toolkittest::TestRoot;
using VCtrl::CtrlModFader;
using VCtrl::CtrlModKnob;
using VCtrl::SPoint;
using VCtrl::SRect;

class ModTest : public toolkittest::ControlTest {};

// The halves must fill the fader without a gap, so the spare pixel of an odd width goes to the
// main slider: 41 becomes 21 + 20.
TEST_F(ModTest, AModFaderSplitsItsWidth) {
  const struct {
    int32_t width;
    int32_t main;
    int32_t mod;
  } cases[] = {{40, 20, 20}, {41, 21, 20}};
  for (const auto& c : cases) {
    TestRoot root(100, 200);
    auto* fader = new CtrlModFader();
    fader->Create(0, SRect(0, 0, c.width, 100), &root, nullptr);
    fader->Release();
    EXPECT_EQ(fader->GetMainSlider()->GetRect(), SRect(0, 0, c.main, 100));
    EXPECT_EQ(fader->GetModSlider()->GetRect(), SRect(c.main, 0, c.mod, 100));
    root.Paint(true);  // draws without a style
  }
}

TEST_F(ModTest, TheDepthBarKeepsTheHalfPixelOfAnOddKnob) {
  TestRoot root(100, 200);
  auto* fader = new CtrlModFader();
  fader->Create(0, SRect(0, 0, 40, 100), &root, nullptr);
  fader->Release();
  // Both sliders get the same proportion and have the same size, so one knob length and one travel
  // can serve for both handles below.
  for (VCtrl::CtrlSlider* slider : {fader->GetMainSlider(), fader->GetModSlider()})
    slider->SetKnobProportion(0.2f);
  const int32_t knob = fader->GetModSlider()->KnobLength();
  const int32_t travel = fader->GetModSlider()->Travel();
  // With an even length there would be no half pixel to lose and the test would prove nothing.
  ASSERT_EQ(knob % 2, 1) << knob;
  // The handle centre of value v: half the knob (with its half pixel) plus the travel above v.
  auto centre = [&](double v) {
    return static_cast<int32_t>(knob / 2.0 + travel * (1.0 - v) + 0.5);
  };
  const struct {
    float main;
    float mod;
  } cases[] = {{1.0f, 1.0f}, {1.0f, 0.5f}, {0.5f, 1.0f}, {0.25f, 0.75f}, {0.0f, 0.0f}};
  for (const auto& c : cases) {
    fader->GetMainSlider()->SetValueFloat(c.main);
    fader->GetModSlider()->SetValueFloat(c.mod);
    const int32_t ym = centre(c.main);
    const int32_t yd = centre(c.mod);
    const SRect bar = fader->DepthBarRect();
    if (c.main == c.mod) {
      EXPECT_EQ(bar.height, 0) << c.main;
    } else if (c.mod > c.main) {
      // The modulation handle is the higher one. The bar runs from its centre down past the main
      // handle's centre by half a knob and one pixel.
      EXPECT_EQ(bar.y, yd) << c.main << " " << c.mod;
      EXPECT_EQ(bar.height, ym - yd + knob / 2 + 1);
    } else {
      // The main handle is the higher one, and the bar starts at its top edge.
      EXPECT_EQ(bar.y, ym - knob / 2 - 1) << c.main << " " << c.mod;
      EXPECT_EQ(bar.height, yd - ym + 1);
    }
  }
  // With the main handle at the top, the bar starts at the fader's top edge, not a pixel above.
  fader->GetMainSlider()->SetValueFloat(1.0f);
  // For a knob of 5 the main centre is 2.5 + 0.5 = 3, and 3 - 5 / 2 - 1 = 0 in whole numbers.
  fader->GetModSlider()->SetValueFloat(0.5f);
  EXPECT_EQ(fader->DepthBarRect().y, 0);
}

// The knob's centre is (30, 30) and its radius 20. The centre belongs to the main knob and a point
// 15 pixels out to the modulation knob. The corner point lies inside the square but outside the
// disc, so it falls to the composite itself.
TEST_F(ModTest, AModKnobSplitsItsDiscBetweenItsKnobs) {
  TestRoot root(100, 100);
  auto* knob = new CtrlModKnob();
  knob->Create(0, SRect(10, 10, 40, 40), &root, nullptr);
  knob->Release();
  const struct {
    SPoint point;
    VCtrl::Ctrl* hit;
  } cases[] = {{SPoint(30, 30), knob->GetMainKnob()},
               {SPoint(45, 30), knob->GetModKnob()},
               {SPoint(45, 45), knob}};  // 21 pixels out, on the diagonal
  for (const auto& c : cases) {
    EXPECT_EQ(root.FindCtrlAt(c.point, true), c.hit) << c.point.x;
  }
}

// The names are derived again on every SetName, so a second name replaces the first in the
// children and leaves nothing of it behind. No root is needed for this.
TEST_F(ModTest, ChildrenFollowTheirCompositesName) {
  auto* knob = new CtrlModKnob();
  knob->SetName("Cutoff");
  EXPECT_STREQ(knob->GetMainKnob()->GetName().CString(), "Cutoff_main");
  EXPECT_STREQ(knob->GetModKnob()->GetName().CString(), "Cutoff_mod");
  knob->SetName("Res");
  EXPECT_STREQ(knob->GetModKnob()->GetName().CString(), "Res_mod");
  knob->Release();
  auto* fader = new CtrlModFader();
  fader->SetName("Amp");
  EXPECT_STREQ(fader->GetMainSlider()->GetName().CString(), "Amp_main");
  fader->Release();
}

}  // namespace
