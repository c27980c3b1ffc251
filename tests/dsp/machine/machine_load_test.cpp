// Machines written as files and loaded through the adaptor: notes drive the voices, the
// parameter module is the host parameter, outputs follow the identifier order, and the audio
// does not depend on how the host cuts its blocks; oversampled machines render at the host
// rate.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "dsp/engine/control_in_port_mod.h"
#include "dsp/harness/module_harness.h"
#include "dsp/machine/adaptor.h"
#include "dsp/machine/machine_cache.h"
#include "dsp/machine/machine_test_modules.h"
#include "dsp/modules/inout/midi_in.h"
#include "foundation/core/log.h"
#include "platform/held_lock.h"

namespace VDSP {
namespace {

using VFoundation::VObjectRef;

struct Note {
  int64_t frame;  // position in the stream
  uint8_t status, key, velocity;
};

class MachineLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    XTestOsc::GetClass();
    VMidiIn::GetClass();
    VObjectRef<VDSPGraphRoot> root;
    root.Attach(BuildTestMachine(8));
    m_xml = MachineXML(root.Get());
  }
  // Loads the file into a fresh adaptor prepared for 0 inputs and 2 outputs.
  void Load(VDSPAdaptor& adaptor, const std::string& path) {
    adaptor.Prepare(44100.0f, 120.0f, 4, 4, 64, 0, 0, 2, true);
    adaptor.LoadMachine(path.c_str());
    adaptor.Reset();
    adaptor.CollectPorts();
  }
  // Renders `total` frames in host blocks of `block` frames; notes are queued in the block
  // that holds their frame. Answers [channel][frame].
  static std::vector<std::vector<float>> Render(VDSPAdaptor& adaptor, int64_t total, int32_t block,
                                                const std::vector<Note>& notes) {
    std::vector<std::vector<float>> out(2, std::vector<float>(total, 0.0f));
    for (int64_t pos = 0; pos < total; pos += block) {
      const int32_t n = static_cast<int32_t>(std::min<int64_t>(block, total - pos));
      std::vector<VDSPHostEvent> events;
      for (const Note& note : notes) {
        if (note.frame >= pos && note.frame < pos + n) {
          events.push_back(
              {1, static_cast<int32_t>(note.frame - pos), {note.status, note.key, note.velocity}});
        }
      }
      if (!events.empty())
        adaptor.QueueMidiEvent(events.data(), static_cast<int32_t>(events.size()));
      float* outputs[2] = {out[0].data() + pos, out[1].data() + pos};
      adaptor.Process(nullptr, outputs, n, true);
    }
    return out;
  }
  // The machine's text with the given real-time oversampling shift.
  std::string WithOversampling(int32_t shift) const {
    std::string xml = m_xml;
    const std::string plain = "oversample_realtime=\"0\"";
    const size_t at = xml.find(plain);
    EXPECT_NE(at, std::string::npos);
    if (at == std::string::npos) return xml;
    return xml.replace(at, plain.size(), "oversample_realtime=\"" + std::to_string(shift) + "\"");
  }
  static double Energy(const std::vector<float>& x) {
    double sum = 0.0;
    for (float v : x) sum += static_cast<double>(v) * v;
    return sum;
  }

  harness::SharedBuffersScope m_buffers;
  std::string m_xml;
};

