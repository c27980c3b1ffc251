#include "dsp/kernels/osc_core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "dsp/core/tables.h"
#include "dsp/kernels/osc_core_reference.h"

namespace {

using Tick = std::function<float(VOscCore&, float increment, float* sync)>;

struct Waveform {
  const char* name;
  int32_t code;
  Tick tick;
};

// Every tick at constant frequency, with neutral extra arguments.
const std::vector<Waveform>& Waveforms() {
  static const std::vector<Waveform> kList = {
      {"saw", VOscCore::kSaw, [](VOscCore& c, float v, float* s) { return c.TickSaw(v, s); }},
      {"sawFM", VOscCore::kSaw,
       [](VOscCore& c, float v, float* s) { return c.TickSawFM(v, 0.0f, s); }},
      {"prb", VOscCore::kPrb, [](VOscCore& c, float v, float* s) { return c.TickPrb(v, s); }},
      {"square", VOscCore::kSquare,
       [](VOscCore& c, float v, float* s) { return c.TickSquare(v, 0.5f, s); }},
      {"sawSquare", VOscCore::kSawSquare,
       [](VOscCore& c, float v, float* s) { return c.TickSawSqr(v, 0.5f, 0.3f, s); }},
      {"triangle", VOscCore::kTriangle,
       [](VOscCore& c, float v, float* s) { return c.TickTriangle(v, s); }},
      {"triangleFM", VOscCore::kTriangle,
       [](VOscCore& c, float v, float* s) { return c.TickTriangleFM(v, 0.0f, s); }},
      {"sine", VOscCore::kSine, [](VOscCore& c, float v, float* s) { return c.TickSine(v, s); }},
      {"sineFM", VOscCore::kSine,
       [](VOscCore& c, float v, float* s) { return c.TickSineFM(v, 0.0f, s); }},
      {"syncSaw", VOscCore::kSyncSaw,
       [](VOscCore& c, float v, float* s) { return c.TickSyncSaw(v, 0.0f, s, 0.0f); }},
      {"syncSquare", VOscCore::kSyncSquare,
       [](VOscCore& c, float v, float* s) { return c.TickSyncSquare(v, 0.0f, s); }},
  };
  return kList;
}

class OscCore : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { VDSP::InitSharedTables(); }

  static VOscCore Make(int32_t code, float increment, uint32_t seed = 4242u) {
    VOscCore core;
    core.m_noise.SetSeed(seed);
    core.Reset(code, increment, true);
    return core;
  }
};

TEST_F(OscCore, SawIsTheNaiveSawFourSamplesLateAwayFromItsWraps) {
  // Reference model: the phase after each tick. Away from a wrap (no wrap in the last 8 ticks)
  // every pending step has finished and the output equals the naive saw of the phase 4 ticks
  // earlier; around a wrap the steps smooth it.
  for (float inc : {0.01f, 0.0123f, 0.031f, -0.0077f}) {
    SCOPED_TRACE(inc);
    VOscCore core = Make(VOscCore::kSaw, inc);
    std::vector<float> phase;
    std::vector<bool> wrapped;
    int checked = 0;
    for (int n = 0; n < 3000; ++n) {
      const float before = core.m_phase;
      float sync = 0.0f;
      const float y = core.TickSaw(inc, &sync);
      phase.push_back(core.m_phase);
      wrapped.push_back(inc > 0 ? core.m_phase < before : core.m_phase > before);
      bool nearWrap = n < 8;
      for (int k = n - 7; k <= n && !nearWrap; ++k) nearWrap = wrapped[k];
      if (nearWrap) continue;
      ASSERT_NEAR(y, phase[n - 4] - 0.5f, 2e-4) << n;
      ++checked;
    }
    EXPECT_GT(checked, 1000);
  }
}

