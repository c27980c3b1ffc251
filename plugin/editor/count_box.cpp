/*
 * Turns drags and wheel turns into whole steps of a count. Both handlers gather travel, pass its
 * whole part to StepBy and keep the rest for the next event. StepBy has the base box store the new
 * value and reports it only if the count read back differs.
 */
#include "plugin/editor/count_box.h"

#include <cmath>

namespace VPlugin {

VIMPLEMENT_CLASS(CtrlCountBox, VCtrl::CtrlValueBox)

CtrlCountBox::CtrlCountBox(VCtrl::CtrlStyle* style) : CtrlValueBox(style, GetClass()) {}

bool CtrlCountBox::OnMouseDown(const VCtrl::SPoint& point, uint32_t modifiers) {
  m_anchor = point;
  m_dragPixels = 0;
  return CtrlValueBox::OnMouseDown(point, modifiers);
}

bool CtrlCountBox::OnMouseMove(const VCtrl::SPoint& point, uint32_t modifiers) {
  if (!IsEnabled()) return false;
  if (!IsCaptured()) return CtrlValueBox::OnMouseMove(point, modifiers);
  // Up raises the count.
  m_dragPixels += m_anchor.y - point.y;
  m_anchor = point;
  const int32_t steps = m_dragPixels / kPixelsPerStep;
  // 19 pixels up give 2 steps and leave 3; the division truncates toward zero, so 19 down give -2
  // and leave -3.
  m_dragPixels -= steps * kPixelsPerStep;
  if (steps != 0) StepBy(steps, point, modifiers);
  return true;
}

bool CtrlCountBox::OnMouseWheel(const VCtrl::SPoint& point, float delta, uint32_t modifiers) {
  if (!IsEnabled()) return false;
  // A NaN added to m_wheelNotches would never leave it.
  if (!std::isfinite(delta)) return true;
  // A notch is 1; a smooth wheel's fractions add up to whole notches.
  m_wheelNotches += delta;
  const float whole = std::trunc(m_wheelNotches);
  m_wheelNotches -= whole;
  if (whole != 0.0f) {
    // Clamped before the cast, since converting a float beyond the range of int32_t is undefined.
    StepBy(static_cast<int32_t>(std::fmax(std::fmin(whole, 1000.0f), -1000.0f)), point, modifiers);
  }
  return true;
}

void CtrlCountBox::StepBy(int32_t steps, const VCtrl::SPoint& point, uint32_t modifiers) {
  const int32_t before = GetValueInt();
  SetValueDouble(static_cast<double>(before) + steps);
  if (GetValueInt() == before) return;
  Invalidate();
  SendPointEvent(VCtrl::CtrlEvent::kValueChanged, point, modifiers);
}

}  // namespace VPlugin
