// The root of every class: reference-counted objects that know their run-time class, the
// class records (VClass) kept in one registry so that objects can be made from a class
// name, and VObjectRef, an owning reference.
//
// Declaring a class (every class derived from VObject does this):
//
//   // VFoo.h
//   namespace VFoundation {
//   class VFoo : public VBar {
//     VDECLARE_CLASS(VFoo)          // GetClass(), Create() and the owning static
//    public:
//     explicit VFoo(VClass* cls = nullptr) : VBar(cls ? cls : GetClass()) {}
//     ...
//   };
//   }
//
//   // VFoo.cpp, inside the class's namespace so that the record is named "VFoo":
//   VIMPLEMENT_CLASS(VFoo, VBar)                              // Create() = new VFoo()
//   VIMPLEMENT_CLASS_INIT(VFoo, VBar, &InitFoo, &FreeFoo)     // ... with class init/uninit
//   VIMPLEMENT_CLASS_NOCREATE(VFoo, VBar)                     // Create() answers null
//   VIMPLEMENT_CLASS_GETTER(VFoo, "VFoo", VBar, init, uninit) // only GetClass(); write
//                                                             // VObject* VFoo::Create() yourself
//
// Constructors of classes that others derive from take a VClass* first (null meaning their
// own class) and pass it up, so that each instance counts under its most derived class.
// VDECLARE_CLASS leaves the class body in the `public:` section.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "foundation/core/types.h"

namespace VFoundation {

class VClass;
class VObject;
class VString;
class IAIFile;
class VXMLFile;
class VPtrArray;
template <class T>
class VPtrArrayTmpl;

// The create function of a class record: a new instance holding one reference, or null.
using VCreateFunction = VObject* (*)();
// Class-initialise and class-uninitialise functions.
using VClassFunction = void (*)();

class VObject {
 public:
  // A null class means VObject's own class. The count starts at 1 (the creator's reference).
  explicit VObject(VClass* cls = nullptr);
  // A new object of the same class as `other` with a count of 1; nothing else is copied.
  VObject(const VObject& other);
  // Copies nothing: class and reference count never change by assignment.
  // NOLINTNEXTLINE(bugprone-unhandled-self-assignment): there is nothing to copy
  VObject& operator=(const VObject&) { return *this; }

  // Decrements the class's live count, unless the registry has been torn down.
  virtual ~VObject();
  // Atomic increment; returns the new count.
  virtual int32_t Retain();
  // Atomic decrement; destroys the object (DeleteSelf) when the low 30 bits reach 0.
  // Returns the count after the decrement, 0 once the object has been destroyed.
  virtual int32_t Release();
  // Destroys the object through its virtual destructor and frees its memory.
  virtual void DeleteSelf();
  // A new instance of the object's class (CreateInstance); the caller owns the reference.
  virtual VObject* Copy();
  // Reads or writes nothing; answers whether the stream is open for reading.
  virtual bool SerializeBinary(IAIFile* file);
  // One operation for both directions; reads or writes nothing; answers whether the
  // document is being read.
  virtual bool SerializeAsXML(VXMLFile* file);
  // "[" + class name + "]".
  virtual VString Description();
  // The object's address folded to 32 bits.
  virtual uint32_t Hash();
  // Identity: true only for this very object (false for null). Hash may be shared by two
  // objects; equal objects always have equal hashes.
  virtual bool IsEqual(VObject* other);

  VClass* GetObjectClass() const { return m_class; }
  const char* GetClassName() const;
  // The object's class is exactly `cls`.
  bool IsMemberOfClass(const VClass* cls) const;
  // The object's class is `cls` or descends from it.
  bool IsKindOfClass(const VClass* cls) const;
  // The whole 32-bit reference count.
  int32_t GetRetainCount() const { return m_retainCount.load(std::memory_order_acquire); }

  // VObject's own record ("VObject", no parent, no functions). While the record is being
  // built, a nested call answers null.
  static VClass* GetClass();
  // Deletes VObject's record and marks the registry as torn down: from then on object
  // destructors no longer touch their class record. Run after VClass::TeardownRegistry.
  static void TeardownClass();
  // True once TeardownClass has run.
  static bool IsRegistryTornDown();

 private:
  VClass* m_class;
  std::atomic<int32_t> m_retainCount;
};

// The run-time class record of one class. Not a VObject.
class VClass {
 public:
  // Copies the name, sets both counts and the owning static to zero, stores the rest and
  // registers itself (RegisterClass). Does not run the class-initialise function.
  VClass(const char* name, VClass* parent, VCreateFunction create, int32_t version,
         VClassFunction initialize, VClassFunction uninitialize, int32_t instanceSize);
  VClass(const VClass&) = delete;
  VClass& operator=(const VClass&) = delete;
  // Counts itself off VClass's descriptor, frees the name, clears the owning static and runs
  // the class-uninitialise function.
  virtual ~VClass();

