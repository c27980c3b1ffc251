/*
 * Builds small trees of named nodes and checks how the tree view scrolls them, maps a press to a
 * row and draws them. Rows are 15 pixels high and start below a 4-pixel margin, which the
 * coordinates in the tests spell out. A press on a node's box collapses or opens it without an
 * event; a press or double click on its text goes to the listener.
 */
#include "gui/views/tree_view.h"

#include <gtest/gtest.h>

#include "foundation/containers/graph.h"
#include "gui/toolkit/control_test_support.h"
#include "gui/toolkit/test_root.h"
#include "gui/views/drawing_recorder.h"

namespace VCtrl {
namespace {

using VFoundation::VTree;

// The caller gets the node's reference and must release it; the name is left to the node.
VTree* Node(const char* text) {
  auto* node = new VTree();
  auto* name = new VFoundation::VString(text);
  node->SetRepresentedObject(name);
  name->Release();
  return node;
}

// A view 200 x 150: 10 rows of 15 pixels below a 4-pixel margin.
class TreeViewTest : public toolkittest::ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    m_view = new CtrlTreeView();
    m_view->Create(1, SRect(0, 0, 200, 150), &m_root, &m_events);
    m_view->Release();
  }
  // A root with `children` leaves.
  VTree* Flat(int32_t children) {
    VTree* root = Node("root");
    for (int32_t i = 0; i < children; ++i) {
      VTree* child = Node("leaf");
      root->AddChild(child);
      child->Release();
    }
    return root;
  }
  toolkittest::TestRoot m_root{220, 170};
  toolkittest::EventRecorder m_events;
  CtrlTreeView* m_view = nullptr;
};

TEST_F(TreeViewTest, TheDownButtonStopsAtTheLastFirstRow) {
  VTree* root = Flat(39);  // 40 visible rows
  m_view->SetContent(root);
  root->Release();
  EXPECT_EQ(m_view->GetRowCapacity(), 10);
  for (int i = 0; i < 50; ++i) m_view->OnKeyDown(40, 0);
  // Fifty presses are more than enough: the first row stops at 29, one short of 40 - 10 = 30, the
  // number the slider value is divided by.
  EXPECT_EQ(m_view->GetFirstRow(), 29);
  EXPECT_FLOAT_EQ(m_view->GetSlider()->GetValueFloat(), 29.0f / 30.0f);
  m_view->OnKeyDown(33, 0);  // a page up: ten rows
  EXPECT_EQ(m_view->GetFirstRow(), 19);
}

TEST_F(TreeViewTest, ClicksToggleNodesOrReportThem) {
  VTree* root = Flat(3);
  m_view->SetContent(root);
  EXPECT_EQ(m_view->VisibleNodes(), 4);
  m_view->OnMouseDown(SPoint(5, 4 + 7), 0);  // the root's box
  EXPECT_TRUE(root->IsCollapsed());
  // A collapsed root hides its three leaves, so one of four rows is left.
  EXPECT_EQ(m_view->VisibleNodes(), 1);
  EXPECT_TRUE(m_events.m_events.empty());
  // Opens the root again, or there would be no leaf row to press next.
  m_view->OnMouseDown(SPoint(5, 4 + 7), 0);
  m_view->OnMouseDown(SPoint(60, 4 + 15 + 7), 0);  // the first leaf's text
  ASSERT_EQ(m_events.Types(), std::vector<int32_t>{CtrlEvent::kMouseDown});
  m_view->OnDoubleClick(SPoint(60, 4 + 15 + 7), 0);
  EXPECT_EQ(m_events.m_events.back().type, CtrlEvent::kDoubleClick);
  m_view->OnMouseDown(SPoint(60, 4 + 15 * 8), 0);  // below the last row: nothing
  EXPECT_EQ(m_events.m_events.size(), 2u);
  root->Release();
}

TEST_F(TreeViewTest, APressInTheTopMarginHitsTheFirstRow) {
  VTree* root = Flat(3);
  m_view->SetContent(root);
  // Row 0 covers y 4 to 18, and the margin above counts as part of it; 19 is the first pixel of
  // row 1, a leaf, so the root stays open.
  const struct {
    int32_t y;
    bool collapses;  // the press lands on the root's box
  } cases[] = {{0, true}, {3, true}, {4, true}, {4 + 14, true}, {4 + 15, false}};
  for (const auto& c : cases) {
    m_view->OnMouseDown(SPoint(5, c.y), 0);
    EXPECT_EQ(root->IsCollapsed(), c.collapses) << c.y;
    if (root->IsCollapsed()) m_view->OnMouseDown(SPoint(5, 4 + 7), 0);  // open it again
  }
  root->Release();
}

TEST_F(TreeViewTest, ARootWithoutChildrenShowsOneRowWithoutABox) {
  VTree* root = Node("alone");
  m_view->SetContent(root);
  root->Release();
  viewtest::DrawingRecorder recorder;
  m_view->Draw(&recorder);
  EXPECT_NE(recorder.FindText("alone"), nullptr);
  EXPECT_EQ(recorder.FindText("alone")->x, 4);
  for (const auto& fill : recorder.Of(viewtest::DrawingRecorder::Kind::kFill)) {
    EXPECT_FALSE(fill.w == 9 && fill.h == 9);  // no toggle box
  }
}

TEST_F(TreeViewTest, OnlyATreeBecomesTheContent) {
  VTree* root = Flat(2);
  m_view->SetContent(root);
  VFoundation::VOwned<VFoundation::VString> text(new VFoundation::VString("no tree"));
  m_view->SetContent(text.get());
  // A string is refused and the former tree stays in place.
  EXPECT_EQ(m_view->GetContent(), root);
  root->Release();
}

TEST_F(TreeViewTest, NestedNodesAreIndentedWithGuideLines) {
  VTree* root = Node("root");
  VTree* branch = Node("branch");
  VTree* leaf = Node("leaf");
  branch->AddChild(leaf);
  root->AddChild(branch);
  m_view->SetContent(root);
  viewtest::DrawingRecorder recorder;
  m_view->Draw(&recorder);
  ASSERT_NE(recorder.FindText("leaf"), nullptr);
  // The text starts at 8 pixels per level plus 1, then 3 more for a leaf or 9 for a node with a
  // box: 16 + 1 + 3 = 20 here and 8 + 1 + 9 = 18 for the branch.
  EXPECT_EQ(recorder.FindText("leaf")->x, 2 * 8 + 1 + 3);
  EXPECT_EQ(recorder.FindText("branch")->x, 8 + 1 + 9);
  leaf->Release();
  branch->Release();
  root->Release();
}

}  // namespace
}  // namespace VCtrl