TEST_F(MachineLoadTest, PlainAndTaggedFilesLoadAndPlay) {
  for (const bool tagged : {false, true}) {
    SCOPED_TRACE(tagged);
    const std::string path = WriteMachineFile(tagged ? "m.qor" : "m.xml", m_xml, tagged);
    VDSPAdaptor adaptor;
    Load(adaptor, path);
    ASSERT_TRUE(adaptor.IsPrepared());
    EXPECT_EQ(adaptor.GetVoices(), 8);
    EXPECT_EQ(adaptor.GetControlCount(), 1);
    EXPECT_EQ(adaptor.GetBoundOutputs(), 2);

    // Two held notes: each voice's oscillator reads its own gate and pitch.
    const auto out = Render(adaptor, 4096, 256, {{0, 0x90, 72, 100}, {0, 0x90, 48, 100}});
    VDSPGraphRoot* root = adaptor.GetRoot();
    VDSPGraph::NodeList oscs;
    root->GetGraph()->NodesOfClass(XTestOsc::GetClass(), oscs, false);
    ASSERT_EQ(oscs.Count(), 1);
    VDSPNode* osc = oscs.At(0)->GetDSPNode();
    std::vector<float> pitches;
    for (int32_t v = 0; v < 8; ++v) {
      if (!root->GetMidiRoot()->GetRootVoice(v)->IsGateOn()) continue;
      EXPECT_EQ(*osc->GetVoice(v)->GetControlInput(XTestOsc::kGate), 1.0f);
      pitches.push_back(*osc->GetVoice(v)->GetControlInput(XTestOsc::kPitch));
    }
    std::sort(pitches.begin(), pitches.end());
    ASSERT_EQ(pitches.size(), 2u);
    EXPECT_FLOAT_EQ(pitches[0], -1.0f);
    EXPECT_FLOAT_EQ(pitches[1], 1.0f);

    // The second A-Out in identifier order ("A2") is host output 1; "A1" is output 0.
    EXPECT_EQ(Energy(out[0]), 0.0);
    EXPECT_GT(Energy(out[1]), 100.0);

    // The C-In is the host parameter: the level halves the amplitude squared by four. A value
    // set while the engine is idle survives a rebuild of the ports.
    adaptor.SetParameter(0, 0.25f);
    adaptor.Reset();
    adaptor.CollectPorts();
    EXPECT_FLOAT_EQ(adaptor.GetParameter(0), 0.25f);
    VDSPParameterInfo info;
    info.index = 0;
    adaptor.GetParameterInfo(&info);
    EXPECT_STREQ(info.name, "Level");
    EXPECT_FLOAT_EQ(info.value, 0.25f);
    const auto quieter = Render(adaptor, 4096, 256, {{0, 0x90, 72, 100}, {0, 0x90, 48, 100}});
    EXPECT_NEAR(Energy(quieter[1]) / Energy(out[1]), 0.25, 0.05);
  }
}

// A later load of the same file reads the definition parsed before and plays the same; a file
// rewritten in place with other contents of the same size is read anew.
TEST_F(MachineLoadTest, LaterLoadsReuseTheParsedDefinitionUntilTheFileChanges) {
  VMachineDefinitionCache& cache = VMachineDefinitionCache::Process();
  VObjectRef<VDSPGraphRoot> four;
  four.Attach(BuildTestMachine(4));
  const std::string fourVoices = MachineXML(four.Get());
  ASSERT_EQ(fourVoices.size(), m_xml.size());
  const std::vector<Note> notes = {{0, 0x90, 72, 100}, {0, 0x90, 48, 100}};
  for (const bool tagged : {false, true}) {
    SCOPED_TRACE(tagged);
    cache.Clear();
    const std::string path = WriteMachineFile(tagged ? "shared.qor" : "shared.xml", m_xml, tagged);
    const int64_t parses = cache.BuildCount();
    VDSPAdaptor first;
    Load(first, path);
    VDSPAdaptor later;
    Load(later, path);
    EXPECT_EQ(cache.BuildCount(), parses + 1);
    ASSERT_TRUE(later.IsPrepared());
    EXPECT_EQ(later.GetVoices(), 8);
    EXPECT_EQ(Render(first, 2048, 256, notes), Render(later, 2048, 256, notes));

    WriteMachineFile(tagged ? "shared.qor" : "shared.xml", fourVoices, tagged);
    VDSPAdaptor changed;
    Load(changed, path);
    EXPECT_EQ(cache.BuildCount(), parses + 2);
    EXPECT_EQ(changed.GetVoices(), 4);
    EXPECT_EQ(later.GetVoices(), 8);  // a loaded instance keeps its own machine
  }
  cache.Clear();
}

