/*
 * Drives an editor root through a recording port in place of a window, and checks event routing,
 * painting and drags. An invalidated area waits in the root until FlushDirtyRects posts it to the
 * port; Paint then draws the posted areas into the back buffer and copies from there to the port.
 * Mouse events enter through HandleEvent and end at probe controls, which log what they get, or at
 * a listener. A second fixture adds nested controls to follow a drag from its source to its
 * target.
 */
#include "gui/toolkit/editor_root.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/core/log.h"
#include "gui/toolkit/recording_port.h"
#include "gui/toolkit/toolkit_library.h"
#include "platform/gui/canvas.h"

namespace {

using platform::gui::Event;
using toolkittest::MouseEvent;
using toolkittest::ProbeCtrl;
using toolkittest::RecordingPort;
using VCtrl::CtrlEvent;
using VCtrl::CtrlRootVstGui;
using VCtrl::SPoint;
using VCtrl::SRect;

class Listener : public VCtrl::ICtrlListener {
 public:
  void OnCtrlEvent(CtrlEvent* event) override {
    m_types.push_back(event->GetType());
    m_points.push_back(event->GetPoint());
  }
  std::vector<int32_t> m_types;
  std::vector<SPoint> m_points;
};

class EditorRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VCtrl::InitializeLibrary();
    m_root = new CtrlRootVstGui(SRect(0, 0, 200, 100));
  }
  void TearDown() override {
    m_root->Release();
    VCtrl::UninitializeLibrary();
  }
  // Opens the root on a recording port and lets the two full repaints of the opening pass.
  RecordingPort* OpenQuiet() {
    // The root takes over the port, so the raw pointer is good only until the root closes it. The
    // paint uses up what the flushes posted and makes the back buffer; then the records are
    // cleared so that a test sees its own effects alone.
    auto port = std::make_unique<RecordingPort>();
    RecordingPort* raw = port.get();
    m_root->OpenPort(std::move(port));
    m_root->FlushDirtyRects();
    m_root->FlushDirtyRects();
    m_root->Paint(SRect(0, 0, 200, 100));
    raw->m_invalidated.clear();
    raw->m_copies.clear();
    return raw;
  }
  // A null parent means the root. With takes false the probe logs a drop or a press but declines
  // it, so it passes on.
  ProbeCtrl* AddProbe(const char* name, const SRect& rect, VCtrl::Ctrl* parent, bool takes = true) {
    auto* probe = new ProbeCtrl(name, &m_log, takes);
    probe->Create(0, rect, parent ? parent : m_root, nullptr);
    probe->Release();
    return probe;
  }

  CtrlRootVstGui* m_root = nullptr;
  std::vector<std::string> m_log;
};

// Making and destroying an editor's root logs its start and end, and nothing else.
TEST_F(EditorRootTest, MakingAndClosingARootLogsItsStartAndEnd) {
  // The fixture's root was made before the capture began, so its start lines are not in the text.
  VFoundation::VLogCapture log;
  CtrlRootVstGui* root = new CtrlRootVstGui(SRect(0, 0, 50, 50));
  root->Release();
  EXPECT_EQ(log.Text(),
            "CtrlRootVSTGUI::CTor start\nCtrlRootVSTGUI::CTor end\n"
            "CtrlRootVSTGUI::DTor start\nCtrlRootVSTGUI::DTor end\n");
}

TEST_F(EditorRootTest, AnEventNoControlTakesReachesTheListenerWithItsKind) {
  OpenQuiet();
  // The probe lies under the point but declines. The listener gets (15, 16), in the root's
  // coordinates, and not the probe's (5, 6).
  AddProbe("a", SRect(10, 10, 20, 20), nullptr, false);
  Listener listener;
  m_root->SetListener(&listener);
  const struct {
    Event::Kind kind;
    int32_t button;
    int32_t type;
  } cases[] = {{Event::kButtonDown, 1, 1},
               {Event::kButtonUp, 1, 2},
               {Event::kDoubleClick, 1, 3},
               {Event::kButtonDown, 3, 4},
               {Event::kButtonUp, 3, 5}};
  for (const auto& c : cases) {
    listener.m_types.clear();
    m_root->HandleEvent(MouseEvent(c.kind, 15, 16, c.button));
    ASSERT_EQ(listener.m_types.size(), 1u) << c.type;
    EXPECT_EQ(listener.m_types[0], c.type);
    EXPECT_EQ(listener.m_points[0], SPoint(15, 16));
  }
  // The listener is a local and dies before the root does.
  m_root->SetListener(nullptr);
}

