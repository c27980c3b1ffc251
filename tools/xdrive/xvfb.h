// A private X server (Xvfb) for a program or a test run: it takes a display no other server
// holds, and DISPLAY points at it while it runs.
#pragma once

#include <sys/types.h>

namespace xdrive {

class Xvfb {
 public:
  Xvfb() = default;
  ~Xvfb() { Stop(); }
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  // Starts the server (a 1280 x 1024 screen of 24 bits, with XTEST, no TCP) and points
  // DISPLAY at it; false when it does not name its display within five seconds (no Xvfb
  // installed, or it failed), and then no server is left running.
  bool Start();
  // Ends the server and waits for it; DISPLAY keeps its value.
  void Stop();
  bool IsRunning() const { return m_server > 0; }

 private:
  pid_t m_server = 0;
};

}  // namespace xdrive
