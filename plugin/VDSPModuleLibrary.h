// The DSP library's counted start and stop. The first start builds the shared wave and step
// tables, the shared converters and the silence buffer, and registers every DSP class so
// that machine definitions can create their nodes, edges, ports and modules by class name;
// the stop that brings the count back to 0 frees the shared objects again.
#pragma once

#include <cstdint>

namespace VPlugin {

void VDSPModuleInit();
void VDSPModuleExit();
int32_t VDSPModuleInitCount();

}  // namespace VPlugin
