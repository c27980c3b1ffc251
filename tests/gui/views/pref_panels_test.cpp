/*
 * Checks the panels that edit one preference each: which panel a preference type gets, how it lays
 * out its controls, and how a change travels from a control to the preference, its delegate and
 * the user's file. Tests add a preference to the fixture's manager, build its panel in a test
 * root, alter a control and then pass the panel a value-changed event by hand. File dialogs and
 * questions are answered from a queue in the recording interaction, and an empty queue counts as a
 * cancel.
 */
#include "gui/views/pref_panels.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "app/preference.h"
#include "app/preference_manager.h"
#include "foundation/core/object_array.h"
#include "foundation/music/midi_part_state.h"
#include "foundation/text/value.h"
#include "gui/toolkit/control_test_support.h"
#include "gui/toolkit/ctrl_button.h"
#include "gui/toolkit/ctrl_label.h"
#include "gui/toolkit/ctrl_text_box.h"
#include "gui/toolkit/ctrl_value_box.h"
#include "gui/toolkit/keyboard_shortcut.h"
#include "gui/toolkit/test_root.h"
#include "gui/views/ctrl_combo_box.h"
#include "gui/views/preferences_test_support.h"
#include "platform/interaction.h"

namespace VCtrl {
namespace {

using platform::RecordingInteraction;
using prefstest::BoolValue;
using prefstest::DoubleValue;
using prefstest::ListValue;
using VApplication::VPreference;
using VApplication::VPreferenceManager;
using VFoundation::VObjectArray;
using VFoundation::VString;
using VFoundation::VValue;
namespace fs = std::filesystem;

// One counter serves as the delegate of all preferences a test adds, so calls is the total over
// them.
struct Counter : VApplication::IVPreferenceDelegate {
  void PreferenceChanged(VPreference*) override { ++calls; }
  int calls = 0;
};

VObjectArray* ListOf(VPreference* preference) {
  // Null when the value holds no list, which tests use to see that none has been made yet. The
  // pointer is borrowed from the preference, so tests ask again after a change instead of keeping
  // it.
  return dynamic_cast<VObjectArray*>(preference->GetActualValue().ObjectValue());
}

// The text a path preference holds (a string, or an object value holding one).
std::string PathText(VPreference* preference) {
  const VValue& value = preference->GetActualValue();
  if (auto* text = dynamic_cast<VString*>(value.ObjectValue())) return text->CString();
  return value.StringValue().CString();
}

std::string TextAt(VObjectArray* list, int32_t i) {
  return static_cast<VString*>(list->ObjectAtIndex(i))->CString();
}

class PrefPanelsTest : public prefstest::PreferencesTest {
 protected:
  VPreference* Add(int32_t type, const char* title, const VValue& value) {
    return m_manager->AddPreference(type, title, true, true, value, value, &m_counter);
  }
  // The typed panel for the preference, sized by it and created in the root (which owns it).
  template <class Panel>
  Panel* Show(VPreference* preference, int32_t width = 300) {
    // The cast is unchecked: Panel must be the class made for this type, or a base of it.
    auto* panel =
        static_cast<Panel*>(CtrlPrefPanelBase::MakeForType(preference->GetType(), nullptr));
    // SetPreference comes before Create because it returns the height that the panel's rectangle
    // needs.
    const int32_t height = panel->SetPreference(preference, width);
    panel->Create(7, SRect(0, 0, width, height), &m_root, &m_listener);
    panel->Release();
    return panel;
  }
  static void Change(CtrlPrefPanelBase* panel, Ctrl* source) {
    // Setting a control's value from code does not store it in the preference, so the event that a
    // user's change would cause is delivered to the panel directly.
    CtrlEvent event(CtrlEvent::kValueChanged, 0, 0, 0, 0, source);
    panel->OnCtrlEvent(&event);
  }
  // The value the user's preference file holds for that title, read by a second manager.
  VValue Stored(int32_t type, const char* title) {
    VPreferenceManager reader(GlobalFile().c_str(), UserFile().c_str(), "Preferences",
                              "global_preferences", "local_preferences");
    // The value -99 marks a title that was not found in the file: it differs from the values the
    // tests expect, so a change that was never saved cannot pass as saved.
    VPreference* preference =
        reader.AddPreference(type, title, true, true, VValue(-99), VValue(-99), nullptr);
    reader.ReadPreferencesFile(UserFile().c_str(), "local_preferences",
                               &reader.GetUserPreferences());
    return preference->GetActualValue();
  }
  Counter m_counter;
  toolkittest::EventRecorder m_listener;
};

TEST_F(PrefPanelsTest, EveryTypeGetsItsPanelButStringAndUnknownTypes) {
  const struct {
    int32_t type;
    VFoundation::VClass* cls;
  } cases[] = {
      {VPreference::kBoolean, CtrlBooleanPreferencePanel::GetClass()},
      {VPreference::kMidi, CtrlMidiNotePreferencePanel::GetClass()},
      {VPreference::kInteger, CtrlLongPreferencePanel::GetClass()},
      {VPreference::kFloating, CtrlFloatPreferencePanel::GetClass()},
      {VPreference::kPath, CtrlPathPreferencePanel::GetClass()},
      {VPreference::kMultiPath, CtrlMultiPathPreferencePanel::GetClass()},
      {VPreference::kString, nullptr},
      {VPreference::kSelection, CtrlSelectionPreferencePanel::GetClass()},
      {VPreference::kNotify, CtrlNotifyPreferencePanel::GetClass()},
      {VPreference::kKeyboardShortcuts, CtrlKeyboardShortcutsPreferencePanel::GetClass()},
      {10, nullptr},
      {-1, nullptr},
  };
  for (const auto& c : cases) {
    // MakeForType returns null for a type without a panel, and the owner then holds null. The null
    // style passed here makes a panel fall back to the default style, as checked below.
    VFoundation::VOwned<CtrlPrefPanelBase> panel(CtrlPrefPanelBase::MakeForType(c.type, nullptr));
    if (c.cls == nullptr) {
      EXPECT_EQ(panel, nullptr) << c.type;
    } else {
      ASSERT_NE(panel, nullptr) << c.type;
      EXPECT_EQ(panel->GetObjectClass(), c.cls) << c.type;
      EXPECT_EQ(panel->GetPreferencesStyle(), CtrlPreferencesPanelStyle::GetDefault());
    }
  }
}

TEST_F(PrefPanelsTest, AnIntegerBoxTakesTheRangeOfThePreferenceOrKeepsItsOwn) {
  VPreference* limited = Add(VPreference::kInteger, "Voices", VValue(12));
  VFoundation::VOwned<VPreference::VLongMinMax> range(new VPreference::VLongMinMax(3, 20));
  limited->SetUserData(range.get());
  VPreference* free = Add(VPreference::kInteger, "Free", VValue(7));

  auto* panel = Show<CtrlLongPreferencePanel>(limited);
  EXPECT_EQ(panel->GetHeight(), 16 + 2 * 2);
  CtrlValueBox* box = panel->GetValueBox();
  EXPECT_EQ(box->GetMinimum(), 3.0);
  EXPECT_EQ(box->GetMaximum(), 20.0);
  EXPECT_EQ(box->GetValueInt(), 12);
  // The box is 50 wide, then come 5 pixels of gap, and the title takes the rest: 300 - 55 = 245.
  EXPECT_EQ(box->GetRect(), SRect(0, 2, 50, 16));
  EXPECT_EQ(panel->GetTitle()->GetRect(), SRect(55, 2, 245, 16));
  EXPECT_STREQ(panel->GetTitle()->GetText().CString(), "Voices");
  // The box does the clamping, so the panel reads 20 from it and the preference never sees 40.
  box->SetValueInt(40);  // clamped to the range
  Change(panel, box);
  EXPECT_EQ(limited->GetActualValue().IntValue(), 20);

  // An untouched box supplies the expected limits, so this check holds whatever the toolkit's own
  // default range is.
  VFoundation::VOwned<CtrlValueBox> fresh(new CtrlValueBox());
  auto* other = Show<CtrlLongPreferencePanel>(free);
  EXPECT_EQ(other->GetValueBox()->GetMinimum(), fresh->GetMinimum());
  EXPECT_EQ(other->GetValueBox()->GetMaximum(), fresh->GetMaximum());
}

TEST_F(PrefPanelsTest, AMidiBoxShowsTheNoteNameAndATypedNameSetsTheKey) {
  VPreference* note = Add(VPreference::kMidi, "Split key", VValue(60));
  auto* panel = Show<CtrlMidiNotePreferencePanel>(note);
  char name[8];
  // Names come from the same conversion the library offers, so the test does not depend on which
  // octave number key 60 is given.
  VMusic::KeyToNoteName(60, name);
  EXPECT_STREQ(panel->GetValueBox()->GetText().CString(), name);
  EXPECT_EQ(panel->GetValueBox()->GetMaximum(), 127.0);

  VMusic::KeyToNoteName(63, name);
  // The way back is tested here: the typed name has to be turned into key 63 before the panel
  // stores it, and the box must still show the name afterwards and not the number.
  panel->GetValueBox()->SetText(name);
  Change(panel, panel->GetValueBox());
  EXPECT_EQ(note->GetActualValue().IntValue(), 63);
  EXPECT_STREQ(panel->GetValueBox()->GetText().CString(), name);
}

TEST_F(PrefPanelsTest, ASelectionShowsTheChosenOptionAndStoresAnotherChoice) {
  VPreference* choice = Add(VPreference::kSelection, "Quality", VValue(1));
  // The options are the preference's user data, while its value is only an index from zero, so 1
  // shows "Two".
  VValue options = ListValue({"One", "Two", "Three", "Four", "Five"});
  choice->SetUserData(options.ObjectValue());
  auto* panel = Show<CtrlSelectionPreferencePanel>(choice);
  CtrlComboBox* combo = panel->GetComboBox();
  EXPECT_EQ(combo->GetItemCount(), 5);
  EXPECT_EQ(combo->GetSelectedIndex(), 1);
  EXPECT_STREQ(combo->GetText().CString(), "Two");
  EXPECT_GT(panel->GetWidestOption(), 0);
  // The combo box is sized to its content: the widest option's text plus 10 pixels, not a share of
  // the panel's width.
  EXPECT_EQ(combo->GetRect(), SRect(0, 2, panel->GetWidestOption() + 10, 16));
  combo->SetSelectedIndex(3);
  Change(panel, combo);
  EXPECT_EQ(choice->GetActualValue().IntValue(), 3);

  // Without an option list the panel keeps its size and shows no title.
  VPreference* bare = Add(VPreference::kSelection, "Bare", VValue(0));
  bare->SetUserData(nullptr);
  VFoundation::VOwned<CtrlPrefPanelBase> empty(
      CtrlPrefPanelBase::MakeForType(VPreference::kSelection, nullptr));
  // The height is still 16 + 2 * 2 = 20, so a missing list leaves an empty row and not a panel of
  // no height.
  EXPECT_EQ(empty->SetPreference(bare, 300), 20);
  EXPECT_STREQ(empty->GetTitle()->GetText().CString(), "");
}

TEST_F(PrefPanelsTest, PreferencesSaveAtOnceWhenTheirControlChanges) {
  struct Case {
    const char* title;
    int32_t type;
    VValue start;
    std::function<void(CtrlPrefPanelBase*)> change;  // sets the control
    VValue expected;
  };
  const Case cases[] = {
      {"Flag", VPreference::kBoolean, BoolValue(false),
       [](CtrlPrefPanelBase* p) {
         static_cast<CtrlBooleanPreferencePanel*>(p)->GetButton()->SetValueBool(true);
       },
       BoolValue(true)},
      {"Count", VPreference::kInteger, VValue(4),
       [](CtrlPrefPanelBase* p) {
         static_cast<CtrlLongPreferencePanel*>(p)->GetValueBox()->SetValueInt(9);
       },
       VValue(9)},
      {"Gain", VPreference::kFloating, DoubleValue(0.25),
       [](CtrlPrefPanelBase* p) {
         static_cast<CtrlFloatPreferencePanel*>(p)->GetValueBox()->SetValueDouble(0.75);
       },
       DoubleValue(0.75)},
      {"Note", VPreference::kMidi, VValue(60),
       [](CtrlPrefPanelBase* p) {
         // This relies on the MIDI panel deriving from CtrlLongPreferencePanel, whose value box it
         // shares.
         static_cast<CtrlLongPreferencePanel*>(p)->GetValueBox()->SetValueInt(72);
       },
       VValue(72)},
  };
  for (const Case& c : cases) {
    VPreference* preference = Add(c.type, c.title, c.start);
    if (c.type == VPreference::kFloating) {
      // The range must be set before the panel is shown, because the panel reads it while taking
      // the preference. The local owner is gone by then, so the preference has to hold its own
      // reference to the range.
      VFoundation::VOwned<VPreference::VFloatMinMax> range(new VPreference::VFloatMinMax(0, 1));
      preference->SetUserData(range.get());
    } else if (c.type == VPreference::kInteger) {
      VFoundation::VOwned<VPreference::VLongMinMax> range(new VPreference::VLongMinMax(0, 10));
      preference->SetUserData(range.get());
    }
    auto* panel = Show<CtrlPrefPanelBase>(preference);
    c.change(panel);
    // The panel's main control has the same id in each of these types, so the loop can find the
    // event's source without knowing the panel's class.
    Change(panel, panel->FindChildById(CtrlPrefPanelBase::kControlId));
    EXPECT_TRUE(preference->GetActualValue().ValueEquals(c.expected)) << c.title;
    // Reading the file back through a second manager shows that the change was written at once,
    // with no explicit save in the test.
    EXPECT_TRUE(Stored(c.type, c.title).ValueEquals(c.expected)) << c.title;
  }
  EXPECT_EQ(m_counter.calls, 4);
}

TEST_F(PrefPanelsTest, OnlyTheMainControlsValueChangesReachThePreference) {
  VPreference* count = Add(VPreference::kInteger, "Count", VValue(4));
  auto* panel = Show<CtrlLongPreferencePanel>(count);
  // The box now differs from the preference, so if one of the next three events were wrongly
  // accepted, 8 would be stored. They fail in turn on the event type, on the source, and on having
  // no source.
  panel->GetValueBox()->SetValueInt(8);
  CtrlEvent press(CtrlEvent::kMouseDown, 0, 0, 0, 0, panel->GetValueBox());
  panel->OnCtrlEvent(&press);
  Change(panel, panel->GetTitle());
  CtrlEvent sourceless(CtrlEvent::kValueChanged, 0, 0, 0, 0, nullptr);
  panel->OnCtrlEvent(&sourceless);
  EXPECT_EQ(count->GetActualValue().IntValue(), 4);
  EXPECT_EQ(m_counter.calls, 0);
  EXPECT_FALSE(AnyFileWritten());
}

TEST_F(PrefPanelsTest, NotifyTellsTheDelegatesAndWritesNothing) {
  VPreference* reset = Add(VPreference::kNotify, "Reset all", BoolValue(false));
  auto* panel = Show<CtrlNotifyPreferencePanel>(reset);
  // This panel uses a taller row of 20 pixels with 2 above and below, where the other single-row
  // panels use 16.
  EXPECT_EQ(panel->GetHeight(), 24);
  EXPECT_EQ(panel->GetButton()->GetRect(), SRect(2, 2, 30, 20));
  EXPECT_EQ(panel->GetTitle()->GetRect(), SRect(35, 2, 265, 20));
  Change(panel, panel->GetButton());
  EXPECT_EQ(m_counter.calls, 1);
  EXPECT_FALSE(AnyFileWritten());
}

TEST_F(PrefPanelsTest, PathBrowsingStoresTheChosenFileAndCancelChangesNothing) {
  VPreference* path = Add(VPreference::kPath, "sample folder", VValue(VString("/old")));
  auto* panel = Show<CtrlPathPreferencePanel>(path, 200);
  EXPECT_STREQ(panel->GetTextBox()->GetText().CString(), "/old");
  EXPECT_EQ(panel->GetTextBox()->GetRect(), SRect(0, 2, 140, 16));
  // At a width of 200 the text box takes 200 - 60 = 140. The button starts 8 pixels after it and
  // ends at 198.
  EXPECT_EQ(panel->GetBrowseButton()->GetRect(), SRect(148, 2, 50, 16));
  Change(panel, panel->GetBrowseButton());  // cancelled
  EXPECT_EQ(PathText(path), "/old");
  m_interaction.QueuePath(RecordingInteraction::Kind::kOpenFile, "/new/file.wav");
  Change(panel, panel->GetBrowseButton());
  const auto calls = m_interaction.Calls();
  // The cancelled browse was recorded too, so the successful one is the second call. Its prompt is
  // built from the preference's title.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].text, "Please select the sample folder");
  EXPECT_STREQ(panel->GetTextBox()->GetText().CString(), "/new/file.wav");
  EXPECT_EQ(PathText(path), "/new/file.wav");
  EXPECT_EQ(m_counter.calls, 1);
}

TEST_F(PrefPanelsTest, ThreeFoldersMakeThreeRowsAboveTheButtonRow) {
  VPreference* folders = Add(VPreference::kMultiPath, "Folders", ListValue({"/a", "/b", "/c"}));
  auto* panel = Show<CtrlMultiPathPreferencePanel>(folders);
  // The button row is 20 high and each folder adds 16, so three folders give 20 + 48 = 68.
  EXPECT_EQ(panel->GetHeight(), 16 + 2 * 2 + 3 * 16);
  for (int32_t j = 0; j < 3; ++j) {
    auto* row = panel->GetRow(j);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->GetRect(), SRect(0, 16 * j, 300, 16));
    EXPECT_EQ(row->GetTextBox()->GetRect(), SRect(25, 0, 220, 16));
    EXPECT_EQ(row->GetBrowseButton()->GetRect(), SRect(250, 0, 50, 16));
  }
  EXPECT_STREQ(panel->GetRow(2)->GetText().CString(), "/c");
  // The buttons sit below the rows at 3 * 16 + 4 = 52, and 52 + 16 is the panel's full height.
  EXPECT_EQ(panel->GetAddButton()->GetRect(), SRect(0, 52, 30, 16));
  EXPECT_EQ(panel->GetRemoveButton()->GetRect(), SRect(30, 52, 30, 16));
  // The title is never added to this panel, so it has no parent and is not shown.
  EXPECT_EQ(panel->GetTitle()->GetParent(), nullptr);
}

TEST_F(PrefPanelsTest, AddingAFolderAppendsItEvenToAPreferenceWithoutAList) {
  // The number 0 stands for a preference that has no list object, so the panel starts with no rows
  // and only the button row's 20 pixels.
  VPreference* folders = Add(VPreference::kMultiPath, "Folders", VValue(0));
  auto* panel = Show<CtrlMultiPathPreferencePanel>(folders);
  EXPECT_EQ(panel->GetHeight(), 20);
  Change(panel, panel->GetAddButton());  // cancelled: nothing
  EXPECT_EQ(ListOf(folders), nullptr);
  EXPECT_TRUE(m_listener.m_events.empty());

  m_interaction.QueuePath(RecordingInteraction::Kind::kFolder, "/samples");
  Change(panel, panel->GetAddButton());
  ASSERT_NE(ListOf(folders), nullptr);
  ASSERT_EQ(ListOf(folders)->Count(), 1);
  EXPECT_EQ(TextAt(ListOf(folders), 0), "/samples");
  EXPECT_EQ(m_interaction.Calls().back().text, "Ctrl : Choose Data Directory");
  ASSERT_EQ(m_listener.Types(), std::vector<int32_t>{CtrlEvent::kValueChanged});
  // The panel names itself as the source, not the add button, so that its owner can tell which
  // panel has changed and needs its rows made again.
  EXPECT_EQ(m_listener.m_events[0].source, panel);
  EXPECT_EQ(m_counter.calls, 1);
}

TEST_F(PrefPanelsTest, RemovingKeepsTheUnselectedFoldersAndStoresTheList) {
  VPreference* folders = Add(VPreference::kMultiPath, "Folders", ListValue({"/a", "/b", "/c"}));
  auto* panel = Show<CtrlMultiPathPreferencePanel>(folders);
  Change(panel, panel->GetRemoveButton());  // headless: the question is cancelled
  EXPECT_EQ(ListOf(folders)->Count(), 3);
  EXPECT_EQ(m_counter.calls, 0);

  // None selected: the list stays as it was but is stored and reported.
  m_interaction.QueueAnswer(platform::Answer::kOk);
  // An empty selection is not treated as a cancel: the confirmed removal runs, the delegate is
  // called and the listener gets its event, although the list keeps its three folders.
  Change(panel, panel->GetRemoveButton());
  EXPECT_EQ(ListOf(folders)->Count(), 3);
  EXPECT_EQ(m_counter.calls, 1);
  EXPECT_EQ(m_listener.m_events.size(), 1u);

  // Rows 0 and 2 are picked with one between them, so a removal that shifted the later indexes
  // after taking the first would remove the wrong folder.
  panel->GetRow(0)->GetSelectButton()->SetValueBool(true);
  panel->GetRow(2)->GetSelectButton()->SetValueBool(true);
  m_interaction.QueueAnswer(platform::Answer::kOk);
  Change(panel, panel->GetRemoveButton());
  ASSERT_EQ(ListOf(folders)->Count(), 1);
  EXPECT_EQ(TextAt(ListOf(folders), 0), "/b");
  EXPECT_TRUE(fs::exists(UserFile()));
}

TEST_F(PrefPanelsTest, RemovingKeepsAFolderAddedSinceTheRowsWereMade) {
  VPreference* folders = Add(VPreference::kMultiPath, "Folders", ListValue({"/a"}));
  auto* panel = Show<CtrlMultiPathPreferencePanel>(folders);
  panel->SetListener(nullptr);  // nobody rebuilds the rows
  m_interaction.QueuePath(RecordingInteraction::Kind::kFolder, "/new");
  Change(panel, panel->GetAddButton());
  // The list now holds "/a" and "/new", but the panel still has one row, for "/a". Rebuilding the
  // list from the unselected rows alone would lose "/new", so entries without a row have to be
  // kept.
  panel->GetRow(0)->GetSelectButton()->SetValueBool(true);
  m_interaction.QueueAnswer(platform::Answer::kOk);
  Change(panel, panel->GetRemoveButton());
  ASSERT_EQ(ListOf(folders)->Count(), 1);
  EXPECT_EQ(TextAt(ListOf(folders), 0), "/new");
}

TEST_F(PrefPanelsTest, ARowsBrowseReplacesItsFolder) {
  VPreference* folders = Add(VPreference::kMultiPath, "Folders", ListValue({"/a", "/b"}));
  auto* panel = Show<CtrlMultiPathPreferencePanel>(folders);
  auto* row = panel->GetRow(1);
  m_interaction.QueuePath(RecordingInteraction::Kind::kFolder, "/chosen");
  CtrlEvent browse(CtrlEvent::kValueChanged, 0, 0, 0, 0, row->GetBrowseButton());
  // The event goes to the row and not to the panel: each row handles its own browse button and
  // replaces the entry at its own index, here 1, leaving entry 0 alone.
  row->OnCtrlEvent(&browse);
  EXPECT_STREQ(row->GetText().CString(), "/chosen");
  EXPECT_EQ(TextAt(ListOf(folders), 1), "/chosen");
  EXPECT_EQ(TextAt(ListOf(folders), 0), "/a");
  EXPECT_EQ(m_counter.calls, 1);
}

TEST_F(PrefPanelsTest, TheShortcutsPanelGivesTheEditorTheManager) {
  VFoundation::VOwned<VKeyboardShortcutManager> shortcuts(new VKeyboardShortcutManager());
  VValue held;
  held.SetObject(shortcuts.get());
  VPreference* keys = Add(VPreference::kKeyboardShortcuts, "Keys", held);
  auto* panel = Show<CtrlKeyboardShortcutsPreferencePanel>(keys);
  EXPECT_EQ(panel->GetHeight(), 2 + 100);
  // Without the editor the panel still keeps its height of 102, and the checks inside are skipped.
  if (CtrlView* editor = panel->GetEditor()) {  // when the editor class is registered
    EXPECT_EQ(editor->GetContent(), shortcuts.get());
    EXPECT_EQ(editor->GetRect(), SRect(0, 2, 300, 100));
    Change(panel, editor);
    EXPECT_EQ(m_counter.calls, 1);
  }
}

}  // namespace
}  // namespace VCtrl
