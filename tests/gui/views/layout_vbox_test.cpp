/*
 * Checks a box that stacks its children from top to bottom and takes their size. Adding a child
 * lays the box out, and a changed size is sent to the listener as an event. That event is what
 * lets nested boxes work: an outer box that listens to an inner one lays itself out again when the
 * inner one grows.
 */
#include "gui/views/layout_vbox.h"

#include <gtest/gtest.h>

#include "gui/toolkit/control_test_support.h"
#include "gui/toolkit/test_root.h"

namespace VCtrl {
namespace {

class LayoutVBoxTest : public toolkittest::ControlTest {
 protected:
  Ctrl* AddSized(CtrlLayoutVBox* box, int32_t width, int32_t height) {
    // A control placed elsewhere, then added: the box moves it.
    auto* child = new Ctrl();
    child->SetRect(33, 44, width, height);
    // The box listens to its children, as the outer box does to the inner one below.
    child->SetListener(box);
    box->AddChild(child);
    child->Release();
    return child;
  }
  toolkittest::TestRoot m_root{400, 400};
  toolkittest::EventRecorder m_events;
};

TEST_F(LayoutVBoxTest, ChildrenStackAndTheBoxHoldsThem) {
  auto* box = new CtrlLayoutVBox();
  box->Create(1, SRect(5, 5, 1, 1), &m_root, &m_events);
  box->Release();
  EXPECT_STREQ(box->GetName().CString(), "LayoutVBox");
  Ctrl* a = AddSized(box, 100, 20);
  Ctrl* b = AddSized(box, 80, 30);
  Ctrl* c = AddSized(box, 120, 25);
  EXPECT_EQ(a->GetRect(), SRect(0, 0, 100, 20));
  EXPECT_EQ(b->GetRect(), SRect(0, 20, 80, 30));
  EXPECT_EQ(c->GetRect(), SRect(0, 50, 120, 25));
  // The widest child gives the width, 120, and the heights add up: 20 + 30 + 25 = 75. The box's
  // own corner stays at 5, 5.
  EXPECT_EQ(box->GetRect(), SRect(5, 5, 120, 75));
  m_events.Clear();
  box->AddChild(b);  // already laid out: neither twice nor a new layout
  EXPECT_EQ(box->GetLayoutCount(), 3);
  EXPECT_TRUE(m_events.m_events.empty());
}

TEST_F(LayoutVBoxTest, AnEmptyBoxBecomesTenByTenAndSaysSoOnce) {
  auto* box = new CtrlLayoutVBox();
  box->Create(1, SRect(0, 0, 200, 200), &m_root, &m_events);
  box->Release();
  EXPECT_EQ(box->GetRect(), SRect(0, 0, 10, 10));
  ASSERT_EQ(m_events.Types(), std::vector<int32_t>{CtrlEvent::kLayoutSize});
  EXPECT_EQ(m_events.m_events[0].source, box);
}

TEST_F(LayoutVBoxTest, ANestedBoxThatGrowsLaysTheOuterBoxOut) {
  auto* outer = new CtrlLayoutVBox();
  outer->Create(1, SRect(0, 0, 1, 1), &m_root, nullptr);
  outer->Release();
  auto* inner = new CtrlLayoutVBox();
  inner->Create(2, SRect(0, 0, 1, 1), outer, outer);
  inner->Release();
  AddSized(outer, 50, 40);
  // The empty inner box counts as 10 x 10, so the height is 10 + 40 = 50.
  EXPECT_EQ(outer->GetRect(), SRect(0, 0, 50, 50));
  AddSized(inner, 70, 60);
  EXPECT_EQ(inner->GetRect(), SRect(0, 0, 70, 60));
  // Only the inner box was touched; the outer one followed to 60 + 40 = 100.
  EXPECT_EQ(outer->GetRect(), SRect(0, 0, 70, 100));
}

}  // namespace
}  // namespace VCtrl
