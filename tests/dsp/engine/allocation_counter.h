// The allocation counter of the module harness, under the short name the engine's real-time
// tests use. The harness's counter replaces the global allocation functions once for any
// program that links it; read AllocationCount() around the code under test.
#pragma once

#include "dsp/harness/allocation_counter.h"

namespace {
using VDSP::harness::AllocationCount;
}  // namespace
