#include "platform/resident_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace platform {
namespace {

// From this size on a block is mapped rather than taken from the heap: large enough that the
// process's count of mappings stays small, small enough to cover every delay line that matters.
constexpr size_t kMappedFrom = size_t{64} * 1024;

bool Mapped(size_t bytes) noexcept { return bytes >= kMappedFrom; }

// Untouched blocks are mapped from a smaller size: they live as long as an instance, and heap
// memory would be cleared page by page (calloc must clear what an earlier block left dirty).
constexpr size_t kUntouchedMappedFrom = size_t{16} * 1024;

// Makes every page of a fresh mapping resident: populated in one call where the kernel can
// (5.14 and later), else by writing a zero into each page.
void Populate(void* block, size_t bytes) noexcept {
#ifdef MADV_POPULATE_WRITE
  if (madvise(block, bytes, MADV_POPULATE_WRITE) == 0) return;
#endif
  const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  auto* bytesOf = static_cast<volatile unsigned char*>(block);
  for (size_t at = 0; at < bytes; at += page) bytesOf[at] = 0;
}

}  // namespace

void* AllocateResident(size_t bytes) {
  if (Mapped(bytes)) {
    void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) throw std::bad_alloc();
    Populate(block, bytes);
    return block;
  }
  void* block = std::malloc(bytes > 0 ? bytes : 1);
  if (block == nullptr) throw std::bad_alloc();
  // Written, not calloc'ed: calloc may leave fresh pages untouched, knowing them zero.
  std::memset(block, 0, bytes);
  return block;
}

void FreeResident(void* block, size_t bytes) noexcept {
  if (block == nullptr) return;
  if (Mapped(bytes)) {
    munmap(block, bytes);
  } else {
    std::free(block);
  }
}

void* AllocateUntouched(size_t bytes) {
  if (bytes >= kUntouchedMappedFrom) {
    void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) throw std::bad_alloc();
    return block;
  }
  void* block = std::calloc(bytes > 0 ? bytes : 1, 1);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void FreeUntouched(void* block, size_t bytes) noexcept {
  if (block == nullptr) return;
  if (bytes >= kUntouchedMappedFrom) {
    munmap(block, bytes);
  } else {
    std::free(block);
  }
}

}  // namespace platform
