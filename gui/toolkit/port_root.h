// PortRoot: what the window root and the editor root share. Both are the root control of a
// tree drawn into a back buffer and shown through a platform::gui::WindowPort; both turn the
// window's neutral events into the controls' input operations, keep the mouse buttons and
// modifier keys, route presses, releases, double clicks and the wheel through the capture
// and the hit control, run the root's timers and draw each repainted area clipped to itself.
// What differs between a top-level window and a window embedded in a host is a small hosting
// policy; how each root handles releases, moves, drags and invalidation (where the window
// root and the editor root differ) stays with each root.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "foundation/containers/notification.h"
#include "foundation/core/critical_section.h"
#include "gui/toolkit/ctrl.h"
#include "gui/toolkit/ctrl_root.h"
#include "platform/gui/timer_queue.h"
#include "platform/gui/window_port.h"

namespace platform::gui {
class Canvas;
}

namespace VCtrl {

class GraphicsContext;

// How a root is hosted.
struct HostingPolicy {
  // The window's key events reach the tree (a top-level window). A root embedded in a host's
  // window gets keys only from its holder (the editor), which calls OnKeyDown and OnKeyUp.
  bool windowKeys;
  // GetModifiers also reports Alt, the Super key and the mouse buttons (only a top-level
  // root sees the key events that keep them).
  bool heldModifiers;
  // Knobs and sliders pin the pointer while they are dragged: the pointer is put back and
  // the moves are summed (a top-level window owns its pointer; a host's window does not).
  bool pinnedPointer;
  // An exception that stops an event shows an alert box; otherwise it is only logged, so
  // nothing is shown inside a host.
  bool alertOnException;
  // Invalidations are posted to the window at once (a top-level window on its own thread);
  // otherwise they wait for the next flush, and may come from any thread.
  bool postAtOnce;
};

inline constexpr HostingPolicy kTopLevelHosting{true, true, true, true, true};
inline constexpr HostingPolicy kEmbeddedHosting{false, false, false, false, false};

class PortRoot : public Ctrl, public ICtrlRoot {
 public:
  PortRoot(const PortRoot&) = delete;
  PortRoot& operator=(const PortRoot&) = delete;
  ~PortRoot() override;

  // --- Ctrl ---
  using Ctrl::SerializeAsXML;
  // The control's own serialisation, then the background image under "imBackground".
  bool SerializeAsXML(VFoundation::VXMLFile* file) override;
  bool OnMouseDown(const SPoint& point, uint32_t modifiers) override;
  bool OnRightMouseDown(const SPoint& point, uint32_t modifiers) override;
  bool OnRightMouseUp(const SPoint& point, uint32_t modifiers) override;
  bool OnDoubleClick(const SPoint& point, uint32_t modifiers) override;
  bool OnMouseWheel(const SPoint& point, float delta, uint32_t modifiers) override;
  bool OnKeyUp(int32_t key, uint32_t modifiers) override;
  bool RemoveChild(Ctrl* child) override;
  ICtrlRoot* GetRoot() override { return this; }
  bool RemoveTimer(uint32_t timerId, Ctrl* target) override;
  using ICtrlRoot::AddTimer;
  bool AddTimer(uint32_t timerId, int32_t intervalMs, Ctrl* target) override;

  // --- ICtrlRoot ---
  Ctrl* GetRootCtrl() override { return this; }
  uint32_t GetModifiers() override;

  // --- the window ---
  // Reads a skin document into the root (or writes the root into one); true.
  bool LoadSkin(VFoundation::VXMLFile* document);
  // Paints the area the window asks for.
  virtual void Paint(const SRect& area) = 0;
  platform::gui::WindowPort* GetPort() const { return m_port; }
  const platform::gui::Canvas* GetBackBuffer() const { return m_backBuffer.get(); }
  // The drawing context the root paints with: made by the root's constructor, released by
  // its destructor.
  GraphicsContext* GetGraphicsContext() const { return m_context; }
  // What makes the drawing context of each root constructed from now on (null: the plain
  // GraphicsContext). The installer installs its smooth context here.
  using ContextFactory = GraphicsContext* (*)();
  static void SetContextFactory(ContextFactory factory);
  const HostingPolicy& GetHostingPolicy() const { return m_policy; }
  // Keeps the flag of Shift (16), Ctrl (17), Alt (18) or the Super key (91); answers whether
  // it was clear before (true for every other key, which changes nothing).
  bool UpdateModifierKey(int32_t key, bool down);

