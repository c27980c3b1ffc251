// The editor's answers to gestures on a small instrument (a fake of the editor seam), with
// skins written by the tests, off-screen: the event table by type and id, one drag as one
// gesture for the host, the value entry box, the voice boxes, the selection buttons and the
// modulation menus with their commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/registry.h"
#include "app/sandbox_support.h"
#include "gui/toolkit/ctrl_button.h"
#include "gui/toolkit/ctrl_knob.h"
#include "gui/toolkit/ctrl_popup_box.h"
#include "gui/toolkit/ctrl_slider.h"
#include "gui/toolkit/ctrl_value_box.h"
#include "gui/toolkit/editor_root.h"
#include "gui/views/ctrl_option_menu.h"
#include "gui/views/music/music_library.h"
#include "gui/views/views_library.h"
#include "platform/open_url.h"
#include "plugin/editor/fake_editor_host.h"
#include "plugin/editor/velmorin_editor.h"

namespace VPlugin {
namespace {

using editortest::FakeEditorHost;
using VCtrl::CtrlEvent;

// Builds one skin element as text. The x and y count from the enclosing panel, so a knob inside a
// nested panel ends up at the sum of both offsets.
std::string Knob(const std::string& name, int32_t x, int32_t y, int32_t w = 40, int32_t h = 40) {
  return "<CtrlKnob name=\"" + name + "\" rect=\"[x:" + std::to_string(x) +
         " y:" + std::to_string(y) + " w:" + std::to_string(w) + " h:" + std::to_string(h) +
         "]\"/>";
}

std::string Button(const std::string& name, int32_t x, int32_t y) {
  return "<CtrlButton name=\"" + name + "\" rect=\"[x:" + std::to_string(x) +
         " y:" + std::to_string(y) + " w:30 h:20]\"/>";
}

// The kind becomes the element name, so one helper serves CtrlTextBox and CtrlValueBox. Boxes are
// 60 wide, and the slot boxes below stand 70 apart, so neighbours do not overlap.
std::string Box(const std::string& kind, const std::string& name, int32_t x, int32_t y) {
  return "<" + kind + " name=\"" + name + "\" rect=\"[x:" + std::to_string(x) +
         " y:" + std::to_string(y) + " w:60 h:20]\"/>";
}

// The selection buttons, ModNext and ModPrev and the slot boxes of all eight slots.
std::string ModulationControls(bool withScaleBoxes = true) {
  std::string body =
      Button("ModSelNone", 0, 400) + Button("ModNext", 40, 440) + Button("ModPrev", 0, 440);
  // Slots count from 1 in skin names, while the instrument's arrays count from 0. Positions follow
  // from s: Scale4 lands at 280, 330, which the slot box press test relies on.
  for (int32_t s = 1; s <= 8; ++s) {
    body += Button("ModSel" + std::to_string(s), 40 * s, 400);
    body += Box("CtrlTextBox", "Source" + std::to_string(s), 70 * s, 300);
    if (withScaleBoxes) body += Box("CtrlTextBox", "Scale" + std::to_string(s), 70 * s, 330);
  }
  return body;
}

// Copies each text into a std::string, so a list taken before a command stays usable after the
// editor has rebuilt the menu.
std::vector<std::string> ItemTexts(VCtrl::CtrlOptionMenu* menu) {
  std::vector<std::string> texts;
  texts.reserve(static_cast<size_t>(menu->GetItemCount()));
  for (int32_t i = 0; i < menu->GetItemCount(); ++i) {
    texts.emplace_back(menu->GetItemAt(i)->GetText().CString());
  }
  return texts;
}

// Gives each test its own sandbox folder, fake instrument and editor. A test calls Open with the
// skin elements it needs, then acts through Send or a control's own mouse methods and reads the
// result from the fake's public records.
class EditorGestureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VCtrl::InitializeViewsLibrary();
    VCtrlView::InitializeLibrary();
    // The registry is global and TearDown leaves it standing, so it is created just once for tests
    // that share a process.
    if (VApplication::VRegistry::GetGlobal() == nullptr) VApplication::VRegistry::CreateGlobal();
    m_host = std::make_unique<FakeEditorHost>(m_dir.Root() / "Resources");
    // The order fixes the parameter indices used throughout: Cutoff is 0 and Reso is 1. Both start
    // at 0.5.
    m_host->SetParameters({"Cutoff", "Reso"});
  }
  void TearDown() override {
    // The editor holds a raw pointer to the host, so it must go first. Both go before the
    // libraries are shut down, in the reverse of the order in SetUp.
    m_editor.reset();
    m_host.reset();
    VCtrlView::UninitializeLibrary();
    VCtrl::UninitializeViewsLibrary();
  }
  // Writes the skin, then builds an editor that loads it. A test may call this repeatedly: the
  // host and its recorded state carry over, but the previous editor is destroyed, so references
  // and control pointers from an earlier call are dead.
  VelmorinEditor& Open(const std::string& children) {
    m_host->WriteSkin("<CtrlPanel name=\"MainPanel\" rect=\"[x:0 y:0 w:640 h:480]\">" + children +
                      "</CtrlPanel>");
    m_editor = std::make_unique<VelmorinEditor>(m_host.get());
    m_editor->LoadEditorRootCtrlSkin(false);
    // EXPECT and not ASSERT, because gtest's fatal assertions need a function that returns void. A
    // failed load is therefore reported, and the test goes on.
    EXPECT_TRUE(m_editor->IsSkinLoaded()) << m_editor->GetSkinFailure();
    return *m_editor;
  }
  // Hands the event straight to the editor and bypasses the control's own mouse handling. The
  // control's value does not change here, so a test sets it beforehand. The x and y count from the
  // control's corner. A null control ends Send alone, not the calling test.
  void Send(VCtrl::Ctrl* ctrl, int32_t type, int32_t x = 0, int32_t y = 0) {
    ASSERT_NE(ctrl, nullptr);
    CtrlEvent event(type, 0, 0, x, y, ctrl);
    m_editor->OnCtrlEvent(&event);
  }
  VCtrl::Ctrl* Find(const char* name) {
    return m_editor->GetCtrlRoot()->FindChildByName(name, true);
  }

