/*
 * Connects a platform window to a tree of controls: it receives window events, keeps button and
 * modifier state, and routes input to the controls. HandleWindowEvent guards DispatchWindowEvent
 * against exceptions; dispatch filters input under modal windows, updates state and calls the
 * mouse and key handlers. Mouse handlers convert window points to root points and, double clicks
 * apart, prefer the capturing control over the one under the pointer. Keys climb from the focused
 * control through its parents. The modal stack, pointer pinning and the hidden-pointer flag are
 * shared by the roots, while the hosting policy decides which features a root uses.
 */
#include "gui/toolkit/port_root.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <vector>

#include "app/application.h"
#include "foundation/core/exception.h"
#include "foundation/core/log.h"
#include "foundation/core/xml_file.h"
#include "foundation/media/image.h"
#include "gui/toolkit/ctrl_style.h"
#include "gui/toolkit/font.h"
#include "gui/toolkit/graphics_context.h"
#include "platform/gui/canvas.h"

namespace VCtrl {

namespace {

// One set for all roots, touched only on the window thread.
bool g_pinX = false;
bool g_pinY = false;
// Being shared, this flag keeps hide and show requests from being repeated when several roots make
// them.
bool g_pointerHidden = false;

// The roots of the modal windows, the last one on top.
std::vector<PortRoot*>& ModalRoots() {
  static std::vector<PortRoot*> roots;
  return roots;
}

// Decides what a modal window blocks. Expose, capture loss, focus loss and destruction fall to the
// default, so a blocked root still repaints and tidies its state.
bool IsInput(platform::gui::Event::Kind kind) {
  using platform::gui::Event;
  switch (kind) {
    case Event::kMouseMove:
    case Event::kButtonDown:
    case Event::kButtonUp:
    case Event::kDoubleClick:
    case Event::kWheel:
    case Event::kKeyDown:
    case Event::kKeyUp:
    case Event::kChar:
    case Event::kDropFiles:
      return true;
    default:
      return false;
  }
}

const VFoundation::VString& BackgroundKey() {
  static const VFoundation::VString kKey("imBackground");
  return kKey;
}

PortRoot::ContextFactory g_contextFactory = nullptr;

// A missing factory and a factory that returns null both lead to the plain context. The caller
// owns the result.
GraphicsContext* NewContext() {
  GraphicsContext* context = g_contextFactory != nullptr ? g_contextFactory() : nullptr;
  return context != nullptr ? context : new GraphicsContext();
}

}  // namespace

// The factory is read while a root is constructed, so it has to be set before the roots that
// should use it; existing ones keep their context.
void PortRoot::SetContextFactory(ContextFactory factory) { g_contextFactory = factory; }

// The port starts as null, and the methods here test it before use, so a root can exist before it
// has a window.
PortRoot::PortRoot(VFoundation::VClass* cls, const HostingPolicy& policy)
    : Ctrl(cls, nullptr),
      m_policy(policy),
      m_animationNotification(nullptr),
      m_port(nullptr),
      m_context(NewContext()),
      m_lock(new VFoundation::VCriticalSection()),
      m_dirty(false),
      m_repaintAll(false),
      m_leftButton(false),
      m_rightButton(false),
      m_shift(false),
      m_ctrl(false),
      m_alt(false),
      m_super(false),
      m_eventModifiers(0),
      m_skipNextMove(false) {
  SetTimerQueue(&m_timerQueue);
  SetMouseOverReporting(true);
  SetZOrder(0);
}

PortRoot::~PortRoot() {
  std::vector<PortRoot*>& modal = ModalRoots();
  // A root destroyed while still on the modal stack would leave a dangling pointer there, and
  // TakesInput would go on refusing input to the other roots.
  modal.erase(std::remove(modal.begin(), modal.end(), this), modal.end());
  ShowHiddenCursor();
  m_context->Release();
  if (m_animationNotification != nullptr) m_animationNotification->Release();
  m_lock->Release();
}

bool PortRoot::SerializeAsXML(VFoundation::VXMLFile* file) {
  const bool result = Ctrl::SerializeAsXML(file);
  // The background image is handled in addition to the base attributes, but the result returned is
  // the base class's alone.
  CtrlStyle::SerializeImageAttribute(file, &BackgroundKey(), &m_backgroundImage.m_object);
  return result;
}

bool PortRoot::LoadSkin(VFoundation::VXMLFile* document) { return LoadSkinDocument(document); }

bool PortRoot::RemoveChild(Ctrl* child) { return RemoveRootChild(child); }

// --- timers ---

bool PortRoot::AddTimer(uint32_t timerId, int32_t intervalMs, Ctrl* target) {
  // A null target stands for the root itself. RemoveTimer makes the same substitution, so a timer
  // added with null can be removed with null.
  return ICtrlRoot::AddTimer(timerId, intervalMs, target ? target : this, false);
}

bool PortRoot::RemoveTimer(uint32_t timerId, Ctrl* target) {
  return RemoveTimerRecord(timerId, target ? target : this);
}

// --- modifiers ---

bool PortRoot::UpdateModifierKey(int32_t key, bool down) {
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
      // Keys that are not modifiers count as fresh, so their repeats are not held back.
      return true;
  }
  // The old state must be read before it is overwritten. The first Alt press finds the flag clear
  // and returns true; a repeat finds it set and returns false, which is how dispatch recognises
  // it.
  const bool fresh = !*flag;
  *flag = down;
  return fresh;
}