  // --- modal windows ---
  // While a root is pushed here (a modal dialog's), the input of every other root's window
  // (pointer, keys, characters, drops) is dropped; their paints go on. The last one pushed
  // has the input; popping gives it back. Touched only on the window thread.
  static void PushModal(PortRoot* root);
  static void PopModal(PortRoot* root);
  // Whether this root's window takes input now.
  bool TakesInput() const;

  // --- pinned drags (knobs and sliders; only where the policy pins the pointer) ---
  // One pair of flags for all roots, touched only on the window thread.
  static void PinPointer(bool pinX, bool pinY);
  void HidePointer();
  void ShowHiddenCursor();
  // Puts the pointer back to the press position on the pinned axes; the move this causes is
  // skipped.
  void RecentrePointer();
  // The pointer's position in the window; false when the window does not know it.
  bool GetPointerPosition(SPoint* point);
  // Puts the pointer at a window point (a pinned drag's release puts it back where it was).
  void MovePointer(const SPoint& point);

 protected:
  PortRoot(VFoundation::VClass* cls, const HostingPolicy& policy);

  // Every rectangle a control invalidates while it handles an input call reaches the window
  // when the handler returns, also when it throws (InputDone).
  class CInvalidationScope {
   public:
    explicit CInvalidationScope(PortRoot* root) : m_root(root) {}
    ~CInvalidationScope() { m_root->InputDone(); }
    CInvalidationScope(const CInvalidationScope&) = delete;
    CInvalidationScope& operator=(const CInvalidationScope&) = delete;

   private:
    PortRoot* m_root;
  };

  // One window event; an exception stops here (an alert box or a log line, as the policy
  // says). Answers whether the event was handled.
  bool HandleWindowEvent(const platform::gui::Event& event);
  // Files dropped from another program at the point (window coordinates); at least one.
  virtual void DropFiles(const platform::gui::Event& event, const SPoint& point) = 0;
  // The end of every input handler.
  virtual void InputDone() {}
  // The point of the window in root coordinates.
  SPoint RootPoint(const SPoint& windowPoint) const {
    return SPoint(windowPoint.x - m_windowOffset.x, windowPoint.y - m_windowOffset.y);
  }
  // The focus control when it is in this root's tree.
  Ctrl* OwnFocus();
  // Whether the window's key events reach the tree now: always in a top-level window; in an
  // embedded one while the focus is a control that takes them.
  bool TakesWindowKeys();
  // From the focus control up its parents, stopping before the root, until one takes it.
  bool KeyDownToFocus(int32_t key, uint32_t modifiers);
  // Attaches the context to the back buffer (made to fit the root first); false when there is
  // nothing to draw into.
  bool BeginPaint();
  void EndPaint();
  // Draws the tree into the back buffer inside the rectangle (root coordinates) and nowhere
  // else, so pixels outside it keep what the last paint left there.
  void DrawClipped(const SRect& rect);
  void SetPort(platform::gui::WindowPort* port) { m_port = port; }

  const HostingPolicy m_policy;
  VFoundation::VNotification* m_animationNotification;
  platform::gui::WindowPort* m_port;
  std::unique_ptr<platform::gui::Canvas> m_backBuffer;
  GraphicsContext* m_context;
  VFoundation::VCriticalSection* m_lock;
  bool m_dirty;
  std::atomic<bool> m_repaintAll;
  SPoint m_windowOffset;
  SPoint m_eventPoint;
  bool m_leftButton;
  bool m_rightButton;
  bool m_shift;
  bool m_ctrl;
  bool m_alt;
  bool m_super;
  uint32_t m_eventModifiers;
  SPoint m_pinnedOffset;
  bool m_skipNextMove;
  SPoint m_pressPosition;
  platform::gui::TimerQueue m_timerQueue;

 private:
  bool DispatchWindowEvent(const platform::gui::Event& event);
  void ButtonDown(bool left, const SPoint& point);
  void ButtonUp(bool left, const SPoint& point);
  void PointerMoved(const SPoint& point);
};

}  // namespace VCtrl
