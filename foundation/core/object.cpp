#include "foundation/core/object.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/core/ai_file_interface.h"
#include "foundation/core/log.h"
#include "foundation/core/ptr_array.h"
#include "foundation/core/string.h"
#include "foundation/core/types.h"
#include "foundation/core/xml_file.h"

namespace VFoundation {

namespace {

using ClassList = VPtrArrayTmpl<VClass>;

// The registry: every class record in registration order; it neither owns nor retains them.
ClassList* g_registry = nullptr;
// Records registered while the registry object itself is being constructed.
std::vector<VClass*>* g_pending = nullptr;
bool g_registryBeingBuilt = false;
// Alias texts (exact, case-sensitive) to class records; made on first use.
std::map<std::string, VClass*>* g_aliases = nullptr;
// The names looked up so far and the record the registry answered for each (keyed by the
// record's own name), so that loading a file of many objects does not search the registry
// once per element. A record leaves it when it is deleted; it goes with the registry.
std::unordered_map<std::string_view, VClass*>* g_nameIndex = nullptr;
std::mutex g_nameIndexLock;

void ForgetIndexedClass(const VClass* cls) {
  const std::lock_guard<std::mutex> hold(g_nameIndexLock);
  if (g_nameIndex == nullptr) return;
  for (auto it = g_nameIndex->begin(); it != g_nameIndex->end();) {
    it = (it->second == cls) ? g_nameIndex->erase(it) : std::next(it);
  }
}

void ForgetClassIndex() {
  const std::lock_guard<std::mutex> hold(g_nameIndexLock);
  delete g_nameIndex;
  g_nameIndex = nullptr;
}
// Set by VObject::TeardownClass: destructors no longer touch their class record.
bool g_registryTornDown = false;
// Set while TeardownRegistry walks the registry: it removes the records itself.
bool g_registryTearingDown = false;

// Owning statics of the two records built by hand, and their re-entry guards.
VClass* g_objectClass = nullptr;
bool g_objectClassBeingBuilt = false;
VClass* g_classDescriptor = nullptr;
bool g_classDescriptorBeingBuilt = false;

char* CopyName(const char* name) {
  const char* text = name ? name : "";
  const size_t length = std::strlen(text);
  char* copy = static_cast<char*>(std::malloc(length + 1));
  if (copy != nullptr) std::memcpy(copy, text, length + 1);
  return copy;
}

constexpr const char* kTableSeparator =
    "+-----+----------------------------------+--------+--------+--------+--------+--------+\n";
constexpr const char* kTableHeader =
    "| Num | Classname                        | Create | Exist  | Size   | SubCr  | SubCls |\n";

}  // namespace

// ---------------------------------------------------------------------------------------
// VObject

VObject::VObject(VClass* cls) : m_class(cls ? cls : GetClass()), m_retainCount(1) {
  if (m_class != nullptr) {
    m_class->AddCounts(1, 1);
  }
}

VObject::VObject(const VObject& other) : VObject(other.m_class) {}

VObject::~VObject() {
  if (!g_registryTornDown && m_class != nullptr) {
    m_class->AddCounts(0, -1);
  }
}

int32_t VObject::Retain() { return m_retainCount.fetch_add(1, std::memory_order_acq_rel) + 1; }

int32_t VObject::Release() {
  const int32_t count = m_retainCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if ((count & kVRetainCountMask) == 0) {
    DeleteSelf();
    return 0;
  }
  return count;
}

void VObject::DeleteSelf() { delete this; }

VObject* VObject::Copy() { return m_class ? m_class->CreateInstance() : nullptr; }

bool VObject::SerializeBinary(IAIFile* file) { return file != nullptr && file->IsReading(); }

bool VObject::SerializeAsXML(VXMLFile* file) { return file != nullptr && file->IsReading(); }

VString VObject::Description() {
  VString text("[");
  text += GetClassName();
  text += "]";
  return text;
}

uint32_t VObject::Hash() {
  // The address, folded so that the high half of a 64-bit pointer still counts.
  const uint64_t address = reinterpret_cast<uintptr_t>(this);
  return static_cast<uint32_t>(address ^ (address >> 32));
}

// Identity: the addresses themselves, not their 32-bit folds, which distinct objects can
// share.
bool VObject::IsEqual(VObject* other) { return other == this; }

const char* VObject::GetClassName() const {
  return (m_class != nullptr && m_class->m_name != nullptr) ? m_class->m_name : "";
}

bool VObject::IsMemberOfClass(const VClass* cls) const { return m_class == cls; }

bool VObject::IsKindOfClass(const VClass* cls) const { return VClass::IsSubclass(m_class, cls); }

VClass* VObject::GetClass() {
  if (g_objectClass == nullptr) {
    if (g_objectClassBeingBuilt) return nullptr;
    g_objectClassBeingBuilt = true;
    VClass::BuildClassRecord(&g_objectClass, "VObject", nullptr, nullptr, nullptr, nullptr,
                             static_cast<int32_t>(sizeof(VObject)));
    g_objectClassBeingBuilt = false;
  }
  return g_objectClass;
}

void VObject::TeardownClass() {
  g_registryTornDown = true;
  delete g_objectClass;  // its destructor clears g_objectClass
  g_objectClass = nullptr;
}

bool VObject::IsRegistryTornDown() { return g_registryTornDown; }

// ---------------------------------------------------------------------------------------
// VClass

VClass::VClass(const char* name, VClass* parent, VCreateFunction create, int32_t version,
               VClassFunction initialize, VClassFunction uninitialize, int32_t instanceSize)
    : m_name(CopyName(name)),
      m_counts(0),
      m_version(version),
      m_parent(parent),
      m_owningStatic(nullptr),
      m_create(create),
      m_initialize(initialize),
      m_uninitialize(uninitialize),
      m_instanceSize(instanceSize) {
  RegisterClass(this);
}

VClass::~VClass() {
  if (g_classDescriptor != nullptr && g_classDescriptor != this) {
    g_classDescriptor->AddCounts(0, -1);
    if (g_classDescriptor->GetLiveCount() == 1) {
      VClass* descriptor = g_classDescriptor;
      g_classDescriptor = nullptr;
      delete descriptor;
    }
  }
  // A record deleted outside teardown must not stay behind in the registry or the alias
  // table as a dangling pointer.
  if (g_registry != nullptr && !g_registryTearingDown) {
    for (int32_t i = g_registry->GetCount() - 1; i >= 0; --i) {
      if (g_registry->At(i) == this) g_registry->RemoveAt(i);
    }
  }
  if (g_aliases != nullptr) {
    for (auto it = g_aliases->begin(); it != g_aliases->end();) {
      it = (it->second == this) ? g_aliases->erase(it) : std::next(it);
    }
  }
  ForgetIndexedClass(this);
  std::free(m_name);
  m_name = nullptr;
  if (m_owningStatic != nullptr) {
    if (*m_owningStatic == this) *m_owningStatic = nullptr;
    m_owningStatic = nullptr;
  }
  if (m_uninitialize != nullptr) m_uninitialize();
}

VObject* VClass::CreateInstance() const { return m_create ? m_create() : nullptr; }

bool VClass::IsSubclassOfClass(const VClass* other) const { return IsSubclass(this, other); }

bool VClass::IsSubclass(const VClass* cls, const VClass* other) {
  for (const VClass* walk = cls; walk != nullptr; walk = walk->m_parent) {
    if (walk == other) return true;
  }
  return false;
}

VPtrArray* VClass::SubclassesOfClass() const {
  VPtrArray* list = new (std::nothrow) VPtrArray(false);
  if (list == nullptr || g_registry == nullptr) return list;
  for (int32_t i = 0; i < g_registry->GetCount(); ++i) {
    VClass* cls = g_registry->At(i);
    if (cls != nullptr && cls->IsSubclassOfClass(this)) list->Add(cls);
  }
  return list;
}

void VClass::UninitializeClass() {
  if (m_uninitialize != nullptr) m_uninitialize();
}

VClass* VClass::ClassWithName(const char* name) {
  if (name == nullptr || g_registry == nullptr) return nullptr;
  const std::lock_guard<std::mutex> hold(g_nameIndexLock);
  if (g_nameIndex != nullptr) {
    const auto found = g_nameIndex->find(std::string_view(name));
    if (found != g_nameIndex->end()) return found->second;
  }
  for (int32_t i = 0; i < g_registry->GetCount(); ++i) {
    VClass* cls = g_registry->At(i);
    if (cls != nullptr && cls->m_name != nullptr && std::strcmp(cls->m_name, name) == 0) {
      // Names not found are not remembered: their class may register later.
      if (g_nameIndex == nullptr) {
        g_nameIndex = new (std::nothrow) std::unordered_map<std::string_view, VClass*>();
      }
      if (g_nameIndex != nullptr) {
        try {
          g_nameIndex->emplace(std::string_view(cls->m_name), cls);
        } catch (const std::bad_alloc&) {
          // Only the next lookup of this name is slower.
        }
      }
      return cls;
    }
  }
  return nullptr;
}

void VClass::RegisterClass(VClass* cls) {
  if (g_registry != nullptr) {
    g_registry->Add(cls);
  } else if (!g_registryBeingBuilt) {
    g_registryBeingBuilt = true;
    // Constructing the registry (a VObject) runs class getters, whose records land in the
    // pending list below.
    g_registry = new (std::nothrow) ClassList(false);
    if (g_registry != nullptr) {
      GetClass();
      if (g_pending != nullptr) {
        for (VClass* pending : *g_pending) g_registry->Add(pending);
        delete g_pending;
        g_pending = nullptr;
      }
      g_registryBeingBuilt = false;
      g_registry->Add(cls);
    } else {
      g_registryBeingBuilt = false;
      if (g_pending == nullptr) g_pending = new std::vector<VClass*>();
      g_pending->push_back(cls);
    }
  } else {
    if (g_pending == nullptr) g_pending = new std::vector<VClass*>();
    bool held = false;
    for (VClass* pending : *g_pending) held = held || pending == cls;
    if (!held) g_pending->push_back(cls);
  }
  if (g_classDescriptor != nullptr) {
    g_classDescriptor->AddCounts(1, 1);
  }
}

VClass* VClass::GetClass() {
  // The registry is always bootstrapped from VObject's record, which makes this
  // descriptor the registry's first entry (teardown relies on it standing there).
  if (g_registry == nullptr && !g_registryBeingBuilt && !g_objectClassBeingBuilt) {
    VObject::GetClass();
  }
  if (g_classDescriptor == nullptr) {
    if (g_classDescriptorBeingBuilt) return nullptr;
    g_classDescriptorBeingBuilt = true;
    BuildClassRecord(&g_classDescriptor, "VClass", nullptr, nullptr, nullptr, nullptr,
                     static_cast<int32_t>(sizeof(VClass)));
    g_classDescriptorBeingBuilt = false;
  }
  return g_classDescriptor;
}

bool VClass::AddAlias(const char* alias, VClass* cls) {
  if (alias == nullptr) return true;
  if (g_aliases == nullptr) g_aliases = new std::map<std::string, VClass*>();
  (*g_aliases)[alias] = cls;
  return true;
}

VClass* VClass::ClassForAlias(const char* alias) {
  if (alias == nullptr || g_aliases == nullptr) return nullptr;
  const auto it = g_aliases->find(alias);
  return it == g_aliases->end() ? nullptr : it->second;
}

void VClass::DumpClassTable(bool onlyLive) {
  WriteClassTable(onlyLive, [](const char* piece) { VLog::Printf("%s", piece); });
}

void VClass::WriteClassTable(bool onlyLive, const std::function<void(const char*)>& out) {
  if (g_registry == nullptr) return;
  out("\n");
  out(VFormatString("%i classes\n", g_registry->GetCount()).c_str());
  out("\n");
  out(kTableSeparator);
  out(kTableHeader);
  out(kTableSeparator);
  long totalCreated = 0;
  long totalLive = 0;
  for (int32_t i = 0; i < g_registry->GetCount(); ++i) {
    VClass* cls = g_registry->At(i);
    if (cls == nullptr) continue;
    totalCreated += cls->GetCreatedCount();
    totalLive += cls->GetLiveCount();
    if (onlyLive && cls->GetLiveCount() <= 0) continue;
    long subclassCreated = 0;
    long subclassCount = 0;
    if (VPtrArray* subclasses = cls->SubclassesOfClass()) {
      subclassCount = subclasses->GetCount();
      for (int32_t k = 0; k < subclasses->GetCount(); ++k) {
        subclassCreated += static_cast<VClass*>(subclasses->At(k))->GetCreatedCount();
      }
      subclasses->Release();
    }
    out(VFormatString("| %03i | %32s | %6li | %6li | %6li | %6li | %6li |\n", i, cls->GetName(),
                      static_cast<long>(cls->GetCreatedCount()),
                      static_cast<long>(cls->GetLiveCount()),
                      static_cast<long>(cls->m_instanceSize), subclassCreated, subclassCount)
            .c_str());
  }
  out(kTableSeparator);
  out(VFormatString("Total created: %6li  existing: %6li  size: VObject: %3li\n", totalCreated,
                    totalLive, static_cast<long>(sizeof(VObject)))
          .c_str());
}

bool VClass::TeardownRegistry() {
  if (g_registry == nullptr) return false;
  // The registry is itself a live pointer array: its own instance is not a leak, and its
  // class record must outlive it, so that record is deleted after the registry is gone.
  VClass* registryClass = g_registry->GetObjectClass();
  VClass* deleteAfterRegistry = nullptr;
  g_registryTearingDown = true;
  for (int32_t i = g_registry->GetCount() - 1; i >= 1; --i) {
    VClass* cls = g_registry->At(i);
    if (cls == nullptr || cls == g_classDescriptor) continue;
    g_registry->RemoveAt(i);
    if (cls->m_owningStatic == nullptr || *cls->m_owningStatic == nullptr) continue;
    const int32_t ownInstances = cls == registryClass ? 1 : 0;
    if (cls->GetLiveCount() - ownInstances > 0) {
      cls->UninitializeClass();
      const int32_t live = cls->GetLiveCount() - ownInstances;
      if (live == 0) {
        if (ownInstances > 0) {
          deleteAfterRegistry = cls;
        } else {
          delete cls;
        }
      } else {
        std::fprintf(stderr, "VClass: argh: %i instances still exist: %s\n", live, cls->GetName());
      }
    } else if (cls != g_objectClass) {
      if (ownInstances > 0) {
        deleteAfterRegistry = cls;
      } else {
        delete cls;
      }
    }
  }
  g_registryTearingDown = false;
  ClassList* registry = g_registry;
  g_registry = nullptr;
  registry->Release();
  delete g_aliases;
  g_aliases = nullptr;
  ForgetClassIndex();
  delete deleteAfterRegistry;
  return true;
}

int32_t VClass::RegisteredClassCount() { return g_registry ? g_registry->GetCount() : 0; }

VClass* VClass::RegisteredClassAt(int32_t index) {
  return g_registry ? g_registry->At(index) : nullptr;
}

VClass* VClass::BuildClassRecord(VClass** owningStatic, const char* name, VClass* parent,
                                 VCreateFunction create, VClassFunction initialize,
                                 VClassFunction uninitialize, int32_t instanceSize) {
  if (*owningStatic != nullptr) return *owningStatic;
  // Threads that ask for a class for the first time at once make one record between them:
  // the second waits here and finds the first's record. Recursive, since making a record can
  // make the records of other classes (the registry's own, a class's initializer).
  // Never destroyed: a class may first be asked for while statics are being destroyed.
  static std::recursive_mutex* const kBuilding = new std::recursive_mutex();
  const std::lock_guard<std::recursive_mutex> hold(*kBuilding);
  if (*owningStatic != nullptr) return *owningStatic;
  VClass* record =
      new (std::nothrow) VClass(name, parent, create, 1, initialize, uninitialize, instanceSize);
  if (record == nullptr) return nullptr;
  *owningStatic = record;
  record->m_owningStatic = owningStatic;
  if (initialize != nullptr) initialize();
  return *owningStatic;
}

}  // namespace VFoundation
