/*
 * Runs the same input through a top-level window root and an embedded editor root and compares the
 * calls their controls receive. Each Hosted holds one root, its small tree of probes, a log and a
 * deliver function that hides how events get in, so a test can loop over both. Focus, capture and
 * the modal root reach across roots, so the tests also check that one root's input stays out of
 * the other's tree. Where the two are meant to differ, in keys and reported modifiers, a test of
 * its own covers it.
 */
#include "gui/toolkit/port_root.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/toolkit/editor_root.h"
#include "gui/toolkit/recording_port.h"
#include "gui/toolkit/toolkit_library.h"
#include "gui/toolkit/window_root.h"

namespace {

using platform::gui::Event;
using toolkittest::ProbeCtrl;
using toolkittest::RecordingPort;
using VCtrl::SPoint;
using VCtrl::SRect;

// Takes the modifiers before the button, the reverse of toolkittest::MouseEvent, because most rows
// name only modifiers. The cases use button 1 for left, 2 for middle and 3 for right.
Event Make(Event::Kind kind, int32_t x, int32_t y, uint32_t modifiers = 0, int32_t button = 1) {
  return toolkittest::MouseEvent(kind, x, y, button, modifiers);
}

Event Key(Event::Kind kind, int32_t key, uint32_t modifiers = 0) {
  Event event;
  event.kind = kind;
  event.key = key;
  event.modifiers = modifiers;
  return event;
}

// The wheel amount is in raw units, 120 to a step: 240 reaches the control as 2.0.
Event Wheel(int32_t x, int32_t y, int32_t wheel, uint32_t modifiers) {
  Event event = Make(Event::kWheel, x, y, modifiers);
  event.wheel = wheel;
  return event;
}

// One of the two roots with the same small tree: a panel that takes nothing, holding "a"
// (takes everything, and the capture on a press once told to) and "b" (takes nothing).
struct Hosted {
  // One log for all three probes, so it also shows the order of calls between controls. The probes
  // keep its address, so a Hosted must stay where it is once built.
  std::vector<std::string> log;
  ProbeCtrl* panel = nullptr;
  ProbeCtrl* a = nullptr;
  ProbeCtrl* b = nullptr;
  VCtrl::PortRoot* root = nullptr;
  // How an event reaches the root: from the window, or for the editor's keys, through the
  // editor's calls.
  std::function<void(const Event&)> deliver;

  // Needs root set first, and creates the panel before the children that name it as parent. Event
  // point (15, 15) falls in "a", (55, 15) in "b", and (150, 50) is beyond the panel but still
  // inside the 200 by 100 root.
  void Build() {
    panel = Add("panel", SRect(0, 0, 100, 100), root, false);
    a = Add("a", SRect(10, 10, 30, 30), panel, true);
    b = Add("b", SRect(50, 10, 30, 30), panel, false);
  }
  ProbeCtrl* Add(const char* name, const SRect& rect, VCtrl::Ctrl* parent, bool takes) {
    auto* probe = new ProbeCtrl(name, &log, takes);
    probe->m_logAll = true;
    probe->Create(0, rect, parent, nullptr);
    // Drops the creator's reference; the parent keeps the probe alive, so the returned pointer is
    // good only while the tree stands.
    probe->Release();
    return probe;
  }
};

class PortRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VCtrl::InitializeLibrary();
    m_window = new VCtrl::CtrlRoot();
    m_window->AttachWindow(&m_windowPort, 200, 100);
    m_top.root = m_window;
    m_top.deliver = [this](const Event& event) { m_window->HandleEvent(event); };
    m_top.Build();

    m_editor = new VCtrl::CtrlRootVstGui(SRect(0, 0, 200, 100));
    m_editor->OpenPort(std::make_unique<RecordingPort>());
    m_embedded.root = m_editor;
    m_embedded.deliver = [this](const Event& event) {
      if (event.kind == Event::kKeyDown) {
        m_editor->OnKeyDown(event.key, event.modifiers);
      } else if (event.kind == Event::kKeyUp) {
        m_editor->OnKeyUp(event.key, event.modifiers);
      } else {
        m_editor->HandleEvent(event);
      }
    };
    m_embedded.Build();
  }
  void TearDown() override {
    // Capture and focus are shared by all roots and may still point at a probe, so they are
    // cleared before the trees go. The library is shut down last, after both roots.
    VCtrl::Ctrl::SetCaptureCtrl(nullptr);
    VCtrl::Ctrl::SetFocusCtrl(nullptr);
    m_window->Release();
    m_editor->Release();
    VCtrl::UninitializeLibrary();
  }

  // The window root is given only the address of this port, which as a member outlives the release
  // in TearDown. The editor root owns its port instead.
  RecordingPort m_windowPort;
  VCtrl::CtrlRoot* m_window = nullptr;
  VCtrl::CtrlRootVstGui* m_editor = nullptr;
  Hosted m_top;
  Hosted m_embedded;
};