TEST_F(OscCore, EveryWaveformStaysInRangeAndReportsOneRisingWrapPerPeriod) {
  // 0.01 cycles per sample over 5000 samples: 50 periods. The sync value is exactly 0 on
  // samples without a rising wrap and in [-1, 0) on samples with one.
  const float inc = 0.01f;
  for (const Waveform& w : Waveforms()) {
    SCOPED_TRACE(w.name);
    VOscCore core = Make(w.code, inc);
    int wraps = 0;
    double sum = 0.0;
    float peak = 0.0f;
    for (int n = 0; n < 5000; ++n) {
      float sync = 1.0f;
      const float y = w.tick(core, inc, &sync);
      ASSERT_TRUE(sync == 0.0f || (sync >= -1.0f && sync < 0.0f)) << n << " " << sync;
      wraps += sync < 0.0f ? 1 : 0;
      sum += y;
      peak = std::max(peak, std::fabs(y));
    }
    EXPECT_NEAR(wraps, 50, 1);
    if (w.code != VOscCore::kPrb) {
      EXPECT_LT(peak, 0.56f);
      EXPECT_GT(peak, 0.45f);
    } else {
      EXPECT_LT(peak, 2.0f);
    }
    if (w.code != VOscCore::kSyncSquare && w.code != VOscCore::kPrb) {
      EXPECT_LT(std::fabs(sum / 5000), 0.03);
    }
  }
}

TEST_F(OscCore, NegativeIncrementsRunBackwardsInsideTheTables) {
  // Through-zero use: every waveform runs backwards with finite, bounded output; the saw falls
  // by the increment between its wraps.
  const float inc = -0.013f;
  for (const Waveform& w : Waveforms()) {
    SCOPED_TRACE(w.name);
    VOscCore core = Make(w.code, inc);
    float previous = 0.0f;
    int falling = 0;
    for (int n = 0; n < 4000; ++n) {
      float sync = 0.0f;
      const float y = w.tick(core, inc, &sync);
      ASSERT_TRUE(std::isfinite(y));
      ASSERT_LT(std::fabs(y), 2.0f);
      ASSERT_GE(sync, -1.0f);
      ASSERT_LE(sync, 0.0f);
      ASSERT_GE(core.m_phase, 0.0f);
      ASSERT_LT(core.m_phase, 1.0f);
      if (n > 0 && std::fabs(y - previous - inc) < 1e-4f) ++falling;
      previous = y;
    }
    if (w.code == VOscCore::kSaw) {
      EXPECT_GT(falling, 3000);
    }
  }
}

TEST_F(OscCore, BrokenInputsNeverReachATableIndex) {
  const float inf = std::numeric_limits<float>::infinity();
  const float bad[] = {NAN, inf, -inf, 1e30f, -1e30f, 3.0f, -3.0f, -0.999f};
  for (float x : bad) {
    SCOPED_TRACE(x);
    VOscCore core = Make(VOscCore::kSaw, 0.01f);
    for (int n = 0; n < 40; ++n) {
      float s[16];
      const float out[] = {
          core.TickSaw(x, &s[0]),
          core.TickSawFM(0.01f, x, &s[1]),
          core.TickPrbFM(x, x, &s[2]),
          core.TickSquareFM(x, x, x, &s[3]),
          core.TickSawSqrFM(0.01f, x, x, x, &s[4]),
          core.TickTriangleFM(x, x, &s[5]),
          core.TickSine(x, &s[6]),
          core.TickSineFM(0.01f, x * static_cast<float>(n), &s[7]),
          core.TickWhite(x, &s[8]),
          core.TickPink(x, &s[9]),
          core.TickSyncSawFM(x, x, x, &s[10], x),
          core.TickSyncSquareFM(0.01f, x, x, &s[11]),
          core.TickSyncSaw(0.02f, x, &s[12], 0.0f),
          core.TickSquare(0.3f, x, &s[13]),
      };
      for (int i = 0; i < 14; ++i) {
        ASSERT_TRUE(std::isfinite(out[i])) << "tick " << i << " sample " << n;
        ASSERT_TRUE(std::isfinite(s[i])) << "tick " << i << " sample " << n;
      }
    }
    EXPECT_LE(core.m_pool.ActiveCount(), VDSP::VVoicePool::kMaxCapacity);
  }
}

