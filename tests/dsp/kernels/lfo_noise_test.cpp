// The random shapes of the LFOs: every colour of noise is drawn centred, so the random-hold,
// random-ramp and noise shapes swing over the same range as the periodic shapes.
#include "dsp/kernels/lfo_core.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace VDSP {
namespace {

struct Spread {
  float lo = 1e9f;
  float hi = -1e9f;
  double sum = 0.0;
  int count = 0;
  void Add(float v) {
    lo = std::min(lo, v);
    hi = std::max(hi, v);
    sum += v;
    ++count;
  }
  double Mean() const { return sum / count; }
};

TEST(LFONoise, EveryColourIsDrawnAroundZero) {
  const struct {
    NoiseColour colour;
    float limit;  // the draws lie within +-limit
    float reach;  // and come this close to both ends
  } cases[] = {
      {NoiseColour::kWhite, 0.5f, 0.45f},
      {NoiseColour::kPink, 0.5f, 0.3f},
      {NoiseColour::kBrown, 1.0f, 0.3f},
  };
  for (const auto& c : cases) {
    VNoiseGenerator noise(12345);
    Spread spread;
    for (int i = 0; i < 100000; ++i) spread.Add(DrawNoise(noise, c.colour));
    EXPECT_GE(spread.lo, -c.limit) << static_cast<int>(c.colour);
    EXPECT_LE(spread.hi, c.limit) << static_cast<int>(c.colour);
    EXPECT_LT(spread.lo, -c.reach) << static_cast<int>(c.colour);
    EXPECT_GT(spread.hi, c.reach) << static_cast<int>(c.colour);
  }
  VNoiseGenerator white(12345);
  Spread spread;
  for (int i = 0; i < 100000; ++i) spread.Add(DrawNoise(white, NoiseColour::kWhite));
  EXPECT_NEAR(spread.Mean(), 0.0, 0.01);
}

// The white random-hold (9) and random-ramp (12) shapes fill 0 to 1 around the middle, as
// the periodic shapes do, not only its lower half.
TEST(LFONoise, WhiteRandomShapesSpanTheRangeOfThePeriodicShapes) {
  for (const int32_t mode : {9, 12}) {
    LFOState s;
    s.noise.SetSeed(777);
    LFOInputs in;
    in.mode = static_cast<float>(mode);
    in.freq = -6.0f;  // 128 Hz: a new draw every few blocks
    Spread spread;
    for (int block = 0; block < 20000; ++block) {
      spread.Add(ProcessLFO(s, in, 64, 1.0f / 44100.0f, 2.0f));
    }
    EXPECT_GE(spread.lo, 0.0f) << mode;
    EXPECT_LE(spread.hi, 1.0f) << mode;
    EXPECT_LT(spread.lo, 0.1f) << mode;
    EXPECT_GT(spread.hi, 0.9f) << mode;
    EXPECT_NEAR(spread.Mean(), 0.5, 0.05) << mode;
  }
}

// A brown draw spans -1 .. 1, twice the range of the other shapes: in VLFOSwingDR's brown
// noise mode the bipolar "Out" (twice the shape) reaches well beyond -1 .. 1 but stays within
// -2 .. 2, and "OutUni" (the shape plus 0.5) within -0.5 .. 1.5.
TEST(LFONoise, BrownNoiseSwingsTwiceAsWideAsThePeriodicShapes) {
  LFOSwingDRState s;
  s.noise.SetSeed(777);
  LFOSwingDRInputs in;
  in.mode = 20.0f;  // "Brown": a new draw every block
  Spread out;
  Spread uni;
  for (int block = 0; block < 20000; ++block) {
    const LFOSwingDROutputs o = ProcessLFOSwingDR(s, in, 64, 1.0f / 44100.0f, 2.0f);
    out.Add(o.out);
    uni.Add(o.outUni);
  }
  EXPECT_GE(out.lo, -2.0f);
  EXPECT_LE(out.hi, 2.0f);
  EXPECT_LT(out.lo, -1.5f);
  EXPECT_GT(out.hi, 1.5f);
  EXPECT_GE(uni.lo, -0.5f);
  EXPECT_LE(uni.hi, 1.5f);
}

}  // namespace
}  // namespace VDSP
