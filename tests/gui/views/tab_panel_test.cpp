/*
 * Checks that a tab panel shows one page at a time: the current page is a child of the panel, the
 * others are held without a parent, and the tab buttons follow the selection. Make adds the pages
 * before Create, and tab presses are handed straight to OnCtrlEvent. The last test covers the tool
 * bar, which finds the hovered cell from the mouse position.
 */
#include "gui/views/tab_panel.h"

#include <gtest/gtest.h>

#include "gui/toolkit/control_test_support.h"
#include "gui/toolkit/ctrl_button.h"
#include "gui/toolkit/test_root.h"
#include "gui/views/drawing_recorder.h"

namespace VCtrl {
namespace {

class TabPanelTest : public toolkittest::ControlTest {
 protected:
  // The tab style is freed through a static call, not through a panel, so the fixture does it
  // after each test.
  void TearDown() override {
    CtrlTabPanel::FreeSharedTabStyle();
    ControlTest::TearDown();
  }
  CtrlTabPanel* Make(int32_t pages) {
    auto* tabs = new CtrlTabPanel();
    for (int32_t i = 0; i < pages; ++i) {
      auto* page = new CtrlPanel();
      page->SetName(i == 0 ? "One" : i == 1 ? "Two" : "Three");
      tabs->AddPage(page);
      page->Release();
    }
    tabs->Create(1, SRect(0, 0, 300, 200), &m_root, nullptr);
    tabs->Release();
    return tabs;
  }
  CtrlButton* Tab(CtrlTabPanel* tabs, int32_t i) {
    // Tab buttons carry ids from 100 on, so the tab of page 2 is child 102 of the tab bar.
    return static_cast<CtrlButton*>(tabs->GetTabBar()->FindChildById(100 + i));
  }
  toolkittest::TestRoot m_root{320, 220};
};

TEST_F(TabPanelTest, ThreePagesIn300PixelsGiveTabsAt0_100_200) {
  CtrlTabPanel* tabs = Make(3);
  for (int32_t i = 0; i < 3; ++i) {
    ASSERT_NE(Tab(tabs, i), nullptr);
    // 300 pixels over three pages is 100 each; the page below gets the height without the 15-pixel
    // tabs, 200 - 15 = 185.
    EXPECT_EQ(Tab(tabs, i)->GetRect(), SRect(100 * i, 0, 100, 15));
  }
  EXPECT_STREQ(Tab(tabs, 1)->GetText().CString(), "Two");
  EXPECT_EQ(tabs->GetSelectedIndex(), 0);
  EXPECT_EQ(tabs->GetCurrentPage()->GetParent(), tabs);
  EXPECT_EQ(tabs->GetPages()->At(1)->GetParent(), nullptr);
  EXPECT_EQ(tabs->GetCurrentPage()->GetRect(), SRect(0, 15, 300, 185));
}

TEST_F(TabPanelTest, ATabPressSwitchesPagesAndTheCurrentTabStaysOn) {
  CtrlTabPanel* tabs = Make(3);
  CtrlEvent press(CtrlEvent::kValueChanged, 0, 0, 0, 0, Tab(tabs, 2));
  tabs->OnCtrlEvent(&press);
  EXPECT_EQ(tabs->GetSelectedIndex(), 2);
  EXPECT_EQ(tabs->GetCurrentPage(), tabs->GetPages()->At(2));
  EXPECT_EQ(tabs->GetPages()->At(0)->GetParent(), nullptr);
  EXPECT_TRUE(Tab(tabs, 2)->GetValueBool());
  EXPECT_FALSE(Tab(tabs, 0)->GetValueBool());
  // A second press on the current tab must not switch it off.
  tabs->OnCtrlEvent(&press);
  EXPECT_TRUE(Tab(tabs, 2)->GetValueBool());
  // Three pages have indices 0 to 2, so 7 is ignored.
  tabs->SelectPage(7);
  EXPECT_EQ(tabs->GetSelectedIndex(), 2);
}

TEST_F(TabPanelTest, WithoutPagesTheFrameAndLineStillDraw) {
  CtrlTabPanel* tabs = Make(0);
  EXPECT_EQ(tabs->GetSelectedIndex(), -1);
  viewtest::DrawingRecorder recorder;
  tabs->Draw(&recorder);
  const auto frames = recorder.Of(viewtest::DrawingRecorder::Kind::kFrame);
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(SRect(frames.back().x, frames.back().y, frames.back().w, frames.back().h),
            SRect(0, 0, 300, 200));
  const auto lines = recorder.Of(viewtest::DrawingRecorder::Kind::kLine);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().y, 15);
  EXPECT_EQ(lines.back().w, 300);
}

TEST_F(TabPanelTest, TheToolBarHoversTheCellUnderThePoint) {
  auto* bar = new CtrlToolBar();
  bar->SetRect(0, 0, 60, 40);
  bar->Create(9, SRect(5, 5, 1, 1), &m_root, nullptr);
  bar->Release();
  EXPECT_EQ(bar->GetRect(), SRect(0, 0, 60, 40));  // keeps its own rectangle
  bar->OnMouseMove(SPoint(45, 25), 0);
  EXPECT_EQ(bar->GetHoveredCell(), 5);
}

}  // namespace
}  // namespace VCtrl
