/*
 * Checks the root control's shared services: timers, dirty rectangles, hit testing, animation
 * notifications and the root panel. Time comes from the test root's own queue, so Advance moves it
 * by exact milliseconds and the tick counts are exact. Timers added through a control stay dormant
 * until an animation tick, which comes every 50 ms, starts them. For that reason most timer tests
 * start the animation timer and allow 50 ms before they count.
 */
#include "gui/toolkit/ctrl_root.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "dsp/harness/allocation_counter.h"
#include "foundation/containers/notification.h"
#include "foundation/core/log.h"
#include "gui/toolkit/ctrl.h"
#include "gui/toolkit/test_root.h"
#include "gui/toolkit/toolkit_library.h"
#include "gui/toolkit/toolkit_test_support.h"
#include "platform/gui/timer_queue.h"

namespace {

using toolkittest::TestRoot;
using VCtrl::Ctrl;
using VCtrl::DirtyRectList;
using VCtrl::SPoint;
using VCtrl::SRect;

// Counts its ticks; stops after `ticks` when that is not negative; may invalidate itself.
class TickingCtrl : public Ctrl {
 public:
  explicit TickingCtrl(int ticks = -1, bool invalidate = false)
      : m_stopAfter(ticks), m_invalidate(invalidate) {
    m_ids.reserve(2048);  // the record of ticks must not allocate while they are counted
  }
  bool OnTimer(uint32_t timerId) override {
    // The tick is recorded before the limit is compared, so it counts itself. With a limit of 2
    // the first tick answers true (1 < 2) and the second false, which ends the timer.
    m_ids.push_back(timerId);
    if (m_invalidate) Invalidate();
    return m_stopAfter < 0 || static_cast<int>(m_ids.size()) < m_stopAfter;
  }
  int m_stopAfter;
  bool m_invalidate;
  std::vector<uint32_t> m_ids;
};

// Puts a new control under a parent and gives up the creating reference. The returned pointer is
// borrowed and stays valid while the parent keeps the child. The template keeps the derived type,
// so callers can read m_ids without a cast.
template <class T>
T* Add(Ctrl* parent, T* ctrl, const SRect& rect) {
  ctrl->Create(0, rect, parent, nullptr);
  ctrl->Release();
  return ctrl;
}

// The tests make their roots as locals, so these are destroyed before TearDown shuts the library
// down.
class RootTest : public ::testing::Test {
 protected:
  void SetUp() override { VCtrl::InitializeLibrary(); }
  void TearDown() override { VCtrl::UninitializeLibrary(); }
};

TEST_F(RootTest, ControlTimersWaitForTheNextAnimationTick) {
  TestRoot root(200, 200);
  auto* ctrl = Add(&root, new TickingCtrl(), SRect(0, 0, 10, 10));
  // A null target means the control itself, whose OnTimer then receives id 7.
  EXPECT_TRUE(ctrl->AddTimer(7, 20, nullptr));
  root.Advance(200);
  EXPECT_TRUE(ctrl->m_ids.empty());  // no animation timer: never starts
  ASSERT_TRUE(root.StartAnimationTimer());
  // One millisecond short of the 50 ms animation tick, so the control's timer is still waiting.
  root.Advance(49);
  EXPECT_TRUE(ctrl->m_ids.empty());
  root.Advance(1);   // the animation tick starts it
  root.Advance(20);  // and it runs
  EXPECT_EQ(ctrl->m_ids, std::vector<uint32_t>{7});
}

TEST_F(RootTest, OneTimerPerIdAndTargetAndAFalseTickEndsIt) {
  TestRoot root(200, 200);
  root.StartAnimationTimer();
  auto* a = Add(&root, new TickingCtrl(2), SRect(0, 0, 10, 10));
  auto* b = Add(&root, new TickingCtrl(), SRect(0, 0, 10, 10));
  a->AddTimer(1, 10, nullptr);
  a->AddTimer(1, 30, nullptr);         // replaces the first
  b->AddTimer(1, 10, nullptr);         // the same id on another target
  EXPECT_EQ(root.GetTimerCount(), 3);  // the animation timer and two
  EXPECT_NE(root.FindTimer(1, a).Get(), root.FindTimer(1, b).Get());
  // The first 50 ms bring the animation tick that starts both timers. In the 200 ms left, b ticks
  // every 10 ms, 20 times, while a ticks at 30 and 60 ms and then stops itself.
  root.Advance(50 + 200);
  EXPECT_EQ(a->m_ids.size(), 2u);  // the second tick answered false
  EXPECT_EQ(root.FindTimer(1, a).Get(), nullptr);
  EXPECT_EQ(b->m_ids.size(), 20u);
}

// An interval is held in seconds and cut back to whole milliseconds. 1001 ms comes back just under
// 1001 and loses a millisecond, while 1002 survives.
TEST_F(RootTest, IntervalsAreTruncatedFromSeconds) {
  TestRoot root(10, 10);
  const struct {
    int32_t ms;
    int64_t queued;
  } cases[] = {{1001, 1000}, {1000, 1000}, {1002, 1002}, {50, 50}};
  for (const auto& c : cases) {
    // Id and target are the same in each round, so the new timer replaces the last one and
    // FindTimer returns the interval under test.
    ASSERT_TRUE(root.AddTimer(3, c.ms, &root, true));
    EXPECT_EQ(root.FindTimer(3, &root)->IntervalMilliseconds(), c.queued) << c.ms;
    EXPECT_EQ(root.Queue().IntervalOf(root.FindTimer(3, &root)->GetQueueId()), c.queued);
  }
  // Unlike a control's AddTimer, the root's refuses a null target.
  EXPECT_FALSE(root.AddTimer(4, 10, nullptr, true));
}

TEST_F(RootTest, AStaleTimerIdIsLoggedAndDropped) {
  TestRoot root(10, 10);
  VFoundation::VLogCapture log;
  root.AddTimer(5, 10, &root, true);
  // The queue id must be read before RemoveTimer, since the record cannot be found afterwards.
  const uint32_t queueId = root.FindTimer(5, &root)->GetQueueId();
  root.RemoveTimer(5, &root);
  // The record went back to the pool and may serve someone else; its old id means nothing.
  root.Queue().Start(queueId, 10);
  // The queue still fires the old id. The root finds no timer for it, writes the log line and
  // stops it in the queue, so it does not fire again.
  root.Advance(10);
  EXPECT_NE(log.Text().find("TIMER NOT FOUND: timerID: " + std::to_string(queueId)),
            std::string::npos)
      << log.Text();
  EXPECT_FALSE(root.Queue().IsRunning(queueId));
  EXPECT_FALSE(root.TimerTick(999));
}

TEST_F(RootTest, DirtyRectanglesMergeAndCollapse) {
  DirtyRectList list;
  // A rectangle without width covers nothing and is refused.
  EXPECT_FALSE(list.Add(0, 0, 0, 5, 800, 600));
  list.Add(0, 0, 10, 10, 800, 600);
  list.Add(10, 0, 5, 5, 800, 600);  // touches along an edge: merges
  ASSERT_EQ(list.count, 1);
  EXPECT_EQ(list.rects[0], SRect(0, 0, 15, 10));
  list.Add(100, 100, 5, 5, 800, 600);
  EXPECT_FALSE(list.Add(100, 100, 5, 5, 800, 600));  // equal: nothing
  EXPECT_EQ(list.count, 2);
  EXPECT_EQ(list.bounds, SRect(0, 0, 105, 105));
  list.Clear();
  // Fills the list to its 64 entries. Neighbours in a row are 24 apart and 5 wide, and the two
  // rows are 300 apart, so none of them touch and merge.
  for (int i = 0; i < 64; ++i) list.Add(i * 12, (i % 2) * 300, 5, 5, 800, 600);
  EXPECT_EQ(list.count, 64);
  // The 65th separate rectangle does not fit, so the whole list collapses to one that covers the
  // 800 x 600 area.
  list.Add(790, 590, 5, 5, 800, 600);
  EXPECT_EQ(list.count, 1);
  EXPECT_EQ(list.rects[0], SRect(0, 0, 800, 600));
  EXPECT_EQ(list.bounds, SRect(0, 0, 800, 600));
}

TEST_F(RootTest, FindCtrlAtStopsAtDisabledChildren) {
  TestRoot root(100, 100);
  Ctrl* panel = Add(&root, new Ctrl(), SRect(10, 10, 50, 50));
  Ctrl* child = Add(panel, new Ctrl(), SRect(5, 5, 10, 10));
  Add(child, new Ctrl(), SRect(100, 100, 1, 1));
  // Child rectangles are relative to their parent: the child starts at 10 + 5 = 15 in the root and
  // ends at 25, so 17 lies inside it. Once it is disabled, the hit falls back to the panel.
  EXPECT_EQ(root.FindCtrlAt(SPoint(17, 17), false), child);
  child->SetEnabled(false);
  EXPECT_EQ(root.FindCtrlAt(SPoint(17, 17), false), panel);
  EXPECT_EQ(root.FindCtrlAt(SPoint(90, 90), false), &root);
}

TEST_F(RootTest, AnimationTicksPostCtrlAnimate) {
  struct Observer : VFoundation::INotificationObserver {
    void HandleNotification(VFoundation::VNotification* notification) override {
      ++count;
      sender = notification->GetObject();
    }
    int count = 0;
    VFoundation::VObject* sender = nullptr;
  } observer;
  TestRoot root(10, 10);
  auto* center = VFoundation::VNotificationCenter::DefaultCenter();
  center->AddObserver(&observer, "CtrlAnimate", &root);
  root.StartAnimationTimer();
  root.Advance(500);
  // The observer is a local, so the center must forget it before it goes out of scope.
  center->RemoveObserver(&observer, "CtrlAnimate", &root);
  // 500 ms hold ten animation ticks of 50 ms.
  EXPECT_EQ(observer.count, 10);
  EXPECT_EQ(observer.sender, &root);
}

// A root's tick notification names that root and goes with it: none outlives the roots (a
// shared one would name a root control long gone, and stay alive at the library's teardown).
TEST_F(RootTest, EachRootsTickNotificationGoesWithIt) {
  VFoundation::VClass* notifications = VFoundation::VNotification::GetClass();
  const int32_t before = notifications->GetLiveCount();
  for (int i = 0; i < 2; ++i) {
    TestRoot root(10, 10);
    root.StartAnimationTimer();
    root.Advance(100);
    // Two ticks have passed, yet a single notification is alive, because the root reuses its own
    // for each tick.
    EXPECT_EQ(notifications->GetLiveCount(), before + 1);
  }
  EXPECT_EQ(notifications->GetLiveCount(), before);
}

TEST_F(RootTest, AnimationTicksWithSelfInvalidatingControlsAllocateNothing) {
  TestRoot root(800, 600);
  root.StartAnimationTimer();
  std::vector<TickingCtrl*> ctrls;
  for (int i = 0; i < 50; ++i) {
    // The 40 x 40 squares sit 80 apart, so they never merge. Their 50 rectangles also stay below
    // the 64 at which the dirty list collapses.
    auto* ctrl = Add(&root, new TickingCtrl(-1, true), SRect((i % 10) * 80, (i / 10) * 80, 40, 40));
    ctrl->AddTimer(1, 50, nullptr);
    ctrls.push_back(ctrl);
  }
  root.Advance(200);  // every timer started and ticking
  // The count starts after the warm-up, so what adding and starting the timers allocated is left
  // out.
  const int64_t before = VDSP::harness::AllocationCount();
  for (int tick = 0; tick < 1000; ++tick) {
    root.Advance(50);
    // No paint runs here, so the list is emptied by hand and every tick has to add its rectangles
    // anew.
    root.Dirty().Clear();
  }
  EXPECT_EQ(VDSP::harness::AllocationCount() - before, 0);
  // Guards against an empty success: zero allocations would mean little if the timers had not run.
  EXPECT_GE(ctrls[0]->m_ids.size(), 1000u);
}

TEST_F(RootTest, RootPanelsSitAtZOrder20) {
  TestRoot root(100, 100);
  auto* panel = new Ctrl();
  panel->SetRect(5, 5, 10, 10);
  root.SetRootPanel(panel, nullptr);
  // The root took its own reference in SetRootPanel, so the panel outlives this release. Passing
  // null below removes it again, after which the pointer is not used.
  panel->Release();
  EXPECT_EQ(panel->GetZOrder(), 20);
  EXPECT_EQ(panel->GetParent(), &root);
  EXPECT_EQ(root.GetChildCount(), 1);
  root.SetRootPanel(nullptr, nullptr);
  EXPECT_EQ(root.GetChildCount(), 0);
}

}  // namespace
