// Work handed to the window thread from other threads: a worker posts a task, the window
// thread's pump runs it. The window loop's wait (WaitForEvents) wakes as soon as a task is
// posted, so posted work runs without a window event to carry it.
#pragma once

#include <cstdint>
#include <functional>

namespace platform::gui {

// Queues the task for the window thread; any thread may call it, and the task never runs
// inside this call. Tasks run in the order they were posted.
void PostTask(std::function<void()> task);

// Runs the tasks posted so far, in order, on the calling thread (the pump does this first);
// a task posted by a running task waits for the next call. Answers how many ran.
int32_t RunPostedTasks();

// A descriptor that polls readable while tasks wait (-1 when none could be made; then a
// waiting loop only sees tasks at its next pump).
int WakeDescriptor();

}  // namespace platform::gui
