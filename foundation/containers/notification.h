// Notifications and events.
//
// A process-wide notification centre delivers named notifications to registered observers,
// synchronously, on the posting thread, in registration order. Observers register for a
// name and a sender together; there are no wildcards: an observer registered without a
// sender receives only notifications posted without a sender.
//
// Each (name, sender) pair has one registration record (a tuple) whose lock guards its
// observer list and is held for the whole delivery of a post. A delivery works over a
// snapshot of the list taken when it starts and calls an observer only while its
// registration still stands: an observer removed (by RemoveObserver or RemoveAllObservers)
// before or during a delivery is not called afterwards, and one that stays registered is
// called once per registration. Once RemoveObserver returns on another thread, a delivery
// in progress there has finished. Handlers must not block and must not wait for another
// thread that posts the same notification.
//
// Also here: the observer scope that GUI classes embed to observe one notification, the
// event classes VEvent and VCmdEvent, and the plain command record CmdEvent with its
// listener interface.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "foundation/containers/array.h"
#include "foundation/core/object.h"
#include "foundation/core/object_array.h"
#include "foundation/core/string.h"
#include "foundation/text/value.h"

namespace VFoundation {

class VNotification;
class VNotificationCenter;
class VNotificationTuple;

class INotificationObserver {
 public:
  virtual ~INotificationObserver() = default;
  // Called with the notification being posted, on the posting thread.
  virtual void HandleNotification(VNotification* notification) = 0;
};

class VNotification : public VObject {
  VDECLARE_CLASS(VNotification)

  // Empty name, no sender, an empty value, tag 0.
  VNotification();
  VNotification(const char* name, VObject* sender);
  ~VNotification() override;
  VNotification(const VNotification&) = delete;
  VNotification& operator=(const VNotification&) = delete;

  // Changing the name or the sender forgets the registration record found by earlier posts.
  virtual void SetName(const char* name);
  virtual void SetObject(VObject* sender);
  virtual void SetTag(int32_t tag);
  virtual void SetValue(const VValue& value);
  virtual const VString& GetName() const;
  virtual VObject* GetObject() const;
  virtual int32_t GetTag() const;
  virtual VValue& GetValue();

 private:
  friend class VNotificationCenter;

  VString m_name;
  VObject* m_object;  // the sender, not retained
  VValue m_value;
  int32_t m_tag;
  VObjectRef<VNotificationTuple> m_tuple;  // filled by the first post
};

// One registration of an observer in a tuple. The serial tells two registrations of the
// same observer apart.
struct VObserverEntry {
  INotificationObserver* observer = nullptr;
  uint64_t serial = 0;
  bool operator==(const VObserverEntry& other) const {
    return observer == other.observer && serial == other.serial;
  }
};

// The registration record of one (name, sender) pair.
class VNotificationTuple : public VObject {
  VDECLARE_CLASS(VNotificationTuple)

  VNotificationTuple();
  VNotificationTuple(const char* name, VObject* sender);
  ~VNotificationTuple() override;
  VNotificationTuple(const VNotificationTuple&) = delete;
  VNotificationTuple& operator=(const VNotificationTuple&) = delete;

  // The name as text (case-sensitive) and the very same sender.
  bool Matches(const char* name, VObject* sender) const;
  // Appends a registration (duplicates allowed); false when it cannot be stored.
  bool AddObserver(INotificationObserver* observer);
  // Removes the first registration of the observer; false when there is none.
  bool RemoveObserver(INotificationObserver* observer);
  // Removes every registration.
  void RemoveAllObservers();
  int32_t ObserverCount() const { return m_observers.Count(); }
  // Calls every registered observer over a snapshot (see the file comment).
  void Deliver(VNotification* notification);

  const VString& GetName() const { return m_name; }
  VObject* GetSender() const { return m_sender; }
  VCriticalSection* GetLock() { return m_observers.GetLock(); }
  // Set once the tuple has been taken out of its centre (or the centre is gone).
  bool IsDetached() const { return m_detached.load(std::memory_order_acquire); }
  void SetDetached() { m_detached.store(true, std::memory_order_release); }
  // The centre whose list holds the tuple (not retained).
  VNotificationCenter* GetCenter() const { return m_center; }
  void SetCenter(VNotificationCenter* center) { m_center = center; }

