// A root without a window for the GUI benchmarks: controls are created in it, menus open on
// it and its timers never run, so what is measured is the controls' own work; and a window
// port that is never shown, for roots of real windows.
#pragma once

#include <cstdint>

#include "gui/toolkit/ctrl.h"
#include "gui/toolkit/ctrl_root.h"
#include "platform/gui/window_port.h"

namespace guibench {

class HeadlessRoot : public VCtrl::Ctrl, public VCtrl::ICtrlRoot {
 public:
  HeadlessRoot(int32_t width, int32_t height) { SetRect(0, 0, width, height); }
  // The children go while this is still their root.
  ~HeadlessRoot() override { RemoveAllChildren(); }
  VCtrl::ICtrlRoot* GetRoot() override { return this; }
  VCtrl::Ctrl* GetRootCtrl() override { return this; }
  uint32_t GetModifiers() override { return 0; }
};

// A window that is never shown: it collects what the root asks to repaint.
class OffscreenPort : public platform::gui::WindowPort {
 public:
  uintptr_t Handle() const override { return 1; }
  void InvalidateArea(int32_t x, int32_t y, int32_t width, int32_t height) override {
    const VFoundation::SRect rect(x, y, width, height);
    m_area = m_area.width > 0 ? VCtrl::UnionRects(m_area, rect) : rect;
  }
  void Present(const platform::gui::Canvas&, int32_t, int32_t, int32_t, int32_t, int32_t,
               int32_t) override {}
  void SetCapture() override {}
  void ReleaseCapture() override {}
  void WarpPointer(int32_t, int32_t) override {}
  void SetPointerHidden(bool) override {}
  bool PointerPosition(int32_t*, int32_t*) override { return false; }
  void Resize(int32_t, int32_t) override {}
  void Show() override {}

  // The collected area, emptied.
  VFoundation::SRect Take() {
    const VFoundation::SRect area = m_area;
    m_area = VFoundation::SRect();
    return area;
  }

 private:
  VFoundation::SRect m_area;
};

}  // namespace guibench
