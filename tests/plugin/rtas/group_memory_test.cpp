// The RTAS entry without memory for its group answers -7003. This program replaces the global
// allocation functions so that the group's allocation can be made to fail.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "plugin/rtas/plugin_group.h"
#include "plugin/rtas/plugin_info.h"

namespace {
std::atomic<bool> g_failNothrow{false};
void* Allocate(std::size_t size) { return std::malloc(size == 0 ? 1 : size); }
}  // namespace

void* operator new(std::size_t size) {
  if (void* p = Allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return g_failNothrow.load() ? nullptr : Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

TEST(RtasGroupMemory, NoGroupWithoutMemory) {
  rtas::StoreRtasPluginInfo("Tevrand", "Velmorin", 1, 2, 1);
  g_failNothrow = true;
  const int16_t result = NewPlugIn(0);
  g_failNothrow = false;
  EXPECT_EQ(result, -7003);
  EXPECT_EQ(rtas::GetPluginGroup(), nullptr);
  EXPECT_EQ(NewPlugIn(0), 0);
  rtas::DestroyGroup();
  rtas::FreeRtasPluginInfo();
}

}  // namespace
