#include "dsp/modules/func/audio_function.h"

#include <cmath>
#include <utility>

#include "dsp/modules/func/function_kernel.h"

namespace VDSP {

VDSP_IMPLEMENT_CONVERT_MODE(VAudioFunc1, ConvertMode, "a", "-a", "|a|", "max(0,a)", "min(1,a)",
                            "clipf(a)", "clip01(a)", "mod(a)", "mod01(a)", "sat(a)", "a^2",
                            "(|a|+1)^1/2", "a^3", "2^a-1", "log(|a|+1)", "1/(|a|+1)", "a/(|a|+1)",
                            "sinf(a)", "cosf(a)", "tanhf(a)", "sign(a)", "round(a)", "floor(a)",
                            "dir(a)")

namespace {

// The shared function of mode `kMode`: the first two modes are the first two functions, the
// rest skip the three offset changes ("1-a", "(a+1)/2", "2*a-1") of the control list.
constexpr int32_t FunctionOfMode(int32_t mode) { return mode < 2 ? mode : mode + 3; }

// One block of mode kMode: Out = F(In) times a gain that moves by `step` before each frame.
template <int32_t kMode>
void FuncBlock(VAudioFunc1::State& state, float step, const VDSPBlock& block) noexcept {
  constexpr int32_t kFunction = FunctionOfMode(kMode);
  const int32_t frames = block.frames;
  if (frames <= 0) return;
  const float* in = block.In(0);
  float* out = block.Out(0);
  const float start = state.gain;
  float previous = state.previous;
  for (int32_t i = 0; i < frames; ++i) {
    const float gain = RampAt(start, step, i);
    const float x = in[i];
    if constexpr (kFunction == 18) {
      // "1/(|a|+1)": the gain scales the sign before the division.
      out[i] = (function_kernel::SignOf(x) * gain) / (std::fabs(x) + 1.0f);
    } else {
      out[i] = ApplyFunction<kFunction>(x, previous) * gain;
    }
  }
  state.previous = previous;
  state.gain = RampAt(start, step, frames - 1);
}

template <int32_t... kModes>
void DispatchFunc(int32_t mode, VAudioFunc1::State& state, float step, const VDSPBlock& block,
                  std::integer_sequence<int32_t, kModes...>) noexcept {
  ((mode == kModes ? FuncBlock<kModes>(state, step, block) : void()), ...);
}

}  // namespace

void VAudioFunc1::Render(State& state, const VDSPBlock& block) noexcept {
  // The step is taken before a mode change resets the gain: the block of a change ramps from
  // silence by the step the old gain called for, the next block on to the target.
  const float step = RampStep(CubeGain(block.Control(kAmp)), state.gain, block.framesInv);
  if (state.mode.Select(block.Control(kMode), kModeCount)) ResetState(state);
  DispatchFunc(state.mode.index, state, step, block,
               std::make_integer_sequence<int32_t, kModeCount>{});
}

}  // namespace VDSP
