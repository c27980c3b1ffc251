#include "dsp/modules/filter/eq.h"

#include <span>

#include "dsp/core/fast_math.h"
#include "dsp/engine/song_info.h"
#include "dsp/kernels/control_select.h"

namespace VDSP {

VDSP_IMPLEMENT_CONVERT_MODE(VFilterEQ2, ConvertMode, "Bell", "Low Shelf", "High Shelf", "Low",
                            "Band", "High", "Notch", "Allpass")

namespace {

// The design frequency of a pitch value, as a fraction of the processing rate: 400 Hz times
// 2^(v + 1), over the rate.
float DesignFrequency(float pitch, const SongInfo& context) noexcept {
  return FastPow2(pitch + 1.0f) * 400.0f * context.period;
}

// Runs a block through the sections in order, each section's 32-bit result feeding the next.
template <int32_t kBands>
void RunChain(VFilterEQCommon (&sections)[kBands], const float* in, float* out,
              int32_t frames) noexcept {
  for (int32_t i = 0; i < frames; ++i) {
    float x = in[i];
    for (VFilterEQCommon& section : sections) x = section.Tick(x);
    out[i] = x;
  }
}

// Designs the bands whose controls changed since their last design (every band after a
// reset), then runs the block.
template <int32_t kBands, int32_t kInputs>
void RenderChain(EqChainState<kBands, kInputs>& s, std::span<const EqBand, kBands> bands,
                 const VDSPBlock& block, int32_t inIndex, int32_t outIndex) noexcept {
  for (int32_t b = 0; b < kBands; ++b) {
    const EqBand& band = bands[b];
    bool changed = s.update;
    for (const int32_t input : {band.freqInput, band.qInput, band.gainInput}) {
      if (input < 0) continue;
      const float value = block.Control(input);
      if (value != s.last[input]) changed = true;
      s.last[input] = value;
    }
    if (!changed) continue;
    const float q = band.qInput < 0 ? band.fixedQ : s.last[band.qInput];
    const float gain = band.gainInput < 0 ? band.fixedGain : s.last[band.gainInput];
    s.sections[b].Design(band.shape, DesignFrequency(s.last[band.freqInput], *block.context), q,
                         gain);
  }
  s.update = false;
  RunChain(s.sections, block.In(inIndex), block.Out(outIndex), block.frames);
}

}  // namespace

// --- A-EQ2 ----------------------------------------------------------------------------------

void VFilterEQ2::ResetState(State& s) noexcept { s.section.Reset(); }

void VFilterEQ2::Render(State& s, const VDSPBlock& block) noexcept {
  const int32_t shape = SelectItem(block.Control(kMode), VFilterEQCommon::kShapeCount);
  s.section.Design(shape, DesignFrequency(block.Control(kFreq), *block.context), block.Control(kQ),
                   block.Control(kGain));
  const float* in = block.In(kIn);
  float* out = block.Out(kOut);
  s.section.Process(in, out, block.frames);
}

// --- A-EQCutting and A-EQShelving -----------------------------------------------------------

namespace {

// A reset voice designs every band at its next block (which changes nothing while the controls
// stay); the sections keep their coefficients and history, so the sound runs on.
template <int32_t kBands, int32_t kInputs>
void ResetChain(EqChainState<kBands, kInputs>& s) noexcept {
  s.update = true;
}

}  // namespace

template <class Self, int32_t kBandCount, int32_t kInputCount>
void VFixedEq<Self, kBandCount, kInputCount>::ResetState(State& s) noexcept {
  ResetChain(s);
}

template <class Self, int32_t kBandCount, int32_t kInputCount>
void VFixedEq<Self, kBandCount, kInputCount>::Render(State& s, const VDSPBlock& block) noexcept {
  RenderChain<kBandCount, kInputCount>(s, Self::kBands, block, Self::kIn, Self::kOut);
}

template class VFixedEq<VEqCutting, 4, 8>;
template class VFixedEq<VEqShelving, 3, 7>;

}  // namespace VDSP
