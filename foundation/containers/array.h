// Arrays of plain values: VArray1, VArray2 and VArray3 (one, two and three dimensions) hold
// sample buffers, tables and per-voice state; VArrayTmpl is a lockable, growable array of
// values. Elements are values: they are never retained or released.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "foundation/core/critical_section.h"
#include "foundation/core/object.h"

namespace VFoundation {

template <typename T>
class VArray1;

// ---------------------------------------------------------------------------------------------
// The storage of VArray2 and VArray3: one block of `total` values that the array either owns
// or views (data of someone else, never freed).
template <typename T>
class VArrayBlock {
 public:
  T* GetData() const { return m_data; }
  int32_t GetTotal() const { return m_total; }
  bool IsExternal() const { return m_external != 0; }
  // Stores value in every element.
  void Fill(const T& value) { std::fill(m_data, m_data + m_total, value); }

 protected:
  VArrayBlock() = default;
  ~VArrayBlock() { Free(); }
  VArrayBlock(const VArrayBlock&) = delete;
  VArrayBlock& operator=(const VArrayBlock&) = delete;

  // Owned storage of total value-initialised elements in place of the old; an owned block of
  // the same total is kept as it is. False (nothing changed) when the allocation fails.
  bool Resize(int64_t total) {
    if (!m_external && total == m_total) return true;
    T* fresh = nullptr;
    if (total > 0) {
      fresh = new (std::nothrow) T[static_cast<size_t>(total)]();
      if (fresh == nullptr) return false;
    }
    Free();
    m_data = fresh;
    m_total = static_cast<int32_t>(total);
    return true;
  }
  void View(T* data, int32_t total) {
    Free();
    m_data = data;
    m_total = total;
    m_external = 1;
  }
  void CopyFrom(const VArrayBlock& other) {
    std::copy(other.m_data, other.m_data + other.m_total, m_data);
  }
  void Free() {
    if (!m_external) delete[] m_data;
    m_data = nullptr;
    m_total = 0;
    m_external = 0;
  }
  void MoveFrom(VArrayBlock& other) {
    m_data = std::exchange(other.m_data, nullptr);
    m_total = std::exchange(other.m_total, 0);
    m_external = std::exchange(other.m_external, 0);
  }

  T* m_data = nullptr;
  int32_t m_total = 0;
  int32_t m_external = 0;
};

// ---------------------------------------------------------------------------------------------
// VArray2: rows x columns values in one block, row after row; element (r, c) lies at
// r * columns + c. Either owns its data or views data that belongs to someone else.
template <typename T>
class VArray2 : public VArrayBlock<T> {
  using Block = VArrayBlock<T>;
  using Block::m_data;
  using Block::m_external;
  using Block::m_total;

 public:
  VArray2() = default;
  VArray2(int32_t rows, int32_t columns) { SetSize(rows, columns); }
  // A view of rows x columns values that belong to someone else.
  VArray2(T* data, int32_t rows, int32_t columns) { SetExternal(data, rows, columns); }
  VArray2(const VArray2& other) { *this = other; }
  VArray2(VArray2&& other) noexcept { MoveFrom(other); }
  virtual ~VArray2() = default;

  // Copies another array. Data the source does not own is shared (this array becomes a view
  // of it); owned data is copied into storage of this array's own.
  VArray2& operator=(const VArray2& other) {
    if (this == &other) return *this;
    if (other.m_external) {
      SetExternal(other.m_data, other.m_rows, other.m_columns);
    } else if (SetSize(other.m_rows, other.m_columns)) {
      Block::CopyFrom(other);
    }
    return *this;
  }
  VArray2& operator=(VArray2&& other) noexcept {
    if (this != &other) {
      Free();
      MoveFrom(other);
    }
    return *this;
  }

  // Sizes the array to rows x columns. Owned data of the same total is kept and only the
  // dimensions change; otherwise new storage of rows x columns value-initialised elements
  // replaces the old. Negative dimensions, a total beyond 32 bits or a failed allocation
  // answer false and change nothing.
  bool SetSize(int32_t rows, int32_t columns) {
    if (rows < 0 || columns < 0) return false;
    const int64_t total = static_cast<int64_t>(rows) * columns;
    if (total > INT32_MAX || !Block::Resize(total)) return false;
    m_rows = rows;
    m_columns = columns;
    return true;
  }

  // Makes this array a view of rows x columns values at data, which it will never free.
  void SetExternal(T* data, int32_t rows, int32_t columns) {
    m_rows = std::max(rows, 0);
    m_columns = std::max(columns, 0);
    Block::View(data, m_rows * m_columns);
  }

