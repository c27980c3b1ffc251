/*
 * Keeps a list of its controls, separate from the child list, and restacks all of them whenever
 * one is added, the box is created or a control in it reports a new size. Layout measures and
 * places in one pass, then resizes the box and reports upwards, which makes an enclosing box do
 * the same.
 */
#include "gui/views/layout_vbox.h"

#include <algorithm>

#include "gui/toolkit/graphics_context.h"

namespace VCtrl {

VIMPLEMENT_CLASS(CtrlLayoutVBoxStyle, CtrlStyle)

CtrlLayoutVBoxStyle::CtrlLayoutVBoxStyle(VFoundation::VClass* cls)
    : CtrlStyle(cls ? cls : GetClass(), 0) {}

VIMPLEMENT_CLASS(CtrlLayoutVBox, Ctrl)

CtrlLayoutVBox::CtrlLayoutVBox(CtrlStyle* style, VFoundation::VClass* cls)
    : Ctrl(cls ? cls : GetClass(), style), m_layout(new VFoundation::VObjectArrayTmpl<Ctrl>()) {
  SetName("LayoutVBox");
}

CtrlLayoutVBox::~CtrlLayoutVBox() { m_layout->Release(); }

bool CtrlLayoutVBox::AddChild(Ctrl* child) {
  const bool added = Ctrl::AddChild(child);
  // A control added twice is stacked once, at its first place.
  if (child != nullptr && !m_layout->ContainsObject(child)) {
    m_layout->AddObject(child);
    Layout();
  }
  return added;
}

bool CtrlLayoutVBox::Create(int32_t id, const SRect& rect, Ctrl* parent, ICtrlListener* listener) {
  const bool created = Ctrl::Create(id, rect, parent, listener);
  Layout();
  return created;
}

void CtrlLayoutVBox::OnCtrlEvent(CtrlEvent* event) {
  if (event != nullptr && event->GetType() == CtrlEvent::kLayoutSize &&
      event->m_source != nullptr) {
    Layout();
  }
}

void CtrlLayoutVBox::Layout() {
  int32_t y = 0, widest = 0;
  for (int32_t i = 0; i < m_layout->Count(); ++i) {
    Ctrl* child = m_layout->At(i);
    if (child == nullptr) continue;
    child->SetPosition(0, y);
    y += child->GetHeight();
    widest = std::max(widest, child->GetWidth());
  }
  // An unchanged size ends the chain of layout events here.
  if (m_height == y && m_width == widest) return;
  const SRect old = GetRect();
  SetRect(m_x, m_y, std::max(widest, kMinimumSize), std::max(y, kMinimumSize));
  if (CtrlEvent* event = SendEvent(CtrlEvent::kLayoutSize, 0)) m_listener->OnCtrlEvent(event);
  if (m_parent != nullptr) {
    // The redrawn area covers the old and the new rectangle, so a box shrinking from 60 to 40 high
    // also clears the 20 rows it gives up.
    const int32_t left = std::min(old.x, m_x), top = std::min(old.y, m_y);
    const int32_t right = std::max(old.x + old.width, m_x + m_width);
    const int32_t bottom = std::max(old.y + old.height, m_y + m_height);
    m_parent->InvalidateRect(left, top, right - left, bottom - top, this);
  }
}

void CtrlLayoutVBox::Draw(IGraphicsContext* context) {
  context->Save();
  context->ClipRect(0, 0, m_width, m_height);
  DrawChildren(context, 0, kMaxZOrder);
  context->Restore();
}

}  // namespace VCtrl
