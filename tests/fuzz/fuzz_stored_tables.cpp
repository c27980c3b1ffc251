// Arbitrary bytes as the stored element of the modules that keep float tables: the document
// is read onto a prepared matrix mixer and onto a prepared XY pad (node data, the 2-D and the
// 3-D table forms), one block is rendered and each is written back. Reading must never
// resize a table.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "dsp/engine/silence.h"
#include "dsp/engine/song_info.h"
#include "dsp/modules/mixer/matrix_mixer.h"
#include "dsp/modules/shaper/xy_pad.h"
#include "foundation/core/xml_file.h"

namespace {

using namespace VDSP;

bool Sized(VMatrixMixer88* mixer) {
  return mixer->GetShared().levelTableScaled.GetTotal() == 64 &&
         mixer->GetShared().levelTable.GetTotal() == 64;
}
bool Sized(VXY* pad) {
  return pad->GetShared().presets.GetTotal() == 128 && pad->GetShared().values.GetTotal() == 8;
}

template <class Module>
void ReadRenderWrite(const uint8_t* data, size_t size, SongInfo* context) {
  auto* module = new Module();
  module->Prepare(context);
  VFoundation::VXMLFile file;
  if (file.OpenForReadingFromMemory("fuzz", data, static_cast<int32_t>(size), "root")) {
    file.ReadObject(nullptr, module);
  }
  file.Close();
  if (!Sized(module)) std::abort();
  module->ResolveControlInTexts();
  const int32_t voices[] = {0, 1};
  module->Process(context, VDSPVoiceList{voices, 2});
  VFoundation::VXMLFile out;
  if (out.OpenForWriting("", "root")) {
    out.WriteObject(nullptr, module);
    out.Reset();
  }
  module->Release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static SongInfo* context = [] {
    SetupSharedBuffers(4096);
    auto* info = new SongInfo(64);
    SongInfoSetter(info).SetDefaults();
    info->voiceCount = 2;
    return info;
  }();
  if (size > (1u << 20)) return 0;
  ReadRenderWrite<VMatrixMixer88>(data, size, context);
  ReadRenderWrite<VXY>(data, size, context);
  return 0;
}
