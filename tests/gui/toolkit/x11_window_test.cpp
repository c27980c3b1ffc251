// The roots in real X windows: a private Xvfb, a second connection as the host.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/containers/notification.h"
#include "gui/toolkit/editor_root.h"
#include "gui/toolkit/recording_port.h"
#include "gui/toolkit/toolkit_library.h"
#include "gui/toolkit/window.h"
#include "gui/toolkit/window_root.h"
#include "gui/toolkit/x11_session.h"
#include "platform/gui/file_drag.h"
#include "platform/gui/uri_list.h"
#include "platform/gui/x11_window.h"
#include "platform/setup_lock.h"

namespace {

using toolkittest::HostConnection;
using toolkittest::ProbeCtrl;
using VCtrl::CtrlRootVstGui;
using VCtrl::SRect;

double NowMs() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A pump starts a step only when what that step cost lately fits into the budget's rest; a
// sanitizer build makes steps several times slower and their cost far less even, so there a
// step may run past the budget by some of its own length (on busy cores a paint step has been
// seen to take several ms there). The bound still fails a pump without a budget: the 10,000
// events take far longer than twice the budget in one pump.
#if defined(__SANITIZE_ADDRESS__)
constexpr const char* kBuildKind = "ASan";
constexpr double kStepSlackMs = 5.0;
#elif defined(NDEBUG)
constexpr const char* kBuildKind = "optimised";
constexpr double kStepSlackMs = 0.0;
#else
constexpr const char* kBuildKind = "debug";
constexpr double kStepSlackMs = 0.0;
#endif

// The processor time of this thread.
double ThreadMs() {
  timespec now = {};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Pumps every `periodMs` until the condition holds or `limitMs` pass; answers whether it held.
template <class Condition>
bool PumpUntil(Condition condition, double limitMs, int32_t periodMs = 2) {
  const double end = NowMs() + limitMs;
  while (NowMs() < end) {
    platform::gui::Pump(5);
    if (condition()) return true;
    platform::gui::WaitForEvents(periodMs);
  }
  platform::gui::Pump(5);
  return condition();
}

class Ticks : public VFoundation::INotificationObserver {
 public:
  void HandleNotification(VFoundation::VNotification*) override { m_times.push_back(NowMs()); }
  std::vector<double> m_times;
};

// A private X server and the host's connection; skipped without a server.
class X11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!toolkittest::XvfbSession::Start()) GTEST_SKIP() << "no X server could be started";
    VCtrl::InitializeLibrary();
    m_host = std::make_unique<HostConnection>();
    ASSERT_TRUE(m_host->IsOpen());
  }
  void TearDown() override {
    if (m_host == nullptr) return;
    m_host.reset();
    VCtrl::UninitializeLibrary();
  }
  std::unique_ptr<HostConnection> m_host;
};

class X11EditorTest : public X11Test {
 protected:
  void SetUp() override {
    X11Test::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    m_parent = m_host->CreateParent(0, 0, 400, 300);
    m_root = new CtrlRootVstGui(SRect(0, 0, 300, 200));
    m_probe = new ProbeCtrl("probe", &m_log);
    m_probe->Create(0, SRect(50, 50, 100, 60), m_root, nullptr);
    m_probe->Release();
    m_probe->m_capture = true;
  }
  void TearDown() override {
    if (m_root == nullptr) return;
    m_root->StopAnimationTimer();
    m_root->KillAllTimers();
    m_root->Close();
    m_root->Release();
    X11Test::TearDown();
  }
  void Open() {
    ASSERT_NE(m_root->Open(m_parent, 0, 0, 300, 200), 0u);
    m_root->StartAnimationTimer();
  }
  // Pumps until the editor shows and the two full repaints of its opening are over (in a
  // sanitizer build one of them alone takes longer than a pump's budget).
  void OpenedAndSettled() {
    PumpUntil([&] { return ChildPixel(60, 60) == 0xff0000u; }, 500.0);
    PumpUntil([] { return false; }, 100.0);
  }
  uint32_t ChildPixel(int32_t x, int32_t y) {
    return m_host->Pixel(static_cast<xcb_window_t>(m_root->GetWindowHandle()), x, y);
  }
  // The function the editor's window names in its "_XEventProc" property, as a host reads it
  // (null when it names none).
  using EventProc = void (*)(void*);
  EventProc EventProcOf() {
    xcb_connection_t* c = m_host->Get();
    const char name[] = "_XEventProc";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof name - 1, name), nullptr);
    if (atom == nullptr) return nullptr;
    const auto window = static_cast<xcb_window_t>(m_root->GetWindowHandle());
    xcb_get_property_reply_t* property = xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, atom->atom, XCB_ATOM_ANY, 0, 2), nullptr);
    free(atom);
    if (property == nullptr) return nullptr;
    uintptr_t address = 0;
    if (xcb_get_property_value_length(property) == static_cast<int>(sizeof address)) {
      std::memcpy(&address, xcb_get_property_value(property), sizeof address);
    }
    free(property);
    return reinterpret_cast<EventProc>(address);
  }

  xcb_window_t m_parent = 0;
  CtrlRootVstGui* m_root = nullptr;
  ProbeCtrl* m_probe = nullptr;
  std::vector<std::string> m_log;
};

