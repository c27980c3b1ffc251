#include "tools/xdrive/xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace xdrive {

bool Xvfb::Start() {
  if (IsRunning()) return true;
  int fds[2];
  if (pipe(fds) != 0) return false;
  m_server = fork();
  if (m_server < 0) {
    m_server = 0;
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  if (m_server == 0) {
    close(fds[0]);
    const int devNull = open("/dev/null", O_WRONLY);
    if (devNull >= 0) {
      dup2(devNull, 1);
      dup2(devNull, 2);
    }
    // The server picks a free display itself and writes its number to the pipe.
    const std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten",
           "tcp", "-noreset", "+extension", "XTEST", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  // The number comes once the server is ready; a server that fails closes the pipe.
  std::string number;
  pollfd wait = {fds[0], POLLIN, 0};
  while (poll(&wait, 1, 5000) > 0) {
    char c = 0;
    if (read(fds[0], &c, 1) != 1 || c == '\n') break;
    number.push_back(c);
  }
  close(fds[0]);
  if (number.empty()) {
    Stop();
    return false;
  }
  setenv("DISPLAY", (":" + number).c_str(), 1);
  return true;
}

void Xvfb::Stop() {
  if (m_server <= 0) return;
  kill(m_server, SIGTERM);
  waitpid(m_server, nullptr, 0);
  m_server = 0;
}

}  // namespace xdrive
