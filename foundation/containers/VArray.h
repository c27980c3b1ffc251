// Arrays of plain values: VArray1, VArray2 and VArray3 (one, two and three dimensions) hold
// sample buffers, tables and per-voice state; VArrayTmpl is a lockable, growable array of
// values. Elements are values: they are never retained or released.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "foundation/core/VCriticalSection.h"
#include "foundation/core/VObject.h"

namespace VFoundation {

template <typename T>
class VArray1;

// ---------------------------------------------------------------------------------------------
// The storage of VArray2 and VArray3: one block of `total` values that the array either owns
// or views (data of someone else, never freed).
template <typename T>
class VArrayBlock {
 public:
  T* GetData() const { return data_; }
  int32_t GetTotal() const { return total_; }
  bool IsExternal() const { return external_ != 0; }
  // Stores value in every element.
  void Fill(const T& value) { std::fill(data_, data_ + total_, value); }

 protected:
  VArrayBlock() = default;
  ~VArrayBlock() { Free(); }
  VArrayBlock(const VArrayBlock&) = delete;
  VArrayBlock& operator=(const VArrayBlock&) = delete;

  // Owned storage of total value-initialised elements in place of the old; an owned block of
  // the same total is kept as it is. False (nothing changed) when the allocation fails.
  bool Resize(int64_t total) {
    if (!external_ && total == total_) return true;
    T* fresh = nullptr;
    if (total > 0) {
      fresh = new (std::nothrow) T[static_cast<size_t>(total)]();
      if (fresh == nullptr) return false;
    }
    Free();
    data_ = fresh;
    total_ = static_cast<int32_t>(total);
    return true;
  }
  void View(T* data, int32_t total) {
    Free();
    data_ = data;
    total_ = total;
    external_ = 1;
  }
  void CopyFrom(const VArrayBlock& other) { std::copy(other.data_, other.data_ + other.total_, data_); }
  void Free() {
    if (!external_) delete[] data_;
    data_ = nullptr;
    total_ = 0;
    external_ = 0;
  }
  void MoveFrom(VArrayBlock& other) {
    data_ = std::exchange(other.data_, nullptr);
    total_ = std::exchange(other.total_, 0);
    external_ = std::exchange(other.external_, 0);
  }

  T* data_ = nullptr;
  int32_t total_ = 0;
  int32_t external_ = 0;
};

// ---------------------------------------------------------------------------------------------
// VArray2: rows x columns values in one block, row after row; element (r, c) lies at
// r * columns + c. Either owns its data or views data that belongs to someone else.
template <typename T>
class VArray2 : public VArrayBlock<T> {
  using Block = VArrayBlock<T>;
  using Block::data_;
  using Block::total_;
  using Block::external_;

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
    if (other.external_) {
      SetExternal(other.data_, other.rows_, other.columns_);
    } else if (SetSize(other.rows_, other.columns_)) {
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
    rows_ = rows;
    columns_ = columns;
    return true;
  }

  // Makes this array a view of rows x columns values at data, which it will never free.
  void SetExternal(T* data, int32_t rows, int32_t columns) {
    rows_ = std::max(rows, 0);
    columns_ = std::max(columns, 0);
    Block::View(data, rows_ * columns_);
  }

  // A view of one row (no bound check): writes through it change this array.
  VArray1<T> GetRow(int32_t row) const;

  int32_t GetRows() const { return rows_; }
  int32_t GetColumns() const { return columns_; }

  T& operator()(int32_t row, int32_t column) { return data_[row * columns_ + column]; }
  const T& operator()(int32_t row, int32_t column) const { return data_[row * columns_ + column]; }
  T* operator[](int32_t row) { return data_ + row * columns_; }
  const T* operator[](int32_t row) const { return data_ + row * columns_; }

 private:
  void Free() {
    Block::Free();
    rows_ = columns_ = 0;
  }
  void MoveFrom(VArray2& other) {
    Block::MoveFrom(other);
    rows_ = std::exchange(other.rows_, 0);
    columns_ = std::exchange(other.columns_, 0);
  }

