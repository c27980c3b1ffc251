// CtrlKeyboardShortcutsEditor: shows the shortcuts of a shortcut manager as a list, one row
// per shortcut (the command's name and its key), and lets the user give the selected command
// a new key ("Learn", then press the key; modifiers may be held first) or take its key away
// ("Clear"). The manager is the view's content.
#pragma once

#include <cstdint>

#include "gui/toolkit/ctrl_button.h"
#include "gui/toolkit/ctrl_panel.h"
#include "gui/views/ctrl_list_box.h"

namespace VCtrl {

class VKeyboardShortcutManager;

class CtrlKeyboardShortcutsEditor : public CtrlView, public ICtrlListener {
  VDECLARE_CLASS(CtrlKeyboardShortcutsEditor)
  using CtrlView::Create;

  enum ChildId : int32_t { kListId = 0, kLearnId = 1, kClearId = 2 };
  static constexpr int32_t kButtonHeight = 15;

  explicit CtrlKeyboardShortcutsEditor(VFoundation::VClass* cls = nullptr);
  ~CtrlKeyboardShortcutsEditor() override;

  // While learning, the next key other than Shift, Ctrl or Alt becomes the selected
  // command's key; the modifier keys alone are taken and learning goes on.
  bool OnKeyDown(int32_t keyCode, uint32_t modifiers) override;
  // The editor, then the Learn and Clear buttons side by side above the list.
  bool Create(int32_t id, const SRect& rect, Ctrl* parent, ICtrlListener* listener) override;
  void OnCtrlEvent(CtrlEvent* event) override;

  // Makes the manager the content and rebuilds the list.
  void SetShortcutManager(VKeyboardShortcutManager* manager);
  // The content when it is a shortcut manager, else null.
  VKeyboardShortcutManager* GetShortcutManager() const;
  // Rebuilds the list from the manager.
  void Refresh();

  bool IsLearning() const { return m_learning; }
  CtrlListBox* GetList() const { return m_list; }
  CtrlButton* GetLearnButton() const { return m_learnButton; }
  CtrlButton* GetClearButton() const { return m_clearButton; }

 private:
  void StartLearning();
  void StopLearning();

  CtrlListBox* m_list;
  CtrlButton* m_learnButton;
  CtrlButton* m_clearButton;
  bool m_learning;
};

}  // namespace VCtrl
