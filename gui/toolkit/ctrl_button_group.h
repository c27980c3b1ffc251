// CtrlButtonGroup: turns the buttons placed inside it into a radio group. Exactly one is on;
// a press on another moves the selection, and the group reports the selected index to its
// own listener. The group collects its buttons whenever its children change, ordered by
// the sum of their x and y, and makes them toggles. A button made in code joins with its
// rectangle already set and the group as its listener (Create sets the listener after the
// parent).
#pragma once

#include <cstdint>

#include "foundation/core/object_array.h"
#include "gui/toolkit/ctrl.h"

namespace VCtrl {

class CtrlButton;

class CtrlButtonGroup : public Ctrl, public ICtrlListener {
  VDECLARE_CLASS(CtrlButtonGroup)
  using Ctrl::Create;
  explicit CtrlButtonGroup(CtrlStyle* style = nullptr, VFoundation::VClass* cls = nullptr);
  ~CtrlButtonGroup() override;

  bool AddChild(Ctrl* child) override;
  bool RemoveChild(Ctrl* child) override;
  bool RemoveAllChildren() override;
  bool Create(int32_t id, const SRect& rect, Ctrl* parent, ICtrlListener* listener) override;
  // Selects that index (every button off for -1 or an index outside the list); silent.
  void SetValueInt(int32_t index) override;

  void OnCtrlEvent(CtrlEvent* event) override;

  // Collects the buttons and selects the first; answers their number (-1 when the list
  // could not grow).
  int32_t RebuildButtons();
  int32_t GetSelectedIndex() const { return m_selected; }
  int32_t GetButtonCount() const { return m_buttons->Count(); }
  CtrlButton* GetButtonAt(int32_t index) const;

 private:
  int32_t m_selected;
  VFoundation::VObjectArrayTmpl<CtrlButton>* m_buttons;
};

}  // namespace VCtrl