// Instances loading one definition on several threads at once all get a working machine.
TEST_F(MachineLoadTest, ConcurrentLoadsOfOneDefinitionAllPlay) {
  VMachineDefinitionCache::Process().Clear();
  const std::string path = WriteMachineFile("threads.qor", m_xml, true);
  const std::vector<Note> notes = {{0, 0x90, 60, 100}};
  constexpr int32_t kThreads = 4;
  std::vector<std::vector<std::vector<float>>> outputs(kThreads);
  std::vector<std::thread> threads;
  for (int32_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      VDSPAdaptor adaptor;
      Load(adaptor, path);
      outputs[t] = Render(adaptor, 1024, 256, notes);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int32_t t = 0; t < kThreads; ++t) {
    ASSERT_EQ(outputs[t].size(), 2u) << t;
    EXPECT_GT(Energy(outputs[t][1]), 1.0) << t;
    EXPECT_EQ(outputs[t], outputs[0]) << t;
  }
  VMachineDefinitionCache::Process().Clear();
}

TEST_F(MachineLoadTest, AudioDoesNotDependOnHostBlockSizes) {
  const std::vector<Note> notes = {{10, 0x90, 60, 100},
                                   {700, 0x90, 67, 90},
                                   {1500, 0x80, 60, 0},
                                   {2222, 0xB0, 123, 0},
                                   {2300, 0x90, 64, 127}};
  constexpr int64_t kTotal = 4600;
  for (const int32_t shift : {0, 1, 2}) {
    SCOPED_TRACE(shift);
    const std::string path = WriteMachineFile("blocks.xml", WithOversampling(shift), false);
    VDSPAdaptor reference;
    Load(reference, path);
    const auto expected = Render(reference, kTotal, 64, notes);
    ASSERT_GT(Energy(expected[1]), 10.0);
    // Host blocks of one frame give the resampling stages one sample per call.
    for (const int32_t block : {1, 7, 63, 100, 333, 1024, 4096}) {
      SCOPED_TRACE(block);
      VDSPAdaptor adaptor;
      Load(adaptor, path);
      const auto out = Render(adaptor, kTotal, block, notes);
      for (int64_t i = 0; i < kTotal; ++i) {
        ASSERT_EQ(out[1][i], expected[1][i]) << i;
      }
    }
  }
}

TEST_F(MachineLoadTest, ProcessLevelAndReloading) {
  std::string xml = WithOversampling(0);
  const std::string render = "oversample_render=\"0\"";
  xml.replace(xml.find(render), render.size(), "oversample_render=\"2\"");
  const std::string path = WriteMachineFile("levels.xml", xml, false);
  VDSPAdaptor adaptor;
  Load(adaptor, path);
  VDSPGraphRoot* first = adaptor.GetRoot();
  EXPECT_EQ(adaptor.GetSongInfo()->oversampleFactor, 1);
  adaptor.SetProcessLevel(4);  // offline rendering
  EXPECT_EQ(adaptor.GetSongInfo()->oversampleFactor, 4);
  EXPECT_TRUE(adaptor.IsPrepared());
  Render(adaptor, 10, 10, {});
  EXPECT_EQ(adaptor.GetBlockFill(), 10);
  adaptor.SetProcessLevel(4);  // unchanged: nothing is rebuilt
  EXPECT_EQ(adaptor.GetBlockFill(), 10);

  // Host texts may fill all 64 bytes without a terminator; values past the range clamp.
  VDSPParameterInfo info;
  info.index = 0;
  std::memset(info.text, '0', sizeof info.text);
  std::memcpy(info.text, "0.5", 3);
  adaptor.ParseParameterText(&info);
  EXPECT_FLOAT_EQ(info.value, 0.5f);
  std::strcpy(info.text, "7");
  adaptor.ParseParameterText(&info);
  EXPECT_FLOAT_EQ(info.value, 1.0f);

  adaptor.LoadMachine(path.c_str());
  EXPECT_NE(adaptor.GetRoot(), first);
  EXPECT_FALSE(adaptor.IsPrepared());
}

