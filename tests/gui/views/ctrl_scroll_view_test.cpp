/*
 * Tests a scroll view whose port holds the content beside 10-pixel bars, and a panel that
 * collapses to its title. A bar is added to or taken out of the view as the content's size
 * requires, so the tests look at the bar's parent. When the panel changes height it reports a
 * layout event to its listener, and the view answers by deciding on its bars again.
 */
#include "gui/views/ctrl_scroll_view.h"

#include <gtest/gtest.h>

#include "gui/toolkit/control_test_support.h"
#include "gui/toolkit/ctrl_button.h"
#include "gui/toolkit/ctrl_slider.h"
#include "gui/toolkit/test_root.h"

namespace {

using toolkittest::TestRoot;
using VCtrl::Ctrl;
using VCtrl::CtrlCollapsePanel;
using VCtrl::CtrlEvent;
using VCtrl::CtrlScrollView;
using VCtrl::CtrlScrollViewStyle;
using VCtrl::SPoint;
using VCtrl::SRect;

class ScrollViewTest : public toolkittest::ControlTest {
 protected:
  // A view of 100 x 100 at (10, 10) holding a plain content control of that size.
  CtrlScrollView* Make(TestRoot& root, int32_t width, int32_t height,
                       VCtrl::CtrlStyle* style = nullptr) {
    auto* content = new Ctrl();
    content->SetRect(0, 0, width, height);
    return MakeWith(root, content, style);
  }
  // The content is set before Create gives the view its size and parent. View and content are
  // released once something else holds them, so the returned pointer lasts as long as the root
  // keeps the view.
  CtrlScrollView* MakeWith(TestRoot& root, Ctrl* content, VCtrl::CtrlStyle* style = nullptr) {
    auto* view = new CtrlScrollView(style);
    view->SetContent(content);
    content->Release();
    view->Create(8, SRect(10, 10, 100, 100), &root, nullptr);
    view->Release();
    return view;
  }
  static bool Shows(CtrlScrollView* view, Ctrl* bar) { return bar->GetParent() == view; }
};

TEST_F(ScrollViewTest, LargeContentGetsBothBarsAndMovesWithThem) {
  TestRoot root(200, 200);
  CtrlScrollView* view = Make(root, 300, 200);
  EXPECT_TRUE(Shows(view, view->GetHorizontalBar()));
  EXPECT_TRUE(Shows(view, view->GetVerticalBar()));
  // Both bars are needed and each takes 10 pixels, which leaves a port of 90 x 90. The knobs show
  // the visible share, 90 / 300 = 0.3 and 90 / 200 = 0.45.
  EXPECT_EQ(view->GetPort()->GetRect(), SRect(0, 0, 90, 90));
  EXPECT_EQ(view->GetHorizontalBar()->GetRect(), SRect(0, 90, 90, 10));
  EXPECT_EQ(view->GetVerticalBar()->GetRect(), SRect(90, 0, 10, 90));
  EXPECT_FLOAT_EQ(view->GetHorizontalBar()->GetKnobProportion(), 0.3f);
  EXPECT_FLOAT_EQ(view->GetVerticalBar()->GetKnobProportion(), 0.45f);
  view->GetHorizontalBar()->SetValueFloat(0.5f);
  view->PositionContent();
  // At 0.5 the content is moved left by half of what does not fit: (300 - 90) * 0.5 = 105.
  EXPECT_EQ(view->GetContentCtrl()->GetX(), -105);
  EXPECT_EQ(view->GetContentCtrl()->GetY(), 0);
  EXPECT_EQ(view->GetContentCtrl()->GetParent(), view->GetPort());
}

TEST_F(ScrollViewTest, SmallContentNeedsNoBarsUnlessTheStyleAsks) {
  TestRoot root(200, 200);
  CtrlScrollView* view = Make(root, 50, 40);
  EXPECT_FALSE(Shows(view, view->GetHorizontalBar()));
  EXPECT_FALSE(Shows(view, view->GetVerticalBar()));
  EXPECT_EQ(view->GetPort()->GetRect(), SRect(0, 0, 100, 100));
  EXPECT_EQ(view->GetContentCtrl()->GetRect(), SRect(0, 0, 50, 40));

  auto* style = new CtrlScrollViewStyle(nullptr, CtrlScrollViewStyle::kOptAlwaysVertical);
  CtrlScrollView* always = Make(root, 50, 40, style);
  style->Release();
  EXPECT_TRUE(Shows(always, always->GetVerticalBar()));
  EXPECT_FALSE(Shows(always, always->GetHorizontalBar()));
  EXPECT_FLOAT_EQ(always->GetVerticalBar()->GetKnobProportion(), 1.0f);
}

TEST_F(ScrollViewTest, CollapsingTwiceReturnsTheFirstHeightAndTheViewFollows) {
  TestRoot root(300, 300);
  auto* panel = new CtrlCollapsePanel();
  auto* inner = new Ctrl();
  inner->SetRect(0, 0, 80, 150);
  panel->SetContent(inner);
  inner->Release();
  panel->SetRect(0, 0, 80, 0);
  CtrlScrollView* view = MakeWith(root, panel);
  // The panel replaces the height of 0 it was given by 20 for the title and 150 for the content,
  // which is more than the view's 100.
  EXPECT_EQ(panel->GetHeight(), 170);
  EXPECT_TRUE(Shows(view, view->GetVerticalBar()));

  const SPoint title = panel->GetAbsolutePosition();
  int32_t layouts = 0;
  // Counts the panel's size reports on their way to the view.
  struct Spy : VCtrl::ICtrlListener {
    CtrlScrollView* view;
    int32_t* count;
    void OnCtrlEvent(CtrlEvent* event) override {
      if (event->GetType() == CtrlEvent::kLayoutSize) ++*count;
      // The spy takes the view's place as listener, so it must pass the event on; otherwise the
      // view would not drop or restore its bar.
      view->OnCtrlEvent(event);
    }
  } spy;
  spy.view = view;
  spy.count = &layouts;
  panel->SetListener(&spy);

  root.MouseDown(title.x + 5, title.y + 5);
  root.MouseUp(title.x + 5, title.y + 5);
  EXPECT_TRUE(panel->IsCollapsed());
  EXPECT_EQ(panel->GetHeight(), 20);
  EXPECT_FALSE(panel->GetContentCtrl()->IsVisible());
  EXPECT_FALSE(Shows(view, view->GetVerticalBar()));
  root.MouseDown(title.x + 5, title.y + 5);
  root.MouseUp(title.x + 5, title.y + 5);
  EXPECT_FALSE(panel->IsCollapsed());
  EXPECT_EQ(panel->GetHeight(), 170);
  // One report per click; a second layout caused by the view's own answer would raise the count.
  EXPECT_EQ(layouts, 2);
  EXPECT_TRUE(Shows(view, view->GetVerticalBar()));
}

}  // namespace
