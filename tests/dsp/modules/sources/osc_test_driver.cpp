/*
 * Feeds one node block by block from stored signals and gathers what voice 0 puts out. The
 * constructor fills the context, prepares the node and binds the control inputs; Render then
 * copies the next stretch of each signal into fixed buffers, processes it and appends the outputs.
 * WrapTimes and FrequencyOf turn a collected sync output into wrap positions and a pitch.
 */
#include "dsp/modules/sources/osc_test_driver.h"

#include <algorithm>

#include "dsp/engine/VDSPPortControlIn.h"
#include "dsp/engine/VDSPSilence.h"
#include "dsp/engine/VDSPTables.h"

namespace VDSP::osctest {

void InitEngine() {
  InitSharedTables();
  SetupSharedBuffers(4096);
}

Driver::Driver(VDSPNode* node, int32_t blockFrames, int32_t voices)
    : m_node(node), m_context(std::make_unique<SongInfo>(64)), m_blockFrames(blockFrames) {
  SongInfoSetter setter(m_context.get());
  setter.SetDefaults();
  m_context->voiceCount = voices;
  m_context->bufferHostFrames = blockFrames;
  setter.SetOversampleFactor(1);
  setter.SetHostRate(kRate);
  m_context->referenceFrequency = kPitchZeroHz;
  m_context->referenceFrequencyInv = 1.0f / kPitchZeroHz;
  // The context must be complete by now: rate, voice count and reference pitch are set before the
  // node prepares itself from them.
  m_node->Prepare(m_context.get());

  VDSPNode::VDSPVoice* voice = m_node->GetVoice(0);
  m_controls.resize(static_cast<size_t>(voice->GetControlInputCount()));
  for (int32_t i = 0; i < voice->GetControlInputCount(); ++i) {
    m_controls[i] = m_node->GetControlIn(i)->GetValue();
    // The voice keeps the address of the element, so `m_controls` must not be resized after this
    // loop.
    voice->SetControlInput(i, &m_controls[i]);
  }
  m_signals.resize(static_cast<size_t>(voice->GetAudioInputCount()));
  m_inputBuffers.assign(m_signals.size(), std::vector<float>(blockFrames, 0.0f));
  m_outputs.resize(static_cast<size_t>(voice->GetAudioOutputCount()));
}

Driver::~Driver() { m_node->Release(); }

void Driver::SetSignal(int32_t index, std::vector<float> signal) {
  m_signals[index] = std::move(signal);
  // Binds the input only when a signal is given; the buffer keeps its address because it was sized
  // once in the constructor.
  m_node->GetVoice(0)->SetAudioInput(index, m_inputBuffers[index].data());
}

void Driver::Render(int64_t frames, int32_t block) {
  // Longer requests are cut to the block length, since the input buffers hold no more. With 64,
  // 150 frames run as 64, 64 and 22.
  const int32_t length = block > 0 ? std::min(block, m_blockFrames) : m_blockFrames;
  VDSPNode::VDSPVoice* voice = m_node->GetVoice(0);
  const int32_t one[] = {0};
  while (frames > 0) {
    const auto n = static_cast<int32_t>(std::min<int64_t>(frames, length));
    m_context->blockFrames = n;
    m_context->blockFramesInv = 1.0f / static_cast<float>(n);
    for (size_t k = 0; k < m_signals.size(); ++k) {
      for (int32_t i = 0; i < n; ++i) {
        const auto at = static_cast<size_t>(m_position + i);
        m_inputBuffers[k][i] = at < m_signals[k].size() ? m_signals[k][at] : 0.0f;
      }
    }
    m_node->Process(m_context.get(), VDSPVoiceList{one, 1});
    for (size_t k = 0; k < m_outputs.size(); ++k) {
      const float* out = voice->GetAudioOutput(static_cast<int32_t>(k));
      m_outputs[k].insert(m_outputs[k].end(), out, out + n);
    }
    // The position carries over between calls, and ClearOutputs leaves it alone, so signals
    // continue where they stopped.
    m_position += n;
    frames -= n;
  }
}

void Driver::ClearOutputs() {
  for (auto& output : m_outputs) output.clear();
}

std::vector<double> WrapTimes(const std::vector<float>& sync, int64_t from) {
  std::vector<double> wraps;
  for (size_t i = static_cast<size_t>(from); i < sync.size(); ++i) {
    // A value of -0.25 at sample 10 gives 10 - 0.75 = 9.25.
    if (sync[i] < 0.0f) wraps.push_back(static_cast<double>(i) - (1.0 + sync[i]));
  }
  return wraps;
}

double FrequencyOf(const std::vector<double>& wraps) {
  if (wraps.size() < 2) return 0.0;
  // N wraps enclose N - 1 periods: wraps at 0, 100 and 200 give 2 / 200 * 44100 = 441 Hz.
  return static_cast<double>(wraps.size() - 1) / (wraps.back() - wraps.front()) * kRate;
}

}  // namespace VDSP::osctest
