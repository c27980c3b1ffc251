// Loads of chunks against the host's other threads, through the plug-in's entry as a host calls
// it: a chunk got while another thread loads chunks is always the chunk of one whole state,
// whether a host thread gets it or the audio thread does (a host saving its project from the
// answer to the audio thread's time request); and a load costs blocks rendered back to back (an
// offline bounce) its one hold of the engine, not a wait for the engine per value it stages.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "plugin/instrument_fixture.h"
#include "plugin/velmorin.h"
#include "plugin/vst/aeffect.h"

namespace VPlugin {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int32_t kFrames = 256;

// The audio thread's time request: while g_saving is set, the host answers it by getting the
// program chunk first (its autosave), comparing it with the whole states it may be.
std::atomic<bool> g_saving{false};
const std::string* g_whole = nullptr;  // the two whole states' chunks
int64_t g_saved = 0;                   // chunks got in the answer (audio thread)
int64_t g_mixed = 0;                   // of them, chunks of no whole state

bool IsWhole(const std::string& chunk) { return chunk == g_whole[0] || chunk == g_whole[1]; }

std::string ChunkOf(vst::AEffect* effect) {
  void* bytes = nullptr;
  const auto size = effect->dispatcher(effect, vst::effGetChunk, 1, 0, &bytes, 0.0f);
  return size > 0 && bytes != nullptr
             ? std::string(static_cast<const char*>(bytes), static_cast<size_t>(size))
             : std::string();
}

intptr_t SavingHost(vst::AEffect* effect, int32_t opcode, int32_t, intptr_t, void*, float) {
  if (opcode == vst::audioMasterVersion) return 2400;
  if (opcode == vst::audioMasterGetTime && g_saving.load()) {
    ++g_saved;
    if (!IsWhole(ChunkOf(effect))) ++g_mixed;
  }
  return 0;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

double Milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0.0 : values[values.size() / 2];
}

class Loads : public plugintest::InstrumentFixture {
 protected:
  void SetUp() override {
    InstrumentFixture::SetUp();
    LayOutData();
    // Two factory presets of different voice counts: a load of either rebuilds the voices.
    for (const char* name : {"01 Poly Saw Pad.preset", "11 Acid Bass.preset"}) {
      m_presets.push_back(ReadFile(Data() / "Presets" / name));
      ASSERT_FALSE(m_presets.back().empty()) << name;
    }
    m_synth = std::make_unique<Velmorin>(&SavingHost);
    m_effect = m_synth->getAeffect();
    m_effect->dispatcher(m_effect, vst::effSetSampleRate, 0, 0, nullptr, 44100.0f);
    m_effect->dispatcher(m_effect, vst::effSetBlockSize, 0, kFrames, nullptr, 0.0f);
    m_effect->dispatcher(m_effect, vst::effMainsChanged, 0, 1, nullptr, 0.0f);
  }
  void TearDown() override { g_saving = false; }

  bool Load(size_t k) {
    std::string& preset = m_presets[k % m_presets.size()];
    return m_effect->dispatcher(m_effect, vst::effSetChunk, 1, static_cast<intptr_t>(preset.size()),
                                preset.data(), 0.0f) == 1;
  }

  // One block; with `chord` a C major chord held from its start.
  void Block(bool chord = false) {
    struct {
      int32_t numEvents = 0;
      intptr_t reserved = 0;
      vst::VstEvent* events[3] = {};
    } list;
    vst::VstMidiEvent notes[3];
    if (chord) {
      for (uint8_t key : {60, 64, 67}) {
        notes[list.numEvents] = plugintest::MidiEvent(0, 0x90, key, 100);
        list.events[list.numEvents] = reinterpret_cast<vst::VstEvent*>(&notes[list.numEvents]);
        ++list.numEvents;
      }
      m_effect->dispatcher(m_effect, vst::effProcessEvents, 0, 0, &list, 0.0f);
    }
    float* outputs[] = {m_left.data(), m_right.data()};
    m_effect->processReplacing(m_effect, nullptr, outputs, kFrames);
  }

