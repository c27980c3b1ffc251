// Object containers: VObjectContainer, the ordered, retaining, lockable list of VObject
// pointers the whole system keeps its objects in; VObjectArray, which adds a description,
// element-wise copies and recycling through the array pool; and VObjectArrayTmpl, typed
// access for one element class.
//
// Every container owns a recursive VCriticalSection that its operations take, so that a
// container may be read and changed from the audio thread and the window thread. Operations
// on two containers take this container's lock first and then the other's. Count,
// ObjectAtIndex, GetObjects and the grow-by accessors read without the lock: a caller that
// iterates while another thread may change the container holds the lock through
// GetObjectsLocked (or GetLock and Enter) first.
//
// Elements are VObject pointers. A null element is stored, counted and returned like any
// other but never retained or released; every non-null element holds one reference taken
// by the container.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/core/critical_section.h"
#include "foundation/core/object.h"
#include "foundation/core/string.h"

namespace VFoundation {

class VData;

// Read access shared by the containers.
class IObjectContainer {
 public:
  virtual ~IObjectContainer() = default;
  virtual int32_t Count() const = 0;
  // The element at index, not retained; null when the index is below 0 or not below the
  // count. Takes no lock.
  virtual VObject* ObjectAtIndex(int32_t index) const = 0;
};

class VObjectContainer : public VObject, public IObjectContainer {
  VDECLARE_CLASS(VObjectContainer)

  // Empty, grow-by 32, with a new lock of its own; a capacity above 0 is reserved at once.
  explicit VObjectContainer(VClass* cls = nullptr, int32_t capacity = 0);
  // Empty, grow-by 32, sharing `lock` (retained; null: the container takes no lock), as the
  // containers of one owner do when they are always changed together.
  VObjectContainer(VClass* cls, int32_t capacity, VCriticalSection* lock);
  // Releases every element, frees the storage and releases the lock.
  ~VObjectContainer() override;
  VObjectContainer(const VObjectContainer&) = delete;
  VObjectContainer& operator=(const VObjectContainer&) = delete;

  // --- VObject ---
  // A new plain VObjectContainer holding the same elements (each retained once more).
  VObject* Copy() override;
  // False for null or an object of another class; else ContainsAllObjectsOf(other):
  // equality is containment of the other's elements.
  bool IsEqual(VObject* other) override;

  // --- IObjectContainer ---
  int32_t Count() const override { return m_count; }
  VObject* ObjectAtIndex(int32_t index) const override {
    return (index < 0 || index >= m_count) ? nullptr : m_elements[index];
  }

  // Releases every element, then frees the storage (capacity 0).
  virtual void RemoveAllAndFree();
  // RemoveAllAndFree, then reserves one grow-by step.
  virtual void Reset();
  // Appends (retaining a non-null object), growing by the grow-by step when full. False,
  // with nothing added, when the storage cannot grow.
  virtual bool AddObject(VObject* object);
  // AddObject without taking the lock, for callers that hold it already.
  virtual bool AddObjectUnlocked(VObject* object);
  // Appends every element of other in order; null adds nothing. True.
  virtual bool AddObjectsFromContainer(VObjectContainer* other);
  // Removes the first element that is the same pointer; false when there is none.
  virtual bool RemoveObject(VObject* object);
  // Releases every element; count 0; the storage stays.
  virtual void RemoveAllObjects();
  // Releases the element and closes the gap; false for an index out of range.
  virtual bool RemoveObjectAtIndex(int32_t index);
  // RemoveObject for every element of other; null removes nothing. True.
  virtual bool RemoveObjectsInContainer(VObjectContainer* other);
  // Stores object at index, retaining it and releasing the element it replaces. An index
  // equal to the count appends; any other index out of range answers false.
  virtual bool ReplaceObjectAtIndex(VObject* object, int32_t index);
  // Inserts object at index (0 to the count; the count appends), moving later elements up.
  virtual bool InsertObjectAtIndex(VObject* object, int32_t index);
  // Swaps two elements; false unless both indices are from 0 to count - 1.
  virtual bool ExchangeObjectsAtIndices(int32_t first, int32_t second);
  virtual bool SwapObjectsAtIndices(int32_t first, int32_t second);
  // A new plain container of copies of the elements (null stays null); it holds the only
  // reference of each copy. The caller owns the container's reference.
  virtual VObjectContainer* DeepCopy();
  // Hands this container's lock to holder (which first lets go of what it held) and
  // answers the element slots, valid while the holder keeps the lock.
  virtual VObject** GetObjectsLocked(VScopedLock& holder);
  // The element slots, without locking.
  virtual VObject** GetObjects() { return m_elements; }
  virtual bool ContainsObject(VObject* object);
  // Index of the first element that is the same pointer, or -1 (at once for null).
  virtual int32_t IndexOfObject(VObject* object);
  virtual int32_t SetGrowBy(int32_t growBy) { return m_growBy = growBy; }
  virtual int32_t GetGrowBy() const { return m_growBy; }
  // True when other is this container or when every element of other is held here (by
  // pointer). True for null.
  virtual bool ContainsAllObjectsOf(VObjectContainer* other);
  virtual bool LacksObjectsOf(VObjectContainer* other);

