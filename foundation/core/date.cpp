#include "foundation/core/date.h"

#include <ctime>

namespace VFoundation {

VIMPLEMENT_CLASS(VDate, VObject)

VDate::VDate() : VDate(CurrentTime()) {}

VDate::VDate(int64_t seconds) : VObject(GetClass()), time(seconds) {}

int64_t VDate::CurrentTime() { return static_cast<int64_t>(std::time(nullptr)); }

bool VDate::IsEqual(VObject* other) {
  if (other == nullptr || other->GetObjectClass() != GetObjectClass()) return false;
  return IsEqualToDate(*static_cast<const VDate*>(other));
}

bool VDate::IsEqualToDate(const VDate& other) const { return time == other.time; }

void VDate::Assign(const VDate& other) { time = other.time; }

}  // namespace VFoundation