  // Members are destroyed in reverse order, so the folder outlives the host built on it and the
  // editor that uses the host.
  testsupport::Sandbox m_dir;
  std::unique_ptr<FakeEditorHost> m_host;
  std::unique_ptr<VelmorinEditor> m_editor;
};

TEST_F(EditorGestureTest, EventsActByTypeAndId) {
  VelmorinEditor& editor = Open(
      Knob("Cutoff", 0, 0) + Knob("CutoffMod", 50, 0) + Button("Stray", 100, 0) +
      "<CtrlSlider name=\"PitchWheel\" rect=\"[x:0 y:100 w:20 h:80]\"/>" + ModulationControls());
  VCtrl::Ctrl* cutoff = editor.GetMainControl(0);
  ASSERT_NE(cutoff, nullptr);

  // Releasing the pitch wheel centres the bend, whatever the wheel shows.
  editor.GetPitchWheel()->SetValueFloat(0.9f);
  Send(editor.GetPitchWheel(), CtrlEvent::kMouseUp);
  EXPECT_EQ(m_host->pitchBends, std::vector<float>{0.5f});

  // A main control's new value goes to the instrument, which tells the host.
  cutoff->SetValueFloat(0.25f);
  Send(cutoff, CtrlEvent::kValueChanged);
  ASSERT_EQ(m_host->edits.size(), 1u);
  // The pair is parameter index and value. The exact comparison of floats works because 0.25, like
  // the 0.75 used further down, has an exact binary form.
  EXPECT_EQ(m_host->edits[0], std::make_pair(0, 0.25f));
  EXPECT_EQ(m_host->hostCalls.back(), "automate 0 0.250000");
  // No slot is selected at this point, and the modulation knob then shows the main value.
  EXPECT_FLOAT_EQ(editor.GetModControl(0)->GetValueFloat(), 0.25f);

  // Ids no control of the scheme has, and a right click on a main control: nothing.
  VCtrl::Ctrl* stray = Find("Stray");
  for (int32_t id : {7012, 7013}) {
    // Changing the id of an existing button shows that the editor dispatches by id at the time of
    // the event. Both numbers lie between ids in use, 7011 for the unison box and 7018 for the
    // entry box.
    stray->SetId(id);
    Send(stray, CtrlEvent::kValueChanged);
  }
  Send(cutoff, CtrlEvent::kRightMouseDown);
  EXPECT_EQ(m_host->edits.size(), 1u);
  EXPECT_TRUE(m_host->modulationEdits.empty());
  EXPECT_EQ(editor.GetModSelection(), 0);

  // A right click on "no slot" selects it and copies nothing; on slot 2 it copies every
  // main value into slot index 1.
  Send(editor.GetNamedControl(4000), CtrlEvent::kRightMouseDown);
  EXPECT_TRUE(m_host->modulationEdits.empty());
  // Selection button ids are 4000 plus the selection, with 4000 itself for "no slot". Button 4002
  // thus gives selection 2, which is slot index 1 in the instrument.
  Send(editor.GetNamedControl(4002), CtrlEvent::kRightMouseDown);
  EXPECT_EQ(editor.GetModSelection(), 2);
  ASSERT_EQ(m_host->modulationEdits.size(), 1u);  // only Cutoff has a main control
  EXPECT_EQ(m_host->modulationEdits[0].parameter, 0);
  EXPECT_EQ(m_host->modulationEdits[0].slot, 1);
  EXPECT_FLOAT_EQ(m_host->modulationEdits[0].value, 0.25f);
  EXPECT_TRUE(editor.GetNamedControl(4002)->GetValueBool());
  EXPECT_FALSE(editor.GetNamedControl(4000)->GetValueBool());
}

