/*
 * Gives ports their identity, copying and XML form, while the signal itself stays in the node's
 * voices. A port starts with identifier -1/-1 and no owner; adding it to a VDSPPortArray sets
 * both, and questions such as IsPoly then go through that owner. Copying drops the owner again, so
 * the array that takes a copy has to set itself as owner. Only the name is read back from XML.
 */
#include "dsp/engine/port.h"

#include "dsp/engine/port_array.h"
#include "foundation/core/xml_file.h"

using VFoundation::VClass;
using VFoundation::VObject;
using VFoundation::VXMLFile;

namespace VDSP {

// ---- VDSPPortID ----

VIMPLEMENT_CLASS(VDSPPortID, VFoundation::VObject)

VDSPPortID::VDSPPortID(int32_t type, int32_t index)
    : VObject(GetClass()), m_type(type), m_index(index) {}

// A copy is a new object of its own (a reference count of its own), with the same port.
// NOLINTNEXTLINE(bugprone-copy-constructor-init)
VDSPPortID::VDSPPortID(const VDSPPortID& other)
    : VObject(GetClass()), m_type(other.m_type), m_index(other.m_index) {}

void VDSPPortID::CopyFrom(const VDSPPortID& other) {
  if (&other == this) return;
  m_type = other.m_type;
  m_index = other.m_index;
}

VObject* VDSPPortID::Copy() { return new VDSPPortID(m_type, m_index); }

bool VDSPPortID::SerializeAsXML(VXMLFile* file) {
  if (file == nullptr) return false;
  VObject::SerializeAsXML(file);
  if (file->IsWriting()) {
    file->SetIntAttribute("type", m_type);
    file->SetIntAttribute("index", m_index);
    return false;
  }
  file->GetIntAttribute("type", &m_type);
  // The fallback depends on the first read reporting failure: type 3 with only id 2 stored gives
  // 3/2.
  if (!file->GetIntAttribute("index", &m_index)) file->GetIntAttribute("id", &m_index);
  return true;
}

// ---- VDSPPort ----

VIMPLEMENT_CLASS(VDSPPort, VFoundation::VObject)

VDSPPort::VDSPPort(VClass* cls, const char* name)
    : VObject(cls ? cls : GetClass()), m_name(name ? name : "") {}

VDSPPort::~VDSPPort() = default;

// Creating by the runtime class keeps the port's kind. CopyFrom is called with a VDSPPort pointer,
// so a derived kind's extra settings are copied only if it overrides that overload.
VObject* VDSPPort::Copy() {
  VObject* made = GetObjectClass()->CreateInstance();
  auto* copy = dynamic_cast<VDSPPort*>(made);
  if (copy == nullptr) {
    // An instance that is not a port is released here, or it would leak.
    if (made) made->Release();
    copy = new VDSPPort();
  }
  copy->CopyFrom(this);
  return copy;
}

bool VDSPPort::SerializeAsXML(VXMLFile* file) {
  if (file == nullptr) return false;
  VObject::SerializeAsXML(file);
  if (file->IsWriting()) {
    file->SetCStringAttribute("name", m_name.c_str());
    return false;
  }
  // A missing or empty name leaves the port's own.
  const char* name = nullptr;
  if (file->GetCStringAttribute("name", &name) && name != nullptr && name[0] != '\0') {
    m_name = name;
  }
  return true;
}

void VDSPPort::CopyFrom(VDSPPort* other) {
  if (other == nullptr || other == this) return;
  m_name = other->m_name;
  m_id = other->m_id;
  m_owner = nullptr;
}

VFoundation::VNotification* VDSPPort::GetChangedNotification() const {
  if (m_changed.Get() == nullptr) {
    m_changed.Attach(new VFoundation::VNotification("PortChanged", const_cast<VDSPPort*>(this)));
  }
  return m_changed.Get();
}

// Null counts as an empty name. A rename does not raise PortChanged.
void VDSPPort::SetName(const char* name) {
  const char* text = name ? name : "";
  // Setting the name it already has (ports set up again) copies nothing.
  if (text == m_name.c_str() || m_name == text) return;
  m_name = text;
}
const char* VDSPPort::GetName() const { return m_name.c_str(); }
int32_t VDSPPort::GetType() const { return m_id.m_type; }
void VDSPPort::SetPortID(const VDSPPortID& id) { m_id = id; }
VDSPPortID VDSPPort::GetPortID() const { return m_id; }
// Compares the identifier, not GetType: a new audio output answers 4 from GetType, yet IsType(4)
// is false until its identifier is set.
bool VDSPPort::IsType(int32_t type) const { return m_id.m_type == type; }

bool VDSPPort::IsPoly() const { return m_owner != nullptr && m_owner->IsPortPoly(m_id); }

void VDSPPort::SetOwner(VDSPPortArray* owner) { m_owner = owner; }
VDSPPortArray* VDSPPort::GetOwner() const { return m_owner; }
bool VDSPPort::IsConnected() const { return m_connected; }
void VDSPPort::SetConnected(bool connected) { m_connected = connected; }

VIMPLEMENT_CLASS(VDSPPortAudioIn, VDSPPort)
VIMPLEMENT_CLASS(VDSPPortAudioOut, VDSPPort)
VIMPLEMENT_CLASS(VDSPPortEventIn, VDSPPort)
VIMPLEMENT_CLASS(VDSPPortEventOut, VDSPPort)
VIMPLEMENT_CLASS(VDSPPortControlOut, VDSPPort)

}  // namespace VDSP
