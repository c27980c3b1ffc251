/*
 * Implements a root without a window, driven entirely by the test: time moves only in Advance,
 * input comes in through MouseDown, MouseUp and KeyDown, and drawing happens only in Paint.
 * Invalidation merely adds to m_dirty, which Paint works through and empties. Both mouse calls
 * share RouteMouse and differ in the handler they call, the event type and whether a taken press
 * sets the focus.
 */
#include "gui/toolkit/test_root.h"

namespace toolkittest {

TestRoot::TestRoot(int32_t width, int32_t height)
    : m_queue([this] { return m_now; }),
      m_canvas(platform::gui::Canvas::CreateImage(width, height, false)),
      m_context(new VCtrl::GraphicsContext()) {
  m_due.reserve(64);
  SetTimerQueue(&m_queue);
  SetRect(0, 0, width, height);
}

TestRoot::~TestRoot() {
  // Timers and children go while the queue and the dirty list still exist, since members are
  // destroyed only after this body. The context is reference counted and has to be released by
  // hand.
  KillAllTimers();
  SetRootPanel(nullptr, nullptr);
  RemoveAllChildren();
  m_context->Release();
}

void TestRoot::InvalidateRect(int32_t x, int32_t y, int32_t width, int32_t height, VCtrl::Ctrl*) {
  m_dirty.Add(x, y, width, height, m_width, m_height);
}

bool TestRoot::AddTimer(uint32_t timerId, int32_t intervalMs, VCtrl::Ctrl* target) {
  // A null target stands for the root itself. RemoveTimer makes the same substitution, so a timer
  // added with null can be removed with null.
  return VCtrl::ICtrlRoot::AddTimer(timerId, intervalMs, target ? target : this, false);
}

bool TestRoot::RemoveTimer(uint32_t timerId, VCtrl::Ctrl* target) {
  return RemoveTimerRecord(timerId, target ? target : this);
}

void TestRoot::Advance(int64_t milliseconds) {
  // Single steps let each callback see Now() at the millisecond its timer was collected. m_due is
  // reused by each step, so a callback must not call Advance. Zero or less does nothing.
  for (int64_t i = 0; i < milliseconds; ++i) {
    ++m_now;
    m_queue.CollectDue(&m_due);
    for (uint32_t id : m_due) TimerTick(id);
  }
}

template <class Call>
bool TestRoot::RouteMouse(int32_t x, int32_t y, int32_t eventType, uint32_t modifiers, bool focus,
                          Call call) {
  SetMousePosition(VCtrl::SPoint(x, y));
  if (VCtrl::Ctrl* capture = GetCaptureCtrl()) {
    const VCtrl::SPoint origin = capture->GetAbsolutePosition();
    // The capturing control's answer is final: no walk up to parents, no change of focus, no
    // listener.
    return call(capture, VCtrl::SPoint(x - origin.x, y - origin.y));
  }
  for (VCtrl::Ctrl* ctrl = FindCtrlAt(VCtrl::SPoint(x, y), false); ctrl && ctrl != this;
       ctrl = ctrl->GetParent()) {
    // Worked out anew for each ancestor, as each has its own origin: (15, 15) on a control at (10,
    // 10) arrives as (5, 5).
    const VCtrl::SPoint origin = ctrl->GetAbsolutePosition();
    if (call(ctrl, VCtrl::SPoint(x - origin.x, y - origin.y))) {
      if (focus) SetFocusCtrl(ctrl);
      return true;
    }
  }
  if (VCtrl::ICtrlListener* listener = GetListener()) {
    VCtrl::CtrlEvent* event = VCtrl::CtrlEvent::GetSharedEvent(this, eventType, modifiers);
    // The listener gets root coordinates, and the result stays false whatever it does with the
    // event.
    event->SetPoint(VCtrl::SPoint(x, y));
    listener->OnCtrlEvent(event);
  }
  return false;
}

bool TestRoot::MouseDown(int32_t x, int32_t y, uint32_t modifiers) {
  return RouteMouse(x, y, VCtrl::CtrlEvent::kMouseDown, modifiers, true,
                    [modifiers](VCtrl::Ctrl* ctrl, const VCtrl::SPoint& point) {
                      return ctrl->OnMouseDown(point, modifiers);
                    });
}

bool TestRoot::MouseUp(int32_t x, int32_t y, uint32_t modifiers) {
  return RouteMouse(x, y, VCtrl::CtrlEvent::kMouseUp, modifiers, false,
                    [modifiers](VCtrl::Ctrl* ctrl, const VCtrl::SPoint& point) {
                      return ctrl->OnMouseUp(point, modifiers);
                    });
}

bool TestRoot::KeyDown(int32_t key, uint32_t modifiers) {
  // Starts at the focus control and climbs towards the root. Without a focus control the answer is
  // false at once, and the listener is not told of untaken keys.
  for (VCtrl::Ctrl* ctrl = GetFocusCtrl(); ctrl && ctrl != this; ctrl = ctrl->GetParent()) {
    if (ctrl->OnKeyDown(key, modifiers)) return true;
  }
  return false;
}

void TestRoot::Paint(bool all) {
  m_context->SetDC(0, m_canvas.get());
  if (all) {
    // Replaces the collected rectangles with a single one, so that nothing is painted twice.
    m_dirty.Clear();
    m_dirty.Append(VCtrl::SRect(0, 0, m_width, m_height));
  }
  for (int32_t i = 0; i < m_dirty.count; ++i) {
    const VCtrl::SRect& rect = m_dirty.rects[i];
    m_context->SetOrigin(VCtrl::SPoint(0, 0));
    m_context->SetUpdateRect(rect);
    m_context->SetLocalDirtyRect(rect);
    // Saved before clipping and restored after drawing, so one rectangle's clip does not narrow
    // the next.
    m_context->Save();
    m_context->ClipRect(rect.x, rect.y, rect.width, rect.height);
    m_context->FillRect(rect, GetBackgroundColour());
    Draw(m_context);
    m_context->Restore();
  }
  m_dirty.Clear();
  m_context->ReleaseDC();
}

}  // namespace toolkittest
