// The device class: the common parent of device records (the music library's MIDI input and
// output devices hang under it). It has no behaviour of its own here and cannot be made by
// name; subclasses pass their own class record to the constructor.
#pragma once

#include "foundation/core/object.h"

namespace VFoundation {

class VDev : public VObject {
  VDECLARE_CLASS(VDev)

  explicit VDev(VClass* cls = nullptr);
  ~VDev() override;
  VDev(const VDev&) = delete;
  VDev& operator=(const VDev&) = delete;
};

}  // namespace VFoundation
