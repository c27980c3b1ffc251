// Cost of the digital filters rendered through their nodes, in time per sample per voice
// ("time_per_sample_voice"): each module at its defaults (blocks of 64 and 512, 1 and 8
// voices), and eight voices in 64-frame blocks configured: the biquad multimode filter at 12
// and 24 dB, the combs with full modulation, the FIR filter with 64 and 256 taps and the IIR
// band-limit filter at four times oversampling.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "bench/dsp/module_bench.h"
#include "dsp/engine/port_control_in.h"
#include "dsp/modules/filter/bandlimit.h"
#include "dsp/modules/filter/biquad.h"
#include "dsp/modules/filter/comb.h"
#include "dsp/modules/filter/crossover.h"
#include "dsp/modules/filter/eq.h"
#include "dsp/modules/filter/fir.h"

namespace VDSP::bench {
namespace {

constexpr int32_t kVoices = 8;
constexpr int32_t kFrames = 64;

void SetKnob(VDSPNode* node, const char* name, float value) {
  for (int32_t i = 0; i < node->GetControlInCount(); ++i) {
    VDSPPortControlIn* input = node->GetControlIn(i);
    if (std::string_view(input->GetName()) == name) input->SetValue(value);
  }
}

void Defaults(VDSPNode*) {}
template <int kMode>
void BiquadMode(VDSPNode* node) {
  SetKnob(node, "Mode", static_cast<float>(kMode));
}
void FullModulation(VDSPNode* node) {
  SetKnob(node, "PM", 1.0f);
  SetKnob(node, "FM", 1.0f);
}
template <int kTaps>
void FirTaps(VDSPNode* node) {
  std::vector<float> taps(kTaps);
  for (int32_t i = 0; i < kTaps; ++i) taps[i] = 1.0f / static_cast<float>(i + 1);
  static_cast<VFilterFIR*>(node)->SetCoefficients(taps.data(), kTaps);
}

// Eight voices, 64-frame host blocks at an oversampling factor, the node set up by Setup.
template <class Module, void (*Setup)(VDSPNode*), int kFactor = 1>
void BM_Configured(benchmark::State& state) {
  RunModuleBenchmark<Module>(state, kFrames, kVoices, Setup, kFactor);
}

}  // namespace
}  // namespace VDSP::bench

using VDSP::VEqCutting;
using VDSP::VEqShelving;
using VDSP::VFilterBandlimit;
using VDSP::VFilterBandlimitFIR;
using VDSP::VFilterBiquad4;
using VDSP::VFilterComb;
using VDSP::VFilterCombExt;
using VDSP::VFilterCrossover4;
using VDSP::VFilterEQ2;
using VDSP::VFilterFIR;
using namespace VDSP::bench;  // NOLINT: the benchmark names read better unqualified

VELMORIN_MODULE_BENCHMARK(VFilterEQ2);
VELMORIN_MODULE_BENCHMARK(VEqCutting);
VELMORIN_MODULE_BENCHMARK(VEqShelving);
VELMORIN_MODULE_BENCHMARK(VFilterBiquad4);
VELMORIN_MODULE_BENCHMARK(VFilterComb);
VELMORIN_MODULE_BENCHMARK(VFilterCombExt);
VELMORIN_MODULE_BENCHMARK(VFilterCrossover4);

BENCHMARK(BM_Configured<VFilterBiquad4, BiquadMode<0>>)->Name("Biquad4/L12");
BENCHMARK(BM_Configured<VFilterBiquad4, BiquadMode<1>>)->Name("Biquad4/L24");
BENCHMARK(BM_Configured<VFilterComb, FullModulation>)->Name("Comb/PM+FM");
BENCHMARK(BM_Configured<VFilterCombExt, FullModulation>)->Name("CombExt/PM+FM");
BENCHMARK(BM_Configured<VFilterFIR, FirTaps<64>>)->Name("FIR/64taps");
BENCHMARK(BM_Configured<VFilterFIR, FirTaps<256>>)->Name("FIR/256taps");
BENCHMARK(BM_Configured<VFilterBandlimit, Defaults, 4>)->Name("BandlimitIIR/x4");
BENCHMARK(BM_Configured<VFilterBandlimitFIR, Defaults, 4>)->Name("BandlimitFIR/x4");