  // The create function's result, or null when the record has none.
  VObject* CreateInstance() const;
  // True when `other` is this record or one of its ancestors.
  bool IsSubclassOfClass(const VClass* other) const;
  // As IsSubclassOfClass, answering false when `cls` is null.
  static bool IsSubclass(const VClass* cls, const VClass* other);
  // A new pointer array (owned by the caller, elements not owned) of every registered
  // record, in registry order, that is a subclass of this one (this one included).
  VPtrArray* SubclassesOfClass() const;
  // Runs the class-uninitialise function when there is one.
  void UninitializeClass();

  const char* GetName() const { return m_name; }
  VClass* GetParent() const { return m_parent; }
  int32_t GetCreatedCount() const { return CreatedOf(m_counts.load(std::memory_order_relaxed)); }
  int32_t GetLiveCount() const { return LiveOf(m_counts.load(std::memory_order_relaxed)); }
  int32_t GetVersion() const { return m_version; }
  int32_t GetInstanceSize() const { return m_instanceSize; }
  VCreateFunction GetCreateFunction() const { return m_create; }
  VClass** GetOwningStatic() const { return m_owningStatic; }
  void SetOwningStatic(VClass** owningStatic) { m_owningStatic = owningStatic; }

  // The first registered record whose name equals `name` byte for byte; null for a null
  // name, no registry or no match. Aliases are not consulted.
  static VClass* ClassWithName(const char* name);
  // Appends the record to the registry, building the registry on first use.
  static void RegisterClass(VClass* cls);
  // The descriptor of VClass itself ("VClass", no parent); it counts the records
  // registered after it.
  static VClass* GetClass();
  // Stores the record under the alias (exact, case-sensitive), replacing an earlier one.
  static bool AddAlias(const char* alias, VClass* cls);
  // The record stored under the alias, or null.
  static VClass* ClassForAlias(const char* alias);

  // Prints the class table to the shared log; nothing when there is no registry.
  static void DumpClassTable(bool onlyLive);
  // Produces the class table piece by piece (each piece is one finished text that
  // DumpClassTable writes with one log call); nothing when there is no registry.
  static void WriteClassTable(bool onlyLive, const std::function<void(const char*)>& out);
  // Removes and deletes the registered records (reporting classes that still have live
  // instances on stderr), then frees the registry and the alias table. False when there is
  // no registry.
  static bool TeardownRegistry();

  // Number of entries in the registry (0 when there is none) and the entry at an index
  // (null when out of range).
  static int32_t RegisteredClassCount();
  static VClass* RegisteredClassAt(int32_t index);

  // Builds a class record the way every class getter does: when *owningStatic is null,
  // constructs the record, stores it in *owningStatic, records the static's address in it
  // and runs the class-initialise function. Answers *owningStatic.
  static VClass* BuildClassRecord(VClass** owningStatic, const char* name, VClass* parent,
                                  VCreateFunction create, VClassFunction initialize,
                                  VClassFunction uninitialize, int32_t instanceSize);

 private:
  friend class VObject;

  // Both counts live in one 64-bit word, the created count above the live count, so that
  // making an object costs one atomic add instead of two. The word holds
  // created x 2^32 + live (modulo 2^64, live signed), so a live count below zero borrows
  // from the created half and the split below gives it back.
  static constexpr uint64_t kOneCreated = uint64_t{1} << 32;
  static int32_t LiveOf(uint64_t counts) { return static_cast<int32_t>(counts & 0xffffffffu); }
  static int32_t CreatedOf(uint64_t counts) {
    return static_cast<int32_t>(
        static_cast<uint32_t>((counts - static_cast<uint64_t>(int64_t{LiveOf(counts)})) >> 32));
  }
  // Adds to both counts at once (either may be negative).
  void AddCounts(int32_t created, int32_t live) {
    m_counts.fetch_add(static_cast<uint64_t>(int64_t{created}) * kOneCreated +
                           static_cast<uint64_t>(int64_t{live}),
                       std::memory_order_relaxed);
  }

  char* m_name;
  // Objects are made and destroyed on any thread; the counts are atomic (relaxed: they
  // only feed the class table and teardown).
  std::atomic<uint64_t> m_counts;
  int32_t m_version;
  VClass* m_parent;
  VClass** m_owningStatic;
  VCreateFunction m_create;
  [[maybe_unused]] VClassFunction m_initialize;  // run by the getter, kept with the record
  VClassFunction m_uninitialize;
  int32_t m_instanceSize;
};

// An owning reference: retains what it is given, releases it on destruction. The pointer is
// public; users read it directly.
template <class T>
class VObjectRef {
 public:
  VObjectRef() : m_object(nullptr) {}
  // Retains `object`.
  VObjectRef(T* object) : m_object(object) {  // NOLINT: implicit by design
    if (m_object) m_object->Retain();
  }
  VObjectRef(const VObjectRef& other) : VObjectRef(other.m_object) {}
  // Takes over the other's reference; the other is left empty.
  VObjectRef(VObjectRef&& other) noexcept : m_object(other.m_object) { other.m_object = nullptr; }
  ~VObjectRef() {
    if (m_object) m_object->Release();
    m_object = nullptr;
  }