TEST_F(MachineLoadTest, ParametersMoveTheirModulationTargets) {
  VDSPAdaptor adaptor;
  Load(adaptor, WriteMachineFile("mod.xml", m_xml, false));
  auto block = [&] { Render(adaptor, 64, 64, {}); };
  adaptor.SetParameter(0, 0.5f);
  block();
  // While blocks run, a target reaches the machine with the next one, as a value does.
  adaptor.SetModTarget(0, 0, 0.8f);
  block();
  EXPECT_TRUE(adaptor.IsParameterModulated(0));
  struct Step {
    float parameter;
    float target;
  };
  for (const Step& step : {Step{0.6f, 0.9f}, Step{0.9f, 1.0f}, Step{0.5f, 0.8f}}) {
    adaptor.SetParameter(0, step.parameter);
    block();
    EXPECT_NEAR(adaptor.GetModTarget(0, 0), step.target, 1e-6f) << step.parameter;
  }
  VDSPParameterInfo info;
  info.index = 0;
  adaptor.GetModTargetInfo(0, &info);
  EXPECT_STREQ(info.name, "LevelMod1");
  EXPECT_FLOAT_EQ(info.value, 0.8f);
  adaptor.GetParameterInfo(&info);
  EXPECT_STREQ(info.name, "Level");
  info.index = 1;  // past the parameters
  adaptor.GetModTargetInfo(0, &info);
  EXPECT_STREQ(info.name, "-");
  adaptor.ParseModTargetText(0, &info);
  EXPECT_EQ(info.value, 0.0f);
  EXPECT_EQ(adaptor.GetModTarget(0, 8), 0.0f);
  EXPECT_EQ(adaptor.GetModTargetInput(0, -1), nullptr);
  // A target set beyond the furthest a slot can lie is held at that end, an infinity too.
  for (const float wild :
       {std::numeric_limits<float>::infinity(), 1e30f, -std::numeric_limits<float>::infinity()}) {
    adaptor.SetModTarget(0, 0, wild);
    block();
    EXPECT_EQ(adaptor.GetHeldModTarget(0, 0),
              wild > 0 ? VDSPAdaptor::kHeldTargetMaximum : VDSPAdaptor::kHeldTargetMinimum)
        << wild;
  }
}

// The name-only reads answer the very names of the full records (which also format the
// value's text), for every parameter and slot, inside and outside the ranges; so do the names
// of all parameters read at once.
TEST_F(MachineLoadTest, NamesAloneMatchTheFullRecords) {
  VDSPAdaptor adaptor;
  Load(adaptor, WriteMachineFile("names.xml", m_xml, false));
  ASSERT_GT(adaptor.GetControlCount(), 0);
  const int32_t count = adaptor.GetControlCount() + 1;  // one beyond the parameters
  constexpr int32_t kSlots = VDSPAdaptor::kSlots;
  std::vector<std::string> names(count, "stale");
  std::vector<std::string> slotNames(static_cast<size_t>(count) * kSlots, "stale");
  adaptor.GetParameterNames(count, names.data(), slotNames.data());
  for (int32_t i = -1; i <= adaptor.GetControlCount(); ++i) {
    VDSPParameterInfo full;
    full.index = i;
    adaptor.GetParameterInfo(&full);
    VDSPParameterInfo name;
    name.index = i;
    std::strcpy(name.name, "stale");
    adaptor.GetParameterName(&name);
    EXPECT_STREQ(name.name, full.name) << i;
    if (i >= 0) {
      EXPECT_EQ(names[i], full.name) << i;
    }
    for (int32_t k = -1; k <= adaptor.GetModSlotCount(); ++k) {
      VDSPParameterInfo fullSlot;
      fullSlot.index = i;
      adaptor.GetModTargetInfo(k, &fullSlot);
      VDSPParameterInfo slot;
      slot.index = i;
      std::strcpy(slot.name, "stale");
      adaptor.GetModTargetName(k, &slot);
      EXPECT_STREQ(slot.name, fullSlot.name) << i << " " << k;
      if (i >= 0 && k >= 0 && k < kSlots) {
        EXPECT_EQ(slotNames[i * kSlots + k], fullSlot.name) << i << " " << k;
      }
    }
  }
}

