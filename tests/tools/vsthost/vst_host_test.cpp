// Loads the small test instrument, built as a real plug-in file, through the host library.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "tools/vsthost/vst_host.h"

namespace {

using vsthost::MidiEvent;
using vsthost::VstHost;

// Tests one plug-in file from two sides: its raw exports through nm and dlopen, and its behaviour
// through VstHost. Each test that needs a working host gets a fresh one from LoadTestSynth, so no
// note, parameter or position carries over between tests. In the render tests order matters: Start
// comes first, then events, parameters and transport are set before the ProcessReplacing call they
// should affect. The sample and beat positions add up over the blocks of a test, so the expected
// values are totals.
const char* const kPluginPath = VELMORIN_TEST_PLUGIN;

// Can return null: EXPECT_TRUE records the failure and goes on, and ASSERT_TRUE is no choice in a
// function that returns a value. Callers therefore assert the host themselves before using it.
std::unique_ptr<VstHost> LoadTestSynth() {
  std::string error;
  std::unique_ptr<VstHost> host = VstHost::Load(kPluginPath, &error);
  EXPECT_TRUE(host) << error;
  return host;
}

TEST(VstPluginFile, ExportsOnlyTheTwoEntries) {
  const std::string command = std::string("nm -D --defined-only ") + kPluginPath;
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::set<std::string> names;
  char line[512];
  while (std::fgets(line, sizeof line, pipe)) {
    char address[64], type[8], name[400];
    // The field widths are one less than the buffers, leaving room for the terminator. Lines
    // without all three fields are skipped.
    if (std::sscanf(line, "%63s %7s %399s", address, type, name) == 3) {
      names.insert(name);
    }
  }
  EXPECT_EQ(pclose(pipe), 0);
  // Comparing whole sets fails on an extra exported symbol as well as on a missing one.
  EXPECT_EQ(names, (std::set<std::string>{"VSTPluginMain", "main"}));
}

TEST(VstPluginFile, EntriesRefuseANullHostCallback) {
  // RTLD_NOW makes unresolved functions fail here and not at a later call; RTLD_LOCAL keeps the
  // plug-in's own "main" out of global symbol lookup.
  void* library = dlopen(kPluginPath, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  for (const char* name : {"VSTPluginMain", "main"}) {
    void* symbol = dlsym(library, name);
    ASSERT_NE(symbol, nullptr) << name;
    vst::PluginEntryProc entry = nullptr;
    // Copies the bits, since C++ does not guarantee a cast from an object pointer to a function
    // pointer.
    std::memcpy(&entry, &symbol, sizeof entry);
    EXPECT_EQ(entry(nullptr), nullptr) << name;
  }
  dlclose(library);
}

TEST(VstHostLoad, ReportsFilesThatAreNoPlugins) {
  struct Case {
    const char* path;
    const char* message;
  };
  // One path that does not exist and one real library that is no plug-in, so each failure must
  // give its own message.
  const Case cases[] = {
      {"/nonexistent/Nothing.so", "cannot load plug-in"},
      {"libc.so.6", "not a VST 2 plug-in"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(VstHost::Load(c.path, &error), nullptr) << c.path;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
  std::string error;
  EXPECT_EQ(VstHost::Load(kPluginPath, &error, 0), nullptr);  // a host without a version
  EXPECT_NE(error.find("made no effect"), std::string::npos) << error;
}

TEST(VstHostLoad, ReadsTheRecordAndTextAnswers) {
  std::unique_ptr<VstHost> host = LoadTestSynth();
  ASSERT_TRUE(host);
  const vst::AEffect* effect = host->Effect();
  EXPECT_EQ(effect->magic, vst::kEffectMagic);
  EXPECT_EQ(effect->uniqueID, vst::FourCharCode('V', 't', 'T', 's'));
  EXPECT_EQ(effect->numInputs, 0);
  EXPECT_EQ(effect->numOutputs, 2);
  EXPECT_EQ(effect->numParams, 2);
  // Tested for equality, so an additional flag fails too.
  EXPECT_EQ(effect->flags, vst::kEffFlagsIsSynth | vst::kEffFlagsCanReplacing);
  EXPECT_EQ(host->DispatchString(vst::effGetVendorString), "Velmorin");
  EXPECT_EQ(host->DispatchString(vst::effGetProductString), "TestSynth");
  EXPECT_EQ(host->DispatchString(vst::effGetParamName, 0), "Gain");
  EXPECT_EQ(host->Dispatch(vst::effGetVendorVersion), 7);
  EXPECT_EQ(host->Dispatch(vst::effGetPlugCategory), vst::kPlugCategSynth);
  EXPECT_EQ(host->CanDo("receiveVstMidiEvent"), 1);
  // One letter short of the supported name: a prefix must not count as a match.
  EXPECT_EQ(host->CanDo("receiveVstMidiEven"), -1);
}

TEST(VstHostRender, EventsTakeEffectOnTheirExactFrame) {
  std::unique_ptr<VstHost> host = LoadTestSynth();
  ASSERT_TRUE(host);
  host->Start(48000.0f, 16);
  ASSERT_FALSE(host->Calls().empty());
  EXPECT_EQ(host->Calls().back().opcode, vst::audioMasterWantMidi);  // asked for on resume

  float left[16], right[16];
  float* outputs[] = {left, right};
  // Note-on at frame 5 of the block: frames 0 to 4 stay silent, 5 to 15 are at full level.
  const MidiEvent on[] = {{5, 0x90, 60, 127}};
  host->SendEvents(on, 1);
  host->ProcessReplacing(nullptr, outputs, 16);
  for (int i = 0; i < 16; ++i) {
    EXPECT_FLOAT_EQ(left[i], i < 5 ? 0.0f : 1.0f) << i;
    EXPECT_FLOAT_EQ(right[i], left[i]) << i;
  }
  // Offset 11 counts from the start of the second block, frame 27 overall. The note held from the
  // first block sounds at gain 0.5 until then.
  const MidiEvent off[] = {{11, 0x80, 60, 0}};
  host->SetParameter(0, 0.5f);
  EXPECT_FLOAT_EQ(host->GetParameter(0), 0.5f);
  host->SendEvents(off, 1);
  host->ProcessReplacing(nullptr, outputs, 16);
  for (int i = 0; i < 16; ++i) {
    EXPECT_FLOAT_EQ(left[i], i < 11 ? 0.5f : 0.0f) << i;
  }
  // Two blocks of 16 frames.
  EXPECT_DOUBLE_EQ(host->TimeInfo().samplePos, 32.0);
}

TEST(VstHostRender, AnswersTimeInformationWithTheTransport) {
  std::unique_ptr<VstHost> host = LoadTestSynth();
  ASSERT_TRUE(host);
  // 441 frames at 44100 Hz last 10 ms, so the 100 blocks below make exactly one second.
  host->Start(44100.0f, 441);
  host->SetTransport(150.0, true);
  float left[441], right[441];
  float* outputs[] = {left, right};
  for (int block = 0; block < 100; ++block) {
    host->ProcessReplacing(nullptr, outputs, 441);
  }
  EXPECT_EQ(host->TimeInfoRequests(), 100);
  // Parameter 1 shows the tempo divided by 1000: 150 gives 0.15.
  EXPECT_FLOAT_EQ(host->GetParameter(1), 0.15f);    // the plug-in saw the host tempo
  EXPECT_NEAR(host->TimeInfo().ppqPos, 2.5, 1e-9);  // one second at 150 beats per minute
  EXPECT_TRUE(host->TimeInfo().flags & vst::kVstTransportPlaying);
  EXPECT_FALSE(host->TimeInfo().flags & vst::kVstTransportChanged);
}

TEST(VstHostRender, CloseEndsTheEffectOnce) {
  std::unique_ptr<VstHost> host = LoadTestSynth();
  ASSERT_TRUE(host);
  host->Start(44100.0f, 64);
  host->Close();
  EXPECT_EQ(host->Effect(), nullptr);
  host->Close();  // nothing left to close
}

}  // namespace
