// CtrlCountBox: the value box of a whole count (the polyphony and the unison voices). It
// always holds a whole number inside its range and changes one whole step at a time: a drag
// up or down moves the count by one every kPixelsPerStep pixels, a wheel notch by one, and
// each change that lands on a new count is reported to the listener as a value change. A
// double click is reported as a double click (the editor opens its entry box for a typed
// count). The skin names it by its class, "CtrlCountBox", with a value box style.
#pragma once

#include <cstdint>

#include "gui/toolkit/ctrl_value_box.h"

namespace VPlugin {

class CtrlCountBox : public VCtrl::CtrlValueBox {
  VDECLARE_CLASS(CtrlCountBox)

  // The pointer's travel for one step of a drag.
  static constexpr int32_t kPixelsPerStep = 8;

  explicit CtrlCountBox(VCtrl::CtrlStyle* style = nullptr);

  bool OnMouseDown(const VCtrl::SPoint& point, uint32_t modifiers) override;
  bool OnMouseMove(const VCtrl::SPoint& point, uint32_t modifiers) override;
  bool OnMouseWheel(const VCtrl::SPoint& point, float delta, uint32_t modifiers) override;

 private:
  // Moves the count by `steps` (clamped to the range); reports it when the count changed.
  void StepBy(int32_t steps, const VCtrl::SPoint& point, uint32_t modifiers);

  VCtrl::SPoint m_anchor;
  int32_t m_dragPixels = 0;     // the drag's travel not yet turned into steps
  float m_wheelNotches = 0.0f;  // the same for the wheel (smooth wheels turn by fractions)
};

}  // namespace VPlugin
