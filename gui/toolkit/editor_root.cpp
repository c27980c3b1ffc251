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

const VFoundation::VString& BackgroundKey() {
  static const VFoundation::VString kKey("imBackground");
  return kKey;
}

// Every rectangle a control invalidates while it handles an event reaches the window when
// the handler returns, also when it throws.
class InvalidationScope {
 public:
  explicit InvalidationScope(CtrlRootVstGui* root) : m_root(root) {}
  ~InvalidationScope() { m_root->FlushDirtyRects(); }
  InvalidationScope(const InvalidationScope&) = delete;
  InvalidationScope& operator=(const InvalidationScope&) = delete;

 private:
  CtrlRootVstGui* m_root;
};

bool Inside(const SRect& inner, const SRect& outer) {
  return inner.x >= outer.x && inner.y >= outer.y && inner.Right() <= outer.Right() &&
         inner.Bottom() <= outer.Bottom();
}

}  // namespace

VIMPLEMENT_CLASS_GETTER(CtrlRootVstGui, "CtrlRootVstGui", Ctrl, nullptr, nullptr)
VFoundation::VObject* CtrlRootVstGui::Create() { return new CtrlRootVstGui(SRect(0, 0, 100, 100)); }

CtrlRootVstGui::CtrlRootVstGui(const SRect& rect)
    : Ctrl(GetClass(), nullptr),
      m_dragMapper(this),
      m_animationNotification(nullptr),
      m_lock(new VFoundation::VCriticalSection()),
      m_dirty(false),
      m_repaintAll(false),
      m_context(new GraphicsContext()),
      m_hostWindow(0),
      m_fullRepaintsLeft(0),
      m_modifiers(0) {
  VFoundation::VLog::Printf("CtrlRootVSTGUI::CTor start");
  SetTimerQueue(&m_timerQueue);
  SetMouseOverReporting(true);
  SetZOrder(0);
  SetRect(rect);
  m_animationNotification = new VFoundation::VNotification("CtrlAnimate", this);
  VFoundation::VLog::Printf("CtrlRootVSTGUI::CTor end");
}

CtrlRootVstGui::~CtrlRootVstGui() {
  VFoundation::VLog::Printf("CtrlRootVSTGUI::DTor start");
  Close();
  m_dragMapper.End();
  if (GetFocusCtrl() != nullptr && GetFocusCtrl()->GetRoot() == this) SetFocusCtrl(nullptr);
  if (GetCaptureCtrl() != nullptr && GetCaptureCtrl()->GetRoot() == this) SetCaptureCtrl(nullptr);
  RemoveAllChildren();
  SetRootPanel(nullptr, nullptr);
  KillAllTimers();
  VFoundation::VLog::Printf("CtrlRootVSTGUI::DTor end");
  m_context->Release();
  m_animationNotification->Release();
  m_lock->Release();
}

bool CtrlRootVstGui::SerializeAsXML(VFoundation::VXMLFile* file) {
  const bool result = Ctrl::SerializeAsXML(file);
  CtrlStyle::SerializeImageAttribute(file, &BackgroundKey(), &m_backgroundImage);
  return result;
}

// --- the window ---

uintptr_t CtrlRootVstGui::Open(uintptr_t parent, int32_t, int32_t, int32_t width, int32_t height) {
  return OpenPort(platform::gui::CreateChildWindow(parent, width, height, this));
}

uintptr_t CtrlRootVstGui::OpenPort(std::unique_ptr<platform::gui::WindowPort> port) {
  Close();
  if (port == nullptr) return 0;
  m_port = std::move(port);
  const uintptr_t window = m_port->Handle();
  SetHostWindow(window);
  SetWindowHandle(window);
  m_fullRepaintsLeft = 2;
  return window;
}

void CtrlRootVstGui::Close() {
  m_dragMapper.End();
  if (m_port != nullptr) {
    m_port.reset();  // destroys the window unless its parent already took it away
    SetWindowHandle(0);
  }
  m_backBuffer.reset();
}

bool CtrlRootVstGui::LoadSkin(VFoundation::VXMLFile* document) {
  return LoadSkinDocument(document);
}

