// ICtrlRoot: what a control tree shares under its root (the second base of every root
// control): the timers of all controls, the hovered and highlighted controls, the root panel,
// the background, the owner's user data, the animation flag. Timers live in a platform timer
// queue under integer ids that the root hands out; a tick looks its id up in the root's list
// before it touches anything, so a stale id is dropped. DirtyRectList collects the rectangles
// to repaint.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/core/critical_section.h"
#include "foundation/core/object.h"
#include "foundation/core/object_array.h"
#include "foundation/media/colour.h"
#include "foundation/media/geometry.h"
#include "gui/toolkit/ctrl.h"

namespace VFoundation {
class VImage;
class VXMLFile;
}  // namespace VFoundation

namespace platform::gui {
class Canvas;
class TimerQueue;
}  // namespace platform::gui

namespace VCtrl {

using VFoundation::SPoint;
using VFoundation::SRect;

class Ctrl;
class ICtrlDragSource;

// Up to 64 rectangles to repaint, in root coordinates, with their bounding rectangle.
struct DirtyRectList {
  static constexpr int32_t kMaxRects = 64;

  // Merges into the first entry it overlaps or touches; an equal entry changes nothing; a
  // full list collapses to the whole root. Zero-sized rectangles are ignored. Answers whether
  // the list changed.
  bool Add(int32_t x, int32_t y, int32_t width, int32_t height, int32_t rootWidth,
           int32_t rootHeight);
  // Appends without merging (at 64 entries only the bounding rectangle grows).
  void Append(const SRect& rect);
  void Clear();

  SRect bounds;
  int32_t count = 0;
  SRect rects[kMaxRects];
};

// The smallest rectangle holding both (negative sizes of the result become 0).
SRect UnionRects(const SRect& a, const SRect& b);

class ICtrlRoot {
 public:
  static constexpr uint32_t kAnimationTimerId = 10000;
  static constexpr int32_t kAnimationIntervalMs = 50;

  class TimerInfo : public VFoundation::VObject {
    VDECLARE_CLASS(TimerInfo)
    explicit TimerInfo(VFoundation::VClass* cls = nullptr);
    TimerInfo(const TimerInfo&) = delete;
    TimerInfo& operator=(const TimerInfo&) = delete;
    ~TimerInfo() override;
    // The last release of a record that is not pooled puts it into the timer pool.
    int32_t Release() override;
    virtual ICtrlRoot* GetRoot() const { return m_root; }

    uint32_t GetId() const { return m_id; }
    double GetInterval() const { return m_interval; }
    Ctrl* GetCtrl() const { return m_target; }
    void SetCtrl(Ctrl* target);
    // The id of the record's timer in the root's timer queue (0 while not started).
    uint32_t GetQueueId() const { return m_queueId; }
    // The period of the queue timer: the interval in seconds times 1000, truncated.
    int64_t IntervalMilliseconds() const;

    // A record from the pool (retained for the caller), else a new one.
    static TimerInfo* NewRecord();
    static void FinalizeClass();
    static int32_t PoolCount();

    uint32_t m_id;
    double m_interval;
    Ctrl* m_target;
    ICtrlRoot* m_root;
    bool m_pooled;
    uint32_t m_queueId;
  };

  ICtrlRoot();
  ICtrlRoot(const ICtrlRoot&) = delete;
  ICtrlRoot& operator=(const ICtrlRoot&) = delete;
  virtual ~ICtrlRoot();

  virtual Ctrl* GetRootCtrl() = 0;
  // One timer per (id, target): an existing one is removed first. Started now, or pending
  // until the next animation tick (only with a target and a non-zero id).
  virtual bool AddTimer(uint32_t id, int32_t intervalMs, Ctrl* target, bool startNow);
  virtual bool StartDrag(ICtrlDragSource* source, VFoundation::VObject* object);
  virtual bool IsDragging() { return false; }
  virtual uint32_t GetModifiers() = 0;
  // The deepest enabled control under the point (root coordinates).
  virtual Ctrl* FindCtrlAt(const SPoint& point, bool descendAll);
  virtual void SetBackgroundImage(VFoundation::VImage* image);
  virtual VFoundation::VImage* GetBackgroundImage() { return m_backgroundImage; }
  void SetUserData(uintptr_t data) { m_userData = data; }
  uintptr_t GetUserData() const { return m_userData; }
  bool SetAnimationEnabled(bool enabled) { return m_animationEnabled = enabled; }
  bool IsAnimationEnabled() const { return m_animationEnabled; }
  VFoundation::VObjectRef<TimerInfo> FindTimer(uint32_t id, Ctrl* target);
  // Clears the hover and highlighted controls and the capture and focus controls where they
  // are this control.
  virtual bool ForgetCtrl(Ctrl* ctrl);
  SPoint GetMousePosition(Ctrl* relativeTo);
  void SetMousePosition(const SPoint& point) { m_mousePosition = point; }
  // Starts the pending timers (at each animation tick).
  bool StartPendingTimers();
  virtual uintptr_t GetWindowHandle() { return m_window; }
  virtual uintptr_t SetWindowHandle(uintptr_t window) { return m_window = window; }
  virtual uintptr_t GetPreviousFocusWindow() { return m_previousFocusWindow; }
  virtual uintptr_t SetPreviousFocusWindow(uintptr_t window) {
    return m_previousFocusWindow = window;
  }
  void SetRootPanel(Ctrl* panel, Ctrl* placeAt);
  Ctrl* GetRootPanel() const { return m_rootPanel; }