  // A view of one row (no bound check): writes through it change this array.
  VArray1<T> GetRow(int32_t row) const;

  int32_t GetRows() const { return m_rows; }
  int32_t GetColumns() const { return m_columns; }

  T& operator()(int32_t row, int32_t column) { return m_data[row * m_columns + column]; }
  const T& operator()(int32_t row, int32_t column) const {
    return m_data[row * m_columns + column];
  }
  T* operator[](int32_t row) { return m_data + row * m_columns; }
  const T* operator[](int32_t row) const { return m_data + row * m_columns; }

 private:
  void Free() {
    Block::Free();
    m_rows = m_columns = 0;
  }
  void MoveFrom(VArray2& other) {
    Block::MoveFrom(other);
    m_rows = std::exchange(other.m_rows, 0);
    m_columns = std::exchange(other.m_columns, 0);
  }

  int32_t m_rows = 0;
  int32_t m_columns = 0;
};

// ---------------------------------------------------------------------------------------------
// VArray3: first x second x third values in one block; element (i, j, k) lies at
// i * (second * third) + j * third + k.
template <typename T>
class VArray3 : public VArrayBlock<T> {
  using Block = VArrayBlock<T>;
  using Block::m_data;
  using Block::m_external;
  using Block::m_total;

 public:
  VArray3() = default;
  VArray3(int32_t first, int32_t second, int32_t third) { SetSize(first, second, third); }
  VArray3(const VArray3& other) { *this = other; }
  VArray3(VArray3&& other) noexcept { MoveFrom(other); }
  virtual ~VArray3() = default;

  // Copies another array; data the source does not own is shared, owned data is copied.
  VArray3& operator=(const VArray3& other) {
    if (this == &other) return *this;
    if (other.m_external) {
      SetExternal(other.m_data, other.m_first, other.m_second, other.m_third);
    } else if (SetSize(other.m_first, other.m_second, other.m_third)) {
      Block::CopyFrom(other);
    }
    return *this;
  }
  VArray3& operator=(VArray3&& other) noexcept {
    if (this != &other) {
      Free();
      MoveFrom(other);
    }
    return *this;
  }

  // As VArray2::SetSize, with three dimensions.
  bool SetSize(int32_t first, int32_t second, int32_t third) {
    if (first < 0 || second < 0 || third < 0) return false;
    const int64_t plane = static_cast<int64_t>(second) * third;
    if (plane > INT32_MAX) return false;
    const int64_t total = plane * first;
    if (total > INT32_MAX || !Block::Resize(total)) return false;
    SetDimensions(first, second, third);
    return true;
  }

  // Makes this array a view of values that belong to someone else.
  void SetExternal(T* data, int32_t first, int32_t second, int32_t third) {
    SetDimensions(std::max(first, 0), std::max(second, 0), std::max(third, 0));
    Block::View(data, m_plane * m_first);
  }

  // A view of slab i (no bound check): second rows of third columns from element (i, 0, 0).
  VArray2<T> GetSlab(int32_t i) const {
    return VArray2<T>(m_data + i * m_plane, m_second, m_third);
  }

  int32_t GetSize1() const { return m_first; }
  int32_t GetSize2() const { return m_second; }
  int32_t GetSize3() const { return m_third; }
  int32_t GetPlaneSize() const { return m_plane; }

  T& operator()(int32_t i, int32_t j, int32_t k) { return m_data[i * m_plane + j * m_third + k]; }
  const T& operator()(int32_t i, int32_t j, int32_t k) const {
    return m_data[i * m_plane + j * m_third + k];
  }

 private:
  void SetDimensions(int32_t first, int32_t second, int32_t third) {
    m_first = first;
    m_second = second;
    m_third = third;
    m_plane = second * third;
  }
  void Free() {
    Block::Free();
    m_first = m_second = m_third = m_plane = 0;
  }
  void MoveFrom(VArray3& other) {
    Block::MoveFrom(other);
    m_first = std::exchange(other.m_first, 0);
    m_second = std::exchange(other.m_second, 0);
    m_third = std::exchange(other.m_third, 0);
    m_plane = std::exchange(other.m_plane, 0);
  }

