/*
 * Implements two small value objects, an integer range and a time range, which can be written to
 * or read from binary and XML files. One serialize method handles both directions, and the file
 * object's mode decides which. Reading overwrites the fields of the existing object.
 */
#include "foundation/core/range.h"

#include "foundation/core/ai_file_interface.h"
#include "foundation/core/xml_file.h"

namespace VFoundation {

// ---------------------------------------------------------------------------------------------
// VRange

VIMPLEMENT_CLASS(VRange, VObject)

VRange::VRange(int32_t loc, int32_t len) : VObject(GetClass()), location(loc), length(len) {}

// The binary data carries no field names, so both branches must keep the same order and the same
// types.
bool VRange::SerializeBinary(IAIFile* file) {
  if (file == nullptr) return false;
  if (file->IsWriting()) {
    *file << location;
    *file << length;
  } else {
    *file >> location;
    *file >> length;
  }
  return true;
}

bool VRange::SerializeAsXML(VXMLFile* file) {
  if (file == nullptr) return false;
  file->SerializeLong("location", &location);
  file->SerializeLong("length", &length);
  return true;
}

VString VRange::Description() {
  VString text;
  // The casts match %li, which expects a long, while the fields are 32 bits wide.
  text.Format("VRange location: %li  length: %li", static_cast<long>(location),
              static_cast<long>(length));
  return text;
}

void VRange::Assign(const VRange& other) {
  location = other.location;
  length = other.length;
}

// ---------------------------------------------------------------------------------------------
// VTimeRange

VIMPLEMENT_CLASS(VTimeRange, VObject)

VTimeRange::VTimeRange(double start, double dur)
    : VObject(GetClass()), startTime(start), duration(dur) {}

VObject* VTimeRange::Copy() { return new VTimeRange(startTime, duration); }

bool VTimeRange::SerializeBinary(IAIFile* file) {
  if (file == nullptr) return false;
  if (file->IsWriting()) {
    *file << startTime;
    *file << duration;
  } else {
    *file >> startTime;
    *file >> duration;
  }
  return true;
}

bool VTimeRange::SerializeAsXML(VXMLFile* file) {
  if (file == nullptr) return false;
  if (file->IsWriting()) {
    file->SetDoubleAttribute("startTime", startTime);
    file->SetDoubleAttribute("duration", duration);
  } else {
    double value = 0.0;
    // The attribute is read into a local first, so the field is replaced only when the call
    // succeeds.
    if (file->GetDoubleAttribute("startTime", &value)) startTime = value;
    if (file->GetDoubleAttribute("duration", &value)) duration = value;
  }
  return true;
}

VString VTimeRange::Description() {
  VString text;
  text.Format("[%s] start:%.4f duration:%.4f", GetClassName(), startTime, duration);
  return text;
}

bool VTimeRange::IsEqual(VObject* other) {
  // Equal class records are required before the cast below.
  if (other == nullptr || other->GetObjectClass() != GetObjectClass()) return false;
  const VTimeRange* range = static_cast<const VTimeRange*>(other);
  // The comparison is exact, with no tolerance: 0.1 + 0.2 differs from 0.3.
  return startTime == range->startTime && duration == range->duration;
}

}  // namespace VFoundation
