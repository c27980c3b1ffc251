/*
 * Runs the editor's root control on a window port, with painting split into two stages.
 * Invalidations gather in m_pending under the lock; a flush takes that list, asks the port to
 * repaint and copies the rectangles to m_painting, which Paint later draws into the back buffer
 * and presents. Mouse input goes first to a drag under way, then to the capturing control, then to
 * the control under the pointer. Idle has to be called regularly, because it runs the timers and
 * posts what they or other threads invalidated.
 */
#include "gui/toolkit/editor_root.h"

#include <algorithm>
#include <exception>

#include "foundation/core/log.h"
#include "foundation/core/xml_file.h"
#include "foundation/media/image.h"
#include "gui/toolkit/ctrl_style.h"
#include "gui/toolkit/font.h"
#include "gui/toolkit/graphics_context.h"
#include "gui/toolkit/mouse_cursor.h"
#include "platform/gui/canvas.h"
#include "platform/gui/x11_window.h"

namespace VCtrl {

namespace {

// Shared edges count as inside, so a rectangle equal to an earlier one is covered by it.
bool Inside(const SRect& inner, const SRect& outer) {
  return inner.x >= outer.x && inner.y >= outer.y && inner.Right() <= outer.Right() &&
         inner.Bottom() <= outer.Bottom();
}

}  // namespace

VIMPLEMENT_CLASS_GETTER(CtrlRootVstGui, "CtrlRootVstGui", Ctrl, nullptr, nullptr)
VFoundation::VObject* CtrlRootVstGui::Create() { return new CtrlRootVstGui(SRect(0, 0, 100, 100)); }

CtrlRootVstGui::CtrlRootVstGui(const SRect& rect)
    : PortRoot(GetClass(), kEmbeddedHosting),
      m_dragMapper(this),
      m_hostWindow(0),
      m_fullRepaintsLeft(0) {
  VFoundation::VLog::Printf("CtrlRootVSTGUI::CTor start\n");
  SetRect(rect);
  m_animationNotification = new VFoundation::VNotification("CtrlAnimate", this);
  VFoundation::VLog::Printf("CtrlRootVSTGUI::CTor end\n");
}

CtrlRootVstGui::~CtrlRootVstGui() {
  VFoundation::VLog::Printf("CtrlRootVSTGUI::DTor start\n");
  // The order matters: closing ends any drag while the controls still exist, and focus and capture
  // are dropped before the children they may point to are removed. Focus or capture held in
  // another root is left alone.
  Close();
  m_dragMapper.End();
  if (GetFocusCtrl() != nullptr && GetFocusCtrl()->GetRoot() == this) SetFocusCtrl(nullptr);
  if (GetCaptureCtrl() != nullptr && GetCaptureCtrl()->GetRoot() == this) SetCaptureCtrl(nullptr);
  RemoveAllChildren();
  SetRootPanel(nullptr, nullptr);
  KillAllTimers();
  VFoundation::VLog::Printf("CtrlRootVSTGUI::DTor end\n");
}

// --- the window ---

uintptr_t CtrlRootVstGui::Open(uintptr_t parent, int32_t x, int32_t y, int32_t width,
                               int32_t height) {
  // At (x, y) of the host's window: a host moves the editor inside its window this way.
  return OpenPort(platform::gui::CreateChildWindow(parent, x, y, width, height, this));
}

uintptr_t CtrlRootVstGui::OpenPort(std::unique_ptr<platform::gui::WindowPort> port) {
  // Runs before the null check, so a failed open still closes the previous window and leaves the
  // root without one.
  Close();
  if (port == nullptr) return 0;
  m_ownedPort = std::move(port);
  SetPort(m_ownedPort.get());
  const uintptr_t window = m_port->Handle();
  SetHostWindow(window);
  SetWindowHandle(window);
  // The next two flushes each post the whole root, whatever has been invalidated.
  m_fullRepaintsLeft = 2;
  return window;
}

void CtrlRootVstGui::Close() {
  m_dragMapper.End();
  if (m_ownedPort != nullptr) {
    // The port is detached before it is destroyed, so the root keeps no pointer to a dead one.
    SetPort(nullptr);
    m_ownedPort.reset();  // destroys the window unless its parent already took it away
    SetWindowHandle(0);
  }
  m_backBuffer.reset();
}

void CtrlRootVstGui::Idle() {
  // Timers run first, so what they invalidate is posted in the same call.
  RunDueTimers();
  FlushDirtyRects();
}

// --- invalidation and painting ---

void CtrlRootVstGui::InvalidateRect(int32_t x, int32_t y, int32_t width, int32_t height, Ctrl*) {
  if (width == 0 || height == 0) return;
  // One try: another thread never waits for a paint, and what it cannot add is not lost.
  if (!m_lock->TryEnter(0)) {
    // The flag makes the next flush post the whole root, which includes the rectangle that could
    // not be added.
    RequestRepaintAll();
    return;
  }
  m_pending.Add(x, y, width, height, m_width, m_height);
  m_anyPending.store(true, std::memory_order_release);
  m_lock->Leave();
}

void CtrlRootVstGui::Invalidate() {
  InvalidateRect(m_absoluteX, m_absoluteY, m_width, m_height, this);
}

void CtrlRootVstGui::PostDirtyRects() {
  // The plain load spares the usual call an atomic write. The flag is taken before the list, so a
  // request arriving later stays set for the next flush.
  bool full = m_repaintAll.load(std::memory_order_relaxed) &&
              m_repaintAll.exchange(false, std::memory_order_acq_rel);
  if (m_fullRepaintsLeft > 0) {
    --m_fullRepaintsLeft;
    full = true;
  }
  // An invalidation that comes after this look is posted by the next flush.
  if (!full && !m_anyPending.load(std::memory_order_acquire)) return;
  DirtyRectList taken;
  // The pending list is swapped out under the lock; invalidations from other threads go on
  // into the empty one.
  m_lock->Enter();
  // A full repaint goes through the pending list like any other rectangle; a root without area
  // adds nothing.
  if (full && m_width != 0 && m_height != 0) {
    m_pending.Add(m_absoluteX, m_absoluteY, m_width, m_height, m_width, m_height);
    m_anyPending.store(true, std::memory_order_relaxed);
  }
  if (m_anyPending.load(std::memory_order_relaxed)) taken = m_pending;
  m_pending.Clear();
  m_anyPending.store(false, std::memory_order_relaxed);
  m_lock->Leave();
  // The painting list belongs to the window thread.
  for (int32_t i = 0; i < taken.count; ++i) {
    const SRect& rect = taken.rects[i];
    // Without a port the taken rectangles are dropped, not kept for later.
    if (m_port == nullptr || rect.width == 0 || rect.height == 0) continue;
    m_port->InvalidateArea(rect.x, rect.y, rect.width, rect.height);
    // InvalidateArea only asks for a repaint; this copy tells Paint which parts of the back buffer
    // to redraw.
    m_painting.Append(rect);
  }
}

void CtrlRootVstGui::Paint(const SRect& area) {
  if (m_port == nullptr) return;
  if (!BeginPaint()) {  // nothing to show (a 0 x 0 root)
    m_painting.Clear();
    return;
  }
  const SRect bufferRect(0, 0, m_backBuffer->Width(), m_backBuffer->Height());
  const int32_t count = std::min(m_painting.count, static_cast<int32_t>(DirtyRectList::kMaxRects));
  for (int32_t i = 0; i < count; ++i) {
    const SRect& entry = m_painting.rects[i];
    bool drawn = false;
    // Skips a rectangle that lies wholly within an earlier one: after (0, 0, 100, 50), the entry
    // (10, 10, 20, 20) ends at 30 and 30 and is not drawn again. Looking only at earlier entries
    // keeps the first of two equal ones.
    for (int32_t j = 0; j < i && !drawn; ++j) drawn = Inside(entry, m_painting.rects[j]);
    if (drawn) continue;
    const SRect rect = entry.Intersection(bufferRect);
    if (rect.width <= 0 || rect.height <= 0) continue;
    DrawClipped(rect);
    // Drawing uses root coordinates; the window offset is added only for the target position. With
    // an offset of (0, 20), a rectangle at (10, 10) lands at (10, 30).
    m_port->Present(*m_backBuffer, rect.x, rect.y, rect.width, rect.height,
                    rect.x + m_windowOffset.x, rect.y + m_windowOffset.y);
  }
  m_context->SetFont(VApplication::VFont::GetDefaultFont());
  // What the window asks for beyond the posted rectangles comes from the kept back buffer.
  const SRect bounds = m_painting.count > 0 ? m_painting.bounds : SRect();
  if (!(bounds == area)) {
    // The asked area is in window coordinates, so the offset is taken off to find it in the
    // buffer: with (0, 20), the area (0, 20, 100, 50) is read from (0, 0, 100, 50). Nothing is
    // redrawn here.
    const SRect rect =
        SRect(area.x - m_windowOffset.x, area.y - m_windowOffset.y, area.width, area.height)
            .Intersection(bufferRect);
    if (rect.width > 0 && rect.height > 0) {
      m_port->Present(*m_backBuffer, rect.x, rect.y, rect.width, rect.height,
                      rect.x + m_windowOffset.x, rect.y + m_windowOffset.y);
    }
  }
  EndPaint();
  // Otherwise the next paint would draw these rectangles again.
  m_painting.Clear();
}

void CtrlRootVstGui::Draw(IGraphicsContext* context) {
  const SRect& update = context->GetUpdateRect();
  if (m_backgroundImage != nullptr) {
    // Source and target are the same rectangle, so the image stays fixed to the root's origin,
    // unscaled, and partial repaints join up.
    context->DrawImage(m_backgroundImage, update.x, update.y, update.width, update.height, update.x,
                       update.y, update.width, update.height);
  } else {
    context->FillRect(update, GetBackgroundColour());
  }
  DrawChildren(context, 0, kMaxZOrder);
}

// --- input ---

void CtrlRootVstGui::DropFiles(const platform::gui::Event& event, const SPoint& point) {
  // The drop arrives as one event, so the whole drag runs here at a single point: enter, over, the
  // offers, then leave.
  m_dragMapper.BeginExternal(event.files, point);
  m_dragMapper.Drop(point);
  FlushDirtyRects();
}

bool CtrlRootVstGui::OnMouseUp(const SPoint& windowPoint, uint32_t modifiers) {
  CInvalidationScope scope(this);
  const SPoint point = RootPoint(windowPoint);
  SetMousePosition(point);
  if (!IsEnabled()) return false;
  if (m_dragMapper.IsDragging()) {
    // The drag ends at the release: the drop goes to the controls under the pointer.
    return FinishDrag(point, true);
  }
  // The capturing control hears of the release wherever it happens, but its answer is ignored; the
  // result comes from the dispatch to the control under the pointer.
  if (Ctrl* capture = ActiveCapture()) capture->OnMouseUp(LocalPoint(capture, point), modifiers);
  return DispatchMouseEvent(CtrlEvent::kMouseUp, FindCtrlAt(point, true), point, modifiers);
}

bool CtrlRootVstGui::OnMouseMove(const SPoint& windowPoint, uint32_t modifiers) {
  CInvalidationScope scope(this);
  const SPoint point = RootPoint(windowPoint);
  SetMousePosition(point);
  if (!IsEnabled()) return false;
  if (m_dragMapper.IsDragging()) {
    // Leaving the window hands a drag with a real file over to other programs.
    const bool outside = point.x < 0 || point.y < 0 || point.x >= m_width || point.y >= m_height;
    // Outside starts at the width itself: in a root 100 wide, x = 99 is inside and x = 100 is not.
    // When no file can be handed over, the drag simply goes on.
    if (outside && FinishDrag(point, false)) return true;
    m_dragMapper.Track(point);
    return true;
  }
  // While a control has the capture, hover and cursor are left as they are.
  if (Ctrl* capture = ActiveCapture()) {
    capture->OnMouseMove(LocalPoint(capture, point), modifiers);
    return false;
  }
  Ctrl* hit = FindCtrlAt(point, true);
  UpdateHover(hit);
  if (WalkUp(hit, point, [modifiers](Ctrl* ctrl, const SPoint& local) {
        return ctrl->OnMouseMove(local, modifiers);
      })) {
    return true;
  }
  // Reached only when neither the control hit nor an ancestor took the move, so a cursor set by a
  // control that did is kept.
  VApplication::VMouseCursor::Set(VApplication::VMouseCursor::GetStandardCursor(0));
  return false;
}

bool CtrlRootVstGui::OnKeyDown(int32_t key, uint32_t modifiers) {
  CInvalidationScope scope(this);
  return KeyDownToFocus(key, modifiers);
}

bool CtrlRootVstGui::FinishDrag(const SPoint& point, bool dropHere) {
  // Source and control are fetched first, because both Drop and DragOut end the drag and clear the
  // mapper's source.
  ICtrlDragSource* source = m_dragMapper.GetDragSource();
  VFoundation::VObjectRef<Ctrl> sourceCtrl(source ? source->GetSourceCtrl() : nullptr);
  if (dropHere) {
    m_dragMapper.Drop(point);
  } else if (!m_dragMapper.DragOut()) {
    // The drag and the capture are untouched here, so the caller can go on tracking.
    return false;
  }
  // The source gets the release where it happened.
  if (sourceCtrl.Get() != nullptr) sourceCtrl->OnMouseUp(LocalPoint(sourceCtrl.Get(), point), 0);
  SetCaptureCtrl(nullptr);
  return true;
}

bool CtrlRootVstGui::StartDrag(ICtrlDragSource* source, VFoundation::VObject* object) {
  if (object == nullptr) return false;
  m_dragMapper.StartDrag(source, object);
  // The source loses the capture for the length of the drag; FinishDrag still sends it the mouse
  // release.
  SetCaptureCtrl(nullptr);
  return true;
}

}  // namespace VCtrl
