/*
 * Exercises a menu of stacked rows: when its scroll bar appears, how rows are numbered and placed,
 * how separators and nested sub-menus react to the mouse, and how an item style goes through XML.
 * The fixture parents a menu to a root local to the test and lets a recorder hear its events. Rows
 * are 13 pixels high, from which the expected positions and sizes follow. The mouse tests call the
 * rows' handlers directly, so the root does no hit testing.
 */
#include "gui/views/ctrl_menu.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/containers/dictionary.h"
#include "foundation/core/object.h"
#include "foundation/core/string.h"
#include "foundation/support/xml_test_support.h"
#include "gui/toolkit/control_test_support.h"
#include "gui/toolkit/ctrl_panel.h"
#include "gui/toolkit/ctrl_slider.h"
#include "gui/toolkit/test_root.h"
#include "gui/views/views_library.h"

namespace {

using toolkittest::EventRecorder;
using toolkittest::TestRoot;
using VCtrl::CtrlEvent;
using VCtrl::CtrlMenu;
using VCtrl::CtrlMenuItem;
using VCtrl::CtrlMenuItemStyle;
using VCtrl::SPoint;
using VCtrl::SRect;

class MenuTest : public toolkittest::ControlTest {
 protected:
  // The creator's reference is dropped once Create has attached the menu to the root, so the
  // returned pointer is borrowed and lasts as long as the root keeps its child. Rows are added
  // afterwards, to a menu that already has its size.
  CtrlMenu* Make(TestRoot& root, SRect rect, int32_t items) {
    auto* menu = new CtrlMenu();
    menu->Create(7, rect, &root, &m_events);
    menu->Release();
    for (int32_t i = 0; i < items; ++i) AddRow(menu, "row");
    return menu;
  }
  static CtrlMenuItem* AddRow(CtrlMenu* menu, const char* text) {
    auto* item = new CtrlMenuItem(text);
    menu->AddItem(item);
    item->Release();
    return item;
  }
  EventRecorder m_events;
};

// Ten rows need 10 * 13 = 130 pixels and overflow 120, so the 10-pixel bar takes the right edge
// and rows shrink from 100 to 90. Nine rows need 117, which fits, so they keep the full width.
TEST_F(MenuTest, TheScrollBarShowsOnlyWhenTheRowsOverflow) {
  TestRoot root(300, 300);
  CtrlMenu* ten = Make(root, SRect(0, 0, 100, 120), 10);
  EXPECT_TRUE(ten->GetScrollBar()->IsVisible());
  EXPECT_EQ(ten->GetScrollBar()->GetRect(), SRect(90, 0, 10, 120));
  EXPECT_FLOAT_EQ(ten->GetScrollBar()->GetKnobProportion(), 120.0f / 130.0f);
  EXPECT_EQ(ten->GetItemAt(0)->GetWidth(), 90);

  CtrlMenu* nine = Make(root, SRect(120, 0, 100, 120), 9);
  EXPECT_FALSE(nine->GetScrollBar()->IsVisible());
  EXPECT_EQ(nine->GetItemAt(8)->GetWidth(), 100);
  EXPECT_EQ(nine->GetScrollPanel()->GetHeight(), 117);

  // Zero rows in zero height is not an overflow, and asking for row 0 gives null instead of
  // failing.
  CtrlMenu* empty = Make(root, SRect(0, 150, 100, 0), 0);
  EXPECT_FALSE(empty->GetScrollBar()->IsVisible());
  EXPECT_EQ(empty->GetItemAt(0), nullptr);
}

// Of rows at 0, 13 and 26 the middle one goes; the last one then takes id 1 and moves from 26 up
// to 13.
TEST_F(MenuTest, RemovingAnItemRenumbersTheRest) {
  TestRoot root(200, 200);
  CtrlMenu* menu = Make(root, SRect(0, 0, 100, 100), 3);
  menu->RemoveItem(1);
  ASSERT_EQ(menu->GetItemCount(), 2);
  EXPECT_EQ(menu->GetItemAt(0)->GetId(), 0);
  EXPECT_EQ(menu->GetItemAt(1)->GetId(), 1);
  EXPECT_EQ(menu->GetItemAt(0)->GetY(), 0);
  EXPECT_EQ(menu->GetItemAt(1)->GetY(), 13);
  menu->RemoveItem(42);  // no such item: renumbers and changes nothing else
  EXPECT_EQ(menu->GetItemCount(), 2);
}

TEST_F(MenuTest, TheDashTextMakesASeparatorThatIgnoresPresses) {
  TestRoot root(200, 200);
  CtrlMenu* menu = Make(root, SRect(0, 0, 100, 100), 0);
  CtrlMenuItem* row = AddRow(menu, "-");
  EXPECT_TRUE(row->IsSeparator());
  EXPECT_FALSE(row->OnMouseDown(SPoint(1, 1), 0));
  // A new text replaces the separator state along with the dash, so the row takes presses again.
  row->SetItemText("Save", VFoundation::VColour(0, 0, 0, 255));
  EXPECT_FALSE(row->IsSeparator());
  EXPECT_TRUE(row->OnMouseDown(SPoint(1, 1), 0));
  row->MakeSeparator();
  EXPECT_TRUE(row->IsSeparator());

  auto* style = new CtrlMenuItemStyle();
  style->SetSeparatorSelectable(true);
  row->SetStyle(style);
  style->Release();
  // The row is still a separator, yet the switch in its style makes it accept the press.
  EXPECT_TRUE(row->OnMouseDown(SPoint(1, 1), 0));
}

TEST_F(MenuTest, AThirdLevelClickReachesTheTopListenerOnce) {
  TestRoot root(600, 300);
  CtrlMenu* top = Make(root, SRect(0, 0, 100, 100), 2);
  // The sub-menus get no Create call and no parent; opening attaches them to the root. The test
  // holds its own references until the end, because closing detaches them again and their pointers
  // are still read afterwards.
  auto* middle = new CtrlMenu();
  AddRow(middle, "a");
  auto* deep = new CtrlMenu();
  AddRow(deep, "x");
  AddRow(deep, "y");
  auto* topRow = static_cast<CtrlMenuItem*>(top->GetItemAt(1));
  topRow->SetSubMenu(middle);
  auto* middleRow = static_cast<CtrlMenuItem*>(middle->GetItemAt(0));
  middleRow->SetSubMenu(deep);
  EXPECT_EQ(middle->GetZOrder(), 15);

  EXPECT_TRUE(topRow->OnMouseEnter());
  EXPECT_TRUE(topRow->IsSubMenuOpen());
  EXPECT_EQ(middle->GetParent(), &root);
  // Placed at the right edge of the top menu (x 100) and level with row 1 (y 13). The next level
  // adds another 100 to x and opens from row 0, so y stays 13.
  EXPECT_EQ(middle->GetRect(), SRect(100, 13, 100, 100));
  EXPECT_TRUE(middleRow->OnMouseEnter());
  EXPECT_EQ(deep->GetRect(), SRect(200, 13, 100, 100));
  m_events.Clear();

  auto* leaf = static_cast<CtrlMenuItem*>(deep->GetItemAt(1));
  EXPECT_TRUE(leaf->OnMouseDown(SPoint(3, 3), 0));
  EXPECT_TRUE(leaf->OnMouseUp(SPoint(3, 3), 0));
  ASSERT_EQ(m_events.Types(), std::vector<int32_t>{CtrlEvent::kValueChanged});
  // The top menu reports on behalf of the leaf two levels below it. Index 1 fits both the top row
  // and the leaf, so the selected item is what ties the choice to the leaf.
  EXPECT_EQ(m_events.m_events[0].source, top);
  EXPECT_EQ(top->GetSelectedIndex(), 1);
  EXPECT_EQ(top->GetSelectedItem(), leaf);

  // Entering a sibling closes the open sub-menus depth first.
  static_cast<CtrlMenuItem*>(top->GetItemAt(0))->OnMouseEnter();
  EXPECT_FALSE(topRow->IsSubMenuOpen());
  EXPECT_FALSE(middleRow->IsSubMenuOpen());
  EXPECT_EQ(middle->GetParent(), nullptr);
  EXPECT_EQ(deep->GetParent(), nullptr);
  middle->Release();
  deep->Release();
}

TEST_F(MenuTest, TheItemStyleKeepsItsSkinFieldsInTheSkinAlone) {
  VCtrl::InitializeViewsLibrary();
  {
    // The inner scope destroys the style and its properties before the library is shut down.
    VFoundation::VOwned<CtrlMenuItemStyle> style(new CtrlMenuItemStyle());
    // The XML leaves out the separator switch and two colours, so the later checks also show their
    // defaults: false and opaque black.
    ASSERT_TRUE(VFoundation::xmltest::ReadXML(
        "<root><CtrlMenuItemStyle name=\"rows\" sub_menu_selection=\"true\">"
        "<VColour name=\"selection_colour\" colour=\"[r:5 g:6 b:7 a:8]\"/>"
        "</CtrlMenuItemStyle></root>",
        style.get()));
    EXPECT_TRUE(style->IsSubMenuSelectable());
    EXPECT_FALSE(style->IsSeparatorSelectable());
    // The switches are always written, the colours always as elements, in table order.
    const std::string written =
        "<root>\n"
        "    <CtrlMenuItemStyle name=\"rows\" seperator_selection=\"false\" "
        "sub_menu_selection=\"true\">\n"
        "        <VColour name=\"text_colour\" colour=\"[r:0 g:0 b:0 a:255]\" />\n"
        "        <VColour name=\"selection_colour\" colour=\"[r:5 g:6 b:7 a:8]\" />\n"
        "        <VColour name=\"accessories_colour\" colour=\"[r:0 g:0 b:0 a:255]\" />\n"
        "    </CtrlMenuItemStyle>\n"
        "</root>\n";
    EXPECT_EQ(VFoundation::xmltest::WriteXML(style.get()), written);
    // None of them is among the properties, and setting the properties leaves them.
    VFoundation::VOwned<VFoundation::VDictionary> properties(style->GetProperties());
    for (const char* key : {"seperator_selection", "sub_menu_selection", "text_colour",
                            "selection_colour", "accessories_colour"}) {
      VFoundation::VString text(key);
      EXPECT_EQ(properties->ObjectForKey(&text), nullptr) << key;
    }
    VFoundation::VString font("font");  // a font of the properties would be written
    properties->RemoveObjectForKey(&font);
    style->SetProperties(properties.get());
    EXPECT_TRUE(style->IsSubMenuSelectable());
    EXPECT_EQ(VFoundation::xmltest::WriteXML(style.get()), written);
  }
  VCtrl::UninitializeViewsLibrary();
  VCtrl::CtrlStyle::ClearRegistry();
}

TEST_F(MenuTest, MenusAreCreatedByName) {
  VCtrl::InitializeViewsLibrary();
  for (const char* name : {"CtrlMenu", "CtrlMenuItem", "CtrlMenuItemStyle"}) {
    VFoundation::VClass* cls = VFoundation::VClass::ClassWithName(name);
    ASSERT_NE(cls, nullptr) << name;
    VFoundation::VObject* object = cls->CreateInstance();
    ASSERT_NE(object, nullptr) << name;
    EXPECT_STREQ(object->GetClassName(), name);
    object->Release();
  }
  VCtrl::UninitializeViewsLibrary();
}

}  // namespace
