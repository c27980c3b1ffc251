/*
 * Holds a point in time as whole seconds, taken from the system clock by default, and compares or
 * formats it. Equality and assignment work on that one number.
 */
#include "foundation/core/date.h"

#include <ctime>

namespace VFoundation {

VIMPLEMENT_CLASS(VDate, VObject)

VDate::VDate() : VDate(CurrentTime()) {}

VDate::VDate(int64_t seconds) : VObject(GetClass()), time(seconds) {}

int64_t VDate::CurrentTime() { return static_cast<int64_t>(std::time(nullptr)); }

std::string VDate::CurrentTimeString() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // The _r variants fill the local buffers, so concurrent calls share no static result.
  localtime_r(&now, &local);
  char text[64] = {0};
  asctime_r(&local, text);
  std::string result(text);
  while (!result.empty() && (result.back() == '\n' || result.back() == '\r')) result.pop_back();
  return result;
}

bool VDate::IsEqual(VObject* other) {
  // Requiring the same class makes the downcast below valid.
  if (other == nullptr || other->GetObjectClass() != GetObjectClass()) return false;
  return IsEqualToDate(*static_cast<const VDate*>(other));
}

bool VDate::IsEqualToDate(const VDate& other) const { return time == other.time; }

void VDate::Assign(const VDate& other) { time = other.time; }

}  // namespace VFoundation