TEST_F(EditorGestureTest, ADragIsOneGestureBetweenBeginAndEndEdit) {
  VelmorinEditor& editor = Open(Knob("Reso", 10, 10));
  auto* knob = dynamic_cast<VCtrl::CtrlKnob*>(editor.GetMainControl(1));
  ASSERT_NE(knob, nullptr);
  // The mouse methods of the knob are called directly here, because the begin and end of a gesture
  // come from the knob's own tracking, which Send would skip.
  knob->OnMouseDown(VFoundation::SPoint(20, 20), 0);
  knob->OnMouseMove(VFoundation::SPoint(20, 10), 0);
  knob->OnMouseMove(VFoundation::SPoint(20, 0), 0);
  knob->OnMouseUp(VFoundation::SPoint(20, 0), 0);
  // At least a begin, one automate and an end. The number of automate calls is left open, since
  // two moves need not give exactly two.
  ASSERT_GE(m_host->hostCalls.size(), 3u);
  EXPECT_EQ(m_host->hostCalls.front(), "begin 1");
  EXPECT_EQ(m_host->hostCalls.back(), "end 1");
  for (size_t i = 1; i + 1 < m_host->hostCalls.size(); ++i) {
    // rfind with position 0 matches only at the start of the string, so this is a prefix test that
    // leaves the value open.
    EXPECT_EQ(m_host->hostCalls[i].rfind("automate 1 ", 0), 0u) << m_host->hostCalls[i];
  }
  // The pointer went from y 20 up to y 0, and upward movement raises the value from its starting
  // 0.5.
  EXPECT_GT(m_host->parameters[1].value, 0.5f);

  // A window closed in the middle of a drag still ends the gesture for the host.
  m_host->hostCalls.clear();
  knob->OnMouseDown(VFoundation::SPoint(20, 20), 0);
  editor.close();
  // There was no move after the press, so no automate call stands between the two. The -1 below
  // means that no gesture is open.
  EXPECT_EQ(m_host->hostCalls, (std::vector<std::string>{"begin 1", "end 1"}));
  EXPECT_EQ(editor.GetGestureParameter(), -1);
}