// --- timers ---

bool CtrlRootVstGui::AddTimer(uint32_t timerId, int32_t intervalMs, Ctrl* target) {
  return ICtrlRoot::AddTimer(timerId, intervalMs, target ? target : this, false);
}

bool CtrlRootVstGui::RemoveTimer(uint32_t timerId, Ctrl* target) {
  return RemoveTimerRecord(timerId, target ? target : this);
}

void CtrlRootVstGui::Idle() {
  RunDueTimers();
  FlushDirtyRects();
}

// --- invalidation and painting ---

void CtrlRootVstGui::InvalidateRect(int32_t x, int32_t y, int32_t width, int32_t height, Ctrl*) {
  if (width == 0 || height == 0) return;
  // One try: another thread never waits for a paint, and what it cannot add is not lost.
  if (!m_lock->TryEnter(0)) {
    RequestRepaintAll();
    return;
  }
  m_pending.Add(x, y, width, height, m_width, m_height);
  m_dirty = true;
  m_lock->Leave();
}

void CtrlRootVstGui::Invalidate() {
  InvalidateRect(m_absoluteX, m_absoluteY, m_width, m_height, this);
}

void CtrlRootVstGui::FlushDirtyRects() {
  bool full = m_repaintAll.exchange(false, std::memory_order_acq_rel);
  if (m_fullRepaintsLeft > 0) {
    --m_fullRepaintsLeft;
    full = true;
  }
  DirtyRectList taken;
  // The pending list is swapped out under the lock; invalidations from other threads go on
  // into the empty one.
  m_lock->Enter();
  if (full && m_width != 0 && m_height != 0) {
    m_pending.Add(m_absoluteX, m_absoluteY, m_width, m_height, m_width, m_height);
    m_dirty = true;
  }
  if (m_dirty) taken = m_pending;
  m_pending.Clear();
  m_dirty = false;
  m_lock->Leave();
  // The painting list belongs to the window thread.
  for (int32_t i = 0; i < taken.count; ++i) {
    const SRect& rect = taken.rects[i];
    if (m_port == nullptr || rect.width == 0 || rect.height == 0) continue;
    m_port->InvalidateArea(rect.x, rect.y, rect.width, rect.height);
    m_painting.Append(rect);
  }
}

void CtrlRootVstGui::Paint(const SRect& area) {
  if (m_port == nullptr) return;
  if (!FitBackBuffer(&m_backBuffer)) {  // nothing to show (a 0 x 0 root)
    m_painting.Clear();
    return;
  }
  const SRect bufferRect(0, 0, m_backBuffer->Width(), m_backBuffer->Height());
  m_context->SetDC(m_port->Handle(), m_backBuffer.get());
  m_context->SetFont(VApplication::VFont::GetDefaultFont());
  const int32_t count = std::min(m_painting.count, static_cast<int32_t>(DirtyRectList::kMaxRects));
  for (int32_t i = 0; i < count; ++i) {
    const SRect& entry = m_painting.rects[i];
    bool drawn = false;
    for (int32_t j = 0; j < i && !drawn; ++j) drawn = Inside(entry, m_painting.rects[j]);
    if (drawn) continue;
    const SRect rect = entry.Intersection(bufferRect);
    if (rect.width <= 0 || rect.height <= 0) continue;
    m_context->SetOrigin(SPoint(0, 0));
    m_context->SetUpdateRect(rect);
    m_context->SetLocalDirtyRect(rect);
    m_context->Save();
    m_context->ClipRect(rect.x, rect.y, rect.width, rect.height);
    Draw(m_context);
    m_context->Restore();
    m_port->Present(*m_backBuffer, rect.x, rect.y, rect.width, rect.height,
                    rect.x + m_windowOffset.x, rect.y + m_windowOffset.y);
  }
  m_context->SetFont(VApplication::VFont::GetDefaultFont());
  // What the window asks for beyond the posted rectangles comes from the kept back buffer.
  const SRect bounds = m_painting.count > 0 ? m_painting.bounds : SRect();
  if (!(bounds == area)) {
    const SRect rect =
        SRect(area.x - m_windowOffset.x, area.y - m_windowOffset.y, area.width, area.height)
            .Intersection(bufferRect);
    if (rect.width > 0 && rect.height > 0) {
      m_port->Present(*m_backBuffer, rect.x, rect.y, rect.width, rect.height,
                      rect.x + m_windowOffset.x, rect.y + m_windowOffset.y);
    }
  }
  m_context->ReleaseDC();
  m_painting.Clear();
}

