// Cost of the voice index pool's note operations and of the per-block active list, in
// time per operation ("time_per_op", in seconds with an SI prefix).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "dsp/engine/voice_index_pool.h"

namespace {

void SetPerOp(benchmark::State& state, int opsPerIteration) {
  const double ops = static_cast<double>(state.iterations()) * opsPerIteration;
  state.SetItemsProcessed(static_cast<int64_t>(ops));
  state.counters["time_per_op"] =
      benchmark::Counter(ops, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// A chord of held notes, one more note played and released with every voice busy, under each
// priority mode. Argument 0: priority mode; argument 1: notes held.
void BM_NoteOnOffWhileFull(benchmark::State& state) {
  VDSP::VVoiceIndexPool pool;
  pool.SetVoiceCount(16);
  pool.SetPriorityMode(static_cast<int32_t>(state.range(0)));
  const int held = static_cast<int>(state.range(1));
  for (int i = 0; i < held; ++i) pool.NoteOn(0, 36 + (i * 7) % 60, 64 + i % 60);
  int key = 40;
  for (auto _ : state) {
    pool.ClearEvents();
    benchmark::DoNotOptimize(pool.NoteOn(1, key, 100));
    pool.ClearEvents();
    pool.NoteOff(1, key, 0);
    key = key == 90 ? 40 : key + 1;
  }
  SetPerOp(state, 2);
}
BENCHMARK(BM_NoteOnOffWhileFull)
    ->ArgsProduct({{0, 3, 4}, {16, 64}})
    ->ArgNames({"priority", "held"});

void BM_BuildActiveList(benchmark::State& state) {
  VDSP::VVoiceIndexPool pool;
  pool.SetVoiceCount(32);
  for (int i = 0; i < 32; ++i) pool.NoteOn(0, 40 + i, 100);
  for (auto _ : state) {
    const int32_t* voices = nullptr;
    int32_t count = 0;
    bool allIdle = false;
    pool.BuildActiveList(voices, count, allIdle);
    benchmark::DoNotOptimize(voices);
    benchmark::DoNotOptimize(count);
  }
  SetPerOp(state, 1);
}
BENCHMARK(BM_BuildActiveList);

}  // namespace