  int32_t rows_ = 0;
  int32_t columns_ = 0;
};

// ---------------------------------------------------------------------------------------------
// VArray3: first x second x third values in one block; element (i, j, k) lies at
// i * (second * third) + j * third + k.
template <typename T>
class VArray3 : public VArrayBlock<T> {
  using Block = VArrayBlock<T>;
  using Block::data_;
  using Block::total_;
  using Block::external_;

 public:
  VArray3() = default;
  VArray3(int32_t first, int32_t second, int32_t third) { SetSize(first, second, third); }
  VArray3(const VArray3& other) { *this = other; }
  VArray3(VArray3&& other) noexcept { MoveFrom(other); }
  virtual ~VArray3() = default;

  // Copies another array; data the source does not own is shared, owned data is copied.
  VArray3& operator=(const VArray3& other) {
    if (this == &other) return *this;
    if (other.external_) {
      SetExternal(other.data_, other.first_, other.second_, other.third_);
    } else if (SetSize(other.first_, other.second_, other.third_)) {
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
    Block::View(data, plane_ * first_);
  }

  // A view of slab i (no bound check): second rows of third columns from element (i, 0, 0).
  VArray2<T> GetSlab(int32_t i) const { return VArray2<T>(data_ + i * plane_, second_, third_); }

  int32_t GetSize1() const { return first_; }
  int32_t GetSize2() const { return second_; }
  int32_t GetSize3() const { return third_; }
  int32_t GetPlaneSize() const { return plane_; }

  T& operator()(int32_t i, int32_t j, int32_t k) { return data_[i * plane_ + j * third_ + k]; }
  const T& operator()(int32_t i, int32_t j, int32_t k) const {
    return data_[i * plane_ + j * third_ + k];
  }

 private:
  void SetDimensions(int32_t first, int32_t second, int32_t third) {
    first_ = first;
    second_ = second;
    third_ = third;
    plane_ = second * third;
  }
  void Free() {
    Block::Free();
    first_ = second_ = third_ = plane_ = 0;
  }
  void MoveFrom(VArray3& other) {
    Block::MoveFrom(other);
    first_ = std::exchange(other.first_, 0);
    second_ = std::exchange(other.second_, 0);
    third_ = std::exchange(other.third_, 0);
    plane_ = std::exchange(other.plane_, 0);
  }

  int32_t first_ = 0;
  int32_t second_ = 0;
  int32_t third_ = 0;
  int32_t plane_ = 0;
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
    if (!(other.flags_ & kOwnsData)) {
      SetView(other.data_, other.count_);
    } else if (SetSize(other.count_)) {
      std::copy(other.data_, other.data_ + other.count_, data_);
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
    if (flags_ == kOwnsData && count_ == n) return true;
    return Reallocate(n, kOwnsData);
  }

  // With aligned set: resizes to n elements in storage aligned to 16 bytes, keeping the
  // current storage only when it is owned, already aligned and of n elements; flags become
  // "owned, aligned". Without: SetSize.
  bool SetSizeAligned(int32_t n, bool aligned) {
    if (!aligned) return SetSize(n);
    n = std::max(n, 0);
    if (flags_ == (kOwnsData | kAligned16) && count_ == n) return true;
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
    if (k < 1) k = allocated_ > 0 ? allocated_ : 16;
    const int64_t wanted = static_cast<int64_t>(allocated_) + k;
    if (wanted <= 0 || wanted > INT32_MAX) return false;
    const int32_t fresh_count = static_cast<int32_t>(wanted);
    T* fresh = Allocate(fresh_count);
    if (fresh == nullptr) return false;
    // An owner holds `allocated` constructed elements; a view only its `count`.
    const int32_t old_elements = (flags_ & kOwnsData) ? allocated_ : count_;
    const int32_t kept = std::min(old_elements, fresh_count);
    for (int32_t i = 0; i < fresh_count; ++i) {
      if (i < kept) {
        new (fresh + i) T(data_[i]);
      } else {
        new (fresh + i) T();
      }
    }
    const int32_t count = std::min(count_, fresh_count);
    Free();
    data_ = fresh;
    count_ = count;
    allocated_ = fresh_count;
    flags_ = kOwnsData | kAligned16;
    return true;
  }

  // Appends a value, growing the storage when it is full. False (nothing added) when the
  // array cannot grow.
  bool Add(const T& value) {
    if (count_ >= allocated_ || !(flags_ & kOwnsData)) {
      if (!GrowBy(0)) return false;
    }
    data_[count_++] = value;
    return true;
  }

  // Makes this array a view of count values at data; it will never free them.
  void SetView(T* data, int32_t count) {
    Free();
    data_ = data;
    count_ = std::max(count, 0);
    allocated_ = 0;
    flags_ = 0;
  }

  void Fill(const T& value) { std::fill(data_, data_ + count_, value); }

  T* GetData() const { return data_; }
  int32_t Count() const { return count_; }
  int32_t GetAllocated() const { return allocated_; }
  uint32_t GetFlags() const { return flags_; }
  bool OwnsData() const { return (flags_ & kOwnsData) != 0; }

  T& operator[](int32_t i) { return data_[i]; }
  const T& operator[](int32_t i) const { return data_[i]; }
  T* begin() const { return data_; }
  T* end() const { return data_ + count_; }

 private:
  static constexpr std::align_val_t kAlignment{alignof(T) > 16 ? alignof(T) : 16};

  static T* Allocate(int32_t n) {
    return static_cast<T*>(::operator new(sizeof(T) * static_cast<size_t>(n), kAlignment,
                                          std::nothrow));
  }

  bool Reallocate(int32_t n, uint32_t flags) {
    T* fresh = nullptr;
    if (n > 0) {
      fresh = Allocate(n);
      if (fresh == nullptr) return false;
      for (int32_t i = 0; i < n; ++i) new (fresh + i) T();
    }
    Free();
    data_ = fresh;
    count_ = allocated_ = n;
    flags_ = flags;
    return true;
  }

  // Destroys and frees owned storage; the array is then empty and "owned".
  void Free() {
    if ((flags_ & kOwnsData) && allocated_ != 0 && data_ != nullptr) {
      for (int32_t i = 0; i < allocated_; ++i) data_[i].~T();
      ::operator delete(data_, kAlignment);
    }
    data_ = nullptr;
    count_ = allocated_ = 0;
    flags_ = kOwnsData;
  }

  void MoveFrom(VArray1& other) {
    data_ = other.data_;
    count_ = other.count_;
    allocated_ = other.allocated_;
    flags_ = other.flags_;
    other.data_ = nullptr;
    other.count_ = other.allocated_ = 0;
    other.flags_ = kOwnsData;
  }

  T* data_ = nullptr;
  int32_t count_ = 0;
  int32_t allocated_ = 0;
  uint32_t flags_ = kOwnsData;
};

template <typename T>
VArray1<T> VArray2<T>::GetRow(int32_t row) const {
  return VArray1<T>(data_ + row * columns_, columns_);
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
    VScopedLock hold(&lock_);
    if (data_ != nullptr) {
      RemoveAll();
      delete[] data_;
      data_ = nullptr;
      capacity_ = 0;
    }
  }

