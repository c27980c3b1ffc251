/*
 * Drives a CtrlRoot and top-level VWindow objects with hand-made events, with no real window
 * system behind them. A RecordingPort takes the window's place and keeps what was asked of it,
 * while probe controls append their calls to a log that the tests compare in order. WindowRootTest
 * attaches a root to its own port; WindowTest has VWindow obtain ports from a factory. In both,
 * the library is started before a root or window is made and stopped after the test has finished
 * with it.
 */
#include "gui/toolkit/window_root.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/core/exception.h"
#include "foundation/core/log.h"
#include "gui/toolkit/ctrl_label.h"
#include "gui/toolkit/recording_port.h"
#include "gui/toolkit/toolkit_library.h"
#include "gui/toolkit/toolkit_test_support.h"
#include "gui/toolkit/window.h"
#include "platform/gui/canvas.h"
#include "platform/interaction.h"

namespace {

using platform::gui::Event;
using toolkittest::ProbeCtrl;
using toolkittest::RecordingPort;
using VCtrl::CtrlEvent;
using VCtrl::CtrlRoot;
using VCtrl::SPoint;
using VCtrl::SRect;

// Also serves kinds without a position, such as kCloseQuery and kResize, whose callers leave the
// defaults or fill in further fields afterwards.
Event Make(Event::Kind kind, int32_t x = 0, int32_t y = 0, int32_t button = 1) {
  Event event;
  event.kind = kind;
  event.x = x;
  event.y = y;
  event.button = button;
  return event;
}

Event Key(Event::Kind kind, int32_t key) {
  Event event;
  event.kind = kind;
  event.key = key;
  return event;
}

// Keeps just the type of each event, in order of arrival, since the event object itself may be
// shared and reused.
class Listener : public VCtrl::ICtrlListener {
 public:
  void OnCtrlEvent(CtrlEvent* event) override { m_types.push_back(event->GetType()); }
  std::vector<int32_t> m_types;
};

class WindowRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VCtrl::InitializeLibrary();
    m_root = new CtrlRoot();
    m_root->AttachWindow(&m_port, 200, 100);
  }
  void TearDown() override {
    // Pinning is static state rather than part of one root, so a test that stops early would
    // otherwise hand it on to the next test.
    CtrlRoot::PinPointer(false, false);
    m_root->Release();
    VCtrl::UninitializeLibrary();
  }
  // The returned pointer is borrowed: after Create the root holds the control, and Release gives
  // up the creator's reference. It stays usable until the control is removed from the root or the
  // root goes.
  ProbeCtrl* AddProbe(const char* name, const SRect& rect, bool takes = true) {
    auto* probe = new ProbeCtrl(name, &m_log, takes);
    probe->Create(0, rect, m_root, nullptr);
    probe->Release();
    return probe;
  }

  // The root has a pointer to this port and the probes have one to m_log. TearDown releases the
  // root before the fixture's members are destroyed, so both outlast their users.
  RecordingPort m_port;
  CtrlRoot* m_root = nullptr;
  std::vector<std::string> m_log;
};

TEST_F(WindowRootTest, AltPressedTwiceReachesTheControlsOnce) {
  ProbeCtrl* probe = AddProbe("a", SRect(0, 0, 50, 50));
  VCtrl::Ctrl::SetFocusCtrl(probe);
  m_root->HandleEvent(Key(Event::kKeyDown, platform::gui::kKeyAlt));
  m_root->HandleEvent(Key(Event::kKeyDown, platform::gui::kKeyAlt));
  EXPECT_EQ(m_log.size(), 1u);
  EXPECT_EQ(m_root->GetModifiers() & platform::gui::kModAlt, platform::gui::kModAlt);
  // The key-up ends the held state, so the next press counts as new and the log grows from 1 to 2.
  m_root->HandleEvent(Key(Event::kKeyUp, platform::gui::kKeyAlt));
  m_root->HandleEvent(Key(Event::kKeyDown, platform::gui::kKeyAlt));
  EXPECT_EQ(m_log.size(), 2u);
}

