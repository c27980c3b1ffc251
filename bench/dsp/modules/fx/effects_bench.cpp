// Cost of the effects per sample and voice ("time_per_sample_voice"; the stereo effects per
// frame), at their default knobs with noise on every audio input, for 1, 8 and 16 voices: the
// reverb's 24 lines, the scratch's four-second and the freezer's two-second lines per voice
// show what their memory traffic costs with many voices.
#include "bench/dsp/module_bench.h"
#include "dsp/core/tables.h"
#include "dsp/modules/fx/audio_freeze.h"
#include "dsp/modules/fx/chorus.h"
#include "dsp/modules/fx/freq_shifter.h"
#include "dsp/modules/fx/reverb.h"
#include "dsp/modules/fx/ring_mod.h"
#include "dsp/modules/fx/scratch.h"
#include "dsp/modules/fx/trance_gate.h"

namespace {
// The shared sine table, as the engine's start builds it.
const bool kTablesBuilt = (VDSP::InitSharedTables(), true);
}  // namespace

#define VELMORIN_FX_BENCHMARK(Module)               \
  BENCHMARK(::VDSP::bench::ModuleBenchmark<Module>) \
      ->ArgNames({"frames", "voices"})              \
      ->ArgsProduct({{64}, {1, 8, 16}})

VELMORIN_FX_BENCHMARK(VDSP::VChorusS);
VELMORIN_FX_BENCHMARK(VDSP::VFlangerS);
VELMORIN_FX_BENCHMARK(VDSP::VReverbS);
VELMORIN_FX_BENCHMARK(VDSP::VRingMod);
VELMORIN_FX_BENCHMARK(VDSP::VFreqShifter);
VELMORIN_FX_BENCHMARK(VDSP::VTranceGateAuto);
VELMORIN_FX_BENCHMARK(VDSP::VScratch);
VELMORIN_FX_BENCHMARK(VDSP::VAudioFreeze);