TEST_F(PortRootTest, OneTableOfEventsGivesTheSameControlCallsInBothRoots) {
  const uint32_t shift = platform::gui::kModShift;
  const uint32_t ctrl = platform::gui::kModCtrl;
  // The rows run in order and build on each other: the left press on "a" gives it the focus that
  // the two key rows need. Calls with a slash end in the modifiers, 1 for Shift and 2 for Ctrl;
  // "a:down" and the like leave them out.
  const struct {
    const char* what;
    Event event;
    std::vector<std::string> calls;
  } cases[] = {
      {"entering a", Make(Event::kMouseMove, 15, 15), {"a:hover+/0", "a:move"}},
      {"moving inside a", Make(Event::kMouseMove, 20, 18), {"a:move"}},
      {"left press on a", Make(Event::kButtonDown, 15, 15, shift), {"a:down"}},
      {"left release on a", Make(Event::kButtonUp, 15, 15, shift), {"a:up"}},
      {"right press", Make(Event::kButtonDown, 16, 16, 0, 3), {"a:rdown"}},
      {"right release", Make(Event::kButtonUp, 16, 16, ctrl, 3), {"a:rup/2"}},
      {"middle button", Make(Event::kButtonDown, 16, 16, 0, 2), {}},
      {"double click", Make(Event::kDoubleClick, 17, 17, ctrl), {"a:double/2"}},
      {"wheel", Wheel(15, 15, 240, shift), {"a:wheel/1"}},
      {"key to the focus", Key(Event::kKeyDown, 65, shift), {"a:key"}},
      {"key release to the focus", Key(Event::kKeyUp, 65), {"a:keyup65/0"}},
      {"press nobody takes walks up", Make(Event::kButtonDown, 55, 15), {"b:down", "panel:down"}},
      {"release nobody takes walks up", Make(Event::kButtonUp, 55, 15), {"b:up", "panel:up"}},
      {"right release walks up",
       Make(Event::kButtonUp, 55, 15, shift, 3),
       {"b:rup/1", "panel:rup/1"}},
      {"wheel walks up", Wheel(55, 15, -120, 0), {"b:wheel/0", "panel:wheel/0"}},
      {"outside every control", Make(Event::kButtonDown, 150, 50), {}},
  };
  // The focus and the capture are one for the process: each root runs the whole table.
  for (Hosted* hosted : {&m_top, &m_embedded}) {
    // The press row also moves the focus into the tree under test, so the second root does not
    // depend on what the first one left behind.
    for (const auto& c : cases) {
      hosted->log.clear();
      hosted->deliver(c.event);
      EXPECT_EQ(hosted->log, c.calls) << c.what << (hosted == &m_top ? " (window)" : " (editor)");
    }
  }
  // The same points, in each control's own coordinates, and the same wheel steps.
  EXPECT_EQ(m_top.a->m_points, m_embedded.a->m_points);
  EXPECT_EQ(m_top.b->m_points, m_embedded.b->m_points);
  EXPECT_EQ(m_top.a->m_wheel, std::vector<float>{2.0f});
  EXPECT_EQ(m_top.b->m_wheel, m_embedded.b->m_wheel);
  // The first move was at (15, 15) and "a" starts at (10, 10), which leaves (5, 5).
  EXPECT_EQ(m_top.a->m_points.front(), SPoint(5, 5));
}

TEST_F(PortRootTest, KeysReachNoControlOfAnotherRootsTree) {
  m_window->HandleEvent(Make(Event::kButtonDown, 15, 15));  // the focus: the window's "a"
  m_window->HandleEvent(Make(Event::kButtonUp, 15, 15));
  m_embedded.log.clear();
  m_top.log.clear();
  // The focus is a control of the window's tree, so the editor must report the key as not taken,
  // which leaves it to its caller.
  EXPECT_FALSE(m_editor->OnKeyDown(65, 0));
  EXPECT_FALSE(m_editor->OnKeyUp(65, 0));
  EXPECT_TRUE(m_top.log.empty());
  EXPECT_TRUE(m_embedded.log.empty());
}

