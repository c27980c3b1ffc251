#include "foundation/containers/ring_buffer.h"

#include <new>

#include "foundation/core/critical_section.h"
#include "foundation/core/object_array.h"

namespace VFoundation {

VIMPLEMENT_CLASS_NOCREATE(VObjectRingBuffer, VObject)

VObjectRingBuffer::VObjectRingBuffer(int32_t capacity)
    : VObject(GetClass()),
      m_capacity(0),
      m_used(0),
      m_slots(nullptr),
      m_writePosition(0),
      m_readPosition(0) {
  if (capacity < 1) return;
  m_slots = new (std::nothrow) Slot[static_cast<size_t>(capacity)];
  if (m_slots == nullptr) return;
  m_capacity = capacity;
  for (int32_t i = 0; i < capacity; ++i) {
    m_slots[i].sequence.store(static_cast<uint64_t>(i), std::memory_order_relaxed);
    m_slots[i].object = nullptr;
  }
}

VObjectRingBuffer::~VObjectRingBuffer() {
  Clear();
  delete[] m_slots;
}

bool VObjectRingBuffer::Push(VObject* object) {
  if (object == nullptr || m_capacity < 1) return false;
  const uint64_t capacity = static_cast<uint64_t>(m_capacity);
  uint64_t position = m_writePosition.load(std::memory_order_relaxed);
  for (int32_t attempt = 0; attempt < kMaxAttempts; ++attempt) {
    Slot& slot = m_slots[position % capacity];
    const uint64_t sequence = slot.sequence.load(std::memory_order_acquire);
    const int64_t turn = static_cast<int64_t>(sequence - position);
    if (turn == 0) {
      // The slot is free for this position: claim the position, then fill and publish it.
      if (m_writePosition.compare_exchange_weak(position, position + 1,
                                                std::memory_order_relaxed)) {
        object->Retain();
        slot.object = object;
        // Counted before it is published, so that a consumer's decrement never comes first.
        m_used.fetch_add(1, std::memory_order_acq_rel);
        slot.sequence.store(position + 1, std::memory_order_release);
        return true;
      }
      // Lost the race: `position` now holds the current write position.
    } else if (turn < 0) {
      return false;  // full: the slot still holds an object a consumer has not taken
    } else {
      position = m_writePosition.load(std::memory_order_relaxed);
    }
  }
  return false;
}

bool VObjectRingBuffer::Pop(VObject** out) {
  if (out == nullptr || m_capacity < 1) return false;
  const uint64_t capacity = static_cast<uint64_t>(m_capacity);
  uint64_t position = m_readPosition.load(std::memory_order_relaxed);
  for (int32_t attempt = 0; attempt < kMaxAttempts; ++attempt) {
    Slot& slot = m_slots[position % capacity];
    const uint64_t sequence = slot.sequence.load(std::memory_order_acquire);
    const int64_t turn = static_cast<int64_t>(sequence - (position + 1));
    if (turn == 0) {
      // A stored object waits here: claim the position, take it and free the slot for the
      // producer one lap later.
      if (m_readPosition.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
        VObject* object = slot.object;
        slot.object = nullptr;
        slot.sequence.store(position + capacity, std::memory_order_release);
        m_used.fetch_sub(1, std::memory_order_acq_rel);
        *out = object;
        return true;
      }
    } else if (turn < 0) {
      return false;  // empty: nothing has been published at this position yet
    } else {
      position = m_readPosition.load(std::memory_order_relaxed);
    }
  }
  return false;
}

bool VObjectRingBuffer::Clear() {
  VObject* object = nullptr;
  // Bounded by the capacity plus a margin, in case a pop loses a race to a stray user.
  for (int64_t i = 0; i < static_cast<int64_t>(m_capacity) * 2 + kMaxAttempts && Count() > 0; ++i) {
    if (Pop(&object) && object != nullptr) object->Release();
  }
  return true;
}

bool VObjectRingBuffer::PushObjectsFromArray(VObjectContainer* container) {
  if (container == nullptr) return false;
  VScopedLock hold(container->GetLock());
  const int32_t count = container->Count();
  for (int32_t i = 0; i < count; ++i) Push(container->ObjectAtIndex(i));
  return true;
}

}  // namespace VFoundation