uint32_t PortRoot::GetModifiers() {
  // Shift and Ctrl as the window reports them with the event.
  uint32_t modifiers = m_eventModifiers & (platform::gui::kModShift | platform::gui::kModCtrl);
  // Without heldModifiers the result ends with Shift and Ctrl. With Shift in the event and the
  // left button held, such a root reports Shift alone, while one with the policy reports Shift and
  // the left button.
  if (!m_policy.heldModifiers) return modifiers;
  if (m_alt) modifiers |= platform::gui::kModAlt;
  if (m_super) modifiers |= platform::gui::kModSuper;
  if (m_leftButton) modifiers |= platform::gui::kModLeftButton;
  if (m_rightButton) modifiers |= platform::gui::kModRightButton;
  return modifiers;
}

// --- painting ---

bool PortRoot::BeginPaint() {
  // False means that no drawing context was set up, so drawing and EndPaint belong after a true
  // result.
  if (m_port == nullptr || !FitBackBuffer(&m_backBuffer)) return false;
  m_context->SetDC(m_port->Handle(), m_backBuffer.get());
  m_context->SetFont(VApplication::VFont::GetDefaultFont());
  return true;
}

void PortRoot::EndPaint() { m_context->ReleaseDC(); }

void PortRoot::DrawClipped(const SRect& rect) {
  m_context->SetOrigin(SPoint(0, 0));
  m_context->SetUpdateRect(rect);
  m_context->SetLocalDirtyRect(rect);
  // Save and Restore enclose the clip, so it doesn't carry over to the next rectangle drawn with
  // the same context.
  m_context->Save();
  m_context->ClipRect(rect.x, rect.y, rect.width, rect.height);
  Draw(m_context);
  m_context->Restore();
}

// --- events ---

bool PortRoot::HandleWindowEvent(const platform::gui::Event& event) {
  // A control's exception stops here: the event counts as not handled. The framework's own
  // exceptions leave their description in the log.
  bool framework = false;
  // Declared outside the try block because the text is used after the handler has ended and the
  // exception object is gone.
  VFoundation::VString description;
  try {
    return DispatchWindowEvent(event);
  } catch (VFoundation::VException& error) {
    framework = true;
    description = error.Description();
  } catch (...) {
  }
  // The alert covers both kinds of exception, but the log line below is written for framework
  // exceptions alone, whether or not the policy asks for alerts.
  if (m_policy.alertOnException) {
    VFoundation::VAlert("%s Event handler: %s detected (msg: 0x%x)",
                        VApplication::GetModuleName().CString(),
                        framework ? "VException" : "Exception", static_cast<unsigned>(event.kind));
  }
  if (framework) VFoundation::VLog::Printf("VException:  %s\n", description.CString());
  return false;
}

void PortRoot::PushModal(PortRoot* root) {
  if (root != nullptr) ModalRoots().push_back(root);
}