TEST_F(EditorGestureTest, TheValueEntryBoxIsCentredOnTheControl) {
  struct Case {
    int32_t width;
    int32_t height;
    // Expected box corner, counted from the main panel. The group at 4, 6 and the knob at 6, 4 add
    // up to 10, 10; half the size difference to the 60 by 20 box is added. For 100 by 40 that is
    // 10 + 20 and 10 + 10, so 30, 20. For width 59, -1 / 2 is 0 and x stays 10, where rounding
    // down would give 9. For width 40 it is 10 - 10, so 0.
    int32_t boxX;
    int32_t boxY;
  };
  // A 59-wide control: the half of -1 rounds toward zero.
  const Case cases[] = {{100, 40, 30, 20}, {59, 40, 10, 20}, {40, 19, 0, 10}};
  for (const Case& c : cases) {
    VelmorinEditor& editor =
        Open("<CtrlPanel name=\"group\" rect=\"[x:4 y:6 w:300 h:300]\">" +
             Knob("Cutoff", 6, 4, c.width, c.height) + "</CtrlPanel>" +
             "<CtrlLabel name=\"brand\" rect=\"[x:400 y:0 w:80 h:20]\" text=\"Brand\"/>");
    // The label comes first, while no box has been opened yet, so a null result can only mean that
    // this double click opened none.
    Send(Find("brand"), CtrlEvent::kDoubleClick);
    EXPECT_EQ(editor.GetValueEntryBox(), nullptr) << "no parameter, no box";
    Send(editor.GetMainControl(0), CtrlEvent::kDoubleClick);
    VCtrl::CtrlPopupBox* box = editor.GetValueEntryBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->GetId(), 7018);
    EXPECT_EQ(box->GetRect(), VFoundation::SRect(c.boxX, c.boxY, 60, 20)) << c.width;
    EXPECT_STREQ(box->GetText().CString(), "0.5");
  }
}

TEST_F(EditorGestureTest, ATypedValueTakesTheDragPathAndBadTextKeepsTheValue) {
  VelmorinEditor& editor = Open(Knob("Cutoff", 0, 0));
  VCtrl::Ctrl* knob = editor.GetMainControl(0);
  Send(knob, CtrlEvent::kDoubleClick);
  VCtrl::CtrlPopupBox* box = editor.GetValueEntryBox();
  ASSERT_NE(box, nullptr);
  // Kept in a named string because the list below holds its c_str pointer, which must stay valid
  // for the whole loop.
  const std::string tooLong(70, '1');
  // Each text fails differently: no number at all, a number word that common parsers accept, a
  // value above the range, and an overlong run of digits. The 2 is refused and not clamped, so the
  // knob stays at 0.5.
  for (const char* bad : {"abc", "nan", "2", tooLong.c_str()}) {
    box->SetText(bad);
    Send(box, CtrlEvent::kValueChanged);
  }
  EXPECT_TRUE(m_host->edits.empty());
  EXPECT_FLOAT_EQ(knob->GetValueFloat(), 0.5f);
  box->SetText("0.75");
  Send(box, CtrlEvent::kValueChanged);
  ASSERT_EQ(m_host->edits.size(), 1u);
  EXPECT_EQ(m_host->edits[0], std::make_pair(0, 0.75f));
  EXPECT_FLOAT_EQ(knob->GetValueFloat(), 0.75f);
  // The whole call list is compared, so this also proves that the refused texts opened no gesture.
  EXPECT_EQ(m_host->hostCalls,
            (std::vector<std::string>{"begin 0", "automate 0 0.750000", "end 0"}));
}

