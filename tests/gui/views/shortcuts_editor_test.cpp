/*
 * Drives the shortcuts editor on a headless root and checks its list against the shortcut manager
 * behind it. A press of Learn starts learning and gives the editor the focus; the next key that is
 * not a lone modifier goes to the shortcut of the selected row, and a value-changed event tells
 * the listener. Some tests click and type through the root, others hand events straight to
 * OnCtrlEvent. The list stays empty until SetShortcutManager is called, so tests that need rows
 * call it first.
 */
#include "gui/views/shortcuts_editor.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/containers/notification.h"
#include "gui/toolkit/control_test_support.h"
#include "gui/toolkit/keyboard_shortcut.h"
#include "gui/toolkit/test_root.h"

namespace VCtrl {
namespace {

enum Key : int32_t { kShiftKey = 16, kF5 = 116 };
constexpr uint32_t kShift = 1;

// An editor of 200 x 100 on a headless root, with the shortcuts "Save" (Ctrl+S) and "Open"
// (no key); the test listener hears the editor.
class ShortcutsEditorTest : public toolkittest::ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    m_manager = new VKeyboardShortcutManager();
    for (const char* name : {"Save", "Open"}) {
      auto* command = new VFoundation::VCmdEvent();
      command->SetCommandName(name);
      // "Save" gets key 'S' with modifiers 2, which its row shows as [S+CTRL]; "Open" gets key -1
      // and modifiers 0, shown as [unassigned].
      m_manager->AddShortcut(command, name[0] == 'S' ? 'S' : -1, name[0] == 'S' ? 2 : 0);
      command->Release();
    }
    m_editor = new CtrlKeyboardShortcutsEditor();
    m_editor->Create(1, SRect(0, 0, 200, 100), &m_root, &m_events);
    m_editor->Release();
  }
  void TearDown() override {
    m_manager->Release();
    ControlTest::TearDown();
  }
  std::string Row(int32_t row) const {
    // The text may come back as null, and a std::string must not be built from null.
    const char* text = m_editor->GetList()->GetItemText(row);
    return text != nullptr ? text : "<none>";
  }
  // A click on a button through the root, as the user gives it.
  void Click(CtrlButton* button) {
    // The root takes points in its own coordinates, hence the absolute rectangle; two pixels in
    // from the corner is inside the button.
    const SRect r = button->GetAbsoluteRect();
    m_root.MouseDown(r.x + 2, r.y + 2);
    m_root.MouseUp(r.x + 2, r.y + 2);
  }

  toolkittest::TestRoot m_root{220, 120};
  toolkittest::EventRecorder m_events;
  VKeyboardShortcutManager* m_manager = nullptr;
  CtrlKeyboardShortcutsEditor* m_editor = nullptr;
};

TEST_F(ShortcutsEditorTest, TheButtonsSitAboveTheListAndEachShortcutIsARow) {
  EXPECT_EQ(m_editor->GetLearnButton()->GetRect(), SRect(0, 0, 100, 15));
  EXPECT_EQ(m_editor->GetClearButton()->GetRect(), SRect(100, 0, 100, 15));
  EXPECT_EQ(m_editor->GetList()->GetRect(), SRect(0, 15, 200, 85));
  EXPECT_STREQ(m_editor->GetLearnButton()->GetText().CString(), "Learn");
  EXPECT_STREQ(m_editor->GetClearButton()->GetText().CString(), "Clear");
  EXPECT_TRUE(m_editor->GetList()->IsTransient());
  EXPECT_EQ(m_editor->GetList()->GetItemCount(), 0);  // no manager yet
  m_editor->SetShortcutManager(m_manager);
  ASSERT_EQ(m_editor->GetList()->GetItemCount(), 2);
  EXPECT_EQ(Row(0), "Save [S+CTRL]");
  EXPECT_EQ(Row(1), "Open [unassigned]");
}

TEST_F(ShortcutsEditorTest, LearnThenShiftThenF5AssignsShiftF5AndReportsIt) {
  m_editor->SetShortcutManager(m_manager);
  m_editor->GetList()->SetSelectedIndex(1, false);
  Click(m_editor->GetLearnButton());
  ASSERT_TRUE(m_editor->IsLearning());
  // The editor itself holds the focus, not the button, so the keys given to the root below reach
  // it.
  EXPECT_EQ(Ctrl::GetFocusCtrl(), m_editor);
  EXPECT_TRUE(m_editor->GetLearnButton()->GetValueBool());
  EXPECT_TRUE(m_root.KeyDown(kShiftKey, kShift));  // the modifier alone: learning goes on
  EXPECT_TRUE(m_editor->IsLearning());
  // Drops what came before, so that the single event counted below is the one F5 caused.
  m_events.Clear();
  EXPECT_TRUE(m_root.KeyDown(kF5, kShift));
  EXPECT_FALSE(m_editor->IsLearning());
  EXPECT_FALSE(m_editor->GetLearnButton()->GetValueBool());
  const VKeyboardShortcut* open = m_manager->GetShortcutAt(1);
  EXPECT_EQ(open->m_key, kF5);
  EXPECT_EQ(open->m_modifiers, static_cast<int32_t>(kShift));
  EXPECT_EQ(Row(1), "Open [F5+SHIFT]");
  EXPECT_EQ(m_editor->GetList()->GetSelectedIndex(), 1);
  ASSERT_EQ(m_events.m_events.size(), 1u);
  EXPECT_EQ(m_events.m_events[0].type, CtrlEvent::kValueChanged);
  EXPECT_EQ(m_events.m_events[0].source, m_editor);
  EXPECT_FALSE(m_root.KeyDown(kF5, kShift));  // no longer learning: not taken
}

