/*
 * Tests a menu whose entries swing out onto an ellipse around it and fold back. A press opens the
 * menu and moves it to the root, timer ticks advance the animation, and a release starts the
 * folding. The current menu, the open count and the z-order counter are read through the class, so
 * they are shared between menus and must be back at their start when none is open.
 */
#include "gui/views/ctrl_menu_radial.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "gui/toolkit/control_test_support.h"
#include "gui/toolkit/test_root.h"

namespace {

using toolkittest::TestRoot;
using VCtrl::CtrlMenuRadial;
using VCtrl::SPoint;
using VCtrl::SRect;

class RadialMenuTest : public toolkittest::ControlTest {
 protected:
  // A menu of `entries` entries at (100, 100), 30 x 20, in the root.
  CtrlMenuRadial* Make(TestRoot& root, int32_t entries, int32_t x = 100) {
    auto* menu = new CtrlMenuRadial("menu");
    for (int32_t i = 0; i < entries; ++i) {
      auto* entry = new CtrlMenuRadial("entry");
      entry->SetId(i);
      menu->AddItem(entry);
      entry->Release();
    }
    menu->Create(5, SRect(x, 100, 30, 20), &root, nullptr);
    menu->Release();
    return menu;
  }
  // Runs the radial timers for that many ticks.
  static void Ticks(TestRoot& root, int32_t ticks) {
    root.StartPendingTimers();
    root.Advance(ticks * CtrlMenuRadial::kTimerMs);
  }
};

TEST_F(RadialMenuTest, FourEntriesSwingOutOntoTheEllipse) {
  TestRoot root(400, 400);
  CtrlMenuRadial* menu = Make(root, 4);
  EXPECT_TRUE(menu->OnMouseDown(SPoint(5, 5), 0));
  EXPECT_TRUE(menu->IsOpen());
  // The button's centre, (115, 110), becomes the centre of the 140 x 100 open area, so its corner
  // is (45, 60).
  EXPECT_EQ(menu->GetRect(), SRect(100 + 15 - 70, 100 + 10 - 50, 140, 100));
  Ticks(root, 4);
  EXPECT_EQ(menu->GetProgress(), 1.0);
  EXPECT_FALSE(menu->IsOpening());
  root.Paint(true);
  const double wobble = menu->GetWobbleAngle();
  EXPECT_EQ(wobble, 1.0);
  for (int32_t i = 0; i < 4; ++i) {
    // Entry 0 starts near pi/2, which points down because y grows downwards; the others follow a
    // quarter turn apart. With wobble 1.0, theta is about 1.655 for i = 0, giving x = 65 - 20 = 45
    // and y = 89 - 10 = 79. The radii 50 and 40 leave room for half an entry, and the cast
    // truncates before that half is subtracted.
    const double theta = std::numbers::pi / 2 + 0.1 * std::sin(wobble) + i * std::numbers::pi / 2;
    const int32_t x = static_cast<int32_t>(70 + std::cos(theta) * (70 - 20)) - 20;
    const int32_t y = static_cast<int32_t>(50 + std::sin(theta) * (50 - 10)) - 10;
    EXPECT_EQ(menu->GetEntryAt(i)->GetRect(), SRect(x, y, 40, 20)) << i;
  }
  EXPECT_GT(menu->GetEntryAt(0)->GetY(), 50);  // entry 0 near the bottom
}

TEST_F(RadialMenuTest, AMenuWithoutEntriesNeverOpens) {
  TestRoot root(400, 400);
  CtrlMenuRadial* menu = Make(root, 0);
  // The press is still taken, but with nothing to show the menu keeps its parent and rectangle.
  EXPECT_TRUE(menu->OnMouseDown(SPoint(5, 5), 0));
  menu->OnMouseMove(SPoint(5, 5), CtrlMenuRadial::kLeftButton);
  EXPECT_FALSE(menu->IsOpen());
  EXPECT_EQ(menu->GetParent(), &root);
  EXPECT_EQ(menu->GetRect(), SRect(100, 100, 30, 20));
}

TEST_F(RadialMenuTest, ItFoldsBackHomeInFourTicks) {
  TestRoot root(400, 400);
  auto* home = new VCtrl::Ctrl();
  home->Create(0, SRect(50, 50, 200, 200), &root, nullptr);
  home->Release();
  auto* menu = new CtrlMenuRadial("menu");
  auto* entry = new CtrlMenuRadial("entry");
  menu->AddItem(entry);
  entry->Release();
  menu->Create(5, SRect(10, 10, 30, 20), home, nullptr);
  menu->Release();

  menu->OnMouseDown(SPoint(1, 1), 0);
  EXPECT_EQ(menu->GetParent(), &root);
  // Home is at 50 and the menu at 10 inside it, so its absolute x is 60; the open area is centred
  // on 60 + 15 and starts at 5.
  EXPECT_EQ(menu->GetX(), 60 + 15 - 70);
  Ticks(root, 4);
  menu->OnMouseUp(SPoint(1, 1), 0);
  EXPECT_TRUE(menu->IsClosing());
  // Three of the four ticks leave it open. The fourth returns it to its old parent and rectangle,
  // detaches the entry and ends the timer.
  root.Advance(3 * CtrlMenuRadial::kTimerMs);
  EXPECT_TRUE(menu->IsOpen());
  root.Advance(CtrlMenuRadial::kTimerMs);
  EXPECT_FALSE(menu->IsOpen());
  EXPECT_EQ(menu->GetParent(), home);
  EXPECT_EQ(menu->GetRect(), SRect(10, 10, 30, 20));
  EXPECT_EQ(menu->GetChildCount(), 0);
  EXPECT_EQ(root.GetTimerCount(), 0);
}

TEST_F(RadialMenuTest, TheOtherFacesDropToHalfOpacity) {
  TestRoot root(400, 400);
  CtrlMenuRadial* open = Make(root, 2, 100);
  CtrlMenuRadial* other = Make(root, 2, 300);
  open->OnMouseDown(SPoint(1, 1), 0);
  Ticks(root, 4);
  EXPECT_EQ(CtrlMenuRadial::GetCurrentMenu(), open);
  EXPECT_FLOAT_EQ(open->FaceOpacity(), 1.0f);
  EXPECT_FLOAT_EQ(open->GetEntryAt(0)->FaceOpacity(), 1.0f);  // its parent is current
  EXPECT_FLOAT_EQ(other->FaceOpacity(), 0.5f);
}

TEST_F(RadialMenuTest, TheZOrderCounterRestartsWhenNoMenuIsOpen) {
  for (int32_t round = 0; round < 3; ++round) {
    // An editor closed while its menu is open: the menu never finishes folding.
    TestRoot root(400, 400);
    CtrlMenuRadial* menu = Make(root, 2);
    menu->OnMouseDown(SPoint(1, 1), 0);
    // This holds in each round only if destroying a root with a half-open menu also takes that
    // menu out of the open count.
    EXPECT_EQ(menu->GetZOrder(), CtrlMenuRadial::kFirstZOrder);
    EXPECT_EQ(CtrlMenuRadial::GetOpenMenuCount(), 1);
    Ticks(root, 2);
  }
  EXPECT_EQ(CtrlMenuRadial::GetOpenMenuCount(), 0);
  EXPECT_EQ(CtrlMenuRadial::GetCurrentMenu(), nullptr);

  TestRoot root(400, 400);
  CtrlMenuRadial* first = Make(root, 2, 0);
  CtrlMenuRadial* second = Make(root, 2, 200);
  first->OnMouseDown(SPoint(1, 1), 0);
  second->OnMouseDown(SPoint(1, 1), 0);
  EXPECT_EQ(first->GetZOrder(), CtrlMenuRadial::kFirstZOrder);
  EXPECT_EQ(second->GetZOrder(), CtrlMenuRadial::kFirstZOrder + 1);
  first->OnMouseUp(SPoint(1, 1), 0);
  second->OnMouseUp(SPoint(1, 1), 0);
  // The counter is back at its first value once both menus have folded.
  Ticks(root, 4);
  EXPECT_EQ(CtrlMenuRadial::GetZOrderCounter(), CtrlMenuRadial::kFirstZOrder);
}

}  // namespace
