/*
 * Carries audio and control values between a voice's ports and outside memory. The Set calls store
 * a pointer, and each Process then copies through it, doing nothing while the pointer or the port
 * is absent. The control nodes also remember which inner node and port they stand for.
 */
#include "dsp/modules/inout/boundary.h"

#include <algorithm>

#include "dsp/core/math.h"
#include "dsp/engine/song_info.h"

namespace VDSP {

namespace {

// The block's frames, never more than the voice's prepared buffers hold.
int32_t BlockFrames(const SongInfo* context, int32_t bufferFrames) {
  // A negative frame count becomes 0, and 512 frames with buffers of 256 become 256.
  if (context == nullptr) return 0;
  return std::clamp(context->blockFrames, 0, bufferFrames);
}

}  // namespace

// ---- A-In ----

void VAudioInPort::Voice::Process(SongInfo* context) {
  // Without a source the port's buffer is left as it was, not silenced.
  if (m_source == nullptr || m_audioOuts.Count() == 0) return;
  const int32_t frames = BlockFrames(context, m_bufferFrames);
  std::copy(m_source, m_source + frames, m_audioOuts[0]);
}

// Only the pointer is kept, so the buffer must stay valid until the last Process that uses it.
void VAudioInPort::Voice::SetAudioInput(int32_t, const float* buffer) { m_source = buffer; }

// ---- A-Out ----

void VAudioOutPort::Voice::Process(SongInfo* context) {
  if (m_destination == nullptr || m_audioIns.Count() == 0) return;
  const int32_t frames = BlockFrames(context, m_bufferFrames);
  if (frames < 1) return;
  std::copy(m_audioIns[0], m_audioIns[0] + frames, m_destination);
}

void VAudioOutPort::Voice::SetAudioOutput(int32_t, float* buffer) { m_destination = buffer; }

// ---- C-In ----

void VControlInPort::SetDisplayName(const char* name) {
  VDSPNode::SetDisplayName(name);
  // Only the port bound at this moment is renamed; binding later does not pass the name on.
  if (m_targetPort) m_targetPort->SetName(name ? name : "");
}

void VControlInPort::BindInnerTarget(VDSPNode* node, int32_t input) {
  m_targetNode = node;
  m_targetInput = input;
  // An index out of range, such as 3 on a node with 3 inputs, leaves no port, yet GetInnerTarget
  // still reports the node and index as given.
  m_targetPort = node && input >= 0 && input < node->GetControlInCount()
                     ? node->GetControlIn(input)
                     : static_cast<VDSPPortControlIn*>(nullptr);
}

void VControlInPort::GetInnerTarget(VDSPNode** node, int32_t* input) const {
  // Either result may be skipped by passing null.
  if (node) *node = m_targetNode;
  if (input) *input = m_targetInput;
}

// ---- C-Out ----

void VControlOutPort::Voice::Process(SongInfo*) {
  if (m_destination == nullptr || m_controlIns.Count() == 0) return;
  *m_destination = FiniteOr(*m_controlIns[0], 0.0f);
}

void VControlOutPort::Voice::SetControlOutput(int32_t, float* value) { m_destination = value; }

void VControlOutPort::BindInnerSource(VDSPNode* node, int32_t output) {
  m_sourceNode = node;
  m_sourceOutput = output;
  // The port is looked up only here, so a change of node or output needs a new bind.
  m_sourcePort = node && output >= 0 && output < node->GetControlOutCount()
                     ? node->GetControlOut(output)
                     : static_cast<VDSPPortControlOut*>(nullptr);
}

void VControlOutPort::GetInnerSource(VDSPNode** node, int32_t* output) const {
  if (node) *node = m_sourceNode;
  if (output) *output = m_sourceOutput;
}

}  // namespace VDSP
