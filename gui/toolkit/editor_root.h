// CtrlRootVstGui: the root of the plug-in editor's control tree. It lives in a child window
// of the window the host hands over, turns the window's events into the controls' input
// operations, collects dirty rectangles, paints the invalidated ones into a back buffer kept
// between paints and copies them to the window, runs the root's timers (the 50 ms animation
// tick posts "CtrlAnimate") and carries drags between its controls. The host pumps it from
// its idle calls; nothing here blocks.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "gui/toolkit/ctrl.h"
#include "gui/toolkit/ctrl_root.h"
#include "gui/toolkit/drag_mapper.h"
#include "gui/toolkit/port_root.h"
#include "platform/gui/window_port.h"

namespace platform::gui {
class Canvas;
}

namespace VCtrl {

class GraphicsContext;

class CtrlRootVstGui : public PortRoot, public platform::gui::WindowOwner {
  VDECLARE_CLASS(CtrlRootVstGui)

  explicit CtrlRootVstGui(const SRect& rect = SRect(0, 0, 100, 100));
  ~CtrlRootVstGui() override;

  // --- Ctrl ---
  bool OnMouseUp(const SPoint& point, uint32_t modifiers) override;
  bool OnMouseMove(const SPoint& point, uint32_t modifiers) override;
  // Keys reach the tree only through the editor, which calls these.
  bool OnKeyDown(int32_t key, uint32_t modifiers) override;
  void Draw(IGraphicsContext* context) override;
  using Ctrl::InvalidateRect;
  // From any thread; never waits (see the class comment of the source).
  void InvalidateRect(int32_t x, int32_t y, int32_t width, int32_t height, Ctrl* source) override;
  void Invalidate() override;
  bool StartDrag(ICtrlDragSource* source, VFoundation::VObject* object) override;

  // --- ICtrlRoot ---
  bool IsDragging() override { return m_dragMapper.IsDragging(); }

  // --- the editor window ---
  // Opens the child window at (x, y) of the host's window (an X window id); answers its id,
  // or 0.
  uintptr_t Open(uintptr_t parent, int32_t x, int32_t y, int32_t width, int32_t height);
  // Opens on a port made elsewhere (tests pass a recording port); the root owns it.
  uintptr_t OpenPort(std::unique_ptr<platform::gui::WindowPort> port);
  void Close();
  uintptr_t SetHostWindow(uintptr_t window) { return m_hostWindow = window; }
  // Paints the posted rectangles (`area` is what the window asks for).
  void Paint(const SRect& area) override;
  // Posts the pending rectangles to the window (with nothing invalidated since the last flush,
  // the usual idle, nothing more than this look: no lock, no list).
  void FlushDirtyRects() {
    if (m_repaintAll.load(std::memory_order_relaxed) || m_fullRepaintsLeft > 0 ||
        m_anyPending.load(std::memory_order_acquire)) {
      PostDirtyRects();
    }
  }
  int32_t SetWindowOffset(const SPoint& offset) {
    m_windowOffset = offset;
    return offset.y;
  }
  using ICtrlRoot::StartAnimationTimer;
  using ICtrlRoot::StopAnimationTimer;
  CDragMapper& GetDragMapper() { return m_dragMapper; }
  int32_t GetFullRepaintsLeft() const { return m_fullRepaintsLeft; }
  const DirtyRectList& GetPendingList() const { return m_pending; }
  const DirtyRectList& GetPaintingList() const { return m_painting; }

  // --- the pump's side (platform::gui::WindowOwner) ---
  // One event: exceptions of the controls stop here (logged), so none crosses into the host.
  void HandleEvent(const platform::gui::Event& event) override { HandleWindowEvent(event); }
  // Runs the due timers and posts the dirty rectangles.
  void Idle() override;

  // Invalidates the whole root on the next flush; what an invalidation does when it cannot
  // have the lock at once.
  void RequestRepaintAll() { m_repaintAll.store(true, std::memory_order_release); }

 protected:
  void DropFiles(const platform::gui::Event& event, const SPoint& point) override;
  void InputDone() override { FlushDirtyRects(); }

 private:
  // Ends the drag under way at the point: dropped here, or handed to other programs (false
  // when it cannot leave the process).
  bool FinishDrag(const SPoint& point, bool dropHere);
  // FlushDirtyRects' work once something may be pending (out of line, so that the look stays
  // small where it is made).
  [[gnu::noinline]] void PostDirtyRects();

  CDragMapper m_dragMapper;
  DirtyRectList m_pending;
  // Whether m_pending holds rectangles: set with every one added, cleared when the list is
  // taken (both under the lock); the flush reads it without the lock to skip an empty one.
  std::atomic<bool> m_anyPending{false};
  DirtyRectList m_painting;
  std::unique_ptr<platform::gui::WindowPort> m_ownedPort;
  uintptr_t m_hostWindow;
  int32_t m_fullRepaintsLeft;
};

}  // namespace VCtrl