TEST_F(OscCore, PulseWidthSetsTheDutyCycleWithoutOffset) {
  struct Case {
    float width;
    float highFraction;
  };
  const Case cases[] = {{0.1f, 0.9f}, {0.25f, 0.75f}, {0.5f, 0.5f}, {0.75f, 0.25f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    VOscCore core = Make(VOscCore::kSquare, 0.01f);
    int high = 0;
    double sum = 0.0;
    const int n = 10000;
    for (int i = 0; i < n; ++i) {
      float sync = 0.0f;
      const float y = core.TickSquare(0.01f, c.width, &sync);
      high += y > 0.0f ? 1 : 0;
      sum += y;
    }
    EXPECT_NEAR(static_cast<float>(high) / n, c.highFraction, 0.02f);
    EXPECT_NEAR(sum / n, 0.0, 0.02);
  }
  // At width 0 or 1 both edges fall together with opposite heights: silence, once the width
  // has been latched (at the start of the next low segment).
  for (float width : {0.0f, 1.0f}) {
    VOscCore core = Make(VOscCore::kSquare, 0.01f);
    for (int i = 0; i < 1000; ++i) {
      float sync = 0.0f;
      const float y = core.TickSquare(0.01f, width, &sync);
      if (i > 120) {
        ASSERT_NEAR(y, 0.0f, 1e-5f) << width << " " << i;
      }
    }
  }
}

TEST_F(OscCore, SyncSawFollowsItsMaster) {
  // Threshold 0.5, a positive sync input or none: no sync at all, the plain saw. Threshold 0
  // with a master wrapping every 200 samples: the slave repeats with the master's period.
  struct Case {
    float threshold;
    bool withMaster;
    float syncInput;
    bool syncs;
  };
  const Case cases[] = {
      {0.5f, true, 0.0f, false},
      {0.0f, false, 0.0f, false},
      {0.0f, false, 0.3f, false},
      {0.0f, true, 0.0f, true},
  };
  const float slaveInc = 0.013f;
  const float masterInc = 0.005f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.threshold);
    VOscCore slave = Make(VOscCore::kSyncSaw, slaveInc);
    VOscCore plain = slave;
    VOscCore master = Make(VOscCore::kSaw, masterInc, 77u);
    std::vector<float> out;
    bool same = true;
    for (int n = 0; n < 2000; ++n) {
      float masterSync = c.syncInput;
      if (c.withMaster) master.TickSaw(masterInc, &masterSync);
      float sync = 0.0f;
      float plainSync = 0.0f;
      const float y = slave.TickSyncSaw(slaveInc, masterSync, &sync, c.threshold);
      const float p = plain.TickSaw(slaveInc, &plainSync);
      same = same && y == p && sync == plainSync;
      out.push_back(y);
    }
    EXPECT_EQ(same, !c.syncs);
    if (c.syncs) {
      for (int n = 1000; n < 1800; ++n) ASSERT_NEAR(out[n], out[n + 200], 0.02f) << n;
    }
  }
}

TEST_F(OscCore, SyncSawIsItsNaiveSawAfterEachResetInEitherDirection) {
  // A master wrapping every 70 samples resets slaves running forwards and backwards. Once a
  // reset's step has finished, the output is again the naive saw of the phase 4 ticks
  // earlier: a backward reset must not leave the level off by the height of its jump.
  for (float inc : {0.0123f, -0.0123f, -0.031f}) {
    SCOPED_TRACE(inc);
    VOscCore slave = Make(VOscCore::kSyncSaw, inc);
    std::vector<float> phase;
    std::vector<bool> event;
    int checked = 0;
    for (int n = 0; n < 3000; ++n) {
      const float master = n % 70 == 0 ? -0.37f : 0.0f;
      float sync = 0.0f;
      const float before = slave.m_phase;
      const float y = slave.TickSyncSaw(inc, master, &sync, 0.0f);
      phase.push_back(slave.m_phase);
      event.push_back(master < 0.0f || sync < 0.0f ||
                      std::fabs(slave.m_phase - before - inc) > 1e-4f);
      bool near = n < 8;
      for (int k = n - 7; k <= n && !near; ++k) near = event[k];
      if (near) continue;
      ASSERT_NEAR(y, phase[n - 4] - 0.5f, 2e-4) << n;
      ++checked;
    }
    EXPECT_GT(checked, 1000);
  }
}

