// Rendering a prepared node allocates nothing: this program replaces the global allocation
// functions with counting ones and renders many blocks after a warm-up.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "dsp/engine/VDSPSilence.h"
#include "dsp/engine/gain_test_node.h"
#include "dsp/engine/node_test_support.h"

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
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size, 0);
}
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return Allocate(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return Allocate(size, static_cast<std::size_t>(a));
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(p);
}

namespace VDSP {
namespace {

TEST(NodeRealtime, RenderingPreparedVoicesAllocatesNothing) {
  nodetest::SharedBuffersScope buffers;
  auto context = nodetest::MakeContext(8, 64);
  auto* poly = new VTestGain();
  auto* mono = new VTestGain();
  mono->SetPoly(false);
  const int64_t start = g_allocations.load();
  poly->Prepare(context.get());
  ASSERT_GT(g_allocations.load(), start) << "the counter sees the voices being built";
  mono->Prepare(context.get());
  const int32_t voices[] = {0, 1, 2, 3, 4, 5, 6, 7};
  const VDSPVoiceList list{voices, 8};
  for (int32_t i = 0; i < 16; ++i) poly->Process(context.get(), list);

  const int64_t before = g_allocations.load();
  for (int32_t block = 0; block < 1000; ++block) {
    poly->GetControlIn(VTestGain::kGain)->SetValue(static_cast<float>(block % 7) * 0.25f);
    poly->Process(context.get(), list);
    mono->Process(context.get(), list);
  }
  EXPECT_EQ(g_allocations.load() - before, 0);
  poly->Release();
  mono->Release();
}

}  // namespace
}  // namespace VDSP
