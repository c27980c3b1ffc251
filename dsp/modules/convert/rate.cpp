#include "dsp/modules/convert/rate.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "dsp/core/math.h"
#include "dsp/engine/song_info.h"

namespace VDSP {

namespace {

// Input 0 is polyphonic and output 0 monophonic, for the summing modules' kinds of port.
bool SummingPortPoly(const VDSPPortID& id, int32_t inputType, int32_t outputType, bool poly) {
  if (id.m_index == 0 && id.m_type == inputType) return true;
  if (id.m_index == 0 && id.m_type == outputType) return false;
  return poly;
}

}  // namespace

// ---- A-PolyToMono ----

bool VAudioPolyToMono::IsPortPoly(const VDSPPortID& id) const {
  return SummingPortPoly(id, kPortAudioIn, kPortAudioOut, m_poly);
}

void VAudioPolyToMono::Process(SongInfo* context, const VDSPVoiceList& voices) {
  const int32_t count = GetVoiceCount();
  if (context == nullptr || count == 0) return;
  VDSPVoice* first = GetVoice(0);
  const int32_t frames = std::clamp(context->blockFrames, 0, first->GetBufferFrames());
  float* out = first->GetAudioOutput(0);
  std::copy(first->GetAudioInput(0), first->GetAudioInput(0) + frames, out);

  const float seconds = static_cast<float>(frames) * context->period;
  for (int32_t i = 0; i < voices.count; ++i) {
    const int32_t v = voices.indices[i];
    if (v < 0 || v >= count) continue;
    VDSPVoice* voice = GetVoice(v);
    const float* in = voice->GetAudioInput(0);
    State& state = GetKernelVoice(v)->GetState();
    if (frames > 0) {
      if (std::fabs(static_cast<double>(in[0])) < kSilence) {
        state.silenceSeconds += seconds;
      } else {
        state.silenceSeconds = 0.0f;
      }
    }
    if (v != 0) {
      for (int32_t n = 0; n < frames; ++n) out[n] += in[n];
    }
    if (state.silenceSeconds < kHoldSeconds && v < context->voiceCapacity && context->voiceActive) {
      context->voiceActive[v] = 1;
    }
  }
}

// ---- C-PolyToMono ----

bool VControlPolyToMono::IsPortPoly(const VDSPPortID& id) const {
  return SummingPortPoly(id, kPortControlIn, kPortControlOut, m_poly);
}

void VControlPolyToMono::Process(SongInfo* context, const VDSPVoiceList& voices) {
  const int32_t count = GetVoiceCount();
  if (context == nullptr || count == 0) return;
  VDSPVoice* first = GetVoice(0);
  // A broken value counts as 0 and an overflowing sum stops at the largest float.
  float sum = FiniteOr(*first->GetControlInput(0), 0.0f);
  for (int32_t i = 0; i < voices.count; ++i) {
    const int32_t v = voices.indices[i];
    if (v <= 0 || v >= count) continue;
    sum += FiniteOr(*GetVoice(v)->GetControlInput(0), 0.0f);
  }
  *first->GetControlOutput(0) = std::clamp(sum, -FLT_MAX, FLT_MAX);
}

// ---- AC-AudioToControl ----

void VAudioToControl::Render(State&, const VDSPBlock& block) noexcept {
  if (block.frames > 0) block.SetControlOut(0, block.In(0)[0]);
}

// ---- CA-ControlToAudio ----

void VControlToAudio::Render(State& state, const VDSPBlock& block) noexcept {
  if (block.frames <= 0) return;
  const float x = block.Control(0);
  // In double, so that no finite pair of values overflows the step; each sample is computed
  // from the block's start rather than accumulated, which keeps the loop free of a carried
  // dependency and ends the block within rounding of x.
  const double start = state.ramp;
  const double step = (static_cast<double>(x) - start) * block.framesInv;
  float* held = block.Out(0);
  float* ramped = block.Out(1);
  for (int32_t i = 0; i < block.frames; ++i) {
    held[i] = x;
    ramped[i] = static_cast<float>(start + step * static_cast<double>(i + 1));
  }
  state.ramp = ramped[block.frames - 1];
}

}  // namespace VDSP
