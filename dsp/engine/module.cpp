#include "dsp/engine/module.h"

namespace VDSP {

void BuildPorts(VDSPPortArray* node, std::span<const PortSpec> ports) {
  node->RemoveAllPorts();
  // Room for every port of the table at once: one block per kind, not a block per growth step.
  int32_t counts[5] = {};
  for (const PortSpec& spec : ports) ++counts[static_cast<int32_t>(spec.kind)];
  node->ReservePorts(counts[static_cast<int32_t>(PortKind::kControlIn)] +
                         counts[static_cast<int32_t>(PortKind::kEnumIn)],
                     counts[static_cast<int32_t>(PortKind::kAudioIn)],
                     counts[static_cast<int32_t>(PortKind::kControlOut)],
                     counts[static_cast<int32_t>(PortKind::kAudioOut)]);
  int32_t controlIns = 0;
  int32_t audioIns = 0;
  int32_t controlOuts = 0;
  int32_t audioOuts = 0;
  for (const PortSpec& spec : ports) {
    VDSPPortConvert* converter = spec.converter ? spec.converter() : nullptr;
    switch (spec.kind) {
      case PortKind::kControlIn: {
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
      case PortKind::kEnumIn:
        node->AddControlIn(
            controlIns++,
            new VDSPPortControlIn(spec.name, static_cast<int32_t>(spec.defaultValue), converter),
            true);
        break;
      case PortKind::kAudioIn:
        node->AddAudioIn(audioIns++, new VDSPPortAudioIn(spec.name), true);
        break;
      case PortKind::kControlOut:
        node->AddControlOut(controlOuts++, new VDSPPortControlOut(spec.name), true);
        break;
      case PortKind::kAudioOut:
        node->AddAudioOut(audioOuts++, new VDSPPortAudioOut(spec.name), true);
        break;
    }
  }
}

bool ProcessMonoLead(VDSPNode* node, SongInfo* context, const VDSPVoiceList& voices,
                     int32_t monoInput) {
  const int32_t count = node->GetVoiceCount();
  if (!node->IsPoly() || count == 0) return false;
  VDSPNode::VDSPVoice* lead = node->GetVoice(0);
  if (!(FiniteOr(*lead->GetControlInput(monoInput), 0.0f) >= 0.5f)) return false;
  lead->Process(context);
  const int32_t outputs = lead->GetControlOutputCount();
  for (int32_t i = 0; i < voices.count; ++i) {
    const int32_t v = voices.indices[i];
    if (v <= 0 || v >= count) continue;
    VDSPNode::VDSPVoice* follower = node->GetVoice(v);
    for (int32_t out = 0; out < outputs; ++out) {
      *follower->GetControlOutput(out) = *lead->GetControlOutput(out);
    }
  }
  return true;
}

}  // namespace VDSP
