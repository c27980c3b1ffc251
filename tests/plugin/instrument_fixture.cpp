/*
 * Each test gets its own library path from SetUp, and the data folder derives from it, so
 * LayOutData and then RemovePresets work on a private copy. The synth info outlives the test and
 * is reused by the next.
 */
#include "plugin/instrument_fixture.h"

#include <fstream>

#include "app/application.h"
#include "plugin/synth_info.h"

namespace VPlugin::plugintest {

namespace fs = std::filesystem;

intptr_t VersionHost(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
  return opcode == vst::audioMasterVersion ? 2400 : 0;
}

vst::VstMidiEvent MidiEvent(int32_t delta, uint8_t status, uint8_t data1, uint8_t data2) {
  vst::VstMidiEvent e{};
  e.type = vst::kVstMidiType;
  e.byteSize = vst::kVstMidiEventByteSize;
  e.deltaFrames = delta;
  // Where char is signed, 0x90 is stored as -112, with the same bits.
  e.midiData[0] = static_cast<char>(status);
  e.midiData[1] = static_cast<char>(data1);
  e.midiData[2] = static_cast<char>(data2);
  return e;
}

void InstrumentFixture::SetUp() {
  m_library = m_sandbox.Root() / "plugins" / "Velmorin.so";
  fs::create_directories(m_library.parent_path());
  std::ofstream(m_library) << "";
  VApplication::SetModuleFilePath(m_library.c_str());
  ForgetProductName();
  if (GetSynthInfo() == nullptr) {
    CreateSynthInfo();
    GetSynthInfo()->InitializeSynth(2400);
  }
}

void InstrumentFixture::LayOutData() {
  const fs::path built = fs::path(VELMORIN_PLUGIN).parent_path() / "Velmorin";
  // Without an overwrite option a second call in one test throws on the first existing file.
  fs::copy(built, Data(), fs::copy_options::recursive);
}

void InstrumentFixture::RemovePresets() {
  // Throws when the folder is absent, so LayOutData comes first.
  for (const auto& entry : fs::directory_iterator(Data() / "Presets")) fs::remove(entry.path());
}

}  // namespace VPlugin::plugintest
