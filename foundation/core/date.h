// VDate: a point in calendar time, held as seconds since 1 January 1970 (UTC).
#pragma once

#include <cstdint>
#include <string>

#include "foundation/core/object.h"

namespace VFoundation {

class VDate : public VObject {
  VDECLARE_CLASS(VDate)  // the create function gives a date holding the current time

  // The current time.
  VDate();
  explicit VDate(int64_t seconds);

  // Same class record and IsEqualToDate.
  bool IsEqual(VObject* other) override;

  virtual bool IsEqualToDate(const VDate& other) const;
  virtual void Assign(const VDate& other);

  // The C library's current calendar time.
  static int64_t CurrentTime();
  // The local date and time in the C library's asctime form, without its line end.
  static std::string CurrentTimeString();

  int64_t time;
};

}  // namespace VFoundation
