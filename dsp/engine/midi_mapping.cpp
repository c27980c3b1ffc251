/*
 * Carries one stored controller assignment between memory and XML; its three fields are set at
 * construction or through the serializer, which takes them by address.
 */
#include "dsp/engine/midi_mapping.h"

#include "foundation/core/xml_file.h"

using VFoundation::VClass;
using VFoundation::VObject;

namespace VDSP {

VIMPLEMENT_CLASS(VMidiMapping, VFoundation::VObject)

VMidiMapping::VMidiMapping(VClass* cls) : VObject(cls ? cls : GetClass()) {}

VMidiMapping::VMidiMapping(int32_t controller, int32_t nodeID, const VDSPPortID& portID)
    : VObject(GetClass()), m_controller(controller), m_nodeID(nodeID), m_portID(portID) {}

VMidiMapping::~VMidiMapping() = default;

// Goes through the value constructor, so the copy gets this class's own record even if the
// original was given another.
VObject* VMidiMapping::Copy() { return new VMidiMapping(m_controller, m_nodeID, m_portID); }

bool VMidiMapping::SerializeAsXML(VFoundation::VXMLFile* file) {
  if (file == nullptr) return false;
  VObject::SerializeAsXML(file);
  file->SerializeInt("midi_id", &m_controller);
  file->SerializeInt("node_id", &m_nodeID);
  // The port identifier alone decides the result; the base call's is dropped.
  return file->SerializeObject("port_id", &m_portID);
}

}  // namespace VDSP
