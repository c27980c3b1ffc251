// Counts every call of the global allocation functions in the program that links it.
//
// The counter replaces the global operator new/delete family (and nothing else: malloc
// itself is left alone), so a test can prove that a stretch of real-time code allocates
// nothing: read AllocationCount() before and after and compare.
#pragma once

#include <cstdint>

namespace VDSP::harness {

// Allocations made through operator new since the program started.
int64_t AllocationCount();

}  // namespace VDSP::harness
