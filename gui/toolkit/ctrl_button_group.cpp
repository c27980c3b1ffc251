/*
 * Makes a set of child buttons act as one choice. RebuildButtons gathers them from the children
 * into m_buttons, and a position in that list is the index that SetValueInt, m_selected and the
 * reported events share. Each listed button reports to the group, so a press enters OnCtrlEvent,
 * which settles the states and passes the event on as the group's own. Changing the children
 * rebuilds the list and, if it holds a button, puts the selection back to 0.
 */
#include "gui/toolkit/ctrl_button_group.h"

#include <algorithm>
#include <vector>

#include "gui/toolkit/ctrl_button.h"
#include "gui/toolkit/ctrl_style.h"

namespace VCtrl {

namespace {

// A shared style becomes a toggle for every button that uses it.
void MakeToggle(Ctrl* button) {
  if (button->GetStyle() != nullptr) {
    button->GetStyle()->SetOption(false, CtrlButtonStyle::kOptMomentary);
  }
}

}  // namespace

VIMPLEMENT_CLASS(CtrlButtonGroup, Ctrl)

CtrlButtonGroup::CtrlButtonGroup(CtrlStyle* style, VFoundation::VClass* cls)
    : Ctrl(cls ? cls : GetClass(), style),
      m_selected(0),
      m_buttons(new VFoundation::VObjectArrayTmpl<CtrlButton>()) {}

CtrlButtonGroup::~CtrlButtonGroup() { m_buttons->Release(); }

CtrlButton* CtrlButtonGroup::GetButtonAt(int32_t index) const {
  return static_cast<CtrlButton*>(m_buttons->VObjectArray::ObjectAtIndex(index));
}

bool CtrlButtonGroup::AddChild(Ctrl* child) {
  const bool added = Ctrl::AddChild(child);
  RebuildButtons();
  return added;
}

bool CtrlButtonGroup::RemoveChild(Ctrl* child) {
  const bool removed = Ctrl::RemoveChild(child);
  RebuildButtons();
  return removed;
}

bool CtrlButtonGroup::RemoveAllChildren() {
  const bool removed = Ctrl::RemoveAllChildren();
  RebuildButtons();
  return removed;
}

bool CtrlButtonGroup::Create(int32_t id, const SRect& rect, Ctrl* parent, ICtrlListener* listener) {
  ApplyStyle();
  RebuildButtons();
  const bool created = Ctrl::Create(id, rect, parent, listener);
  SetRect(rect);
  return created;
}

int32_t CtrlButtonGroup::RebuildButtons() {
  m_buttons->RemoveAllObjects();
  if (GetChildCount() == 0) return 0;
  std::vector<CtrlButton*> found;
  for (int32_t i = 0; i < GetChildCount(); ++i) {
    Ctrl* child = GetChildAt(i);
    if (child != nullptr && child->IsKindOfClass(CtrlButton::GetClass())) {
      found.push_back(static_cast<CtrlButton*>(child));
    }
  }
  // A button at (30, 0) comes before one at (0, 40). Equal sums, such as (10, 20) and (20, 10),
  // keep their child order because the sort is stable.
  std::stable_sort(found.begin(), found.end(), [](CtrlButton* a, CtrlButton* b) {
    return a->GetX() + a->GetY() < b->GetX() + b->GetY();
  });
  for (CtrlButton* button : found) {
    if (!m_buttons->AddObject(button)) return -1;
    button->SetListener(this);
    MakeToggle(button);
  }
  if (m_buttons->Count() > 0) SetValueInt(0);
  return m_buttons->Count();
}

void CtrlButtonGroup::SetValueInt(int32_t index) {
  m_selected = index;
  // SetState sends no event, so switching the others off cannot lead back into OnCtrlEvent.
  for (int32_t i = 0; i < m_buttons->Count(); ++i) {
    GetButtonAt(i)->SetState(index != -1 && i == index, false);
  }
}

void CtrlButtonGroup::OnCtrlEvent(CtrlEvent* event) {
  if (event == nullptr) return;
  const int32_t type = event->GetType();
  if (type == CtrlEvent::kMouseEnter || type == CtrlEvent::kMouseLeave) {
    if (m_listener != nullptr) m_listener->OnCtrlEvent(event);
    return;
  }
  Ctrl* source = event->m_source;
  if (source == nullptr || !source->IsKindOfClass(CtrlButton::GetClass())) return;
  auto* button = static_cast<CtrlButton*>(source);
  // The button may have been given another style since the list was built.
  MakeToggle(button);
  const int32_t index = m_buttons->IndexOfObject(button);
  if (index < 0) return;
  // With 1 selected, a press on button 2 goes out with index 2 and the group as source; a press on
  // button 1 stops below, unreported.
  event->m_index = index;
  event->m_source = this;
  if (type == CtrlEvent::kValueChanged) {
    if (!button->GetValueBool() && button->GetStyle() != nullptr) {
      // A press on the selected toggle turned it off: it stays selected, silently.
      button->SetState(true, false);
      return;
    }
    SetValueInt(index);
  }
  if (m_listener != nullptr) m_listener->OnCtrlEvent(event);
}

}  // namespace VCtrl
