// CtrlRoot: the root of a control tree that fills a top-level window. It turns the window's
// events into the controls' input operations, keeps the modifier keys and mouse buttons,
// runs the root's timers, collects what needs repainting into one rectangle and paints the
// tree into a back buffer. Beyond the editor root it carries drags of objects between its
// controls, keyboard shortcuts (a shortcut manager as the root's user data), dropped files,
// and the pointer pinning and hiding that knobs and sliders use while they are dragged.
#pragma once

#include <cstdint>

#include "gui/toolkit/ctrl.h"
#include "gui/toolkit/ctrl_root.h"
#include "gui/toolkit/drag_mapper.h"
#include "gui/toolkit/port_root.h"
#include "platform/gui/window_port.h"

namespace VCtrl {

class CtrlRoot : public PortRoot {
  VDECLARE_CLASS(CtrlRoot)

  explicit CtrlRoot(VFoundation::VImage* background = nullptr,
                    platform::gui::WindowPort* port = nullptr);
  ~CtrlRoot() override;

  // --- Ctrl ---
  bool OnMouseUp(const SPoint& point, uint32_t modifiers) override;
  bool OnMouseMove(const SPoint& point, uint32_t modifiers) override;
  bool OnDropFiles(const SPoint& point, uint32_t modifiers, VFoundation::VObject* data,
                   int32_t unused) override;
  bool OnKeyDown(int32_t key, uint32_t modifiers) override;
  bool OnChar(int32_t character) override;
  void Draw(IGraphicsContext* context) override;
  using Ctrl::InvalidateRect;
  void InvalidateRect(int32_t x, int32_t y, int32_t width, int32_t height, Ctrl* source) override;
  void Invalidate() override;
  bool StartDrag(ICtrlDragSource* source, VFoundation::VObject* object) override;

  // --- ICtrlRoot ---
  bool IsDragging() override { return m_dragObject != nullptr; }
  void AnimationTick() override;

  // --- the window ---
  // Handles one event of the window; exceptions stop here (an alert and a log line). Answers
  // whether the event was handled.
  bool HandleEvent(const platform::gui::Event& event) { return HandleWindowEvent(event); }
  // Runs the due timers and posts the dirty rectangle (the window's idle step).
  void Idle();
  // Keeps the window (not owned) and takes its size.
  void AttachWindow(platform::gui::WindowPort* port, int32_t width, int32_t height);
  void Paint(const SRect& area) override;
  void FlushDirtyRect();
  bool StartAnimationTimer();
  using ICtrlRoot::StopAnimationTimer;

 protected:
  void DropFiles(const platform::gui::Event& event, const SPoint& point) override;

 private:
  void EndDrag();
  // The installer's drags: the first control from `from` up its parents (the root left out)
  // that accepts the dragged object, and the pointer-move step that makes it the drop target.
  Ctrl* AcceptingDropTarget(Ctrl* from);
  void MoveInstallerDrag(const SPoint& point, uint32_t modifiers);

  SRect m_dirtyRect;
  int32_t m_dirtyCount;
  ICtrlDragSource* m_dragSource;
  VFoundation::VObject* m_dragObject;
};

}  // namespace VCtrl
