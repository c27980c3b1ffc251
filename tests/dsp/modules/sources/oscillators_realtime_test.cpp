// Rendering the oscillator modules allocates nothing, in every mode and with modulation on or
// off: this program replaces the global allocation functions with counting ones.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "dsp/engine/VDSPPortControlIn.h"
#include "dsp/engine/VDSPSilence.h"
#include "dsp/engine/VDSPTables.h"
#include "dsp/engine/node_test_support.h"
#include "dsp/modules/sources/oscillators.h"

namespace {
// Atomic so that allocations from several threads are all counted; relaxed order is enough because
// only the total matters.
std::atomic<int64_t> g_allocations{0};

// Shared by the replaced forms of operator new. It returns null on failure and leaves it to the
// caller to throw or pass the null on. Direct calls to malloc do not come through here and are not
// counted.
void* Allocate(std::size_t size, std::size_t alignment) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null, which the callers would take for a failure.
  if (size == 0) size = 1;
  if (alignment <= alignof(std::max_align_t)) return std::malloc(size);
  // aligned_alloc wants a size that is a multiple of the alignment: 100 bytes at 64 become 163 /
  // 64 * 64 = 128.
  const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
  return std::aligned_alloc(alignment, rounded);
}
}  // namespace

void* operator new(std::size_t size) {
  if (void* p = Allocate(size, 0)) return p;
  throw std::bad_alloc();
}
// Forwards to the single-object form, which counts, so an array allocation is counted once.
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
// Both malloc and aligned_alloc memory is returned with free, so the sized, aligned and nothrow
// forms below can all do the same. They must be replaced together with operator new to keep each
// pair matched.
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

// Renders every mode of the module on 8 voices, unmodulated and modulated, after a warm-up
// block per mode; answers the allocations counted while rendering.
template <class Module>
int64_t AllocationsWhileRendering(int32_t modeInput, int32_t modes, int32_t pmInput) {
  auto context = nodetest::MakeContext(8, 64);
  context->referenceFrequency = 261.63f;
  auto* node = new Module();
  node->Prepare(context.get());
  const int32_t voices[] = {0, 1, 2, 3, 4, 5, 6, 7};
  const VDSPVoiceList list{voices, 8};
  // Runs before the first reading of the counter, so whatever construction, Prepare or the very
  // first block allocates stays out of the result.
  node->Process(context.get(), list);
  int64_t counted = 0;
  for (int32_t mode = 0; mode < modes; ++mode) {
    // A negative index stands for a module without a mode input; the caller then passes one mode,
    // so the loop runs once.
    if (modeInput >= 0) node->GetControlIn(modeInput)->SetValue(static_cast<float>(mode));
    for (const float depth : {0.0f, 0.5f}) {
      node->GetControlIn(pmInput)->SetValue(depth);
      // Read after the mode and depth are set, so only the 50 blocks below, with their control
      // changes, fall between the two readings.
      const int64_t before = g_allocations.load();
      for (int32_t block = 0; block < 50; ++block) {
        // Relies on the input after `pmInput` being a valid control. Its value cycles through 0,
        // 0.01, 0.02, 0.03 and 0.04, so it changes before each block.
        node->GetControlIn(pmInput + 1)->SetValue(0.01f * static_cast<float>(block % 5));
        node->Process(context.get(), list);
      }
      // Only the difference is added, so allocations made elsewhere in the program, such as by the
      // test framework, do not enter.
      counted += g_allocations.load() - before;
    }
  }
  node->Release();
  return counted;
}

TEST(OscillatorsRealtime, RenderingAllocatesNothing) {
  nodetest::SharedBuffersScope buffers;
  // The tables are built before any module is made, outside the counted stretches.
  InitSharedTables();
  EXPECT_EQ((AllocationsWhileRendering<VOscFM>(VOscFM::kMode, VOscFM::kModeCount, VOscFM::kPM)),
            0);
  EXPECT_EQ((AllocationsWhileRendering<VOscFMSync>(VOscFMSync::kMode, VOscFMSync::kModeCount,
                                                   VOscFMSync::kPM)),
            0);
  // These two modules are called without a mode input, hence -1 and a single pass at both depths.
  EXPECT_EQ((AllocationsWhileRendering<VOscPhase>(-1, 1, VOscPhase::kPM)), 0);
  EXPECT_EQ((AllocationsWhileRendering<VOscSinCos>(-1, 1, VOscSinCos::kPM)), 0);
}

}  // namespace
}  // namespace VDSP
