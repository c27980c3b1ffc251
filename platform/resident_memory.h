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

// The owner of a block of `bytes` that Free returns.
template <void (*Free)(void*, size_t) noexcept>
struct BlockDeleter {
  size_t bytes = 0;
  void operator()(void* block) const noexcept { Free(block, bytes); }
};
template <class T, void (*Free)(void*, size_t) noexcept>
using BlockArray = std::unique_ptr<T[], BlockDeleter<Free>>;

// `count` zeroed elements of a plain type (all bits zero is its zero value) in a block that
// Allocate gives and Free returns.
template <class T, void* (*Allocate)(size_t), void (*Free)(void*, size_t) noexcept>
BlockArray<T, Free> MakeBlockArray(size_t count) {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
  const size_t bytes = count * sizeof(T);
  return BlockArray<T, Free>(static_cast<T*>(Allocate(bytes)), BlockDeleter<Free>{bytes});
}

// Arrays of resident memory, for arrays the audio thread writes.
template <class T>
using ResidentArray = BlockArray<T, FreeResident>;
template <class T>
ResidentArray<T> MakeResidentArray(size_t count) {
  return MakeBlockArray<T, AllocateResident, FreeResident>(count);
}

// Arrays of untouched memory.
template <class T>
using UntouchedArray = BlockArray<T, FreeUntouched>;
template <class T>
UntouchedArray<T> MakeUntouchedArray(size_t count) {
  return MakeBlockArray<T, AllocateUntouched, FreeUntouched>(count);
}

}  // namespace platform
