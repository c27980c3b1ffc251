// Starting and stopping the DSP library: the shared tables, the class records of every DSP
// class (so that a machine definition can create its nodes, ports and edges by name), the
// shared silence buffer and zero value, and the default target of control-input proxies.
#pragma once

#include <cstdint>
#include <span>

#include "dsp/modules/registry.h"

namespace VDSP {

// The class getters the initialiser calls, in registration order.
std::span<const VClassGetter> RegisteredClassGetters();

// Counted: the first call builds everything, later calls only count. Logs
// "%i VDSP classes failed to initialize.\n" when getters yield no record.
void InitializeLibrary();
// Counted: the call that brings the count below 1 releases the shared objects. A
// VFoundation::VException from a step reaches the caller as a copy; anything else as a
// VException with identifier 0 and "Unknown exception in VDSP::UninitilizeLibrary()".
void UninitializeLibrary();
int32_t GetLibraryInitCount();
bool IsLibraryInitialized();

}  // namespace VDSP
