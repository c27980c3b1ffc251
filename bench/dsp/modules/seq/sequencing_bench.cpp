// Cost of the sequencing modules rendered through their nodes, in time per sample per voice
// ("time_per_sample_voice", blocks of 64 and 512, 1 and 8 voices), and the work of one new
// step of a nine-row store (values and gate lengths of every row, swing included).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench/dsp/module_bench.h"
#include "dsp/modules/seq/arpeggiator.h"
#include "dsp/modules/seq/chord_strum.h"
#include "dsp/modules/seq/seq_store.h"
#include "dsp/modules/seq/sequencers.h"
#include "dsp/modules/seq/song_clock.h"

namespace VDSP::bench {
namespace {

VELMORIN_MODULE_BENCHMARK(VSongClock);
VELMORIN_MODULE_BENCHMARK(VArpeggiator);
VELMORIN_MODULE_BENCHMARK(VSequencer);
VELMORIN_MODULE_BENCHMARK(VSequencer4);
VELMORIN_MODULE_BENCHMARK(VSequencer8);
VELMORIN_MODULE_BENCHMARK(VChord);

// One step change of a nine-row store: the clock finds the next step, computes the four gate
// rows' lengths and every row reads its new value.
void BM_NineRowStepChange(benchmark::State& state) {
  VSeqCommon store;
  store.Setup(32, 9, 32);
  store.SetPatternLength(32);
  for (int32_t r = 1; r < 8; r += 2) store.isGateRow[r] = true;
  store.swingRow = 8;
  for (int32_t s = 0; s < 32; ++s) {
    for (int32_t r = 0; r < 9; ++r) store.GetData()->Cell(1, r, s) = 0.1f * static_cast<float>(r);
  }
  store.tempo = 120.0f;
  store.sampleRate = 48000.0f;
  store.SetPatternPosition(0.5f);
  store.UpdateTiming();
  double position = 0.0;
  for (auto _ : state) {
    position += 0.25;
    store.AdvanceToTime(position + 0.01);
    float sum = 0.0f;
    for (int32_t r = 0; r < 9; ++r) sum += store.RowValue(0.5f, r);
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_NineRowStepChange);

}  // namespace
}  // namespace VDSP::bench