TEST_F(EditorRootTest, AReleaseOutsideTheWindowReachesTheCapturer) {
  RecordingPort* port = OpenQuiet();
  ProbeCtrl* knob = AddProbe("knob", SRect(10, 10, 20, 20), nullptr);
  knob->m_capture = true;
  m_root->HandleEvent(MouseEvent(Event::kButtonDown, 15, 15));
  EXPECT_TRUE(port->m_captured);
  m_log.clear();
  m_root->HandleEvent(MouseEvent(Event::kMouseMove, 500, -40, 0, platform::gui::kModLeftButton));
  m_root->HandleEvent(MouseEvent(Event::kButtonUp, 500, -40));
  ASSERT_GE(m_log.size(), 2u);
  EXPECT_EQ(m_log[0], "knob:move");
  EXPECT_EQ(m_log[1], "knob:up");
  // Captured points are still given in the knob's coordinates: 500 - 10 = 490 and -40 - 10 = -50,
  // though they lie outside it.
  EXPECT_EQ(knob->m_points.back(), SPoint(490, -50));
  EXPECT_FALSE(port->m_captured);
}

TEST_F(EditorRootTest, ADoubleClickReleasesTheCaptureUnlessTheRightButtonIsHeld) {
  RecordingPort* port = OpenQuiet();
  for (const uint32_t modifiers : {0u, static_cast<uint32_t>(platform::gui::kModRightButton)}) {
    port->m_captured = true;
    m_root->HandleEvent(MouseEvent(Event::kDoubleClick, 5, 5, 1, modifiers));
    EXPECT_EQ(port->m_captured, modifiers != 0) << modifiers;
  }
}

TEST_F(EditorRootTest, OpeningForcesTwoFullRepaints) {
  auto port = std::make_unique<RecordingPort>();
  RecordingPort* raw = port.get();
  m_root->OpenPort(std::move(port));
  for (int flush = 0; flush < 3; ++flush) {
    raw->m_invalidated.clear();
    m_root->FlushDirtyRects();
    if (flush < 2) {
      ASSERT_EQ(raw->m_invalidated.size(), 1u) << flush;
      EXPECT_EQ(raw->m_invalidated[0], SRect(0, 0, 200, 100));
    } else {
      EXPECT_TRUE(raw->m_invalidated.empty());
    }
  }
}

TEST_F(EditorRootTest, APaintWithNothingPostedCopiesTheAskedAreaFromTheBackBuffer) {
  RecordingPort* port = OpenQuiet();
  ProbeCtrl* probe = AddProbe("a", SRect(0, 0, 200, 100), nullptr);
  probe->m_draws = 0;
  m_root->FlushDirtyRects();  // the new child's invalidation
  m_root->Paint(SRect(0, 0, 200, 100));
  port->m_copies.clear();
  // The paint before this has used up the posted area, so the next one finds nothing to draw, and
  // a higher count would mean a needless redraw.
  const int32_t draws = probe->m_draws;
  m_root->Paint(SRect(30, 40, 50, 20));
  ASSERT_EQ(port->m_copies.size(), 1u);
  EXPECT_EQ(port->m_copies[0].source, SRect(30, 40, 50, 20));
  EXPECT_EQ(port->m_copies[0].destination, SPoint(30, 40));
  EXPECT_EQ(probe->m_draws, draws);  // copied, not drawn
}

TEST_F(EditorRootTest, AnEntryInsideAnEarlierOneIsDrawnOnce) {
  RecordingPort* port = OpenQuiet();
  ProbeCtrl* probe = AddProbe("a", SRect(0, 0, 200, 100), nullptr);
  m_root->FlushDirtyRects();
  m_root->Paint(SRect(0, 0, 200, 100));
  port->m_copies.clear();
  probe->m_draws = 0;
  m_root->InvalidateRect(10, 10, 50, 50, nullptr);
  m_root->FlushDirtyRects();
  m_root->InvalidateRect(20, 20, 10, 10, nullptr);  // inside the first; posted on its own
  m_root->FlushDirtyRects();
  // Both areas are kept in the list although the second, 20 to 30, lies within the first, 10 to
  // 60. Paint has to skip the inner one, leaving one draw and one copy.
  EXPECT_EQ(m_root->GetPaintingList().count, 2);
  m_root->Paint(SRect(10, 10, 50, 50));
  EXPECT_EQ(probe->m_draws, 1);
  ASSERT_EQ(port->m_copies.size(), 1u);
  EXPECT_EQ(port->m_copies[0].source, SRect(10, 10, 50, 50));
}

