/*
 * Wraps C formatting and heap calls so that null or empty arguments give a defined result. Both
 * string formatters write through VVSPrintf, and aligned blocks from either allocator go back
 * through VFreeAligned.
 */
#include "foundation/core/VTypes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace VFoundation {

int VSPrintf(char* buffer, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int written = VVSPrintf(buffer, size, format, args);
  va_end(args);
  return written;
}

// Returns the characters actually stored, unlike vsnprintf, which returns the length needed:
// "hello" into a size of 4 leaves "hel" and gives 3. Failure gives -1, with an empty string if
// there is a buffer.
int VVSPrintf(char* buffer, size_t size, const char* format, va_list args) {
  if (buffer == nullptr || size == 0) return -1;
  if (format == nullptr) {
    buffer[0] = '\0';
    return -1;
  }
  const int needed = std::vsnprintf(buffer, size, format, args);
  if (needed < 0) {
    buffer[0] = '\0';
    return -1;
  }
  // On truncation only size - 1 characters are in the buffer.
  return static_cast<size_t>(needed) < size ? needed : static_cast<int>(size - 1);
}

std::string VFormatString(const char* format, ...) {
  std::string text;
  if (format == nullptr) return text;
  va_list args;
  va_start(args, format);
  // Measuring consumes an argument list, so it runs on a copy and the original is left for the
  // writing pass.
  va_list copy;
  va_copy(copy, args);
  const int needed = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (needed > 0) {
    // The extra character holds the terminator, and the second resize drops it.
    text.resize(static_cast<size_t>(needed) + 1);
    VVSPrintf(text.data(), text.size(), format, args);
    text.resize(static_cast<size_t>(needed));
  }
  va_end(args);
  return text;
}

void VMemCopy(void* destination, const void* source, size_t count) {
  if (destination == nullptr || source == nullptr || count == 0) return;
  // memmove lets the two ranges overlap.
  std::memmove(destination, source, count);
}

void VZeroMemory(void* pointer, size_t count) {
  if (pointer == nullptr || count == 0) return;
  std::memset(pointer, 0, count);
}

void* VAllocAligned(size_t bytes) {
  if (bytes == 0) return nullptr;
  // aligned_alloc wants a size that is a multiple of the alignment.
  const size_t rounded = (bytes + kVStorageAlignment - 1) & ~(kVStorageAlignment - 1);
  // Rounding up wraps past zero for sizes near the maximum, which shows as a result smaller than
  // the request.
  if (rounded < bytes) return nullptr;
  return std::aligned_alloc(kVStorageAlignment, rounded);
}

void* VAllocAlignedZeroed(size_t bytes) {
  void* block = VAllocAligned(bytes);
  if (block != nullptr) std::memset(block, 0, bytes);
  return block;
}

void VFreeAligned(void* block) { std::free(block); }

}  // namespace VFoundation
