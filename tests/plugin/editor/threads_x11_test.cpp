// The instrument as a strict host runs it, through its AEffect entry, on four threads at once:
// the window thread asks for the editor's size, opens it on an X window of a private server,
// idles it and closes it; another thread sets chunks of the factory presets and gets the chunk
// back every 20 ms (each rebuilding the voices the editor's display draws from); a third writes
// parameters at about 1 kHz (the envelope the display shows among them); and the audio thread
// renders held notes in real time. Run under ThreadSanitizer (make test-tsan) it must report no
// race, under AddressSanitizer no access to freed memory, and every thread gets its work done.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gui/toolkit/ctrl_plot.h"
#include "gui/toolkit/x11_session.h"
#include "plugin/editor/instrument_with_editor.h"
#include "plugin/editor/velmorin_editor.h"
#include "plugin/velmorin.h"
#include "plugin/vst/aeffect.h"

namespace VPlugin {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int32_t kFrames = 256;
constexpr float kRate = 44100.0f;
// Long enough for a hundred loads or more against a thousand idles and blocks (under
// ThreadSanitizer on a busy machine half of that).
constexpr auto kRun = std::chrono::seconds(15);

// One host list of up to eight MIDI events, laid out as a host lays a VstEvents block out.
struct HostList {
  int32_t numEvents = 0;
  intptr_t reserved = 0;
  vst::VstEvent* events[8] = {};
  vst::VstMidiEvent records[8] = {};

  void Add(uint8_t status, uint8_t data1, uint8_t data2) {
    records[numEvents] = plugintest::MidiEvent(0, status, data1, data2);
    events[numEvents] = reinterpret_cast<vst::VstEvent*>(&records[numEvents]);
    ++numEvents;
  }
};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class EditorThreads : public editortest::InstrumentWithEditor {
 protected:
  void SetUp() override {
    InstrumentWithEditor::SetUp();
    // The window is the point of the test: no server fails it.
    ASSERT_TRUE(toolkittest::XvfbSession::Start()) << "no X server could be started";
    for (const auto& entry : fs::directory_iterator(Data() / "Presets")) {
      if (entry.path().extension() == ".preset") m_presets.push_back(ReadFile(entry.path()));
    }
    ASSERT_GE(m_presets.size(), 2u) << "the factory presets are laid out";
    m_synth = std::make_unique<Velmorin>(&plugintest::VersionHost);
    m_effect = m_synth->getAeffect();
    ASSERT_NE(m_effect->flags & vst::kEffFlagsHasEditor, 0);
    m_effect->dispatcher(m_effect, vst::effSetSampleRate, 0, 0, nullptr, kRate);
    m_effect->dispatcher(m_effect, vst::effSetBlockSize, 0, kFrames, nullptr, 0.0f);
    m_effect->dispatcher(m_effect, vst::effMainsChanged, 0, 1, nullptr, 0.0f);
  }

  intptr_t Dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr) {
    return m_effect->dispatcher(m_effect, opcode, index, value, ptr, 0.0f);
  }

  std::vector<std::string> m_presets;
  vst::AEffect* m_effect = nullptr;
};

TEST_F(EditorThreads, LoadsParametersAndBlocksRunWhileTheEditorIdlesOnItsWindow) {
  toolkittest::HostConnection host;
  ASSERT_TRUE(host.IsOpen());
  const xcb_window_t parent = host.CreateParent(0, 0, 1200, 800);
  std::atomic<bool> stop{false};
  std::atomic<bool> opened{false};
  std::atomic<int64_t> idles{0}, loads{0}, refused{0}, gets{0}, writes{0};

  std::thread window([&] {
    vst::ERect* rect = nullptr;
    EXPECT_EQ(Dispatch(vst::effEditGetRect, 0, 0, &rect), 1);
    const bool open = Dispatch(vst::effEditOpen, 0, 0,
                               reinterpret_cast<void*>(static_cast<uintptr_t>(parent))) == 1;
    EXPECT_TRUE(open) << "the editor opens on the host's window";
    opened = open;
    while (!stop.load()) {
      Dispatch(vst::effEditIdle);
      ++idles;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Dispatch(vst::effEditClose);
  });
  std::thread chunks([&] {
    for (size_t k = 0; !stop.load(); ++k) {
      std::string& preset = m_presets[k % m_presets.size()];
      if (Dispatch(vst::effSetChunk, 1, static_cast<intptr_t>(preset.size()), preset.data()) == 1) {
        ++loads;
      } else {
        ++refused;
      }
      void* chunk = nullptr;
      if (Dispatch(vst::effGetChunk, 1, 0, &chunk) > 0 && chunk != nullptr) ++gets;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  std::thread automation([&] {
    std::vector<int32_t> parameters;
    for (const char* name : {"Attack", "Decay", "Sustain", "Release", "Cutoff", "LFO Rate"}) {
      const int32_t i = m_synth->FindParameter(name);
      EXPECT_GE(i, 0) << name;
      if (i >= 0) parameters.push_back(i);
    }
    if (parameters.empty()) return;
    for (int64_t k = 0; !stop.load(); ++k) {
      const float value = static_cast<float>((k * 37) % 101) / 100.0f;
      m_effect->setParameter(m_effect, parameters[static_cast<size_t>(k) % parameters.size()],
                             value);
      ++writes;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });

  // The audio thread: blocks at the rate they would come, a chord held again now and then
  // (a load starts every voice anew). As a device's callback does, a block that ran past its
  // period (as a sanitizer makes it) is followed by a wait for the device, not by the next
  // block at once: a thread that rendered back to back would hold the engine all the time,
  // as no host's audio thread does.
  std::vector<float> left(kFrames), right(kFrames);
  float* outputs[] = {left.data(), right.data()};
  const auto start = Clock::now();
  const auto period = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(static_cast<double>(kFrames) / kRate));
  int64_t blocks = 0;
  for (auto due = start + period; Clock::now() - start < kRun; due += period, ++blocks) {
    HostList list;
    if (blocks % 100 == 0) {
      for (uint8_t key : {60, 64, 67}) list.Add(0x90, key, 100);
      Dispatch(vst::effProcessEvents, 0, 0, &list);
    }
    m_effect->processReplacing(m_effect, nullptr, outputs, kFrames);
    due = std::max(due, Clock::now() + period / 4);
    std::this_thread::sleep_until(due);
  }
  stop = true;
  window.join();
  chunks.join();
  automation.join();
  host.Destroy(parent);

  std::printf("%lld blocks, %lld idles, %lld loads, %lld parameter writes\n",
              static_cast<long long>(blocks), static_cast<long long>(idles.load()),
              static_cast<long long>(loads.load()), static_cast<long long>(writes.load()));
  ASSERT_TRUE(opened.load());
  // In real time 2,584 blocks; a sanitizer on a busy machine renders a block in up to 20 ms.
  EXPECT_GT(blocks, 300);
  EXPECT_GT(idles.load(), 100);
  EXPECT_GT(loads.load(), 20);
  EXPECT_EQ(refused.load(), 0);
  EXPECT_EQ(gets.load(), loads.load());
  EXPECT_GT(writes.load(), 1000);
  // The display kept drawing its curve meanwhile.
  auto* editor = dynamic_cast<VelmorinEditor*>(m_synth->getEditor());
  ASSERT_NE(editor, nullptr);
  ASSERT_NE(editor->GetVisualiser(), nullptr);
  EXPECT_EQ(editor->GetVisualiser()->GetSeriesCount(), 1);
}

}  // namespace
}  // namespace VPlugin