TEST_F(EditorGestureTest, TheVoiceBoxesShowTheInstrumentsCounts) {
  for (const bool withUnison : {true, false}) {
    // The host outlives both passes of the loop, so the counts the first pass left behind are set
    // back.
    m_host->voiceCount = 1;
    m_host->unisonCount = 1;
    VelmorinEditor& editor = Open(Box("CtrlValueBox", "VoiceCount", 0, 0) +
                                  (withUnison ? Box("CtrlValueBox", "UnisonCount", 0, 30) : ""));
    VCtrl::Ctrl* voices = editor.GetNamedControl(7010);
    voices->SetValueInt(4);
    Send(voices, CtrlEvent::kValueChanged);
    EXPECT_EQ(m_host->voiceCount, 4);
    EXPECT_EQ(voices->GetValueInt(), 4);
    if (!withUnison) {
      EXPECT_EQ(editor.GetNamedControl(7011), nullptr);
      continue;
    }
    VCtrl::Ctrl* unison = editor.GetNamedControl(7011);
    unison->SetValueInt(2);
    m_host->voiceCount = 3;  // the instrument may settle on other counts
    Send(unison, CtrlEvent::kValueChanged);
    EXPECT_EQ(m_host->unisonCount, 2);
    // The 3 was set behind the editor's back, so the voice box can show it only if a unison change
    // refreshes both boxes.
    EXPECT_EQ(voices->GetValueInt(), 3);
    EXPECT_EQ(unison->GetValueInt(), 2);
  }
}

TEST_F(EditorGestureTest, MenusListTheSourcesTheMachineHas) {
  struct Case {
    int32_t sources;
    // Equals sources minus 128, and 0 when there are no more than 128: 141 gives 13 and 143 gives
    // 15.
    int32_t listed;  // sources 128 upwards
    bool polyHeading;
  };
  const Case cases[] = {{0, 0, false}, {128, 0, false}, {141, 13, false}, {143, 15, true}};
  for (const Case& c : cases) {
    m_host->modSourceCount = c.sources;
    VelmorinEditor& editor = Open(ModulationControls());
    // Row 0 holds the source menus and row 1 the scale menus; columns count from 1, like the
    // slots.
    for (int32_t row = 0; row < 2; ++row) {
      VCtrl::CtrlOptionMenu* menu = editor.GetModMenu(row, 5);
      ASSERT_NE(menu, nullptr);
      const std::vector<std::string> texts = ItemTexts(menu);
      // Six rows are fixed, two at the top and the four of the tail. With 141 sources that makes 6
      // + 13 = 19, with 143 it is 6 + 15 + 1 = 22. The ASSERT also guards the indexing and the
      // end() - 4 below.
      ASSERT_EQ(texts.size(), static_cast<size_t>(6 + c.listed + (c.polyHeading ? 1 : 0)))
          << c.sources;
      EXPECT_EQ(texts[0], "Mono Sources");
      EXPECT_EQ(texts[1], "Midi Learn");
      EXPECT_EQ(menu->GetItemAt(1)->GetCommand().cmdID, row == 0 ? 23 : 32);
      const std::vector<std::string> tail(texts.end() - 4, texts.end());
      EXPECT_EQ(tail, (std::vector<std::string>{"-", "Save As Defaults", "Load Defaults",
                                                "Factory Defaults"}));
      EXPECT_FALSE(menu->GetItemAt(0)->IsEnabled());
      EXPECT_EQ(std::find(texts.begin(), texts.end(), "Poly Sources") != texts.end(),
                c.polyHeading);
      if (c.listed > 0) {
        EXPECT_EQ(texts[2], "Source 128");
        const VFoundation::CmdEvent& command = menu->GetItemAt(2)->GetCommand();
        // For column 5 choosing a source is command 5 and choosing a scale is 14; learning is 23
        // and 32. The row is thus part of the command id, while the chosen source travels in the
        // value.
        EXPECT_EQ(command.cmdID, row == 0 ? 5 : 14);
        EXPECT_EQ(command.value.IntValue(), 128);
        // The listener is what makes a sent command arrive at this editor's OnCmdEvent.
        EXPECT_EQ(command.listener, &editor);
      }
    }
    EXPECT_EQ(editor.GetModMenu(0, 0)->GetItemCount(), 0) << "column 0 has no slot";
  }
}

// The command of a menu row with that text, sent as the menu sends it.
void Choose(VCtrl::CtrlOptionMenu* menu, const std::string& text) {
  for (int32_t i = 0; i < menu->GetItemCount(); ++i) {
    if (text == menu->GetItemAt(i)->GetText().CString()) {
      // The command is copied before it is sent, because handling it may rebuild the menu that
      // owns the original. For the same reason the loop returns at once and does not touch the
      // menu again.
      VFoundation::CmdEvent command = menu->GetItemAt(i)->GetCommand();
      command.Send();
      return;
    }
  }
  ADD_FAILURE() << "no row " << text;
}

