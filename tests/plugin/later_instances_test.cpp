// Instances opened after the first one in a process are built from the machine the first one
// read rather than by reading its file again: for every factory preset, an instance built so
// gives the same chunks and renders the same samples, bit for bit, as an instance that read the
// machine afresh, while that one stays open; and a machine file changed on disk is read again.
// Driven through the plug-in's entry and dispatcher, as a host drives it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "dsp/machine/graph_root.h"
#include "dsp/machine/machine_cache.h"
#include "dsp/modules/inout/boundary.h"
#include "foundation/core/object.h"
#include "foundation/core/xml_file.h"
#include "platform/random.h"
#include "plugin/instrument_fixture.h"
#include "plugin/synth_info.h"
#include "plugin/vst/aeffect.h"
#include "tools/vsthost/vst_host.h"

namespace VPlugin {
namespace {

namespace fs = std::filesystem;

constexpr float kRate = 44100.0f;
constexpr int32_t kBlock = 512;
constexpr int32_t kBlocks = 48;  // about 0.56 s

intptr_t Dispatch(vst::AEffect* effect, int32_t opcode, int32_t index = 0, intptr_t value = 0,
                  void* ptr = nullptr, float opt = 0.0f) {
  return effect->dispatcher(effect, opcode, index, value, ptr, opt);
}

std::vector<char> ReadBytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// What a host keeps of an instance and hears from it.
struct Heard {
  std::vector<char> program;   // the program chunk after the preset was given
  std::vector<char> bank;      // the bank chunk then
  std::vector<float> samples;  // both channels, block after block
};

std::vector<char> Chunk(vst::AEffect* effect, int32_t isProgram) {
  void* data = nullptr;
  const intptr_t size = Dispatch(effect, vst::effGetChunk, isProgram, 0, &data);
  if (size <= 0 || data == nullptr) return {};
  const char* bytes = static_cast<const char*>(data);
  return {bytes, bytes + size};
}

// A new instance, started at 44.1 kHz in blocks of 512 with the preset as its program chunk, as
// a host restoring a session starts it. The seeds its making takes are the same sequence each
// time, so that noise and drift render alike in every instance.
vst::AEffect* Open(const std::vector<char>& preset) {
  platform::rng::RestartSeeds(1);
  vst::AEffect* effect = CreatePluginInstance(&plugintest::VersionHost, 2400);
  if (effect == nullptr) return nullptr;
  Dispatch(effect, vst::effOpen);
  Dispatch(effect, vst::effSetSampleRate, 0, 0, nullptr, kRate);
  Dispatch(effect, vst::effSetBlockSize, 0, kBlock);
  std::vector<char> bytes = preset;
  EXPECT_NE(
      Dispatch(effect, vst::effSetChunk, 1, static_cast<intptr_t>(bytes.size()), bytes.data()), 0);
  Dispatch(effect, vst::effMainsChanged, 0, 1);
  return effect;
}

// The chunks, then a chord with the mod wheel and the bend moved while it sounds, released
// half way.
Heard Play(vst::AEffect* effect) {
  Heard heard;
  heard.program = Chunk(effect, 1);
  heard.bank = Chunk(effect, 0);
  platform::rng::RestartSeeds(2);
  struct Timed {
    int32_t block;
    int32_t frame;
    uint8_t bytes[3];
  };
  const Timed timed[] = {
      {0, 0, {0x90, 48, 100}},   {0, 0, {0x90, 55, 90}},  {0, 17, {0x90, 60, 80}},
      {0, 301, {0x90, 64, 110}}, {6, 40, {0xB0, 1, 100}}, {10, 3, {0xE0, 0, 96}},
      {24, 0, {0x80, 48, 0}},    {24, 0, {0x80, 55, 0}},  {24, 9, {0x80, 60, 0}},
      {24, 99, {0x80, 64, 0}},
  };
  std::vector<float> left(kBlock), right(kBlock);
  float* outputs[] = {left.data(), right.data()};
  for (int32_t block = 0; block < kBlocks; ++block) {
    std::vector<vst::VstMidiEvent> records;
    for (const Timed& event : timed) {
      if (event.block != block) continue;
      records.push_back(
          plugintest::MidiEvent(event.frame, event.bytes[0], event.bytes[1], event.bytes[2]));
    }
    // The list stays valid until the block that plays it has returned, as a host keeps it.
    std::vector<char> storage(sizeof(vst::VstEvents) + records.size() * sizeof(vst::VstEvent*));
    if (!records.empty()) {
      auto* list = reinterpret_cast<vst::VstEvents*>(storage.data());
      list->numEvents = static_cast<int32_t>(records.size());
      list->reserved = 0;
      for (size_t i = 0; i < records.size(); ++i) {
        list->events[i] = reinterpret_cast<vst::VstEvent*>(&records[i]);
      }
      Dispatch(effect, vst::effProcessEvents, 0, 0, list);
    }
    effect->processReplacing(effect, nullptr, outputs, kBlock);
    heard.samples.insert(heard.samples.end(), left.begin(), left.end());
    heard.samples.insert(heard.samples.end(), right.begin(), right.end());
  }
  return heard;
}

void Close(vst::AEffect* effect) {
  if (effect != nullptr) Dispatch(effect, vst::effClose);
}

// The first sample at which two renders differ, or -1.
int64_t FirstDifference(const std::vector<float>& a, const std::vector<float>& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    if (std::bit_cast<uint32_t>(a[i]) != std::bit_cast<uint32_t>(b[i])) {
      return static_cast<int64_t>(i);
    }
  }
  return a.size() == b.size() ? -1 : static_cast<int64_t>(n);
}

class LaterInstances : public plugintest::InstrumentFixture {
 protected:
  void SetUp() override {
    InstrumentFixture::SetUp();
    LayOutData();
  }
  void TearDown() override { platform::rng::UseClockSeeds(); }

