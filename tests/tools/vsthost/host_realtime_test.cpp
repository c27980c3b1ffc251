// Driving a plug-in block by block through the host allocates nothing, on the host's side
// or the plug-in's: this program replaces the global allocation functions with counting ones
// and exports them, so the loaded plug-in allocates through them too.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "tools/vsthost/VstHost.h"

namespace {
std::atomic<int64_t> g_allocations{0};

void* Allocate(std::size_t size, std::size_t alignment) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (size == 0) size = 1;
  if (alignment <= alignof(std::max_align_t)) return std::malloc(size);
  const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
  return std::aligned_alloc(alignment, rounded);
}
}  // namespace

void* operator new(std::size_t size) {
  if (void* p = Allocate(size, 0)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, std::align_val_t a) {
  if (void* p = Allocate(size, static_cast<std::size_t>(a))) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t a) { return operator new(size, a); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size, 0); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size, 0); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace {

TEST(VstHostRealtime, BlocksAllocateNothingWhileThePluginsAllocationsAreSeen) {
  std::string error;
  std::unique_ptr<vsthost::VstHost> host = vsthost::VstHost::Load(VELMORIN_TEST_PLUGIN, &error);
  ASSERT_TRUE(host) << error;
  host->Start(44100.0f, 64);
  host->SetTransport(128.0, true);

  // The counter sees what the plug-in allocates.
  const int64_t beforeProbe = g_allocations.load();
  EXPECT_EQ(host->Dispatch(vst::effVendorSpecific, vst::FourCharCode('a', 'l', 'l', 'c')), 1);
  EXPECT_GT(g_allocations.load(), beforeProbe);

  float left[64], right[64];
  float* outputs[] = {left, right};
  const vsthost::MidiEvent notes[] = {{3, 0x90, 60, 100}, {40, 0x80, 60, 0}};
  const int64_t before = g_allocations.load();
  for (int block = 0; block < 500; ++block) {
    host->SendEvents(notes, 2);
    host->SetParameter(0, static_cast<float>(block % 10) / 10.0f);
    host->ProcessReplacing(nullptr, outputs, 64);
  }
  EXPECT_EQ(g_allocations.load(), before);
  EXPECT_EQ(host->TimeInfoRequests(), 500);
}

}  // namespace