TEST_F(EditorGestureTest, MenuCommandsSetSlotsSelectAndLearn) {
  m_host->modSourceCount = 141;
  VelmorinEditor& editor = Open(ModulationControls());
  // A scale chosen in column 3: slot index 2's scale, selection 3 (its button lights).
  Choose(editor.GetModMenu(1, 3), "Source 133");
  // Indexed by row, then by slot index: row 1 is the scale, and column 3 is index 2.
  EXPECT_EQ(m_host->modAssignments[1][2], 133);
  EXPECT_EQ(editor.GetModSelection(), 3);
  EXPECT_TRUE(editor.GetNamedControl(4003)->GetValueBool());
  EXPECT_STREQ(editor.GetNamedControl(5012)->GetText().CString(), "Source 133");
  // A source in column 7.
  Choose(editor.GetModMenu(0, 7), "Source 129");
  EXPECT_EQ(m_host->modAssignments[0][6], 129);
  EXPECT_EQ(editor.GetModSelection(), 7);
  // MIDI learn for the scale of column 2.
  Choose(editor.GetModMenu(1, 2), "Midi Learn");
  // Row 1 for the scale and slot index 1 for column 2.
  EXPECT_EQ(m_host->learns, (std::vector<std::pair<int32_t, int32_t>>{{1, 1}}));
  EXPECT_EQ(editor.GetModSelection(), 2);

  // Commands outside the table, and the headings' 0, do nothing.
  for (int32_t id : {0, 9, 18, 27, 39, -1}) {
    // 140 is a valid source when there are 141, so only the command id can be the reason that
    // nothing happens.
    VFoundation::CmdEvent command(id, VFoundation::VValue(140), &editor);
    editor.OnCmdEvent(&command);
    EXPECT_EQ(editor.GetModSelection(), 2) << id;
  }
  editor.OnCmdEvent(nullptr);
  EXPECT_EQ(m_host->modAssignments[0][0], 0);
  EXPECT_EQ(m_host->savedDefaults, 0);
}

TEST_F(EditorGestureTest, SavingDefaultsRebuildsTheMenusWithTheirMarks) {
  m_host->modSourceCount = 141;
  // Set before Open, so the editor already finds source 130 in slot 1 when it builds its menus.
  m_host->modAssignments[0][0] = 130;
  VelmorinEditor& editor = Open(ModulationControls());
  std::vector<std::string> texts = ItemTexts(editor.GetModMenu(0, 1));
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Source 130"), texts.end());
  Choose(editor.GetModMenu(0, 1), "Save As Defaults");
  EXPECT_EQ(m_host->savedDefaults, 1);
  // The menu is fetched again after the command, as the rebuild may have replaced it. Brackets
  // mark the saved default, so the plain text "Source 130" no longer matches that row.
  texts = ItemTexts(editor.GetModMenu(0, 1));
  EXPECT_NE(std::find(texts.begin(), texts.end(), "[Source 130]"), texts.end());
  EXPECT_STREQ(editor.GetNamedControl(5001)->GetText().CString(), "[Source 130]");
}

TEST_F(EditorGestureTest, TheSelectionStepsRoundAndAMissingBoxHasNoMenu) {
  VelmorinEditor& editor = Open(ModulationControls(false));
  // The selection runs through nine positions, 0 to 8, with "no slot" as one of them: one step
  // back from 0 gives 8, and one step on from 8 gives 0.
  Send(editor.GetNamedControl(7008), CtrlEvent::kValueChanged);  // ModPrev from 0
  EXPECT_EQ(editor.GetModSelection(), 8);
  EXPECT_TRUE(editor.GetNamedControl(4008)->GetValueBool());
  Send(editor.GetNamedControl(7007), CtrlEvent::kValueChanged);  // ModNext from 8
  EXPECT_EQ(editor.GetModSelection(), 0);
  EXPECT_TRUE(editor.GetNamedControl(4000)->GetValueBool());
  EXPECT_FALSE(editor.GetNamedControl(4008)->GetValueBool());
  // No scale boxes: no scale menus, the source menus still there.
  EXPECT_EQ(editor.GetModMenu(1, 4)->GetItemCount(), 0);
  EXPECT_GT(editor.GetModMenu(0, 4)->GetItemCount(), 0);
}