// The key is still taken, but without a selected row there is no shortcut to give it to: 'S' and
// -1 stay, and no event is sent.
TEST_F(ShortcutsEditorTest, AKeyWithNoRowSelectedEndsLearningAndChangesNothing) {
  m_editor->SetShortcutManager(m_manager);
  Click(m_editor->GetLearnButton());
  m_events.Clear();
  EXPECT_TRUE(m_root.KeyDown('K', 0));
  EXPECT_FALSE(m_editor->IsLearning());
  EXPECT_EQ(m_manager->GetShortcutAt(0)->m_key, 'S');
  EXPECT_EQ(m_manager->GetShortcutAt(1)->m_key, -1);
  EXPECT_TRUE(m_events.m_events.empty());
}

// Clearing resets both halves of the shortcut, key 'S' to -1 and modifiers 2 to 0; unlike a
// learned key, it is not reported.
TEST_F(ShortcutsEditorTest, ClearTakesTheKeyAwayWithoutAnEvent) {
  m_editor->SetShortcutManager(m_manager);
  m_editor->GetList()->SetSelectedIndex(0, false);
  m_events.Clear();
  Click(m_editor->GetClearButton());
  EXPECT_EQ(m_manager->GetShortcutAt(0)->m_key, -1);
  EXPECT_EQ(m_manager->GetShortcutAt(0)->m_modifiers, 0);
  EXPECT_EQ(Row(0), "Save [unassigned]");
  EXPECT_TRUE(m_events.m_events.empty());
  Click(m_editor->GetClearButton());  // the rebuilt list has no selection: nothing happens
  EXPECT_EQ(m_manager->GetShortcutAt(1)->m_key, -1);
}

TEST_F(ShortcutsEditorTest, LearningEndsOnASecondLearnOrACancelFromAChild) {
  struct Case {
    const char* what;
    int32_t type;
    Ctrl* source;
  };
  const Case cases[] = {
      {"second Learn", CtrlEvent::kValueChanged, m_editor->GetLearnButton()},
      {"cancel from the list", CtrlEvent::kEndedWithoutValue, m_editor->GetList()},
      {"cancel from Clear", CtrlEvent::kEndedWithoutValue, m_editor->GetClearButton()},
  };
  CtrlEvent learn(CtrlEvent::kValueChanged, 0, 0, 0, 0, m_editor->GetLearnButton());
  // Each round starts with learning off, because the round before ended it; that is why the same
  // Learn event can start it again.
  for (const Case& c : cases) {
    m_editor->OnCtrlEvent(&learn);
    ASSERT_TRUE(m_editor->IsLearning()) << c.what;
    CtrlEvent stop(c.type, 0, 0, 0, 0, c.source);
    m_editor->OnCtrlEvent(&stop);
    EXPECT_FALSE(m_editor->IsLearning()) << c.what;
    EXPECT_FALSE(m_editor->GetLearnButton()->GetValueBool()) << c.what;
  }
  // Same type as a press of Learn but without a source: it must not start learning, and the null
  // has to be tolerated.
  CtrlEvent sourceless(CtrlEvent::kValueChanged, 0, 0, 0, 0, nullptr);
  m_editor->OnCtrlEvent(&sourceless);
  EXPECT_FALSE(m_editor->IsLearning());
}

// The first key uses up the learning state, so the second 'K' is refused again; with no manager
// there is nothing to assign and no row appears.
TEST_F(ShortcutsEditorTest, WithoutAManagerKeysAreTakenOnlyWhileLearning) {
  EXPECT_FALSE(m_editor->OnKeyDown('K', 0));
  CtrlEvent learn(CtrlEvent::kValueChanged, 0, 0, 0, 0, m_editor->GetLearnButton());
  m_editor->OnCtrlEvent(&learn);
  EXPECT_TRUE(m_editor->OnKeyDown('K', 0));
  EXPECT_FALSE(m_editor->IsLearning());
  EXPECT_FALSE(m_editor->OnKeyDown('K', 0));
  EXPECT_EQ(m_editor->GetList()->GetItemCount(), 0);
}

}  // namespace
}  // namespace VCtrl
