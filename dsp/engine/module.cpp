#include "dsp/engine/module.h"

namespace VDSP {

void BuildPorts(VDSPPortArray* node, std::span<const PortSpec> ports) {
  node->RemoveAllPorts();
  int32_t controlIns = 0;
  int32_t audioIns = 0;
  int32_t controlOuts = 0;
  int32_t audioOuts = 0;
  for (const PortSpec& spec : ports) {
    VDSPPortConvert* converter = spec.converter ? spec.converter() : nullptr;
    switch (spec.kind) {
      case PortKind::ControlIn: {
        VDSPPortControlIn* in =
            spec.defaultText
                ? new VDSPPortControlIn(spec.name, spec.defaultText,
                                        spec.minimumText ? spec.minimumText : "0",
                                        spec.maximumText ? spec.maximumText : "1", converter)
                : new VDSPPortControlIn(spec.name, spec.defaultValue, spec.minimum, spec.maximum,
                                        converter);
        node->AddControlIn(controlIns++, in, true);
        break;
      }
      case PortKind::EnumIn:
        node->AddControlIn(
            controlIns++,
            new VDSPPortControlIn(spec.name, static_cast<int32_t>(spec.defaultValue), converter),
            true);
        break;
      case PortKind::AudioIn:
        node->AddAudioIn(audioIns++, new VDSPPortAudioIn(spec.name), true);
        break;
      case PortKind::ControlOut:
        node->AddControlOut(controlOuts++, new VDSPPortControlOut(spec.name), true);
        break;
      case PortKind::AudioOut:
        node->AddAudioOut(audioOuts++, new VDSPPortAudioOut(spec.name), true);
        break;
    }
  }
}

}  // namespace VDSP