  // The lock, not retained: callers that hold it across calls retain it themselves. May be
  // null when the container was given no lock (SetLock(null)).
  VCriticalSection* GetLock() const { return m_lock; }
  // Replaces the lock (null: the container takes no lock). Holds the current lock while it
  // swaps; the new lock is retained, the old one released.
  void SetLock(VCriticalSection* lock);
  // Makes storage of exactly capacity slots and moves the elements into it. False, with
  // nothing changed, when the capacity is below the count or memory cannot be had.
  bool Reserve(int32_t capacity);
  int32_t GetCapacity() const { return m_capacity; }

 protected:
  // Reserve without taking the lock.
  bool ReserveUnlocked(int32_t capacity);
  // Room for `more` appended elements in one allocation, of the capacity that appending them
  // one by one would grow to (whole grow-by steps, at least one slot each); the caller holds
  // the lock.
  bool ReserveForAppending(int32_t more);
  // Copies of the elements are appended to copy; the caller holds this container's lock.
  void AppendCopiesTo(VObjectContainer* copy);

 private:
  int32_t m_capacity;
  int32_t m_growBy;
  int32_t m_count;
  VObject** m_elements;
  VCriticalSection* m_lock;
};

// Comparison of two element slots for SortUsingFunction: a and b point at VObject pointers;
// negative, zero or positive.
using VObjectCompareFunction = int (*)(const void* a, const void* b);

class VObjectArray : public VObjectContainer {
  VDECLARE_CLASS(VObjectArray)

  // An empty array; constructing directly bypasses the pool (NewArray uses the pool).
  explicit VObjectArray(VClass* cls = nullptr);
  // An empty array sharing `lock` (see VObjectContainer).
  VObjectArray(VClass* cls, VCriticalSection* lock);
  ~VObjectArray() override;

  // --- VObject ---
  // When the array pool exists and this is the last reference of an array outside the
  // pool: removes all elements, then offers the array to the pool (one try of the pool
  // lock, never for the pool itself), which keeps it while it holds fewer than
  // kMaxPooledArrays. Then the base Release.
  int32_t Release() override;
  // NewArray, then SetObjectsFromArray of this array; null when no array could be made.
  VObject* Copy() override;
  // "[" + class name + "] items: " + count, then one line per element: "\n  " and the
  // element's description, or "\n  [NULL]".
  VString Description() override;
  // Writing: the attribute "count", then each non-null element as a child element named by
  // its class (a null element writes nothing, though the count includes it). Reading: the
  // array is emptied, then every child element whose class (its attribute "class", else its
  // tag) is registered and can be made is made, reads itself and is appended; the others
  // are logged and skipped. "count" is only checked for presence. Reading answers whether
  // the cursor got back to the array's element (false without child elements).
  bool SerializeAsXML(VXMLFile* file) override;
  // The class every element read from a file must be or derive from; null accepts any.
  // An element of another class keeps its place as an empty (null) slot.
  virtual VClass* ElementClass() const { return nullptr; }

  // --- VObjectContainer ---
  // NewArray, then SetCopiesFromArray of this array.
  VObjectContainer* DeepCopy() override;

  // Makes this array hold the elements of other (retained), in order. With this array
  // itself nothing changes; null empties the array.
  virtual void SetObjectsFromArray(VObjectArray* other);
  // Makes this array hold copies of the elements of other (null stays null); each copy's
  // only reference is the array's. With this array itself nothing changes; null empties
  // the array.
  virtual void SetCopiesFromArray(VObjectArray* other);
  // Index of the first non-null element whose IsEqual(object) is true, or -1 (also for
  // null).
  virtual int32_t IndexOfEqualObject(VObject* object);

