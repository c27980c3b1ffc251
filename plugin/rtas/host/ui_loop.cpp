/*
 * Keeps timers, window classes and windows in one mutex-guarded state shared by all threads, and
 * runs timer procedures on the thread that set them. PumpMessages loops over RunDueTimers, which
 * collects due procedures under the lock and calls them after releasing it. Window functions first
 * look the handle up in the set of live windows, so an unknown or destroyed handle gives zero,
 * null or no effect. Messages are delivered by a direct call to the procedure registered under the
 * window's class name.
 */
#include "plugin/rtas/host/ui_loop.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace rtashost {

// CreateChildWindow and CreateHostWindow fill this by position, so a new or reordered field must
// be matched in both initialisers.
struct Window {
  std::string className;
  std::string title;
  WindowHandle parent = nullptr;
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  bool visible = false;
  void* userData = nullptr;
};

namespace {

using Clock = std::chrono::steady_clock;

// A timer belongs to the thread that set it; only that thread's loop fires it.
struct Timer {
  uintptr_t id;
  std::thread::id thread;
  std::chrono::milliseconds period;
  Clock::time_point due;
  TimerProc proc;
};

// The mutex is not recursive: code holding it must not call a timer or window procedure, or
// another function here that locks.
struct State {
  std::mutex mutex;
  std::vector<Timer> timers;
  // Starts at 1 because SetThreadTimer returns 0 for failure.
  uintptr_t nextTimerId = 1;
  std::map<std::string, WindowProc> classes;
  // Holds the live windows, each allocated with new; DestroyChildWindow removes and deletes them.
  std::set<Window*> windows;
};

State& Shared() {
  static State state;
  return state;
}

// Per thread, so a posted quit ends only the posting thread's pump.
thread_local bool t_quitPosted = false;

// The procedures of the calling thread's due timers; their next due time moves on.
std::vector<TimerProc> TakeDueTimers(Clock::time_point now) {
  State& s = Shared();
  std::vector<TimerProc> due;
  std::lock_guard<std::mutex> lock(s.mutex);
  for (Timer& t : s.timers) {
    if (t.thread != std::this_thread::get_id() || t.due > now) continue;
    due.push_back(t.proc);
    // Counted from now rather than from the old due time, so missed periods are not made up: a 10
    // ms timer due at 100 but taken at 137 fires once and is next due at 147.
    t.due = now + t.period;
  }
  return due;
}

// The earliest due time among the calling thread's timers, or limit when none comes sooner.
Clock::time_point NextDue(Clock::time_point limit) {
  State& s = Shared();
  std::lock_guard<std::mutex> lock(s.mutex);
  for (const Timer& t : s.timers) {
    if (t.thread == std::this_thread::get_id()) limit = std::min(limit, t.due);
  }
  return limit;
}

// Only compares the pointer with the set and never reads through it, so a stale or null handle is
// fine to pass and yields null.
Window* Live(WindowHandle window) {
  State& s = Shared();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.windows.count(window) != 0 ? window : nullptr;
}

}  // namespace

uintptr_t SetThreadTimer(int32_t periodMs, TimerProc proc) {
  if (proc == nullptr) return 0;
  State& s = Shared();
  std::lock_guard<std::mutex> lock(s.mutex);
  // A zero or negative period becomes 1 ms; the first firing comes one full period after the call.
  const auto period = std::chrono::milliseconds(std::max(periodMs, 1));
  const uintptr_t id = s.nextTimerId++;
  s.timers.push_back({id, std::this_thread::get_id(), period, Clock::now() + period, proc});
  return id;
}

void KillThreadTimer(uintptr_t id) {
  State& s = Shared();
  std::lock_guard<std::mutex> lock(s.mutex);
  // An unknown or already removed identifier changes nothing, and the calling thread need not be
  // the one that set the timer.
  std::erase_if(s.timers, [id](const Timer& t) { return t.id == id; });
}

int32_t CountThreadTimers() {
  State& s = Shared();
  std::lock_guard<std::mutex> lock(s.mutex);
  return static_cast<int32_t>(s.timers.size());
}

void RunDueTimers() {
  for (TimerProc proc : TakeDueTimers(Clock::now())) proc();
}

