/*
 * Moves a needle part of the way toward each value given and draws it as a line. SetValueFloat
 * pulls m_position toward the value while a timer started in Create pulls it toward 0. Both ask
 * for a redraw through InvalidateIfMoved, and Draw records the position it showed.
 */
#include "gui/toolkit/ctrl_dial.h"

#include <cmath>
#include <numbers>

#include "foundation/media/colour.h"
#include "gui/toolkit/ctrl_panel.h"
#include "gui/toolkit/graphics_context.h"

namespace VCtrl {

using VFoundation::VColour;

VIMPLEMENT_CLASS(CtrlDial, Ctrl)

CtrlDial::CtrlDial(CtrlStyle* style)
    : Ctrl(GetClass(), style),
      m_fallRate(0.5f),
      m_riseRate(0.5f),
      m_position(0.0f),
      m_drawnPosition(0.0f) {}

bool CtrlDial::Create(int32_t id, const SRect& rect, Ctrl* parent, ICtrlListener* listener) {
  const bool created = Ctrl::Create(id, rect, parent, listener);
  AddTimer(kTimerId, kTimerMs, this);
  return created;
}

void CtrlDial::InvalidateIfMoved() {
  // Measured from the drawn position, not the last step, so small moves add up until they show.
  if (std::fabs(m_drawnPosition - m_position) > kRedrawDistance) Invalidate();
}

void CtrlDial::SetValueFloat(float value) {
  if (std::isnan(value)) return;
  if (value > 1.0f) value = 1.0f;
  // With both rates at 0.5, repeated values of 1 take the needle from 0 to 0.5, 0.75 and 0.875.
  m_position += (value - m_position) * (value > m_position ? m_riseRate : m_fallRate);
  InvalidateIfMoved();
}

bool CtrlDial::OnTimer(uint32_t) {
  m_position -= m_position * m_fallRate;
  InvalidateIfMoved();
  return true;
}

void CtrlDial::Draw(IGraphicsContext* context) {
  auto* style = dynamic_cast<CtrlPanelStyle*>(m_style);
  if (style != nullptr && style->GetBackgroundImage() != nullptr) {
    context->DrawImage(style->GetBackgroundImage(), 0, 0);
  } else {
    context->FillRect(0, 0, m_width, m_height, VColour(255, 255, 255, 255));
    context->FrameRect(0, 0, m_width, m_height, VColour(0, 0, 0, 255), 0);
  }
  // 150 degrees at 0, 90 at 0.5, 30 at 1, about the fixed point (25, 32).
  const double angle = (1.25 - m_position) * 2.0 * std::numbers::pi / 3.0;
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  // The needle spans radius 5 to 22; the sine is subtracted because y grows downward.
  context->DrawLine(25 + static_cast<int32_t>(5 * c), 32 - static_cast<int32_t>(5 * s),
                    25 + static_cast<int32_t>(22 * c), 32 - static_cast<int32_t>(22 * s),
                    VColour(255, 0, 0, 255), 0);
  m_drawnPosition = m_position;
}

}  // namespace VCtrl
