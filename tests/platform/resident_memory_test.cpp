// Resident memory: zeroed, writable, and every page of it in memory when it is handed out, for
// blocks below, at and above the size from which blocks are mapped, and typed arrays of it;
// blocks handed out again after a release are zero as well. Untouched memory: zeroed, and of a
// large block only the pages written to are ever in memory.
#include "platform/resident_memory.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// The residency of each page the block [block, block + bytes) touches (empty on failure).
std::vector<unsigned char> Residency(const void* block, size_t bytes) {
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t first = reinterpret_cast<uintptr_t>(block) & ~(page - 1);
  const uintptr_t end = reinterpret_cast<uintptr_t>(block) + std::max<size_t>(bytes, 1);
  std::vector<unsigned char> pages((end - first + page - 1) / page);
  if (mincore(reinterpret_cast<void*>(first), end - first, pages.data()) != 0) return {};
  return pages;
}

// Whether every page the block [block, block + bytes) touches is resident.
bool AllResident(const void* block, size_t bytes) {
  const std::vector<unsigned char> pages = Residency(block, bytes);
  return !pages.empty() &&
         std::all_of(pages.begin(), pages.end(), [](unsigned char p) { return (p & 1) != 0; });
}

int64_t ResidentPages(const void* block, size_t bytes) {
  const std::vector<unsigned char> pages = Residency(block, bytes);
  return std::count_if(pages.begin(), pages.end(), [](unsigned char p) { return (p & 1) != 0; });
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

  // The typed form, below and above the size from which blocks are mapped: every page in
  // memory before the first write, and every element zero.
  for (const size_t count : {size_t{1024}, size_t{40000}}) {
    const platform::ResidentArray<float> table = platform::MakeResidentArray<float>(count);
    EXPECT_TRUE(AllResident(table.get(), count * sizeof(float))) << count;
    EXPECT_TRUE(std::all_of(table.get(), table.get() + count, [](float v) { return v == 0.0f; }))
        << count;
  }
}

TEST(ResidentMemory, UntouchedBlocksAreZeroAndMapOnlyWrittenPages) {
  const size_t sizes[] = {0, 1, 4096, 16383, 16384, 65536 * 3 + 5, size_t{1} << 20};
  for (const size_t bytes : sizes) {
    for (int round = 0; round < 2; ++round) {
      auto* block = static_cast<unsigned char*>(platform::AllocateUntouched(bytes));
      ASSERT_NE(block, nullptr) << bytes;
      if (bytes >= 16384) {
        // Nothing is resident until written; one write maps one page.
        EXPECT_EQ(ResidentPages(block, bytes), 0) << bytes;
        block[bytes / 2] = 1;
        EXPECT_EQ(ResidentPages(block, bytes), 1) << bytes;
        block[bytes / 2] = 0;
      }
      EXPECT_TRUE(std::all_of(block, block + bytes, [](unsigned char b) { return b == 0; }))
          << bytes << " round " << round;
      std::fill(block, block + bytes, static_cast<unsigned char>(0xA5));
      platform::FreeUntouched(block, bytes);
    }
  }
  platform::FreeUntouched(nullptr, 65536);  // does nothing

  // The typed form: a table of floats that reads 0.0 everywhere.
  const platform::UntouchedArray<float> table = platform::MakeUntouchedArray<float>(40000);
  EXPECT_EQ(ResidentPages(table.get(), 40000 * sizeof(float)), 0);
  EXPECT_TRUE(std::all_of(table.get(), table.get() + 40000, [](float v) { return v == 0.0f; }));
}

}  // namespace
