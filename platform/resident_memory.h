// Zeroed memory whose pages are all resident before it is handed out, for buffers that are
// written in real time (delay lines): a page touched for the first time while rendering would
// cost a page fault on the audio thread. Large blocks are mapped from the system and populated
// in one call, which costs a tenth of faulting their pages in one by one (and no memset, since
// the system's pages are zero); small blocks come from the heap and are cleared by writing.
#pragma once

#include <cstddef>

namespace platform {

// `bytes` of zeroed, resident memory, aligned for any scalar; throws std::bad_alloc when there
// is none. A size of 0 answers a valid block of its own.
void* AllocateResident(size_t bytes);
// Returns a block AllocateResident gave for the same `bytes`; null does nothing.
void FreeResident(void* block, size_t bytes) noexcept;

}  // namespace platform
