/*
 * Registers the class and lets a null class record become its own.
 */
#include "foundation/core/device.h"

namespace VFoundation {

VIMPLEMENT_CLASS_NOCREATE(VDev, VObject)

VDev::VDev(VClass* cls) : VObject(cls ? cls : GetClass()) {}

VDev::~VDev() = default;

}  // namespace VFoundation