  // Stores, retains, then releases the previous object; the same pointer changes nothing.
  VObjectRef& operator=(T* object) {
    if (object != m_object) {
      T* previous = m_object;
      m_object = object;
      if (m_object) m_object->Retain();
      if (previous) previous->Release();
    }
    return *this;
  }
  // The pointer's assignment leaves the same object alone, so self-assignment is safe.
  // NOLINTNEXTLINE(bugprone-unhandled-self-assignment)
  VObjectRef& operator=(const VObjectRef& other) { return *this = other.m_object; }
  // Takes over the other's reference and releases the previous object; the other is left
  // empty.
  VObjectRef& operator=(VObjectRef&& other) noexcept {
    if (this != &other) {
      T* previous = m_object;
      m_object = other.m_object;
      other.m_object = nullptr;
      if (previous) previous->Release();
    }
    return *this;
  }

  // Takes over the caller's reference to `object` (no retain) and releases the previous one.
  void Attach(T* object) {
    if (object == m_object) {
      if (object) object->Release();  // already held: drop the surplus reference
      return;
    }
    T* previous = m_object;
    m_object = object;
    if (previous) previous->Release();
  }

  T* Get() const { return m_object; }
  T* operator->() const { return m_object; }
  T& operator*() const { return *m_object; }
  operator T*() const { return m_object; }  // NOLINT: implicit by design

  T* m_object;
};

// Releases an object (a reference held by a std::unique_ptr); nothing for null.
struct VReleaser {
  void operator()(VObject* object) const {
    if (object) object->Release();
  }
};

// Sole ownership of one reference: VOwned<VString> text(new VString("a")) releases the
// string when it goes out of scope, on every path.
template <class T>
using VOwned = std::unique_ptr<T, VReleaser>;

}  // namespace VFoundation

// In the class body: declares the class getter, the create function and the owning static.
#define VDECLARE_CLASS(ClassName)                \
 public:                                         \
  static ::VFoundation::VClass* GetClass();      \
  static ::VFoundation::VObject* Create();       \
  static ::VFoundation::VClass* sm_vclassRecord; \
                                                 \
 public:

// In the .cpp: the owning static and the getter, registering the record under `NameText`
// with the record of ParentName::GetClass() as parent. InitFn and UninitFn may be nullptr.
#define VIMPLEMENT_CLASS_GETTER(ClassName, NameText, ParentName, InitFn, UninitFn)      \
  ::VFoundation::VClass* ClassName::sm_vclassRecord = nullptr;                          \
  ::VFoundation::VClass* ClassName::GetClass() {                                        \
    if (sm_vclassRecord == nullptr) {                                                   \
      ::VFoundation::VClass* parentRecord = ParentName::GetClass();                     \
      ::VFoundation::VClass::BuildClassRecord(&sm_vclassRecord, NameText, parentRecord, \
                                              &ClassName::Create, InitFn, UninitFn,     \
                                              static_cast<int32_t>(sizeof(ClassName))); \
    }                                                                                   \
    return sm_vclassRecord;                                                             \
  }

// Getter plus a create function that makes `new ClassName()`.
#define VIMPLEMENT_CLASS_INIT(ClassName, ParentName, InitFn, UninitFn)         \
  VIMPLEMENT_CLASS_GETTER(ClassName, #ClassName, ParentName, InitFn, UninitFn) \
  ::VFoundation::VObject* ClassName::Create() { return new ClassName(); }

#define VIMPLEMENT_CLASS(ClassName, ParentName) \
  VIMPLEMENT_CLASS_INIT(ClassName, ParentName, nullptr, nullptr)

// Getter plus a create function that answers null (abstract classes, classes that need
// constructor arguments).
#define VIMPLEMENT_CLASS_NOCREATE_INIT(ClassName, ParentName, InitFn, UninitFn) \
  VIMPLEMENT_CLASS_GETTER(ClassName, #ClassName, ParentName, InitFn, UninitFn)  \
  ::VFoundation::VObject* ClassName::Create() { return nullptr; }

#define VIMPLEMENT_CLASS_NOCREATE(ClassName, ParentName) \
  VIMPLEMENT_CLASS_NOCREATE_INIT(ClassName, ParentName, nullptr, nullptr)
