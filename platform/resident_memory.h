// Zeroed memory whose pages are all resident before it is handed out, for buffers that are
// written in real time (delay lines): a page touched for the first time while rendering would
// cost a page fault on the audio thread. Large blocks are mapped from the system and populated
// in one call, which costs a tenth of faulting their pages in one by one (and no memset, since
// the system's pages are zero); small blocks come from the heap and are cleared by writing.
//
// And the opposite: zeroed memory of which nothing is made resident, for large tables sized
// for the most any instance may need of which an instance uses only a few rows. Blocks of
// 16 KB and more are mapped from the system untouched, so only the pages a row is written to
// are ever mapped (the caller writes the rows it uses before the audio thread sees them).
#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>

namespace platform {

// `bytes` of zeroed, resident memory, aligned for any scalar; throws std::bad_alloc when there
// is none. A size of 0 answers a valid block of its own.
void* AllocateResident(size_t bytes);
// Returns a block AllocateResident gave for the same `bytes`; null does nothing.
void FreeResident(void* block, size_t bytes) noexcept;

// `bytes` of zeroed memory whose large blocks are left unmapped until touched, aligned for any
// scalar; throws std::bad_alloc when there is none.
void* AllocateUntouched(size_t bytes);
// Returns a block AllocateUntouched gave for the same `bytes`; null does nothing.
void FreeUntouched(void* block, size_t bytes) noexcept;

struct ResidentDeleter {
  size_t bytes = 0;
  void operator()(void* block) const noexcept { FreeResident(block, bytes); }
};
template <class T>
using ResidentArray = std::unique_ptr<T[], ResidentDeleter>;

// `count` zeroed, resident elements of a plain type (all bits zero is its zero value) from
// AllocateResident: for arrays the audio thread writes.
template <class T>
ResidentArray<T> MakeResidentArray(size_t count) {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
  const size_t bytes = count * sizeof(T);
  return ResidentArray<T>(static_cast<T*>(AllocateResident(bytes)), ResidentDeleter{bytes});
}

struct UntouchedDeleter {
  size_t bytes = 0;
  void operator()(void* block) const noexcept { FreeUntouched(block, bytes); }
};
template <class T>
using UntouchedArray = std::unique_ptr<T[], UntouchedDeleter>;

// `count` zeroed elements of a plain type (all bits zero is its zero value) from
// AllocateUntouched.
template <class T>
UntouchedArray<T> MakeUntouchedArray(size_t count) {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
  const size_t bytes = count * sizeof(T);
  return UntouchedArray<T>(static_cast<T*>(AllocateUntouched(bytes)), UntouchedDeleter{bytes});
}

}  // namespace platform
