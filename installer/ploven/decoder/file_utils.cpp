#include "installer/ploven/decoder/file_utils.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "installer/ploven/codec/utf8.h"

namespace ploven {

int64_t FileSize(const char* path) {
  struct stat st;
  if (path == nullptr || stat(path, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

const char* FileBaseName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  if (slash != nullptr) return slash + 1;
  const char* backslash = std::strrchr(path, '\\');
  if (backslash != nullptr) return backslash + 1;
  return path;
}

bool EntryExists(const char* path) {
  struct stat st;
  return path != nullptr && lstat(path, &st) == 0;
}

bool IsDirectory(const char* path) {
  struct stat st;
  return path != nullptr && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {

// The process's umask, read without changing it (the kernel reports it in the status file);
// when that cannot be read, the mask is set and restored at once.
mode_t CurrentUmask() {
  if (FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    unsigned mask = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, f) != nullptr) {
      found = std::sscanf(line, "Umask: %o", &mask) == 1;
    }
    std::fclose(f);
    if (found) return static_cast<mode_t>(mask);
  }
  const mode_t mask = umask(022);
  umask(mask);
  return mask;
}

}  // namespace

bool FileAttributesFor(const char* source, mode_t* mode, struct timespec times[2]) {
  struct stat st;
  if (stat(source, &st) != 0) return false;
  // Only the permission bits travel: a setuid input must not make a setuid output, and the
  // user's umask still applies as for any file the program creates.
  *mode = st.st_mode & 0777 & ~CurrentUmask();
  times[0] = st.st_atim;
  times[1] = st.st_mtim;
  return true;
}

void FileCopyAttributes(const char* source, const char* target) {
  mode_t mode = 0;
  struct timespec times[2] = {};
  if (!FileAttributesFor(source, &mode, times)) return;
  (void)chmod(target, mode);
  (void)utimensat(AT_FDCWD, target, times, 0);
}

bool FileSetWritable(const char* path, bool read_only) {
  struct stat st;
  if (stat(path, &st) != 0) return false;
  mode_t mode = st.st_mode & 07777;
  if (read_only) {
    mode &= ~static_cast<mode_t>(S_IWUSR);
  } else {
    mode |= S_IWUSR;
  }
  return chmod(path, mode) == 0;
}

FILE* binary_stdin() { return stdin; }
FILE* binary_stdout() { return stdout; }

namespace {

// Length of the well-formed UTF-8 sequence at text (1 to 4), or 0 when it is malformed
// (a stray continuation byte, a truncated sequence, an over-long form or a surrogate).
size_t Utf8SequenceLength(const unsigned char* text) {
  uint32_t value = 0;
  const size_t length = codec::Utf8TextLeadLength(text[0], &value);
  if (length <= 1) return length;
  for (size_t i = 1; i < length; ++i) {
    if ((text[i] & 0xC0) != 0x80) return 0;  // also stops at the terminating zero
    value = (value << 6) | (text[i] & 0x3F);
  }
  static const uint32_t kMinimum[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kMinimum[length] || value > 0x10FFFF) return 0;
  if (value >= 0xD800 && value <= 0xDFFF) return 0;
  return length;
}

}  // namespace

int LocalToUtf8(const char* text, char** converted) {
  *converted = nullptr;
  const size_t length = std::strlen(text);
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  // An empty text has no characters to convert; like a failed conversion it is refused.
  if (length == 0) {
    std::fprintf(stderr, "Unicode translation error %d\n", EINVAL);
    return -1;
  }
  for (size_t i = 0; i < length;) {
    const size_t n = Utf8SequenceLength(bytes + i);
    if (n == 0) {
      std::fprintf(stderr, "Unicode translation error %d\n", EILSEQ);
      return -1;
    }
    i += n;
  }
  char* copy = static_cast<char*>(std::malloc(length + 1));
  if (copy == nullptr) {
    std::fprintf(stderr, "Out of memory processing string to UTF8\n");
    return -1;
  }
  std::memcpy(copy, text, length + 1);
  *converted = copy;
  return 0;
}

}  // namespace ploven
