// Arbitrary bytes handed to the instrument as a host's saved chunk, both as a program and as a
// bank; the state is then written back as chunks. The instrument runs the default machine
// from a data folder laid out in a temporary folder.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/application.h"
#include "plugin/synth_info.h"
#include "plugin/velmorin.h"

namespace {

intptr_t Host(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
  return opcode == vst::audioMasterVersion ? 2400 : 0;
}

VPlugin::Velmorin* MakeInstrument() {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path root = fs::temp_directory_path(error) / "velmorin_fuzz_preset_chunk";
  fs::create_directories(root / "Velmorin" / "Resources", error);
  fs::create_directories(root / "Velmorin" / "Presets", error);
  fs::create_directories(root / "Velmorin" / "Settings", error);
  // The machine file may be plain XML; the loader reads both forms.
  fs::copy_file(VELMORIN_MACHINE_XML, root / "Velmorin" / "Resources" / "Velmorin.qor",
                fs::copy_options::overwrite_existing, error);
  setenv("TEVRAND_ROOT", root.c_str(), 1);
  const std::string library = (root / "Velmorin.so").string();
  VApplication::SetModuleFilePath(library.c_str());
  VPlugin::CreateSynthInfo();
  VPlugin::GetSynthInfo()->InitializeSynth(2400);
  return new VPlugin::Velmorin(&Host);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static VPlugin::Velmorin* synth = MakeInstrument();
  if (size > (1u << 20)) return 0;
  std::vector<uint8_t> bytes(data, data + size);
  void* chunk = nullptr;
  for (const bool isPreset : {true, false}) {
    synth->setChunk(bytes.data(), static_cast<int32_t>(bytes.size()), isPreset);
    // What was restored is written and read back the same way.
    const int32_t length = synth->getChunk(&chunk, isPreset);
    if (length > 0) {
      const std::vector<uint8_t> written(static_cast<uint8_t*>(chunk),
                                         static_cast<uint8_t*>(chunk) + length);
      synth->setChunk(const_cast<uint8_t*>(written.data()), length, isPreset);
      void* again = nullptr;
      const int32_t second = synth->getChunk(&again, isPreset);
      if (second != length ||
          !std::equal(written.begin(), written.end(), static_cast<uint8_t*>(again))) {
        std::abort();  // a restored state must save as it was saved
      }
    }
  }
  return 0;
}
