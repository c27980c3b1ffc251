/*
 * Drives the smoother by writing its public fields and checking what Tick returns for a block of
 * frames. Each Tick continues from the value the last one left, so the expected results form a
 * sequence.
 */
#include "dsp/kernels/smooth_lin_const_time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

TEST(SmoothLinConstTime, StartsAtRestWithATwentyMillisecondRate) {
  VDSP::VSmoothLinConstTime s;
  EXPECT_EQ(s.m_current, 0.0f);
  EXPECT_EQ(s.Tick(64), 0.0f);
  // 882 samples are 20 ms at 44.1 kHz: 0.02 * 44100.
  EXPECT_FLOAT_EQ(s.m_rate, 1.0f / 882.0f);
}

TEST(SmoothLinConstTime, RampsAndSnapsOnlyWhenTheMoveWouldPassTheTarget) {
  struct Case {
    const char* what;
    float current, target, step;
    int frames;
    std::vector<float> ticks;
  };
  // In the first case a tick moves 0.01 * 64 = 0.64. The second finds only 0.36 left, less than a
  // full move, so it lands on 1.
  const Case cases[] = {
      {"lands after two blocks", 0.0f, 1.0f, 0.01f, 64, {0.64f, 1.0f, 1.0f, 1.0f}},
      {"an exact move is added", 0.0f, 1.0f, 0.25f, 2, {0.5f, 1.0f, 1.0f}},
      {"no step, no move", 0.3f, 1.0f, 0.0f, 64, {0.3f, 0.3f}},
      {"downwards", 1.0f, -1.0f, -0.5f, 1, {0.5f, 0.0f, -0.5f, -1.0f, -1.0f}},
      // The snap compares sizes only: a step of the wrong sign keeps moving away.
      {"wrong sign moves away", 0.5f, 0.0f, 0.1f, 1, {0.6f, 0.7f, 0.8f}},
  };
  for (const Case& c : cases) {
    VDSP::VSmoothLinConstTime s;
    s.m_current = c.current;
    s.m_target = c.target;
    s.m_step = c.step;
    for (size_t i = 0; i < c.ticks.size(); ++i) {
      EXPECT_FLOAT_EQ(s.Tick(c.frames), c.ticks[i]) << c.what << ", tick " << i;
    }
  }
}

TEST(SmoothLinConstTime, BrokenStepLandsOnTheTarget) {
  for (float step : {NAN, INFINITY}) {
    VDSP::VSmoothLinConstTime s;
    s.m_target = 0.25f;
    s.m_step = step;
    EXPECT_EQ(s.Tick(16), 0.25f);
  }
}

}  // namespace
