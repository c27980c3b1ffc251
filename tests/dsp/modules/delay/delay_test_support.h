// Helpers of the delay modules' tests: impulses and sines, finding arrivals, a voice's state,
// the tempo of the harness's context, a check for subnormal numbers, and a digest of a
// render's bits with the block sizes that vary it.
#pragma once

#include <cstdint>
#include <functional>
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

// The 64-bit FNV-1a digest of the bits of every audio sample a render produced, output by
// output and voice by voice: two renders with the same digest are the same bit for bit. A
// render in parts chains the digest of each part into the next.
inline constexpr uint64_t kDigestStart = 0xCBF29CE484222325u;
uint64_t BitDigest(const harness::Rendered& rendered, uint64_t digest = kDigestStart);
// The digest as 16 hexadecimal digits, for messages.
std::string DigestText(uint64_t digest);
// Block sizes that add up to `frames`: all `block` frames long (the last one shorter), or,
// for a block of 0, sizes from 1 to `largest` drawn from a fixed sequence.
std::vector<int32_t> BlockSizes(int32_t frames, int32_t block, int32_t largest);

// The knobs of a delay with a feedback path over one part of a render, as the delays with
// gliding taps read them: "Time" and "Sync", the feedback amount, the spread of the output
// taps, the feedback filter's cuts, the glide in Hz, the wet share ("Mix") and the
// compander's frequency.
struct DelaySetting {
  float time, sync, feedback, spread, lowCut, highCut, smoothHz, mix, compFreq;
  float seconds;
};
// Settings that reach every end: the longest delay (two seconds, in seconds and in beats at
// 30 BPM, and beyond it) held long enough to come round the line, glides down to the
// shortest delay and back up, feedback and spread at and beyond their ends, the cuts open
// and closed.
extern const DelaySetting kExtremeDelaySettings[6];
// Renders a node through kExtremeDelaySettings at `rate` in blocks of `block` frames (0:
// sizes from 1 to `largest`), the inputs fed with test signals and each part's knobs set by
// `apply`; answers the digest of every output of every part.
uint64_t ExtremeSettingsDigest(
    VDSPNode* node, float rate, int32_t block, int32_t largest,
    const std::function<void(harness::ModuleHarness&, const DelaySetting&)>& apply);

// The state of one voice of a module built on the module template.
template <class Module>
typename Module::State& StateOf(harness::ModuleHarness& h, int32_t voice = 0) {
  return static_cast<VDSPModule<Module>*>(h.Node())->GetKernelVoice(voice)->GetState();
}

}  // namespace VDSP::delay_test
