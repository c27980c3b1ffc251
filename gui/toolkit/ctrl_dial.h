// CtrlDial: a small needle gauge. A red needle turns about a fixed point over a background
// image (or a white box) and eases toward each value it is given; left alone it falls back
// toward 0, halving every 100 ms tick. It redraws only once the needle has moved visibly.
#pragma once

#include <cstdint>

#include "gui/toolkit/ctrl.h"

namespace VCtrl {

class CtrlDial : public Ctrl {
  VDECLARE_CLASS(CtrlDial)
  using Ctrl::Create;
  static constexpr uint32_t kTimerId = 9999;
  static constexpr int32_t kTimerMs = 100;
  // The needle redraws once it has moved further than this since it was last drawn.
  static constexpr float kRedrawDistance = 0.005f;

  explicit CtrlDial(CtrlStyle* style = nullptr);

  void Draw(IGraphicsContext* context) override;
  bool Create(int32_t id, const SRect& rect, Ctrl* parent, ICtrlListener* listener) override;
  // Values above 1 count as 1; there is no lower limit; NaN leaves the needle alone.
  void SetValueFloat(float value) override;
  float GetValueFloat() override { return m_position; }
  bool OnTimer(uint32_t timerId) override;

  float GetPosition() const { return m_position; }
  float GetDrawnPosition() const { return m_drawnPosition; }

 private:
  void InvalidateIfMoved();

  float m_fallRate;
  float m_riseRate;
  float m_position;
  float m_drawnPosition;
};

}  // namespace VCtrl
