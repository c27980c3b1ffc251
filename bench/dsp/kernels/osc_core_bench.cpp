// Cost of the oscillator core's ticks, in time per sample ("time_per_sample", in seconds with
// an SI prefix), at a constant increment and with a slow phase modulation.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include "dsp/core/tables.h"
#include "dsp/kernels/osc_core.h"

namespace {

// Times oscillator ticks over blocks of 512 samples. OSC_BENCH wraps a tick expression in a lambda
// and registers a benchmark that passes it to RunTicks, which prepares the tables and the core,
// runs the timed loop and reports through SetPerSample. The core is reset once, before timing, so
// its state carries over from block to block.
constexpr int kBlock = 512;
constexpr float kIncrement = 440.0f / 44100.0f;

void SetPerSample(benchmark::State& state) {
  const double samples = static_cast<double>(state.iterations()) * kBlock;
  state.SetItemsProcessed(static_cast<int64_t>(samples));
  // Rate plus invert yields elapsed time divided by samples: 1000 iterations are 512000 samples,
  // so 1.024 ms reports as 2 ns.
  state.counters["time_per_sample"] =
      benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

template <typename TickFn>
void RunTicks(benchmark::State& state, int32_t code, TickFn tick) {
  VDSP::InitSharedTables();
  VOscCore core;
  core.Reset(code, kIncrement, true);
  float out[kBlock];
  float modulation[kBlock];
  for (int i = 0; i < kBlock; ++i) {
    // One sine period per block, peaking at 0.2, so the modulation repeats without a jump; filled
    // beforehand to keep std::sin out of the timing.
    modulation[i] = 0.2f * std::sin(6.2831853f * static_cast<float>(i) / kBlock);
  }
  for (auto _ : state) {
    for (int i = 0; i < kBlock; ++i) out[i] = tick(core, modulation[i]);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  SetPerSample(state);
}

// The expression is pasted into the lambda, so it has to use the names c, m and sync; the void
// cast silences the unused warning where m is not needed.
#define OSC_BENCH(name, code, expr)                  \
  void BM_##name(benchmark::State& state) {          \
    RunTicks(state, code, [](VOscCore& c, float m) { \
      float sync;                                    \
      (void)m;                                       \
      return expr;                                   \
    });                                              \
  }                                                  \
  BENCHMARK(BM_##name)

OSC_BENCH(Saw, VOscCore::kSaw, c.TickSaw(kIncrement, &sync));
OSC_BENCH(SawFM, VOscCore::kSaw, c.TickSawFM(kIncrement, m, &sync));
OSC_BENCH(Prb, VOscCore::kPrb, c.TickPrb(kIncrement, &sync));
OSC_BENCH(Square, VOscCore::kSquare, c.TickSquare(kIncrement, 0.3f, &sync));
OSC_BENCH(SawSqr, VOscCore::kSawSquare, c.TickSawSqr(kIncrement, 0.5f, 0.3f, &sync));
OSC_BENCH(Triangle, VOscCore::kTriangle, c.TickTriangle(kIncrement, &sync));
OSC_BENCH(TriangleFM, VOscCore::kTriangle, c.TickTriangleFM(kIncrement, m, &sync));
OSC_BENCH(Sine, VOscCore::kSine, c.TickSine(kIncrement, &sync));
OSC_BENCH(SineFM, VOscCore::kSine, c.TickSineFM(kIncrement, m, &sync));
OSC_BENCH(White, VOscCore::kWhite, c.TickWhite(kIncrement, &sync));
OSC_BENCH(Pink, VOscCore::kPink, c.TickPink(kIncrement, &sync));
// The master wraps on every sample of the block's second half: a heavy sync load.
OSC_BENCH(SyncSaw, VOscCore::kSyncSaw,
          c.TickSyncSaw(kIncrement, m < 0.0f ? -0.5f : 0.0f, &sync, 0.0f));
OSC_BENCH(SyncSquare, VOscCore::kSyncSquare, c.TickSyncSquare(kIncrement, 0.0f, &sync));

// High notes keep more steps pending at once.
void BM_SawHigh(benchmark::State& state) {
  // Ticks at 0.45 cycles per sample instead of the increment given to Reset, so the phase wraps
  // nearly every second sample.
  RunTicks(state, VOscCore::kSaw, [](VOscCore& c, float) {
    float sync;
    return c.TickSaw(0.45f, &sync);
  });
}
BENCHMARK(BM_SawHigh);

}  // namespace
