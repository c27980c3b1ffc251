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
#include "platform/gui/canvas.h"

namespace VCtrl {

namespace {

// One set for all window roots, touched only on the window thread.
bool g_pinX = false;
bool g_pinY = false;
bool g_pointerHidden = false;

const VFoundation::VString& BackgroundKey() {
  static const VFoundation::VString kKey("imBackground");
  return kKey;
}

}  // namespace

VIMPLEMENT_CLASS_GETTER(CtrlRoot, "CtrlRoot", Ctrl, nullptr, nullptr)
VFoundation::VObject* CtrlRoot::Create() { return new CtrlRoot(nullptr, nullptr); }

CtrlRoot::CtrlRoot(VFoundation::VImage* background, platform::gui::WindowPort* port)
    : Ctrl(GetClass(), nullptr),
      m_animationNotification(nullptr),
      m_leftButton(false),
      m_rightButton(false),
      m_shift(false),
      m_ctrl(false),
      m_alt(false),
      m_super(false),
      m_eventModifiers(0),
      m_port(port),
      m_context(new GraphicsContext()),
      m_lock(new VFoundation::VCriticalSection()),
      m_dirty(false),
      m_repaintAll(false),
      m_dirtyCount(0),
      m_skipNextMove(false),
      m_dragSource(nullptr),
      m_dragObject(nullptr) {
  SetTimerQueue(&m_timerQueue);
  SetBackgroundImage(background);
  SetMouseOverReporting(true);
  SetZOrder(0);
}

CtrlRoot::~CtrlRoot() {
  EndDrag();
  RemoveAllChildren();
  if (GetFocusCtrl() != nullptr && GetFocusCtrl()->GetRoot() == this) SetFocusCtrl(nullptr);
  if (GetCaptureCtrl() != nullptr && GetCaptureCtrl()->GetRoot() == this) SetCaptureCtrl(nullptr);
  SetRootPanel(nullptr, nullptr);
  KillAllTimers();
  ShowHiddenCursor();
  m_context->Release();
  if (m_animationNotification != nullptr) m_animationNotification->Release();
  m_lock->Release();
}

bool CtrlRoot::SerializeAsXML(VFoundation::VXMLFile* file) {
  const bool result = Ctrl::SerializeAsXML(file);
  CtrlStyle::SerializeImageAttribute(file, &BackgroundKey(), &m_backgroundImage);
  return result;
}

bool CtrlRoot::LoadSkin(VFoundation::VXMLFile* document) { return LoadSkinDocument(document); }

void CtrlRoot::AttachWindow(platform::gui::WindowPort* port, int32_t width, int32_t height) {
  m_port = port;
  SetWindowHandle(port != nullptr ? port->Handle() : 0);
  if (port != nullptr) SetRect(0, 0, std::max(width, 0), std::max(height, 0));
}

// --- timers ---

bool CtrlRoot::AddTimer(uint32_t timerId, int32_t intervalMs, Ctrl* target) {
  return ICtrlRoot::AddTimer(timerId, intervalMs, target ? target : this, false);
}

bool CtrlRoot::RemoveTimer(uint32_t timerId, Ctrl* target) {
  return RemoveTimerRecord(timerId, target ? target : this);
}

bool CtrlRoot::StartAnimationTimer() {
  if (m_animationNotification != nullptr) m_animationNotification->Release();
  m_animationNotification = new VFoundation::VNotification("CtrlAnimate", this);
  return ICtrlRoot::StartAnimationTimer();
}

void CtrlRoot::AnimationTick() {
  StartPendingTimers();
  if (IsAnimationEnabled() && m_animationNotification != nullptr)
    VFoundation::VNotificationCenter::DefaultCenter()->PostNotification(m_animationNotification);
  FlushDirtyRect();
}

void CtrlRoot::Idle() {
  RunDueTimers();
  FlushDirtyRect();
}

// --- invalidation and painting ---

void CtrlRoot::InvalidateRect(int32_t x, int32_t y, int32_t width, int32_t height, Ctrl*) {
  if (width <= 0 || height <= 0) return;
  // One try: another thread never waits, and what it cannot add becomes a full repaint.
  if (!m_lock->TryEnter(0)) {
    m_repaintAll.store(true, std::memory_order_release);
    return;
  }
  const SRect rect(x, y, width, height);
  m_dirtyRect = m_dirty ? UnionRects(m_dirtyRect, rect) : rect;
  ++m_dirtyCount;
  m_dirty = true;
  m_lock->Leave();
  FlushDirtyRect();
}

void CtrlRoot::Invalidate() { InvalidateRect(m_absoluteX, m_absoluteY, m_width, m_height, this); }

void CtrlRoot::FlushDirtyRect() {
  if (m_port == nullptr) return;     // the rectangle waits for a window
  if (!m_lock->TryEnter(0)) return;  // the holder flushes after it
  if (m_repaintAll.exchange(false, std::memory_order_acq_rel)) {
    const SRect all(0, 0, m_width, m_height);
    m_dirtyRect = m_dirty ? UnionRects(m_dirtyRect, all) : all;
    m_dirty = true;
  }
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
  if (m_port == nullptr || !FitBackBuffer(&m_backBuffer)) return;
  m_context->SetDC(m_port->Handle(), m_backBuffer.get());
  const SRect bufferRect(0, 0, m_backBuffer->Width(), m_backBuffer->Height());
  SRect rect = area.Intersection(bufferRect);
  if (area.width <= 0 || area.height <= 0) {
    // Nothing asked: the last drawn area again, from the kept buffer.
    rect = m_context->GetUpdateRect().Intersection(bufferRect);
  } else if (rect.width > 0 && rect.height > 0) {
    m_context->SetOrigin(SPoint(0, 0));
    m_context->SetUpdateRect(rect);
    m_context->SetLocalDirtyRect(rect);
    Draw(m_context);
  }
  if (rect.width > 0 && rect.height > 0)
    m_port->Present(*m_backBuffer, rect.x, rect.y, rect.width, rect.height, rect.x, rect.y);
  m_context->ReleaseDC();
}

void CtrlRoot::Draw(IGraphicsContext* context) {
  const SRect& update = context->GetUpdateRect();
  if (update.width < 1 || update.height < 1) {
    if (m_backgroundImage != nullptr) {
      context->DrawImage(m_backgroundImage, 0, 0);
    } else {
      context->FillRect(GetRect(), GetBackgroundColour());
      context->FrameRect(GetRect(), GetFrameColour(), 0);
    }
  } else if (m_backgroundImage != nullptr) {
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
  context->SetFont(VApplication::VFont::GetDefaultFont());
  DrawChildren(context, 0, kMaxZOrder);
}

bool CtrlRoot::RemoveChild(Ctrl* child) { return RemoveRootChild(child); }

// --- events ---

bool CtrlRoot::HandleEvent(const platform::gui::Event& event) {
  try {
    return DispatchEvent(event);
  } catch (VFoundation::VException& error) {
    VFoundation::VAlert("%s Event handler: VException detected (msg: 0x%x)",
                        VApplication::GetModuleName().CString(), static_cast<unsigned>(event.kind));
    VFoundation::VLog::Printf("VException:  %s\n", error.Description().CString());
  } catch (...) {
    VFoundation::VAlert("%s Event handler: Exception detected (msg: 0x%x)",
                        VApplication::GetModuleName().CString(), static_cast<unsigned>(event.kind));
  }
  return false;
}

bool CtrlRoot::UpdateModifierKey(int32_t key, bool down) {
  bool* flag = nullptr;
  switch (key) {
    case platform::gui::kKeyShift:
      flag = &m_shift;
      break;
    case platform::gui::kKeyControl:
      flag = &m_ctrl;
      break;
    case platform::gui::kKeyAlt:
      flag = &m_alt;
      break;
    case platform::gui::kKeySuper:
      flag = &m_super;
      break;
    default:
      return true;
  }
  const bool fresh = !*flag;
  *flag = down;
  return fresh;
}

uint32_t CtrlRoot::GetModifiers() {
  uint32_t modifiers = m_eventModifiers & (platform::gui::kModShift | platform::gui::kModCtrl);
  if (m_alt) modifiers |= platform::gui::kModAlt;
  if (m_super) modifiers |= platform::gui::kModSuper;
  if (m_leftButton) modifiers |= platform::gui::kModLeftButton;
  if (m_rightButton) modifiers |= platform::gui::kModRightButton;
  return modifiers;
}

void CtrlRoot::SaveButton(bool left, bool down) { (left ? m_leftButton : m_rightButton) = down; }

bool CtrlRoot::DispatchEvent(const platform::gui::Event& event) {
  using platform::gui::Event;
  m_eventModifiers = event.modifiers;
  const SPoint point(event.x, event.y);
  switch (event.kind) {
    case Event::kExpose:
      Paint(SRect(event.x, event.y, event.width, event.height));
      return true;
    case Event::kKeyDown:
      // A modifier held down repeats; it reaches the controls once.
      if (!UpdateModifierKey(event.key, true) && event.key != 0 &&
          (event.key == platform::gui::kKeyShift || event.key == platform::gui::kKeyControl ||
           event.key == platform::gui::kKeyAlt || event.key == platform::gui::kKeySuper)) {
        return true;
      }
      // A key no control takes is not forwarded anywhere.
      return OnKeyDown(event.key, GetModifiers());
    case Event::kKeyUp:
      UpdateModifierKey(event.key, false);
      return OnKeyUp(event.key, GetModifiers());
    case Event::kChar:
      OnChar(static_cast<int32_t>(event.character));
      return false;
    case Event::kMouseMove:
      m_eventPoint = point;
      if (GetCaptureCtrl() != nullptr && g_pinX && g_pinY) {
        const SPoint press = GetMousePosition(nullptr);
        m_pinnedOffset.x += point.x - press.x;
        m_pinnedOffset.y += point.y - press.y;
        m_eventPoint = SPoint(press.x + m_pinnedOffset.x, press.y + m_pinnedOffset.y);
      }
      if (m_skipNextMove) {
        m_skipNextMove = false;
        return true;
      }
      if (GetCaptureCtrl() != nullptr && (g_pinX || g_pinY)) RecentrePointer();
      OnMouseMove(m_eventPoint, GetModifiers());
      return true;
    case Event::kButtonDown:
    case Event::kButtonUp: {
      const bool left = event.button == 1;
      const bool down = event.kind == Event::kButtonDown;
      SaveButton(left, down);
      m_eventPoint = point;
      if (down) {
        SetMousePosition(point);
        m_pinnedOffset = SPoint(0, 0);
        if (m_port != nullptr) m_port->SetCapture();
        if (left) {
          m_pressPosition = point;
          OnMouseDown(point, GetModifiers());
          if (Ctrl* capture = GetCaptureCtrl()) SetInfoString(capture->GetInfoString().CString());
        } else {
          OnRightMouseDown(point, GetModifiers());
        }
        return true;
      }
      const bool otherHeld = left ? m_rightButton : m_leftButton;
      if (!otherHeld) {
        if (m_port != nullptr) m_port->ReleaseCapture();
        m_pinnedOffset = SPoint(0, 0);
      }
      if (left) {
        OnMouseUp(point, GetModifiers());
      } else {
        OnRightMouseUp(point, GetModifiers());
      }
      return true;
    }
    case Event::kDoubleClick:
      m_eventPoint = point;
      OnDoubleClick(point, GetModifiers());
      if (!m_rightButton && m_port != nullptr) m_port->ReleaseCapture();
      return true;
    case Event::kWheel:
      m_eventPoint = point;
      OnMouseWheel(point, static_cast<float>(event.wheel) / 120.0f, GetModifiers());
      return true;
    case Event::kCaptureLost:
      SetCaptureCtrl(nullptr);
      ShowHiddenCursor();
      return false;
    case Event::kFocusOut:
      m_leftButton = m_rightButton = false;
      return false;
    case Event::kDropFiles: {
      if (event.files.empty()) return true;
      m_eventPoint = point;
      // The first file, its whole path.
      VFoundation::VObjectRef<VFoundation::VString> path(
          new VFoundation::VString(event.files[0].c_str()));
      path->Release();
      OnDropFiles(point, GetModifiers(), path.Get(), 0);
      return true;
    }
    default:
      return false;
  }
}

// --- mouse ---

bool CtrlRoot::OnMouseDown(const SPoint& point, uint32_t modifiers) {
  if (!IsEnabled()) return false;
  if (Ctrl* capture = ActiveCapture()) return PressCaptured(capture, point, modifiers);
  return DispatchMouseEvent(CtrlEvent::kMouseDown, FindCtrlAt(point, true), point, modifiers);
}

bool CtrlRoot::OnMouseUp(const SPoint& point, uint32_t modifiers) {
  if (!IsEnabled()) return false;
  if (Ctrl* capture = ActiveCapture())
    return capture->OnMouseUp(LocalPoint(capture, point), modifiers);
  Ctrl* hit = FindCtrlAt(point, true);
  if (IsDragging() && hit != nullptr) {
    VFoundation::VObjectRef<VFoundation::VObject> object(m_dragObject);
    ICtrlDragSource* source = m_dragSource;
    if (hit->AcceptsDrag(source, object.Get())) {
      hit->OnDropFiles(LocalPoint(hit, point), modifiers, object.Get(), 0);
      if (source != nullptr) source->OnDragDone(object.Get());
      EndDrag();
      return true;
    }
    if (source != nullptr) source->OnDragCancelled(object.Get());
    EndDrag();
  }
  return DispatchMouseEvent(CtrlEvent::kMouseUp, hit, point, modifiers);
}

bool CtrlRoot::OnRightMouseDown(const SPoint& point, uint32_t modifiers) {
  if (!IsEnabled()) return false;
  if (Ctrl* capture = ActiveCapture())
    return capture->OnRightMouseDown(LocalPoint(capture, point), modifiers);
  return DispatchMouseEvent(CtrlEvent::kRightMouseDown, FindCtrlAt(point, true), point, modifiers);
}

bool CtrlRoot::OnRightMouseUp(const SPoint& point, uint32_t modifiers) {
  if (!IsEnabled()) return false;
  if (Ctrl* capture = ActiveCapture())
    return capture->OnRightMouseUp(LocalPoint(capture, point), modifiers);
  return DispatchMouseEvent(CtrlEvent::kRightMouseUp, FindCtrlAt(point, true), point, modifiers);
}

bool CtrlRoot::OnDoubleClick(const SPoint& point, uint32_t modifiers) {
  if (!IsEnabled()) return false;
  return DispatchMouseEvent(CtrlEvent::kDoubleClick, FindCtrlAt(point, true), point, modifiers);
}

bool CtrlRoot::OnMouseWheel(const SPoint& point, float delta, uint32_t modifiers) {
  if (!IsEnabled()) return false;
  if (Ctrl* capture = ActiveCapture())
    return capture->OnMouseWheel(LocalPoint(capture, point), delta, modifiers);
  return WalkUp(FindCtrlAt(point, true), point,
                [delta, modifiers](Ctrl* ctrl, const SPoint& local) {
                  return ctrl->OnMouseWheel(local, delta, modifiers);
                });
}

bool CtrlRoot::OnDropFiles(const SPoint& point, uint32_t modifiers, VFoundation::VObject* data,
                           int32_t unused) {
  if (!IsEnabled()) return false;
  const SPoint rootPoint(point.x + m_absoluteX, point.y + m_absoluteY);
  return WalkUp(FindCtrlAt(rootPoint, true), rootPoint, [&](Ctrl* ctrl, const SPoint& local) {
    return ctrl->OnDropFiles(local, modifiers, data, unused);
  });
}

bool CtrlRoot::OnMouseMove(const SPoint& point, uint32_t modifiers) {
  SetMousePosition(m_leftButton || m_rightButton ? GetMousePosition(nullptr) : point);
  if (IsDragging()) {
    Ctrl* hit = FindCtrlAt(point, true);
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
  Ctrl* hit = FindCtrlAt(point, true);
  UpdateHover(hit == this ? nullptr : hit);
  if (WalkUp(hit, point, [modifiers](Ctrl* ctrl, const SPoint& local) {
        return ctrl->OnMouseMove(local, modifiers);
      })) {
    return true;
  }
  VApplication::VMouseCursor::Set(VApplication::VMouseCursor::GetStandardCursor(0));
  return false;
}

// --- keys ---

bool CtrlRoot::OnKeyDown(int32_t key, uint32_t modifiers) {
  if (IsDragging() && key == platform::gui::kKeyEscape) {
    if (Ctrl* hover = GetHoverCtrl()) hover->OnDragCancel(m_dragSource, m_dragObject);
    return true;
  }
  for (Ctrl* ctrl = GetFocusCtrl(); ctrl != nullptr && ctrl != this; ctrl = ctrl->GetParent()) {
    if (ctrl->OnKeyDown(key, modifiers)) return true;
  }
  if (GetUserData() != 0) {
    return reinterpret_cast<VKeyboardShortcutManager*>(GetUserData())
        ->HandleKey(key, static_cast<int32_t>(modifiers));
  }
  return false;
}

bool CtrlRoot::OnKeyUp(int32_t key, uint32_t modifiers) {
  for (Ctrl* ctrl = GetFocusCtrl(); ctrl != nullptr && ctrl != this; ctrl = ctrl->GetParent()) {
    if (ctrl->OnKeyUp(key, modifiers)) return true;
  }
  return false;
}

bool CtrlRoot::OnChar(int32_t character) {
  Ctrl* focus = GetFocusCtrl();
  return focus != nullptr && focus->OnChar(character);
}

// --- drags ---

bool CtrlRoot::StartDrag(ICtrlDragSource* source, VFoundation::VObject* object) {
  if (source == nullptr || object == nullptr) return false;
  EndDrag();
  if (Ctrl* owner = source->GetSourceCtrl()) owner->Retain();
  m_dragSource = source;
  object->Retain();
  m_dragObject = object;
  SetCaptureCtrl(nullptr);
  return true;
}

void CtrlRoot::EndDrag() {
  if (m_dragSource != nullptr) {
    if (Ctrl* owner = m_dragSource->GetSourceCtrl()) owner->Release();
  }
  if (m_dragObject != nullptr) m_dragObject->Release();
  m_dragSource = nullptr;
  m_dragObject = nullptr;
}

// --- the pointer ---

void CtrlRoot::PinPointer(bool pinX, bool pinY) {
  g_pinX = pinX;
  g_pinY = pinY;
}

void CtrlRoot::HidePointer() {
  if (g_pointerHidden || m_port == nullptr) return;
  m_port->SetPointerHidden(true);
  g_pointerHidden = true;
}

void CtrlRoot::ShowHiddenCursor() {
  if (!g_pointerHidden) return;
  if (m_port != nullptr) m_port->SetPointerHidden(false);
  g_pointerHidden = false;
}

void CtrlRoot::RecentrePointer() {
  if (m_port == nullptr) return;
  m_skipNextMove = true;
  int32_t x = 0;
  int32_t y = 0;
  if (!m_port->PointerPosition(&x, &y)) return;
  if (g_pinX) x = m_pressPosition.x;
  if (g_pinY) y = m_pressPosition.y;
  m_port->WarpPointer(x, y);
}

bool CtrlRoot::GetPointerPosition(SPoint* point) {
  return m_port != nullptr && point != nullptr && m_port->PointerPosition(&point->x, &point->y);
}

void CtrlRoot::MovePointer(const SPoint& point) {
  if (m_port != nullptr) m_port->WarpPointer(point.x, point.y);
}

}  // namespace VCtrl