  int32_t m_first = 0;
  int32_t m_second = 0;
  int32_t m_third = 0;
  int32_t m_plane = 0;
};

// ---------------------------------------------------------------------------------------------
// VArray1: a one-dimensional array of values. It owns its storage (flag bit 0) or views
// storage of someone else (a row of a VArray2, for instance), which it never frees. Flag bit 1
// tells that the storage was asked for with 16-byte alignment. Owned storage holds `allocated`
// constructed elements, of which the first `count` are in use.
// Counts under VObject's class record; it has none of its own.
template <typename T>
class VArray1 : public VObject {
 public:
  static constexpr uint32_t kOwnsData = 1;
  static constexpr uint32_t kAligned16 = 2;

  VArray1() : VObject(nullptr) {}
  explicit VArray1(int32_t count) : VObject(nullptr) { SetSize(count); }
  VArray1(int32_t count, const T& value) : VObject(nullptr) { SetSizeAndFill(count, value); }
  // A view of count values at data that belong to someone else.
  VArray1(T* data, int32_t count) : VObject(nullptr) { SetView(data, count); }
  // A view of one row of a two-dimensional array.
  VArray1(const VArray2<T>& array, int32_t row) : VObject(nullptr) {
    SetView(array.GetData() + row * array.GetColumns(), array.GetColumns());
  }
  VArray1(const VArray1& other) : VObject(nullptr) { *this = other; }
  VArray1(VArray1&& other) noexcept : VObject(nullptr) { MoveFrom(other); }
  ~VArray1() override { Free(); }

  // Copies another array: storage the source does not own is shared (this array becomes a
  // view of it); otherwise this array is resized to the source's count and the elements are
  // copied.
  VArray1& operator=(const VArray1& other) {
    if (this == &other) return *this;
    if (!(other.m_flags & kOwnsData)) {
      SetView(other.m_data, other.m_count);
    } else if (SetSize(other.m_count)) {
      std::copy(other.m_data, other.m_data + other.m_count, m_data);
    }
    return *this;
  }
  VArray1& operator=(VArray1&& other) noexcept {
    if (this != &other) {
      Free();
      MoveFrom(other);
    }
    return *this;
  }

  // Resizes to n elements. Owned, unaligned storage of n elements is kept as it is; otherwise
  // the old elements are destroyed (and freed when owned) and n new value-initialised
  // elements are allocated (none for n = 0); flags become "owned". A negative n counts as 0.
  // False when the allocation fails; the array is then unchanged.
  bool SetSize(int32_t n) {
    n = std::max(n, 0);
    if (m_flags == kOwnsData && m_count == n) return true;
    return Reallocate(n, kOwnsData);
  }

  // With aligned set: resizes to n elements in storage aligned to 16 bytes, keeping the
  // current storage only when it is owned, already aligned and of n elements; flags become
  // "owned, aligned". Without: SetSize.
  bool SetSizeAligned(int32_t n, bool aligned) {
    if (!aligned) return SetSize(n);
    n = std::max(n, 0);
    if (m_flags == (kOwnsData | kAligned16) && m_count == n) return true;
    return Reallocate(n, kOwnsData | kAligned16);
  }

  // Resizes as SetSize, then stores value in every element (also when the size stayed).
  bool SetSizeAndFill(int32_t n, const T& value) {
    if (!SetSize(n)) return false;
    Fill(value);
    return true;
  }
  bool Assign(int32_t n, const T& value) { return SetSizeAndFill(n, value); }

  // Resizes as SetSizeAligned with alignment, then stores value in every element.
  bool SetSizeAlignedAndFill(int32_t n, const T& value) {
    if (!SetSizeAligned(n, true)) return false;
    Fill(value);
    return true;
  }

  // Adds k elements of room (k < 1: as many as are allocated now, or 16 when nothing is
  // allocated yet) in new storage aligned to 16 bytes; the elements are copied over and the
  // count stays. A view becomes an owner of the new storage. False when the new allocation
  // would be empty or fails; the array is then unchanged.
  bool GrowBy(int32_t k) {
    if (k < 1) k = m_allocated > 0 ? m_allocated : 16;
    const int64_t wanted = static_cast<int64_t>(m_allocated) + k;
    if (wanted <= 0 || wanted > INT32_MAX) return false;
    const int32_t freshCount = static_cast<int32_t>(wanted);
    T* fresh = Allocate(freshCount);
    if (fresh == nullptr) return false;
    // An owner holds `allocated` constructed elements; a view only its `count`.
    const int32_t oldElements = (m_flags & kOwnsData) ? m_allocated : m_count;
    const int32_t kept = std::min(oldElements, freshCount);
    for (int32_t i = 0; i < freshCount; ++i) {
      if (i < kept) {
        new (fresh + i) T(m_data[i]);
      } else {
        new (fresh + i) T();
      }
    }
    const int32_t count = std::min(m_count, freshCount);
    Free();
    m_data = fresh;
    m_count = count;
    m_allocated = freshCount;
    m_flags = kOwnsData | kAligned16;
    return true;
  }