void PortRoot::PopModal(PortRoot* root) {
  std::vector<PortRoot*>& modal = ModalRoots();
  // Searching from the top removes the latest entry of a root that was pushed more than once, and
  // lets windows close out of order. A root that isn't on the stack changes nothing.
  const auto last = std::find(modal.rbegin(), modal.rend(), root);
  // A reverse iterator's base lies one element past the one it refers to, hence the step before
  // converting. With [A, B] and B found, base() would be the end, while the base of the next one
  // is B.
  if (last != modal.rend()) modal.erase(std::next(last).base());
}

bool PortRoot::TakesInput() const {
  const std::vector<PortRoot*>& modal = ModalRoots();
  return modal.empty() || modal.back() == this;
}

bool PortRoot::DispatchWindowEvent(const platform::gui::Event& event) {
  using platform::gui::Event;
  // Under a modal window the others keep painting but take no input.
  if (IsInput(event.kind) && !TakesInput()) return false;
  // Stored before the switch because GetModifiers reads it while the handlers run. Input refused
  // above leaves the previous value in place.
  m_eventModifiers = event.modifiers;
  const SPoint point(event.x, event.y);
  switch (event.kind) {
    case Event::kExpose:
      Paint(SRect(event.x, event.y, event.width, event.height));
      return true;
    case Event::kKeyDown:
      if (!TakesWindowKeys()) return false;
      // A held key repeats and every repeat reaches the controls, Shift, Ctrl and the Super
      // key too; only a held Alt reaches them once (the system key's rule).
      if (!UpdateModifierKey(event.key, true) && event.key == platform::gui::kKeyAlt) return true;
      // A key no control takes is not forwarded anywhere.
      return OnKeyDown(event.key, GetModifiers());
    case Event::kKeyUp:
      if (!TakesWindowKeys()) return false;
      UpdateModifierKey(event.key, false);
      return OnKeyUp(event.key, GetModifiers());
    case Event::kChar:
      // The character is delivered, but the event is reported as not handled whatever the control
      // did with it.
      if (m_policy.windowKeys) OnChar(static_cast<int32_t>(event.character));
      return false;
    case Event::kMouseMove:
      PointerMoved(point);
      return true;
    case Event::kButtonDown:
    case Event::kButtonUp:
      // Button 1 is the left button, 3 the right one; the others mean nothing here.
      if (event.button != 1 && event.button != 3) return false;
      if (event.kind == Event::kButtonDown) {
        ButtonDown(event.button == 1, point);
      } else {
        ButtonUp(event.button == 1, point);
      }
      return true;
    case Event::kDoubleClick:
      m_eventPoint = point;
      OnDoubleClick(point, GetModifiers());
      // A double click doesn't pass through ButtonDown, so the window capture is released here.
      // The right button is checked in both the tracked flag and the event, and if either shows it
      // held, the capture stays.
      if (!m_rightButton && (event.modifiers & platform::gui::kModRightButton) == 0 &&
          m_port != nullptr) {
        m_port->ReleaseCapture();
      }
      return true;
    case Event::kWheel:
      m_eventPoint = point;
      // 120 wheel units make a delta of 1.0, so -60 gives -0.5; dividing as float keeps such
      // partial steps.
      OnMouseWheel(point, static_cast<float>(event.wheel) / 120.0f, GetModifiers());
      return true;
    case Event::kCaptureLost:
      // Once the window has lost the pointer, a control still marked as capturing would go on
      // attracting mouse input, and a hidden pointer would stay hidden.
      if (m_policy.pinnedPointer) {
        SetCaptureCtrl(nullptr);
        ShowHiddenCursor();
      }
      return false;
    case Event::kFocusOut:
      // The releases may go to another window after focus is lost, so held buttons are forgotten
      // here rather than reported as held later.
      m_leftButton = m_rightButton = false;
      return false;
    case Event::kDestroyed:
      SetWindowHandle(0);
      return false;
    case Event::kDropFiles:
      // An empty drop counts as handled but doesn't reach the controls.
      if (event.files.empty()) return true;
      m_eventPoint = point;
      DropFiles(event, point);
      return true;
    default:
      return false;
  }
}