TEST_F(WindowRootTest, AHeldShiftCtrlOrSuperKeyReachesTheControlsAtEveryRepeat) {
  ProbeCtrl* probe = AddProbe("a", SRect(0, 0, 50, 50));
  VCtrl::Ctrl::SetFocusCtrl(probe);
  // Each key goes down three times with no release between. Shift, Control and Super log three
  // calls, while Alt logs one because its repeats are held back.
  const struct {
    int32_t key;
    size_t calls;
  } cases[] = {{platform::gui::kKeyShift, 3},
               {platform::gui::kKeyControl, 3},
               {platform::gui::kKeySuper, 3},
               {platform::gui::kKeyAlt, 1}};
  for (const auto& c : cases) {
    m_log.clear();
    for (int i = 0; i < 3; ++i) m_root->HandleEvent(Key(Event::kKeyDown, c.key));
    EXPECT_EQ(m_log.size(), c.calls) << c.key;
    // Lets go of the key so that it is not still held in the next case. Whatever this logs is
    // dropped by the clear at the top of the loop.
    m_root->HandleEvent(Key(Event::kKeyUp, c.key));
  }
}

TEST_F(WindowRootTest, HoverWalksUpToATakerAndEntersTheNewBeforeLeavingTheOld) {
  ProbeCtrl* panel = AddProbe("panel", SRect(0, 0, 100, 100), false);
  auto add = [&](const char* name, const SRect& rect) {
    auto* probe = new ProbeCtrl(name, &m_log, false);
    probe->Create(0, rect, panel, nullptr);
    probe->Release();
    probe->m_logAll = true;
    return probe;
  };
  panel->m_logAll = true;
  // Accepting the hover is a flag of its own: all three probes pass false to the constructor, yet
  // the panel and "takes" still become the hover control.
  add("refuses", SRect(10, 10, 20, 20))->m_takesHover = false;
  add("takes", SRect(50, 10, 20, 20));
  // The cases must run in this order, as each begins with the hover control the previous one left.
  // The points fall in "refuses" (10 to 30), in "takes" (50 to 70) and right of the panel, which
  // ends at 100.
  const struct {
    SPoint point;
    std::vector<std::string> calls;
    const char* hover;
  } cases[] = {
      // The control under the pointer refuses: its parent becomes the hover control.
      {SPoint(15, 15),
       {"refuses:hover+/0", "panel:hover+/0", "refuses:move", "panel:move"},
       "panel"},
      // The new control is entered before the old one is left.
      {SPoint(55, 15), {"takes:hover+/0", "panel:hover-/0", "takes:move", "panel:move"}, "takes"},
      // Over nothing that takes it: the hover control is left and cleared.
      {SPoint(150, 50), {"takes:hover-/0"}, nullptr},
  };
  for (const auto& c : cases) {
    m_log.clear();
    m_root->HandleEvent(Make(Event::kMouseMove, c.point.x, c.point.y));
    EXPECT_EQ(m_log, c.calls) << c.point.x;
    VCtrl::Ctrl* hover = m_root->GetHoverCtrl();
    // The cast holds because the controls added here are all ProbeCtrl. Turning null into "none"
    // lets one comparison cover both outcomes.
    EXPECT_EQ(hover ? static_cast<ProbeCtrl*>(hover)->m_name : std::string("none"),
              c.hover ? c.hover : "none");
  }
}