  // --- the root control's timer machinery ---
  // Finds the record, stops its queue timer, clears its target and drops it; true.
  bool RemoveTimerRecord(uint32_t id, Ctrl* target);
  // One tick of the queue timer with that id (see the class comment). Answers whether it was
  // handled.
  bool TimerTick(uint32_t queueId);
  // Stops and drops every started record (the pending ones stay).
  void KillAllTimers();
  // Starts the root's own 50 ms animation timer (target: the root control).
  bool StartAnimationTimer();
  // The root's animation tick: posts "CtrlAnimate" (sender: the root control) and starts
  // the pending timers.
  virtual void AnimationTick();

  platform::gui::TimerQueue* GetTimerQueue() const { return m_timerQueue; }
  void SetTimerQueue(platform::gui::TimerQueue* queue) { m_timerQueue = queue; }
  int32_t GetTimerCount() const { return m_timers->Count(); }
  int32_t GetPendingTimerCount() const { return m_pendingTimers->Count(); }
  Ctrl* GetHoverCtrl() const { return m_hoverCtrl; }
  void SetHoverCtrl(Ctrl* ctrl) { m_hoverCtrl = ctrl; }
  Ctrl* GetHighlightedCtrl() const { return m_highlightedCtrl; }
  void SetHighlightedCtrl(Ctrl* ctrl) { m_highlightedCtrl = ctrl; }
  const VFoundation::VColour& GetBackgroundColour() const { return m_backgroundColour; }
  const VFoundation::VColour& GetFrameColour() const { return m_frameColour; }

  // --- input routing shared by the window roots ---
  // The control holding the capture, unless none does or the root itself does.
  Ctrl* ActiveCapture();
  // The root point in the control's own coordinates.
  static SPoint LocalPoint(Ctrl* ctrl, const SPoint& rootPoint);
  // Hands a mouse event of that kind (CtrlEvent 1 to 5) to the hit control and then up its
  // parents, stopping before the root, until one takes it; a taken press also gives the
  // focus. What nobody takes reaches the root's listener as an event of that kind (source:
  // the root). Answers whether a control took it.
  bool DispatchMouseEvent(int32_t kind, Ctrl* hit, const SPoint& rootPoint, uint32_t modifiers);
  // A press while a control holds the capture: its direct child under the point (or the
  // capturing control itself) gets it, in its own coordinates.
  static bool PressCaptured(Ctrl* capture, const SPoint& rootPoint, uint32_t modifiers);
  // The hit control becomes the hover control (leave to the old one, enter to the new one),
  // and the highlight follows it when its style has the "highlight" option.
  void UpdateHover(Ctrl* hit);
  // The window root's hover walk: from the hit control up its parents, stopping before the
  // root or at the hover control, the first control whose OnMouseEnter answers true becomes
  // the hover control; it is entered before the old one is left, and the highlight follows.
  // Answers whether the walk found a taker (or reached the hover control).
  bool WalkHover(Ctrl* hit);
  // The pointer is over nothing that takes it: the highlight goes off and the hover control
  // is left and cleared.
  void ClearHover();
  // --- shared by the window roots ---
  // Runs the timers that are due now.
  void RunDueTimers();
  // Forgets the child, removes it and repaints the root.
  bool RemoveRootChild(Ctrl* child);
  // Reads a skin document into the root under "rootPanel" (or writes the root into one),
  // after emptying the style registry and clearing the hover, highlight, focus and capture.
  bool LoadSkinDocument(VFoundation::VXMLFile* document);
  // Drops the observers of this root's "CtrlAnimate" and stops the animation timer.
  bool StopAnimationTimer();

  // The largest back buffer side; a larger root is clipped to it (with a log line).
  static constexpr int32_t kMaxBufferSide = 8192;
  // Makes the back buffer fit the root's size, recreating it when the root was resized;
  // answers false (and no buffer) for an empty root.
  bool FitBackBuffer(std::unique_ptr<platform::gui::Canvas>* buffer);
  // Calls call(ctrl, localPoint) from the control up its parents, stopping before the root,
  // until one answers true; answers whether one did.
  template <class Call>
  bool WalkUp(Ctrl* from, const SPoint& rootPoint, Call call);

 protected:
  // The highlight moves to the control when its style has the "highlight" option.
  void FollowHighlight(Ctrl* hit);
  // The root control's RemoveTimer, which the root classes route here.
  void StartQueueTimer(TimerInfo* record);

  uintptr_t m_userData;
  bool m_animationEnabled;
  VFoundation::VObjectArrayTmpl<TimerInfo>* m_timers;
  VFoundation::VCriticalSection* m_timerLock;
  uint32_t m_animationTimerId;
  VFoundation::VObjectArray* m_pendingTimers;
  VFoundation::VNotification* m_tickNotification = nullptr;  // AnimationTick's, made at the first
  Ctrl* m_highlightedCtrl;
  Ctrl* m_hoverCtrl;
  Ctrl* m_rootPanel;
  VFoundation::VColour m_backgroundColour;
  VFoundation::VColour m_frameColour;
  SPoint m_mousePosition;
  VFoundation::VObjectRef<VFoundation::VImage> m_backgroundImage;
  uintptr_t m_window;
  uintptr_t m_previousFocusWindow;
  platform::gui::TimerQueue* m_timerQueue;
  uint32_t m_nextQueueId;
  std::vector<uint32_t> m_due;
};

template <class Call>
bool ICtrlRoot::WalkUp(Ctrl* from, const SPoint& rootPoint, Call call) {
  Ctrl* root = GetRootCtrl();
  for (Ctrl* ctrl = from; ctrl != nullptr && ctrl != root;) {
    // The parent is taken first: a handler may remove its own control.
    VFoundation::VObjectRef<Ctrl> hold(ctrl);
    if (call(ctrl, LocalPoint(ctrl, rootPoint))) return true;
    ctrl = ctrl->GetParent();
  }
  return false;
}

}  // namespace VCtrl
