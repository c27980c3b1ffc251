// Loads of chunks against the host's other threads, through the plug-in's entry as a host calls
// it: a chunk got while another thread loads chunks is always the chunk of one whole state,
// whether a host thread gets it or the audio thread does (a host saving its project from the
// answer to the audio thread's time request); the bytes handed to a thread stay whole while
// other threads get chunks, and the buffers of threads that ended are given back; and a load
// costs blocks rendered back to back (an offline bounce) its one hold of the engine, not a wait
// for the engine per value it stages.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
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

// Two host threads get chunks again and again while a third loads the two presets in turn (400
// loads), one the program (a preset browser), the other the bank (an autosave), each reading the
// bytes it was handed a few milliseconds after it got them, while the other gets its own: every
// chunk read is the document of one of the two presets as loaded, bit for bit.
TEST_F(Loads, TwoGettersEachReadAWholeChunkOfTheirOwnWhileLoadsRun) {
  // whole[kind][preset], kind 1 the program, 0 the bank.
  std::string whole[2][2];
  for (size_t k = 0; k < 2; ++k) {
    ASSERT_TRUE(Load(k));
    for (int32_t isPreset = 0; isPreset < 2; ++isPreset) {
      void* bytes = nullptr;
      const auto size = m_effect->dispatcher(m_effect, vst::effGetChunk, isPreset, 0, &bytes, 0.0f);
      ASSERT_GT(size, 0);
      whole[isPreset][k].assign(static_cast<const char*>(bytes), static_cast<size_t>(size));
    }
  }
  ASSERT_NE(whole[1][0], whole[1][1]);
  constexpr int32_t kLoads = 400;
  std::atomic<bool> done{false};
  std::thread loader([&] {
    for (int32_t k = 0; k < kLoads; ++k) EXPECT_TRUE(Load(static_cast<size_t>(k))) << k;
    done = true;
  });
  struct Counts {
    int64_t got = 0;
    int64_t mixed = 0;
  };
  const auto getter = [&](int32_t isPreset, Counts* counts) {
    for (int64_t round = 0; !done.load(); ++round) {
      void* bytes = nullptr;
      const auto size = m_effect->dispatcher(m_effect, vst::effGetChunk, isPreset, 0, &bytes, 0.0f);
      if (size <= 0 || bytes == nullptr) continue;
      // Read after a pause of up to 12 ms, as a host writes its project out: the other getter
      // gets its own chunk meanwhile.
      std::this_thread::sleep_for(std::chrono::milliseconds(round % 5 * 3));
      const std::string read(static_cast<const char*>(bytes), static_cast<size_t>(size));
      ++counts->got;
      if (read != whole[isPreset][0] && read != whole[isPreset][1]) ++counts->mixed;
    }
  };
  Counts programs;
  Counts banks;
  std::thread bankGetter(getter, 0, &banks);
  getter(1, &programs);
  bankGetter.join();
  loader.join();
  std::printf("%lld programs and %lld banks got during %d loads, %lld and %lld of no whole state\n",
              static_cast<long long>(programs.got), static_cast<long long>(banks.got), kLoads,
              static_cast<long long>(programs.mixed), static_cast<long long>(banks.mixed));
  EXPECT_GT(programs.got, 20);
  EXPECT_GT(banks.got, 20);
  EXPECT_EQ(programs.mixed, 0);
  EXPECT_EQ(banks.mixed, 0);
}

// A host thread closes the instrument (effClose) while another thread's setChunk loads a chunk
// into it, in 20 rounds, each with an instrument of its own: the close ends the instrument, which
// goes only once the load has ended, so that nothing the load uses (the machine, the instrument's
// marks) is freed under it. Under ThreadSanitizer no race is reported.
TEST_F(Loads, AnInstrumentClosedBesideALoadGoesOnlyOnceTheLoadHasEnded) {
  constexpr int32_t kRounds = 20;
  int32_t beside = 0;
  double longestMs = 0.0;
  for (int32_t round = 0; round < kRounds; ++round) {
    auto* synth = new Velmorin(&SavingHost);
    vst::AEffect* effect = synth->getAeffect();
    effect->dispatcher(effect, vst::effSetSampleRate, 0, 0, nullptr, 44100.0f);
    effect->dispatcher(effect, vst::effSetBlockSize, 0, kFrames, nullptr, 0.0f);
    effect->dispatcher(effect, vst::effMainsChanged, 0, 1, nullptr, 0.0f);
    std::string& preset = m_presets[static_cast<size_t>(round) % m_presets.size()];
    std::atomic<bool> loaded{false};
    std::thread loader([&] {
      effect->dispatcher(effect, vst::effSetChunk, 1, static_cast<intptr_t>(preset.size()),
                         preset.data(), 0.0f);
      loaded = true;
    });
    // The close comes once the load holds the instrument's state (the set-up lock, tried from
    // this thread, is taken), or after it when it was too quick to be seen.
    bool held = false;
    while (!held && !loaded.load()) {
      auto& setup = synth->GetEngine().GetSetupLock();
      held = !setup.try_lock();
      if (!held) setup.unlock();
    }
    const auto start = Clock::now();
    effect->dispatcher(effect, vst::effClose, 0, 0, nullptr, 0.0f);
    longestMs = std::max(longestMs, Milliseconds(Clock::now() - start));
    loader.join();
    if (held) ++beside;
  }
  std::printf("%d of %d closes beside a load; the longest took %.1f ms\n", beside, kRounds,
              longestMs);
  EXPECT_GT(beside, kRounds / 2);
}