  // Appends a value, growing the storage when it is full. False (nothing added) when the
  // array cannot grow.
  bool Add(const T& value) {
    if (m_count >= m_allocated || !(m_flags & kOwnsData)) {
      if (!GrowBy(0)) return false;
    }
    m_data[m_count++] = value;
    return true;
  }

  // Makes this array a view of count values at data; it will never free them.
  void SetView(T* data, int32_t count) {
    Free();
    m_data = data;
    m_count = std::max(count, 0);
    m_allocated = 0;
    m_flags = 0;
  }

  void Fill(const T& value) { std::fill(m_data, m_data + m_count, value); }

  T* GetData() const { return m_data; }
  int32_t Count() const { return m_count; }
  int32_t GetAllocated() const { return m_allocated; }
  uint32_t GetFlags() const { return m_flags; }
  bool OwnsData() const { return (m_flags & kOwnsData) != 0; }

  T& operator[](int32_t i) { return m_data[i]; }
  const T& operator[](int32_t i) const { return m_data[i]; }
  T* begin() const { return m_data; }
  T* end() const { return m_data + m_count; }

 private:
  static constexpr std::align_val_t kAlignment{alignof(T) > 16 ? alignof(T) : 16};

  static T* Allocate(int32_t n) {
    // The size of an element, whatever it is (an array of pointers holds pointers).
    return static_cast<T*>(
        ::operator new(sizeof(T) * static_cast<size_t>(n),  // NOLINT(bugprone-sizeof-expression)
                       kAlignment, std::nothrow));
  }

  bool Reallocate(int32_t n, uint32_t flags) {
    T* fresh = nullptr;
    if (n > 0) {
      fresh = Allocate(n);
      if (fresh == nullptr) return false;
      for (int32_t i = 0; i < n; ++i) new (fresh + i) T();
    }
    Free();
    m_data = fresh;
    m_count = m_allocated = n;
    m_flags = flags;
    return true;
  }

  // Destroys and frees owned storage; the array is then empty and "owned".
  void Free() {
    if ((m_flags & kOwnsData) && m_allocated != 0 && m_data != nullptr) {
      for (int32_t i = 0; i < m_allocated; ++i) m_data[i].~T();
      ::operator delete(m_data, kAlignment);
    }
    m_data = nullptr;
    m_count = m_allocated = 0;
    m_flags = kOwnsData;
  }

  void MoveFrom(VArray1& other) {
    m_data = other.m_data;
    m_count = other.m_count;
    m_allocated = other.m_allocated;
    m_flags = other.m_flags;
    other.m_data = nullptr;
    other.m_count = other.m_allocated = 0;
    other.m_flags = kOwnsData;
  }

  T* m_data = nullptr;
  int32_t m_count = 0;
  int32_t m_allocated = 0;
  uint32_t m_flags = kOwnsData;
};

template <typename T>
VArray1<T> VArray2<T>::GetRow(int32_t row) const {
  return VArray1<T>(m_data + row * m_columns, m_columns);
}

// ---------------------------------------------------------------------------------------------
// VArrayTmpl: a lockable, growable array of plain values, compared with ==. Operations take
// the embedded lock except AddValue, Count, ValueAtIndex, the grow-by accessors and GetData.
template <typename T>
class VArrayTmpl : public VObject {
 public:
  explicit VArrayTmpl(VClass* cls = nullptr) : VObject(cls) {}
  VArrayTmpl(const VArrayTmpl&) = delete;
  VArrayTmpl& operator=(const VArrayTmpl&) = delete;
  ~VArrayTmpl() override { RemoveAllAndFree(); }

  // A new array holding the same values; the caller owns its one reference.
  VObject* Copy() override {
    auto* copy = new (std::nothrow) VArrayTmpl<T>();
    if (copy != nullptr) copy->AddValuesFromArray(this);
    return copy;
  }

  virtual void Reset() {
    RemoveAllAndFree();
    Grow();
  }

  virtual void RemoveAllAndFree() {
    VScopedLock hold(&m_lock);
    if (m_data != nullptr) {
      RemoveAll();
      delete[] m_data;
      m_data = nullptr;
      m_capacity = 0;
    }
  }

  virtual int32_t Count() const { return m_count; }

  // The value at index; the index must be below the count.
  virtual T ValueAtIndex(int32_t index) const { return m_data[index]; }

