/*
 * Turns a key press into a shortcut assignment and mirrors the manager's shortcuts as text rows. A
 * press on Learn arrives in OnCtrlEvent, which switches learning on and takes the keyboard focus;
 * the next real key then lands in OnKeyDown, is written to the selected row's shortcut, and the
 * rows are rebuilt. The rows are plain text copies, so a change to a shortcut shows after Refresh
 * has run.
 */
#include "gui/views/shortcuts_editor.h"

#include <string>

#include "foundation/core/types.h"
#include "gui/toolkit/keyboard_shortcut.h"

namespace VCtrl {

namespace {

enum Key : int32_t { kShift = 16, kCtrl = 17, kAlt = 18 };

// The name a row shows: the command's own name, else the name the shortcut was read with.
const char* CommandName(const VKeyboardShortcut* shortcut) {
  // The pointer belongs to the command or to the shortcut, so it is for use at once while that
  // object lives.
  if (shortcut->m_command.Get() != nullptr) return shortcut->m_command->GetCommandName().CString();
  return shortcut->m_commandName.CString();
}

}  // namespace

VIMPLEMENT_CLASS(CtrlKeyboardShortcutsEditor, CtrlView)

CtrlKeyboardShortcutsEditor::CtrlKeyboardShortcutsEditor(VFoundation::VClass* cls)
    : CtrlView(cls ? cls : GetClass(), nullptr),
      m_list(new CtrlListBox()),
      m_learnButton(new CtrlButton()),
      m_clearButton(new CtrlButton()),
      m_learning(false) {
  // The parts belong to the editor, not to a stored control tree.
  for (Ctrl* part : {static_cast<Ctrl*>(m_list), static_cast<Ctrl*>(m_learnButton),
                     static_cast<Ctrl*>(m_clearButton)}) {
    part->SetTransient(true);
  }
}

// Drops the references that new gave the constructor, whether or not Create ever ran.
CtrlKeyboardShortcutsEditor::~CtrlKeyboardShortcutsEditor() {
  m_list->Release();
  m_learnButton->Release();
  m_clearButton->Release();
}

bool CtrlKeyboardShortcutsEditor::Create(int32_t id, const SRect& rect, Ctrl* parent,
                                         ICtrlListener* listener) {
  const bool created = CtrlView::Create(id, rect, parent, listener);
  // Integer halves: a width of 101 gives two buttons of 50 and leaves the last pixel column
  // uncovered.
  const int32_t half = m_width / 2;
  m_learnButton->Create(kLearnId, SRect(0, 0, half, kButtonHeight), this, this);
  m_learnButton->SetText("Learn");
  m_clearButton->Create(kClearId, SRect(half, 0, half, kButtonHeight), this, this);
  m_clearButton->SetText("Clear");
  m_list->Create(kListId, SRect(0, kButtonHeight, m_width, m_height - kButtonHeight), this, this);
  // Shows a manager that was set before the view was created.
  Refresh();
  return created;
}

void CtrlKeyboardShortcutsEditor::SetShortcutManager(VKeyboardShortcutManager* manager) {
  SetContent(manager);
  Refresh();
}

// The content slot takes objects of other classes too, so the class is checked before the cast.
VKeyboardShortcutManager* CtrlKeyboardShortcutsEditor::GetShortcutManager() const {
  VFoundation::VObject* content = GetContent();
  if (content == nullptr || !content->IsKindOfClass(VKeyboardShortcutManager::GetClass())) {
    return nullptr;
  }
  return static_cast<VKeyboardShortcutManager*>(content);
}

void CtrlKeyboardShortcutsEditor::Refresh() {
  // Clearing comes first, so without a manager the list ends up empty instead of keeping old rows.
  m_list->RemoveAllItems();
  if (VKeyboardShortcutManager* manager = GetShortcutManager()) {
    for (int32_t i = 0; i < manager->GetShortcutCount(); ++i) {
      const VKeyboardShortcut* shortcut = manager->GetShortcutAt(i);
      if (shortcut == nullptr) continue;
      std::string row;
      // A negative key means that no key is assigned; Clear writes -1 for this.
      if (shortcut->m_key < 0) {
        row = VFoundation::VFormatString("%s [unassigned]", CommandName(shortcut));
      } else {
        char keyName[64];
        VKeyboardShortcut::GetKeyName(shortcut->m_key, static_cast<uint32_t>(shortcut->m_modifiers),
                                      keyName, sizeof keyName);
        row = VFoundation::VFormatString("%s %s", CommandName(shortcut), keyName);
      }
      m_list->AddItem(row.c_str());
    }
  }
  m_list->Invalidate();
}

void CtrlKeyboardShortcutsEditor::StartLearning() {
  m_learning = true;
  SetFocusCtrl(this);  // the next key comes here
  m_learnButton->SetState(true, false);
}

void CtrlKeyboardShortcutsEditor::StopLearning() {
  m_learning = false;
  m_learnButton->SetState(false, false);
}

void CtrlKeyboardShortcutsEditor::OnCtrlEvent(CtrlEvent* event) {
  if (event == nullptr || event->m_source == nullptr) return;
  const int32_t type = event->GetType();
  // The source is not compared here: an ending without a value from any of the parts stops
  // learning.
  if (type == CtrlEvent::kEndedWithoutValue) {
    StopLearning();
    return;
  }
  if (type != CtrlEvent::kValueChanged) return;
  if (event->m_source == m_learnButton) {
    // A second press on Learn while it waits for a key cancels the wait.
    if (m_learning) {
      StopLearning();
    } else {
      StartLearning();
    }
  } else if (event->m_source == m_clearButton) {
    VKeyboardShortcutManager* manager = GetShortcutManager();
    VKeyboardShortcut* shortcut =
        manager != nullptr ? manager->GetShortcutAt(m_list->GetSelectedIndex()) : nullptr;
    if (shortcut == nullptr) return;
    shortcut->m_key = -1;
    shortcut->m_modifiers = 0;
    Refresh();
  }
}

bool CtrlKeyboardShortcutsEditor::OnKeyDown(int32_t keyCode, uint32_t modifiers) {
  if (!m_learning) return false;
  // For Ctrl+K the first call brings 17 and is swallowed with learning still on; the second brings
  // K, with Ctrl in the modifiers.
  if (keyCode == kShift || keyCode == kCtrl || keyCode == kAlt) return true;
  // Learning ends before the shortcut is looked up, so a key pressed with no usable row selected
  // also ends it.
  StopLearning();
  VKeyboardShortcutManager* manager = GetShortcutManager();
  const int32_t row = m_list->GetSelectedIndex();
  VKeyboardShortcut* shortcut = manager != nullptr ? manager->GetShortcutAt(row) : nullptr;
  if (shortcut == nullptr) return true;
  const auto keyModifiers = static_cast<int32_t>(modifiers);
  bool assigned = false;
  if (shortcut->m_command.Get() != nullptr) {
    // The manager can refuse the key; the rows then stay as they are and the listener hears
    // nothing.
    assigned = manager->SetKeyForCommand(keyCode, keyModifiers, shortcut->m_command.Get());
  } else {
    // Assigning by command would find the first shortcut without one, not this row's.
    shortcut->m_key = keyCode;
    shortcut->m_modifiers = keyModifiers;
    assigned = true;
  }
  if (!assigned) return true;
  // Read before Refresh, which empties the list. The scroll position is put back after the
  // selection, so that it has the last word on which rows show.
  const int32_t firstRow = m_list->GetFirstRow();
  Refresh();
  m_list->SetSelectedIndex(row, false);
  m_list->ScrollToRow(firstRow);
  if (CtrlEvent* event = SendEvent(CtrlEvent::kValueChanged, 0)) {
    m_listener->OnCtrlEvent(event);
  }
  return true;
}

}  // namespace VCtrl
