// MIDI controller assignments of a graph ("automation"): which control inputs follow which
// MIDI controller. The MIDI root node of a machine keeps the live table; a graph stores the
// assignments of its own nodes' inputs as a list of mappings and gives them back to the
// table when it is read.
#pragma once

#include <cstdint>

#include "dsp/engine/port.h"
#include "foundation/core/object.h"

namespace VDSP {

class VDSPPortControlIn;

// The controller table a MIDI root node offers: one list of control inputs per controller
// number.
class IDSPControllerTable {
 public:
  virtual ~IDSPControllerTable() = default;
  // Rows of the table: controller numbers 0 .. count - 1.
  virtual int32_t GetControllerCount() const = 0;
  // The inputs assigned to a controller, in assignment order; 0 for a number out of range.
  virtual int32_t GetControllerPortCount(int32_t controller) const = 0;
  virtual VDSPPortControlIn* GetControllerPort(int32_t controller, int32_t index) const = 0;
  // Appends the input to the controller's list unless it is null, already there or the
  // number is out of range.
  virtual void AddPortToController(VDSPPortControlIn* port, int32_t controller) = 0;
};

// One stored assignment: controller number, node ID (the node's position in its graph's
// node list) and the control input's port identifier.
class VMidiMapping : public VFoundation::VObject {
  VDECLARE_CLASS(VMidiMapping)

  explicit VMidiMapping(VFoundation::VClass* cls = nullptr);
  VMidiMapping(int32_t controller, int32_t nodeID, const VDSPPortID& portID);
  ~VMidiMapping() override;

  VFoundation::VObject* Copy() override;
  // "midi_id" and "node_id" as attributes, the port identifier as the object "port_id".
  bool SerializeAsXML(VFoundation::VXMLFile* file) override;

  int32_t GetController() const { return m_controller; }
  int32_t GetNodeID() const { return m_nodeID; }
  const VDSPPortID& GetPortID() const { return m_portID; }

 private:
  int32_t m_controller = -1;
  int32_t m_nodeID = -1;
  VDSPPortID m_portID;
};

}  // namespace VDSP
