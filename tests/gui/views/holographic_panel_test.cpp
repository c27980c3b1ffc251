/*
 * Follows a pop-up panel through its life: shown, faded in by timer ticks, closed by its button
 * and faded out again. The opacity is the shared state: it sets the size of the box, and whether
 * the children are drawn. The tests call the timer themselves, so each tick is counted and nothing
 * depends on real time.
 */
#include "gui/views/holographic_panel.h"

#include <gtest/gtest.h>

#include <vector>

#include "gui/toolkit/control_test_support.h"
#include "gui/toolkit/ctrl_button.h"
#include "gui/toolkit/test_root.h"
#include "gui/views/drawing_recorder.h"

namespace VCtrl {
namespace {

using viewtest::DrawingRecorder;

class HolographicPanelTest : public toolkittest::ControlTest {
 protected:
  // The style may be null. The root keeps the panel alive after Release, so the returned pointer
  // is borrowed.
  CtrlHolographicPanel* Make(CtrlStyle* style) {
    auto* panel = new CtrlHolographicPanel(style);
    panel->Create(7, SRect(10, 10, 200, 100), &m_root, nullptr);
    panel->Release();
    return panel;
  }
  // Ticks until the timer ends; the opacities after each tick.
  static std::vector<float> Run(CtrlHolographicPanel* panel) {
    std::vector<float> seen;
    // The bound of 20 ends the loop even if the timer would go on for good.
    for (int i = 0; i < 20; ++i) {
      const bool goesOn = panel->OnTimer(7);
      seen.push_back(panel->GetOpacity());
      if (!goesOn) break;
    }
    return seen;
  }
  toolkittest::TestRoot m_root{300, 200};
};

TEST_F(HolographicPanelTest, OpensInFourTicksAndClosesInSix) {
  CtrlHolographicPanel* panel = Make(nullptr);
  EXPECT_FALSE(panel->IsEnabled());
  panel->Show();
  // Show already sets the first step, 0.2, so four ticks lead over 0.4, 0.6 and 0.8 to 1.
  EXPECT_FLOAT_EQ(panel->GetOpacity(), 0.2f);
  std::vector<float> opening = Run(panel);
  ASSERT_EQ(opening.size(), 5u);  // the fifth tick clamps and ends the timer
  EXPECT_EQ(opening[3], 1.0f);
  EXPECT_EQ(panel->GetHitArea(), SRect(0, 0, 200, 100));
  EXPECT_EQ(panel->GetZOrder(), 2);
  panel->Hide();
  std::vector<float> closing = Run(panel);
  ASSERT_EQ(closing.size(), 6u);
  EXPECT_GT(closing[4], 0.0f);  // the float remainder is still above 0
  EXPECT_LT(closing[4], 1e-6f);
  EXPECT_FALSE(panel->IsEnabled());
  EXPECT_EQ(panel->GetHitArea(), SRect(0, 0, 0, 0));
  // The hit area is empty now, but its own corner still counts as inside; one pixel to the right
  // is outside.
  EXPECT_TRUE(panel->HitTest(SPoint(0, 0)));
  EXPECT_FALSE(panel->HitTest(SPoint(1, 0)));
  EXPECT_EQ(panel->GetZOrder(), 0);
}

TEST_F(HolographicPanelTest, TheBoxGrowsFromTheAnchor) {
  auto* style = new CtrlHolographicPanelStyle();
  CtrlHolographicPanel* panel = Make(style);
  style->Release();
  panel->Show();
  panel->SetAnchor(SPoint(100, 50));
  panel->SetOpacity(0.5f);
  DrawingRecorder recorder;
  panel->Draw(&recorder);
  const auto fills = recorder.Of(DrawingRecorder::Kind::kFill);
  ASSERT_EQ(fills.size(), 1u);
  // At opacity 0.5 each side keeps half its distance to the anchor: left is 100 - 100 / 2 = 50,
  // top is 50 - 50 / 2 = 25, and the size is half of 200 x 100.
  EXPECT_EQ(fills[0].x, 50);
  EXPECT_EQ(fills[0].y, 25);
  EXPECT_EQ(fills[0].w, 100);
  EXPECT_EQ(fills[0].h, 50);
}

TEST_F(HolographicPanelTest, ChildrenAreDrawnOnlyWhenFullyOpen) {
  CtrlHolographicPanel* panel = Make(nullptr);
  panel->Show();
  DrawingRecorder during;
  panel->Draw(&during);
  Run(panel);
  DrawingRecorder open;
  panel->Draw(&open);
  // The two recordings differ in the opacity, and the children add their operations only to the
  // second.
  EXPECT_GT(open.m_ops.size(), during.m_ops.size());
}

TEST_F(HolographicPanelTest, OptionsRemoveTheButtons) {
  struct Case {
    uint32_t options;
    bool close;
    bool help;
  };
  // Option 8 takes away the help button, 16 the close button, and 24 is both bits together.
  for (const Case& c :
       {Case{0, true, true}, Case{8, true, false}, Case{16, false, true}, Case{24, false, false}}) {
    auto* style = new CtrlHolographicPanelStyle();
    style->SetOptions(c.options);
    CtrlHolographicPanel* panel = Make(style);
    style->Release();
    panel->ApplyStyle();
    // A removed button still exists and can be asked for; only its parent is no longer the panel.
    EXPECT_EQ(panel->GetCloseButton()->GetParent() == panel, c.close) << c.options;
    EXPECT_EQ(panel->GetHelpButton()->GetParent() == panel, c.help) << c.options;
  }
}

TEST_F(HolographicPanelTest, CloseHidesAndHelpDoesNothing) {
  CtrlHolographicPanel* panel = Make(nullptr);
  // Both buttons are 10 pixels wide and 5 from the edge or from each other: 200 - 5 - 10 = 185,
  // and 185 - 5 - 10 = 170.
  EXPECT_EQ(panel->GetCloseButton()->GetRect(), SRect(185, 5, 10, 10));
  EXPECT_EQ(panel->GetHelpButton()->GetRect(), SRect(170, 5, 10, 10));
  panel->Show();
  Run(panel);
  // The panel tells its buttons apart by the event's source, the last argument.
  CtrlEvent help(CtrlEvent::kValueChanged, 0, 0, 0, 0, panel->GetHelpButton());
  panel->OnCtrlEvent(&help);
  EXPECT_TRUE(panel->IsOpening());
  CtrlEvent close(CtrlEvent::kValueChanged, 0, 0, 0, 0, panel->GetCloseButton());
  panel->OnCtrlEvent(&close);
  EXPECT_FALSE(panel->IsOpening());
  EXPECT_TRUE(panel->IsEnabled());  // it fades out from here
}

}  // namespace
}  // namespace VCtrl