void PumpMessages(int32_t limitMs) {
  // A limit of zero or less still gives one pass over the due timers, unless a quit is already
  // pending.
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(std::max(limitMs, 0));
  while (!t_quitPosted) {
    RunDueTimers();
    const Clock::time_point now = Clock::now();
    // Checks the quit again because a timer procedure may just have posted one; without this the
    // thread would sleep once more before leaving.
    if (now >= end || t_quitPosted) break;
    // Sleeps until the next due time or the end, but at most 1 ms: a timer due in 0.4 ms wakes it
    // then, while one due in 3 ms is reached in steps of about 1 ms.
    std::this_thread::sleep_until(std::min(NextDue(end), now + std::chrono::milliseconds(1)));
  }
  // Consumes the quit, so the next pump on this thread starts afresh.
  t_quitPosted = false;
}

void PostQuit() { t_quitPosted = true; }

bool RegisterWindowClass(const char* name, WindowProc proc) {
  State& s = Shared();
  std::lock_guard<std::mutex> lock(s.mutex);
  // emplace does not replace: registering a name twice returns false and keeps the first
  // procedure.
  return s.classes.emplace(name, proc).second;
}

bool UnregisterWindowClass(const char* name) {
  State& s = Shared();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.classes.erase(name) != 0;
}

bool IsWindowClassRegistered(const char* name) {
  State& s = Shared();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.classes.count(name) != 0;
}

WindowHandle CreateChildWindow(const char* className, const char* title, WindowHandle parent,
                               int32_t x, int32_t y, int32_t width, int32_t height) {
  State& s = Shared();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.classes.count(className) == 0) return nullptr;
  // The window starts hidden, at the given place, with no user data; ShowChildWindow makes it
  // visible.
  auto* window = new Window{className, title, parent, x, y, width, height, false, nullptr};
  s.windows.insert(window);
  return window;
}

WindowHandle CreateHostWindow(int32_t width, int32_t height) {
  State& s = Shared();
  std::lock_guard<std::mutex> lock(s.mutex);
  auto* window = new Window{"", "host", nullptr, 0, 0, width, height, true, nullptr};
  s.windows.insert(window);
  return window;
}

void DestroyChildWindow(WindowHandle window) {
  State& s = Shared();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Erasing first decides whether to delete, so a second destroy of the same handle does nothing.
  // Windows that name this one as parent are left alone.
  if (s.windows.erase(window) != 0) delete window;
}

bool IsWindow(WindowHandle window) { return Live(window) != nullptr; }

int32_t CountWindows() {
  State& s = Shared();
  std::lock_guard<std::mutex> lock(s.mutex);
  return static_cast<int32_t>(s.windows.size());
}

void MoveChildWindow(WindowHandle window, int32_t x, int32_t y, int32_t width, int32_t height) {
  if (Window* w = Live(window)) {
    w->x = x;
    w->y = y;
    w->width = width;
    w->height = height;
  }
}

void ResizeChildWindow(WindowHandle window, int32_t width, int32_t height) {
  if (Window* w = Live(window)) {
    w->width = width;
    w->height = height;
  }
}

void ShowChildWindow(WindowHandle window) {
  if (Window* w = Live(window)) w->visible = true;
}

void SetWindowUserData(WindowHandle window, void* data) {
  if (Window* w = Live(window)) w->userData = data;
}

void* GetWindowUserData(WindowHandle window) {
  Window* w = Live(window);
  return w != nullptr ? w->userData : nullptr;
}

void GetClientSize(WindowHandle window, int32_t* width, int32_t* height) {
  Window* w = Live(window);
  *width = w != nullptr ? w->width : 0;
  *height = w != nullptr ? w->height : 0;
}

void GetWindowPosition(WindowHandle window, int32_t* x, int32_t* y) {
  Window* w = Live(window);
  *x = w != nullptr ? w->x : 0;
  *y = w != nullptr ? w->y : 0;
}

WindowHandle GetParentWindow(WindowHandle window) {
  Window* w = Live(window);
  return w != nullptr ? w->parent : nullptr;
}

intptr_t SendWindowMessage(WindowHandle window, int32_t message) {
  // The procedure is picked under the lock but called after it is released, since a close handled
  // by DefaultWindowProc locks the same mutex in DestroyChildWindow and would deadlock.
  WindowProc proc = nullptr;
  {
    State& s = Shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.windows.count(window) == 0) return 0;
    auto found = s.classes.find(window->className);
    // When the class has been unregistered the default handling takes over, so a close still
    // destroys the window.
    proc = found != s.classes.end() ? found->second : &DefaultWindowProc;
  }
  return proc(window, message);
}

intptr_t DefaultWindowProc(WindowHandle window, int32_t message) {
  if (message == kWmClose) DestroyChildWindow(window);
  return 0;
}

}  // namespace rtashost
