// Test support: a headless root. It owns a timer queue on a fake clock, collects dirty
// rectangles, paints them into an off-screen canvas and takes neutral input events, routed as
// the window roots route them: to the capture control, else from the deepest enabled control
// under the point up to (not including) the root until one answers true; a press that is
// taken gives the focus; what no control takes reaches the root's listener.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "gui/toolkit/ctrl.h"
#include "gui/toolkit/ctrl_root.h"
#include "gui/toolkit/graphics_context.h"
#include "platform/gui/canvas.h"
#include "platform/gui/timer_queue.h"

namespace toolkittest {

class TestRoot : public VCtrl::Ctrl, public VCtrl::ICtrlRoot {
 public:
  TestRoot(int32_t width, int32_t height);
  ~TestRoot() override;

  // --- Ctrl ---
  VCtrl::ICtrlRoot* GetRoot() override { return this; }
  using VCtrl::Ctrl::InvalidateRect;
  void InvalidateRect(int32_t x, int32_t y, int32_t width, int32_t height,
                      VCtrl::Ctrl* source) override;
  using VCtrl::ICtrlRoot::AddTimer;
  bool AddTimer(uint32_t timerId, int32_t intervalMs, VCtrl::Ctrl* target) override;
  bool RemoveTimer(uint32_t timerId, VCtrl::Ctrl* target) override;
  using VCtrl::ICtrlRoot::FindCtrlAt;

  // --- ICtrlRoot ---
  VCtrl::Ctrl* GetRootCtrl() override { return this; }
  uint32_t GetModifiers() override { return m_modifiers; }

  // --- the fake clock ---
  // Moves the clock on by that many milliseconds, one millisecond at a time, running every
  // timer that comes due.
  void Advance(int64_t milliseconds);
  int64_t Now() const { return m_now; }
  platform::gui::TimerQueue& Queue() { return m_queue; }

  // --- neutral events (root coordinates) ---
  bool MouseDown(int32_t x, int32_t y, uint32_t modifiers = 0);
  bool MouseUp(int32_t x, int32_t y, uint32_t modifiers = 0);
  bool KeyDown(int32_t key, uint32_t modifiers = 0);

  // --- painting ---
  // Paints the dirty rectangles (or everything when `all`) into the canvas and clears them.
  void Paint(bool all = false);
  platform::gui::Canvas& Canvas() { return *m_canvas; }
  VCtrl::DirtyRectList& Dirty() { return m_dirty; }

  uint32_t m_modifiers = 0;

 private:
  template <class Call>
  bool RouteMouse(int32_t x, int32_t y, int32_t eventType, uint32_t modifiers, bool focus,
                  Call call);

  int64_t m_now = 0;
  platform::gui::TimerQueue m_queue;
  std::vector<uint32_t> m_due;
  VCtrl::DirtyRectList m_dirty;
  std::unique_ptr<platform::gui::Canvas> m_canvas;
  VCtrl::GraphicsContext* m_context;
};

}  // namespace toolkittest
