// The instrument started, played and closed in a program of its own, as a host loads and
// unloads the plug-in: afterwards no object and no class record remains.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

TEST(InstrumentTeardown, StartPlayAndStopLeavesNothingAlive) {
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

}  // namespace
}  // namespace VPlugin
