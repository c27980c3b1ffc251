// Loaded before the C library (LD_PRELOAD), it makes a program see its file systems as vfat and
// exFAT are seen: an unnamed file (open with O_TMPFILE) is refused with EOPNOTSUPP, a hard link
// (link, linkat) with EPERM, and a rename with flags (renameat2's RENAME_NOREPLACE, which some
// of them and older kernels lack) with EINVAL. Every other call goes on to the C library.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>

namespace {

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

bool Unnamed(int flags) { return (flags & O_TMPFILE) == O_TMPFILE; }

mode_t ModeOf(int flags, va_list arguments) {
  return (flags & O_CREAT) != 0 || Unnamed(flags) ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

// Refuses an unnamed file as vfat does; any other open goes on to the C library's function of
// that name, with the folder and path it was given.
template <typename... Where>
int OpenNamed(const char* name, int flags, mode_t mode, Where... where) {
  if (Unnamed(flags)) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return Next<int (*)(Where..., int, ...)>(name)(where..., flags, mode);
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeOf(flags, arguments);
  va_end(arguments);
  return OpenNamed("open", flags, mode, path);
}

int open64(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeOf(flags, arguments);
  va_end(arguments);
  return OpenNamed("open64", flags, mode, path);
}

int openat(int folder, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeOf(flags, arguments);
  va_end(arguments);
  return OpenNamed("openat", flags, mode, folder, path);
}

int openat64(int folder, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeOf(flags, arguments);
  va_end(arguments);
  return OpenNamed("openat64", flags, mode, folder, path);
}

int link(const char*, const char*) {
  errno = EPERM;
  return -1;
}

int linkat(int, const char*, int, const char*, int) {
  errno = EPERM;
  return -1;
}

// The C library's own name, which the interposition must take.
int renameat2(int fromFolder,  // NOLINT(readability-identifier-naming)
              const char* from, int toFolder, const char* to, unsigned flags) {
  if (flags != 0) {
    errno = EINVAL;
    return -1;
  }
  return Next<int (*)(int, const char*, int, const char*)>("renameat")(fromFolder, from, toFolder,
                                                                       to);
}

}  // extern "C"