void PortRoot::ButtonDown(bool left, const SPoint& point) {
  (left ? m_leftButton : m_rightButton) = true;
  m_eventPoint = point;
  SetMousePosition(RootPoint(point));
  m_pinnedOffset = SPoint(0, 0);
  // With the window capturing, moves and the release still arrive when the pointer leaves it
  // during a drag.
  if (m_port != nullptr) m_port->SetCapture();
  if (!left) {
    OnRightMouseDown(point, GetModifiers());
    return;
  }
  // Only a left press records this point, to which RecentrePointer later returns the pointer. It
  // is set before the controls are called, since their handler may start a drag.
  m_pressPosition = point;
  OnMouseDown(point, GetModifiers());
  // Asked after the dispatch, because the press itself may have made a control take the capture.
  if (Ctrl* capture = GetCaptureCtrl()) SetInfoString(capture->GetInfoString().CString());
}

void PortRoot::ButtonUp(bool left, const SPoint& point) {
  (left ? m_leftButton : m_rightButton) = false;
  // The button flag is already cleared at this point, so the handlers don't see the released
  // button among the modifiers.
  m_eventPoint = point;
  if (left) {
    OnMouseUp(point, GetModifiers());
  } else {
    OnRightMouseUp(point, GetModifiers());
  }
  // The window keeps the pointer while the other button is still held.
  if (!(left ? m_rightButton : m_leftButton)) {
    if (m_port != nullptr) m_port->ReleaseCapture();
    m_pinnedOffset = SPoint(0, 0);
  }
}

void PortRoot::PointerMoved(const SPoint& point) {
  m_eventPoint = point;
  const bool pinned = m_policy.pinnedPointer && GetCaptureCtrl() != nullptr;
  // With the press at (100, 50), a move to (103, 50) sums to 3. After the pointer is put back, a
  // move to (104, 50) adds 4, and the controls see (107, 50), as if the pointer had travelled on.
  if (pinned && g_pinX && g_pinY) {
    // The pointer stays at the press point; the controls see the summed moves.
    const SPoint press = GetMousePosition(nullptr);
    m_pinnedOffset.x += point.x - press.x;
    m_pinnedOffset.y += point.y - press.y;
    m_eventPoint = SPoint(press.x + m_pinnedOffset.x, press.y + m_pinnedOffset.y);
  }
  // Swallows the move that follows a recentring. Handled as a real one, it would undo the drag on
  // a singly pinned axis and recentre again.
  if (m_skipNextMove) {
    m_skipNextMove = false;
    return;
  }
  if (pinned && (g_pinX || g_pinY)) RecentrePointer();
  OnMouseMove(m_eventPoint, GetModifiers());
}

// --- routing shared by both roots (window points) ---

bool PortRoot::OnMouseDown(const SPoint& windowPoint, uint32_t modifiers) {
  CInvalidationScope scope(this);
  const SPoint point = RootPoint(windowPoint);
  SetMousePosition(point);
  if (!IsEnabled()) return false;
  // A capturing control gets the press wherever the pointer is; the hit test is made only without
  // one.
  if (Ctrl* capture = ActiveCapture()) return PressCaptured(capture, point, modifiers);
  return DispatchMouseEvent(CtrlEvent::kMouseDown, FindCtrlAt(point, true), point, modifiers);
}

bool PortRoot::OnRightMouseDown(const SPoint& windowPoint, uint32_t modifiers) {
  CInvalidationScope scope(this);
  const SPoint point = RootPoint(windowPoint);
  if (!IsEnabled()) return false;
  if (Ctrl* capture = ActiveCapture())
    return capture->OnRightMouseDown(LocalPoint(capture, point), modifiers);
  return DispatchMouseEvent(CtrlEvent::kRightMouseDown, FindCtrlAt(point, true), point, modifiers);
}

bool PortRoot::OnRightMouseUp(const SPoint& windowPoint, uint32_t modifiers) {
  CInvalidationScope scope(this);
  const SPoint point = RootPoint(windowPoint);
  if (!IsEnabled()) return false;
  if (Ctrl* capture = ActiveCapture())
    return capture->OnRightMouseUp(LocalPoint(capture, point), modifiers);
  return DispatchMouseEvent(CtrlEvent::kRightMouseUp, FindCtrlAt(point, true), point, modifiers);
}