void CtrlRootVstGui::Draw(IGraphicsContext* context) {
  const SRect& update = context->GetUpdateRect();
  if (m_backgroundImage != nullptr) {
    context->DrawImage(m_backgroundImage, update.x, update.y, update.width, update.height, update.x,
                       update.y, update.width, update.height);
  } else {
    context->FillRect(update, GetBackgroundColour());
  }
  DrawChildren(context, 0, kMaxZOrder);
}

bool CtrlRootVstGui::RemoveChild(Ctrl* child) { return RemoveRootChild(child); }

// --- input ---

void CtrlRootVstGui::HandleEvent(const platform::gui::Event& event) {
  try {
    DispatchEvent(event);
  } catch (const std::exception& error) {
    VFoundation::VLog::Printf("CtrlRootVstGui: event %i: exception: %s\n",
                              static_cast<int>(event.kind), error.what());
  } catch (...) {
    VFoundation::VLog::Printf("CtrlRootVstGui: event %i: exception\n",
                              static_cast<int>(event.kind));
  }
}

void CtrlRootVstGui::DispatchEvent(const platform::gui::Event& event) {
  using platform::gui::Event;
  m_modifiers = event.modifiers;
  const SPoint point(event.x, event.y);
  switch (event.kind) {
    case Event::kExpose:
      Paint(SRect(event.x, event.y, event.width, event.height));
      break;
    case Event::kMouseMove:
      OnMouseMove(point, GetModifiers());
      break;
    case Event::kButtonDown:
      if (m_port != nullptr) m_port->SetCapture();
      if (event.button == 1) OnMouseDown(point, GetModifiers());
      if (event.button == 3) OnRightMouseDown(point, GetModifiers());
      break;
    case Event::kButtonUp:
      if (event.button == 1) OnMouseUp(point, GetModifiers());
      if (event.button == 3) OnRightMouseUp(point, GetModifiers());
      if (m_port != nullptr) m_port->ReleaseCapture();
      break;
    case Event::kDoubleClick:
      OnDoubleClick(point, GetModifiers());
      if ((event.modifiers & platform::gui::kModRightButton) == 0 && m_port != nullptr)
        m_port->ReleaseCapture();
      break;
    case Event::kWheel:
      OnMouseWheel(point, static_cast<float>(event.wheel) / 120.0f, GetModifiers());
      break;
    case Event::kDropFiles:
      m_dragMapper.BeginExternal(event.files, point);
      m_dragMapper.Drop(point);
      FlushDirtyRects();
      break;
    case Event::kDestroyed:
      SetWindowHandle(0);
      break;
    default:
      break;  // the host's keys reach the tree only through the editor
  }
}

bool CtrlRootVstGui::OnMouseDown(const SPoint& windowPoint, uint32_t modifiers) {
  InvalidationScope scope(this);
  const SPoint point = RootPoint(windowPoint);
  SetMousePosition(point);
  if (!IsEnabled()) return false;
  if (Ctrl* capture = ActiveCapture()) return PressCaptured(capture, point, modifiers);
  return DispatchMouseEvent(CtrlEvent::kMouseDown, FindCtrlAt(point, true), point, modifiers);
}

bool CtrlRootVstGui::OnMouseUp(const SPoint& windowPoint, uint32_t modifiers) {
  InvalidationScope scope(this);
  const SPoint point = RootPoint(windowPoint);
  SetMousePosition(point);
  if (!IsEnabled()) return false;
  if (m_dragMapper.IsDragging()) {
    // The drag ends at the release: the drop goes to the controls under the pointer.
    return FinishDrag(point, true);
  }
  if (Ctrl* capture = ActiveCapture()) capture->OnMouseUp(LocalPoint(capture, point), modifiers);
  return DispatchMouseEvent(CtrlEvent::kMouseUp, FindCtrlAt(point, true), point, modifiers);
}

