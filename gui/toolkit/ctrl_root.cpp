/*
 * Serves a tree of controls from its root: collects dirty rectangles, runs timers, routes the
 * mouse and tracks hover, highlight, focus and capture. A timer record joins m_timers in AddTimer
 * and is started in the timer queue at once or by a later animation tick; RunDueTimers hands due
 * queue ids to TimerTick, which calls the target control. Finished records go to a pool shared by
 * all roots. A mouse event climbs from the control that was hit until one takes it, else the
 * root's listener hears of it. Controls that leave the tree must pass through ForgetCtrl, as
 * several members and statics point at them.
 */
#include "gui/toolkit/ctrl_root.h"

#include <algorithm>

#include "foundation/containers/notification.h"
#include "foundation/core/log.h"
#include "foundation/core/xml_file.h"
#include "foundation/media/image.h"
#include "gui/toolkit/ctrl.h"
#include "gui/toolkit/ctrl_style.h"
#include "platform/gui/canvas.h"
#include "platform/gui/timer_queue.h"

namespace VCtrl {

// --- DirtyRectList ---

SRect UnionRects(const SRect& a, const SRect& b) {
  // The smallest rectangle around both, gaps included: (0, 0, 10, 10) and (20, 5, 10, 10) give (0,
  // 0, 30, 15).
  const int32_t left = std::min(a.x, b.x);
  const int32_t top = std::min(a.y, b.y);
  const int32_t width = std::max(a.Right(), b.Right()) - left;
  const int32_t height = std::max(a.Bottom(), b.Bottom()) - top;
  return SRect(left, top, std::max(width, 0), std::max(height, 0));
}

// Answers whether the list changed, so an empty rectangle or an exact repeat gives false. Each new
// rectangle is merged into the first entry it meets; entries that come to overlap through such
// growth are not merged with each other.
bool DirtyRectList::Add(int32_t x, int32_t y, int32_t width, int32_t height, int32_t rootWidth,
                        int32_t rootHeight) {
  if (width == 0 || height == 0) return false;
  const SRect rect(x, y, width, height);
  // A full list collapses into one rectangle covering the whole root. This costs some extra
  // painting but loses no area, and later additions inside the root merge into that entry.
  if (count >= kMaxRects) {
    rects[0] = SRect(0, 0, rootWidth, rootHeight);
    bounds = rects[0];
    count = 1;
    return true;
  }
  if (count == 0) {
    rects[0] = rect;
    bounds = rect;
    count = 1;
    return true;
  }
  for (int32_t i = 0; i < count; ++i) {
    SRect& entry = rects[i];
    if (entry == rect) return false;
    // The comparisons are strict, so rectangles that only touch are merged: (0, 0, 10, 10) and
    // (10, 0, 5, 10) become (0, 0, 15, 10).
    const bool apart = entry.x > rect.Right() || rect.x > entry.Right() ||
                       entry.y > rect.Bottom() || rect.y > entry.Bottom();
    if (!apart) {
      entry = UnionRects(entry, rect);
      bounds = UnionRects(bounds, entry);
      return true;
    }
  }
  rects[count++] = rect;
  bounds = UnionRects(bounds, rect);
  return true;
}

// Stores the rectangle without merging. When the list is full only the bounds grow, so bounds may
// cover more than the entries do.
void DirtyRectList::Append(const SRect& rect) {
  bounds = count == 0 ? rect : UnionRects(bounds, rect);
  if (count < kMaxRects) rects[count++] = rect;
}

void DirtyRectList::Clear() {
  count = 0;
  bounds = SRect();
}

// --- TimerInfo ---

namespace {
// Spare records for all roots, created when the first record is given back.
VFoundation::VObjectArray* g_timerPool = nullptr;
}  // namespace

VIMPLEMENT_CLASS_GETTER(ICtrlRoot::TimerInfo, "TimerInfo", VFoundation::VObject, nullptr,
                        &ICtrlRoot::TimerInfo::FinalizeClass)
VFoundation::VObject* ICtrlRoot::TimerInfo::Create() { return NewRecord(); }

ICtrlRoot::TimerInfo::TimerInfo(VFoundation::VClass* cls)
    : VFoundation::VObject(cls ? cls : GetClass()),
      m_id(0),
      m_interval(0.0),
      m_target(nullptr),
      m_root(nullptr),
      m_pooled(false),
      m_queueId(0) {}

ICtrlRoot::TimerInfo::~TimerInfo() {
  if (m_target) m_target->Release();
}

// The last release does not destroy the record. It drops its target and root, the pool takes a
// reference, and the base Release below gives up the caller's. m_pooled is set first, so a later
// last release, when the pool itself lets go, really destroys it.
int32_t ICtrlRoot::TimerInfo::Release() {
  if (!m_pooled && (GetRetainCount() & 0x3fffffff) == 1) {
    m_pooled = true;
    SetCtrl(nullptr);
    m_root = nullptr;
    m_queueId = 0;
    if (g_timerPool == nullptr) g_timerPool = new VFoundation::VObjectArray();
    g_timerPool->AddObject(this);
  }
  return VFoundation::VObject::Release();
}

void ICtrlRoot::TimerInfo::SetCtrl(Ctrl* target) {
  if (target) target->Retain();
  if (m_target) m_target->Release();
  m_target = target;
}

int64_t ICtrlRoot::TimerInfo::IntervalMilliseconds() const {
  return static_cast<int64_t>(m_interval * 1000.0);
}

ICtrlRoot::TimerInfo* ICtrlRoot::TimerInfo::NewRecord() {
  if (g_timerPool != nullptr && g_timerPool->Count() > 0) {
    auto* record = static_cast<TimerInfo*>(g_timerPool->ObjectAtIndex(g_timerPool->Count() - 1));
    // Retained before it leaves the pool, whose reference would otherwise be the last one. The
    // record still carries its old id and interval, which AddTimer overwrites.
    record->Retain();
    g_timerPool->RemoveObjectAtIndex(g_timerPool->Count() - 1);
    record->m_pooled = false;
    return record;
  }
  return new TimerInfo();
}

void ICtrlRoot::TimerInfo::FinalizeClass() {
  VFoundation::VObjectArray* pool = g_timerPool;
  // The global is cleared before the pool is emptied. Its records are still marked as pooled, so
  // their release destroys them instead of putting them back.
  g_timerPool = nullptr;
  if (pool != nullptr) {
    pool->RemoveAllObjects();
    pool->Release();
  }
}

int32_t ICtrlRoot::TimerInfo::PoolCount() { return g_timerPool ? g_timerPool->Count() : 0; }

// --- ICtrlRoot ---

ICtrlRoot::ICtrlRoot()
    : m_userData(0),
      m_animationEnabled(true),
      m_timers(new VFoundation::VObjectArrayTmpl<TimerInfo>()),
      m_timerLock(new VFoundation::VCriticalSection()),
      m_animationTimerId(kAnimationTimerId),
      m_pendingTimers(VFoundation::VObjectArray::NewArray()),
      m_highlightedCtrl(nullptr),
      m_hoverCtrl(nullptr),
      m_rootPanel(nullptr),
      m_backgroundColour(255, 255, 255, 255),
      m_frameColour(0, 0, 0, 255),
      m_window(0),
      m_previousFocusWindow(0),
      m_timerQueue(nullptr),
      m_nextQueueId(1) {}

ICtrlRoot::~ICtrlRoot() {
  if (m_rootPanel) m_rootPanel->Release();
  m_pendingTimers->Release();
  m_timers->Release();
  m_timerLock->Release();
  if (m_tickNotification != nullptr) m_tickNotification->Release();
}

void ICtrlRoot::StartQueueTimer(TimerInfo* record) {
  if (m_timerQueue == nullptr) return;
  // Queue ids are the root's own and separate from the timer's id, which several controls may
  // share. 0 means "not started", so the counter skips it when it wraps round.
  if (record->m_queueId == 0) {
    record->m_queueId = m_nextQueueId++;
    if (m_nextQueueId == 0) m_nextQueueId = 1;
  }
  m_timerQueue->Start(record->m_queueId, record->IntervalMilliseconds());
}

bool ICtrlRoot::AddTimer(uint32_t id, int32_t intervalMs, Ctrl* target, bool startNow) {
  if (target == nullptr) return false;
  // One control has at most one timer per id: asking again replaces the earlier one.
  if (FindTimer(id, target).Get() != nullptr) GetRootCtrl()->RemoveTimer(id, target);
  VFoundation::VScopedLock hold(m_timerLock);
  TimerInfo* record = TimerInfo::NewRecord();
  record->SetCtrl(target);
  record->m_id = id;
  // Kept in seconds and turned back for the queue: 250 becomes 0.25 and IntervalMilliseconds gives
  // 250 again.
  record->m_interval = intervalMs / 1000.0;
  record->m_root = this;
  record->m_queueId = 0;
  if (startNow) {
    StartQueueTimer(record);
  } else if (id != 0) {
    // A waiting record is on both lists, so FindTimer sees it before it runs. StartPendingTimers,
    // called from the animation tick, starts it.
    VFoundation::VScopedLock pending(m_pendingTimers->GetLock());
    m_pendingTimers->AddObject(record);
  }
  m_timers->AddObject(record);
  record->Release();
  return true;
}

bool ICtrlRoot::StartDrag(ICtrlDragSource*, VFoundation::VObject*) { return false; }

// The returned reference keeps the record alive after the lock is left, even if it is taken off
// the list meanwhile.
VFoundation::VObjectRef<ICtrlRoot::TimerInfo> ICtrlRoot::FindTimer(uint32_t id, Ctrl* target) {
  VFoundation::VObjectRef<TimerInfo> found;
  if (target == nullptr) return found;
  VFoundation::VScopedLock hold(m_timerLock);
  for (int32_t i = 0; i < m_timers->Count(); ++i) {
    auto* record = static_cast<TimerInfo*>(m_timers->VObjectContainer::ObjectAtIndex(i));
    if (record != nullptr && record->m_target == target && record->m_id == id) {
      found = record;
      break;
    }
  }
  return found;
}

bool ICtrlRoot::RemoveTimerRecord(uint32_t id, Ctrl* target) {
  VFoundation::VObjectRef<TimerInfo> record = FindTimer(id, target);
  VFoundation::VScopedLock hold(m_timerLock);
  if (record.Get() != nullptr) {
    if (m_timerQueue != nullptr && record->m_queueId != 0) m_timerQueue->Kill(record->m_queueId);
    // The target is dropped at once, because the pending list or a running tick may still hold the
    // record and would keep the control alive. The answer is true even when no such timer exists.
    record->SetCtrl(nullptr);
    m_timers->VObjectContainer::RemoveObject(record.Get());
  }
  return true;
}

// False has the queue timer killed at the end, so a busy lock must answer true: the timer then
// gets another chance at its next tick.
bool ICtrlRoot::TimerTick(uint32_t queueId) {
  bool handled = false;
  bool found = false;
  if (!m_timerLock->TryEnter(0)) return true;  // busy: skip this tick
  try {
    for (int32_t i = 0; i < m_timers->Count(); ++i) {
      auto* entry = static_cast<TimerInfo*>(m_timers->VObjectContainer::ObjectAtIndex(i));
      if (entry == nullptr || entry->m_queueId != queueId) continue;
      found = true;
      // OnTimer may remove its own timer, which takes away the list's reference; these references
      // keep record and control alive until the call is over.
      VFoundation::VObjectRef<TimerInfo> record(entry);
      if (record->m_id == m_animationTimerId && record->m_target == GetRootCtrl()) {
        AnimationTick();
        handled = true;
      } else if (record->m_target != nullptr) {
        // Set before the call, so a control that throws keeps its timer. A control ends its timer
        // by answering false from OnTimer.
        handled = true;
        VFoundation::VObjectRef<Ctrl> target(record->m_target);
        if (!target->OnTimer(record->m_id)) GetRootCtrl()->RemoveTimer(record->m_id, target);
      } else {
        // A record without a target has nobody to call. It leaves the list, and as handled stays
        // false its queue timer is killed too.
        m_timers->VObjectContainer::RemoveObjectAtIndex(i);
      }
      // Stopping here is needed, not just quicker: the handler may have changed the list, so the
      // index is no longer reliable.
      break;
    }
  } catch (...) {
    VFoundation::VLog::Printf("TIMER Exception: timerID: %i\n", static_cast<int>(queueId));
  }
  m_timerLock->Leave();
  if (!found)
    VFoundation::VLog::Printf("TIMER NOT FOUND: timerID: %i\n", static_cast<int>(queueId));
  if (!handled && m_timerQueue != nullptr) m_timerQueue->Kill(queueId);
  return handled;
}

void ICtrlRoot::KillAllTimers() {
  VFoundation::VScopedLock hold(m_timers->GetLock());
  for (int32_t i = 0; i < m_timers->Count(); ++i) {
    auto* record = static_cast<TimerInfo*>(m_timers->VObjectContainer::ObjectAtIndex(i));
    if (record != nullptr && m_timerQueue != nullptr && record->m_queueId != 0) {
      m_timerQueue->Kill(record->m_queueId);
    }
  }
  m_timers->RemoveAllObjects();
}

bool ICtrlRoot::StartPendingTimers() {
  VFoundation::VScopedLock hold(m_pendingTimers->GetLock());
  for (int32_t i = 0; i < m_pendingTimers->Count(); ++i) {
    auto* record = static_cast<TimerInfo*>(m_pendingTimers->ObjectAtIndex(i));
    if (record == nullptr) continue;
    StartQueueTimer(record);
    // Records from AddTimer are already listed; adding one again would leave a second entry after
    // its removal.
    if (!m_timers->ContainsObject(record)) m_timers->AddObject(record);
  }
  m_pendingTimers->RemoveAllObjects();
  return true;
}

bool ICtrlRoot::StartAnimationTimer() {
  return AddTimer(m_animationTimerId, kAnimationIntervalMs, GetRootCtrl(), true);
}

void ICtrlRoot::AnimationTick() {
  // The root's own notification, made at its first tick and gone with the root: one shared by
  // every root would outlive them all, naming a root control that no longer exists.
  if (m_tickNotification == nullptr) {
    m_tickNotification = new VFoundation::VNotification("CtrlAnimate", nullptr);
  }
  // Observers are matched by root control, so the notification must name the present one before it
  // is posted.
  if (m_tickNotification->GetObject() != GetRootCtrl())
    m_tickNotification->SetObject(GetRootCtrl());
  VFoundation::VNotificationCenter::DefaultCenter()->PostNotification(m_tickNotification);
  StartPendingTimers();
}

// Walks down one level at a time, turning the point into each control's own coordinates. With the
// root at (0, 0) and a child at (30, 10), the point (50, 40) is searched as (20, 30) inside the
// child. A disabled child ends the walk and its parent is the answer; where nothing is hit the
// root itself is returned.
Ctrl* ICtrlRoot::FindCtrlAt(const SPoint& where, bool descendAll) {
  Ctrl* current = GetRootCtrl();
  if (current->GetChildCount() == 0) return current;
  SPoint point = where;
  while (true) {
    point.x -= current->GetX();
    point.y -= current->GetY();
    Ctrl* child = current->FindChildAt(point);
    if (child == nullptr || !child->IsEnabled()) break;
    if (!descendAll && !current->AcceptsChildHit(child)) break;
    current = child;
    if (current->GetChildCount() == 0) break;
  }
  return current;
}

void ICtrlRoot::SetBackgroundImage(VFoundation::VImage* image) { m_backgroundImage = image; }

// Clears the pointers without calling the control's leave or highlight handlers, as it may already
// be on its way out.
bool ICtrlRoot::ForgetCtrl(Ctrl* ctrl) {
  if (m_hoverCtrl == ctrl) m_hoverCtrl = nullptr;
  if (m_highlightedCtrl == ctrl) m_highlightedCtrl = nullptr;
  if (Ctrl::GetCaptureCtrl() == ctrl) Ctrl::SetCaptureCtrl(nullptr);
  if (Ctrl::GetFocusCtrl() == ctrl) Ctrl::SetFocusCtrl(nullptr);
  return true;
}

// Capture by the root counts as none, since the root gets the events anyway.
Ctrl* ICtrlRoot::ActiveCapture() {
  Ctrl* capture = Ctrl::GetCaptureCtrl();
  return capture == GetRootCtrl() ? nullptr : capture;
}

SPoint ICtrlRoot::LocalPoint(Ctrl* ctrl, const SPoint& rootPoint) {
  const SPoint origin = ctrl->GetAbsolutePosition();
  return SPoint(rootPoint.x - origin.x, rootPoint.y - origin.y);
}

void ICtrlRoot::RunDueTimers() {
  if (m_timerQueue == nullptr) return;
  m_timerQueue->CollectDue(&m_due);
  for (uint32_t id : m_due) TimerTick(id);
}

bool ICtrlRoot::RemoveRootChild(Ctrl* child) {
  Ctrl* root = GetRootCtrl();
  ForgetCtrl(child);
  // The qualified call goes to the base version directly; an override that itself came here would
  // otherwise recurse.
  const bool removed = root->Ctrl::RemoveChild(child);
  root->Invalidate();
  return removed;
}

bool ICtrlRoot::LoadSkinDocument(VFoundation::VXMLFile* document) {
  // Old styles and every pointer to a control are dropped before the document is read into the
  // root, so none of them still names a control that the load replaces.
  CtrlStyle::ClearRegistry();
  SetHighlightedCtrl(nullptr);
  SetHoverCtrl(nullptr);
  Ctrl::SetFocusCtrl(nullptr);
  Ctrl::SetCaptureCtrl(nullptr);
  document->SerializeObject("rootPanel", GetRootCtrl());
  return true;
}

bool ICtrlRoot::StopAnimationTimer() {
  VFoundation::VNotificationCenter::DefaultCenter()->RemoveAllObservers("CtrlAnimate",
                                                                        GetRootCtrl());
  return RemoveTimerRecord(m_animationTimerId, GetRootCtrl());
}

bool ICtrlRoot::FitBackBuffer(std::unique_ptr<platform::gui::Canvas>* buffer) {
  Ctrl* root = GetRootCtrl();
  // The side is capped before the comparison, so an oversized root keeps its clipped buffer
  // instead of getting a new one at each call, and the message is logged only on creation.
  const int32_t width = std::min(root->GetWidth(), kMaxBufferSide);
  const int32_t height = std::min(root->GetHeight(), kMaxBufferSide);
  if (*buffer != nullptr && ((*buffer)->Width() != width || (*buffer)->Height() != height))
    buffer->reset();
  if (*buffer == nullptr && width > 0 && height > 0) {
    if (width < root->GetWidth() || height < root->GetHeight()) {
      VFoundation::VLog::Printf(
          "%s: a root of %i x %i is clipped to %i x %i\n", root->GetObjectClass()->GetName(),
          static_cast<int>(root->GetWidth()), static_cast<int>(root->GetHeight()),
          static_cast<int>(width), static_cast<int>(height));
    }
    *buffer = platform::gui::Canvas::CreateImage(width, height, false);
  }
  // False when the root has no area or the canvas could not be made, so callers must check before
  // painting.
  return *buffer != nullptr;
}

// Looks just one level down: a direct child of the capturing control gets the press in its own
// coordinates, otherwise the capturing control does.
bool ICtrlRoot::PressCaptured(Ctrl* capture, const SPoint& rootPoint, uint32_t modifiers) {
  const SPoint local = LocalPoint(capture, rootPoint);
  if (Ctrl* child = capture->FindChildAt(local))
    return child->OnMouseDown(SPoint(local.x - child->GetX(), local.y - child->GetY()), modifiers);
  return capture->OnMouseDown(local, modifiers);
}

void ICtrlRoot::UpdateHover(Ctrl* hit) {
  if (hit == m_hoverCtrl) return;
  if (Ctrl* old = m_hoverCtrl) old->OnMouseLeave();
  if (hit != nullptr) hit->OnMouseEnter();
  m_hoverCtrl = hit;
  FollowHighlight(hit);
}

// Climbs from the hit control to just below the root, and the first one that accepts the entry
// becomes the hover control. Meeting the present hover control first means nothing changed. If
// nobody accepts, the old hover stays and the answer is false, which leaves clearing it to the
// caller.
bool ICtrlRoot::WalkHover(Ctrl* hit) {
  Ctrl* root = GetRootCtrl();
  for (Ctrl* ctrl = hit; ctrl != nullptr && ctrl != root; ctrl = ctrl->GetParent()) {
    if (ctrl == m_hoverCtrl) return true;
    VFoundation::VObjectRef<Ctrl> hold(ctrl);
    if (!ctrl->OnMouseEnter()) continue;
    VFoundation::VObjectRef<Ctrl> old(m_hoverCtrl);
    m_hoverCtrl = ctrl;
    if (old.Get() != nullptr) old->OnMouseLeave();
    FollowHighlight(ctrl);
    return true;
  }
  return false;
}

void ICtrlRoot::ClearHover() {
  if (Ctrl* old = m_highlightedCtrl) {
    // Cleared before the handler runs, so calls made from inside it no longer find the old
    // control. The hover below follows the same order.
    m_highlightedCtrl = nullptr;
    old->SetHighlighted(false);
  }
  VFoundation::VObjectRef<Ctrl> old(m_hoverCtrl);
  m_hoverCtrl = nullptr;
  if (old.Get() != nullptr) old->OnMouseLeave();
}

void ICtrlRoot::FollowHighlight(Ctrl* hit) {
  if (m_highlightedCtrl == hit) return;
  if (Ctrl* old = m_highlightedCtrl) {
    m_highlightedCtrl = nullptr;
    old->SetHighlighted(false);
  }
  // A control without kOptHighlight still ends the previous highlight; afterwards none is
  // highlighted.
  if (hit != nullptr && hit->GetStyle() != nullptr &&
      hit->GetStyle()->HasOption(CtrlStyle::kOptHighlight)) {
    m_highlightedCtrl = hit;
    hit->SetHighlighted(true);
  }
}

bool ICtrlRoot::DispatchMouseEvent(int32_t kind, Ctrl* hit, const SPoint& rootPoint,
                                   uint32_t modifiers) {
  // A press gives the focus to the control that took it, unless its handler gave the focus
  // elsewhere (to a pop-up it opened, which takes the keys).
  const Ctrl* focusBefore = Ctrl::GetFocusCtrl();
  const bool taken = WalkUp(hit, rootPoint, [&](Ctrl* ctrl, const SPoint& local) {
    bool answer = false;
    switch (kind) {
      case CtrlEvent::kMouseDown:
        answer = ctrl->OnMouseDown(local, modifiers);
        break;
      case CtrlEvent::kMouseUp:
        answer = ctrl->OnMouseUp(local, modifiers);
        break;
      case CtrlEvent::kDoubleClick:
        answer = ctrl->OnDoubleClick(local, modifiers);
        break;
      case CtrlEvent::kRightMouseDown:
        answer = ctrl->OnRightMouseDown(local, modifiers);
        break;
      case CtrlEvent::kRightMouseUp:
        answer = ctrl->OnRightMouseUp(local, modifiers);
        break;
      default:
        break;
    }
    if (answer && kind == CtrlEvent::kMouseDown && Ctrl::GetFocusCtrl() == focusBefore) {
      Ctrl::SetFocusCtrl(ctrl);
    }
    return answer;
  });
  if (taken) return true;
  Ctrl* root = GetRootCtrl();
  // The listener hears the event in root coordinates, yet the answer stays false because no
  // control took it.
  if (ICtrlListener* listener = root->GetListener()) {
    CtrlEvent* event = CtrlEvent::GetSharedEvent(root, kind, modifiers);
    event->SetPoint(rootPoint);
    listener->OnCtrlEvent(event);
  }
  return false;
}

SPoint ICtrlRoot::GetMousePosition(Ctrl* relativeTo) {
  SPoint point = m_mousePosition;
  if (relativeTo != nullptr) {
    const SPoint absolute = relativeTo->GetAbsolutePosition();
    point.x -= absolute.x;
    point.y -= absolute.y;
  }
  return point;
}

void ICtrlRoot::SetRootPanel(Ctrl* panel, Ctrl* placeAt) {
  Ctrl* root = GetRootCtrl();
  if (m_rootPanel != nullptr) {
    Ctrl* old = m_rootPanel;
    // Cleared before the removal, so code reached from it no longer finds the old panel here. The
    // release gives back the reference taken when that panel was set.
    m_rootPanel = nullptr;
    root->RemoveChild(old);
    old->SetParent(nullptr);
    old->Release();
  }
  m_rootPanel = panel;
  if (panel != nullptr) {
    // The offset is added to the position the panel already has: a panel at (5, 5) placed at a
    // control at (100, 50) ends at (105, 55).
    if (placeAt != nullptr) panel->MoveByPoint(placeAt->GetAbsolutePosition());
    panel->SetZOrder(20);
    panel->Retain();
    panel->SetParent(root);
  }
  root->Invalidate();
}

}  // namespace VCtrl