// While a block renders (another thread holds the engine lock) a parameter change waits for
// the next block: reading a target never waits and already shows it moved, and a target set
// afterwards is not moved again when the block applies the parameter.
TEST_F(MachineLoadTest, TargetsReadWithoutWaitingAndKeepTheirOrder) {
  VDSPAdaptor adaptor;
  Load(adaptor, WriteMachineFile("mod.xml", m_xml, false));
  adaptor.SetParameter(0, 0.5f);
  adaptor.SetModTarget(0, 0, 0.7f);
  adaptor.SetModTarget(0, 1, 0.2f);
  testing_support::HeldOnAnotherThread block(adaptor.GetLock());
  adaptor.SetParameter(0, 0.6f);
  EXPECT_NEAR(adaptor.GetModTarget(0, 0), 0.8f, 1e-6f);
  EXPECT_NEAR(adaptor.GetModTarget(0, 1), 0.3f, 1e-6f);
  VControlInPortMod* mod = adaptor.GetRoot()->GetModNode(0);
  ASSERT_NE(mod, nullptr);
  EXPECT_NEAR(mod->GetBaseNormalised(), 0.5f, 1e-6f);  // still waiting for the engine
  // A target set from the editor meanwhile does not wait for the block either: it reads back at
  // once and reaches the machine after the value waiting with it.
  auto editor = std::async(std::launch::async, [&] { adaptor.SetModTarget(0, 2, 0.4f); });
  const bool returned = editor.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  EXPECT_NEAR(adaptor.GetModTarget(0, 2), 0.4f, 1e-6f);
  block.Release();
  editor.get();
  EXPECT_TRUE(returned) << "setting a target waited for the block";
  adaptor.SetModTarget(0, 1, 0.1f);
  EXPECT_NEAR(mod->GetBaseNormalised(), 0.6f, 1e-6f);  // the waiting value went in first
  Render(adaptor, 64, 64, {});
  EXPECT_NEAR(adaptor.GetModTarget(0, 0), 0.8f, 1e-6f);
  EXPECT_NEAR(adaptor.GetModTarget(0, 1), 0.1f, 1e-6f);
  EXPECT_NEAR(mod->GetTargetNormalised(2), 0.4f, 1e-6f);
  VDSPParameterInfo info;
  info.index = 0;
  adaptor.GetModTargetInfo(1, &info);
  EXPECT_NEAR(info.value, 0.1f, 1e-6f);
}

// Slot 1's default source is the note-on velocity: a note's level lies between the base and
// the target by its velocity, per voice.
TEST_F(MachineLoadTest, ModulationReachesTheParameterPerVoice) {
  VDSPAdaptor adaptor;
  Load(adaptor, WriteMachineFile("mod.xml", m_xml, false));
  adaptor.SetParameter(0, 0.5f);
  adaptor.SetModTarget(0, 0, 0.8f);
  Render(adaptor, 256, 64, {{0, 0x90, 60, 127}, {0, 0x90, 64, 64}});
  VDSPGraphRoot* root = adaptor.GetRoot();
  VDSPGraph::NodeList oscs;
  root->GetGraph()->NodesOfClass(XTestOsc::GetClass(), oscs, false);
  VDSPNode* osc = oscs.At(0)->GetDSPNode();
  std::vector<float> levels;
  for (int32_t v = 0; v < 8; ++v) {
    if (root->GetMidiRoot()->GetRootVoice(v)->IsGateOn()) {
      levels.push_back(*osc->GetVoice(v)->GetControlInput(XTestOsc::kLevel));
    }
  }
  std::sort(levels.begin(), levels.end());
  ASSERT_EQ(levels.size(), 2u);
  EXPECT_NEAR(levels[0], 0.5f + 0.3f * 64.0f / 127.0f, 1e-4f);
  EXPECT_NEAR(levels[1], 0.8f, 1e-4f);
}