TEST_F(X11EditorTest, OpensInAForeignParentAndPaintsWithin100Ms) {
  // The first opening of the process also loads the keymap and the fonts.
  double start = NowMs();
  Open();
  ASSERT_TRUE(PumpUntil([&] { return ChildPixel(60, 60) == 0xff0000u; }, 2000.0));
  const double cold = NowMs() - start;
  m_root->StopAnimationTimer();
  m_root->Close();
  start = NowMs();
  Open();
  ASSERT_TRUE(PumpUntil([&] { return ChildPixel(60, 60) == 0xff0000u; }, 100.0));
  std::printf("[ figure ] editor painted %.1f ms after Open (first in the process: %.1f ms)\n",
              NowMs() - start, cold);
  EXPECT_EQ(platform::gui::OpenWindowCount(), 1);
}

// A host that dispatches through "_XEventProc" pumps the editor's own connection with it:
// the editor paints without any other pump.
TEST_F(X11EditorTest, TheEventProcPropertyPumpsTheEditor) {
  Open();
  const EventProc proc = EventProcOf();
  ASSERT_NE(proc, nullptr);
  const double end = NowMs() + 2000.0;
  while (ChildPixel(60, 60) != 0xff0000u && NowMs() < end) {
    proc(nullptr);  // as the host would, with its own event
    platform::gui::WaitForEvents(2);
  }
  EXPECT_EQ(ChildPixel(60, 60), 0xff0000u);
}

TEST_F(X11EditorTest, AClickReachesTheControlAndADragArrivesAsMoves) {
  Open();
  PumpUntil([&] { return ChildPixel(60, 60) == 0xff0000u; }, 500.0);
  m_host->MoveTo(60, 60);
  m_host->Button(1, true);
  ASSERT_TRUE(PumpUntil([&] { return !m_log.empty() && m_log.back() == "probe:down"; }, 500.0));
  m_log.clear();
  for (int step = 1; step <= 10; ++step) m_host->MoveTo(60 + step * 10, 60);  // leaves the window
  m_host->Button(1, false);
  ASSERT_TRUE(PumpUntil([&] { return !m_log.empty() && m_log.back() == "probe:up"; }, 500.0));
  EXPECT_GE(std::count(m_log.begin(), m_log.end(), "probe:move"), 1);
  EXPECT_EQ(m_probe->m_points.back().x, 110);  // 160 in the window, outside the control too
}

