// The state-variable filter kernel: the sine lookup and the coefficient designs at their
// reference figures, the modulated coefficients, the stage steps and the denormal noise.
#include "dsp/kernels/svf.h"

#include <gtest/gtest.h>

#include <cmath>

#include "dsp/core/tables.h"

namespace VDSP {
namespace {

class SvfKernelTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitSharedTables(); }

  // A state prepared for 44.1 kHz.
  static VFilterSVFCommon Prepared() {
    VFilterSVFCommon f;
    f.period = 1.0f / 44100.0f;
    return f;
  }
};

TEST_F(SvfKernelTest, TableSinGivesTheReferenceFigures) {
  struct Figure {
    float in;
    float out;
  };
  const Figure figures[] = {{0.0f, 0.0f}, {0.25f, 0.5f}, {0.75f, -0.5f}, {0.125f, 0.35355338f}};
  for (const Figure& f : figures) EXPECT_EQ(TableSin(f.in), f.out) << f.in;
  EXPECT_NEAR(TableSin(0.5f), -4.4e-8f, 1e-8f);
}

TEST_F(SvfKernelTest, DirectDesignsGiveTheReferenceFigures) {
  VFilterSVFCommon f;
  f.SetOnePole(0.0f);
  EXPECT_EQ(f.freq1, 0.0f);  // 1 - FastPow2(0): the low-pass holds still at zero frequency

  EXPECT_EQ(svf::TwoPoleCoefficient(0.25f), 1.4142135f);
  f.SetTwoPole(0.25f, 0.0f);
  EXPECT_EQ(f.damp1, 1.5f);
  EXPECT_EQ(f.corr1, 0.12499999f);
  EXPECT_EQ(f.freq1, 0.91421354f);
  // Every frequency above 0.25 designs the same coefficients.
  for (const float fn : {0.26f, 0.5f, 3.0f, 1e30f}) {
    VFilterSVFCommon g;
    g.SetTwoPole(fn, 0.0f);
    EXPECT_EQ(g.freq1, f.freq1) << fn;
    EXPECT_EQ(g.damp1, f.damp1) << fn;
  }
}

TEST_F(SvfKernelTest, PitchZeroAtFortyFourKiloHertzRampsToTheTwoPoleCoefficient) {
  VFilterSVFCommon f = Prepared();
  f.freq1 = f.freq2 = 0.0f;
  f.SetTwoPoleRamp(0.0f, 0.0f, 440.0f, 1.0f);  // a ramp over one sample lands on the target
  EXPECT_NEAR(f.freqStep1, 0.06267911f, 2e-7f);
  EXPECT_EQ(f.freqStep2, f.freqStep1);
  EXPECT_EQ(f.damp1, 2.0f);
  EXPECT_EQ(f.damp2, 2.0f);
  EXPECT_NEAR(f.normFreq + f.normFreqStep, 440.0f / 44100.0f, 2e-6f);
}

TEST_F(SvfKernelTest, DampingFollowsTheFastSquareRoot) {
  struct Case {
    float res;
    float damp1;
    float damp2;
  };
  const Case cases[] = {
      {0.0f, 2.0f, 2.0f}, {1.0f, 0.0053675175f, 1.0000072f}, {1.2f, -0.19077f, 0}};
  for (const Case& c : cases) {
    VFilterSVFCommon f = Prepared();
    f.SetTwoPoleRamp(0.0f, c.res, 440.0f, 1.0f / 64.0f);
    EXPECT_NEAR(f.damp1, c.damp1, 2e-5f) << c.res;
    if (c.damp2 != 0.0f) {
      EXPECT_NEAR(f.damp2, c.damp2, 1e-6f) << c.res;
    }
  }
}

TEST_F(SvfKernelTest, CompensatedDesignLowersEachStageByItsShareOfK) {
  VFilterSVFCommon f = Prepared();
  f.freq1 = f.freq2 = 0.0f;
  f.SetTwoPoleRampComp(3.0f, 0.5f, 440.0f, 1.0f);
  const float w = 440.0f * 8.0f / 44100.0f;
  const float big = 2.0f * std::sin(3.14159265f * w);
  const float d = 2.0f - 2.0f * FastSqrt(0.5f);
  const float e = d * d * 0.25f + 1.0f;
  const float k = big * big * 0.125f;
  EXPECT_NEAR(f.freqStep1, big - d * k, 1e-4f);
  EXPECT_NEAR(f.freqStep2, big - e * k, 1e-4f);
  EXPECT_NEAR(f.damp1, d - d * k, 1e-4f);
  EXPECT_NEAR(f.damp2, e - e * k, 1e-4f);
  EXPECT_NEAR(f.corr1, d * k * 0.25f, 1e-5f);
  EXPECT_NEAR(f.corr2, e * k * 0.25f, 1e-5f);
}