TEST_F(EditorRootTest, TheBackBufferIsMadeAnewAfterReopeningAndAfterAResize) {
  OpenQuiet();
  ASSERT_NE(m_root->GetBackBuffer(), nullptr);
  m_root->Close();
  EXPECT_EQ(m_root->GetBackBuffer(), nullptr);
  // Brings a new port and paints once, which is what makes the buffer again.
  OpenQuiet();
  ASSERT_NE(m_root->GetBackBuffer(), nullptr);
  // A root that grows while open gets a buffer of its new size.
  m_root->SetRect(0, 0, 300, 150);
  m_root->Invalidate();
  m_root->FlushDirtyRects();
  m_root->Paint(SRect(0, 0, 300, 150));
  ASSERT_NE(m_root->GetBackBuffer(), nullptr);
  EXPECT_EQ(m_root->GetBackBuffer()->Width(), 300);
  EXPECT_EQ(m_root->GetBackBuffer()->Height(), 150);
}

TEST_F(EditorRootTest, AnEmptyRootDrawsNothingAndAHugeOneIsClipped) {
  // Emptied before opening, so the first paint already meets a root without area and has to make
  // no buffer.
  m_root->SetRect(0, 0, 0, 0);
  RecordingPort* port = OpenQuiet();
  m_root->Paint(SRect(0, 0, 10, 10));
  EXPECT_TRUE(port->m_copies.empty());
  EXPECT_EQ(m_root->GetBackBuffer(), nullptr);

  m_root->SetRect(0, 0, 9000, 100);
  m_root->Invalidate();
  m_root->FlushDirtyRects();
  m_root->Paint(SRect(0, 0, 9000, 100));
  ASSERT_NE(m_root->GetBackBuffer(), nullptr);
  EXPECT_EQ(m_root->GetBackBuffer()->Width(), CtrlRootVstGui::kMaxBufferSide);
  // The buffer is narrower than the 9000 pixel root, so a copy reaching past kMaxBufferSide would
  // read outside it.
  for (const RecordingPort::Copy& copy : port->m_copies)
    EXPECT_LE(copy.source.Right(), CtrlRootVstGui::kMaxBufferSide);
}

TEST_F(EditorRootTest, InvalidationsFromAnotherThreadAreNeverLost) {
  RecordingPort* port = OpenQuiet();
  // Another thread invalidates while the window thread flushes: whatever misses the lock
  // turns into a whole-root repaint, so every area is posted one way or the other.
  std::atomic<bool> done{false};
  std::thread other([&] {
    for (int i = 0; i < 150; ++i) m_root->InvalidateRect(i, 5, 3, 3, nullptr);
    // Set after the last invalidation, so the flushing loop cannot stop while some are still to
    // come.
    done = true;
  });
  while (!done) m_root->FlushDirtyRects();
  other.join();
  // An area added after the loop's last flush is still waiting and is posted here.
  m_root->FlushDirtyRects();
  // Each 3 by 3 area has to lie wholly inside one posted rectangle: number 149 spans x 149 to 152
  // and y 5 to 8.
  for (int i = 0; i < 150; ++i) {
    bool covered = false;
    for (const SRect& rect : port->m_invalidated)
      covered |= rect.x <= i && rect.Right() >= i + 3 && rect.y <= 5 && rect.Bottom() >= 8;
    ASSERT_TRUE(covered) << i;
  }
}

TEST_F(EditorRootTest, AnExceptionFromAHandlerStopsAtThePumpAndIsLogged) {
  OpenQuiet();
  ProbeCtrl* probe = AddProbe("a", SRect(10, 10, 20, 20), nullptr);
  probe->m_throws = true;
  EXPECT_NO_THROW(m_root->HandleEvent(MouseEvent(Event::kButtonDown, 15, 15)));
  // The one entry shows that the press did reach the probe, so the test cannot pass just because
  // no handler was called.
  EXPECT_EQ(m_log.size(), 1u);
}

TEST_F(EditorRootTest, ClosingAfterTheHostDestroyedTheWindowSucceeds) {
  OpenQuiet();
  Event destroyed;
  destroyed.kind = Event::kDestroyed;
  m_root->HandleEvent(destroyed);
  EXPECT_EQ(m_root->GetWindowHandle(), 0u);
  // The window handle is already 0 here, so closing has to let go of the port without the window.
  m_root->Close();
  EXPECT_EQ(m_root->GetPort(), nullptr);
}

// --- drags between controls ---

