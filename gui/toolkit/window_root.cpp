/*
 * Routes a window's mouse, key and drop events into a control tree and turns the tree's
 * invalidations into paint requests for the port. InvalidateRect gathers areas under a lock,
 * FlushDirtyRect hands them to the port, and Paint redraws the requested part in the back buffer
 * and presents it. Mouse handling depends on shared state: the running drag, the capturing control
 * and the hovered control, which doubles as the drop target during a drag. StartDrag takes the
 * references a drag needs and EndDrag gives them back. Until a port is set, dirty areas only
 * accumulate.
 */
#include "gui/toolkit/window_root.h"

#include <algorithm>
#include <exception>

#include "app/application.h"
#include "foundation/core/exception.h"
#include "foundation/core/log.h"
#include "foundation/core/xml_file.h"
#include "foundation/media/image.h"
#include "gui/toolkit/ctrl_style.h"
#include "gui/toolkit/font.h"
#include "gui/toolkit/graphics_context.h"
#include "gui/toolkit/keyboard_shortcut.h"
#include "gui/toolkit/mouse_cursor.h"
#include "gui/toolkit/toolkit_library.h"
#include "platform/gui/canvas.h"

namespace VCtrl {

VIMPLEMENT_CLASS_GETTER(CtrlRoot, "CtrlRoot", Ctrl, nullptr, nullptr)
VFoundation::VObject* CtrlRoot::Create() { return new CtrlRoot(nullptr, nullptr); }

CtrlRoot::CtrlRoot(VFoundation::VImage* background, platform::gui::WindowPort* port)
    : PortRoot(GetClass(), kTopLevelHosting),
      m_dirtyCount(0),
      m_dragSource(nullptr),
      m_dragObject(nullptr) {
  // Only the port is stored here; the window handle and the root's size come with AttachWindow.
  SetPort(port);
  SetBackgroundImage(background);
}

CtrlRoot::~CtrlRoot() {
  // Comes before the children go, because EndDrag still asks the drag source for its control, and
  // that source may belong to this tree.
  EndDrag();
  RemoveAllChildren();
  // Focus and capture may belong to another root's tree, so they are cleared only when their
  // control reports this root.
  if (GetFocusCtrl() != nullptr && GetFocusCtrl()->GetRoot() == this) SetFocusCtrl(nullptr);
  if (GetCaptureCtrl() != nullptr && GetCaptureCtrl()->GetRoot() == this) SetCaptureCtrl(nullptr);
  SetRootPanel(nullptr, nullptr);
  KillAllTimers();
  ShowHiddenCursor();
}

void CtrlRoot::AttachWindow(platform::gui::WindowPort* port, int32_t width, int32_t height) {
  SetPort(port);
  SetWindowHandle(port != nullptr ? port->Handle() : 0);
  // A null port detaches: the handle becomes 0 while the old size stays. Negative sizes are raised
  // to zero, so 800 by -5 gives 800 by 0.
  if (port != nullptr) SetRect(0, 0, std::max(width, 0), std::max(height, 0));
}

// --- timers ---

bool CtrlRoot::StartAnimationTimer() {
  if (m_animationNotification != nullptr) m_animationNotification->Release();
  // One notification object, with this root as its sender, is made per start and posted again on
  // each tick; a restart releases the previous one first.
  m_animationNotification = new VFoundation::VNotification("CtrlAnimate", this);
  return ICtrlRoot::StartAnimationTimer();
}

void CtrlRoot::AnimationTick() {
  StartPendingTimers();
  if (IsAnimationEnabled() && m_animationNotification != nullptr)
    VFoundation::VNotificationCenter::DefaultCenter()->PostNotification(m_animationNotification);
  // InvalidateRect already flushes by itself, so this picks up what an earlier flush had to leave
  // behind because the lock was taken.
  FlushDirtyRect();
}

void CtrlRoot::Idle() {
  // Timers run before the flush so that areas they make dirty can reach the port in the same idle
  // step.
  RunDueTimers();
  FlushDirtyRect();
}

// --- invalidation and painting ---

void CtrlRoot::InvalidateRect(int32_t x, int32_t y, int32_t width, int32_t height, Ctrl*) {
  if (width <= 0 || height <= 0) return;
  // One try: another thread never waits, and what it cannot add becomes a full repaint.
  if (!m_lock->TryEnter(0)) {
    // Set without the lock, hence atomic; the next FlushDirtyRect that gets the lock consumes the
    // flag and widens the dirty area to the whole root.
    m_repaintAll.store(true, std::memory_order_release);
    return;
  }
  const SRect rect(x, y, width, height);
  // The first area after a flush replaces the cleared rectangle; later ones are joined to it, so
  // one rectangle covers them all.
  m_dirtyRect = m_dirty ? UnionRects(m_dirtyRect, rect) : rect;
  ++m_dirtyCount;
  m_dirty = true;
  m_lock->Leave();
  // Called after Leave because FlushDirtyRect makes its own single try for the lock.
  FlushDirtyRect();
}

void CtrlRoot::Invalidate() { InvalidateRect(m_absoluteX, m_absoluteY, m_width, m_height, this); }

void CtrlRoot::FlushDirtyRect() {
  if (m_port == nullptr) return;     // the rectangle waits for a window
  if (!m_lock->TryEnter(0)) return;  // the holder flushes after it
  // The exchange reads and clears the flag in one step, so a request set by another thread just
  // afterwards stays for the next flush.
  if (m_repaintAll.exchange(false, std::memory_order_acq_rel)) {
    const SRect all(0, 0, m_width, m_height);
    m_dirtyRect = m_dirty ? UnionRects(m_dirtyRect, all) : all;
    m_dirty = true;
  }
  // The state is copied and reset under the lock, and the port is called only after Leave. An area
  // added in between starts a new rectangle instead of being lost. A dirty area of 20 by 20 at
  // (10, 10) is posted as 21 by 21.
  const bool dirty = m_dirty;
  const SRect rect = m_dirtyRect;
  m_dirty = false;
  m_dirtyRect = SRect();
  m_dirtyCount = 0;
  m_lock->Leave();
  // One pixel wider and higher than the rectangle.
  if (dirty) m_port->InvalidateArea(rect.x, rect.y, rect.width + 1, rect.height + 1);
}

void CtrlRoot::Paint(const SRect& area) {
  if (!BeginPaint()) return;
  const SRect bufferRect(0, 0, m_backBuffer->Width(), m_backBuffer->Height());
  // Cuts the request to the buffer, which also removes the extra pixel added by the flush: in a
  // 200 by 100 buffer, 21 by 21 at (190, 90) becomes 10 by 10. A request wholly outside draws and
  // presents nothing, but EndPaint still runs.
  SRect rect = area.Intersection(bufferRect);
  if (area.width <= 0 || area.height <= 0) {
    // Nothing asked: the last drawn area again, from the kept buffer.
    rect = m_context->GetUpdateRect().Intersection(bufferRect);
  } else if (rect.width > 0 && rect.height > 0) {
    DrawClipped(rect);
  }
  if (rect.width > 0 && rect.height > 0)
    m_port->Present(*m_backBuffer, rect.x, rect.y, rect.width, rect.height, rect.x, rect.y);
  EndPaint();
}

void CtrlRoot::Draw(IGraphicsContext* context) {
  const SRect& update = context->GetUpdateRect();
  // An empty update area means the whole root is drawn, and only this case draws the frame.
  if (update.width < 1 || update.height < 1) {
    if (m_backgroundImage != nullptr) {
      context->DrawImage(m_backgroundImage, 0, 0);
    } else {
      context->FillRect(GetRect(), GetBackgroundColour());
      context->FrameRect(GetRect(), GetFrameColour(), 0);
    }
  } else if (m_backgroundImage != nullptr) {
    // Limits the copy to what the image has from update.x on. With an image 300 wide and an update
    // at 250 of width 100, 50 pixels are copied; at 320 the difference is -20 and becomes 0.
    // Source and target use the same coordinates, so nothing is scaled.
    const int32_t width =
        std::max(0, std::min(m_backgroundImage->GetWidth() - update.x, update.width));
    const int32_t height =
        std::max(0, std::min(m_backgroundImage->GetHeight() - update.y, update.height));
    context->DrawImage(m_backgroundImage, update.x, update.y, width, height, update.x, update.y,
                       width, height);
  } else {
    context->Save();
    context->ClipRect(update.x - m_absoluteX, update.y - m_absoluteY, update.width, update.height);
    context->FillRect(update, GetBackgroundColour());
    context->Restore();
  }
  // Set after the background so that children start from the default font unless they choose their
  // own.
  context->SetFont(VApplication::VFont::GetDefaultFont());
  DrawChildren(context, 0, kMaxZOrder);
}

// --- events ---

// --- mouse ---

bool CtrlRoot::OnMouseUp(const SPoint& point, uint32_t modifiers) {
  if (!IsEnabled()) return false;
  // Capture wins over a drop. StartDrag clears the capture, which is what lets the release of a
  // drag get past this test.
  if (Ctrl* capture = ActiveCapture())
    return capture->OnMouseUp(LocalPoint(capture, point), modifiers);
  Ctrl* hit = FindCtrlAt(point, true);
  if (IsDragging() && hit != nullptr) {
    // Keeps the object alive through the drop and the source's callback, even if a handler ends
    // the drag and gives up the root's reference.
    VFoundation::VObjectRef<VFoundation::VObject> object(m_dragObject);
    ICtrlDragSource* source = m_dragSource;
    // The installer's toolkit looks for a taker from the hit control up its parents; the
    // drop itself goes to the control under the pointer.
    const bool taken = IsInstallerToolkit() ? AcceptingDropTarget(hit) != nullptr
                                            : hit->AcceptsDrag(source, object.Get());
    if (taken) {
      hit->OnDropFiles(LocalPoint(hit, point), modifiers, object.Get(), 0);
      if (source != nullptr) source->OnDragDone(object.Get());
      EndDrag();
      return true;
    }
    // A refused drop is reported to the source and the drag ends, then the release goes on as an
    // ordinary mouse-up to the same control.
    if (source != nullptr) source->OnDragCancelled(object.Get());
    EndDrag();
  }
  return DispatchMouseEvent(CtrlEvent::kMouseUp, hit, point, modifiers);
}

bool CtrlRoot::OnDropFiles(const SPoint& point, uint32_t modifiers, VFoundation::VObject* data,
                           int32_t unused) {
  if (!IsEnabled()) return false;
  // The point arrives relative to the root, while the hit test and the walk take absolute
  // coordinates: with the root at (10, 20), (5, 5) becomes (15, 25).
  const SPoint rootPoint(point.x + m_absoluteX, point.y + m_absoluteY);
  return WalkUp(FindCtrlAt(rootPoint, true), rootPoint, [&](Ctrl* ctrl, const SPoint& local) {
    return ctrl->OnDropFiles(local, modifiers, data, unused);
  });
}

bool CtrlRoot::OnMouseMove(const SPoint& point, uint32_t modifiers) {
  SetMousePosition(m_leftButton || m_rightButton ? GetMousePosition(nullptr) : point);
  if (IsDragging() && IsInstallerToolkit()) {
    MoveInstallerDrag(point, modifiers);
    return true;
  }
  if (IsDragging()) {
    Ctrl* hit = FindCtrlAt(point, true);
    // Entering a different control sends leave to the old one and enter to the new one; staying on
    // the same one sends only drag-over. The hit becomes the hover control even if it refuses the
    // object, in which case the source's cursor is shown.
    if (hit != GetHoverCtrl()) {
      if (Ctrl* old = GetHoverCtrl()) old->OnDragLeave(m_dragSource, m_dragObject);
      if (hit != nullptr) {
        VApplication::VMouseCursor* cursor =
            hit->AcceptsDrag(m_dragSource, m_dragObject)
                ? hit->GetCursor(m_dragSource, m_dragObject)
                : (m_dragSource ? m_dragSource->GetDragCursor(m_dragSource, m_dragObject)
                                : nullptr);
        if (cursor != nullptr) VApplication::VMouseCursor::Set(cursor);
      }
      SetHoverCtrl(hit);
      if (hit != nullptr)
        hit->OnDragEnter(m_dragSource, m_dragObject, LocalPoint(hit, point), modifiers);
    } else if (hit != nullptr) {
      hit->OnDragOver(m_dragSource, m_dragObject, LocalPoint(hit, point), modifiers);
    }
    return true;
  }
  if (Ctrl* capture = ActiveCapture())
    return capture->OnMouseMove(LocalPoint(capture, point), modifiers);
  const bool hovered = WalkHover(FindCtrlAt(point, true));
  // The hover handlers may have changed the tree: the hit is looked up again.
  const bool moved = WalkUp(
      FindCtrlAt(point, true), point,
      [modifiers](Ctrl* ctrl, const SPoint& local) { return ctrl->OnMouseMove(local, modifiers); });
  if (hovered || moved) return true;
  // Neither the hover walk nor the move walk was answered, so the standard cursor replaces
  // whatever the last control had set.
  VApplication::VMouseCursor::Set(VApplication::VMouseCursor::GetStandardCursor(0));
  ClearHover();
  return false;
}

Ctrl* CtrlRoot::AcceptingDropTarget(Ctrl* from) {
  // The nearest accepting control wins, and the walk stops before the root, so a drop over bare
  // background finds no taker.
  for (Ctrl* ctrl = from; ctrl != nullptr && ctrl != this; ctrl = ctrl->GetParent()) {
    if (ctrl->AcceptsDrag(m_dragSource, m_dragObject)) return ctrl;
  }
  return nullptr;
}

void CtrlRoot::MoveInstallerDrag(const SPoint& point, uint32_t modifiers) {
  Ctrl* hit = FindCtrlAt(point, true);
  Ctrl* target = GetHoverCtrl();
  if (hit == target) {
    if (hit != nullptr) {
      hit->OnDragOver(m_dragSource, m_dragObject, LocalPoint(hit, point), modifiers);
    }
    return;
  }
  if (target != nullptr) target->OnDragLeave(m_dragSource, m_dragObject);
  Ctrl* taker = AcceptingDropTarget(hit);
  if (taker == nullptr) {
    // Nothing takes the object here: its own cursor, and the drop target stays.
    VApplication::VMouseCursor* cursor =
        m_dragSource ? m_dragSource->GetDragCursor(m_dragSource, m_dragObject) : nullptr;
    if (cursor != nullptr) VApplication::VMouseCursor::Set(cursor);
    return;
  }
  if (VApplication::VMouseCursor* cursor = taker->GetCursor(m_dragSource, m_dragObject)) {
    VApplication::VMouseCursor::Set(cursor);
  }
  // The accepting control, perhaps a parent of the hit one, becomes the drop target, unlike in
  // OnMouseMove, where it is the hit control itself.
  SetHoverCtrl(taker);
  taker->OnDragEnter(m_dragSource, m_dragObject, LocalPoint(taker, point), modifiers);
}

// --- keys ---

bool CtrlRoot::OnKeyDown(int32_t key, uint32_t modifiers) {
  // Escape during a drag is consumed here and reaches neither the focus control nor the shortcuts.
  if (IsDragging() && key == platform::gui::kKeyEscape) {
    if (Ctrl* hover = GetHoverCtrl()) hover->OnDragCancel(m_dragSource, m_dragObject);
    return true;
  }
  if (KeyDownToFocus(key, modifiers)) return true;
  // The focus control had the first chance at the key. A non-zero user data value is cast straight
  // to a shortcut manager, so nothing else may be stored there on this root.
  if (GetUserData() != 0) {
    return reinterpret_cast<VKeyboardShortcutManager*>(GetUserData())
        ->HandleKey(key, static_cast<int32_t>(modifiers));
  }
  return false;
}

bool CtrlRoot::OnChar(int32_t character) {
  Ctrl* focus = OwnFocus();
  return focus != nullptr && focus->OnChar(character);
}

void CtrlRoot::DropFiles(const platform::gui::Event& event, const SPoint& point) {
  // The first file, its whole path.
  VFoundation::VObjectRef<VFoundation::VString> path(
      new VFoundation::VString(event.files[0].c_str()));
  // The ref holds its own reference, so the one from new is given up here and the string lives
  // until path leaves scope.
  path->Release();
  OnDropFiles(point, GetModifiers(), path.Get(), 0);
}

// --- drags ---

bool CtrlRoot::StartDrag(ICtrlDragSource* source, VFoundation::VObject* object) {
  if (source == nullptr || object == nullptr) return false;
  EndDrag();
  // The source's control is kept alive for the whole drag. EndDrag asks GetSourceCtrl again to
  // release it, so the source must answer the same control until then.
  if (Ctrl* owner = source->GetSourceCtrl()) owner->Retain();
  m_dragSource = source;
  object->Retain();
  m_dragObject = object;
  // OnMouseUp serves a capturing control before it looks at drags, so a capture left in place
  // would swallow the drop.
  SetCaptureCtrl(nullptr);
  return true;
}

// Only gives back references and tells neither source nor target; callers send those notices
// first. Clearing both pointers makes a second call harmless, which the destructor and StartDrag
// rely on.
void CtrlRoot::EndDrag() {
  if (m_dragSource != nullptr) {
    if (Ctrl* owner = m_dragSource->GetSourceCtrl()) owner->Release();
  }
  if (m_dragObject != nullptr) m_dragObject->Release();
  m_dragSource = nullptr;
  m_dragObject = nullptr;
}

}  // namespace VCtrl
