// Playing the instrument block by block allocates nothing: notes, controllers through the
// MIDI map, parameter automation and voice stealing. This program replaces the global
// allocation functions with counting ones and exports them, so the loaded plug-in uses them.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "tools/vsthost/vst_host.h"

namespace {

// The plug-in writes its preference files under the special folders: a sandbox for them,
// in place before the first test runs.
const bool kSandboxed = [] {
  const std::string root = ::testing::TempDir() + "velmorin_host_root";
  std::filesystem::create_directories(root);
  return setenv("TEVRAND_ROOT", root.c_str(), 1) == 0;
}();
std::atomic<int64_t> g_allocations{0};

void* Allocate(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size == 0 ? 1 : size);
}
}  // namespace

void* operator new(std::size_t size) {
  if (void* p = Allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
// The aligned forms stay with the run time's own: the sanitizer binds the plug-in's aligned
// allocations to its own functions, and a replacement here would free what it did not make.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

TEST(InstrumentRealtime, PlayingAllocatesNothing) {
  std::string error;
  std::unique_ptr<vsthost::VstHost> host = vsthost::VstHost::Load(VELMORIN_PLUGIN, &error);
  ASSERT_TRUE(host) << error;
  // The counter sees the plug-in: starting at a new rate rebuilds the machine's voices.
  const int64_t atLoad = g_allocations.load();
  host->Start(48000.0f, 256);
  EXPECT_GT(g_allocations.load(), atLoad);
  host->SetTransport(128.0, true);
  std::vector<float> left(256), right(256);
  float* outputs[] = {left.data(), right.data()};
  // A first block brings every lazily made buffer into being.
  host->ProcessReplacing(nullptr, outputs, 256);
  const int64_t before = g_allocations.load();
  for (int block = 0; block < 400; ++block) {
    const auto key = static_cast<uint8_t>(48 + block % 24);
    const vsthost::MidiEvent events[] = {{0, 0x90, key, 100},
                                         {17, 0xB0, 7, static_cast<uint8_t>(block % 128)},
                                         {100, 0x80, static_cast<uint8_t>(key - 1), 0},
                                         {200, 0xE0, 0, 64}};
    host->SendEvents(events, 4);
    host->SetParameter(block % 7, static_cast<float>(block % 10) / 10.0f);
    const int32_t frames = 1 + block % 256;
    host->ProcessReplacing(nullptr, outputs, frames);
  }
  EXPECT_EQ(g_allocations.load(), before);
  host->Close();
}

}  // namespace