TEST_F(OscCore, SyncSquareRestartsItsLowHalfAtEachMasterWrap) {
  const float slaveInc = 0.013f;
  const float masterInc = 0.005f;  // wraps every 200 samples
  VOscCore slave = Make(VOscCore::kSyncSquare, slaveInc);
  VOscCore master = Make(VOscCore::kSaw, masterInc, 77u);
  std::vector<float> out;
  int masterWraps = 0;
  for (int n = 0; n < 2000; ++n) {
    float masterSync = 0.0f;
    master.TickSaw(masterInc, &masterSync);
    float sync = 0.0f;
    out.push_back(slave.TickSyncSquare(slaveInc, masterSync, &sync));
    if (masterSync < 0.0f) {
      ++masterWraps;
      EXPECT_EQ(slave.m_levelSign, -1.0f) << n;
      EXPECT_FLOAT_EQ(sync, masterSync) << n;  // the reset is reported in the master's form
    }
  }
  EXPECT_NEAR(masterWraps, 10, 1);
  for (int n = 1000; n < 1800; ++n) ASSERT_NEAR(out[n], out[n + 200], 0.02f) << n;
}

TEST_F(OscCore, NoiseHoldsEachValueForHalfAPeriod) {
  for (bool pink : {false, true}) {
    SCOPED_TRACE(pink);
    VOscCore core = Make(pink ? VOscCore::kPink : VOscCore::kWhite, 0.1f);
    float previous = core.m_levelA;
    int changes = 0;
    double sum = 0.0;
    const int n = 20000;
    for (int i = 0; i < n; ++i) {
      float sync = 0.0f;
      const float y = pink ? core.TickPink(0.1f, &sync) : core.TickWhite(0.1f, &sync);
      if (sync < 0.0f) ++changes;
      if (sync == 0.0f) {
        ASSERT_EQ(y, previous);
      }
      ASSERT_GE(y, -0.5f);
      ASSERT_LT(y, 0.5f);
      previous = y;
      sum += y;
    }
    EXPECT_NEAR(changes, n / 5, 1);  // phase + 0.2 per sample
    // Centred on 0 (pink's slow rows leave more of their own offset in a short run).
    EXPECT_NEAR(sum / n, 0.0, pink ? 0.15 : 0.03);
    // A negative increment holds the value for ever.
    for (int i = 0; i < 100; ++i) {
      float sync = 0.0f;
      ASSERT_EQ(pink ? core.TickPink(-0.1f, &sync) : core.TickWhite(-0.1f, &sync), previous);
    }
  }
}

TEST_F(OscCore, PrbFMNeverRunsBackwards) {
  VOscCore core = Make(VOscCore::kPrb, 0.01f);
  float sync = 0.0f;
  core.TickPrbFM(0.01f, 0.0f, &sync);
  const float phase = core.m_phase;
  for (int i = 1; i <= 50; ++i) {
    core.TickPrbFM(0.01f, -0.05f * static_cast<float>(i), &sync);
    ASSERT_EQ(core.m_phase, phase);
  }
}

TEST_F(OscCore, ResetDrawsStartPhasesAcrossTheWholeTurn) {
  // The square starts on the side of 0.5 where its random phase fell; both sides occur.
  int low = 0;
  int high = 0;
  float minPhase = 1.0f;
  float maxPhase = 0.0f;
  for (uint32_t seed = 1; seed <= 200; ++seed) {
    VOscCore core = Make(VOscCore::kSquare, 0.0f, seed * 7919u);
    minPhase = std::min(minPhase, core.m_phase);
    maxPhase = std::max(maxPhase, core.m_phase);
    float sync = 0.0f;
    const float y = core.TickSquare(0.0f, 0.5f, &sync);
    EXPECT_EQ(y, core.m_phase < 0.5f ? -0.5f : 0.5f) << core.m_phase;
    (core.m_phase < 0.5f ? low : high)++;
  }
  EXPECT_GT(low, 50);
  EXPECT_GT(high, 50);
  EXPECT_LT(minPhase, 0.05f);
  EXPECT_GT(maxPhase, 0.95f);
}

// The saw-type levels are running sums of increments: without care their rounding errors
// add up to an offset that grows with every minute a note is held.
TEST_F(OscCore, SawLevelsKeepNoOffsetOverAMinute) {
  const float v = 261.63f / 44100.0f;
  for (const Waveform& w : Waveforms()) {
    if (w.code != VOscCore::kSaw && w.code != VOscCore::kPrb && w.code != VOscCore::kSawSquare &&
        w.code != VOscCore::kSyncSaw) {
      continue;
    }
    SCOPED_TRACE(w.name);
    VOscCore core = Make(w.code, v);
    float sync = 0.0f;
    const int64_t minute = 60 * 44100;
    for (int64_t i = 0; i < minute; ++i) w.tick(core, v, &sync);
    // The mean over the last 100 periods (16857 samples at this increment).
    double sum = 0.0;
    const int32_t periods = 16857;
    for (int32_t i = 0; i < periods; ++i) sum += w.tick(core, v, &sync);
    EXPECT_NEAR(sum / periods, 0.0, 0.002);
  }
}

