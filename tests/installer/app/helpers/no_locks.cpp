// Loaded before the C library (LD_PRELOAD), it refuses every lock of the one file or folder named
// by NO_LOCKS_AT with ENOLCK, as a network file system without its lock service refuses them.
// Every other lock goes on to the C library.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

// The C library's own name, which the lock calls reach.
extern "C" int flock(int fd, int operation) {  // NOLINT(readability-identifier-naming)
  const char* refused = std::getenv("NO_LOCKS_AT");
  if (refused != nullptr && *refused != '\0') {
    char path[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t size = readlink(link.c_str(), path, sizeof path - 1);
    if (size > 0 && static_cast<size_t>(size) == std::strlen(refused) &&
        std::memcmp(path, refused, static_cast<size_t>(size)) == 0) {
      errno = ENOLCK;
      return -1;
    }
  }
  using Flock = int (*)(int, int);
  return reinterpret_cast<Flock>(dlsym(RTLD_NEXT, "flock"))(fd, operation);
}