TEST_F(WindowRootTest, RepeatedPartialRepaintsLeaveTheBufferAsOneFullPaint) {
  toolkittest::FaceList faces({"Arial"});
  auto* label = new VCtrl::CtrlLabel();
  label->Create(0, SRect(10, 10, 150, 30), m_root, nullptr);
  label->SetText("Smooth text over a button");
  label->Release();
  // A control that reaches into the label, repainted on its own again and again.
  ProbeCtrl* over = AddProbe("over", SRect(60, 20, 40, 40));
  const SRect all(0, 0, 200, 100);
  auto pixels = [&] {
    const platform::gui::Canvas* buffer = m_root->GetBackBuffer();
    std::vector<uint32_t> copy;
    for (int32_t y = 0; y < buffer->Height(); ++y) {
      for (int32_t x = 0; x < buffer->Width(); ++x) copy.push_back(buffer->PixelAt(x, y));
    }
    return copy;
  };
  m_root->Paint(all);
  const std::vector<uint32_t> once = pixels();
  // The probe covers x 60 to 100 and y 20 to 60, so it overlaps the label in rows 20 to 40. Each
  // partial paint has to rebuild what lies below before drawing the text again; smoothed edges
  // blended over their own earlier result would grow heavier with each round.
  for (int i = 0; i < 8; ++i) m_root->Paint(over->GetRect());
  // One draw from the full paint and eight from the partial ones make at least nine. Without this
  // check, repaints that did nothing would pass the pixel comparison too.
  EXPECT_GT(over->m_draws, 8);
  EXPECT_EQ(pixels(), once);
}

TEST_F(WindowRootTest, WithTheRightButtonHeldTheCaptureStaysAfterTheLeftRelease) {
  m_root->HandleEvent(Make(Event::kButtonDown, 5, 5, 3));
  m_root->HandleEvent(Make(Event::kButtonDown, 5, 5, 1));
  m_root->HandleEvent(Make(Event::kButtonUp, 5, 5, 1));
  // Button 3 went down first and is still down, so the port keeps the capture until its release as
  // well.
  EXPECT_TRUE(m_port.m_captured);
  m_root->HandleEvent(Make(Event::kButtonUp, 5, 5, 3));
  EXPECT_FALSE(m_port.m_captured);
}

TEST_F(WindowRootTest, ARawWheelOf240IsTwoSteps) {
  ProbeCtrl* probe = AddProbe("a", SRect(0, 0, 50, 50));
  Event wheel = Make(Event::kWheel, 10, 10);
  wheel.wheel = 240;
  m_root->HandleEvent(wheel);
  ASSERT_EQ(probe->m_wheel.size(), 1u);
  // A step is 120 raw units, so 240 / 120 gives 2.0, delivered in one call rather than two.
  EXPECT_FLOAT_EQ(probe->m_wheel[0], 2.0f);
}

TEST_F(WindowRootTest, AnInvalidationPostsOnePixelMoreAtOnce) {
  // Drops what attaching the window may have posted, so that the count below belongs to this call
  // alone.
  m_port.m_invalidated.clear();
  m_root->InvalidateRect(10, 10, 5, 5, nullptr);
  ASSERT_EQ(m_port.m_invalidated.size(), 1u);
  const SRect posted = m_port.m_invalidated[0];
  EXPECT_EQ(posted.x, 10);
  EXPECT_EQ(posted.y, 10);
  // The right edge is x plus width: 10 + 5, and one more pixel, gives 16. The origin does not
  // move.
  EXPECT_EQ(posted.Right(), 16);
  EXPECT_EQ(posted.Bottom(), 16);
}