TEST_F(PortRootTest, UnderAModalRootTheOthersTakeNoInputButPaint) {
  VCtrl::PortRoot::PushModal(m_editor);
  m_top.log.clear();
  EXPECT_FALSE(m_window->HandleEvent(Make(Event::kButtonDown, 15, 15)));
  m_window->HandleEvent(Make(Event::kButtonUp, 15, 15));
  m_window->HandleEvent(Key(Event::kKeyDown, 65));
  EXPECT_TRUE(m_top.log.empty());
  // An expose of the whole window; painting must go on under a modal root, and the back buffer
  // proves that it did.
  Event expose = Make(Event::kExpose, 0, 0);
  expose.width = 200;
  expose.height = 100;
  EXPECT_TRUE(m_window->HandleEvent(expose));
  EXPECT_NE(m_window->GetBackBuffer(), nullptr);
  // The modal root itself takes its input.
  m_embedded.log.clear();
  m_editor->HandleEvent(Make(Event::kButtonDown, 15, 15));
  EXPECT_EQ(m_embedded.log, std::vector<std::string>{"a:down"});
  m_editor->HandleEvent(Make(Event::kButtonUp, 15, 15));
  VCtrl::PortRoot::PopModal(m_editor);
  m_top.log.clear();
  m_window->HandleEvent(Make(Event::kButtonDown, 15, 15));
  EXPECT_EQ(m_top.log, std::vector<std::string>{"a:down"});
  m_window->HandleEvent(Make(Event::kButtonUp, 15, 15));
}

TEST_F(PortRootTest, ACapturingControlGetsTheMovesAndTheReleaseOutsideInBothRoots) {
  for (Hosted* hosted : {&m_top, &m_embedded}) {
    hosted->a->m_capture = true;
    hosted->deliver(Make(Event::kButtonDown, 15, 15));
    // Drops the "a:down" of the press, so that only the captured events are compared.
    hosted->log.clear();
    hosted->deliver(Make(Event::kMouseMove, 150, 60));
    hosted->deliver(Make(Event::kButtonUp, 150, 60));
    EXPECT_EQ(hosted->log, (std::vector<std::string>{"a:move", "a:up"}));
    // Captured points are still relative to the control and may lie outside it: (150, 60) less
    // (10, 10) is (140, 50), although "a" is only 30 wide.
    EXPECT_EQ(hosted->a->m_points.back(), SPoint(140, 50));
    // Without this the first root's "a" would still hold the capture when the second root's turn
    // comes.
    VCtrl::Ctrl::SetCaptureCtrl(nullptr);
  }
  EXPECT_FALSE(m_windowPort.m_captured);
  EXPECT_FALSE(static_cast<RecordingPort*>(m_editor->GetPort())->m_captured);
}

TEST_F(PortRootTest, TheHostingPolicyDecidesKeysAndReportedModifiers) {
  m_editor->HandleEvent(Make(Event::kButtonDown, 15, 15));
  m_embedded.log.clear();
  // A host's window keys reach the editor's tree only through the editor.
  m_editor->HandleEvent(Key(Event::kKeyUp, 66));
  EXPECT_TRUE(m_embedded.log.empty());
  m_window->HandleEvent(Make(Event::kButtonDown, 15, 15));
  m_top.log.clear();
  // A top-level window's keys reach its focus control.
  m_window->HandleEvent(Key(Event::kKeyUp, 66));
  // The key event itself carries no modifiers; the 16 comes from the left button, which is still
  // down.
  EXPECT_EQ(m_top.log, std::vector<std::string>{"a:keyup66/16"});
  // The top-level root reports the held button; the embedded one Shift and Ctrl alone.
  EXPECT_EQ(m_window->GetModifiers(), static_cast<uint32_t>(platform::gui::kModLeftButton));
  // The editor's left button is also still down here, yet it is not reported.
  EXPECT_EQ(m_editor->GetModifiers(), 0u);
  m_window->HandleEvent(Make(Event::kButtonUp, 15, 15));
  m_editor->HandleEvent(Make(Event::kButtonUp, 15, 15));
}

}  // namespace