// A later reset (here for another voice count) starts every slot at its parameter's value
// again, and a slot set afterwards modulates the parameter as after the first reset.
TEST_F(MachineLoadTest, ALaterResetStartsEverySlotAtItsParameter) {
  VDSPAdaptor adaptor;
  Load(adaptor, WriteMachineFile("reset.xml", m_xml, false));
  adaptor.SetParameter(0, 0.5f);
  adaptor.SetModTarget(0, 0, 0.8f);
  adaptor.SetModTarget(0, 3, 0.1f);
  ASSERT_TRUE(adaptor.IsParameterModulated(0));
  adaptor.SetVoices(6);
  adaptor.Reset();
  adaptor.CollectPorts();
  EXPECT_FLOAT_EQ(adaptor.GetParameter(0), 0.5f);
  for (int32_t k = 0; k < VDSPAdaptor::kSlots; ++k) {
    EXPECT_FLOAT_EQ(adaptor.GetModTarget(0, k), 0.5f) << k;
  }
  EXPECT_FALSE(adaptor.IsParameterModulated(0));
  adaptor.SetModTarget(0, 0, 0.8f);
  Render(adaptor, 256, 64, {{0, 0x90, 60, 127}});
  VDSPGraphRoot* root = adaptor.GetRoot();
  VDSPGraph::NodeList oscs;
  root->GetGraph()->NodesOfClass(XTestOsc::GetClass(), oscs, false);
  VDSPNode* osc = oscs.At(0)->GetDSPNode();
  int32_t sounding = 0;
  for (int32_t v = 0; v < 6; ++v) {
    if (!root->GetMidiRoot()->GetRootVoice(v)->IsGateOn()) continue;
    ++sounding;
    EXPECT_NEAR(*osc->GetVoice(v)->GetControlInput(XTestOsc::kLevel), 0.8f, 1e-4f);
  }
  EXPECT_EQ(sounding, 1);
}

// A set-up's staged values are what the getters read at once, but they reach the machine's
// input only when applied: a block and a rebuild leave them staged. ResetKeepingValues keeps
// every slot's target where a plain reset starts it at its parameter, a target held past the
// range's end too (its port reads the range's end).
TEST_F(MachineLoadTest, StagedValuesWaitForTheirWriteAndARebuildKeepsTheSlots) {
  VDSPAdaptor adaptor;
  Load(adaptor, WriteMachineFile("staged.xml", m_xml, false));
  adaptor.SetParameter(0, 0.5f);
  adaptor.SetModTarget(0, 0, 0.8f);
  adaptor.SetModTarget(0, 3, 1.4f);  // held as set, read as the range's end
  adaptor.SetVoices(6);
  adaptor.ResetKeepingValues();
  const auto mod = [&] { return adaptor.GetRoot()->GetModNode(0); };
  ASSERT_NE(mod(), nullptr);
  EXPECT_EQ(adaptor.GetParameter(0), 0.5f);
  EXPECT_EQ(adaptor.GetModTarget(0, 0), 0.8f);
  EXPECT_EQ(mod()->GetTargetNormalised(0), 0.8f);
  EXPECT_EQ(mod()->GetTargetNormalised(3), 1.4f);
  EXPECT_EQ(adaptor.GetModTarget(0, 3), 1.0f);
  EXPECT_EQ(adaptor.GetHeldModTarget(0, 3), 1.4f);
  EXPECT_EQ(mod()->GetTargetNormalised(1), 0.5f);
  EXPECT_TRUE(adaptor.IsParameterModulated(0));

  const float nan = std::numeric_limits<float>::quiet_NaN();
  adaptor.StageParameter(0, 0.25f);
  adaptor.StageModTarget(0, 2, 1.5f);
  adaptor.StageModTarget(0, 4, nan);
  adaptor.StageParameter(1, 0.5f);  // past the parameters: nothing
  EXPECT_EQ(adaptor.GetParameter(0), 0.25f);
  for (int32_t k = 0; k < VDSPAdaptor::kSlots; ++k) {
    EXPECT_EQ(adaptor.GetModTarget(0, k), k == 2 ? 1.0f : 0.25f) << k;
  }
  Render(adaptor, 64, 64, {});
  adaptor.SetVoices(4);
  adaptor.Reset();
  adaptor.CollectPorts();
  EXPECT_EQ(mod()->GetBaseNormalised(), 0.5f);  // the input still holds what it had
  EXPECT_EQ(adaptor.GetParameter(0), 0.25f);
  EXPECT_EQ(adaptor.GetModTarget(0, 2), 1.0f);
  adaptor.ApplyStagedValues();
  EXPECT_EQ(mod()->GetBaseNormalised(), 0.25f);
  for (int32_t k = 0; k < VDSPAdaptor::kSlots; ++k) {
    EXPECT_EQ(mod()->GetTargetNormalised(k), k == 2 ? 1.0f : 0.25f) << k;
  }
  EXPECT_TRUE(adaptor.IsParameterModulated(0));
}

