// The LFO kernels against plain models: the free-running LFO's phase advances by the block's
// share of its frequency (2^(1 - Freq) Hz, or one cycle per 2^Freq beats) and restarts at
// "Phase" on a rising gate; the song-locked LFO reads its phase from the song position; the
// periodic shapes are the plain functions of that phase.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "dsp/core/tables.h"
#include "dsp/kernels/lfo_core.h"

namespace VDSP {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr float kPeriod = 1.0f / 44100.0f;
constexpr int32_t kFrames = 64;

// The nine periodic shapes as plain functions of the phase, 0 to 1.
double ModelShape(int32_t mode, double p) {
  switch (mode) {
    case 0:
      return 0.5 + 0.5 * std::sin(2.0 * kPi * p);
    case 1:
      return 0.5 + 0.5 * std::cos(2.0 * kPi * p);
    case 2:  // triangle from the middle, up first
      return 0.5 + (p < 0.25 ? 2.0 * p : (p < 0.75 ? 1.0 - 2.0 * p : 2.0 * p - 2.0));
    case 3:  // triangle from the top
      return 0.5 + (p < 0.5 ? 0.5 - 2.0 * p : 2.0 * p - 1.5);
    case 6:
      return p;
    case 7:
      return 1.0 - p;
    default:  // square
      return p < 0.5 ? 1.0 : 0.0;
  }
}

// The distance of p from the shape's corners and jumps, in turns.
double FromEdge(int32_t mode, double p) {
  const double edges[] = {0.0, 0.25, 0.5, 0.75, 1.0};
  double d = 1.0;
  for (const double e : edges) d = std::fmin(d, std::fabs(p - e));
  return mode <= 1 ? 1.0 : d;
}

class LFOKernel : public ::testing::Test {
 protected:
  void SetUp() override { InitSharedTables(); }
};

TEST_F(LFOKernel, FreeRunningShapesFollowThePhaseModel) {
  struct Case {
    int32_t mode;
    float freq, sync, phase;
  };
  const Case cases[] = {{0, 0.0f, 0.0f, 0.0f},  {1, -1.5f, 0.0f, 0.25f}, {2, 1.0f, 0.0f, 0.0f},
                        {3, 0.5f, 0.0f, 0.6f},  {6, -2.0f, 1.0f, 0.0f},  {7, 0.0f, 1.0f, 0.1f},
                        {8, -1.0f, 1.0f, 0.3f}, {6, -3.0f, 0.0f, 0.0f}};
  const float bps = 2.0f;  // 120 BPM
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " freq " << c.freq);
    // Cycles per second: 2^(1 - Freq) Hz, or one cycle per 2^Freq beats.
    const double hz = c.sync < 0.5f ? std::exp2(1.0 - c.freq) : bps / std::exp2(c.freq);
    LFOState s;
    ResetLFO(s);
    LFOInputs in;
    in.gate = 1.0f;
    in.mode = static_cast<float>(c.mode);
    in.freq = c.freq;
    in.sync = c.sync;
    in.phase = c.phase;
    for (int32_t b = 0; b < 500; ++b) {
      const float out = ProcessLFO(s, in, kFrames, kPeriod, bps);
      // The gate restarts the phase at "Phase"; each block ends a block's turns later.
      double p = c.phase + hz * (b + 1) * kFrames * kPeriod;
      p -= std::floor(p);
      if (FromEdge(c.mode, p) < 2e-3) continue;  // the float phase may sit across a jump
      ASSERT_NEAR(out, ModelShape(c.mode, p), 3e-3) << "block " << b << " phase " << p;
    }
  }
}

TEST_F(LFOKernel, ARisingGateRestartsThePhaseAtPhase) {
  LFOState s;
  ResetLFO(s);
  LFOInputs in;
  in.mode = 6;     // the rising saw shows the phase
  in.freq = 0.0f;  // 2 Hz
  in.sync = 0.0f;
  in.phase = 0.25f;
  in.gate = 1.0f;
  for (int32_t b = 0; b < 100; ++b) ProcessLFO(s, in, kFrames, kPeriod, 2.0f);
  in.gate = 0.0f;
  ProcessLFO(s, in, kFrames, kPeriod, 2.0f);
  in.gate = 1.0f;
  const double expected = 0.25 + 2.0 * kFrames * kPeriod;
  EXPECT_NEAR(ProcessLFO(s, in, kFrames, kPeriod, 2.0f), expected, 1e-4);
}

TEST_F(LFOKernel, SongLockedPhaseComesFromTheSongPosition) {
  const float secondsPerBeat = 0.5f;
  const float bps = 2.0f;
  for (const float freq : {-1.0f, 0.0f, 2.0f}) {
    SCOPED_TRACE(freq);
    LFOPhaseState s;
    ResetLFOPhase(s);
    LFOPhaseInputs in;
    in.mode = 6;
    in.freq = freq;
    in.sync = 1.0f;  // one cycle per 2^Freq beats
    in.phase = 0.125f;
    for (double beat = 0.0; beat < 40.0; beat += 0.37) {
      double p = beat / std::exp2(freq) + 0.125;
      p -= std::floor(p);
      if (p < 1e-3 || p > 1.0 - 1e-3) continue;
      EXPECT_NEAR(ProcessLFOPhase(s, in, kFrames, beat, secondsPerBeat, bps), p, 1e-4) << beat;
    }
  }
}

}  // namespace
}  // namespace VDSP