 private:
  bool IsRegistered(const VObserverEntry& entry);

  VString m_name;
  VObject* m_sender;  // not retained
  VArrayTmpl<VObserverEntry> m_observers;
  // The snapshot of a delivery that is not nested in another one, kept for the next: a
  // notification posted at every tick to many observers allocates only when the list grows.
  std::unique_ptr<VObserverEntry[]> m_snapshot;
  int32_t m_snapshotSize = 0;
  bool m_delivering = false;
  uint64_t m_nextSerial;
  std::atomic<bool> m_detached;
  VNotificationCenter* m_center;
};

class VNotificationCenter : public VObject {
  VDECLARE_CLASS(VNotificationCenter)

  explicit VNotificationCenter(VClass* cls = nullptr);
  ~VNotificationCenter() override;
  VNotificationCenter(const VNotificationCenter&) = delete;
  VNotificationCenter& operator=(const VNotificationCenter&) = delete;

  // The shared centre, made on first use (the caller does not own a reference).
  static VNotificationCenter* DefaultCenter();
  // Releases the shared centre and forgets it (the class uninitialiser).
  static void ReleaseDefaultCenter();
  static void InitClass() {}

  // False for a null observer, or for an empty name with no sender. Registering twice makes
  // the observer receive each post twice.
  bool AddObserver(INotificationObserver* observer, const char* name, VObject* sender);
  // Removes one registration; false when the observer is not registered for the pair.
  bool RemoveObserver(INotificationObserver* observer, const char* name, VObject* sender);
  // Takes the pair's tuple out of the centre and ends every registration in it. True.
  bool RemoveAllObservers(const char* name, VObject* sender);
  // Delivers the notification to the observers of its (name, sender) pair; a pair nobody
  // observes gets an empty tuple. Nothing for null.
  void PostNotification(VNotification* notification);

  // The first tuple of the pair, or an empty reference (always for an empty name with no
  // sender).
  VObjectRef<VNotificationTuple> FindTuple(const char* name, VObject* sender);
  // Makes a tuple for the pair, with the observer when one is given, and appends it to the
  // centre; an empty reference on failure.
  VObjectRef<VNotificationTuple> CreateTuple(INotificationObserver* observer, const char* name,
                                             VObject* sender);
  int32_t TupleCount() const { return m_tuples.Count(); }

 private:
  // The pair's tuple, made (empty) when missing; an empty reference for an unmatched pair.
  VObjectRef<VNotificationTuple> FindOrCreateTuple(const char* name, VObject* sender);

  VObjectArrayTmpl<VNotificationTuple> m_tuples;
};

// An observer that a class T embeds to observe one notification: the owner sets the target,
// the handler, the name, the sender and the centre, then calls Start; Stop or destruction
// ends the observation.
template <class T>
class VNotificationObserverScopeTmpl : public INotificationObserver, public VObject {
 public:
  using Handler = void (T::*)(VNotification*);

  VNotificationObserverScopeTmpl() : VObject(nullptr) {}
  VNotificationObserverScopeTmpl(T* target, Handler handler, const char* name, VObject* sender,
                                 VNotificationCenter* center)
      : VObject(nullptr), m_target(target), m_handler(handler), m_name(name), m_sender(sender) {
    SetCenter(center);
  }
  VNotificationObserverScopeTmpl(const VNotificationObserverScopeTmpl&) = delete;
  VNotificationObserverScopeTmpl& operator=(const VNotificationObserverScopeTmpl&) = delete;
  // Unregisters the scope and releases the centre.
  ~VNotificationObserverScopeTmpl() override {
    Stop();
    SetCenter(nullptr);
  }

