#include "dsp/engine/graph_test_modules.h"

#include <algorithm>

#include "dsp/engine/SongInfo.h"

namespace VDSP {

VIMPLEMENT_CLASS(XVoiceSource, VDSPNode)
VIMPLEMENT_CLASS(XControlIn, VDSPNode)
VIMPLEMENT_CLASS(XGraphHost, VDSPNode)
VIMPLEMENT_CLASS(XGainSwapped, VDSPNode)
VIMPLEMENT_CLASS(XModeOld, VDSPNode)
VIMPLEMENT_CLASS(XModeNew, VDSPNode)
VIMPLEMENT_CLASS(XMidiRoot, VDSPNode)

// Registered under the names of the real boundary classes, which a hosting node looks up.
#define XIMPLEMENT_BOUNDARY(ClassName, NameText)                                      \
  VIMPLEMENT_CLASS_GETTER(ClassName, NameText, VDSPNode, nullptr, nullptr)            \
  VFoundation::VObject* ClassName::Create() { return new ClassName(); }
XIMPLEMENT_BOUNDARY(XBoundaryAudioIn, VDSPNodeGraphHost::kAudioInClass)
XIMPLEMENT_BOUNDARY(XBoundaryAudioOut, VDSPNodeGraphHost::kAudioOutClass)
XIMPLEMENT_BOUNDARY(XBoundaryControlIn, VDSPNodeGraphHost::kControlInClass)
XIMPLEMENT_BOUNDARY(XBoundaryControlOut, VDSPNodeGraphHost::kControlOutClass)
#undef XIMPLEMENT_BOUNDARY

void XBoundaryAudioIn::Voice::Process(SongInfo* context) {
  if (m_source == nullptr) return;
  const int32_t frames = std::min(context->blockFrames, GetBufferFrames());
  std::copy(m_source, m_source + std::max(frames, 0), GetAudioOutput(0));
}

void XBoundaryAudioOut::Voice::Process(SongInfo* context) {
  if (m_destination == nullptr) return;
  const int32_t frames = std::min(context->blockFrames, GetNode()->GetContext()->bufferFrames);
  std::copy(GetAudioInput(0), GetAudioInput(0) + std::max(frames, 0), m_destination);
}
VDSP_IMPLEMENT_CONVERT_MODE(XModeOld, ConvertMode, "Saw", "Square", "Sine")
VDSP_IMPLEMENT_CONVERT_MODE(XModeNew, ConvertMode, "Sine", "Saw", "Square")

void XVoiceSource::Render(State& state, const VDSPBlock& block) noexcept {
  float* out = block.Out(0);
  for (int32_t i = 0; i < block.frames; ++i) out[i] = Sample(block.voiceIndex, state.frame + i);
  state.frame += block.frames;
  block.SetControlOut(0, 0.5f * static_cast<float>(block.voiceIndex));
}

void XControlIn::Render(State&, const VDSPBlock& block) noexcept {
  block.SetControlOut(0, block.Control(0));
}

}  // namespace VDSP
