// Cost of the delay modules per sample and voice ("time_per_sample_voice"), at their default
// knobs with noise on every audio input, for 1, 8 and 16 voices: each voice owns a two-second
// line, so 16 voices show what the lines' memory traffic costs. Two seconds of blocks run
// first, so the delay times have finished their glide from the reset value and the figures
// show a held setting.
#include "bench/dsp/module_bench.h"
#include "dsp/modules/delay/audio_delays.h"
#include "dsp/modules/delay/control_delays.h"
#include "dsp/modules/delay/grain_delay.h"
#include "dsp/modules/delay/multi_tap.h"
#include "dsp/modules/delay/ping_pong.h"

#define VELMORIN_DELAY_BENCHMARK(Module)               \
  BENCHMARK(::VDSP::bench::ModuleBenchmark<Module, 2>) \
      ->ArgNames({"frames", "voices"})                 \
      ->ArgsProduct({{64, 512}, {1, 8, 16}})

VELMORIN_DELAY_BENCHMARK(VDSP::VDelay);
VELMORIN_DELAY_BENCHMARK(VDSP::VDelayFeed);
VELMORIN_DELAY_BENCHMARK(VDSP::VDelayFeedComp);
VELMORIN_DELAY_BENCHMARK(VDSP::VDelayExt);
VELMORIN_DELAY_BENCHMARK(VDSP::VDelayPP);
VELMORIN_DELAY_BENCHMARK(VDSP::VDelayPPComp);
VELMORIN_DELAY_BENCHMARK(VDSP::VDelayPPExt);
VELMORIN_DELAY_BENCHMARK(VDSP::VDelayMulti4Ext);
VELMORIN_DELAY_BENCHMARK(VDSP::VDelayGrain);
VELMORIN_DELAY_BENCHMARK(VDSP::VControlDelay);
VELMORIN_DELAY_BENCHMARK(VDSP::VControlDelayFeed);
