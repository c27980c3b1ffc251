/*
 * Implements a stack, a queue and an undo history over object arrays, plus a table of counters.
 * Pop and Dequeue share one helper that passes a reference to the caller, while the undo history
 * returns entries that it still owns. Methods that check the count or position and then change the
 * array hold the array's lock across both steps. They call the array's own methods with that lock
 * held.
 */
#include "foundation/containers/containers.h"

#include <new>

#include "foundation/core/critical_section.h"

namespace VFoundation {

namespace {

// Removes the element at index from the array and hands its reference to the caller; null
// when the index is out of range. The caller holds the array's lock.
VObject* TakeObjectAtIndex(VObjectArray* array, int32_t index) {
  // An empty stack arrives with index -1 and an empty queue with index 0 and count 0; both end
  // here.
  if (index < 0 || index >= array->Count()) return nullptr;
  VObject* object = array->ObjectAtIndex(index);
  // Removing first could drop the last reference and leave the pointer dangling.
  if (object != nullptr) object->Retain();  // the caller's reference once the array lets go
  array->RemoveObjectAtIndex(index);
  return object;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// VObjectStack

VIMPLEMENT_CLASS(VObjectStack, VObject)

VObjectStack::VObjectStack(VClass* cls) : VObject(cls ? cls : GetClass()) {}
VObjectStack::~VObjectStack() = default;

bool VObjectStack::Push(VObject* object) { return m_array.AddObject(object); }

VObject* VObjectStack::Pop() {
  // The lock spans the count and the removal, so the index still names the top when it is used.
  VScopedLock hold(m_array.GetLock());
  return TakeObjectAtIndex(&m_array, m_array.Count() - 1);
}

VObject* VObjectStack::Top() const { return m_array.ObjectAtIndex(m_array.Count() - 1); }

// ---------------------------------------------------------------------------------------------
// VObjectQueue

VIMPLEMENT_CLASS(VObjectQueue, VObject)

VObjectQueue::VObjectQueue(VClass* cls) : VObject(cls ? cls : GetClass()) {}
VObjectQueue::~VObjectQueue() = default;

bool VObjectQueue::Enqueue(VObject* object) { return m_array.AddObject(object); }

VObject* VObjectQueue::Dequeue() {
  VScopedLock hold(m_array.GetLock());
  return TakeObjectAtIndex(&m_array, 0);
}

VObject* VObjectQueue::Head() const { return m_array.ObjectAtIndex(0); }

// ---------------------------------------------------------------------------------------------
// VObjectUndoStack

VIMPLEMENT_CLASS(VObjectUndoStack, VObject)

VObjectUndoStack::VObjectUndoStack(VClass* cls) : VObject(cls ? cls : GetClass()), m_position(0) {}
VObjectUndoStack::~VObjectUndoStack() = default;

bool VObjectUndoStack::Push(VObject* action) {
  if (action == nullptr) return false;
  // With three actions and position 1, the loop below removes entries 2 and 1; the new action
  // becomes entry 1, and position and count are both 2.
  VScopedLock hold(m_array.GetLock());
  while (m_array.Count() > m_position) m_array.RemoveObjectAtIndex(m_array.Count() - 1);
  if (!m_array.AddObject(action)) return false;
  m_position = m_array.Count();
  return true;
}

VObject* VObjectUndoStack::Undo() {
  VScopedLock hold(m_array.GetLock());
  if (m_position <= 0) return nullptr;
  // The entry below the position is the last one done. It stays in the array for Redo, but a later
  // Push can drop it, so a caller that keeps it must retain it.
  --m_position;
  return m_array.ObjectAtIndex(m_position);
}

VObject* VObjectUndoStack::Redo() {
  VScopedLock hold(m_array.GetLock());
  if (m_position >= m_array.Count()) return nullptr;
  // The position names the next entry to redo; moving past it makes that entry undoable again.
  return m_array.ObjectAtIndex(m_position++);
}

void VObjectUndoStack::RemoveAll() {
  VScopedLock hold(m_array.GetLock());
  m_array.RemoveAllObjects();
  // Reset under the same lock, so Undo cannot meet an old position over an emptied array.
  m_position = 0;
}

// ---------------------------------------------------------------------------------------------
// VMemoryProfiler

VIMPLEMENT_CLASS(VMemoryProfiler, VObject)

VMemoryProfiler::VMemoryProfiler(VClass* cls)
    : VObject(cls ? cls : GetClass()),
      m_counters(new (std::nothrow) int32_t[kCounterCount]()),
      m_object(nullptr),
      m_enabled(true) {}

VMemoryProfiler::~VMemoryProfiler() {
  // The table is null if its allocation failed, which delete[] accepts.
  delete[] m_counters;
  if (m_object != nullptr) m_object->Release();
}

int32_t VMemoryProfiler::CounterAt(int32_t index) const {
  if (m_counters == nullptr || index < 0 || index >= kCounterCount) return 0;
  return m_counters[index];
}

void VMemoryProfiler::AddToCounter(int32_t index, int32_t amount) {
  if (m_counters == nullptr || index < 0 || index >= kCounterCount) return;
  // Unsigned addition wraps where signed overflow would be undefined: 2147483647 + 1 becomes
  // -2147483648.
  m_counters[index] = static_cast<int32_t>(static_cast<uint32_t>(m_counters[index]) +
                                           static_cast<uint32_t>(amount));
}

void VMemoryProfiler::SetObject(VObject* object) {
  if (object == m_object) return;
  // The new object is retained before the old one is released, because the old one may hold the
  // last other reference to it.
  if (object != nullptr) object->Retain();
  VObject* previous = m_object;
  m_object = object;
  if (previous != nullptr) previous->Release();
}

}  // namespace VFoundation
