// Demo section: the object core. Objects made from their class names, an array of them
// described, an alias, and the class table.
#include <cstdio>

#include "foundation/core/critical_section.h"
#include "foundation/core/data.h"
#include "foundation/core/object.h"
#include "foundation/core/object_array.h"
#include "foundation/core/ptr_array.h"
#include "foundation/core/string.h"

using namespace VFoundation;

void DemoObjectCore() {
  std::printf("\n== Object core ==\n");

  // Until the library initialiser exists, the getters register the classes themselves.
  VObject::GetClass();
  VData::GetClass();
  VPtrArray::GetClass();
  VString::GetClass();
  VObjectArray::GetClass();
  VCriticalSection::GetClass();
  VMutex::GetClass();
  VLock::GetClass();
  VSemaphore::GetClass();
  VThread::GetClass();

  VObjectArray* objects = VObjectArray::NewArray();
  const char* names[] = {"VData",        "VString", "VCriticalSection",
                         "VObjectArray", "VThread", "vdata"};
  for (const char* name : names) {
    VClass* cls = VClass::ClassWithName(name);
    VObject* made = cls ? cls->CreateInstance() : nullptr;
    std::printf(
        "create \"%s\": %s\n", name,
        made ? made->GetClassName() : (cls ? "(class cannot be made by name)" : "(no such class)"));
    if (made != nullptr) {
      objects->AddObject(made);
      made->Release();
    }
  }

  VData* data = new VData(12);
  objects->AddObject(data);
  data->Release();
  std::printf("%s\n", objects->Description().CString());

  VClass::AddAlias("ByteBuffer", VData::GetClass());
  VClass* aliased = VClass::ClassForAlias("ByteBuffer");
  std::printf("alias \"ByteBuffer\" -> %s; by name -> %s\n", aliased ? aliased->GetName() : "none",
              VClass::ClassWithName("ByteBuffer") ? "found" : "none");

  VScopedLock hold(new VCriticalSection());
  hold.GetLock()->Release();  // the holder keeps it alive until the end of the section
  std::printf("scoped lock entered: %s\n", hold.IsEntered() ? "yes" : "no");

  VClass::WriteClassTable(false, [](const char* piece) { std::fputs(piece, stdout); });
  objects->Release();
}