bool PortRoot::OnDoubleClick(const SPoint& windowPoint, uint32_t modifiers) {
  CInvalidationScope scope(this);
  const SPoint point = RootPoint(windowPoint);
  if (!IsEnabled()) return false;
  // Unlike the other mouse handlers, this one doesn't ask for a capturing control and goes
  // straight to the control under the pointer.
  return DispatchMouseEvent(CtrlEvent::kDoubleClick, FindCtrlAt(point, true), point, modifiers);
}

bool PortRoot::OnMouseWheel(const SPoint& windowPoint, float delta, uint32_t modifiers) {
  CInvalidationScope scope(this);
  const SPoint point = RootPoint(windowPoint);
  if (!IsEnabled()) return false;
  if (Ctrl* capture = ActiveCapture())
    return capture->OnMouseWheel(LocalPoint(capture, point), delta, modifiers);
  return WalkUp(FindCtrlAt(point, true), point,
                [delta, modifiers](Ctrl* ctrl, const SPoint& local) {
                  return ctrl->OnMouseWheel(local, delta, modifiers);
                });
}

bool PortRoot::TakesWindowKeys() {
  if (m_policy.windowKeys) return true;
  const Ctrl* focus = OwnFocus();
  // Without the windowKeys policy, keys are taken only while a control of this root has the focus
  // and asks for them; otherwise dispatch reports them as not handled.
  return focus != nullptr && focus->TakesEmbeddedKeys();
}

Ctrl* PortRoot::OwnFocus() {
  // The focus is one for the process; a control of another root's tree (another window, or
  // the editor beside a dialog) gets none of this root's keys.
  Ctrl* focus = GetFocusCtrl();
  return focus != nullptr && focus->GetRoot() == this ? focus : nullptr;
}

bool PortRoot::KeyDownToFocus(int32_t key, uint32_t modifiers) {
  // Starts at the focused control and climbs until one accepts the key. The root is left out, so
  // false tells the caller that no control below it wanted the key.
  for (Ctrl* ctrl = OwnFocus(); ctrl != nullptr && ctrl != this; ctrl = ctrl->GetParent()) {
    if (ctrl->OnKeyDown(key, modifiers)) return true;
  }
  return false;
}

bool PortRoot::OnKeyUp(int32_t key, uint32_t modifiers) {
  CInvalidationScope scope(this);
  // The walk must stop before the root: calling OnKeyUp on it would enter this same method again
  // without end.
  for (Ctrl* ctrl = OwnFocus(); ctrl != nullptr && ctrl != this; ctrl = ctrl->GetParent()) {
    if (ctrl->OnKeyUp(key, modifiers)) return true;
  }
  return false;
}

// --- the pointer ---

void PortRoot::PinPointer(bool pinX, bool pinY) {
  // Only stores the choice. It takes effect in PointerMoved, for a root with the pinnedPointer
  // policy while a control has the capture.
  g_pinX = pinX;
  g_pinY = pinY;
}

void PortRoot::HidePointer() {
  if (!m_policy.pinnedPointer || g_pointerHidden || m_port == nullptr) return;
  m_port->SetPointerHidden(true);
  g_pointerHidden = true;
}

void PortRoot::ShowHiddenCursor() {
  if (!m_policy.pinnedPointer || !g_pointerHidden) return;
  if (m_port != nullptr) m_port->SetPointerHidden(false);
  // Cleared even without a port, so a root that has lost its window doesn't block the next
  // HidePointer.
  g_pointerHidden = false;
}

void PortRoot::RecentrePointer() {
  if (!m_policy.pinnedPointer || m_port == nullptr) return;
  m_skipNextMove = true;
  int32_t x = 0;
  int32_t y = 0;
  // The current position is read first so that an unpinned axis keeps its value. With only x
  // pinned, a press at (100, 50) and the pointer at (130, 70), it moves to (100, 70).
  if (!m_port->PointerPosition(&x, &y)) return;
  if (g_pinX) x = m_pressPosition.x;
  if (g_pinY) y = m_pressPosition.y;
  m_port->WarpPointer(x, y);
}

bool PortRoot::GetPointerPosition(SPoint* point) {
  return m_port != nullptr && point != nullptr && m_port->PointerPosition(&point->x, &point->y);
}

void PortRoot::MovePointer(const SPoint& point) {
  if (m_policy.pinnedPointer && m_port != nullptr) m_port->WarpPointer(point.x, point.y);
}

}  // namespace VCtrl
