// The pitched comb filters: a saturating feedback delay line of one period of the pitch
// ("+ve", positive feedback) or half a period ("-ve", negative feedback, odd harmonics only).
// The input is driven into a soft clipper, the feedback path is high-passed and the stored
// loop value is bent by a cubic that keeps it within -1 and 1, so full resonance rings on
// without blowing up. "ModIn" moves the delay per sample, as phase ("PM": the change of the
// modulator) and frequency ("FM": a scaling of the delay) modulation.
//   - VFilterComb ("A-Comb");
//   - VFilterCombExt ("A-CombExt"): the same loop with a second output, "OutFeed", carrying
//     the delayed path alone, and a delay never shorter than the engine's largest block.
// The loop closes over D + 2 samples and both output terms lag it by two samples:
// out(n) = directGain y(n - 2) + delayedGain y(n - 2 - D).
#pragma once

#include <array>
#include <cstdint>

#include "dsp/core/buffer_pow2.h"
#include "dsp/engine/convert_enum.h"
#include "dsp/engine/module.h"
#include "dsp/modules/filter/driven_ports.h"
#include "dsp/modules/port_vocabulary.h"

namespace VDSP {

// The voice of both combs.
struct CombState {
  float delayTarget = 1.0f;  // ramped loop delay in samples
  float feedback = 0.0f;     // ramped feedback gain
  float directGain = 1.0f;   // ramped gain of the undelayed path
  float delayedGain = 1.0f;  // ramped gain of the delayed path
  int32_t writeIndex = 0;    // kept masked
  int32_t maxDelay = 0;      // the line's size - 2
  float smoothCoef = 1.0f;   // per-sample share of the delay's 60 Hz smoothing
  float delay = 1.0f;        // delayTarget smoothed
  float dcCoef = 1.0f;       // the 20 Hz high-pass of the feedback path
  float dcState = 0.0f;      // the feedback path's low-pass state
  float pmLast = 0.0f;       // the previous sample's phase-modulation term
  float offset = 1e-8f;      // anti-denormal offset; its sign flips every block
  VBufferPow2 line;
};

namespace comb {

// Sizes and clears the line for about 50 ms at the processing rate and sets the smoothing
// coefficients; allocates only when the line's size changes.
void Prepare(CombState& state, const SongInfo& context);
// Clears the line, restarts the ramps and the offset.
void Reset(CombState& state) noexcept;

}  // namespace comb

class VFilterComb : public VDSPModule<VFilterComb> {
  VDSP_MODULE(VFilterComb, "Tevrand/Filter/A-Comb")
  VDSP_DECLARE_CONVERT_MODE(ConvertMode);

  static constexpr auto kPorts = ModulatedFilterPorts<false>(SharedOf<ConvertMode>, 0);
  VDSP_OUTPUTS(kPorts, Out)

  using State = CombState;
  static void PrepareState(State& state, const SongInfo& context) { comb::Prepare(state, context); }
  static void ResetState(State& state) noexcept { comb::Reset(state); }
  static void Render(State& state, const VDSPBlock& block) noexcept;
};

class VFilterCombExt : public VDSPModule<VFilterCombExt> {
  VDSP_MODULE(VFilterCombExt, "Tevrand/Filter/A-CombExt")
  VDSP_DECLARE_CONVERT_MODE(ConvertMode);

  static constexpr auto kPorts = ModulatedFilterPorts<true>(SharedOf<ConvertMode>, 0);
  VDSP_OUTPUTS(kPorts, Out, OutFeed)

  using State = CombState;
  static void PrepareState(State& state, const SongInfo& context) { comb::Prepare(state, context); }
  static void ResetState(State& state) noexcept { comb::Reset(state); }
  static void Render(State& state, const VDSPBlock& block) noexcept;
};

// The control inputs shared by both combs, in the same places.
namespace comb {
VDSP_INPUTS(VFilterComb::kPorts, Drive, Mode, Pitch, Res, PM, FM, In, ModIn)
}  // namespace comb

}  // namespace VDSP