// An instrument without its machine, which holds the program the host gave and hands back that
// program or a bank of it: a chunk that costs little to make, for many threads.
class ChunkGetters : public plugintest::InstrumentFixture {
 protected:
  void SetUp() override {
    InstrumentFixture::SetUp();
    m_synth = std::make_unique<Velmorin>(&plugintest::VersionHost);
    m_effect = m_synth->getAeffect();
    std::string program =
        "<root ProductName=\"Velmorin\">\n"
        "    <SynthPreset name=\"Worker\" version=\"101\">\n"
        "        <VObjectArray name=\"params\" count=\"2\">\n"
        "            <SynthParamTuple name=\"VoiceCount\" val=\"8\" />\n"
        "            <SynthParamTuple name=\"UnisonCount\" val=\"1\" />\n"
        "        </VObjectArray>\n"
        "    </SynthPreset>\n"
        "</root>\n";
    ASSERT_EQ(m_effect->dispatcher(m_effect, vst::effSetChunk, 1,
                                   static_cast<intptr_t>(program.size()), program.data(), 0.0f),
              1);
  }

  std::unique_ptr<Velmorin> m_synth;
  vst::AEffect* m_effect = nullptr;
};

// 1,000 short-lived threads, each getting a program or a bank chunk in turn and reading it once
// the next thread has got its own, as a host's worker threads come and go: each reads the
// document it asked for, and the instrument keeps no more buffers than the threads that still
// run (and one to use again).
TEST_F(ChunkGetters, EachOfAThousandShortLivedThreadsReadsItsOwnChunkAndLeavesNoBuffer) {
  std::string documents[2];
  for (int32_t isPreset = 0; isPreset < 2; ++isPreset) {
    void* bytes = nullptr;
    const auto size = m_effect->dispatcher(m_effect, vst::effGetChunk, isPreset, 0, &bytes, 0.0f);
    ASSERT_GT(size, 0);
    documents[isPreset].assign(static_cast<const char*>(bytes), static_cast<size_t>(size));
  }
  ASSERT_NE(documents[0].size(), documents[1].size());
  constexpr int32_t kThreads = 1000;
  std::mutex mutex;
  std::condition_variable changed;
  int32_t gotBy = -1;  // the last thread that got its chunk
  int32_t wrong = 0;
  size_t mostBuffers = 0;
  std::vector<std::thread> threads;
  const auto run = [&](int32_t k) {
    void* bytes = nullptr;
    const int32_t isPreset = k % 2;
    const auto size = m_effect->dispatcher(m_effect, vst::effGetChunk, isPreset, 0, &bytes, 0.0f);
    std::unique_lock<std::mutex> lock(mutex);
    gotBy = k;
    changed.notify_all();
    // The next thread gets its chunk (of the other kind) before this one reads its own.
    changed.wait(lock, [&] { return gotBy > k || k == kThreads - 1; });
    const std::string read =
        size > 0 && bytes != nullptr
            ? std::string(static_cast<const char*>(bytes), static_cast<size_t>(size))
            : std::string();
    if (read != documents[isPreset]) ++wrong;
  };
  for (int32_t k = 0; k < kThreads; ++k) {
    threads.emplace_back(run, k);
    {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return gotBy >= k; });
    }
    mostBuffers = std::max(mostBuffers, m_synth->GetChunkBufferCount());
    // The thread before this one reads its chunk now and ends.
    if (k > 0) threads[static_cast<size_t>(k - 1)].join();
  }
  threads.back().join();
  EXPECT_EQ(wrong, 0) << "chunks read that were not the document their thread asked for";
  // The main thread's buffer, the one of the thread still reading and the new thread's.
  EXPECT_LE(mostBuffers, 3u);
}

// Blocks rendered back to back (a bounce) while loads run: a load waits for the engine once,
// around the whole of its staging and its write, so it takes about as long as a load with no
// block rendering. (A load that waited for the engine once per value it stages, several
// hundred times, lost the race to the next block at each wait, and took tens of times longer.)
TEST_F(Loads, ALoadWaitsForBlocksRenderedBackToBackOnce) {
  constexpr size_t kLoads = 16;
  std::vector<double> alone;
  for (size_t k = 0; k < kLoads; ++k) {
    // Blocks on this thread before each load alone, as between the loads below: a load after
    // blocks rebuilds the voices.
    Block(true);
    Block();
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