// Every tick kind, each given the sample's increment, a phase modulation and a master's sync.
enum TickKind : int32_t {
  kTickSaw,
  kTickSawFM,
  kTickPrb,
  kTickPrbFM,
  kTickSquare,
  kTickSquareFM,
  kTickSawSqr,
  kTickSawSqrFM,
  kTickTriangle,
  kTickTriangleFM,
  kTickSine,
  kTickSineFM,
  kTickWhite,
  kTickPink,
  kTickSyncSaw,
  kTickSyncSawFM,
  kTickSyncSquare,
  kTickSyncSquareFM,
  kTickKinds
};

constexpr int32_t kTickWaveform[kTickKinds] = {
    VOscCore::kSaw,        VOscCore::kSaw,       VOscCore::kPrb,       VOscCore::kPrb,
    VOscCore::kSquare,     VOscCore::kSquare,    VOscCore::kSawSquare, VOscCore::kSawSquare,
    VOscCore::kTriangle,   VOscCore::kTriangle,  VOscCore::kSine,      VOscCore::kSine,
    VOscCore::kWhite,      VOscCore::kPink,      VOscCore::kSyncSaw,   VOscCore::kSyncSaw,
    VOscCore::kSyncSquare, VOscCore::kSyncSquare};

template <class Core>
float TickOf(int32_t kind, Core& c, float v, float m, float master, float w, float* s) {
  switch (kind) {
    case kTickSaw:
      return c.TickSaw(v, s);
    case kTickSawFM:
      return c.TickSawFM(v, m, s);
    case kTickPrb:
      return c.TickPrb(v, s);
    case kTickPrbFM:
      return c.TickPrbFM(v, m, s);
    case kTickSquare:
      return c.TickSquare(v, w, s);
    case kTickSquareFM:
      return c.TickSquareFM(v, m, w, s);
    case kTickSawSqr:
      return c.TickSawSqr(v, 0.4f, w, s);
    case kTickSawSqrFM:
      return c.TickSawSqrFM(v, m, 0.6f, w, s);
    case kTickTriangle:
      return c.TickTriangle(v, s);
    case kTickTriangleFM:
      return c.TickTriangleFM(v, m, s);
    case kTickSine:
      return c.TickSine(v, s);
    case kTickSineFM:
      return c.TickSineFM(v, m, s);
    case kTickWhite:
      return c.TickWhite(v, s);
    case kTickPink:
      return c.TickPink(v, s);
    case kTickSyncSaw:
      return c.TickSyncSaw(v, master, s, 0.1f);
    case kTickSyncSawFM:
      return c.TickSyncSawFM(v, m, master, s, 0.1f);
    case kTickSyncSquare:
      return c.TickSyncSquare(v, master, s);
    default:
      return c.TickSyncSquareFM(v, m, master, s);
  }
}

