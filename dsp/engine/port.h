// Port identifiers and ports: the connection points a DSP node exposes. A port has a name, an
// identifier (its kind and its position among the node's ports of that kind), a pointer back
// to the port array that holds it and a connected flag the graph sets while it binds edges.
// Ports carry no signal: buffers and values live in the node's voices.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "foundation/containers/notification.h"
#include "foundation/core/object.h"
#include "foundation/core/string.h"
#include "foundation/text/number_text.h"

namespace VDSP {

class VDSPPortArray;

// Port kinds, as stored in an identifier's type.
enum VDSPPortType : int32_t {
  kPortNone = -1,
  kPortControlIn = 0,
  kPortAudioIn = 1,
  kPortEventIn = 2,
  kPortControlOut = 3,
  kPortAudioOut = 4,
  kPortEventOut = 5,
};

class VDSPPortID : public VFoundation::VObject {
  VDECLARE_CLASS(VDSPPortID)

  VDSPPortID() : VDSPPortID(kPortNone, -1) {}
  VDSPPortID(int32_t type, int32_t index);
  VDSPPortID(const VDSPPortID& other);
  VDSPPortID& operator=(const VDSPPortID& other) {
    CopyFrom(other);
    return *this;
  }

  void CopyFrom(const VDSPPortID& other);
  VFoundation::VObject* Copy() override;
  // Writes "type" and "index"; reads them back, taking "id" as the index when "index" is
  // missing (the older form).
  bool SerializeAsXML(VFoundation::VXMLFile* file) override;

  bool operator==(const VDSPPortID& other) const {
    return m_type == other.m_type && m_index == other.m_index;
  }

  int32_t m_type;
  int32_t m_index;
};

// For test and log output: "type/index".
inline std::ostream& operator<<(std::ostream& out, const VDSPPortID& id) {
  return out << id.m_type << "/" << id.m_index;
}

class VDSPPort : public VFoundation::VObject {
  VDECLARE_CLASS(VDSPPort)

  // A null class means VDSPPort's own.
  explicit VDSPPort(VFoundation::VClass* cls = nullptr, const char* name = "");
  ~VDSPPort() override;
  VDSPPort(const VDSPPort&) = delete;
  VDSPPort& operator=(const VDSPPort&) = delete;

  // A new port of the same kind with this port's name and identifier and no owner.
  VFoundation::VObject* Copy() override;
  // Reads or writes the attribute "name"; identifier, owner and connected flag are not stored.
  bool SerializeAsXML(VFoundation::VXMLFile* file) override;

  // Copies name and identifier and clears the owner; the connected flag stays.
  virtual void CopyFrom(VDSPPort* other);
  virtual void SetName(const char* name);
  virtual const char* GetName() const;
  // The kind of the port; the base answers its identifier's type.
  virtual int32_t GetType() const;
  virtual void SetPortID(const VDSPPortID& id);
  virtual VDSPPortID GetPortID() const;
  virtual bool IsType(int32_t type) const;
  // Whether the port carries one value per voice; asks the owner (null owner: false).
  virtual bool IsPoly() const;
  virtual void SetOwner(VDSPPortArray* owner);
  virtual VDSPPortArray* GetOwner() const;
  virtual bool IsConnected() const;
  virtual void SetConnected(bool connected);

  // The port's "PortChanged" notification, made on first request: most ports are never
  // observed, and a graph holds thousands of them. Ask for it on the thread that builds the
  // graph, not on the audio thread.
  VFoundation::VNotification* GetChangedNotification() const;

 protected:
  // A plain string: port names are short and held without an allocation of their own.
  std::string m_name;
  VDSPPortID m_id;
  VDSPPortArray* m_owner = nullptr;  // not retained
  bool m_connected = false;
  mutable VFoundation::VObjectRef<VFoundation::VNotification> m_changed;
};

// The kinds that add nothing but their fixed type.
template <int32_t kType>
class VDSPPortKind : public VDSPPort {
 public:
  explicit VDSPPortKind(VFoundation::VClass* cls, const char* name) : VDSPPort(cls, name) {}
  int32_t GetType() const override { return kType; }
};

#define VDSP_DECLARE_PLAIN_PORT(ClassName, Type)                                        \
  class ClassName : public VDSPPortKind<Type> {                                         \
    VDECLARE_CLASS(ClassName)                                                           \
    explicit ClassName(const char* name = "") : VDSPPortKind<Type>(GetClass(), name) {} \
    virtual void CopyFrom(ClassName* other) { VDSPPort::CopyFrom(other); }              \
    using VDSPPort::CopyFrom;                                                           \
  };

VDSP_DECLARE_PLAIN_PORT(VDSPPortAudioIn, kPortAudioIn)
VDSP_DECLARE_PLAIN_PORT(VDSPPortAudioOut, kPortAudioOut)
VDSP_DECLARE_PLAIN_PORT(VDSPPortEventIn, kPortEventIn)
VDSP_DECLARE_PLAIN_PORT(VDSPPortEventOut, kPortEventOut)

// A control output: its value is a float held by each voice. It offers the foundation's
// plain number texts.
class VDSPPortControlOut : public VDSPPortKind<kPortControlOut>,
                           public VFoundation::VConvertDoubleToText,
                           public VFoundation::VConvertTextToDouble {
  VDECLARE_CLASS(VDSPPortControlOut)
  explicit VDSPPortControlOut(const char* name = "")
      : VDSPPortKind<kPortControlOut>(GetClass(), name) {}
  virtual void CopyFrom(VDSPPortControlOut* other) { VDSPPort::CopyFrom(other); }
  using VDSPPort::CopyFrom;
};

#undef VDSP_DECLARE_PLAIN_PORT

}  // namespace VDSP