  fs::path Machine() const { return Data() / "Resources" / "Velmorin.qor"; }

  // The machine file as if written again at `seconds` past the epoch, long ago: the next
  // instance must notice it from its time alone.
  void TouchMachine(int64_t seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, Machine().c_str(), times, 0), 0);
  }

  std::vector<fs::path> Presets() const {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(Data() / "Presets")) {
      if (strcasecmp(entry.path().extension().c_str(), ".preset") == 0) {
        files.push_back(entry.path());
      }
    }
    std::sort(files.begin(), files.end());
    return files;
  }
};

// For each factory preset: an instance that reads the machine afresh (its file has just
// changed), played and kept open, then an instance made from the machine it read; both give
// the preset as a host does and play the same events.
TEST_F(LaterInstances, AreBuiltFromTheFirstAndSoundAndSaveAsAFreshOne) {
  const std::vector<fs::path> presets = Presets();
  ASSERT_FALSE(presets.empty());
  VDSP::VMachineDefinitionCache& machines = VDSP::VMachineDefinitionCache::Process();
  int64_t time = 1000000000;
  for (const fs::path& preset : presets) {
    SCOPED_TRACE(preset.filename().string());
    const std::vector<char> bytes = ReadBytes(preset);
    TouchMachine(time += 10);
    const int64_t builds = machines.BuildCount();
    vst::AEffect* fresh = Open(bytes);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(machines.BuildCount(), builds + 1) << "the first instance reads the machine";
    const Heard first = Play(fresh);
    vst::AEffect* later = Open(bytes);
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(machines.BuildCount(), builds + 1) << "a later instance reads nothing";
    const Heard second = Play(later);
    Close(later);
    Close(fresh);
    EXPECT_FALSE(first.program.empty());
    EXPECT_EQ(first.program, second.program);
    EXPECT_EQ(first.bank, second.bank);
    ASSERT_EQ(first.samples.size(), second.samples.size());
    EXPECT_EQ(FirstDifference(first.samples, second.samples), -1);
    EXPECT_GT(*std::max_element(first.samples.begin(), first.samples.end()), 1e-3f);
  }
}

// A machine file written again is read again: the next instance plays the new machine, with
// its parameters.
TEST_F(LaterInstances, ReadTheMachineAgainWhenItsFileChanged) {
  vst::AEffect* first = CreatePluginInstance(&plugintest::VersionHost, 2400);
  ASSERT_NE(first, nullptr);
  EXPECT_GT(first->numParams, 1);
  Close(first);
  // A machine of one parameter in its place.
  VFoundation::VObjectRef<VDSP::VDSPGraphRoot> root;
  root.Attach(new VDSP::VDSPGraphRoot());
  auto* only = new VDSP::VControlInPort();
  only->SetDisplayName("Only");
  only->SetDisplayIdentifier("1");
  root->GetGraph()->AddDSPNode(only);
  only->Release();
  VFoundation::VXMLFile file;
  ASSERT_TRUE(file.OpenForWriting(Machine().c_str(), "root"));
  ASSERT_TRUE(file.SerializeNamedObject("QOR_Machine", root.Get()));
  ASSERT_TRUE(file.Close());
  const int64_t builds = VDSP::VMachineDefinitionCache::Process().BuildCount();
  vst::AEffect* again = CreatePluginInstance(&plugintest::VersionHost, 2400);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(VDSP::VMachineDefinitionCache::Process().BuildCount(), builds + 1);
  EXPECT_EQ(again->numParams, 1);
  Close(again);
}

// The plug-in file's last instances closed, a process that made a later instance from the
// machine the first one read ends cleanly: the library's shut-down at the process's end
// releases that machine after its own objects are gone.
TEST(LaterInstancesOfThePluginFile, LeaveAProcessThatEndsCleanly) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::string error;
    std::vector<std::unique_ptr<vsthost::VstHost>> hosts;
    for (int32_t i = 0; i < 2; ++i) {
      hosts.push_back(vsthost::VstHost::Load(VELMORIN_PLUGIN, &error));
      if (!hosts.back()) _exit(3);
      hosts.back()->Start(kRate, kBlock);
      std::vector<float> left(kBlock), right(kBlock);
      float* outputs[] = {left.data(), right.data()};
      hosts.back()->ProcessReplacing(nullptr, outputs, kBlock);
    }
    hosts.clear();
    std::exit(0);  // the exit handlers run
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace VPlugin