// The core renders what the pooled reference core renders, for every tick kind over pitch
// sweeps up and down (running backwards included), with phase modulation, a master's sync
// and a moving pulse width, from the same seed.
TEST_F(OscCore, MatchesThePooledReferenceCore) {
  struct Sweep {
    const char* name;
    float from, to;  // increments, swept exponentially in magnitude
    float modulation;
  };
  const Sweep sweeps[] = {
      {"up", 0.0005f, 0.45f, 0.0f},
      {"down", 0.4f, 0.001f, 0.0f},
      {"backwards", -0.002f, -0.3f, 0.0f},
      {"modulated", 0.01f, 0.2f, 0.05f},
  };
  constexpr int32_t kSamples = 24000;
  for (int32_t kind = 0; kind < kTickKinds; ++kind) {
    for (const Sweep& sweep : sweeps) {
      SCOPED_TRACE(::testing::Message() << "kind " << kind << " " << sweep.name);
      VOscCore core;
      VOscCoreReference reference;
      core.m_noise.SetSeed(1234u);
      reference.m_noise.SetSeed(1234u);
      core.Reset(kTickWaveform[kind], sweep.from, true);
      reference.Reset(kTickWaveform[kind], sweep.from, true);
      // The noises draw a seed of their own at a reset: give both the same one.
      core.m_noise.SetSeed(99u);
      reference.m_noise.SetSeed(99u);
      float masterPhase = 0.0f;
      float worst = 0.0f;
      for (int32_t i = 0; i < kSamples; ++i) {
        const float x = static_cast<float>(i) / kSamples;
        const float v = sweep.from * std::pow(sweep.to / sweep.from, x);
        const float m = sweep.modulation * std::sin(0.0173f * static_cast<float>(i));
        const float w = 0.5f + 0.4f * std::sin(0.00031f * static_cast<float>(i));
        masterPhase += 0.0137f;
        float master = 0.0f;
        if (masterPhase >= 1.0f) {
          masterPhase -= 1.0f;
          master = masterPhase / 0.0137f - 1.0f;
        }
        float sync = 0.0f, referenceSync = 0.0f;
        const float y = TickOf(kind, core, v, m, master, w, &sync);
        const float r = TickOf(kind, reference, v, m, master, w, &referenceSync);
        worst = std::max(worst, std::fabs(y - r));
        ASSERT_NEAR(sync, referenceSync, 1e-5f) << i;
      }
      EXPECT_LE(worst, 1e-5f);
    }
  }
}

// The saw's block renderer gives what the reference core's ticks give, times the gain, over
// blocks of any length (the delay line and ring carried across them), forwards and backwards.
TEST_F(OscCore, SawBlocksMatchThePooledReferenceTicks) {
  const int32_t blocks[] = {1, 7, 64, 33, 2, 128, 5};
  for (const float direction : {1.0f, -1.0f}) {
    SCOPED_TRACE(direction);
    VOscCore core;
    VOscCoreReference reference;
    core.m_noise.SetSeed(77u);
    reference.m_noise.SetSeed(77u);
    core.Reset(VOscCore::kSaw, 0.01f * direction, true);
    reference.Reset(VOscCore::kSaw, 0.01f * direction, true);
    float increment = 0.001f * direction;
    float gain = 0.5f;
    float worst = 0.0f;
    for (int32_t round = 0; round < 60; ++round) {
      for (const int32_t frames : blocks) {
        std::vector<float> out(frames), sync(frames);
        const float step = 0.0003f * direction;
        core.RenderSaw(frames, increment, step, gain, 0.001f, out.data(), sync.data());
        for (int32_t i = 0; i < frames; ++i) {
          increment += step;
          gain += 0.001f;
          float referenceSync = 0.0f;
          const float r = reference.TickSaw(increment, &referenceSync) * gain;
          worst = std::max(worst, std::fabs(out[i] - r));
          ASSERT_NEAR(sync[i], referenceSync, 1e-5f) << round << " " << i;
        }
        if (std::fabs(increment) > 0.45f) increment = 0.001f * direction;
        if (gain > 1.5f) gain = 0.5f;
      }
    }
    EXPECT_LE(worst, 1e-5f);
  }
}

TEST(VoicePool, TakesInOrderAndKeepsTheActiveOrderOnRelease) {
  VDSP::VVoicePool pool;
  EXPECT_EQ(pool.Capacity(), 32);
  EXPECT_EQ(pool.Take(), 0);
  EXPECT_EQ(pool.Take(), 1);
  EXPECT_EQ(pool.Take(), 2);
  pool.ReleaseAt(1);
  ASSERT_EQ(pool.ActiveCount(), 2);
  EXPECT_EQ(pool.ActiveSlot(0), 0);
  EXPECT_EQ(pool.ActiveSlot(1), 2);
  EXPECT_EQ(pool.Take(), 1);  // the freed slot is reused first

  pool.Reset(3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(pool.Take(), i);
  EXPECT_EQ(pool.Take(), -1);
  pool.Reset(1000);  // limited to the fixed storage
  EXPECT_EQ(pool.Capacity(), VDSP::VVoicePool::kMaxCapacity);
  EXPECT_EQ(pool.FreeCount(), VDSP::VVoicePool::kMaxCapacity);
}

}  // namespace