  virtual int32_t Count() const { return count_; }

  // The value at index; the index must be below the count.
  virtual T ValueAtIndex(int32_t index) const { return data_[index]; }

  virtual void RemoveAll() {
    VScopedLock hold(&lock_);
    std::fill(data_, data_ + count_, T());
    count_ = 0;
  }

  // index = count appends; 0 .. count - 1 stores the value; anything else is false.
  virtual bool ReplaceValueAtIndex(T value, int32_t index) {
    VScopedLock hold(&lock_);
    if (index == count_) return AddValue(value);
    if (index < 0 || index > count_) return false;
    data_[index] = value;
    return true;
  }

  // index from 0 to the count (the count appends); the later values move up by one.
  virtual bool InsertValueAtIndex(T value, int32_t index) {
    VScopedLock hold(&lock_);
    if (index < 0 || index > count_) return false;
    if (count_ >= capacity_ && !Grow()) return false;
    std::move_backward(data_ + index, data_ + count_, data_ + count_ + 1);
    data_[index] = value;
    ++count_;
    return true;
  }

  // Swaps two values; false (nothing changed) when either index is outside the array.
  virtual bool ExchangeValuesAtIndices(int32_t i, int32_t j) {
    VScopedLock hold(&lock_);
    if (i < 0 || i >= count_ || j < 0 || j >= count_) return false;
    std::swap(data_[i], data_[j]);
    return true;
  }