TEST_F(WindowRootTest, APinnedDragReportsTheSummedMovesWhileThePointerStaysPut) {
  ProbeCtrl* knob = AddProbe("knob", SRect(0, 0, 200, 100));
  knob->m_capture = true;
  m_root->HandleEvent(Make(Event::kButtonDown, 50, 50));
  // Pinned after the press, so the press point (50, 50) is where the pointer is put back after
  // each move.
  CtrlRoot::PinPointer(true, true);
  m_root->HidePointer();
  EXPECT_TRUE(m_port.m_hidden);
  knob->m_points.clear();
  for (int step = 0; step < 3; ++step) {
    // Places the port's pointer where the user's hand has taken it; otherwise the check for 50
    // below would hold even if nothing had been put back.
    m_port.m_pointerX = 52;
    m_port.m_pointerY = 52;
    m_root->HandleEvent(Make(Event::kMouseMove, 52, 52));  // the user moves by 2
    EXPECT_EQ(m_port.m_pointerX, 50);                      // put back at the press point
    m_root->HandleEvent(Make(Event::kMouseMove, 50, 50));  // the move the warp causes
  }
  // Each round adds 2 to the running sum: 50 + 2 = 52, then 54, then 56. The move back to 50 must
  // neither be reported nor subtracted, or there would be more than three points or the sum would
  // not grow.
  const std::vector<SPoint> expected = {SPoint(52, 52), SPoint(54, 54), SPoint(56, 56)};
  EXPECT_EQ(knob->m_points, expected);
  CtrlRoot::PinPointer(false, false);
  m_root->ShowHiddenCursor();
  EXPECT_FALSE(m_port.m_hidden);
}

TEST_F(WindowRootTest, ADragReleasedOverAControlThatDeclinesStillSendsTheRelease) {
  ProbeCtrl* source = AddProbe("source", SRect(0, 0, 50, 50));
  AddProbe("target", SRect(100, 0, 50, 50), false);
  Listener listener;
  m_root->SetListener(&listener);
  auto* object = new VFoundation::VObject();
  ASSERT_TRUE(source->StartDrag(source, object));
  // Brings the drag over the target before the release. The log is then cleared, so it holds just
  // the calls that the release causes.
  m_root->HandleEvent(Make(Event::kMouseMove, 120, 20));
  m_log.clear();
  m_root->HandleEvent(Make(Event::kButtonUp, 120, 20));
  // The target declines, so the source first hears that the drag was cancelled, and the release
  // then goes on as an ordinary mouse-up to the control under the pointer and to the listener.
  const std::vector<std::string> expected = {"source:cancelled", "target:up"};
  EXPECT_EQ(m_log, expected);
  ASSERT_EQ(listener.m_types.size(), 1u);
  EXPECT_EQ(listener.m_types[0], CtrlEvent::kMouseUp);
  EXPECT_FALSE(m_root->IsDragging());
  object->Release();
  // The listener is a local, while the root lives until TearDown, so it has to be detached here.
  m_root->SetListener(nullptr);
}

TEST_F(WindowRootTest, EscapeDuringADragTellsTheHoverControl) {
  ProbeCtrl* source = AddProbe("source", SRect(0, 0, 50, 50));
  AddProbe("target", SRect(100, 0, 50, 50));
  auto* object = new VFoundation::VObject();
  source->StartDrag(source, object);
  // Makes the target the hover control of the drag, and it is the one that Escape then notifies.
  // The source logs nothing.
  m_root->HandleEvent(Make(Event::kMouseMove, 120, 20));
  m_log.clear();
  EXPECT_TRUE(m_root->HandleEvent(Key(Event::kKeyDown, platform::gui::kKeyEscape)));
  const std::vector<std::string> expected = {"target:cancel"};
  EXPECT_EQ(m_log, expected);
  object->Release();
}

TEST_F(WindowRootTest, ADroppedFileArrivesWithItsWholePath) {
  ProbeCtrl* probe = AddProbe("a", SRect(0, 0, 50, 50));
  // The path has 5 + 400 + 4 = 409 characters, so one cut at a smaller fixed length would fail the
  // comparison.
  const std::string path = "/tmp/" + std::string(400, 'x') + ".wav";
  Event drop = Make(Event::kDropFiles, 10, 10);
  drop.files = {path, "/tmp/second.wav"};
  m_root->HandleEvent(drop);
  // The event carries two files, but the probe ends up with one entry, the first path.
  ASSERT_EQ(probe->m_dropped.size(), 1u);
  EXPECT_STREQ(static_cast<VFoundation::VString*>(probe->m_dropped[0])->CString(), path.c_str());
}

