// Resident memory: zeroed, writable, and every page of it in memory when it is handed out, for
// blocks below, at and above the size from which blocks are mapped; blocks handed out again
// after a release are zero as well.
#include "platform/resident_memory.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// Whether every page the block [block, block + bytes) touches is resident.
bool AllResident(const void* block, size_t bytes) {
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t first = reinterpret_cast<uintptr_t>(block) & ~(page - 1);
  const uintptr_t end = reinterpret_cast<uintptr_t>(block) + std::max<size_t>(bytes, 1);
  std::vector<unsigned char> pages((end - first + page - 1) / page);
  if (mincore(reinterpret_cast<void*>(first), end - first, pages.data()) != 0) return false;
  return std::all_of(pages.begin(), pages.end(), [](unsigned char p) { return (p & 1) != 0; });
}

TEST(ResidentMemory, BlocksAreZeroWritableAndResident) {
  const size_t sizes[] = {0, 1, 4096, 65535, 65536, 65536 * 3 + 5, size_t{1} << 20};
  for (const size_t bytes : sizes) {
    // Twice: the second block may reuse what the first one left dirty.
    for (int round = 0; round < 2; ++round) {
      auto* block = static_cast<unsigned char*>(platform::AllocateResident(bytes));
      ASSERT_NE(block, nullptr) << bytes;
      EXPECT_TRUE(AllResident(block, bytes)) << bytes;
      EXPECT_TRUE(std::all_of(block, block + bytes, [](unsigned char b) { return b == 0; }))
          << bytes << " round " << round;
      std::fill(block, block + bytes, static_cast<unsigned char>(0xA5));
      platform::FreeResident(block, bytes);
    }
  }
  platform::FreeResident(nullptr, 65536);  // does nothing
}

}  // namespace