  std::vector<std::string> m_presets;
  std::unique_ptr<Velmorin> m_synth;
  vst::AEffect* m_effect = nullptr;
  std::vector<float> m_left = std::vector<float>(kFrames);
  std::vector<float> m_right = std::vector<float>(kFrames);
};

// One thread loads the two presets in turn, 400 loads, while the chunk is got again and again:
// by a host thread, and by the audio thread in the host's answer to its time request while it
// renders. Every chunk got is the chunk of one of the two presets as loaded, bit for bit.
TEST_F(Loads, EveryChunkGotWhileLoadsRunIsTheChunkOfOneWholeState) {
  std::string whole[2];
  for (size_t k = 0; k < 2; ++k) {
    ASSERT_TRUE(Load(k));
    whole[k] = ChunkOf(m_effect);
  }
  ASSERT_NE(whole[0], whole[1]);
  g_whole = whole;
  constexpr int32_t kLoads = 400;
  for (const bool audioThread : {false, true}) {
    SCOPED_TRACE(audioThread ? "got by the audio thread" : "got by a host thread");
    std::atomic<bool> done{false};
    std::thread loader([&] {
      for (int32_t k = 0; k < kLoads; ++k) EXPECT_TRUE(Load(static_cast<size_t>(k))) << k;
      done = true;
    });
    int64_t got = 0;
    int64_t mixed = 0;
    if (audioThread) {
      g_saved = 0;
      g_mixed = 0;
      g_saving = true;
      while (!done.load()) {
        Block();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      g_saving = false;
      got = g_saved;
      mixed = g_mixed;
    } else {
      // Now and then, as a host saves: a thread that got chunks without a pause would keep the
      // loads waiting.
      for (; !done.load(); ++got) {
        mixed += IsWhole(ChunkOf(m_effect)) ? 0 : 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    loader.join();
    std::printf("%lld chunks got during %d loads, %lld of no whole state\n",
                static_cast<long long>(got), kLoads, static_cast<long long>(mixed));
    EXPECT_GT(got, 20);
    EXPECT_EQ(mixed, 0);
  }
}

// Blocks rendered back to back (a bounce) while loads run: a load waits for the engine once,
// around the whole of its staging and its write, so it takes about as long as a load with no
// block rendering. (A load that waited for the engine once per value it stages, several
// hundred times, lost the race to the next block at each wait, and took tens of times longer.)
TEST_F(Loads, ALoadWaitsForBlocksRenderedBackToBackOnce) {
  constexpr size_t kLoads = 16;
  std::vector<double> alone;
  for (size_t k = 0; k < kLoads; ++k) {
    const auto start = Clock::now();
    ASSERT_TRUE(Load(k));
    alone.push_back(Milliseconds(Clock::now() - start));
  }
  std::atomic<bool> done{false};
  std::atomic<int64_t> loaded{0};
  std::vector<double> rendering;
  std::thread loader([&] {
    for (size_t k = 0; k < kLoads; ++k) {
      const auto start = Clock::now();
      EXPECT_TRUE(Load(k));
      rendering.push_back(Milliseconds(Clock::now() - start));
      ++loaded;
    }
    done = true;
  });
  // The blocks stop after a while at the latest: loads that waited for the engine at every
  // value would take minutes under a sanitizer.
  constexpr auto kLongest = std::chrono::seconds(30);
  const auto start = Clock::now();
  int64_t blocks = 0;
  for (int64_t heard = -1; !done.load() && Clock::now() - start < kLongest; ++blocks) {
    // The chord again after each load, which starts every voice anew.
    const int64_t now = loaded.load();
    Block(now != heard);
    heard = now;
  }
  const int64_t loadedWhileRendering = loaded.load();
  loader.join();
  ASSERT_EQ(loadedWhileRendering, static_cast<int64_t>(kLoads))
      << "loads done in " << kLongest.count() << " s of blocks rendered back to back";
  const double medianAlone = Median(alone);
  const double medianRendering = Median(rendering);
  std::printf(
      "load alone: median %.2f ms; with %lld blocks rendered back to back: median %.2f ms, "
      "longest %.2f ms\n",
      medianAlone, static_cast<long long>(blocks), medianRendering,
      *std::max_element(rendering.begin(), rendering.end()));
  // Loose for a sanitizer's build on a busy machine.
  EXPECT_LE(medianRendering, 3.0 * medianAlone + 50.0);
}

}  // namespace
}  // namespace VPlugin
