#include "dsp/engine/port_array.h"

#include <algorithm>
#include <cstring>

#include "dsp/engine/shared_converters.h"
#include "foundation/core/xml_file.h"

using VFoundation::VClass;
using VFoundation::VObjectArrayTmpl;
using VFoundation::VString;
using VFoundation::VXMLFile;

namespace VDSP {
namespace {

// Sets owner and identifier, appends and optionally drops the creator's reference.
template <class T>
bool AddPort(VDSPPortArray* owner, VObjectArrayTmpl<T>* array, int32_t index, T* port,
             bool release) {
  if (port == nullptr) return false;
  port->SetOwner(owner);
  port->SetPortID(VDSPPortID(port->GetType(), index));
  const bool added = array->Add(port);
  if (release) port->Release();
  return added;
}

// Index of the first port named exactly `name`, or -1.
template <class T>
int32_t IndexOfName(const VObjectArrayTmpl<T>* array, const char* name) {
  if (name == nullptr) return -1;
  for (int32_t i = 0; i < array->Count(); ++i) {
    T* port = array->At(i);
    if (port && std::strcmp(port->GetName(), name) == 0) return i;
  }
  return -1;
}

// Whether both arrays hold as many ports, each of T's own kind (no derived kind, such as a
// proxy, whose copy differs).
template <class T>
bool SameOwnKinds(const VObjectArrayTmpl<T>* to, const VObjectArrayTmpl<T>* from) {
  if (to->Count() != from->Count()) return false;
  const VFoundation::VClass* own = T::GetClass();
  for (int32_t i = 0; i < to->Count(); ++i) {
    const T* mine = to->At(i);
    const T* theirs = from->At(i);
    if (mine == nullptr || theirs == nullptr || mine->GetObjectClass() != own ||
        theirs->GetObjectClass() != own) {
      return false;
    }
  }
  return true;
}

// Makes `to` hold copies of the ports of `from`, dropping each copy's creation reference. Ports
// of the same kinds in the same places (those a node of the same class declared) take the
// other's settings in place instead, as a new copy of each would hold them.
template <class T>
void CopyPorts(VObjectArrayTmpl<T>* to, const VObjectArrayTmpl<T>* from) {
  if (SameOwnKinds(to, from)) {
    for (int32_t i = 0; i < to->Count(); ++i) to->At(i)->CopyFrom(from->At(i));
    return;
  }
  to->RemoveAllObjects();
  for (int32_t i = 0; i < from->Count(); ++i) {
    T* source = from->At(i);
    if (source == nullptr) continue;
    auto* copy = static_cast<T*>(source->Copy());
    to->Add(copy);
    copy->Release();
  }
}

template <class T, class Fn>
void ForEachPort(const VObjectArrayTmpl<T>* array, Fn fn) {
  for (int32_t i = 0; i < array->Count(); ++i) {
    if (T* port = array->At(i)) fn(port);
  }
}

}  // namespace

namespace {

// Setting up the class registers every port kind, so that stored ports can be made by class
// name, and makes the shared converters that node declarations use.
void InitPortArrayClass() {
  VDSPPortID::GetClass();
  VDSPPort::GetClass();
  VDSPPortControlIn::GetClass();
  VDSPPortControlInProxy::GetClass();
  VDSPPortAudioIn::GetClass();
  VDSPPortAudioOut::GetClass();
  VDSPPortEventIn::GetClass();
  VDSPPortEventOut::GetClass();
  VDSPPortControlOut::GetClass();
  CreateSharedPortConverters();
}

}  // namespace

VIMPLEMENT_CLASS_INIT(VDSPPortArray, VFoundation::VObject, &InitPortArrayClass, nullptr)

// The six arrays of a node change together (a node declares, copies and reads its ports as
// one), so they share one lock; and most nodes have a few ports of each kind, so the arrays
// grow in small steps rather than the containers' 32 slots. The lock and the arrays are part
// of the node: a node costs no allocation for them.
VDSPPortArray::VDSPPortArray(VClass* cls)
    : VObject(cls ? cls : GetClass()),
      m_controlIns(&m_portLock),
      m_audioIns(&m_portLock),
      m_eventIns(&m_portLock),
      m_controlOuts(&m_portLock),
      m_audioOuts(&m_portLock),
      m_eventOuts(&m_portLock) {
  m_controlIns.SetGrowBy(kControlInGrowBy);
  m_audioIns.SetGrowBy(kPortGrowBy);
  m_eventIns.SetGrowBy(kPortGrowBy);
  m_controlOuts.SetGrowBy(kPortGrowBy);
  m_audioOuts.SetGrowBy(kPortGrowBy);
  m_eventOuts.SetGrowBy(kPortGrowBy);
}

VDSPPortArray::~VDSPPortArray() { RemoveAllPorts(); }

void VDSPPortArray::Init() { RemoveAllPorts(); }

void VDSPPortArray::ReservePorts(int32_t controlIns, int32_t audioIns, int32_t controlOuts,
                                 int32_t audioOuts) {
  const auto reserve = [](VFoundation::VObjectContainer* array, int32_t count) {
    if (count > array->GetCapacity()) array->Reserve(count);
  };
  reserve(&m_controlIns, controlIns);
  reserve(&m_audioIns, audioIns);
  reserve(&m_controlOuts, controlOuts);
  reserve(&m_audioOuts, audioOuts);
}

void VDSPPortArray::RemoveAllPorts() {
  m_controlIns.RemoveAllObjects();
  m_controlOuts.RemoveAllObjects();
  m_audioIns.RemoveAllObjects();
  m_audioOuts.RemoveAllObjects();
  m_eventIns.RemoveAllObjects();
  m_eventOuts.RemoveAllObjects();
}

bool VDSPPortArray::AddAudioOut(int32_t index, VDSPPortAudioOut* port, bool release) {
  return AddPort(this, &m_audioOuts, index, port, release);
}
bool VDSPPortArray::AddAudioIn(int32_t index, VDSPPortAudioIn* port, bool release) {
  return AddPort(this, &m_audioIns, index, port, release);
}
bool VDSPPortArray::AddControlOut(int32_t index, VDSPPortControlOut* port, bool release) {
  return AddPort(this, &m_controlOuts, index, port, release);
}
bool VDSPPortArray::AddControlIn(int32_t index, VDSPPortControlIn* port, bool release) {
  return AddPort(this, &m_controlIns, index, port, release);
}

void VDSPPortArray::SetPolyFlag(bool poly) { m_poly = poly; }
bool VDSPPortArray::IsPortPoly(const VDSPPortID&) const { return m_poly; }
bool VDSPPortArray::IsPoly() const { return m_poly; }

VDSPPortID VDSPPortArray::FindOutputPort(const char* name) const {
  int32_t i = IndexOfName(&m_controlOuts, name);
  if (i >= 0) return VDSPPortID(kPortControlOut, i);
  i = IndexOfName(&m_audioOuts, name);
  if (i >= 0) return VDSPPortID(kPortAudioOut, i);
  return VDSPPortID();
}

VDSPPortID VDSPPortArray::FindInputPort(const char* name) const {
  int32_t i = IndexOfName(&m_controlIns, name);
  if (i >= 0) return VDSPPortID(kPortControlIn, i);
  i = IndexOfName(&m_audioIns, name);
  if (i >= 0) return VDSPPortID(kPortAudioIn, i);
  return VDSPPortID();
}

VDSPPortID VDSPPortArray::FindPort(const char* name) const {
  VDSPPortID id = FindOutputPort(name);
  if (id.m_type == kPortNone) id = FindInputPort(name);
  return id;
}

VString* VDSPPortArray::GetPortName(const VDSPPortID& id) const {
  VDSPPort* port = GetPort(id);
  return VString::StringWithCString(port ? port->GetName() : "");
}

VDSPPort* VDSPPortArray::GetPort(const VDSPPortID& id) const {
  switch (id.m_type) {
    case kPortControlIn:
      return m_controlIns.At(id.m_index);
    case kPortAudioIn:
      return m_audioIns.At(id.m_index);
    case kPortControlOut:
      return m_controlOuts.At(id.m_index);
    case kPortAudioOut:
      return m_audioOuts.At(id.m_index);
    default:
      return nullptr;
  }
}

void VDSPPortArray::SetPortOwners() {
  auto own = [this](VDSPPort* port) { port->SetOwner(this); };
  ForEachPort(&m_controlIns, own);
  ForEachPort(&m_audioIns, own);
  ForEachPort(&m_controlOuts, own);
  ForEachPort(&m_audioOuts, own);
}

void VDSPPortArray::SetAllConnected(bool connected) {
  auto set = [connected](VDSPPort* port) { port->SetConnected(connected); };
  ForEachPort(&m_controlIns, set);
  ForEachPort(&m_audioIns, set);
  ForEachPort(&m_controlOuts, set);
  ForEachPort(&m_audioOuts, set);
}

void VDSPPortArray::ResolveControlInTexts() {
  for (int32_t i = 0; i < m_controlIns.Count(); ++i) {
    VDSPPortControlIn* in = m_controlIns.At(i);
    if (in == nullptr) continue;
    // The range before the value: a value read into the range the input had before (which
    // may run the other way, as a rate counted in note lengths does) would be limited to it.
    if (const char* text = in->GetMinimumText()) {
      in->SetMinimum(in->TextToValue(text));
      in->SetMinimumText(nullptr);
    }
    if (const char* text = in->GetMaximumText()) {
      in->SetMaximum(in->TextToValue(text));
      in->SetMaximumText(nullptr);
    }
    if (const char* text = in->GetValueText()) {
      in->SetValueExtendingRange(in->TextToValue(text));
      in->SetValueText(nullptr);
    }
  }
}

void VDSPPortArray::CopyFrom(VDSPPortArray* other) {
  if (other == nullptr || other == this) return;
  m_poly = other->m_poly;
  CopyPorts(&m_controlIns, &other->m_controlIns);
  CopyPorts(&m_controlOuts, &other->m_controlOuts);
  CopyPorts(&m_audioIns, &other->m_audioIns);
  CopyPorts(&m_audioOuts, &other->m_audioOuts);
  CopyPorts(&m_eventIns, &other->m_eventIns);
  CopyPorts(&m_eventOuts, &other->m_eventOuts);
  SetPortOwners();
}

void VDSPPortArray::ApplyStoredControlIn(VDSPPortControlIn* stored) {
  const VDSPPortID id = FindInputPort(stored->GetName());
  if (id.m_type != kPortControlIn) return;
  VDSPPortControlIn* in = m_controlIns.At(id.m_index);
  if (in == nullptr) return;
  if (const char* text = stored->GetValueText()) {
    in->SetValueText(text);
  } else {
    in->SetValueText(nullptr);
    in->SetValueExtendingRange(stored->GetValue());
  }
  // An enumerated input's range is its item list; a stored range never narrows it.
  if (in->IsEnum()) return;
  if (const char* text = stored->GetMinimumText()) {
    in->SetMinimumText(text);
  } else {
    in->SetMinimumText(nullptr);
    in->SetMinimum(stored->GetMinimum());
  }
  if (const char* text = stored->GetMaximumText()) {
    in->SetMaximumText(text);
  } else {
    in->SetMaximumText(nullptr);
    in->SetMaximum(stored->GetMaximum());
  }
}

void VDSPPortArray::CopyControlInTexts(const VDSPPortArray& other) {
  const int32_t count = std::min(GetControlInCount(), other.GetControlInCount());
  for (int32_t i = 0; i < count; ++i) {
    VDSPPortControlIn* to = GetControlIn(i);
    const VDSPPortControlIn* from = other.GetControlIn(i);
    if (to == nullptr || from == nullptr) continue;
    to->SetValueText(from->GetValueText());
    to->SetMinimumText(from->GetMinimumText());
    to->SetMaximumText(from->GetMaximumText());
  }
}

bool VDSPPortArray::SerializeAsXML(VXMLFile* file) {
  if (file == nullptr) return false;
  VObject::SerializeAsXML(file);
  if (file->IsWriting()) {
    file->SetBoolAttribute("poly", m_poly);
    file->WriteObject("control_in", &m_controlIns);
    file->WriteObject("audio_in", &m_audioIns);
    file->WriteObject("event_in", &m_eventIns);
    file->WriteObject("control_out", &m_controlOuts);
    file->WriteObject("audio_out", &m_audioOuts);
    file->WriteObject("event_out", &m_eventOuts);
    return false;
  }
  // A node the file has just made by its class holds the ports Init would declare.
  if (!(DeclaresFixedPorts() && file->IsReadingNewObject(this))) Init();
  // A local array no other thread sees: it takes no lock.
  VFoundation::VObjectRef<VObjectArrayTmpl<VDSPPortControlIn>> stored;
  stored.Attach(new VObjectArrayTmpl<VDSPPortControlIn>(nullptr));
  file->GetBoolAttribute("poly", &m_poly);
  // The node declares its own ports; of the stored ones only the control inputs carry
  // anything it takes over (their values and texts). The other stored arrays are not read:
  // building their ports only to drop them is most of the work of reading a machine.
  file->ReadObject("control_in", stored.Get());
  for (int32_t i = 0; i < stored->Count(); ++i) {
    VDSPPortControlIn* in = stored->At(i);
    if (in == nullptr || in->IsKindOfClass(VDSPPortControlInProxy::GetClass())) continue;
    ApplyStoredControlIn(in);
  }
  return true;
}

}  // namespace VDSP
