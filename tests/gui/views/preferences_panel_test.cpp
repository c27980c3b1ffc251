/*
 * Builds small trees of categories, groups and preferences in the fixture's manager and checks the
 * panels made from them. Some tests call BuildGroup on a group panel that stands alone and check
 * its layout or drawing; others put a whole preferences panel on the headless root and find its
 * parts by id. The tree is filled before the manager is handed over, because the panel builds its
 * children from what the manager holds at that moment. A rebuild replaces the group panels, so
 * pointers to them have to be fetched again afterwards.
 */
#include "gui/views/preferences_panel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "app/preference.h"
#include "app/preference_manager.h"
#include "foundation/core/object_array.h"
#include "foundation/text/value.h"
#include "gui/toolkit/control_test_support.h"
#include "gui/toolkit/ctrl_button.h"
#include "gui/toolkit/ctrl_label.h"
#include "gui/toolkit/ctrl_style.h"
#include "gui/toolkit/ctrl_text_box.h"
#include "gui/toolkit/test_root.h"
#include "gui/views/ctrl_scroll_view.h"
#include "gui/views/drawing_recorder.h"
#include "gui/views/pref_panels.h"
#include "gui/views/preferences_test_support.h"
#include "platform/interaction.h"

namespace VCtrl {
namespace {

using platform::RecordingInteraction;
using prefstest::BoolValue;
using VApplication::VPreference;
using VApplication::VPreferenceCategory;
using VApplication::VPreferenceGroup;
using VApplication::VPreferenceManager;
using VFoundation::VValue;
using viewtest::DrawingRecorder;
using GroupPanel = CtrlPreferencesPanel::CtrlPreferenceGroupPanel;
namespace fs = std::filesystem;

// IsEqual wants a pointer, so both colours are taken by value: that lets callers pass style
// members and recorded colours alike.
bool Same(VFoundation::VColour a, VFoundation::VColour b) { return a.IsEqual(&b); }

class PreferencesPanelTest : public prefstest::PreferencesTest {
 protected:
  // The manager creates the preference and the group then lists it. The same value fills both
  // value arguments, and callers get a plain pointer that they do not release.
  VPreference* Add(VPreferenceGroup* group, int32_t type, const char* title, const VValue& value,
                   bool visible = true) {
    VPreference* preference =
        m_manager->AddPreference(type, title, visible, true, value, value, nullptr);
    group->AddPreference(preference);
    return preference;
  }
  // The local reference ends with this function, so the result is the pointer the category returns
  // and not the one held here.
  VPreferenceGroup* AddGroup(VPreferenceCategory* category, const char* title) {
    VFoundation::VOwned<VPreferenceGroup> group(new VPreferenceGroup());
    group->SetTitle(title);
    return category->AddGroup(group.get());
  }
  // The local owner lets go on return; the pointer stays usable because the manager keeps this
  // same category. It must not be used once the manager is gone.
  VPreferenceCategory* AddCategory(const char* title) {
    VFoundation::VOwned<VPreferenceCategory> category(new VPreferenceCategory());
    category->SetTitle(title);
    m_manager->AddCategory(category.get());
    return category.get();
  }
  // Create hangs the panel on the root, and Release then gives up the creating reference, so the
  // root keeps the panel alive until its children are removed. The manager comes last, when the
  // panel already has the size that the layout is computed from.
  CtrlPreferencesPanel* MakePanel(int32_t width, int32_t height) {
    auto* panel = new CtrlPreferencesPanel();
    panel->Create(1, SRect(0, 0, width, height), &m_root, nullptr);
    panel->Release();
    panel->SetPreferenceManager(m_manager.get());
    return panel;
  }
  // Group panels have the ids 5000, 5001 and so on, in the order of the groups. The result is null
  // when there is no such child or it is of another type.
  GroupPanel* Group(CtrlPreferencesPanel* panel, int32_t i) {
    return dynamic_cast<GroupPanel*>(panel->GetCategoryView()->FindChildById(5000 + i));
  }
};

TEST_F(PreferencesPanelTest, AGroupWithoutVisiblePanelsIsABox40PixelsHigh) {
  VPreferenceCategory* category = AddCategory("General");
  VPreferenceGroup* empty = AddGroup(category, "Empty");
  VPreferenceGroup* hidden = AddGroup(category, "Hidden");
  Add(hidden, VPreference::kString, "Name", VValue(VFoundation::VString("x")));
  Add(hidden, VPreference::kBoolean, "Secret", BoolValue(true), false);
  // A string preference gets no panel and an invisible one is passed over, so the second group
  // lays out just like the empty one: 30 for the title and 10 below make 40.
  for (VPreferenceGroup* group : {empty, hidden}) {
    VFoundation::VOwned<GroupPanel> panel(new GroupPanel());
    EXPECT_EQ(panel->BuildGroup(group, 300), SRect(0, 0, 300, 40));
    EXPECT_EQ(panel->GetChildCount(), 0);
  }

  VFoundation::VOwned<GroupPanel> panel(new GroupPanel());
  panel->BuildGroup(empty, 300);
  // An origin other than zero shows that drawing follows the panel's position. The painted box is
  // 10 smaller than the panel both ways, 290 by 30, which leaves the gap to the next group; the
  // title bar takes its upper 20.
  panel->SetRect(5, 5, 300, 40);
  DrawingRecorder recorder;
  panel->Draw(&recorder);
  const auto* style = CtrlPreferencesPanelStyle::GetDefault();
  const auto rounds = recorder.Of(DrawingRecorder::Kind::kFillRound);
  ASSERT_EQ(rounds.size(), 2u);
  EXPECT_EQ(SRect(rounds[0].x, rounds[0].y, rounds[0].w, rounds[0].h), SRect(5, 5, 290, 30));
  EXPECT_TRUE(Same(rounds[0].colour, style->m_boxColour));
  EXPECT_EQ(SRect(rounds[1].x, rounds[1].y, rounds[1].w, rounds[1].h), SRect(5, 5, 290, 20));
  EXPECT_TRUE(Same(rounds[1].colour, style->m_titleColour));
  const auto squares = recorder.Of(DrawingRecorder::Kind::kFill);
  ASSERT_EQ(squares.size(), 2u);
  // The box ends at 5 + 290 = 295, and this square begins 11 before that edge.
  EXPECT_EQ(squares[1].x, 284);
  ASSERT_EQ(recorder.Of(DrawingRecorder::Kind::kFrameRound).size(), 1u);
  const auto* title = recorder.FindText("Empty");
  ASSERT_NE(title, nullptr);
  EXPECT_TRUE(Same(title->colour, style->m_titleTextColour));
}

TEST_F(PreferencesPanelTest, AGroupStacksItsPanelsBelowTheTitleBar) {
  VPreferenceCategory* category = AddCategory("General");
  VPreferenceGroup* group = AddGroup(category, "Audio");
  Add(group, VPreference::kBoolean, "Flag", BoolValue(true));
  Add(group, VPreference::kString, "Skipped", VValue(VFoundation::VString("x")));
  Add(group, VPreference::kNotify, "Reset", BoolValue(false));
  VFoundation::VOwned<GroupPanel> panel(new GroupPanel());
  // 30 for the title, then (20 + 4) and (24 + 4), then 10 below.
  EXPECT_EQ(panel->BuildGroup(group, 300), SRect(0, 0, 300, 30 + 24 + 28 + 10));
  Ctrl* first = panel->FindChildById(0);
  Ctrl* third = panel->FindChildById(2);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(third, nullptr);
  // Ids follow the preference's index in the group, not the number of panels built: the string at
  // index 1 leaves a hole in the ids but no gap in the layout.
  EXPECT_EQ(panel->FindChildById(1), nullptr);
  // A margin of 12 on both sides leaves 300 - 24 = 276. The second panel starts at 30 + 20 + 4 =
  // 54, directly after the first and its spacing.
  EXPECT_EQ(first->GetRect(), SRect(12, 30, 276, 20));
  EXPECT_EQ(third->GetRect(), SRect(12, 54, 276, 24));
  EXPECT_TRUE(first->GetStyle()->HasOption(CtrlStyle::kOptNoDefaultDrawing));
}

TEST_F(PreferencesPanelTest, TheCategoryColumnSpreadsTheSpareHeightAndShowsCategoryZero) {
  VPreferenceCategory* general = AddCategory("General");
  AddCategory("A much longer category title");
  VPreferenceGroup* audio = AddGroup(general, "Audio");
  Add(audio, VPreference::kBoolean, "Flag", BoolValue(true));
  AddGroup(general, "Empty");
  CtrlPreferencesPanel* panel = MakePanel(600, 400);

  prefpanels::TextMeasure measure(panel);
  // The widest title sets the column width, plus 4. The check below makes sure that the measuring
  // gave a real width, since the later expectations would also agree with each other for empty
  // titles.
  const int32_t w =
      std::max(measure.Width("General"), measure.Width("A much longer category title")) + 4;
  EXPECT_GT(w, 4);
  EXPECT_EQ(panel->GetScroller()->GetRect(), SRect(0, 0, w, 400));
  EXPECT_EQ(panel->GetCategoryList()->GetRect().height, 400);
  EXPECT_EQ(panel->GetCategoryView()->GetRect(), SRect(w, 0, 600 - w, 400));
  EXPECT_STREQ(panel->GetCategoryList()->GetName().CString(), "PreferencesCategoryPanel");
  EXPECT_STREQ(panel->GetCategoryView()->GetName().CString(), "PreferencesCategoryDisplayPanel");

  // Two entries of 22 leave 356 spare: 178 each, half of it above the first.
  Ctrl* first = panel->GetCategoryList()->FindChildById(2000);
  Ctrl* second = panel->GetCategoryList()->FindChildById(2001);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // Each title is centred over the list itself: the longest keeps a margin on both sides and
  // stays clear of the category view.
  EXPECT_EQ(first->GetRect(), SRect(0, 89, w, 15));
  // From one title to the next it is 20 plus the share of spare height, although an entry counts
  // as 22 in the total: 89 + 20 + 178 = 287.
  EXPECT_EQ(second->GetRect(), SRect(0, 89 + 178 + 20, w, 15));
  EXPECT_STREQ(second->GetText().CString(), "A much longer category title");

  EXPECT_EQ(panel->GetCategoryView()->GetCategory(), general);
  ASSERT_NE(Group(panel, 0), nullptr);
  ASSERT_NE(Group(panel, 1), nullptr);
  const int32_t groupWidth = 600 - w - 10;
  // One boolean makes 30 + 20 + 4 + 10 = 64. The next group follows after a gap of 10, at y = 79,
  // and both keep 5 clear at the left and right of the view.
  EXPECT_EQ(Group(panel, 0)->GetRect(), SRect(5, 5, groupWidth, 64));
  EXPECT_EQ(Group(panel, 1)->GetRect(), SRect(5, 5 + 64 + 10, groupWidth, 40));
}

TEST_F(PreferencesPanelTest, ATallCategoryColumnWidensTheScrollerByItsBar) {
  // Thirty entries need 30 * 22 = 660 pixels where 400 are available. There is no spare height to
  // spread, so the titles start at 0 and step by 20, and the 10 pixels of the bar are taken from
  // the category view.
  for (int32_t i = 0; i < 30; ++i) AddCategory("Category");
  CtrlPreferencesPanel* panel = MakePanel(600, 400);
  const int32_t w = panel->GetCategoryList()->GetWidth();
  EXPECT_EQ(panel->GetCategoryList()->GetHeight(), 30 * 22);
  EXPECT_EQ(panel->GetScroller()->GetRect(), SRect(0, 0, w + 10, 400));
  EXPECT_EQ(panel->GetCategoryView()->GetRect(), SRect(w + 10, 0, 600 - w - 10, 400));
  EXPECT_EQ(panel->GetCategoryList()->FindChildById(2000)->GetY(), 0);
  EXPECT_EQ(panel->GetCategoryList()->FindChildById(2001)->GetY(), 20);
}

TEST_F(PreferencesPanelTest, WithoutCategoriesThePanelStaysEmpty) {
  CtrlPreferencesPanel* panel = MakePanel(600, 400);
  EXPECT_EQ(panel->GetChildCount(), 0);
  // A null manager is accepted and leaves the panel without children. Setting a real one
  // afterwards builds it, here with the category added in between.
  panel->SetPreferenceManager(nullptr);
  EXPECT_EQ(panel->GetChildCount(), 0);
  // Presses from anything but an icon of a category choose nothing.
  AddCategory("Only");
  panel->SetPreferenceManager(m_manager.get());
  CtrlEvent press(CtrlEvent::kMouseDown, 0, 0, 0, 0, panel->GetCategoryList()->FindChildById(2000));
  panel->OnCtrlEvent(&press);
  EXPECT_EQ(panel->GetCategoryView()->GetCategory(), m_manager->GetCategoryAt(0));
}

TEST_F(PreferencesPanelTest, AFolderAddedThroughThePanelRebuildsTheCategory) {
  VPreferenceCategory* category = AddCategory("Folders");
  VPreferenceGroup* group = AddGroup(category, "Data");
  // The value is a number and not a list, so the panel starts without folder rows: 30 + 20 + 4 +
  // 10 = 64.
  Add(group, VPreference::kMultiPath, "Sample folders", VValue(0));
  CtrlPreferencesPanel* panel = MakePanel(600, 400);
  GroupPanel* before = Group(panel, 0);
  ASSERT_NE(before, nullptr);
  EXPECT_EQ(before->GetHeight(), 30 + 20 + 4 + 10);
  auto* paths = dynamic_cast<CtrlMultiPathPreferencePanel*>(before->FindChildById(0));
  ASSERT_NE(paths, nullptr);

  // The click on "+" is taken by a button inside the group panel that the rebuild replaces.
  m_interaction.QueuePath(RecordingInteraction::Kind::kFolder, "/samples");
  // The root takes mouse positions in its own coordinates, hence the absolute rectangle. The
  // folder answer has to be queued before the click, because the click is what asks for it.
  const SRect add = paths->GetAddButton()->GetAbsoluteRect();
  m_root.MouseDown(add.x + 5, add.y + 5);
  m_root.MouseUp(add.x + 5, add.y + 5);
  // The old pointer may be dead by now, so the group is looked up again. One folder row adds 16 to
  // the height, which makes 80.
  GroupPanel* after = Group(panel, 0);
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after->GetHeight(), 30 + 20 + 16 + 4 + 10);
  auto* rebuilt = dynamic_cast<CtrlMultiPathPreferencePanel*>(after->FindChildById(0));
  ASSERT_NE(rebuilt, nullptr);
  ASSERT_NE(rebuilt->GetRow(0), nullptr);
  EXPECT_STREQ(rebuilt->GetRow(0)->GetText().CString(), "/samples");
  // Adding the folder also writes the user's preference file, without a separate save.
  EXPECT_TRUE(fs::exists(UserFile()));
}

TEST_F(PreferencesPanelTest, RebuildingACategoryAddsNoStylesToTheRegistry) {
  VPreferenceCategory* category = AddCategory("General");
  VPreferenceGroup* group = AddGroup(category, "All");
  VFoundation::VOwned<VFoundation::VObjectArray> folders(new VFoundation::VObjectArray());
  VFoundation::VOwned<VFoundation::VString> folder(new VFoundation::VString("/a"));
  folders->AddObject(folder.get());
  VValue list;
  list.SetObject(folders.get());
  // One preference of each listed type goes into a single group, so that a rebuild runs through
  // the different kinds of panel at once. The multi-path entry holds a real list and therefore
  // gets a folder row.
  const struct {
    int32_t type;
    VValue value;
  } kinds[] = {
      {VPreference::kBoolean, BoolValue(true)}, {VPreference::kMidi, VValue(60)},
      {VPreference::kInteger, VValue(3)},       {VPreference::kFloating, VValue(1)},
      {VPreference::kPath, VValue(0)},          {VPreference::kMultiPath, list},
      {VPreference::kSelection, VValue(0)},     {VPreference::kNotify, VValue(0)},
  };
  for (const auto& kind : kinds) {
    Add(group, kind.type, VPreference::TypeName(kind.type), kind.value);
  }
  AddGroup(category, "Empty");
  CtrlPreferencesPanel* panel = MakePanel(600, 400);
  // One rebuild comes before the count is taken, so that styles created once and then shared are
  // already registered. What the loop adds after that would be growth per rebuild.
  panel->RebuildFromManager();
  const int32_t styles = CtrlStyle::GetRegistry()->Count();
  for (int32_t i = 0; i < 5; ++i) {
    panel->RebuildFromManager();
    // Showing the category directly is the second way to replace the group panels, and it must
    // leave the count unchanged too.
    panel->GetCategoryView()->ShowCategory(category);
  }
  EXPECT_EQ(CtrlStyle::GetRegistry()->Count(), styles);
}

TEST_F(PreferencesPanelTest, APreferencesStyleGetsTheMissingSubStyles) {
  VFoundation::VOwned<CtrlPreferencesPanelStyle> style(new CtrlPreferencesPanelStyle());
  // The creating reference is given up after the hand-over, which leaves the style as the holder.
  // The later comparison proves that this object is kept and not replaced by a default.
  auto* kept = new CtrlButtonStyle();
  style->SetCheckStyle(kept);
  kept->Release();
  // Constructing the panel is what fills the gaps: the sub-styles are checked right after it, with
  // no Create call between. They are written into the caller's style object, which the category
  // view then shares.
  VFoundation::VOwned<CtrlPreferencesPanel> panel(new CtrlPreferencesPanel(style.get()));
  EXPECT_EQ(panel->GetCategoryView()->GetPreferencesStyle(), style.get());
  EXPECT_EQ(style->GetCheckStyle(), kept);
  ASSERT_NE(style->GetLabelStyle(), nullptr);
  ASSERT_NE(style->GetButtonStyle(), nullptr);
  EXPECT_EQ(style->GetButtonStyle()->GetOptions(), 264u);
  ASSERT_NE(style->GetBoxStyle(), nullptr);
  EXPECT_EQ(style->GetBoxStyle()->GetOptions(), 656u);
  EXPECT_TRUE(Same(style->GetBoxStyle()->m_text, style->m_textColour));
  ASSERT_NE(style->GetMenuStyle(), nullptr);

  // Without a style the panel has none and its category view takes the shared default.
  VFoundation::VOwned<CtrlPreferencesPanel> plain(new CtrlPreferencesPanel());
  EXPECT_EQ(plain->GetStyle(), nullptr);
  EXPECT_EQ(plain->GetCategoryView()->GetPreferencesStyle(),
            CtrlPreferencesPanelStyle::GetDefault());
}

}  // namespace
}  // namespace VCtrl