// A host that only idles the editor (a pump every 5 ms, no wait on the connection): after a
// quiet spell, in which the pumps find nothing to read, each of a series of clicks still
// reaches the control within a few pumps.
TEST_F(X11EditorTest, EveryClickAfterAQuietSpellReachesTheControlOfAnIdledEditor) {
  Open();
  OpenedAndSettled();
  // Idles for at most `limitMs` until the control's log ends with the entry.
  const auto idleUntil = [&](const char* entry, double limitMs) {
    const double end = NowMs() + limitMs;
    while (NowMs() < end) {
      platform::gui::Pump(5);
      if (!m_log.empty() && m_log.back() == entry) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  };
  m_host->MoveTo(60, 60);
  for (int click = 0; click < 5; ++click) {
    m_log.clear();
    EXPECT_FALSE(idleUntil("probe:down", 600.0));  // nothing to read, and no double click
    m_host->Button(1, true);
    ASSERT_TRUE(idleUntil("probe:down", 1000.0))
        << "click " << click << ", last " << (m_log.empty() ? "none" : m_log.back());
    m_host->Button(1, false);
    ASSERT_TRUE(idleUntil("probe:up", 1000.0))
        << "click " << click << ", last " << (m_log.empty() ? "none" : m_log.back());
  }
}

TEST_F(X11EditorTest, AOneControlInvalidationReachesTheScreenInOnePump) {
  Open();
  OpenedAndSettled();
  m_probe->m_colour = VFoundation::VColour(0, 0, 255, 255);
  m_probe->Invalidate();
  platform::gui::Pump(5);
  EXPECT_EQ(ChildPixel(60, 60), 0x0000ffu);
}

TEST_F(X11EditorTest, TheHostDestroyingTheParentFirstIsHarmless) {
  Open();
  PumpUntil([&] { return ChildPixel(60, 60) == 0xff0000u; }, 500.0);
  m_host->Destroy(m_parent);
  PumpUntil([&] { return m_root->GetWindowHandle() == 0; }, 500.0);
  EXPECT_EQ(m_root->GetWindowHandle(), 0u);
  m_root->Close();
  EXPECT_FALSE(platform::gui::IsConnected());
  EXPECT_FALSE(m_host->SawError());
}

TEST_F(X11EditorTest, ASecondEditorSharesTheConnectionAndTheLastCloseEndsIt) {
  Open();
  auto* second = new CtrlRootVstGui(SRect(0, 0, 100, 100));
  const xcb_window_t otherParent = m_host->CreateParent(500, 0, 200, 200);
  ASSERT_NE(second->Open(otherParent, 0, 0, 100, 100), 0u);
  EXPECT_EQ(platform::gui::OpenWindowCount(), 2);
  second->Close();
  second->Release();
  EXPECT_TRUE(platform::gui::IsConnected());
  m_root->Close();
  EXPECT_FALSE(platform::gui::IsConnected());
}

TEST_F(X11EditorTest, PumpFiguresAndTheAnimationTick) {
  Open();
  OpenedAndSettled();
  // An idle pump.
  std::vector<double> idle;
  double longest = 0;
  for (int i = 0; i < 500; ++i) {
    const double start = NowMs();
    const double threadStart = ThreadMs();
    platform::gui::Pump(5);
    longest = std::max(longest, ThreadMs() - threadStart);
    idle.push_back(NowMs() - start);
  }
  std::sort(idle.begin(), idle.end());
  std::printf(
      "[ figure ] idle Pump: median %.4f ms, max %.4f ms (wall), max %.4f ms (thread "
      "time), %s build\n",
      idle[idle.size() / 2], idle.back(), longest, kBuildKind);
  EXPECT_LT(idle[idle.size() / 2], 0.1);
  EXPECT_LE(longest, 5.0 + kStepSlackMs);
  // The animation tick with a pump every 10 ms.
  Ticks ticks;
  VFoundation::VNotificationCenter::DefaultCenter()->AddObserver(&ticks, "CtrlAnimate", m_root);
  const double end = NowMs() + 1100;
  while (NowMs() < end) {
    platform::gui::Pump(5);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  VFoundation::VNotificationCenter::DefaultCenter()->RemoveObserver(&ticks, "CtrlAnimate", m_root);
  ASSERT_GE(ticks.m_times.size(), 10u);
  std::vector<double> gaps;
  for (size_t i = 1; i < ticks.m_times.size(); ++i)
    gaps.push_back(ticks.m_times[i] - ticks.m_times[i - 1]);
  std::sort(gaps.begin(), gaps.end());
  std::printf("[ figure ] animation tick: %zu gaps, min %.1f, median %.1f, max %.1f ms\n",
              gaps.size(), gaps.front(), gaps[gaps.size() / 2], gaps.back());
  EXPECT_NEAR(gaps[gaps.size() / 2], 50.0, 10.0);
}

// Whether another thread than the caller could have the window's hold (the set-up lock the code
// behind the window gives it) now.
bool FreeElsewhere(platform::SetupLock& hold) {
  bool free = false;
  std::thread([&] {
    free = hold.try_lock();
    if (free) hold.unlock();
  }).join();
  return free;
}

// While another thread has the window's hold, neither the window's events nor its paints run,
// pumped through the function of its "_XEventProc" property as a host pumps it: a click and a
// repaint wait, and come in their order at the first pump after the hold is free; no pump ends
// with the hold had. A scope that lets go gives the hold up whole and has it back after.
TEST_F(X11EditorTest, AWindowsEventsAndPaintsWaitWhileItsHoldIsHadElsewhere) {
  Open();
  OpenedAndSettled();
  const EventProc proc = EventProcOf();
  ASSERT_NE(proc, nullptr);
  // As PumpUntil, through the host's function.
  const auto pumpUntil = [proc](auto condition, double limitMs) {
    const double end = NowMs() + limitMs;
    while (NowMs() < end) {
      proc(nullptr);
      if (condition()) return true;
      platform::gui::WaitForEvents(2);
    }
    return condition();
  };
  platform::SetupLock hold;
  ASSERT_TRUE(platform::gui::SetWindowHold(m_root->GetWindowHandle(), &hold));
  std::mutex gate;
  std::condition_variable changed;
  bool held = false;
  bool release = false;
  std::thread other([&] {
    const std::lock_guard<platform::SetupLock> having(hold);
    std::unique_lock<std::mutex> lock(gate);
    held = true;
    changed.notify_all();
    changed.wait(lock, [&] { return release; });
  });
  {
    std::unique_lock<std::mutex> lock(gate);
    changed.wait(lock, [&] { return held; });
  }
  m_log.clear();
  m_host->MoveTo(60, 60);
  m_host->Button(1, true);
  m_host->Button(1, false);
  m_host->Sync();
  m_probe->m_colour = VFoundation::VColour(0, 0, 255, 255);
  m_probe->Invalidate();
  pumpUntil([] { return false; }, 200.0);
  EXPECT_TRUE(m_log.empty()) << m_log.front();
  EXPECT_EQ(ChildPixel(60, 60), 0xff0000u) << "not painted";
  {
    std::lock_guard<std::mutex> lock(gate);
    release = true;
  }
  changed.notify_all();
  other.join();
  ASSERT_TRUE(pumpUntil([&] { return !m_log.empty() && m_log.back() == "probe:up"; }, 1000.0));
  EXPECT_EQ(std::count(m_log.begin(), m_log.end(), "probe:down"), 1);
  EXPECT_LT(std::find(m_log.begin(), m_log.end(), "probe:down") - m_log.begin(),
            std::find(m_log.begin(), m_log.end(), "probe:up") - m_log.begin());
  EXPECT_TRUE(pumpUntil([&] { return ChildPixel(60, 60) == 0x0000ffu; }, 500.0));
  EXPECT_EQ(hold.DepthHere(), 0);

  ASSERT_TRUE(hold.TryPumpHold());
  ASSERT_TRUE(hold.TryPumpHold());
  EXPECT_FALSE(FreeElsewhere(hold));
  {
    const platform::gui::WindowHoldsLetGo letGo;
    EXPECT_EQ(hold.DepthHere(), 0);
    EXPECT_TRUE(FreeElsewhere(hold));
  }
  EXPECT_EQ(hold.DepthHere(), 2);
  EXPECT_FALSE(FreeElsewhere(hold));
  hold.ReleasePumpHold();
  hold.ReleasePumpHold();
  EXPECT_TRUE(platform::gui::SetWindowHold(m_root->GetWindowHandle(), nullptr));
}

TEST_F(X11EditorTest, TenThousandQueuedEventsAreHandledAcrossPumpsWithinTheBudget) {
  Open();
  OpenedAndSettled();
  m_probe->m_capture = false;
  for (int i = 0; i < 10000; ++i) {
    xcb_expose_event_t expose = {};
    expose.response_type = XCB_EXPOSE;
    expose.window = static_cast<xcb_window_t>(m_root->GetWindowHandle());
    expose.width = 1;
    expose.height = 1;
    xcb_send_event(m_host->Get(), 0, expose.window, XCB_EVENT_MASK_EXPOSURE,
                   reinterpret_cast<const char*>(&expose));
  }
  m_host->Sync();
  // Every pump keeps to its budget while the flood lasts, the paint included. The pump's
  // own time is the thread's processor time: a wall clock on a loaded machine also counts
  // the time the scheduler gave other programs.
  int32_t handled = 0;
  double longest = 0;
  double longestWall = 0;
  int pumps = 0;
  while (handled < 10000 && pumps < 10000) {
    const double start = ThreadMs();
    const double wallStart = NowMs();
    handled += platform::gui::Pump(5);
    longestWall = std::max(longestWall, NowMs() - wallStart);
    longest = std::max(longest, ThreadMs() - start);
    ++pumps;
    if (handled < 10000) platform::gui::WaitForEvents(5);
  }
  std::printf(
      "[ figure ] 10000 events: %i pumps, longest %.2f ms (thread time), %.2f ms (wall), "
      "%s build\n",
      pumps, longest, longestWall, kBuildKind);
  EXPECT_EQ(handled, 10000);
  EXPECT_GT(pumps, 1);  // the budget split the work
  EXPECT_LE(longest, 5.0 + kStepSlackMs);
}

TEST_F(X11EditorTest, ThreeFilesFromOurDragSourceArriveInOrder) {
  Open();
  PumpUntil([&] { return ChildPixel(60, 60) == 0xff0000u; }, 500.0);
  int made = 0;
  m_root->GetDragMapper().AddDropConverter(nullptr, nullptr, "wav",
                                           [&made](VCtrl::Ctrl*, const char* path) {
                                             ++made;
                                             return new VFoundation::VString(path);
                                           });
  m_host->MoveTo(10, 10);
  m_host->Button(1, true);
  PumpUntil([] { return false; }, 50.0);
  // The host's hand: to the control, then let go.
  std::thread hand([] {
    HostConnection driver;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    driver.MoveTo(70, 70);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    driver.MoveTo(72, 72);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    driver.Button(1, false);
  });
  const std::string list = platform::gui::PathToFileUri("/tmp/a.wav") + "\r\n" +
                           platform::gui::PathToFileUri("/tmp/b.wav") + "\r\n" +
                           platform::gui::PathToFileUri("/tmp/c.wav") + "\r\n";
  const platform::gui::DragOutcome outcome = platform::gui::RunFileDrag(
      list,
      [](bool escape, uint32_t buttons) {
        if (escape) return platform::gui::DragStep::kCancel;
        return (buttons & platform::gui::kModLeftButton) ? platform::gui::DragStep::kContinue
                                                         : platform::gui::DragStep::kDrop;
      },
      3000);
  hand.join();
  EXPECT_EQ(outcome, platform::gui::DragOutcome::kCopied);
  ASSERT_EQ(m_probe->m_dropped.size(), 3u);
  const char* expected[] = {"/tmp/a.wav", "/tmp/b.wav", "/tmp/c.wav"};
  for (int i = 0; i < 3; ++i)
    EXPECT_STREQ(static_cast<VFoundation::VString*>(m_probe->m_dropped[i])->CString(), expected[i]);
}

TEST_F(X11EditorTest, MalformedDragMessagesAreIgnored) {
  Open();
  PumpUntil([&] { return ChildPixel(60, 60) == 0xff0000u; }, 500.0);
  const auto child = static_cast<xcb_window_t>(m_root->GetWindowHandle());
  const auto atom = [&](const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        m_host->Get(),
        xcb_intern_atom(m_host->Get(), 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : 0;
    free(reply);
    return value;
  };
  const struct {
    const char* type;
    uint8_t format;
    uint32_t source;
  } cases[] = {
      {"XdndPosition", 32, 0x1234},                            // no enter before it
      {"XdndDrop", 32, 0x1234},     {"XdndEnter", 8, 0x1234},  // wrong format
      {"XdndEnter", 32, 0xdead},                               // a source that does not exist
      {"XdndPosition", 32, 0xbeef},  // another source than the one that entered
      {"XdndDrop", 32, 0xdead},      // drop from a source that owns no selection
      {"XdndLeave", 32, 0},         {"WM_PROTOCOLS", 32, 0},
  };
  for (const auto& c : cases) {
    xcb_client_message_event_t message = {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = c.format;
    message.window = child;
    message.type = atom(c.type);
    message.data.data32[0] = c.source;
    message.data.data32[2] = 0xffffffffu;
    xcb_send_event(m_host->Get(), 0, child, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&message));
  }
  m_host->Sync();
  PumpUntil([] { return false; }, 100.0);
  EXPECT_TRUE(m_probe->m_dropped.empty());
  m_probe->m_colour = VFoundation::VColour(0, 255, 0, 255);
  m_probe->Invalidate();
  EXPECT_TRUE(PumpUntil([&] { return ChildPixel(60, 60) == 0x00ff00u; }, 500.0));
}

// --- top-level windows ---

using X11WindowTest = X11Test;

TEST_F(X11WindowTest, APopupIsVisibleAndOnTopAtOnce) {
  auto* window = new VCtrl::VWindow();
  ASSERT_TRUE(window->Open(VCtrl::CWindowAttributes("Pop", 3, SRect(0, 0, 120, 80)), false));
  const auto id = static_cast<xcb_window_t>(window->GetPort()->Handle());
  m_host->Sync();
  platform::gui::Pump(5);
  EXPECT_TRUE(m_host->IsViewable(id));
  // The last child of the root is the top of the stack.
  xcb_query_tree_reply_t* tree =
      xcb_query_tree_reply(m_host->Get(), xcb_query_tree(m_host->Get(), m_host->Root()), nullptr);
  ASSERT_NE(tree, nullptr);
  const int count = xcb_query_tree_children_length(tree);
  ASSERT_GT(count, 0);
  EXPECT_EQ(xcb_query_tree_children(tree)[count - 1], id);
  free(tree);
  window->Release();
}

TEST_F(X11WindowTest, ACentredWindowAndAResizeThatRepaintsTheRootWhole) {
  auto* window = new VCtrl::VWindow();
  ASSERT_TRUE(window->Open(VCtrl::CWindowAttributes("Grow", 0, SRect(0, 0, 400, 300)), true));
  const auto id = static_cast<xcb_window_t>(window->GetPort()->Handle());
  xcb_get_geometry_reply_t* geometry =
      xcb_get_geometry_reply(m_host->Get(), xcb_get_geometry(m_host->Get(), id), nullptr);
  ASSERT_NE(geometry, nullptr);
  EXPECT_EQ(geometry->width, 400);
  EXPECT_EQ(geometry->height, 300);
  EXPECT_EQ(geometry->x, (1280 - 400) / 2);
  EXPECT_EQ(geometry->y, (1024 - 300) / 2);
  free(geometry);
  auto* probe = new ProbeCtrl("p", nullptr);
  probe->Create(0, SRect(0, 0, 500, 400), window->GetRoot(), nullptr);
  probe->Release();
  PumpUntil([&] { return m_host->Pixel(id, 390, 290) == 0xff0000u; }, 500.0);
  const uint32_t size[] = {500, 400};
  xcb_configure_window(m_host->Get(), id, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
  m_host->Sync();
  ASSERT_TRUE(PumpUntil([&] { return window->GetRoot()->GetWidth() == 500; }, 500.0));
  EXPECT_EQ(window->GetRoot()->GetRect(), SRect(0, 0, 500, 400));
  EXPECT_TRUE(PumpUntil([&] { return m_host->Pixel(id, 490, 390) == 0xff0000u; }, 500.0));
  window->Release();
  EXPECT_FALSE(platform::gui::IsConnected());
}

}  // namespace
