/*
 * Opens files for reading by examining the descriptor already open rather than the name. When an
 * open fails after a descriptor was obtained, it is closed and errno is set afterwards, since
 * close may change it.
 */
#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

int OpenRegularFile(const char* path) {
  if (path == nullptr || *path == '\0') {
    errno = ENOENT;
    return -1;
  }
  // Without O_NONBLOCK the open of a FIFO itself would wait for a writer.
  const int descriptor = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (descriptor < 0) return -1;
  struct stat info {};
  if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(descriptor);
    errno = EINVAL;
    return -1;
  }
  // O_NONBLOCK was wanted for the open alone; the other status flags are kept.
  const int flags = ::fcntl(descriptor, F_GETFL);
  if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int cause = errno;
    ::close(descriptor);
    errno = cause;
    return -1;
  }
  return descriptor;
}

std::FILE* OpenRegularFileStream(const char* path) {
  const int descriptor = OpenRegularFile(path);
  if (descriptor < 0) return nullptr;
  // On success the stream owns the descriptor and fclose closes it; on failure it must be closed
  // here.
  std::FILE* stream = ::fdopen(descriptor, "rb");
  if (stream == nullptr) {
    const int cause = errno;
    ::close(descriptor);
    errno = cause;
  }
  return stream;
}

bool IsRegularFile(const char* path) {
  struct stat info {};
  return path != nullptr && ::stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace platform
