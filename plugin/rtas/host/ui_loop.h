// The stand-in of the window system services the RTAS glue uses on the host's UI thread:
// thread timers, the message pump and plain child windows with a window procedure. Nothing
// runs on a hidden thread: timers fire only while the thread that set them runs its loop
// (RunFor, or a plug-in's own Pump), as a Windows thread timer fires only from that thread's
// message loop.
#pragma once

#include <cstdint>
#include <string>

namespace rtashost {

using TimerProc = void (*)();
using WindowHandle = struct Window*;

enum WindowMessage : int32_t {
  kWmClose = 0x0010,
};
using WindowProc = intptr_t (*)(WindowHandle window, int32_t message);

// A thread timer of the calling thread; its identifier (never 0), or 0 without a procedure.
uintptr_t SetThreadTimer(int32_t periodMs, TimerProc proc);
void KillThreadTimer(uintptr_t id);
// The number of live timers (of every thread).
int32_t CountThreadTimers();

// The calling thread's loop for limitMs milliseconds: due timers fire, and between them the
// thread sleeps. Ends early when a quit was posted (the quit is consumed).
void PumpMessages(int32_t limitMs);
void PostQuit();
// Fires every due timer of the calling thread once, without waiting.
void RunDueTimers();

// Window classes and child windows.
bool RegisterWindowClass(const char* name, WindowProc proc);
bool UnregisterWindowClass(const char* name);
bool IsWindowClassRegistered(const char* name);
// A child window of the class; null when the class is not registered.
WindowHandle CreateChildWindow(const char* className, const char* title, WindowHandle parent,
                               int32_t x, int32_t y, int32_t width, int32_t height);
void DestroyChildWindow(WindowHandle window);
bool IsWindow(WindowHandle window);
void MoveChildWindow(WindowHandle window, int32_t x, int32_t y, int32_t width, int32_t height);
void ResizeChildWindow(WindowHandle window, int32_t width, int32_t height);
void ShowChildWindow(WindowHandle window);
void SetWindowUserData(WindowHandle window, void* data);
void* GetWindowUserData(WindowHandle window);
// The window's client rectangle (left and top 0).
void GetClientSize(WindowHandle window, int32_t* width, int32_t* height);
void GetWindowPosition(WindowHandle window, int32_t* x, int32_t* y);
WindowHandle GetParentWindow(WindowHandle window);
// Sends a message to the window's procedure; a window whose class is gone gets nothing.
intptr_t SendWindowMessage(WindowHandle window, int32_t message);
// The default handling: a close destroys the window.
intptr_t DefaultWindowProc(WindowHandle window, int32_t message);
// A top-level window standing for the host's view (no class).
WindowHandle CreateHostWindow(int32_t width, int32_t height);
// The number of live windows.
int32_t CountWindows();

}  // namespace rtashost
