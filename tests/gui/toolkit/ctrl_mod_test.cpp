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