TEST_F(WindowRootTest, AnExceptionInAHandlerBecomesAnAlertAndAnUnhandledEvent) {
  struct Case {
    bool framework;
    const char* alert;
    const char* logged;  // the log's text for it
  };
  // Either kind of exception raises an alert and leaves the event unhandled. Only the framework's
  // own exception also writes its id, source and description to the log.
  const Case cases[] = {
      {false, "Event handler: Exception detected (msg: 0x", ""},
      {true, "Event handler: VException detected (msg: 0x",
       "VException:  Exception id: 7 src: Unknown descr: probe\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alert);
    platform::RecordingInteraction interaction;
    platform::Interaction* previous = platform::SetInteraction(&interaction);
    ProbeCtrl* probe = AddProbe("a", SRect(0, 0, 50, 50));
    probe->m_throws = true;
    probe->m_throwsVException = c.framework;
    VFoundation::VLogCapture log;
    EXPECT_FALSE(m_root->HandleEvent(Make(Event::kButtonDown, 10, 10)));
    // Restored before the first ASSERT, which can leave the function while the local interaction
    // object is still installed.
    platform::SetInteraction(previous);
    ASSERT_EQ(interaction.Calls().size(), 1u);
    // The alert is matched only up to "0x"; the digits that follow are left unchecked.
    EXPECT_NE(interaction.Calls()[0].text.find(c.alert), std::string::npos);
    EXPECT_EQ(log.Text(), c.logged);
    // Removes this case's throwing probe, so that the next case's click at (10, 10) meets its own
    // probe and not this one as well.
    m_root->RemoveAllChildren();
  }
}

// --- top-level windows ---

int g_portsMade = 0;
// Borrowed from the port handed to the window, so it may be used only while that window keeps its
// port.
RecordingPort* g_lastPort = nullptr;

std::unique_ptr<platform::gui::WindowPort> MakeRecordingPort(const VCtrl::CWindowAttributes&,
                                                             const char*,
                                                             platform::gui::WindowOwner*) {
  ++g_portsMade;
  auto port = std::make_unique<RecordingPort>();
  g_lastPort = port.get();
  return port;
}

// Vetoes each request to close, for as long as it is the window's delegate.
class Refuser : public VCtrl::VWindowDelegate {
 public:
  bool OnWindowShouldClose(VCtrl::VWindow*) override { return false; }
};

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VCtrl::InitializeLibrary();
    // The factory is shared by all windows. TearDown sets it back to null so that later tests do
    // not receive recording ports.
    VCtrl::VWindow::SetPortFactory(&MakeRecordingPort);
    g_portsMade = 0;
  }
  void TearDown() override {
    VCtrl::VWindow::SetPortFactory(nullptr);
    VCtrl::UninitializeLibrary();
  }
};

TEST_F(WindowTest, OpeningTwiceGivesOneWindowAndTheRootTakesTheClientSize) {
  auto* window = new VCtrl::VWindow();
  const VCtrl::CWindowAttributes attributes("Picker", 0, SRect(0, 0, 400, 300));
  EXPECT_TRUE(window->Open(attributes, true));
  // Opening an open window succeeds without asking the factory again, so the port count stays at
  // 1.
  EXPECT_TRUE(window->Open(attributes, true));
  EXPECT_EQ(g_portsMade, 1);
  ASSERT_NE(window->GetRoot(), nullptr);
  EXPECT_EQ(window->GetRoot()->GetRect(), SRect(0, 0, 400, 300));
  EXPECT_TRUE(window->IsShown());
  window->Release();
}

TEST_F(WindowTest, WindowsOfOneTitleShareOneClass) {
  const auto name = [](const char* title) {
    return std::string(VCtrl::VWindow::ClassNameFor(title).CString());
  };
  EXPECT_EQ(name("Picker"), name("Picker"));
  EXPECT_NE(name("Picker"), name("Other"));
  // With a start position of 0, rfind can match only at the very beginning, which makes this a
  // prefix test.
  EXPECT_EQ(name("Picker").rfind("com.tevrand.", 0), 0u);
  // ".Picker" is 7 characters long, so this compares the end of the name with the title.
  EXPECT_EQ(name("Picker").substr(name("Picker").size() - 7), ".Picker");
}