  // Appends, growing when full; false when growing fails. Takes no lock.
  virtual bool AddValue(T value) {
    if (count_ >= capacity_ && !Grow()) return false;
    data_[count_++] = value;
    return true;
  }

  virtual bool RemoveValueAtIndex(int32_t index) {
    VScopedLock hold(&lock_);
    if (index < 0 || index >= count_) return false;
    std::move(data_ + index + 1, data_ + count_, data_ + index);
    --count_;
    data_[count_] = T();
    return true;
  }

  // Removes the first value equal to value.
  virtual bool RemoveValue(T value) {
    VScopedLock hold(&lock_);
    return RemoveValueAtIndex(IndexOfValue(value));
  }

  // Appends every value of other, growing once by the other's count beforehand when needed.
  virtual bool AddValuesFromArray(VArrayTmpl* other) {
    if (other == nullptr) return true;
    VScopedLock hold(&lock_);
    // Read the other's count once: appending the array to itself doubles it.
    const int32_t n = other->count_;
    if (count_ + n > capacity_ && !GrowBy(n)) return false;
    for (int32_t i = 0; i < n; ++i) data_[count_ + i] = other->data_[i];
    count_ += n;
    return true;
  }

  // RemoveValue for every value of other.
  virtual bool RemoveValuesInArray(VArrayTmpl* other) {
    if (other == nullptr) return true;
    VScopedLock hold(&lock_);
    if (other == this) {
      RemoveAll();
      return true;
    }
    for (int32_t i = 0; i < other->count_; ++i) RemoveValue(other->data_[i]);
    return true;
  }

  virtual int32_t IndexOfValue(T value) {
    VScopedLock hold(&lock_);
    for (int32_t i = 0; i < count_; ++i) {
      if (data_[i] == value) return i;
    }
    return -1;
  }

  virtual bool ContainsValue(T value) { return IndexOfValue(value) >= 0; }

  virtual int32_t SetGrowBy(int32_t n) { return grow_by_ = n; }
  virtual int32_t GetGrowBy() const { return grow_by_; }

  virtual T* GetData() { return data_; }
  virtual const T* GetData() const { return data_; }

  // Makes room for n more values (n < 1: the grow-by step); false when that fails.
  virtual bool GrowBy(int32_t n) {
    VScopedLock hold(&lock_);
    if (n < 1) n = grow_by_;
    const int64_t wanted = static_cast<int64_t>(capacity_) + n;
    if (n < 1 || wanted > INT32_MAX) return false;
    T* fresh = new (std::nothrow) T[static_cast<size_t>(wanted)]();
    if (fresh == nullptr) return false;
    std::copy(data_, data_ + count_, fresh);
    delete[] data_;
    data_ = fresh;
    capacity_ = static_cast<int32_t>(wanted);
    return true;
  }

  virtual bool Grow() { return GrowBy(grow_by_); }

  VCriticalSection* GetLock() { return &lock_; }
  int32_t GetCapacity() const { return capacity_; }

 private:
  int32_t capacity_ = 0;
  int32_t grow_by_ = 32;
  VCriticalSection lock_;
  int32_t count_ = 0;
  T* data_ = nullptr;
};

}  // namespace VFoundation