  // Sorts the element slots in place with the C library's quick sort (not stable).
  void SortUsingFunction(VObjectCompareFunction compare);
  // Reverses the order of the elements in place.
  void Reverse();
  // True while the array waits in the array pool.
  bool IsPooled() const { return m_pooled; }

  // --- array pool ---
  // The arrays the pool keeps at most: arrays made with new and released into the pool would
  // otherwise add to it for the life of the process.
  static constexpr int32_t kMaxPooledArrays = 64;
  // An empty array with one reference for the caller: the array last put into the pool
  // when the pool lock is free at the first try and the pool holds one, else a new array.
  static VObjectArray* NewArray();
  // Class-initialise: creates the pool and its lock (each only when missing).
  static void InitPool();
  // Class-uninitialise: empties and releases the pool, releases its lock.
  static void DestroyPool();
  // Empties and releases the pool but keeps its lock; arrays are then neither pooled nor
  // taken from a pool.
  static void ReleasePool();
  // Arrays waiting in the pool (0 without a pool).
  static int32_t PoolCount();
  // The pool and its lock (null when there is none).
  static VObjectArray* GetPool();
  static VCriticalSection* GetPoolLock();

 private:
  bool WriteElementsAsXML(VXMLFile* file);
  bool ReadElementsAsXML(VXMLFile* file);

  bool m_pooled;
  // Set while the array writes itself, so that an array that holds itself (directly or
  // through other arrays) is not written again and again.
  bool m_writingXML = false;

  static std::atomic<VObjectArray*> s_pool;
  static std::atomic<VCriticalSection*> s_poolLock;
};

// Typed access to an array of T (T derives from VObject). Its instances count under
// VObjectArray's class record. The typed operations pass their arguments unchanged to the
// untyped operations of the same name.
// The typed forms deliberately hide the untyped ones of the same name, so that only a T can be
// stored through a typed array.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Woverloaded-virtual"
#endif
template <class T>
class VObjectArrayTmpl : public VObjectArray {
 public:
  VObjectArrayTmpl() : VObjectArray(nullptr) {}
  // Sharing `lock` (see VObjectContainer).
  explicit VObjectArrayTmpl(VCriticalSection* lock) : VObjectArray(nullptr, lock) {}

  // A new VObjectArrayTmpl of the same T (made directly, not taken from the pool) filled
  // with copies of the elements.
  VObjectContainer* DeepCopy() override {
    auto* copy = new VObjectArrayTmpl<T>();
    copy->SetCopiesFromArray(this);
    return copy;
  }

  // For T = VObject these override the container's; for other T they hide them with the
  // element type's signatures, so they cannot say override.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsuggest-override"
  int32_t IndexOfEqualObject(T* object) { return VObjectArray::IndexOfEqualObject(object); }
  // Appends every element of other (this array's lock, then the other's). False when any
  // append failed (the rest are still appended); true for null.
  bool AddObjectsFromArray(VObjectArrayTmpl* other) {
    if (other == nullptr) return true;
    VScopedLock mine(GetLock());
    VScopedLock theirs(other->GetLock());
    bool ok = true;
    const int32_t n = other->Count();  // read once: appending an array to itself doubles it
    for (int32_t i = 0; i < n; ++i) {
      if (!AddObject(other->VObjectContainer::ObjectAtIndex(i))) ok = false;
    }
    return ok;
  }
  bool RemoveObject(T* object) { return VObjectContainer::RemoveObject(object); }
  bool ReplaceObjectAtIndex(T* object, int32_t index) {
    return VObjectContainer::ReplaceObjectAtIndex(object, index);
  }
  bool InsertObjectAtIndex(T* object, int32_t index) {
    return VObjectContainer::InsertObjectAtIndex(object, index);
  }
#pragma GCC diagnostic pop

  // Appends object.
  bool Add(T* object) { return AddObject(object); }
  // Appends object unless that very object is held already; true when it is held after.
  bool AddUnique(T* object) {
    VScopedLock hold(GetLock());
    if (ContainsObject(object)) return true;
    return AddObject(object);
  }
  // The element at index as a T, not retained; null out of range. Takes no lock.
  T* At(int32_t index) const { return static_cast<T*>(ObjectAtIndex(index)); }

  // Only T and its subclasses are read from a file, so At never casts a foreign object.
  VClass* ElementClass() const override { return T::GetClass(); }
};
#if defined(__clang__)
#pragma clang diagnostic pop
#endif

}  // namespace VFoundation
