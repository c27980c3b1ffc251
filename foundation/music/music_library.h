// Starting and stopping the music library. The instrument starts it after the foundation
// and stops it before the foundation: starting builds the class records of the music
// classes, so that each can be found and made by name; stopping releases the free pools of
// notes and patterns. Calls nest; only the first start and the stop that brings the count
// back to 0 do the work. The class records stay until the foundation's full shut-down.
#pragma once

#include <cstdint>

#include "foundation/core/device.h"
#include "foundation/core/object.h"

namespace VMusic {

void InitializeLibrary();
void UninitializeLibrary();

int32_t LibraryInitCount();
bool IsLibraryInitialized();

// Registered names without an implementation here: MIDI input and output devices (children
// of the device class VDev) and a MIDI service. None of them can be made.
class VDevMIDIIn : public VFoundation::VDev {
  VDECLARE_CLASS(VDevMIDIIn)
};

class VDevMIDIOut : public VFoundation::VDev {
  VDECLARE_CLASS(VDevMIDIOut)
};

class VMIDI : public VFoundation::VObject {
  VDECLARE_CLASS(VMIDI)
};

}  // namespace VMusic
