// A root without a window for the GUI benchmarks: controls are created in it, menus open on
// it and its timers never run, so what is measured is the controls' own work.
#pragma once

#include <cstdint>

#include "gui/toolkit/ctrl.h"
#include "gui/toolkit/ctrl_root.h"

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

}  // namespace guibench
