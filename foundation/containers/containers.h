// Small registered containers driven by their users: a stack, a queue and an undo stack of
// objects (each over an embedded VObjectArray that users may also work on directly), and the
// memory profiler's table of counters. None of them takes a lock beyond its array's own.
#pragma once

#include <cstdint>

#include "foundation/core/object.h"
#include "foundation/core/object_array.h"

namespace VFoundation {

// Last in, first out. The top is the array's last element.
class VObjectStack : public VObject {
  VDECLARE_CLASS(VObjectStack)

  explicit VObjectStack(VClass* cls = nullptr);
  ~VObjectStack() override;
  VObjectStack(const VObjectStack&) = delete;
  VObjectStack& operator=(const VObjectStack&) = delete;

  // Pushes the object (retained); false when it cannot be stored.
  bool Push(VObject* object);
  // Removes the top and hands its reference to the caller; null when empty.
  VObject* Pop();
  // The top, not retained; null when empty.
  VObject* Top() const;
  int32_t Count() const { return m_array.Count(); }
  bool IsEmpty() const { return m_array.Count() == 0; }
  void RemoveAll() { m_array.RemoveAllObjects(); }
  VObjectArray& GetArray() { return m_array; }

 private:
  VObjectArray m_array;
};

// First in, first out. The head is the array's first element.
class VObjectQueue : public VObject {
  VDECLARE_CLASS(VObjectQueue)

  explicit VObjectQueue(VClass* cls = nullptr);
  ~VObjectQueue() override;
  VObjectQueue(const VObjectQueue&) = delete;
  VObjectQueue& operator=(const VObjectQueue&) = delete;

  // Appends the object (retained); false when it cannot be stored.
  bool Enqueue(VObject* object);
  // Removes the head and hands its reference to the caller; null when empty.
  VObject* Dequeue();
  // The head, not retained; null when empty.
  VObject* Head() const;
  int32_t Count() const { return m_array.Count(); }
  bool IsEmpty() const { return m_array.Count() == 0; }
  void RemoveAll() { m_array.RemoveAllObjects(); }
  VObjectArray& GetArray() { return m_array; }

 private:
  VObjectArray m_array;
};

// A list of done actions with a position: the entries below the position can be undone, the
// ones from the position on can be redone. Recording a new action drops what could be redone.
class VObjectUndoStack : public VObject {
  VDECLARE_CLASS(VObjectUndoStack)

  explicit VObjectUndoStack(VClass* cls = nullptr);
  ~VObjectUndoStack() override;
  VObjectUndoStack(const VObjectUndoStack&) = delete;
  VObjectUndoStack& operator=(const VObjectUndoStack&) = delete;

  // Drops the entries from the position on, appends the action (retained) and moves the
  // position past it. False for null or when it cannot be stored.
  bool Push(VObject* action);
  // Moves the position back by one and answers the action to undo (not retained); null
  // when there is nothing to undo.
  VObject* Undo();
  // Answers the action to redo (not retained) and moves the position forward by one; null
  // when there is nothing to redo.
  VObject* Redo();
  bool CanUndo() const { return m_position > 0; }
  bool CanRedo() const { return m_position < m_array.Count(); }
  int32_t GetPosition() const { return m_position; }
  int32_t Count() const { return m_array.Count(); }
  // Forgets every action; position 0.
  void RemoveAll();
  VObjectArray& GetArray() { return m_array; }

 private:
  int32_t m_position;
  VObjectArray m_array;
};

// A table of 4096 counters that the memory profiler fills, an object it watches (released
// with the profiler) and an enabled flag (set after construction).
class VMemoryProfiler : public VObject {
  VDECLARE_CLASS(VMemoryProfiler)

  static constexpr int32_t kCounterCount = 4096;

  explicit VMemoryProfiler(VClass* cls = nullptr);
  ~VMemoryProfiler() override;
  VMemoryProfiler(const VMemoryProfiler&) = delete;
  VMemoryProfiler& operator=(const VMemoryProfiler&) = delete;

  // Null when the table could not be allocated.
  int32_t* GetCounters() const { return m_counters; }
  // The counter at index, 0 out of range.
  int32_t CounterAt(int32_t index) const;
  // Adds amount to the counter at index; nothing out of range.
  void AddToCounter(int32_t index, int32_t amount);
  VObject* GetObject() const { return m_object; }
  // Retains the new object and releases the previous one.
  void SetObject(VObject* object);
  bool IsEnabled() const { return m_enabled; }
  void SetEnabled(bool enabled) { m_enabled = enabled; }

 private:
  int32_t* m_counters;
  VObject* m_object;
  bool m_enabled;
};

}  // namespace VFoundation
