/*
 * Routes a posted notification to its observers through tuples that the centre looks up by name
 * and sender. The first post caches the tuple in the notification, so later posts skip the search
 * until the name or sender changes, the tuple is detached, or another centre posts it.
 * Registration works on the same tuples, and two locks divide the work: the centre's guards the
 * tuple list, each tuple's guards its observers and stays held while handlers run. Both are
 * re-entered by the thread that holds them. The event classes at the end share none of this state.
 */
#include "foundation/containers/notification.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

namespace VFoundation {

namespace {

bool IsEmptyText(const char* text) { return text == nullptr || text[0] == '\0'; }

// The shared centre. Made on first use under a mutex; read without it afterwards.
std::atomic<VNotificationCenter*> g_defaultCenter{nullptr};
// Guards making and releasing the shared centre; once the pointer is set, DefaultCenter returns it
// without this mutex.
std::mutex g_defaultCenterMutex;

}  // namespace

// ---------------------------------------------------------------------------------------------
// VNotification

VIMPLEMENT_CLASS(VNotification, VObject)

VNotification::VNotification() : VObject(GetClass()), m_object(nullptr), m_tag(0) {}

VNotification::VNotification(const char* name, VObject* sender)
    : VObject(GetClass()), m_name(name), m_object(sender), m_tag(0) {}

VNotification::~VNotification() = default;

// The cached tuple has to go because PostNotification does not compare names again: a stale one
// would deliver to the observers of the old name. It is dropped even when the new name is equal,
// which costs one look-up at the next post.
void VNotification::SetName(const char* name) {
  m_name = name;
  m_tuple = nullptr;
}

void VNotification::SetObject(VObject* sender) {
  if (sender != m_object) m_tuple = nullptr;
  m_object = sender;
}

void VNotification::SetTag(int32_t tag) { m_tag = tag; }
void VNotification::SetValue(const VValue& value) { m_value = value; }
const VString& VNotification::GetName() const { return m_name; }
VObject* VNotification::GetObject() const { return m_object; }
int32_t VNotification::GetTag() const { return m_tag; }
VValue& VNotification::GetValue() { return m_value; }

// ---------------------------------------------------------------------------------------------
// VNotificationTuple

VIMPLEMENT_CLASS_NOCREATE(VNotificationTuple, VObject)

VNotificationTuple::VNotificationTuple()
    : VObject(GetClass()),
      m_sender(nullptr),
      m_nextSerial(1),
      m_detached(false),
      m_center(nullptr) {}

VNotificationTuple::VNotificationTuple(const char* name, VObject* sender)
    : VObject(GetClass()),
      m_name(name),
      m_sender(sender),
      m_nextSerial(1),
      m_detached(false),
      m_center(nullptr) {}

VNotificationTuple::~VNotificationTuple() = default;

// A null name counts as the empty one, so an observer registered with null and a sender is found
// by a post with an empty name and that sender.
bool VNotificationTuple::Matches(const char* name, VObject* sender) const {
  return sender == m_sender && std::strcmp(m_name.CString(), name != nullptr ? name : "") == 0;
}

bool VNotificationTuple::AddObserver(INotificationObserver* observer) {
  if (observer == nullptr) return false;
  VScopedLock hold(GetLock());
  VObserverEntry entry;
  entry.observer = observer;
  // Serials are not reused within a tuple. If an observer holds serial 1 and an earlier handler
  // removes and re-adds it, it gets, say, serial 2; the running snapshot still lists serial 1, so
  // the new registration is first called by the next post.
  entry.serial = m_nextSerial++;
  return m_observers.AddValue(entry);
}

bool VNotificationTuple::RemoveObserver(INotificationObserver* observer) {
  if (observer == nullptr) return false;
  VScopedLock hold(GetLock());
  const int32_t count = m_observers.Count();
  for (int32_t i = 0; i < count; ++i) {
    // Returning at once keeps the count taken before the loop valid, since removal shortens the
    // list.
    if (m_observers.ValueAtIndex(i).observer == observer) return m_observers.RemoveValueAtIndex(i);
  }
  return false;
}

void VNotificationTuple::RemoveAllObservers() {
  VScopedLock hold(GetLock());
  m_observers.RemoveAll();
}

// The caller must hold the tuple's lock. The scan is linear and Deliver runs it once per snapshot
// entry, so a post to 100 observers may compare up to 100 entries 100 times.
bool VNotificationTuple::IsRegistered(const VObserverEntry& entry) {
  const int32_t count = m_observers.Count();
  for (int32_t i = 0; i < count; ++i) {
    if (m_observers.ValueAtIndex(i) == entry) return true;
  }
  return false;
}

void VNotificationTuple::Deliver(VNotification* notification) {
  VScopedLock hold(GetLock());
  const int32_t count = m_observers.Count();
  if (count == 0) return;
  // The list may change under the handlers (they run on this thread, which holds the
  // lock): deliver over a copy and skip registrations that have ended meanwhile. Small
  // lists are copied on the stack; larger ones into the tuple's kept snapshot, unless a
  // handler posts again while it is in use.
  constexpr int32_t kInline = 16;
  VObserverEntry inlineCopy[kInline];
  VObserverEntry* snapshot = inlineCopy;
  std::unique_ptr<VObserverEntry[]> nested;
  // False when a handler further up this thread's stack is already delivering through this tuple.
  // The lock keeps other threads out, so a plain bool is enough.
  const bool outer = !m_delivering;
  if (count > kInline && outer) {
    if (m_snapshotSize < count) {
      // Doubling keeps reallocation rare as observers are added: 17 observers first give a size of
      // 17, and an 18th raises it to 34, which then serves up to 34. If memory runs out, the old
      // snapshot is kept and this post calls nobody.
      const int32_t size = std::max(count, 2 * m_snapshotSize);
      std::unique_ptr<VObserverEntry[]> grown(new (std::nothrow)
                                                  VObserverEntry[static_cast<size_t>(size)]);
      if (grown == nullptr) return;
      m_snapshot = std::move(grown);
      m_snapshotSize = size;
    }
    snapshot = m_snapshot.get();
  } else if (count > kInline) {
    nested.reset(new (std::nothrow) VObserverEntry[static_cast<size_t>(count)]);
    if (nested == nullptr) return;
    snapshot = nested.get();
  }
  for (int32_t i = 0; i < count; ++i) snapshot[i] = m_observers.ValueAtIndex(i);
  // Clears the flag on every way out, including an exception from a handler, and does so before
  // the lock is released because it is destroyed before `hold`. A nested delivery leaves the flag
  // set, as the outer one may still be reading m_snapshot.
  struct Delivering {
    bool* flag;
    bool outer;
    ~Delivering() {
      if (outer) *flag = false;
    }
  } delivering{&m_delivering, outer};
  m_delivering = true;
  for (int32_t i = 0; i < count; ++i) {
    if (IsRegistered(snapshot[i])) snapshot[i].observer->HandleNotification(notification);
  }
}

// ---------------------------------------------------------------------------------------------
// VNotificationCenter

VIMPLEMENT_CLASS_INIT(VNotificationCenter, VObject, &VNotificationCenter::InitClass,
                      &VNotificationCenter::ReleaseDefaultCenter)

VNotificationCenter::VNotificationCenter(VClass* cls) : VObject(cls ? cls : GetClass()) {}

VNotificationCenter::~VNotificationCenter() {
  // Notifications may still hold tuples of this centre: mark them all as gone, so that no
  // later post reaches their observers through them.
  VScopedLock hold(m_tuples.GetLock());
  const int32_t count = m_tuples.Count();
  for (int32_t i = 0; i < count; ++i) {
    VNotificationTuple* tuple = m_tuples.At(i);
    if (tuple == nullptr) continue;
    tuple->SetDetached();
    tuple->SetCenter(nullptr);
  }
}

// Double-checked creation: the acquire load pairs with the release store, so a thread that sees
// the pointer also sees a fully built centre. The second load, under the mutex, stops two threads
// from each making one.
VNotificationCenter* VNotificationCenter::DefaultCenter() {
  VNotificationCenter* center = g_defaultCenter.load(std::memory_order_acquire);
  if (center != nullptr) return center;
  std::lock_guard<std::mutex> hold(g_defaultCenterMutex);
  center = g_defaultCenter.load(std::memory_order_acquire);
  if (center == nullptr) {
    center = new VNotificationCenter();
    g_defaultCenter.store(center, std::memory_order_release);
  }
  return center;
}

// The pointer is taken out under the mutex but released after it, so the centre's destructor does
// not run with the mutex held. A second call finds null and does nothing; a later DefaultCenter
// call makes a new centre.
void VNotificationCenter::ReleaseDefaultCenter() {
  VNotificationCenter* center = nullptr;
  {
    std::lock_guard<std::mutex> hold(g_defaultCenterMutex);
    center = g_defaultCenter.exchange(nullptr, std::memory_order_acq_rel);
  }
  if (center != nullptr) center->Release();
}

VObjectRef<VNotificationTuple> VNotificationCenter::FindTuple(const char* name, VObject* sender) {
  VObjectRef<VNotificationTuple> found;
  if (IsEmptyText(name) && sender == nullptr) return found;
  VScopedLock hold(m_tuples.GetLock());
  const int32_t count = m_tuples.Count();
  for (int32_t i = 0; i < count; ++i) {
    VNotificationTuple* tuple = m_tuples.At(i);
    if (tuple != nullptr && tuple->Matches(name, sender)) {
      // The reference is taken while the list is locked, so the tuple stays alive for the caller
      // even if another thread removes it from the centre right afterwards.
      found = tuple;
      break;
    }
  }
  return found;
}

VObjectRef<VNotificationTuple> VNotificationCenter::CreateTuple(INotificationObserver* observer,
                                                                const char* name, VObject* sender) {
  VObjectRef<VNotificationTuple> made;
  VNotificationTuple* tuple = new (std::nothrow) VNotificationTuple(name, sender);
  if (tuple == nullptr) return made;
  tuple->SetCenter(this);
  // The observer goes in before the tuple is shared, so that no tuple lock is taken while
  // the centre's lock is held.
  if ((observer == nullptr || tuple->AddObserver(observer)) && m_tuples.AddObject(tuple))
    made = tuple;
  // Gives up the reference from construction. On success the list and `made` keep the tuple alive;
  // on failure this destroys it.
  tuple->Release();
  return made;
}

VObjectRef<VNotificationTuple> VNotificationCenter::FindOrCreateTuple(const char* name,
                                                                      VObject* sender) {
  if (IsEmptyText(name) && sender == nullptr) return VObjectRef<VNotificationTuple>();
  // Held across both the search and the append, so that two threads posting the same pair cannot
  // each add a tuple. FindTuple takes the lock again inside it.
  VScopedLock hold(m_tuples.GetLock());
  VObjectRef<VNotificationTuple> tuple = FindTuple(name, sender);
  if (tuple.Get() == nullptr) tuple = CreateTuple(nullptr, name, sender);
  return tuple;
}

// The centre's lock is never held while a shared tuple's lock is taken: a handler (which runs
// under its tuple's lock) may add or remove observers while another thread does the same.
bool VNotificationCenter::AddObserver(INotificationObserver* observer, const char* name,
                                      VObject* sender) {
  if (observer == nullptr || (IsEmptyText(name) && sender == nullptr)) return false;
  // A tuple taken out of the centre between the look-up and the append is looked up anew.
  for (int attempt = 0; attempt < 8; ++attempt) {
    VObjectRef<VNotificationTuple> tuple = FindTuple(name, sender);
    if (tuple.Get() == nullptr) {
      // A new tuple holding the observer, appended unless another thread made one meanwhile.
      VObjectRef<VNotificationTuple> fresh;
      fresh.Attach(new (std::nothrow) VNotificationTuple(name, sender));
      if (fresh.Get() == nullptr || !fresh->AddObserver(observer)) return false;
      fresh->SetCenter(this);
      {
        VScopedLock hold(m_tuples.GetLock());
        tuple = FindTuple(name, sender);
        // The observer is already in the tuple, so the append alone completes the registration. If
        // another thread's tuple was found instead, `fresh` is discarded and the observer joins
        // that one below.
        if (tuple.Get() == nullptr) return m_tuples.AddObject(fresh.Get());
      }
    }
    VScopedLock hold(tuple->GetLock());
    // Tested under the tuple's lock, which RemoveAllObservers also holds while it detaches and
    // empties the tuple. An observer is therefore not added to a tuple that posts no longer reach.
    if (tuple->IsDetached()) continue;
    return tuple->AddObserver(observer);
  }
  return false;
}

// The centre's lock is free again before the tuple's is taken, so waiting for a delivery on
// another thread does not block other look-ups. A tuple left empty stays in the centre, and
// notifications that cached it remain valid.
bool VNotificationCenter::RemoveObserver(INotificationObserver* observer, const char* name,
                                         VObject* sender) {
  if (observer == nullptr || (IsEmptyText(name) && sender == nullptr)) return false;
  VObjectRef<VNotificationTuple> tuple = FindTuple(name, sender);
  if (tuple.Get() == nullptr) return false;
  return tuple->RemoveObserver(observer);
}

bool VNotificationCenter::RemoveAllObservers(const char* name, VObject* sender) {
  VObjectRef<VNotificationTuple> tuple;
  {
    // Unlisting comes first, so an AddObserver that then meets the detached tuple finds no trace
    // of it on its next look-up and makes a new one.
    VScopedLock hold(m_tuples.GetLock());
    tuple = FindTuple(name, sender);
    if (tuple.Get() != nullptr) m_tuples.RemoveObject(tuple.Get());
  }
  if (tuple.Get() != nullptr) {
    // Notifications that cached the tuple must not reach its observers any more.
    VScopedLock hold(tuple->GetLock());
    tuple->SetDetached();
    tuple->RemoveAllObservers();
  }
  return true;
}

void VNotificationCenter::PostNotification(VNotification* notification) {
  if (notification == nullptr) return;
  // This local reference keeps the tuple, and the lock inside it, alive during delivery even if a
  // handler renames the notification and so drops its cached tuple.
  VObjectRef<VNotificationTuple> tuple = notification->m_tuple;
  if (tuple.Get() == nullptr || tuple->IsDetached() || tuple->GetCenter() != this) {
    tuple = FindOrCreateTuple(notification->GetName().CString(), notification->GetObject());
    notification->m_tuple = tuple;
  }
  if (tuple.Get() == nullptr) return;
  tuple->Deliver(notification);
}

// ---------------------------------------------------------------------------------------------
// Events

VIMPLEMENT_CLASS(VEvent, VObject)

VEvent::VEvent(VClass* cls, int32_t type) : VObject(cls ? cls : GetClass()), m_type(type) {}
VEvent::~VEvent() = default;
int32_t VEvent::GetType() const { return m_type; }
int32_t VEvent::GetEventType() const { return m_type; }
void VEvent::SetType(int32_t type) { m_type = type; }

bool CmdEvent::Send() {
  if (listener == nullptr) return false;
  listener->OnCmdEvent(this);
  return true;
}

VIMPLEMENT_CLASS(VCmdEvent, VEvent)

VCmdEvent::VCmdEvent(VClass* cls) : VEvent(cls ? cls : GetClass(), 0) {}
VCmdEvent::~VCmdEvent() = default;
// Reads the identifier from the command record, not the base class's type, so a new event reports
// -1 although VEvent was constructed with 0. SetType writes the same field, which keeps both views
// equal.
int32_t VCmdEvent::GetType() const { return m_cmd.cmdID; }
int32_t VCmdEvent::GetEventType() const { return m_cmd.cmdID; }
void VCmdEvent::SetType(int32_t type) { m_cmd.cmdID = type; }

}  // namespace VFoundation