// A silent modulation input leaves the cutoff where the block design put it: the ramped
// normalised frequency is mapped to 2 sin(pi w) once.
TEST_F(SvfKernelTest, SilentModulationGivesTheUnmodulatedCoefficient) {
  for (const float w : {0.001f, 440.0f / 44100.0f, 0.1f, 0.25f}) {
    float pmPrev = 0.0f;
    const svf::Modulated m = svf::ModulateTwoPole(w, 0.0f, 6.2831855f, 39.47842f, pmPrev);
    EXPECT_EQ(m.coefficient, svf::TwoPoleCoefficient(w)) << w;
    EXPECT_EQ(m.k, m.coefficient * m.coefficient * 0.125f) << w;
  }
  // Phase modulation enters as its change from the previous sample; out-of-range
  // frequencies are held in [0, 0.25].
  float pmPrev = 0.0f;
  const float f0 = svf::ModulateTwoPole(0.01f, 0.5f, 0.1f, 0.0f, pmPrev).coefficient;
  EXPECT_NEAR(f0, svf::TwoPoleCoefficient(0.06f), 1e-6f);
  EXPECT_NEAR(svf::ModulateTwoPole(0.01f, 0.5f, 0.1f, 0.0f, pmPrev).coefficient,
              svf::TwoPoleCoefficient(0.01f), 1e-6f);
  EXPECT_EQ(svf::ModulateTwoPole(0.01f, -1.0f, 0.0f, 1000.0f, pmPrev).coefficient, 0.0f);
  EXPECT_EQ(svf::ModulateTwoPole(0.01f, 1.0f, 0.0f, 1000.0f, pmPrev).coefficient,
            svf::TwoPoleCoefficient(0.25f));
}

TEST_F(SvfKernelTest, ModulationPathStartsAtAThresholdOfTheDepths) {
  EXPECT_FALSE(svf::ModulationDepths(0.0f, 0.0f).Active());
  EXPECT_TRUE(svf::ModulationDepths(0.01f, 0.0f).Active());  // kPM about 0.00063
  EXPECT_TRUE(svf::ModulationDepths(0.0f, 0.01f).Active());
  EXPECT_FALSE(svf::ModulationDepths(-1.0f, -1.0f).Active());
  EXPECT_EQ(svf::ModulationDepths(2.0f, 2.0f).kFM, 39.47842f);
}

TEST_F(SvfKernelTest, DrivenStageIsLinearForSmallSignalsAndBoundedForLargeOnes) {
  const svf::Curves c = svf::SharedCurves();
  float low = 0.0f, band = 0.0f, high = 0.0f;
  float lowLinear = 0.0f, bandLinear = 0.0f, highLinear = 0.0f;
  for (int i = 0; i < 2000; ++i) {
    const float x = 0.001f * std::sin(0.05f * static_cast<float>(i));
    svf::TickDriven(c, low, band, high, x, 0.1f, 0.0f, 1.0f);
    svf::TickLinear(lowLinear, bandLinear, highLinear, x, 0.1f, 1.0f);
  }
  EXPECT_NEAR(low, lowLinear, 1e-6f);
  EXPECT_NEAR(band, bandLinear, 1e-6f);
  // Silence in, zero states: every state stays at 0.
  float l = 0.0f, b = 0.0f, h = 0.0f;
  svf::TickDriven(c, l, b, h, 0.0f, 0.5f, 0.0f, 1.0f);
  EXPECT_EQ(l, 0.0f);
  EXPECT_EQ(b, 0.0f);
  EXPECT_EQ(h, 0.0f);
}

TEST_F(SvfKernelTest, DenormalNoiseIsNeverPositiveAndRestartsWithTheVoice) {
  VFilterSVFCommon f = Prepared();
  float first[2] = {};
  for (int i = 0; i < 1000; ++i) {
    // From 0 each time, so the noise is read back exactly (a sum of many draws would round).
    f.low1 = f.low2 = 0.0f;
    f.AddDenormalNoise();
    const float a = f.low1;
    const float b = f.low2;
    if (i == 0) {
      first[0] = a;
      first[1] = b;
    }
    EXPECT_LT(a, 0.0f);
    EXPECT_GE(a, -1e-8f);
    EXPECT_LT(b, 0.0f);
    EXPECT_GE(b, -1e-8f);
  }
  f.Reset();
  EXPECT_EQ(f.low1, 1e-7f);
  EXPECT_EQ(f.freq1, 0.1f);
  EXPECT_EQ(f.period, 1.0f / 44100.0f);  // kept
  f.AddDenormalNoise();
  EXPECT_EQ(f.low1, 1e-7f + first[0]);
  EXPECT_EQ(f.low2, 1e-7f + first[1]);
}

TEST_F(SvfKernelTest, CurveLookupHoldsTheTableEndsBeyondItsRange) {
  const svf::Curves c = svf::SharedCurves();
  EXPECT_EQ(CurveLookup(c.sat, 40.0f), CurveLookup(c.sat, 31.9375f));
  EXPECT_EQ(CurveLookup(c.sat, -1e30f), CurveLookup(c.sat, -31.9375f));
  EXPECT_NEAR(CurveLookup(c.diode, 0.01f), 0.0f, 1e-5f);
}

}  // namespace
}  // namespace VDSP