TEST_F(EditorGestureTest, PressingASlotBoxOpensItsMenuAtThePress) {
  m_host->modSourceCount = 141;
  VelmorinEditor& editor = Open(ModulationControls());
  VCtrl::Ctrl* box = editor.GetNamedControl(5013);  // Scale4 at 280, 330
  ASSERT_NE(box, nullptr);
  Send(box, CtrlEvent::kMouseDown, 5, 7);
  VCtrl::CtrlOptionMenu* menu = editor.GetModMenu(1, 4);
  EXPECT_EQ(menu->GetParent(), editor.GetCtrlRoot());
  // The press at 5, 7 inside the box is turned into root coordinates: 280 + 5 and 330 + 7.
  EXPECT_EQ(menu->GetOpeningPoint(), VFoundation::SPoint(285, 337));
  menu->CloseChain();
  // The mouse capture is static and outlives the editor. Left set, it could point to a control
  // that TearDown has destroyed.
  VCtrl::Ctrl::SetCaptureCtrl(nullptr);
}

TEST_F(EditorGestureTest, ReloadingTheSkinFromItsOwnButtonDropsTheOldControlsSafely) {
  VelmorinEditor& editor = Open(Knob("Cutoff", 0, 0) + Button("LoadSkin", 100, 0));
  Send(editor.GetMainControl(0), CtrlEvent::kDoubleClick);
  ASSERT_NE(editor.GetValueEntryBox(), nullptr);
  // The button that reports is released by the reload it starts.
  Send(editor.GetNamedControl(7000), CtrlEvent::kValueChanged);
  // One load by Open and one by the button.
  EXPECT_EQ(editor.GetSkinLoadCount(), 2);
  EXPECT_TRUE(editor.IsSkinLoaded());
  // The entry box went with the controls it belonged to; a new one opens on the new knob.
  EXPECT_EQ(editor.GetValueEntryBox(), nullptr);
  // The knob is looked up again, because every control pointer from before the reload is dead. The
  // editor reference stays valid, since only the skin was replaced.
  Send(editor.GetMainControl(0), CtrlEvent::kDoubleClick);
  ASSERT_NE(editor.GetValueEntryBox(), nullptr);
  editor.GetValueEntryBox()->SetText("0.25");
  Send(editor.GetValueEntryBox(), CtrlEvent::kValueChanged);
  EXPECT_FLOAT_EQ(m_host->parameters[0].value, 0.25f);
}

TEST_F(EditorGestureTest, TheMakersButtonOpensItsWebPageWithTheDesktopsOpener) {
  const std::filesystem::path log = m_dir.Root() / "opened.log";
  const std::filesystem::path opener = m_dir.Root() / "opener.sh";
  std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << log.string() << "'\n";
  std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
  platform::SetOpenerProgram(opener.string());
  VelmorinEditor& editor = Open(Button("TevrandButton", 0, 0));
  Send(editor.GetNamedControl(7001), CtrlEvent::kValueChanged);
  // The opener runs as a separate process, so the test polls for its log for up to 500 times 10
  // ms, about five seconds.
  for (int i = 0; i < 500 && !std::filesystem::exists(log); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The shell creates the log before printf writes to it, so the file can exist while still empty.
  // The pause leaves time for the line to arrive.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // The opener is set through a free function, outside the fixture, so TearDown does not undo it.
  // Without this line later tests would inherit a script whose folder belongs to this test.
  platform::SetOpenerProgram("");
  std::ifstream in(log);
  const std::string opened((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The whole log is compared, so a second opening would add a line and fail the test.
  EXPECT_EQ(opened, std::string(VelmorinEditor::GetWebAddress()) + "\n");
}

}  // namespace
}  // namespace VPlugin