// A definition cut anywhere either loads or fails with a loader message; the machine loaded
// before stays installed.
TEST_F(MachineLoadTest, TruncatedDefinitionsFailCleanly) {
  VDSPAdaptor adaptor;
  Load(adaptor, WriteMachineFile("whole.xml", m_xml, false));
  for (size_t cut = 0; cut < m_xml.size(); cut += 53) {
    for (const bool tagged : {false, true}) {
      const std::string path = WriteMachineFile("cut.qor", m_xml.substr(0, cut), tagged);
      try {
        adaptor.LoadMachine(path.c_str());
      } catch (const VMachineLoadError& e) {
        EXPECT_NE(std::string(e.what()).find("QOR Machine"), std::string::npos) << e.what();
      }
      EXPECT_NE(adaptor.GetRoot(), nullptr);
    }
  }
  adaptor.Reset();
  adaptor.CollectPorts();
  const auto out = Render(adaptor, 512, 100, {{0, 0x90, 60, 100}});
  for (float x : out[1]) ASSERT_FALSE(std::isnan(x));
}

// Zero crossings per second of the second half of a signal, halved.
double Frequency(const std::vector<float>& x, double rate) {
  const size_t start = x.size() / 2;
  int32_t crossings = 0;
  for (size_t i = start + 1; i < x.size(); ++i) {
    if ((x[i - 1] < 0.0f) != (x[i] < 0.0f)) ++crossings;
  }
  return crossings * rate / 2.0 / static_cast<double>(x.size() - start);
}

// A stored shift above what the engine supports is limited, and the log says so.
TEST_F(MachineLoadTest, AnOversamplingShiftTooLargeIsLimitedWithALogLine) {
  VFoundation::VLogCapture capture;
  VDSPAdaptor adaptor;
  Load(adaptor, WriteMachineFile("os.xml", WithOversampling(9), false));
  EXPECT_EQ(adaptor.GetOversampleShift(), VDSPAdaptor::kMaxOversampleShift);
  EXPECT_NE(capture.Text().find("Oversampling shift 9 is outside what the engine supports"),
            std::string::npos)
      << capture.Text();
}

TEST_F(MachineLoadTest, OversampledMachineRendersAtTheHostRate) {
  for (const int32_t shift : {0, 1, 2, 3}) {
    SCOPED_TRACE(shift);
    const std::string text = WithOversampling(shift);
    VDSPAdaptor adaptor;
    Load(adaptor, WriteMachineFile("os.xml", text, false));
    EXPECT_EQ(adaptor.GetOversampleShift(), shift);
    EXPECT_EQ(adaptor.GetSongInfo()->rate, 44100.0f * (1 << shift));
    const auto out = Render(adaptor, 32768, 512, {{0, 0x90, 69, 100}});
    // Key 69 is 440 Hz at the host rate; the level 0.5 comes through at the pass-band gain
    // of the down chain (its 41-tap kernel lies between -0.6 and +1.1 dB).
    EXPECT_NEAR(Frequency(out[1], 44100.0), 440.0, 2.0);
    double peak = 0.0;
    for (size_t i = out[1].size() / 2; i < out[1].size(); ++i) {
      peak = std::max(peak, static_cast<double>(std::fabs(out[1][i])));
    }
    if (shift == 0) {
      EXPECT_NEAR(peak, 0.5, 0.001);
    } else {
      EXPECT_GT(20.0 * std::log10(peak / 0.5), -0.6);
      EXPECT_LT(20.0 * std::log10(peak / 0.5), 1.1);
    }
  }
}

}  // namespace
}  // namespace VDSP
