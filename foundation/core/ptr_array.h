// VPtrArray: a growable array of raw pointers that does not retain what it holds and, when
// told so at construction, frees its elements as plain memory blocks (std::free). The class
// registry keeps its records in one.
#pragma once

#include <cstdint>

#include "foundation/core/object.h"

namespace VFoundation {

class VPtrArray : public VObject {
  VDECLARE_CLASS(VPtrArray)

  static constexpr int32_t kGrowBy = 32;

  // Empty, grow-by 32. With ownsElements the elements are memory blocks that the array
  // frees (std::free, no destructor) when they are removed and when the array is emptied.
  explicit VPtrArray(bool ownsElements, VClass* cls = nullptr);
  ~VPtrArray() override;
  VPtrArray(const VPtrArray&) = delete;
  VPtrArray& operator=(const VPtrArray&) = delete;

  int32_t GetCount() const { return m_count; }
  int32_t GetCapacity() const { return m_capacity; }
  bool OwnsElements() const { return m_ownsElements; }
  // Null when the index is negative or not below the count.
  void* At(int32_t index) const;
  // Appends the pointer, growing the capacity by 32 when full; when memory cannot be had
  // nothing is added and the answer is false.
  bool Add(void* pointer);
  // False when the index is out of range; frees an owned element, moves the later ones
  // down and clears the freed slot at the end.
  bool RemoveAt(int32_t index);
  // The first index holding the pointer, or -1.
  int32_t IndexOf(const void* pointer) const;
  bool Contains(const void* pointer) const { return IndexOf(pointer) >= 0; }
  // Frees owned elements and the element array; count and capacity become 0.
  void RemoveAll();

 private:
  void** m_elements;
  int32_t m_count;
  int32_t m_capacity;
  int32_t m_growBy;
  bool m_ownsElements;
};

// The typed form: the same array holding T pointers. Counts under VPtrArray's class.
template <class T>
class VPtrArrayTmpl : public VPtrArray {
 public:
  explicit VPtrArrayTmpl(bool ownsElements) : VPtrArray(ownsElements) {}

  T* At(int32_t index) const { return static_cast<T*>(VPtrArray::At(index)); }
  T* operator[](int32_t index) const { return At(index); }
  bool Add(T* pointer) { return VPtrArray::Add(pointer); }
  int32_t IndexOf(const T* pointer) const { return VPtrArray::IndexOf(pointer); }
  bool Contains(const T* pointer) const { return VPtrArray::Contains(pointer); }
};

}  // namespace VFoundation