  virtual void RemoveAll() {
    VScopedLock hold(&m_lock);
    std::fill(m_data, m_data + m_count, T());
    m_count = 0;
  }

  // index = count appends; 0 .. count - 1 stores the value; anything else is false.
  virtual bool ReplaceValueAtIndex(T value, int32_t index) {
    VScopedLock hold(&m_lock);
    if (index == m_count) return AddValue(value);
    if (index < 0 || index > m_count) return false;
    m_data[index] = value;
    return true;
  }

  // index from 0 to the count (the count appends); the later values move up by one.
  virtual bool InsertValueAtIndex(T value, int32_t index) {
    VScopedLock hold(&m_lock);
    if (index < 0 || index > m_count) return false;
    if (m_count >= m_capacity && !Grow()) return false;
    std::move_backward(m_data + index, m_data + m_count, m_data + m_count + 1);
    m_data[index] = value;
    ++m_count;
    return true;
  }

  // Swaps two values; false (nothing changed) when either index is outside the array.
  virtual bool ExchangeValuesAtIndices(int32_t i, int32_t j) {
    VScopedLock hold(&m_lock);
    if (i < 0 || i >= m_count || j < 0 || j >= m_count) return false;
    std::swap(m_data[i], m_data[j]);
    return true;
  }

  // Appends, growing when full; false when growing fails. Takes no lock.
  virtual bool AddValue(T value) {
    if (m_count >= m_capacity && !Grow()) return false;
    m_data[m_count++] = value;
    return true;
  }

  virtual bool RemoveValueAtIndex(int32_t index) {
    VScopedLock hold(&m_lock);
    if (index < 0 || index >= m_count) return false;
    std::move(m_data + index + 1, m_data + m_count, m_data + index);
    --m_count;
    m_data[m_count] = T();
    return true;
  }

  // Removes the first value equal to value.
  virtual bool RemoveValue(T value) {
    VScopedLock hold(&m_lock);
    return RemoveValueAtIndex(IndexOfValue(value));
  }

  // Appends every value of other, growing once by the other's count beforehand when needed.
  virtual bool AddValuesFromArray(VArrayTmpl* other) {
    if (other == nullptr) return true;
    VScopedLock hold(&m_lock);
    // Read the other's count once: appending the array to itself doubles it.
    const int32_t n = other->m_count;
    if (m_count + n > m_capacity && !GrowBy(n)) return false;
    for (int32_t i = 0; i < n; ++i) m_data[m_count + i] = other->m_data[i];
    m_count += n;
    return true;
  }

  // RemoveValue for every value of other.
  virtual bool RemoveValuesInArray(VArrayTmpl* other) {
    if (other == nullptr) return true;
    VScopedLock hold(&m_lock);
    if (other == this) {
      RemoveAll();
      return true;
    }
    for (int32_t i = 0; i < other->m_count; ++i) RemoveValue(other->m_data[i]);
    return true;
  }

  virtual int32_t IndexOfValue(T value) {
    VScopedLock hold(&m_lock);
    for (int32_t i = 0; i < m_count; ++i) {
      if (m_data[i] == value) return i;
    }
    return -1;
  }

  virtual bool ContainsValue(T value) { return IndexOfValue(value) >= 0; }

  virtual int32_t SetGrowBy(int32_t n) { return m_growBy = n; }
  virtual int32_t GetGrowBy() const { return m_growBy; }

  virtual T* GetData() { return m_data; }
  virtual const T* GetData() const { return m_data; }

  // Makes room for n more values (n < 1: the grow-by step); false when that fails.
  virtual bool GrowBy(int32_t n) {
    VScopedLock hold(&m_lock);
    if (n < 1) n = m_growBy;
    const int64_t wanted = static_cast<int64_t>(m_capacity) + n;
    if (n < 1 || wanted > INT32_MAX) return false;
    T* fresh = new (std::nothrow) T[static_cast<size_t>(wanted)]();
    if (fresh == nullptr) return false;
    std::copy(m_data, m_data + m_count, fresh);
    delete[] m_data;
    m_data = fresh;
    m_capacity = static_cast<int32_t>(wanted);
    return true;
  }

  virtual bool Grow() { return GrowBy(m_growBy); }

  VCriticalSection* GetLock() { return &m_lock; }
  int32_t GetCapacity() const { return m_capacity; }

 private:
  int32_t m_capacity = 0;
  int32_t m_growBy = 32;
  VCriticalSection m_lock;
  int32_t m_count = 0;
  T* m_data = nullptr;
};

}  // namespace VFoundation