TEST_F(WindowTest, ARefusedCloseKeepsTheWindowAndItsHandle) {
  auto* window = new VCtrl::VWindow();
  Refuser refuser;
  window->SetDelegate(&refuser);
  window->Open(VCtrl::CWindowAttributes("Keep", 1, SRect(0, 0, 100, 100)), false);
  window->HandleEvent(Make(Event::kCloseQuery));
  EXPECT_TRUE(window->IsOpen());
  EXPECT_NE(window->GetPort(), nullptr);
  EXPECT_NE(window->GetRoot(), nullptr);
  window->SetDelegate(nullptr);
  // The same event now closes the window, as no delegate is left to refuse it.
  window->HandleEvent(Make(Event::kCloseQuery));
  EXPECT_FALSE(window->IsOpen());
  window->Release();
}

TEST_F(WindowTest, AHiddenWindowKeepsItsRootAndShowsAgain) {
  auto* window = new VCtrl::VWindow();
  EXPECT_FALSE(window->Hide());  // not open
  window->Open(VCtrl::CWindowAttributes("Hide", 1, SRect(0, 0, 100, 100)), true);
  VCtrl::CtrlRoot* root = window->GetRoot();
  EXPECT_TRUE(window->Hide());
  EXPECT_FALSE(window->IsShown());
  EXPECT_FALSE(g_lastPort->m_shown);
  EXPECT_TRUE(window->IsOpen());
  // The same root pointer shows that hiding keeps the control tree instead of building a new one
  // on Show.
  EXPECT_EQ(window->GetRoot(), root);
  EXPECT_TRUE(window->Show());
  EXPECT_TRUE(window->IsShown());
  EXPECT_TRUE(g_lastPort->m_shown);
  window->Release();
}

TEST_F(WindowTest, AResizeResizesTheRootAndRepaintsItWhole) {
  auto* window = new VCtrl::VWindow();
  window->Open(VCtrl::CWindowAttributes("Grow", 0, SRect(0, 0, 100, 80)), true);
  g_lastPort->m_invalidated.clear();
  Event resize = Make(Event::kResize);
  resize.width = 250;
  resize.height = 120;
  window->HandleEvent(resize);
  EXPECT_EQ(window->GetRoot()->GetRect(), SRect(0, 0, 250, 120));
  ASSERT_FALSE(g_lastPort->m_invalidated.empty());
  // The whole new area is posted with the extra pixel of an invalidation: 250 + 1 by 120 + 1. Only
  // the last entry is checked, so smaller ones before it are allowed.
  EXPECT_EQ(g_lastPort->m_invalidated.back(), SRect(0, 0, 251, 121));
  window->Release();
}

TEST(WindowAttributesTest, KindsPickTheirStyles) {
  // Kind 7 is outside the four kinds above it: it gets the styles of kind 0, and its title stays
  // empty although "t" was passed.
  const struct {
    int32_t kind;
    uint32_t style;
    uint32_t exStyle;
    const char* title;
  } cases[] = {{0, 0xcf0008, 16, "t"},
               {1, 0xc80008, 16, "t"},
               {2, 0xca0008, 16, "t"},
               {3, 0x90000000, 24, "t"},
               {7, 0xcf0008, 16, ""}};
  for (const auto& c : cases) {
    const VCtrl::CWindowAttributes attributes("t", c.kind, SRect(1, 2, 3, 4));
    EXPECT_EQ(attributes.m_style, c.style) << c.kind;
    EXPECT_EQ(attributes.m_exStyle, c.exStyle) << c.kind;
    EXPECT_STREQ(attributes.m_title.CString(), c.title) << c.kind;
  }
}

}  // namespace
