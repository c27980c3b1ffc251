// VObjectRingBuffer: a fixed-capacity queue of objects that several threads may fill and
// empty at the same time without locks.
//
// Each slot carries a sequence number that tells whose turn it is: a producer may store into
// the slot whose number equals its position, a consumer may take from the slot whose number
// is one past its position. A producer claims a position by compare-and-swap, stores the
// object and only then publishes the slot; a consumer therefore never sees a slot before its
// object is stored, and a slot is never claimed without being used. Operations never
// allocate and never wait: a full or empty buffer, or contention that outlasts a few
// attempts, answers false with nothing reserved.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/core/object.h"

namespace VFoundation {

class VObjectContainer;

class VObjectRingBuffer : public VObject {
  VDECLARE_CLASS(VObjectRingBuffer)  // Create answers null: a buffer is made with a capacity

  // Compare-and-swap attempts before an operation gives up under contention.
  static constexpr int32_t kMaxAttempts = 9;

  // A buffer of `capacity` slots (none for 0 or less, or when memory cannot be had).
  explicit VObjectRingBuffer(int32_t capacity);
  // Releases the objects still in the buffer and frees the slots.
  ~VObjectRingBuffer() override;
  VObjectRingBuffer(const VObjectRingBuffer&) = delete;
  VObjectRingBuffer& operator=(const VObjectRingBuffer&) = delete;

  // Appends the object (retaining it). False for null, a full buffer or lasting contention.
  bool Push(VObject* object);
  // Takes the oldest object; the caller receives the reference the buffer held. False (out
  // untouched) for a null out pointer, an empty buffer or lasting contention.
  bool Pop(VObject** out);
  // Objects stored and not yet taken.
  int32_t Count() const { return m_used.load(std::memory_order_acquire); }
  int32_t GetCapacity() const { return m_capacity; }
  // Pops and releases every object. Meant for a buffer that no other thread uses meanwhile.
  bool Clear();
  // Pushes every element of the container in order (holding its lock); a failing push is
  // skipped. False for null.
  bool PushObjectsFromArray(VObjectContainer* container);

 private:
  struct Slot {
    std::atomic<uint64_t> sequence;
    VObject* object;
  };

  int32_t m_capacity;
  std::atomic<int32_t> m_used;
  Slot* m_slots;
  // Positions only grow; a position's slot is position modulo the capacity.
  alignas(64) std::atomic<uint64_t> m_writePosition;
  alignas(64) std::atomic<uint64_t> m_readPosition;
};

}  // namespace VFoundation
