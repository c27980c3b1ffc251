/*
 * Runs timed scrolling on a simulated clock: a box of text rows that moves by pixels and a view
 * that steps its content through fractions of its range. A box item is also read from XML. The
 * scrolling tests create a control under a TestRoot, start its scrolling, call StartPendingTimers
 * and then Advance, in that order, and read the resulting position.
 */
#include "gui/views/ctrl_auto_scroll.h"

#include <gtest/gtest.h>

#include "foundation/core/exception.h"
#include "foundation/core/string.h"
#include "foundation/support/xml_test_support.h"
#include "gui/toolkit/control_test_support.h"
#include "gui/toolkit/ctrl_slider.h"
#include "gui/toolkit/test_root.h"

namespace {

using toolkittest::TestRoot;
using VCtrl::CtrlAutoScrollBox;
using VCtrl::CtrlAutoScrollBoxItem;
using VCtrl::CtrlAutoScrollView;
using VCtrl::SRect;

const VFoundation::VColour kBlack(0, 0, 0, 255);

using AutoScrollTest = toolkittest::ControlTest;

TEST_F(AutoScrollTest, ThreeRowsInAHundredPixelsWrapAfterTheirHeight) {
  TestRoot root(200, 200);
  auto* box = new CtrlAutoScrollBox();
  box->Create(42, SRect(0, 0, 100, 100), &root, nullptr);
  // The root keeps the box alive after Create, so the test drops its own reference and goes on
  // using the pointer.
  box->Release();
  for (const char* row : {"one", "two", "three"}) box->AddTextItem(row, kBlack, 1);
  EXPECT_EQ(box->GetContentHeight(), 136);
  box->AddItem(nullptr, true);  // ignored
  EXPECT_EQ(box->GetItemCount(), 3);
  box->StartScrolling(10);
  EXPECT_EQ(box->GetContentHeight(), 136);
  root.StartPendingTimers();
  // The box moves one pixel per 10 ms tick: 135 ticks give -135, and tick 136, equal to the
  // content height, gives 0 instead of -136.
  root.Advance(135 * 10);
  EXPECT_EQ(box->GetOffset(), -135);
  root.Paint(true);
  root.Advance(10);
  EXPECT_EQ(box->GetOffset(), 0);
  box->StopScrolling();
  root.Advance(100);
  EXPECT_EQ(box->GetOffset(), 0);
}

TEST_F(AutoScrollTest, TheViewStepsDownAndWraps) {
  TestRoot root(200, 200);
  auto* view = new CtrlAutoScrollView();
  auto* content = new VCtrl::Ctrl();
  content->SetRect(0, 0, 50, 300);
  view->SetContent(content);
  content->Release();
  view->Create(7, SRect(0, 0, 100, 100), &root, nullptr);
  view->Release();
  view->StartAutoScroll(4.0f, 50);
  EXPECT_FALSE(view->GetVerticalBar()->IsVisible());
  root.StartPendingTimers();
  // Four steps make each 50 ms tick worth 1/4. The fourth would reach 1.0 and gives 0.0 instead.
  // The hidden bar still follows the position.
  for (float expected : {0.25f, 0.5f, 0.75f, 0.0f}) {
    root.Advance(50);
    EXPECT_EQ(view->GetPosition(), expected);
    EXPECT_EQ(view->GetVerticalBar()->GetPosition(), expected);
  }
  view->StopAutoScroll();
  EXPECT_EQ(view->GetPosition(), 0.0f);

  // No steps at all: every tick wraps instead of moving the content out of its range.
  for (float steps : {0.0f, -2.0f}) {
    view->StartAutoScroll(steps, 50);
    root.StartPendingTimers();
    root.Advance(150);
    EXPECT_EQ(view->GetPosition(), 0.0f) << steps;
    EXPECT_EQ(view->GetContentCtrl()->GetY(), 0) << steps;
    view->StopAutoScroll();
  }
}

TEST_F(AutoScrollTest, ItemsReadTheirAlignmentExactly) {
  const struct {
    const char* align;
    int32_t expected;
  } cases[] = {{"center", 1}, {"right", 2}, {"Center", 0}, {"", 0}};
  // Matching is case-sensitive: "center" gives 1, but "Center" falls back to 0.
  for (const auto& c : cases) {
    CtrlAutoScrollBoxItem item;
    const std::string xml = std::string("<root><CtrlAutoScrollBoxItem align=\"") + c.align +
                            "\" type=\"0\" scroll_box_item=\"hello\"/></root>";
    ASSERT_TRUE(VFoundation::xmltest::ReadXML(xml, &item)) << c.align;
    EXPECT_EQ(item.GetAlignment(), c.expected) << c.align;
    EXPECT_EQ(item.GetType(), CtrlAutoScrollBoxItem::kTypeText);
    auto* text = dynamic_cast<VFoundation::VString*>(item.GetObject());
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text->CString(), "hello");
  }
  // AddItem ignores null, whereas this constructor throws.
  EXPECT_THROW(CtrlAutoScrollBoxItem(nullptr, kBlack, 0), VFoundation::VException);
}

}  // namespace
