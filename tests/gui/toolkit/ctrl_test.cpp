/*
 * Exercises Ctrl as a tree of controls: properties and style names, positions, child lookup, hit
 * testing, drawing by z-order, focus, events and repaint areas. AddCtrl builds the trees and
 * leaves each child owned by its parent, so a test mainly holds the top of its tree. The focus
 * control, the shared event and the draw-alert flag are static, which is why tests set them back
 * or reset them before use. The fixture opens the library before each test and empties the style
 * registry before closing it.
 */
#include "gui/toolkit/ctrl.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "app/sandbox_support.h"
#include "foundation/containers/dictionary.h"
#include "foundation/core/log.h"
#include "foundation/text/value.h"
#include "gui/toolkit/ctrl_panel.h"
#include "gui/toolkit/ctrl_style.h"
#include "gui/toolkit/test_root.h"
#include "gui/toolkit/toolkit_library.h"
#include "gui/toolkit/toolkit_test_support.h"
#include "platform/interaction.h"

namespace {

using toolkittest::TestRoot;
using VCtrl::Ctrl;
using VCtrl::CtrlEvent;
using VCtrl::SPoint;
using VCtrl::SRect;
using VFoundation::VDictionary;
using VFoundation::VOwned;
using VFoundation::VString;

struct RecordingListener : VCtrl::ICtrlListener {
  void OnCtrlEvent(CtrlEvent* event) override {
    // Copies the values out during the call: the event is one shared object that the next event
    // overwrites.
    types.push_back(event->GetType());
    sources.push_back(event->m_source);
    points.push_back(event->GetPoint());
  }
  std::vector<int32_t> types;
  std::vector<Ctrl*> sources;
  std::vector<SPoint> points;
};

// A child of `parent` (which keeps the only reference).
Ctrl* AddCtrl(Ctrl* parent, const SRect& rect, int16_t zOrder = 1, const char* name = nullptr) {
  auto* ctrl = new Ctrl();
  // Z-order and name are in place before Create attaches the control to the parent; the Release
  // then leaves the parent's reference, so the pointer is good while the child stays in the tree.
  ctrl->SetZOrder(zOrder);
  if (name) ctrl->SetName(name);
  ctrl->Create(0, rect, parent, nullptr);
  ctrl->Release();
  return ctrl;
}

class CtrlTest : public ::testing::Test {
 protected:
  void SetUp() override { VCtrl::InitializeLibrary(); }
  void TearDown() override {
    VCtrl::CtrlStyle::ClearRegistry();
    VCtrl::UninitializeLibrary();
  }
  toolkittest::FaceList m_faces{{"Arial", "Liberation Sans"}};
};

TEST_F(CtrlTest, NewControlsStartEnabledVisibleAndNumbered) {
  VOwned<Ctrl> first(new Ctrl());
  VOwned<Ctrl> second(new Ctrl());
  EXPECT_EQ(first->GetFlags(), 6u);
  EXPECT_EQ(first->GetZOrder(), 1);
  EXPECT_EQ(first->GetId(), 0);
  EXPECT_EQ(first->GetRect(), SRect());
  EXPECT_EQ(second->GetSerialNumber(), first->GetSerialNumber() + 1);
  first->SetName("gain");
  EXPECT_STREQ(first->GetDisplayName().CString(), "gain");
  EXPECT_STREQ(first->GetDisplayDesc().CString(), "");
  first->SetName(nullptr);
  EXPECT_STREQ(first->GetName().CString(), "gain");
}

// A control that keeps a float: every path of SetValue reaches it.
class FloatCtrl : public Ctrl {
 public:
  void SetValueFloat(float value) override { m_value = value; }
  float m_value = -1;
};

TEST_F(CtrlTest, SetValueDispatchesByType) {
  VOwned<FloatCtrl> ctrl(new FloatCtrl());
  VFoundation::VValue value;
  // The double is narrowed to float on the way, so the result equals 0.1f exactly and not 0.1.
  value.SetDouble(0.1);
  ctrl->SetValue(value);
  EXPECT_EQ(ctrl->m_value, 0.1f);
  ctrl->SetValue(VFoundation::VValue(VString("3")));  // a string: nothing
  EXPECT_EQ(ctrl->m_value, 0.1f);
}

TEST_F(CtrlTest, PropertiesClampZOrderAndMoveTheControlToTheEnd) {
  VOwned<Ctrl> parent(new Ctrl());
  Ctrl* a = AddCtrl(parent.get(), SRect(0, 0, 10, 10));
  AddCtrl(parent.get(), SRect(0, 0, 10, 10));
  // Z-order is read from text and has a floor of 1: 0, -5 and a missing key all give 1. Leading
  // blanks and a plus sign are accepted and reading stops at the first non-digit, so "  +12x"
  // gives 12. Each before value differs from the after value, so a call without effect fails.
  const struct {
    const char* zOrder;
    int16_t before;
    int16_t after;
  } cases[] = {{"0", 5, 1}, {"-5", 5, 1}, {"7", 1, 7}, {nullptr, 0, 1}, {"  +12x", 1, 12}};
  for (const auto& c : cases) {
    a->SetZOrder(c.before);
    VOwned<VDictionary> properties(a->GetProperties());
    if (c.zOrder) {
      VOwned<VString> text(VString::StringWithCString(c.zOrder));
      properties->SetObjectForKey(text.get(), Ctrl::sm_keyZOrder);
    } else {
      properties->RemoveObjectForKey(Ctrl::sm_keyZOrder);
    }
    a->SetProperties(properties.get());
    EXPECT_EQ(a->GetZOrder(), c.after) << (c.zOrder ? c.zOrder : "absent");
    EXPECT_EQ(parent->GetChildAt(1), a);  // moved to the end
  }
  VOwned<VDictionary> properties(a->GetProperties());
  const char* keys[] = {"id",    "name", "x",      "y",         "width",    "height",  "Z Order",
                        "value", "text", "overld", "styleName", "dispName", "dispDesc"};
  ASSERT_EQ(properties->Count(), 13);
  for (int i = 0; i < 13; ++i) {
    EXPECT_STREQ(static_cast<VString*>(properties->KeyAtIndex(i))->CString(), keys[i]);
  }
}

TEST_F(CtrlTest, AnUnknownStyleNameDropsTheStyle) {
  auto* style = new VCtrl::CtrlStyle();
  style->SetName("knob1");
  style->Release();
  VOwned<Ctrl> styled(new Ctrl(nullptr, style));
  VOwned<Ctrl> plain(new Ctrl());
  // Both controls get the same valid name, but it takes effect only on the control that already
  // has a style.
  for (Ctrl* ctrl : {styled.get(), plain.get()}) {
    VOwned<VDictionary> properties(ctrl->GetProperties());
    VOwned<VString> name(VString::StringWithCString("knob1"));
    properties->SetObjectForKey(name.get(), Ctrl::sm_keyStyleName);
    ctrl->SetProperties(properties.get());
  }
  EXPECT_EQ(styled->GetStyle(), style);
  EXPECT_EQ(plain->GetStyle(), nullptr);  // no style before: none after
  VOwned<VDictionary> properties(styled->GetProperties());
  VOwned<VString> missing(VString::StringWithCString("nowhere"));
  properties->SetObjectForKey(missing.get(), Ctrl::sm_keyStyleName);
  styled->SetProperties(properties.get());
  EXPECT_EQ(styled->GetStyle(), nullptr);
}

TEST_F(CtrlTest, AbsoluteRectanglesFollowTheParents) {
  VOwned<Ctrl> top(new Ctrl());
  top->SetRect(5, 6, 200, 200);
  Ctrl* middle = AddCtrl(top.get(), SRect(10, 20, 100, 100));
  Ctrl* leaf = AddCtrl(middle, SRect(1, 2, 3, 4));
  // Each level adds its offset: 5 + 10 + 1 = 16 and 6 + 20 + 2 = 28. Moving an ancestor shifts the
  // result with no call on the leaf.
  EXPECT_EQ(leaf->GetAbsoluteRect(), SRect(16, 28, 3, 4));
  top->SetRect(50, 60, 200, 200);
  EXPECT_EQ(middle->GetAbsoluteRect(), SRect(60, 80, 100, 100));
  EXPECT_EQ(leaf->GetAbsoluteRect(), SRect(61, 82, 3, 4));
  EXPECT_EQ(leaf->GetAbsolutePosition(), SPoint(61, 82));
  middle->MoveBy(-10, 0);
  EXPECT_EQ(leaf->GetAbsoluteRect(), SRect(51, 82, 3, 4));
}

TEST_F(CtrlTest, FindingAndSortingChildren) {
  VOwned<Ctrl> top(new Ctrl());
  Ctrl* first = AddCtrl(top.get(), SRect(), 3, "a");
  Ctrl* grandchild = AddCtrl(first, SRect(), 1, "target");
  grandchild->SetId(9);
  Ctrl* direct = AddCtrl(top.get(), SRect(), 1, "target");
  AddCtrl(top.get(), SRect(), 2, "b");
  EXPECT_EQ(top->FindChildByName("target", true), grandchild);  // depth first
  EXPECT_EQ(top->FindChildByName("target", false), direct);
  EXPECT_EQ(top->FindChildById(9), nullptr);  // no grandchildren
  top->SortChildrenByZOrder();
  EXPECT_EQ(top->GetChildAt(0)->GetZOrder(), 1);
  EXPECT_EQ(top->GetChildAt(1)->GetZOrder(), 2);
  EXPECT_EQ(top->GetChildAt(2)->GetZOrder(), 3);
}

// A name match isn't enough: the panel is refused when CtrlView is asked for, and the output
// pointer stays null. On success the call also gives the control the id and listener passed in.
TEST_F(CtrlTest, FindCtrlByNameWantsTheExactClass) {
  VOwned<Ctrl> top(new Ctrl());
  auto* panel = new VCtrl::CtrlPanel();
  panel->SetName("panel");
  panel->Create(0, SRect(), top.get(), nullptr);
  panel->Release();
  RecordingListener listener;
  Ctrl* found = nullptr;
  EXPECT_FALSE(
      Ctrl::FindCtrlByName(&found, top.get(), "panel", 3, VCtrl::CtrlView::GetClass(), &listener));
  EXPECT_EQ(found, nullptr);
  EXPECT_FALSE(Ctrl::FindCtrlByName(&found, top.get(), "none", 3, nullptr, &listener));
  EXPECT_TRUE(
      Ctrl::FindCtrlByName(&found, top.get(), "panel", 3, VCtrl::CtrlPanel::GetClass(), &listener));
  EXPECT_EQ(found, panel);
  EXPECT_EQ(panel->GetId(), 3);
  EXPECT_EQ(panel->GetListener(), &listener);
}

TEST_F(CtrlTest, RemovingTheFocusControlClearsFocusOnlyUnderARoot) {
  {
    TestRoot root(100, 100);
    Ctrl* parent = AddCtrl(&root, SRect(0, 0, 50, 50));
    Ctrl* focus = AddCtrl(parent, SRect(0, 0, 10, 10));
    Ctrl::SetFocusCtrl(focus);
    parent->RemoveChild(focus);
    EXPECT_EQ(Ctrl::GetFocusCtrl(), nullptr);

    Ctrl* again = AddCtrl(parent, SRect(0, 0, 10, 10));
    Ctrl::SetFocusCtrl(again);
    root.RemoveAllChildren();  // the grandparent empties: the root forgets the descendants
    EXPECT_EQ(Ctrl::GetFocusCtrl(), nullptr);
  }
  VOwned<Ctrl> loose(new Ctrl());
  Ctrl* child = AddCtrl(loose.get(), SRect());
  // RemoveChild gives up the parent's reference while the focus still points at the child, so this
  // reference keeps the child alive for the check.
  VFoundation::VObjectRef<Ctrl> keep(child);
  Ctrl::SetFocusCtrl(child);
  loose->RemoveChild(child);
  EXPECT_EQ(Ctrl::GetFocusCtrl(), child);
  // The focus outlives the test, so it is cleared while the child still exists.
  Ctrl::SetFocusCtrl(nullptr);
}

TEST_F(CtrlTest, HitTestingIncludesBothEdges) {
  VOwned<Ctrl> ctrl(new Ctrl());
  ctrl->SetRect(0, 0, 10, 10);
  // A control 10 wide at 0 accepts x from 0 to 10, 11 positions, and the same holds for y; -1 and
  // 11 miss.
  const struct {
    SPoint point;
    bool hit;
  } cases[] = {
      {{0, 0}, true}, {{10, 10}, true}, {{10, 0}, true}, {{-1, 5}, false}, {{5, 11}, false}};
  for (const auto& c : cases)
    EXPECT_EQ(ctrl->HitTest(c.point), c.hit) << c.point.x << "," << c.point.y;
  ctrl->SetEnabled(false);
  for (const auto& c : cases) EXPECT_FALSE(ctrl->HitTest(c.point));
  EXPECT_FALSE(ctrl->OnMouseMove(SPoint(1, 1), 0));
  EXPECT_FALSE(ctrl->OnMouseEnter());
}

TEST_F(CtrlTest, FindChildAtTakesTheHighestZOrderNeverZero) {
  VOwned<Ctrl> top(new Ctrl());
  Ctrl* high = AddCtrl(top.get(), SRect(0, 0, 20, 20), 2);
  Ctrl* low = AddCtrl(top.get(), SRect(0, 0, 20, 20), 1);
  Ctrl* zero = AddCtrl(top.get(), SRect(30, 0, 10, 10), 0);
  EXPECT_EQ(top->FindChildAt(SPoint(5, 5)), high);
  // low was added after high, so at equal z-order 2 it wins. The z-order 0 control isn't found
  // even at (35, 5), inside its own area.
  low->SetZOrder(2);
  EXPECT_EQ(top->FindChildAt(SPoint(5, 5)), low);  // equal: the later one
  EXPECT_EQ(top->FindChildAt(SPoint(35, 5)), nullptr);
  (void)zero;
}

// Draws a rectangle of its own colour, or raises.
class PaintCtrl : public Ctrl {
 public:
  PaintCtrl(int16_t zOrder, bool raise) : m_raise(raise) { SetZOrder(zOrder); }
  void Draw(VCtrl::IGraphicsContext* context) override {
    ++m_draws;
    m_seenOrigin = context->GetOrigin();
    m_seenDirty = context->GetLocalDirtyRect();
    if (m_raise) throw std::runtime_error("broken");
    // 0, 0 is the control's own corner, since DrawChildren moves the origin there before calling
    // Draw.
    context->FillRect(0, 0, m_width, m_height, VFoundation::VColour(0, 0, 0));
  }
  bool m_raise;
  int m_draws = 0;
  SPoint m_seenOrigin;
  SRect m_seenDirty;
};

TEST_F(CtrlTest, DrawingChildrenByZOrderAndAfterAFailure) {
  testsupport::Sandbox sandbox;
  TestRoot root(100, 40);
  std::vector<PaintCtrl*> children;
  for (int16_t z : {4, 5, 10, 11}) {
    auto* child = new PaintCtrl(z, false);
    child->Create(0, SRect(z * 8, 0, 6, 6), &root, nullptr);
    child->Release();
    children.push_back(child);
  }
  toolkittest::Surface surface(100, 40);
  surface.Context().SetUpdateRect(SRect());
  // Both ends of the range count: 5 and 10 are drawn, 4 and 11 are not. An empty update rectangle
  // stands for a full repaint.
  root.DrawChildren(&surface.Context(), 5, 10);
  EXPECT_EQ(children[0]->m_draws, 0);
  EXPECT_EQ(children[1]->m_draws, 1);
  EXPECT_EQ(children[2]->m_draws, 1);
  EXPECT_EQ(children[3]->m_draws, 0);
  EXPECT_EQ(children[1]->m_seenOrigin, SPoint(40, 0));
  EXPECT_EQ(children[1]->m_seenDirty, SRect(0, 0, 6, 6));  // a whole repaint: all of the child

  // An update rectangle that only touches a child draws it; one that misses it does not.
  surface.Context().SetUpdateRect(SRect(46, 6, 10, 10));
  root.DrawChildren(&surface.Context(), 0, 32767);
  EXPECT_EQ(children[1]->m_draws, 2);
  EXPECT_EQ(children[1]->m_seenDirty, SRect());  // it only touches the update rectangle
  EXPECT_EQ(children[2]->m_draws, 1);

  // A raising child stops the pass, once logged and once alerted.
  children[1]->m_raise = true;
  VFoundation::VLogCapture log;
  platform::RecordingInteraction alerts;
  platform::ScopedInteraction showAlerts(&alerts);
  // The flag lasts for the whole process, so it is reset in case a draw failed earlier.
  Ctrl::SetDrawAlertShown(false);
  surface.Context().SetUpdateRect(SRect());
  // Non-default values, so that the checks after the passes can tell restored state from reset
  // state.
  surface.Context().SetOrigin(SPoint(3, 4));
  surface.Context().SetLocalDirtyRect(SRect(1, 2, 3, 4));
  // Child 1 raises in both passes, but the second finds the flag set and shows no alert. Child 2
  // keeps its count of 1 from the first range draw.
  for (int pass = 0; pass < 2; ++pass) root.DrawChildren(&surface.Context(), 0, 32767);
  EXPECT_EQ(children[2]->m_draws, 1);  // later sibling skipped
  EXPECT_NE(log.Text().find("Exception when drawing Ctrl"), std::string::npos) << log.Text();
  EXPECT_TRUE(Ctrl::GetDrawAlertShown());
  ASSERT_EQ(alerts.Calls().size(), 1u);  // once per process
  EXPECT_EQ(alerts.Calls()[0].title, "Alert");
  EXPECT_EQ(surface.Context().GetOrigin(), SPoint(3, 4));
  EXPECT_EQ(surface.Context().GetLocalDirtyRect(), SRect(1, 2, 3, 4));
  EXPECT_EQ(surface.Context().GetSaveDepth(), 0);
}

TEST_F(CtrlTest, SharedEventKeepsWhatACallDoesNotSet) {
  VOwned<Ctrl> ctrl(new Ctrl());
  CtrlEvent* event = CtrlEvent::GetSharedEvent(ctrl.get(), 1, 2);
  event->SetPoint(SPoint(7, 8));
  // A null source and a type of -1 mean leave as is, while the modifiers are taken: 2 becomes 3.
  CtrlEvent* again = CtrlEvent::GetSharedEvent(nullptr, -1, 3);
  EXPECT_EQ(again, event);
  EXPECT_EQ(again->GetType(), 1);
  EXPECT_EQ(again->m_source, ctrl.get());
  EXPECT_EQ(again->m_modifiers, 3u);
  RecordingListener listener;
  ctrl->SetListener(&listener);
  ctrl->OnMouseEnter();  // type 7 keeps the press's point
  EXPECT_EQ(listener.types, std::vector<int32_t>{7});
  EXPECT_EQ(listener.points.back(), SPoint(7, 8));
  // The listener is destroyed before the control, being declared later, so it is detached first.
  ctrl->SetListener(nullptr);
}

TEST_F(CtrlTest, FocusChangesSendOneEvent) {
  TestRoot root(50, 50);
  RecordingListener listener;
  Ctrl* ctrl = AddCtrl(&root, SRect(0, 0, 10, 10));
  ctrl->SetListener(&listener);
  Ctrl::SetFocusCtrl(ctrl);
  // Setting the same control again changes nothing and sends nothing, hence one event.
  Ctrl::SetFocusCtrl(ctrl);
  EXPECT_EQ(listener.types, std::vector<int32_t>{CtrlEvent::kFocus});
  Ctrl::SetFocusCtrl(nullptr);
}

TEST_F(CtrlTest, InvalidationStopsAtInvisibleControls) {
  TestRoot root(100, 100);
  Ctrl* parent = AddCtrl(&root, SRect(10, 10, 50, 50));
  Ctrl* child = AddCtrl(parent, SRect(5, 5, 10, 10));
  // Drops whatever building the tree has marked, so that the count below is this call's alone.
  root.Dirty().Clear();
  child->InvalidateRect(1, 1, 2, 2, nullptr);
  ASSERT_EQ(root.Dirty().count, 1);
  // Local 1, 1 becomes 16, 16 in the root: 10 + 5 + 1 on each axis, with the size unchanged.
  EXPECT_EQ(root.Dirty().rects[0], SRect(16, 16, 2, 2));
  root.Dirty().Clear();
  child->SetVisible(false);  // hiding repaints the area it covered
  ASSERT_EQ(root.Dirty().count, 1);
  EXPECT_EQ(root.Dirty().rects[0], SRect(15, 15, 10, 10));
  root.Dirty().Clear();
  // A hidden control covers nothing, so the same call as before now marks nothing.
  child->InvalidateRect(1, 1, 2, 2, nullptr);
  EXPECT_EQ(root.Dirty().count, 0);
}

}  // namespace
