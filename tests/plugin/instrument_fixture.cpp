#include "plugin/instrument_fixture.h"

#include <fstream>

#include "app/application.h"
#include "plugin/synth_info.h"

namespace VPlugin::plugintest {

namespace fs = std::filesystem;

intptr_t VersionHost(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
  return opcode == vst::audioMasterVersion ? 2400 : 0;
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
  fs::copy(built, Data(), fs::copy_options::recursive);
}

void InstrumentFixture::RemovePresets() {
  for (const auto& entry : fs::directory_iterator(Data() / "Presets")) fs::remove(entry.path());
}

}  // namespace VPlugin::plugintest