  // Calls the target's member function when both are set.
  void HandleNotification(VNotification* notification) override {
    if (m_target != nullptr && m_handler != nullptr) (m_target->*m_handler)(notification);
  }

  // Registers the scope with the centre for the current (name, sender); a scope that is
  // registered already first ends that registration, so it is never registered twice.
  bool Start() {
    Stop();
    if (m_center == nullptr) return false;
    if (!m_center->AddObserver(this, m_name.CString(), m_sender)) return false;
    m_registeredCenter = m_center;
    m_registeredName = m_name;
    m_registeredSender = m_sender;
    return true;
  }
  // Ends the registration made by Start (for the pair it was made with).
  bool Stop() {
    if (m_registeredCenter == nullptr) return false;
    const bool removed =
        m_registeredCenter->RemoveObserver(this, m_registeredName.CString(), m_registeredSender);
    m_registeredCenter = nullptr;
    return removed;
  }
  bool IsStarted() const { return m_registeredCenter != nullptr; }

  void SetTarget(T* target) { m_target = target; }
  void SetHandler(Handler handler) { m_handler = handler; }
  void SetName(const char* name) { m_name = name; }
  void SetSender(VObject* sender) { m_sender = sender; }
  // Retains the new centre and releases the previous one (a registration stays with the
  // centre it was made in until Stop).
  void SetCenter(VNotificationCenter* center) { m_center = center; }
  VNotificationCenter* GetCenter() const { return m_center; }

 private:
  T* m_target = nullptr;
  Handler m_handler = nullptr;
  VString m_name;
  VObject* m_sender = nullptr;
  VObjectRef<VNotificationCenter> m_center;
  // What Start registered, so that Stop ends exactly that registration.
  VObjectRef<VNotificationCenter> m_registeredCenter;
  VString m_registeredName;
  VObject* m_registeredSender = nullptr;
};

class VEvent : public VObject {
  VDECLARE_CLASS(VEvent)

  // A null class means VEvent's own.
  explicit VEvent(VClass* cls = nullptr, int32_t type = 0);
  ~VEvent() override;
  VEvent(const VEvent&) = delete;
  VEvent& operator=(const VEvent&) = delete;

  virtual int32_t GetType() const;
  virtual int32_t GetEventType() const;  // the same as GetType
  virtual void SetType(int32_t type);

  // The object the event carries (owned reference; null when none).
  VObject* GetObject() const { return m_object.Get(); }
  void SetObject(VObject* object) { m_object = object; }

 private:
  int32_t m_type;
  VObjectRef<VObject> m_object;
};

class ICmdListener;

// A plain command record, copied by value: the command identifier (-1 when new), an
// argument and the listener it goes to (not retained).
class CmdEvent {
 public:
  CmdEvent() = default;
  CmdEvent(int32_t commandID, const VValue& argument, ICmdListener* listener)
      : cmdID(commandID), value(argument), listener(listener) {}
  CmdEvent(const CmdEvent& other) = default;
  CmdEvent& operator=(const CmdEvent& other) = default;
  virtual ~CmdEvent() = default;

  // Hands the record to its listener; false when it has none.
  bool Send();

  int32_t cmdID = -1;
  VValue value;
  ICmdListener* listener = nullptr;
};

class ICmdListener {
 public:
  virtual ~ICmdListener() = default;
  // Receives a command; a null event is to be ignored.
  virtual void OnCmdEvent(CmdEvent* event) = 0;
};

// A command event object: its type is the command identifier.
class VCmdEvent : public VEvent {
  VDECLARE_CLASS(VCmdEvent)

  explicit VCmdEvent(VClass* cls = nullptr);
  ~VCmdEvent() override;

  int32_t GetType() const override;
  int32_t GetEventType() const override;
  void SetType(int32_t type) override;

  CmdEvent& GetCmdEvent() { return m_cmd; }
  const VString& GetCommandName() const { return m_commandName; }
  void SetCommandName(const char* name) { m_commandName = name; }

 private:
  CmdEvent m_cmd;
  VString m_commandName;
};

}  // namespace VFoundation
