// The instrument started, played and closed in a program of its own, as a host loads and
// unloads the plug-in: afterwards no object and no class record remains. The scenario runs in
// a fresh process (this program again), so whatever the other tests of the program started or
// left alive does not count.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/application.h"
#include "app/sandbox_support.h"
#include "foundation/core/object.h"
#include "plugin/instrument_fixture.h"
#include "plugin/synth_info.h"
#include "plugin/velmorin.h"

namespace VPlugin {
namespace {

namespace fs = std::filesystem;

using plugintest::VersionHost;

// The scenario itself, disabled so that only the test below runs it, in a process that ran
// nothing before it.
TEST(InstrumentTeardown, DISABLED_StartPlayAndStopInAProcessOfItsOwn) {
  testsupport::Sandbox sandbox;
  const fs::path library = sandbox.Root() / "plugins" / "Velmorin.so";
  fs::create_directories(library.parent_path());
  std::ofstream(library) << "";
  fs::copy(fs::path(VELMORIN_PLUGIN).parent_path() / "Velmorin", library.parent_path() / "Velmorin",
           fs::copy_options::recursive);
  VApplication::SetModuleFilePath(library.c_str());
  ForgetProductName();
  CreateSynthInfo();
  GetSynthInfo()->InitializeSynth(2400);
  {
    std::unique_ptr<Velmorin> synth(new Velmorin(&VersionHost));
    ASSERT_GT(synth->getAeffect()->numParams, 0);  // the machine was loaded
    synth->SetVoiceCount(4);
    synth->resume();
    vst::VstMidiEvent note{};
    note.type = vst::kVstMidiType;
    note.byteSize = vst::kVstMidiEventByteSize;
    note.midiData[0] = static_cast<char>(0x90);
    note.midiData[1] = 60;
    note.midiData[2] = 100;
    struct List {
      int32_t numEvents;
      intptr_t reserved;
      vst::VstEvent* events[1];
    } list{1, 0, {reinterpret_cast<vst::VstEvent*>(&note)}};
    synth->SynthBase::processEvents(reinterpret_cast<vst::VstEvents*>(&list));
    float left[256] = {}, right[256] = {};
    float* outputs[] = {left, right};
    float peak = 0.0f;
    for (int block = 0; block < 8; ++block) {
      synth->processReplacing(nullptr, outputs, 256);
      for (float x : left) peak = std::max(peak, std::abs(x));
    }
    EXPECT_GT(peak, 0.0f);  // the note sounded
  }
  testing::internal::CaptureStderr();
  GetSynthInfo()->UninitializeSynth();
  const std::string err = testing::internal::GetCapturedStderr();

  EXPECT_EQ(GetSynthInfo(), nullptr);
  EXPECT_EQ(err.find("instances still exist"), std::string::npos) << err;
  EXPECT_EQ(VFoundation::VClass::RegisteredClassCount(), 0);
}

// The scenario run by this program started again with only it selected: it passes there.
TEST(InstrumentTeardown, StartPlayAndStopLeavesNothingAlive) {
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const std::string command = "'" + self + "' --gtest_also_run_disabled_tests " +
                              "--gtest_filter=InstrumentTeardown.DISABLED_* 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[4096];
  size_t read = 0;
  while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, read);
  const int status = pclose(pipe);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
}

}  // namespace
}  // namespace VPlugin
