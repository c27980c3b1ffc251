// CtrlRoot: the root of a control tree that fills a top-level window. It turns the window's
// events into the controls' input operations, keeps the modifier keys and mouse buttons,
// runs the root's timers, collects what needs repainting into one rectangle and paints the
// tree into a back buffer. Beyond the editor root it carries drags of objects between its
// controls, keyboard shortcuts (a shortcut manager as the root's user data), dropped files,
// and the pointer pinning and hiding that knobs and sliders use while they are dragged.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/containers/notification.h"
#include "foundation/core/critical_section.h"
#include "gui/toolkit/ctrl.h"
#include "gui/toolkit/ctrl_root.h"
#include "gui/toolkit/drag_mapper.h"
#include "platform/gui/timer_queue.h"
#include "platform/gui/window_port.h"

namespace platform::gui {
class Canvas;
}

namespace VCtrl {

class GraphicsContext;

class CtrlRoot : public Ctrl, public ICtrlRoot {
  VDECLARE_CLASS(CtrlRoot)

  explicit CtrlRoot(VFoundation::VImage* background = nullptr,
                    platform::gui::WindowPort* port = nullptr);
  ~CtrlRoot() override;

  // --- Ctrl ---
  using Ctrl::SerializeAsXML;
  bool SerializeAsXML(VFoundation::VXMLFile* file) override;
  bool OnMouseDown(const SPoint& point, uint32_t modifiers) override;
  bool OnMouseUp(const SPoint& point, uint32_t modifiers) override;
  bool OnRightMouseDown(const SPoint& point, uint32_t modifiers) override;
  bool OnRightMouseUp(const SPoint& point, uint32_t modifiers) override;
  bool OnMouseMove(const SPoint& point, uint32_t modifiers) override;
  bool OnDoubleClick(const SPoint& point, uint32_t modifiers) override;
  bool OnMouseWheel(const SPoint& point, float delta, uint32_t modifiers) override;
  bool OnDropFiles(const SPoint& point, uint32_t modifiers, VFoundation::VObject* data,
                   int32_t unused) override;
  bool OnKeyDown(int32_t key, uint32_t modifiers) override;
  bool OnKeyUp(int32_t key, uint32_t modifiers) override;
  bool OnChar(int32_t character) override;
  void Draw(IGraphicsContext* context) override;
  using Ctrl::InvalidateRect;
  void InvalidateRect(int32_t x, int32_t y, int32_t width, int32_t height, Ctrl* source) override;
  void Invalidate() override;
  bool RemoveChild(Ctrl* child) override;
  ICtrlRoot* GetRoot() override { return this; }
  bool RemoveTimer(uint32_t timerId, Ctrl* target) override;
  using ICtrlRoot::AddTimer;
  bool AddTimer(uint32_t timerId, int32_t intervalMs, Ctrl* target) override;
  bool StartDrag(ICtrlDragSource* source, VFoundation::VObject* object) override;

  // --- ICtrlRoot ---
  Ctrl* GetRootCtrl() override { return this; }
  uint32_t GetModifiers() override;
  bool IsDragging() override { return m_dragObject != nullptr; }
  void AnimationTick() override;

  // --- the window ---
  // Handles one event of the window; exceptions stop here (an alert and a log line). Answers
  // whether the event was handled.
  bool HandleEvent(const platform::gui::Event& event);
  // Runs the due timers and posts the dirty rectangle (the window's idle step).
  void Idle();
  // Keeps the window (not owned) and takes its size.
  void AttachWindow(platform::gui::WindowPort* port, int32_t width, int32_t height);
  platform::gui::WindowPort* GetPort() const { return m_port; }
  void Paint(const SRect& area);
  void FlushDirtyRect();
  bool LoadSkin(VFoundation::VXMLFile* document);
  bool StartAnimationTimer();
  using ICtrlRoot::StopAnimationTimer;
  bool UpdateModifierKey(int32_t key, bool down);
  const platform::gui::Canvas* GetBackBuffer() const { return m_backBuffer.get(); }

  // --- pinned drags (knobs and sliders) ---
  static void PinPointer(bool pinX, bool pinY);
  void HidePointer();
  void ShowHiddenCursor();
  void RecentrePointer();
  // The pointer's position in the window; false when the window does not know it.
  bool GetPointerPosition(SPoint* point);
  // Puts the pointer at a window point (a pinned drag's release puts it back where it was).
  void MovePointer(const SPoint& point);

 private:
  bool DispatchEvent(const platform::gui::Event& event);
  void EndDrag();
  void SaveButton(bool left, bool down);

  VFoundation::VNotification* m_animationNotification;
  SPoint m_eventPoint;
  bool m_leftButton;
  bool m_rightButton;
  bool m_shift;
  bool m_ctrl;
  bool m_alt;
  bool m_super;
  uint32_t m_eventModifiers;
  platform::gui::WindowPort* m_port;
  std::unique_ptr<platform::gui::Canvas> m_backBuffer;
  GraphicsContext* m_context;
  VFoundation::VCriticalSection* m_lock;
  bool m_dirty;
  std::atomic<bool> m_repaintAll;
  SRect m_dirtyRect;
  int32_t m_dirtyCount;
  SPoint m_pinnedOffset;
  bool m_skipNextMove;
  SPoint m_pressPosition;
  ICtrlDragSource* m_dragSource;
  VFoundation::VObject* m_dragObject;
  platform::gui::TimerQueue m_timerQueue;
};

}  // namespace VCtrl
