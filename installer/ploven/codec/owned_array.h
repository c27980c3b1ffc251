// Owning storage for the codec's arrays, so that an early return or a failed call cannot leak.
//
// OwnedArray holds the decoder's and encoder's working arrays (samples, residuals, bytes). It is
// sized by the caller and reports a failed allocation instead of throwing, so the caller can
// enter its memory-allocation error state. Allocate leaves the elements uninitialised (the
// decoder writes every sample before it reads it, as the speed of the decoder needs);
// AllocateZeroed clears them.
//
// MallocPtr owns one malloc'd array of a metadata block: those arrays are handed to and taken
// from the codec's callers as malloc'd memory, so they keep that allocator.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

namespace ploven::codec {

template <typename T>
class OwnedArray {
  static_assert(std::is_trivially_copyable_v<T>, "an owned array holds plain values");

 public:
  OwnedArray() = default;

  // Replaces the contents with count elements (at least one, so the pointer is never null
  // after success). False, with the array as it was, when memory runs out.
  bool Allocate(size_t count) {
    T* storage = new (std::nothrow) T[count > 0 ? count : 1];
    if (storage == nullptr) return false;
    m_data.reset(storage);
    m_size = count;
    return true;
  }
  bool AllocateZeroed(size_t count) {
    if (!Allocate(count)) return false;
    std::memset(static_cast<void*>(m_data.get()), 0, sizeof(T) * (count > 0 ? count : 1));
    return true;
  }
  void Reset() {
    m_data.reset();
    m_size = 0;
  }

  T* get() const { return m_data.get(); }
  T& operator[](size_t i) const { return m_data[i]; }
  size_t size() const { return m_size; }
  explicit operator bool() const { return m_data != nullptr; }
  friend bool operator==(const OwnedArray& array, std::nullptr_t) { return !array; }

 private:
  std::unique_ptr<T[]> m_data;
  size_t m_size = 0;
};

struct FreeDeleter {
  void operator()(void* memory) const { std::free(memory); }
};

template <typename T>
using MallocPtr = std::unique_ptr<T, FreeDeleter>;

// count elements of T from calloc (zeroed, at least one); empty when memory runs out.
template <typename T>
MallocPtr<T> MallocZeroed(size_t count) {
  return MallocPtr<T>(static_cast<T*>(std::calloc(count > 0 ? count : 1, sizeof(T))));
}

// A malloc'd copy of a zero-terminated text; empty when memory runs out.
inline MallocPtr<char> CopyText(const char* text) {
  const size_t size = std::strlen(text) + 1;
  MallocPtr<char> copy(static_cast<char*>(std::malloc(size)));
  if (copy) std::memcpy(copy.get(), text, size);
  return copy;
}

}  // namespace ploven::codec
