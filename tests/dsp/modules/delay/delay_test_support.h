// Helpers of the delay modules' tests: impulses and sines, finding arrivals, a voice's state,
// the tempo of the harness's context and a check for subnormal numbers.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "dsp/engine/module.h"
#include "dsp/harness/module_harness.h"
#include "dsp/modules/registry.h"

namespace VDSP::delay_test {

// `frames` samples, 1 at `at` and 0 elsewhere.
std::vector<float> Impulse(int32_t frames, int32_t at = 0);
// A sine of amplitude 1.
std::vector<float> Sine(int32_t frames, float hz, float rate);
// The first index from `from` on whose magnitude exceeds `threshold`, or -1.
int32_t FirstAbove(std::span<const float> signal, float threshold, int32_t from = 0);
// The largest difference of neighbouring samples within [from, to).
float LargestStep(std::span<const float> signal, int32_t from, int32_t to);
// The first subnormal number, as a message; empty when there is none.
std::string FirstSubnormal(std::span<const float> signal);
// The class identifiers of a registration list, each read from a new instance ("" for a
// class that makes none).
std::vector<std::string> ClassIDs(std::span<const VClassGetter> classes);
// Sets the harness context's tempo in beats per minute.
void SetTempo(harness::ModuleHarness& h, float bpm);

// The state of one voice of a module built on the module template.
template <class Module>
typename Module::State& StateOf(harness::ModuleHarness& h, int32_t voice = 0) {
  return static_cast<VDSPModule<Module>*>(h.Node())->GetKernelVoice(voice)->GetState();
}

}  // namespace VDSP::delay_test
