// The ports of a DSP node, sorted by kind, with the node's poly flag. Every DSP node derives
// from this class: it adds, finds and fetches ports, copies them and reads and writes them
// as XML. Reading never creates ports: the node declares its own and the stored values are
// copied onto them by name.
#pragma once

#include <cstdint>

#include "dsp/engine/port.h"
#include "dsp/engine/port_control_in.h"
#include "foundation/core/object_array.h"

namespace VDSP {

class VDSPPortArray : public VFoundation::VObject {
  VDECLARE_CLASS(VDSPPortArray)

  // A null class means this class. The poly flag starts true.
  explicit VDSPPortArray(VFoundation::VClass* cls = nullptr);
  ~VDSPPortArray() override;
  VDSPPortArray(const VDSPPortArray&) = delete;
  VDSPPortArray& operator=(const VDSPPortArray&) = delete;

  // Writing: "poly" and the six arrays; reading: see the class comment.
  bool SerializeAsXML(VFoundation::VXMLFile* file) override;
  // Whether Init declares the same ports whatever the node holds (a module's port table): a
  // node just made by its class then has its ports declared already, and reading it need not
  // declare them again.
  virtual bool DeclaresFixedPorts() const { return false; }

  // Deep copy of the ports and the poly flag; the copy's ports are owned by this array.
  virtual void CopyFrom(VDSPPortArray* other);
  // Removes every port; a node then declares its ports afresh.
  virtual void Init();
  virtual void RemoveAllPorts();
  // Makes room for at least these numbers of ports of each kind (a node about to declare its
  // ports), so that declaring them allocates each array's storage once.
  void ReservePorts(int32_t controlIns, int32_t audioIns, int32_t controlOuts, int32_t audioOuts);
  // Each sets the port's owner and identifier (its GetType and `index`), appends it and,
  // with `release`, drops the caller's reference.
  virtual bool AddAudioOut(int32_t index, VDSPPortAudioOut* port, bool release);
  virtual bool AddAudioIn(int32_t index, VDSPPortAudioIn* port, bool release);
  virtual bool AddControlOut(int32_t index, VDSPPortControlOut* port, bool release);
  virtual bool AddControlIn(int32_t index, VDSPPortControlIn* port, bool release);
  virtual void SetPolyFlag(bool poly);
  // Whether the identified port carries one value per voice; the base answers the flag.
  virtual bool IsPortPoly(const VDSPPortID& id) const;
  virtual bool IsPoly() const;
  // By exact name: outputs first (control, then audio), then inputs.
  virtual VDSPPortID FindPort(const char* name) const;
  virtual VDSPPortID FindOutputPort(const char* name) const;
  virtual VDSPPortID FindInputPort(const char* name) const;
  // A new string with the port's name (empty when there is no such port).
  virtual VFoundation::VString* GetPortName(const VDSPPortID& id) const;
  // Parses the unit texts read from XML into values, ranges and then empties them.
  virtual void ResolveControlInTexts();
  // The unit texts of the other's control inputs, still waiting to be parsed, given to the
  // inputs of the same positions here (a port's copy does not carry them): a copy of a node
  // just read then resolves its inputs as the node read would.
  void CopyControlInTexts(const VDSPPortArray& other);

  // The port of a control or audio identifier in range, else null (event ports too).
  VDSPPort* GetPort(const VDSPPortID& id) const;
  bool IsValidPortID(const VDSPPortID& id) const { return GetPort(id) != nullptr; }
  VDSPPortControlIn* GetControlIn(int32_t index) const { return m_controlIns.At(index); }
  VDSPPortAudioIn* GetAudioIn(int32_t index) const { return m_audioIns.At(index); }
  VDSPPortControlOut* GetControlOut(int32_t index) const { return m_controlOuts.At(index); }
  VDSPPortAudioOut* GetAudioOut(int32_t index) const { return m_audioOuts.At(index); }
  void SetPortOwners();
  void SetAllConnected(bool connected);

  int32_t GetControlInCount() const { return m_controlIns.Count(); }
  int32_t GetAudioInCount() const { return m_audioIns.Count(); }
  int32_t GetEventInCount() const { return m_eventIns.Count(); }
  int32_t GetControlOutCount() const { return m_controlOuts.Count(); }
  int32_t GetAudioOutCount() const { return m_audioOuts.Count(); }
  int32_t GetEventOutCount() const { return m_eventOuts.Count(); }

 protected:
  bool m_poly = true;

 private:
  // The lock the six arrays share, part of the node like them. Declared before them, so that
  // it is made before and destroyed after them; its own reference is the node's, so the
  // arrays' references never destroy it.
  VFoundation::VCriticalSection m_portLock;

 protected:
  // The node's ports by kind; never handed out, so no one else holds a reference to them.
  VFoundation::VObjectArrayTmpl<VDSPPortControlIn> m_controlIns;
  VFoundation::VObjectArrayTmpl<VDSPPortAudioIn> m_audioIns;
  VFoundation::VObjectArrayTmpl<VDSPPortEventIn> m_eventIns;
  VFoundation::VObjectArrayTmpl<VDSPPortControlOut> m_controlOuts;
  VFoundation::VObjectArrayTmpl<VDSPPortAudioOut> m_audioOuts;
  VFoundation::VObjectArrayTmpl<VDSPPortEventOut> m_eventOuts;

 private:
  // Growth steps of the arrays' storage.
  static constexpr int32_t kControlInGrowBy = 16;
  static constexpr int32_t kPortGrowBy = 4;

  // Copies the state read into a temporary input onto this array's input of the same name.
  void ApplyStoredControlIn(VDSPPortControlIn* stored);
};

}  // namespace VDSP
