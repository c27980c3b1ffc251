// Arbitrary bytes as a stored module: the document is read onto a prepared module (its knob
// values, ranges and texts, its poly flag and display texts), the texts are resolved, one
// block is rendered with every voice and the module is written back. Nothing read may make
// a knob or the rendered block leave the finite numbers.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "dsp/engine/module.h"
#include "dsp/engine/silence.h"
#include "dsp/engine/song_info.h"
#include "foundation/core/xml_file.h"

namespace VDSP {

// Knobs of every kind a stored module can carry: plain, converter texts, an item list.
class XFuzzModule : public VDSPModule<XFuzzModule> {
  VDECLARE_CLASS(XFuzzModule)
  static constexpr const char* kClassID = "Tevrand/Test/A-Fuzz";
  static constexpr PortSpec kPorts[] = {
      ControlIn("Gain", 1.0f, 0.0f, 2.0f),
      ControlIn("Time", 0.1f, 0.0f, 10.0f, Shared<SharedConverter::kTimeLog>),
      ControlInText("Level", "0 dB", "-oo dB", "12 dB", Shared<SharedConverter::kDecibel>),
      ControlIn("Mix", 0.5f, 0.0f, 1.0f, Shared<SharedConverter::kMix>),
      ControlIn("Beat", 0.0f, -4.0f, 4.0f, Shared<SharedConverter::kTimeBeat>),
      AudioIn("In"),
      AudioOut("Out"),
      ControlOut("Sum"),
  };
  struct State {};
  static void Render(State&, const VDSPBlock& block) noexcept {
    float sum = 0.0f;
    for (int32_t i = 0; i < 5; ++i) sum += block.Control(i);
    float* out = block.Out(0);
    for (int32_t i = 0; i < block.frames; ++i) out[i] = block.In(0)[i] + sum;
    block.SetControlOut(0, sum);
  }
  XFuzzModule() : VDSPModule(GetClass()) { Init(); }
};
VIMPLEMENT_CLASS(XFuzzModule, VDSPNode)

}  // namespace VDSP

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace VDSP;
  static SongInfo* context = [] {
    SetupSharedBuffers(4096);
    auto* info = new SongInfo(64);
    SongInfoSetter(info).SetDefaults();
    info->voiceCount = 4;
    return info;
  }();
  if (size > (1u << 20)) return 0;
  auto* module = new XFuzzModule();
  module->Prepare(context);
  VFoundation::VXMLFile file;
  if (file.OpenForReadingFromMemory("fuzz", data, static_cast<int32_t>(size), "root")) {
    file.ReadObject(nullptr, module);
  }
  file.Close();
  module->ResolveControlInTexts();
  for (int32_t i = 0; i < module->GetControlInCount(); ++i) {
    VDSPPortControlIn* in = module->GetControlIn(i);
    if (!std::isfinite(in->GetValue()) || !std::isfinite(in->GetNormalised())) std::abort();
  }
  const int32_t voices[] = {0, 1, 2, 3};
  module->Process(context, VDSPVoiceList{voices, 4});
  VFoundation::VXMLFile out;
  if (out.OpenForWriting("", "root")) {
    out.WriteObject(nullptr, module);
    out.Reset();
  }
  module->Release();
  return 0;
}