bool CtrlRootVstGui::OnRightMouseDown(const SPoint& windowPoint, uint32_t modifiers) {
  InvalidationScope scope(this);
  const SPoint point = RootPoint(windowPoint);
  if (!IsEnabled()) return false;
  if (Ctrl* capture = ActiveCapture())
    return capture->OnRightMouseDown(LocalPoint(capture, point), modifiers);
  return DispatchMouseEvent(CtrlEvent::kRightMouseDown, FindCtrlAt(point, true), point, modifiers);
}

bool CtrlRootVstGui::OnRightMouseUp(const SPoint& windowPoint, uint32_t modifiers) {
  InvalidationScope scope(this);
  const SPoint point = RootPoint(windowPoint);
  if (!IsEnabled()) return false;
  if (Ctrl* capture = ActiveCapture())
    return capture->OnRightMouseUp(LocalPoint(capture, point), modifiers);
  return DispatchMouseEvent(CtrlEvent::kRightMouseUp, FindCtrlAt(point, true), point, modifiers);
}

bool CtrlRootVstGui::OnDoubleClick(const SPoint& windowPoint, uint32_t modifiers) {
  InvalidationScope scope(this);
  const SPoint point = RootPoint(windowPoint);
  if (!IsEnabled()) return false;
  return DispatchMouseEvent(CtrlEvent::kDoubleClick, FindCtrlAt(point, true), point, modifiers);
}

bool CtrlRootVstGui::OnMouseMove(const SPoint& windowPoint, uint32_t modifiers) {
  InvalidationScope scope(this);
  const SPoint point = RootPoint(windowPoint);
  SetMousePosition(point);
  if (!IsEnabled()) return false;
  if (m_dragMapper.IsDragging()) {
    // Leaving the window hands a drag with a real file over to other programs.
    const bool outside = point.x < 0 || point.y < 0 || point.x >= m_width || point.y >= m_height;
    if (outside && FinishDrag(point, false)) return true;
    m_dragMapper.Track(point);
    return true;
  }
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
  VApplication::VMouseCursor::Set(VApplication::VMouseCursor::GetStandardCursor(0));
  return false;
}

bool CtrlRootVstGui::OnMouseWheel(const SPoint& windowPoint, float delta, uint32_t modifiers) {
  InvalidationScope scope(this);
  const SPoint point = RootPoint(windowPoint);
  if (!IsEnabled()) return false;
  if (Ctrl* capture = ActiveCapture())
    return capture->OnMouseWheel(LocalPoint(capture, point), delta, modifiers);
  return WalkUp(FindCtrlAt(point, true), point,
                [delta, modifiers](Ctrl* ctrl, const SPoint& local) {
                  return ctrl->OnMouseWheel(local, delta, modifiers);
                });
}

bool CtrlRootVstGui::OnKeyDown(int32_t key, uint32_t modifiers) {
  InvalidationScope scope(this);
  for (Ctrl* ctrl = GetFocusCtrl(); ctrl != nullptr && ctrl != this; ctrl = ctrl->GetParent()) {
    if (ctrl->OnKeyDown(key, modifiers)) return true;
  }
  return false;
}

bool CtrlRootVstGui::OnKeyUp(int32_t key, uint32_t modifiers) {
  InvalidationScope scope(this);
  for (Ctrl* ctrl = GetFocusCtrl(); ctrl != nullptr && ctrl != this; ctrl = ctrl->GetParent()) {
    if (ctrl->OnKeyUp(key, modifiers)) return true;
  }
  return false;
}

bool CtrlRootVstGui::FinishDrag(const SPoint& point, bool dropHere) {
  ICtrlDragSource* source = m_dragMapper.GetDragSource();
  VFoundation::VObjectRef<Ctrl> sourceCtrl(source ? source->GetSourceCtrl() : nullptr);
  if (dropHere) {
    m_dragMapper.Drop(point);
  } else if (!m_dragMapper.DragOut()) {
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
  SetCaptureCtrl(nullptr);
  return true;
}

}  // namespace VCtrl
