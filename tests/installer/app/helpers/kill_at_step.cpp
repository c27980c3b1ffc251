// Loaded before the C library (LD_PRELOAD), it ends its process with SIGKILL, as a kill -9 would,
// at one of the calls that change files (a removal, a rename, a folder made, a write) once the
// file named by KILL_ONCE_GONE is gone: just before the KILL_AT_STEP-th such call from then on
// (counted from 1). The calls before, and every call without those variables, go on to the C
// library untouched.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {

std::atomic<bool> gGone{false};
std::atomic<long> gSteps{0};

// Called before each call that changes files: ends the process at the step asked for.
void Step() {
  const int error = errno;
  const char* watched = std::getenv("KILL_ONCE_GONE");
  const char* at = std::getenv("KILL_AT_STEP");
  if (watched != nullptr && at != nullptr) {
    struct stat st {};
    if (!gGone && lstat(watched, &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) gGone = true;
    if (gGone && ++gSteps == std::strtol(at, nullptr, 10)) raise(SIGKILL);
  }
  errno = error;
}

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

// The C library's own names, which the calls reach.
// NOLINTBEGIN(readability-identifier-naming)
extern "C" int unlink(const char* path) {
  Step();
  return Next<int (*)(const char*)>("unlink")(path);
}

extern "C" int unlinkat(int fd, const char* path, int flags) {
  Step();
  return Next<int (*)(int, const char*, int)>("unlinkat")(fd, path, flags);
}

extern "C" int rmdir(const char* path) {
  Step();
  return Next<int (*)(const char*)>("rmdir")(path);
}

extern "C" int rename(const char* from, const char* to) {
  Step();
  return Next<int (*)(const char*, const char*)>("rename")(from, to);
}

extern "C" int renameat(int fromFd, const char* from, int toFd, const char* to) {
  Step();
  return Next<int (*)(int, const char*, int, const char*)>("renameat")(fromFd, from, toFd, to);
}

extern "C" int renameat2(int fromFd, const char* from, int toFd, const char* to,
                         unsigned int flags) {
  Step();
  return Next<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2")(
      fromFd, from, toFd, to, flags);
}

extern "C" int mkdir(const char* path, mode_t mode) {
  Step();
  return Next<int (*)(const char*, mode_t)>("mkdir")(path, mode);
}

extern "C" int mkdirat(int fd, const char* path, mode_t mode) {
  Step();
  return Next<int (*)(int, const char*, mode_t)>("mkdirat")(fd, path, mode);
}

extern "C" ssize_t write(int fd, const void* data, size_t size) {
  Step();
  return Next<ssize_t (*)(int, const void*, size_t)>("write")(fd, data, size);
}
// NOLINTEND(readability-identifier-naming)
