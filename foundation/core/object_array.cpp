#include "foundation/core/object_array.h"

#include <typeinfo>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/core/log.h"
#include "foundation/core/string.h"
#include "foundation/core/xml_file.h"

namespace VFoundation {

namespace {

// The bytes of one element slot: a container's elements are pointers.
constexpr size_t kSlotSize = sizeof(VObject*);  // NOLINT(bugprone-sizeof-expression)

// The containers' debug trace: warnings about out-of-range indices are formatted for a
// debugger and then dropped; nothing is logged.
void ContainerTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ContainerTrace(const char* format, ...) { (void)format; }

}  // namespace

// =============================================================================================
// VObjectContainer

VIMPLEMENT_CLASS(VObjectContainer, VObject)

VObjectContainer::VObjectContainer(VClass* cls, int32_t capacity)
    : VObjectContainer(cls, 0, nullptr) {
  m_lock = new VCriticalSection();
  if (capacity != 0) Reserve(capacity);
}

VObjectContainer::VObjectContainer(VClass* cls, int32_t capacity, VCriticalSection* lock)
    : VObject(cls ? cls : GetClass()),
      m_capacity(0),
      m_growBy(32),
      m_count(0),
      m_elements(nullptr),
      m_lock(lock) {
  if (m_lock) m_lock->Retain();
  if (capacity != 0) Reserve(capacity);
}

VObjectContainer::~VObjectContainer() {
  RemoveAllAndFree();
  if (m_lock) m_lock->Release();
  m_lock = nullptr;
}

void VObjectContainer::SetLock(VCriticalSection* lock) {
  // The holder keeps its own reference to the current lock for the whole swap.
  VScopedLock hold(m_lock);
  if (lock == m_lock) return;
  VCriticalSection* previous = m_lock;
  m_lock = lock;
  if (m_lock) m_lock->Retain();
  if (previous) previous->Release();
}

bool VObjectContainer::Reserve(int32_t capacity) {
  VScopedLock hold(m_lock);
  return ReserveUnlocked(capacity);
}

bool VObjectContainer::ReserveUnlocked(int32_t capacity) {
  if (capacity < m_count) return false;
  const int64_t bytes = static_cast<int64_t>(capacity) * static_cast<int64_t>(kSlotSize);
  if (bytes > INT32_MAX) return false;
  VObject** slots = nullptr;
  if (capacity > 0) {
    // A plain block: the slots are the container's own, so they need no object around them.
    slots = static_cast<VObject**>(std::malloc(static_cast<size_t>(bytes)));
    if (slots == nullptr) return false;
    if (m_count > 0) std::memcpy(slots, m_elements, kSlotSize * m_count);
    for (int32_t i = m_count; i < capacity; ++i) slots[i] = nullptr;
  }
  std::free(m_elements);
  m_elements = slots;
  m_capacity = capacity;
  return true;
}

bool VObjectContainer::ReserveForAppending(int32_t more) {
  const int64_t needed = static_cast<int64_t>(m_count) + more;
  if (needed <= m_capacity) return true;
  // A grow-by below 1 would leave no room for the new elements.
  const int32_t step = m_growBy > 0 ? m_growBy : 1;
  const int64_t wanted = m_capacity + (needed - m_capacity + step - 1) / step * step;
  if (wanted > INT32_MAX) return false;
  return ReserveUnlocked(static_cast<int32_t>(wanted));
}

VObject* VObjectContainer::Copy() {
  auto* copy = new (std::nothrow) VObjectContainer();
  if (copy == nullptr) return nullptr;
  VScopedLock hold(m_lock);
  // One allocation for all the elements, then the original's step.
  copy->SetGrowBy(m_count);
  for (int32_t i = 0; i < m_count; ++i) copy->AddObject(m_elements[i]);
  copy->SetGrowBy(m_growBy);
  return copy;
}

void VObjectContainer::AppendCopiesTo(VObjectContainer* copy) {
  copy->SetGrowBy(m_count);
  for (int32_t i = 0; i < m_count; ++i) {
    VObject* element = m_elements[i];
    VObject* duplicate = element ? element->Copy() : nullptr;
    copy->AddObject(duplicate);
    if (duplicate) duplicate->Release();
  }
  copy->SetGrowBy(m_growBy);
}

VObjectContainer* VObjectContainer::DeepCopy() {
  auto* copy = new (std::nothrow) VObjectContainer();
  if (copy == nullptr) return nullptr;
  VScopedLock hold(m_lock);
  AppendCopiesTo(copy);
  return copy;
}

bool VObjectContainer::IsEqual(VObject* other) {
  if (other == nullptr || other->GetObjectClass() != GetObjectClass()) return false;
  auto* container = dynamic_cast<VObjectContainer*>(other);
  return container != nullptr && ContainsAllObjectsOf(container);
}

void VObjectContainer::RemoveAllAndFree() {
  VScopedLock hold(m_lock);
  if (m_elements) {
    RemoveAllObjects();
    std::free(m_elements);
    m_elements = nullptr;
    m_capacity = 0;
  }
}

void VObjectContainer::Reset() {
  RemoveAllAndFree();
  Reserve(m_growBy);
}

bool VObjectContainer::AddObject(VObject* object) {
  VScopedLock hold(m_lock);
  return AddObjectUnlocked(object);
}

bool VObjectContainer::AddObjectUnlocked(VObject* object) {
  if (!ReserveForAppending(1)) return false;
  if (object) object->Retain();
  m_elements[m_count++] = object;
  return true;
}

bool VObjectContainer::AddObjectsFromContainer(VObjectContainer* other) {
  if (other == nullptr) return true;
  VScopedLock mine(m_lock);
  VScopedLock theirs(other->m_lock);
  const int32_t n = other->m_count;  // read once: adding a container to itself doubles it
  ReserveForAppending(n);
  for (int32_t i = 0; i < n; ++i) AddObject(other->m_elements[i]);
  return true;
}

bool VObjectContainer::RemoveObject(VObject* object) {
  VScopedLock hold(m_lock);
  const int32_t index = IndexOfObject(object);
  if (index < 0) return false;
  return RemoveObjectAtIndex(index);
}

void VObjectContainer::RemoveAllObjects() {
  if (m_count == 0) return;
  VScopedLock hold(m_lock);
  // Each slot is cleared before its element is released, so that an element whose
  // destruction reaches back into this container finds no dangling pointer.
  const int32_t n = m_count;
  for (int32_t i = 0; i < n && i < m_count; ++i) {
    VObject* element = m_elements[i];
    m_elements[i] = nullptr;
    if (element) element->Release();
  }
  for (int32_t i = 0; i < m_count; ++i) m_elements[i] = nullptr;
  m_count = 0;
}

bool VObjectContainer::RemoveObjectAtIndex(int32_t index) {
  VScopedLock hold(m_lock);
  if (index >= m_count) {
    ContainerTrace("VObjectContainer::RemoveObjectAtIndex - Warn: liIndex (%i) > numObjects (%i)\n",
                   index, m_count);
    return false;
  }
  if (index < 0) {
    ContainerTrace("VObjectContainer::RemoveObjectAtIndex - Warn: liIndex (%i) < 0\n", index);
    return false;
  }
  VObject* element = m_elements[index];
  std::memmove(m_elements + index, m_elements + index + 1, kSlotSize * (m_count - index - 1));
  m_elements[--m_count] = nullptr;
  // Released once the container is consistent again.
  if (element) element->Release();
  return true;
}

bool VObjectContainer::RemoveObjectsInContainer(VObjectContainer* other) {
  if (other == nullptr) return true;
  VScopedLock mine(m_lock);
  VScopedLock theirs(other->m_lock);
  if (other == this) {
    // Removing each of its own elements in turn leaves the container empty.
    RemoveAllObjects();
    return true;
  }
  for (int32_t i = 0; i < other->m_count; ++i) RemoveObject(other->m_elements[i]);
  return true;
}

bool VObjectContainer::ReplaceObjectAtIndex(VObject* object, int32_t index) {
  VScopedLock hold(m_lock);
  if (index == m_count) return AddObject(object);
  if (index < 0 || index > m_count) {
    ContainerTrace(
        "VObjectContainer::ReplaceObjectAtIndex - Warn: liIndex (%i) > numObjects (%i)\n", index,
        m_count);
    return false;
  }
  if (object) object->Retain();
  VObject* previous = m_elements[index];
  m_elements[index] = object;
  if (previous) previous->Release();
  return true;
}

bool VObjectContainer::InsertObjectAtIndex(VObject* object, int32_t index) {
  VScopedLock hold(m_lock);
  if (index < 0 || index > m_count) return false;
  if (!ReserveForAppending(1)) return false;
  if (object) object->Retain();
  std::memmove(m_elements + index + 1, m_elements + index, kSlotSize * (m_count - index));
  m_elements[index] = object;
  ++m_count;
  return true;
}

bool VObjectContainer::ExchangeObjectsAtIndices(int32_t first, int32_t second) {
  if (first < 0 || first >= m_count || second < 0 || second >= m_count) return false;
  VScopedLock hold(m_lock);
  // Checked again under the lock: another thread may have removed elements meanwhile.
  if (first >= m_count || second >= m_count) return false;
  VObject* swap = m_elements[first];
  m_elements[first] = m_elements[second];
  m_elements[second] = swap;
  return true;
}

bool VObjectContainer::SwapObjectsAtIndices(int32_t first, int32_t second) {
  return ExchangeObjectsAtIndices(first, second);
}

VObject** VObjectContainer::GetObjectsLocked(VScopedLock& holder) {
  holder.SetLock(m_lock);
  return m_elements;
}

bool VObjectContainer::ContainsObject(VObject* object) { return IndexOfObject(object) >= 0; }

int32_t VObjectContainer::IndexOfObject(VObject* object) {
  if (object == nullptr) return -1;
  VScopedLock hold(m_lock);
  for (int32_t i = 0; i < m_count; ++i) {
    if (m_elements[i] == object) return i;
  }
  return -1;
}

bool VObjectContainer::ContainsAllObjectsOf(VObjectContainer* other) {
  if (other == this || other == nullptr) return true;
  VScopedLock mine(m_lock);
  VScopedLock theirs(other->m_lock);
  for (int32_t i = 0; i < other->m_count; ++i) {
    if (!ContainsObject(other->m_elements[i])) return false;
  }
  return true;
}

bool VObjectContainer::LacksObjectsOf(VObjectContainer* other) {
  return !ContainsAllObjectsOf(other);
}

// =============================================================================================
// VObjectArray

std::atomic<VObjectArray*> VObjectArray::s_pool{nullptr};
std::atomic<VCriticalSection*> VObjectArray::s_poolLock{nullptr};

VIMPLEMENT_CLASS_GETTER(VObjectArray, "VObjectArray", VObjectContainer, &VObjectArray::InitPool,
                        &VObjectArray::DestroyPool)

VObject* VObjectArray::Create() { return NewArray(); }

VObjectArray::VObjectArray(VClass* cls)
    : VObjectContainer(cls ? cls : GetClass(), 0), m_pooled(false) {}

VObjectArray::VObjectArray(VClass* cls, VCriticalSection* lock)
    : VObjectContainer(cls ? cls : GetClass(), 0, lock), m_pooled(false) {}

VObjectArray::~VObjectArray() = default;

int32_t VObjectArray::Release() {
  VObjectArray* pool = s_pool.load(std::memory_order_acquire);
  // Only plain arrays are recycled: NewArray hands them out as plain arrays, so a typed
  // array or a subclass (with its own element rules and operations) must not come back as one.
  if (pool != nullptr && (GetRetainCount() & kVRetainCountMask) == 1 && !m_pooled &&
      typeid(*this) == typeid(VObjectArray)) {
    // Emptied even when the pool turns out to be busy.
    RemoveAllObjects();
    VCriticalSection* poolLock = s_poolLock.load(std::memory_order_acquire);
    if (this != pool && poolLock != nullptr && poolLock->TryEnter(0)) {
      // The pool may have gone while we tried its lock.
      pool = s_pool.load(std::memory_order_acquire);
      if (pool != nullptr && pool->Count() < kMaxPooledArrays && pool->AddObject(this))
        m_pooled = true;
      poolLock->Leave();
    }
  }
  return VObject::Release();
}

VObjectArray* VObjectArray::NewArray() {
  VCriticalSection* poolLock = s_poolLock.load(std::memory_order_acquire);
  if (poolLock != nullptr && poolLock->TryEnter(0)) {
    VObjectArray* recycled = nullptr;
    VObjectArray* pool = s_pool.load(std::memory_order_acquire);
    if (pool != nullptr && pool->Count() > 0) {
      // Last in, first out. Retained before it leaves the pool, so that the pool's release
      // sees a count of 2 and does not offer it back.
      const int32_t last = pool->Count() - 1;
      recycled = static_cast<VObjectArray*>(pool->ObjectAtIndex(last));
      recycled->Retain();
      pool->RemoveObjectAtIndex(last);
      recycled->m_pooled = false;
    }
    poolLock->Leave();
    if (recycled != nullptr) return recycled;
  }
  return new VObjectArray();
}

void VObjectArray::InitPool() {
  // Build the class record first: its initialiser is this function, so a first call from
  // here would otherwise make a second pool while the first is being made.
  GetClass();
  if (s_poolLock.load() == nullptr) s_poolLock.store(new VCriticalSection());
  if (s_pool.load() == nullptr) s_pool.store(new VObjectArray());
}

// Takes the pool out of service and frees it with what it holds. The arrays in the pool are
// still marked pooled, so their release does not offer them back.
static void FreePool(std::atomic<VObjectArray*>& slot, VCriticalSection* poolLock) {
  if (poolLock) poolLock->Enter();
  VObjectArray* pool = slot.exchange(nullptr);
  if (poolLock) poolLock->Leave();
  if (pool != nullptr) {
    pool->RemoveAllObjects();
    pool->Release();
  }
}

void VObjectArray::DestroyPool() {
  FreePool(s_pool, s_poolLock.load());
  VCriticalSection* poolLock = s_poolLock.exchange(nullptr);
  if (poolLock) poolLock->Release();
}

void VObjectArray::ReleasePool() { FreePool(s_pool, s_poolLock.load()); }

int32_t VObjectArray::PoolCount() {
  VObjectArray* pool = s_pool.load();
  return pool ? pool->Count() : 0;
}

VObjectArray* VObjectArray::GetPool() { return s_pool.load(); }
VCriticalSection* VObjectArray::GetPoolLock() { return s_poolLock.load(); }

VObject* VObjectArray::Copy() {
  VObjectArray* copy = NewArray();
  if (copy == nullptr) return nullptr;
  copy->SetObjectsFromArray(this);
  return copy;
}

VObjectContainer* VObjectArray::DeepCopy() {
  VObjectArray* copy = NewArray();
  if (copy == nullptr) return nullptr;
  copy->SetCopiesFromArray(this);
  return copy;
}

void VObjectArray::SetObjectsFromArray(VObjectArray* other) {
  // Emptying the array before reading it back would lose every element.
  if (other == this) return;
  VScopedLock mine(GetLock());
  if (other == nullptr) {
    RemoveAllObjects();
    return;
  }
  VScopedLock theirs(other->GetLock());
  RemoveAllObjects();
  AddObjectsFromContainer(other);
}

void VObjectArray::SetCopiesFromArray(VObjectArray* other) {
  if (other == this) return;
  VScopedLock mine(GetLock());
  RemoveAllObjects();
  if (other == nullptr) return;
  const int32_t n = other->Count();
  ReserveForAppending(n);
  for (int32_t i = 0; i < n; ++i) {
    VObject* element = other->ObjectAtIndex(i);
    VObject* duplicate = element ? element->Copy() : nullptr;
    AddObject(duplicate);
    if (duplicate) duplicate->Release();
  }
}

int32_t VObjectArray::IndexOfEqualObject(VObject* object) {
  if (object == nullptr) return -1;
  VScopedLock hold(GetLock());
  const int32_t n = Count();
  VObject** elements = GetObjects();
  for (int32_t i = 0; i < n; ++i) {
    if (elements[i] != nullptr && elements[i]->IsEqual(object)) return i;
  }
  return -1;
}

void VObjectArray::SortUsingFunction(VObjectCompareFunction compare) {
  if (compare == nullptr) return;
  VScopedLock hold(GetLock());
  if (Count() > 1) std::qsort(GetObjects(), static_cast<size_t>(Count()), kSlotSize, compare);
}

void VObjectArray::Reverse() {
  VScopedLock hold(GetLock());
  const int32_t n = Count();
  for (int32_t i = 0; i < n / 2; ++i) ExchangeObjectsAtIndices(i, n - 1 - i);
}

bool VObjectArray::SerializeAsXML(VXMLFile* file) {
  if (file == nullptr) return false;
  VObject::SerializeAsXML(file);
  VScopedLock hold(GetLock());
  if (file->IsWriting()) return WriteElementsAsXML(file);
  if (file->IsReading()) return ReadElementsAsXML(file);
  return false;
}

bool VObjectArray::WriteElementsAsXML(VXMLFile* file) {
  bool result = file->SetIntAttribute("count", Count());
  if (m_writingXML) {
    // The array is already being written further up: it holds itself.
    VLog::Printf(
        "VObjectArray::SerializeAsXML - The array holds itself; its elements are written once\n");
    return false;
  }
  m_writingXML = true;
  for (int32_t i = 0; i < Count(); ++i) {
    VObject* element = ObjectAtIndex(i);
    if (element != nullptr) result = file->WriteObject(nullptr, element);
  }
  m_writingXML = false;
  return result;
}

bool VObjectArray::ReadElementsAsXML(VXMLFile* file) {
  RemoveAllObjects();
  int32_t count = 0;
  if (!file->GetIntAttribute("count", &count)) {
    VLog::Printf("VObjectArray::SerializeAsXML - Attribute 'count' not found\n");
  }
  const int32_t arrayDepth = file->GetDepth();
  const int32_t childDepth = arrayDepth + 1;
  // Classes register when first asked for; strings, the commonest element, are always known
  // by name to an array read, even in a program that has made none yet.
  VString::GetClass();
  int32_t position = -1;  // of the current child among the child elements
  bool first = true;
  while (file->NextChild(nullptr, &first)) {
    ++position;
    // The name stays valid while the cursor is on this element (no copy: a file holds
    // thousands of elements).
    const char* className = nullptr;
    if (!file->GetCStringAttribute("class", &className) || className == nullptr) {
      className = file->GetElementName();
    }
    if (className == nullptr) className = "";
    VClass* cls = VClass::ClassWithName(className);
    if (cls == nullptr) {
      VLog::Printf("VObjectArray::SerializeAsXML - No class for className '%s'\n", className);
      continue;
    }
    VClass* accepted = ElementClass();
    if (accepted != nullptr && !cls->IsSubclassOfClass(accepted)) {
      VLog::Printf("VObjectArray::SerializeAsXML - Class '%s' does not belong in this array\n",
                   className);
      AddObject(nullptr);
      continue;
    }
    VObject* element = cls->CreateInstance();
    if (element == nullptr) {
      VLog::Printf("VObjectArray::SerializeAsXML - Error allocating new object of class: %s\n",
                   className);
      continue;
    }
    element->SerializeAsXML(file);
    AddObject(element);
    element->Release();

    // Back to the child the element read itself from, whatever its reader left behind.
    while (file->GetDepth() > childDepth && file->EnterParent()) {
    }
    if (file->GetDepth() < childDepth) {
      // The reader went above its own element: find the child again by its position.
      if (file->GetDepth() != arrayDepth || !file->EnterChild(nullptr)) return false;
      for (int32_t i = 0; i < position; ++i) {
        if (!file->NextSibling(nullptr)) return false;
      }
    }
  }
  return !first && file->EnterParent();
}

VString VObjectArray::Description() {
  VScopedLock hold(GetLock());
  VString text("[");
  text.Append(GetClassName());
  text.Append("] items: ");
  text.AppendInt(Count());
  const int32_t n = Count();
  for (int32_t i = 0; i < n; ++i) {
    VObject* element = ObjectAtIndex(i);
    text.Append("\n  ");
    if (element) {
      text += element->Description();
    } else {
      text.Append("[NULL]");
    }
  }
  return text;
}

}  // namespace VFoundation