class DragTest : public EditorRootTest {
 protected:
  void SetUp() override {
    EditorRootTest::SetUp();
    OpenQuiet();
    // In root coordinates grand starts at (100, 0), parent at (110, 10) and child at (120, 20), 40
    // wide and high. The drags aim at (130, 30), which is inside all three with child innermost.
    // Those three decline unless a test says otherwise.
    m_source = AddProbe("source", SRect(0, 0, 50, 50), nullptr);
    m_grand = AddProbe("grand", SRect(100, 0, 100, 100), nullptr, false);
    m_parent = AddProbe("parent", SRect(10, 10, 80, 80), m_grand, false);
    m_child = AddProbe("child", SRect(10, 10, 40, 40), m_parent, false);
    m_object = new VFoundation::VObject();
  }
  void TearDown() override {
    m_object->Release();
    EditorRootTest::TearDown();
  }
  ProbeCtrl* m_source = nullptr;
  ProbeCtrl* m_grand = nullptr;
  ProbeCtrl* m_parent = nullptr;
  ProbeCtrl* m_child = nullptr;
  VFoundation::VObject* m_object = nullptr;
};

TEST_F(DragTest, TheSameObjectReachesTheTargetAndTheSourceGetsTheRelease) {
  m_child->m_takes = true;
  ASSERT_TRUE(m_source->StartDrag(m_source, m_object));
  EXPECT_TRUE(m_root->GetDragMapper().GetExportPath().empty());  // no drag-out without a file
  m_root->HandleEvent(MouseEvent(Event::kMouseMove, 130, 30));
  m_source->m_points.clear();
  m_root->HandleEvent(MouseEvent(Event::kButtonUp, 131, 32));
  ASSERT_EQ(m_child->m_dropped.size(), 1u);
  EXPECT_EQ(m_child->m_dropped[0], m_object);
  ASSERT_EQ(m_source->m_points.size(), 1u);
  EXPECT_EQ(m_source->m_points[0], SPoint(131, 32));  // in the source's own coordinates
  EXPECT_FALSE(m_root->IsDragging());
}

TEST_F(DragTest, MovingBetweenControlsGivesLeaveBeforeEnterThenOver) {
  m_source->StartDrag(m_source, m_object);
  // The first move puts the drag over the source, so there is something to leave when it goes on
  // to child.
  m_root->HandleEvent(MouseEvent(Event::kMouseMove, 20, 20));
  m_log.clear();
  m_root->HandleEvent(MouseEvent(Event::kMouseMove, 130, 30));
  const std::vector<std::string> expected = {"source:leave", "child:enter", "child:over"};
  EXPECT_EQ(m_log, expected);
  // The button was never released, so the drag has to be ended by hand before its object goes.
  m_root->GetDragMapper().End();
}

TEST_F(DragTest, ADropADeclinedPassesToTheParentThenTheGrandparent) {
  m_source->StartDrag(m_source, m_object);
  m_log.clear();
  m_root->HandleEvent(MouseEvent(Event::kButtonUp, 130, 30));
  std::vector<std::string> drops;
  for (const std::string& entry : m_log) {
    // Other drag steps are logged too, so only the drops are kept; their order shows the walk from
    // the innermost control outwards.
    if (entry.find(":drop") != std::string::npos) drops.push_back(entry);
  }
  const std::vector<std::string> expected = {"child:drop", "parent:drop", "grand:drop"};
  EXPECT_EQ(drops, expected);
}

// The drag function is a plain function pointer and carries no state, so the paths are gathered in
// a global list, which the test clears first.
std::vector<std::string> g_draggedOut;
int32_t RecordDragOut(const char* path) {
  g_draggedOut.push_back(path);
  return 1;
}

TEST_F(DragTest, OnlyADragWithARealFileLeavesTheWindow) {
  VCtrl::CDragMapper::SetFileDragFunction(&RecordDragOut);
  g_draggedOut.clear();
  // Without an exporter the drag stays inside, also over the window's edge.
  m_source->StartDrag(m_source, m_object);
  m_root->HandleEvent(MouseEvent(Event::kMouseMove, 250, 30));
  EXPECT_TRUE(m_root->IsDragging());
  EXPECT_TRUE(g_draggedOut.empty());
  m_root->GetDragMapper().End();
  // With one, leaving the window hands the file over and ends the drag.
  m_root->GetDragMapper().AddDragExporter(
      nullptr, nullptr, VFoundation::VObject::GetClass(),
      [](VCtrl::ICtrlDragSource*, VFoundation::VObject*) { return std::string("/tmp/out.wav"); });
  m_source->StartDrag(m_source, m_object);
  m_source->m_points.clear();
  m_root->HandleEvent(MouseEvent(Event::kMouseMove, 250, 30));
  EXPECT_FALSE(m_root->IsDragging());
  const std::vector<std::string> expected = {"/tmp/out.wav"};
  EXPECT_EQ(g_draggedOut, expected);
  ASSERT_EQ(m_source->m_points.size(), 1u);
  EXPECT_EQ(m_source->m_points[0], SPoint(250, 30));
  // The function is set for the whole class, so it would otherwise stay in place for later tests.
  VCtrl::CDragMapper::SetFileDragFunction(nullptr);
}

}  // namespace
