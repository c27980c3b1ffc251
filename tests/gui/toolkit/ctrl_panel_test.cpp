/*
 * The tests check a panel's painting, pointer handling and style storage, and how a view holds its
 * content. Paint puts a panel at (5, 5) under a white root, so a pixel that is still white was not
 * painted. Event and cursor tests plug in small recording classes in place of a real listener and
 * cursor service. Library, style registry, focus and cursor service are shared by all tests, so
 * each test has to leave them as it found them.
 */
#include "gui/toolkit/ctrl_panel.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/containers/dictionary.h"
#include "foundation/core/log.h"
#include "foundation/media/image.h"
#include "foundation/support/xml_test_support.h"
#include "gui/toolkit/mouse_cursor.h"
#include "gui/toolkit/test_root.h"
#include "gui/toolkit/toolkit_library.h"
#include "gui/toolkit/toolkit_test_support.h"
#include "platform/gui/cursor.h"

namespace {

using toolkittest::TestRoot;
using VCtrl::CtrlPanel;
using VCtrl::CtrlPanelStyle;
using VCtrl::SPoint;
using VCtrl::SRect;
using VFoundation::VColour;
using VFoundation::VOwned;

// The root's background without its alpha byte, to be compared with what Rgb returns.
constexpr uint32_t kWhite = 0xffffff;

// The point is taken from presses only. The focus event that follows a press would otherwise
// overwrite it.
struct Listener : VCtrl::ICtrlListener {
  void OnCtrlEvent(VCtrl::CtrlEvent* event) override {
    types.push_back(event->GetType());
    if (event->GetType() == VCtrl::CtrlEvent::kMouseDown) point = event->GetPoint();
  }
  std::vector<int32_t> types;
  SPoint point;
};

// Keeps the index of each cursor asked for, in order, and reports the pointer's position as
// unknown.
struct Cursors : platform::gui::CursorService {
  void SetCursor(int32_t index) override { shown.push_back(index); }
  void ShowPointer() override {}
  bool PointerPosition(int32_t*, int32_t*) override { return false; }
  std::vector<int32_t> shown;
};

// Each test runs between its own start and stop of the library.
class PanelTest : public ::testing::Test {
 protected:
  void SetUp() override { VCtrl::InitializeLibrary(); }
  void TearDown() override {
    // The registry holds the last reference to styles the tests have released, so it is emptied
    // while the library is still running.
    VCtrl::CtrlStyle::ClearRegistry();
    VCtrl::UninitializeLibrary();
  }
  // A 20 x 10 panel at (5, 5) under a white root, painted.
  CtrlPanel* Paint(TestRoot& root, VCtrl::CtrlStyle* style, int32_t width = 20,
                   int32_t height = 10) {
    // The root keeps the panel alive after the Release, so the returned pointer is good for as
    // long as the root.
    auto* panel = new CtrlPanel(style);
    panel->Create(0, SRect(5, 5, width, height), &root, nullptr);
    panel->Release();
    root.Paint(true);
    return panel;
  }
  uint32_t Rgb(TestRoot& root, int32_t x, int32_t y) {
    return root.Canvas().PixelAt(x, y) & 0xffffff;
  }
  // As a member it is in place before SetUp runs and remains until after TearDown.
  toolkittest::FaceList m_faces{{"Arial"}};
};

// The 20 x 10 panel at (5, 5) ends at (24, 14). The test reads both corners, the unfilled inside
// and the first pixel beyond the panel.
TEST_F(PanelTest, WithoutAStyleAPanelIsABlackFrame) {
  TestRoot root(40, 30);
  Paint(root, nullptr);
  EXPECT_EQ(Rgb(root, 5, 5), 0u);
  EXPECT_EQ(Rgb(root, 24, 14), 0u);
  EXPECT_EQ(Rgb(root, 10, 10), kWhite);
  EXPECT_EQ(Rgb(root, 25, 15), kWhite);
}

// One style is changed step by step while each block paints it under a fresh root. The blocks
// depend on their order, since every setting stays for those after it.
TEST_F(PanelTest, BackgroundsFollowTheStyle) {
  auto* style = new CtrlPanelStyle();
  style->Release();
  style->m_fill = VColour(0, 0, 255);
  style->m_border = VColour(255, 0, 0);
  {
    TestRoot root(40, 30);
    Paint(root, style);
    EXPECT_EQ(Rgb(root, 5, 5), 0xff0000u);
    EXPECT_EQ(Rgb(root, 10, 10), 0x0000ffu);
  }
  {
    TestRoot root(40, 30);
    Paint(root, style, 1, 10);  // one pixel wide: a line in the border colour
    EXPECT_EQ(Rgb(root, 5, 8), 0xff0000u);
  }
  // From here on neither fill nor border is painted by default. The option is not cleared again,
  // so the last block shows that a background image is drawn in spite of it.
  style->SetOption(true, VCtrl::CtrlStyle::kOptNoDefaultDrawing);
  {
    TestRoot root(40, 30);
    Paint(root, style);
    EXPECT_EQ(Rgb(root, 5, 5), kWhite);
    EXPECT_EQ(Rgb(root, 10, 10), kWhite);
  }
  VOwned<VFoundation::VImage> image(toolkittest::SolidImage(16, 16, 0xff00ff00));
  style->SetBackgroundImage(image.get());
  // The 16 x 16 image has to cover a 30 x 20 panel. Its edges form a frame that reaches both outer
  // corners, and the middle is left to the fill colour.
  style->SetOption(true, CtrlPanelStyle::kOptSmartTile);
  {
    TestRoot root(40, 30);
    Paint(root, style, 30, 20);
    EXPECT_EQ(Rgb(root, 5, 5), 0x00ff00u);
    EXPECT_EQ(Rgb(root, 20, 15), 0x0000ffu);  // the frame's centre takes the fill
    EXPECT_EQ(Rgb(root, 34, 24), 0x00ff00u);
  }
}

// A press given to the root at (8, 9) reaches the panel at (5, 5) as (3, 4). The panel reports it
// and then takes the focus.
TEST_F(PanelTest, PressesReachTheListenerAndMovesSetTheArrow) {
  TestRoot root(40, 30);
  CtrlPanel* panel = Paint(root, nullptr);
  Listener listener;
  EXPECT_TRUE(panel->OnMouseDown(SPoint(3, 4), 1));  // no listener: true, nothing sent
  panel->SetListener(&listener);
  EXPECT_TRUE(root.MouseDown(8, 9, 2));
  EXPECT_EQ(listener.types, (std::vector<int32_t>{1, 10}));  // the press, then the focus
  EXPECT_EQ(listener.point, SPoint(3, 4));
  EXPECT_EQ(VCtrl::Ctrl::GetFocusCtrl(), panel);
  EXPECT_TRUE(panel->OnMouseUp(SPoint(3, 4), 0));
  // The release is accepted but not reported, so the count is still that of the press and the
  // focus.
  EXPECT_EQ(listener.types.size(), 2u);

  Cursors cursors;
  // The service is global and this one lives on the stack, so the previous one is kept and put
  // back before the test ends.
  platform::gui::CursorService* previous = platform::gui::SetCursorService(&cursors);
  panel->OnMouseMove(SPoint(1, 1), 0);
  auto* style = new CtrlPanelStyle();
  style->SetOption(true, CtrlPanelStyle::kOptNoCursorChange);
  panel->SetStyle(style);
  style->Release();
  // The same move as before, now with kOptNoCursorChange. The single entry expected below must
  // come from the first move.
  panel->OnMouseMove(SPoint(1, 1), 0);
  platform::gui::SetCursorService(previous);
  EXPECT_EQ(cursors.shown, std::vector<int32_t>{0});
  // The focus is shared state and must not go on pointing at a panel that goes away with its root.
  VCtrl::Ctrl::SetFocusCtrl(nullptr);
}

// Stands for any child whose drawing fails.
class RaisingCtrl : public VCtrl::Ctrl {
 public:
  void Draw(VCtrl::IGraphicsContext*) override { throw std::runtime_error("broken"); }
};

// A failing child must not cost the panel the drawing that comes after its children. The child
// covers only 5 x 5 pixels, so the overlay can be read at (20, 20).
TEST_F(PanelTest, TheOverlayIsDrawnWhenAChildRaises) {
  VOwned<VFoundation::VImage> overlay(toolkittest::SolidImage(40, 30, 0xffff00ff));
  auto* style = new CtrlPanelStyle();
  style->Release();
  style->SetOverlayImage(overlay.get());
  TestRoot root(40, 30);
  // The capture has to exist before the paint, because the log written during it is examined at
  // the end.
  VFoundation::VLogCapture log;
  VCtrl::Ctrl::SetDrawAlertShown(true);
  auto* panel = new CtrlPanel(style);
  panel->Create(0, SRect(0, 0, 40, 30), &root, nullptr);
  panel->Release();
  auto* child = new RaisingCtrl();
  child->Create(0, SRect(0, 0, 5, 5), panel, nullptr);
  child->Release();
  root.Paint(true);
  EXPECT_EQ(Rgb(root, 20, 20), 0xff00ffu);
  // The child's exception must not be logged as a failure of one of the panel's own stages.
  EXPECT_EQ(log.Text().find("CtrlPanel: stage"), std::string::npos);
}

// Colours are written only when changed, but the edge size is written even at its default of 5.
// Text that cannot be read must leave a field as it was.
TEST_F(PanelTest, StyleXmlWritesOnlyWhatDiffers) {
  auto* style = new CtrlPanelStyle();
  style->Release();
  style->SetName("p");
  std::string xml = VFoundation::xmltest::WriteXML(style);
  EXPECT_EQ(xml.find("colFill"), std::string::npos) << xml;
  EXPECT_NE(xml.find("intSmartTileEdgeSize=\"5\""), std::string::npos) << xml;
  style->m_fill = VColour(1, 2, 3);
  style->SetOption(true, CtrlPanelStyle::kOptSmartTile);
  xml = VFoundation::xmltest::WriteXML(style);
  EXPECT_NE(xml.find("colFill=\"[r:1 g:2 b:3 a:255]\""), std::string::npos) << xml;
  EXPECT_NE(xml.find("optSmartTile=\"true\""), std::string::npos) << xml;
  auto* back = new CtrlPanelStyle();
  back->Release();
  // A value other than the default 5 shows whether the bad number keeps the field or resets it.
  back->m_edgeSize = 9;
  ASSERT_TRUE(VFoundation::xmltest::ReadXML(
      "<root><CtrlPanelStyle name=\"q\" colFill=\"broken\" intSmartTileEdgeSize=\"x\"/></root>",
      back));
  EXPECT_EQ(back->m_fill.GetRed(), 255);  // white stays
  EXPECT_EQ(back->m_edgeSize, 9);         // a bad number keeps the value
  // The dictionary belongs to the caller. It carries the edge size too, so the 9 kept above
  // becomes 5 again.
  VOwned<VFoundation::VDictionary> properties(style->GetProperties());
  back->SetProperties(properties.get());
  EXPECT_EQ(back->m_fill.GetBlue(), 3);
  EXPECT_TRUE(back->HasOption(CtrlPanelStyle::kOptSmartTile));
  EXPECT_EQ(back->m_edgeSize, 5);
}

// The count is 1 for the test's own reference plus 1 for the view. Setting the same object again
// must not add another, and setting null gives the view's reference back.
TEST_F(PanelTest, ViewsHoldOneContent) {
  VOwned<VCtrl::CtrlView> view(new VCtrl::CtrlView());
  VOwned<VFoundation::VObject> content(new VFoundation::VObject());
  view->SetContent(content.get());
  EXPECT_EQ(content->GetRetainCount(), 2);
  view->SetContent(content.get());
  EXPECT_EQ(content->GetRetainCount(), 2);
  view->SetContent(nullptr);
  EXPECT_EQ(content->GetRetainCount(), 1);
}

}  // namespace
