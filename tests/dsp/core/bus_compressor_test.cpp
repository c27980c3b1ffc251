#include "dsp/core/bus_compressor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using VDSP::VBusCompressorCore;

constexpr int kBlock = 256;

// Runs blocks of a constant main input with the given side chain level; answers the last
// output's gain in dB.
float SettledGainDb(VBusCompressorCore& core, float side, int blocks) {
  std::vector<float> sc(kBlock, side), in(kBlock, 0.1f), outL(kBlock), outR(kBlock);
  for (int b = 0; b < blocks; ++b) {
    // A side chain at a steady level: alternate signs, as a rectifier sees a tone.
    for (int i = 0; i < kBlock; ++i) sc[i] = (i & 1) ? side : -side;
    core.ProcessStereo(sc.data(), sc.data(), in.data(), in.data(), outL.data(), outR.data(),
                       kBlock);
  }
  EXPECT_EQ(outL.back(), outR.back());
  return 20.0f * std::log10(outL.back() / 0.1f);
}

// With a silent side chain nothing charges the capacitor: the gain settles at the makeup.
TEST(BusCompressor, SilentSideChainSettlesAtTheMakeupGain) {
  for (float makeup : {0.0f, 0.25f, 0.5f, 1.0f}) {
    VBusCompressorCore core;
    core.SetSampleRate(44100.0f);
    core.SetMakeup(makeup);
    EXPECT_NEAR(SettledGainDb(core, 0.0f, 200), 24.8f * makeup - 6.2f, 0.01f) << makeup;
    EXPECT_NEAR(core.GainReduction(), 0.0f, 1e-4f);
  }
}

TEST(BusCompressor, BeforeTheRateIsSetTheGainStaysAtItsStart) {
  VBusCompressorCore core;
  EXPECT_NEAR(SettledGainDb(core, 0.5f, 4), 0.0f, 1e-4f);
}

// Peak gain in dB of a sine of the given level fed to both the main input and the side chain,
// after the compressor has settled.
float ToneGainDb(int ratio, float threshold, float level) {
  VBusCompressorCore core;
  core.SetSampleRate(48000.0f);
  core.SetMakeup(0.25f);
  core.SetThreshold(threshold);
  core.SetRatio(ratio);
  std::vector<float> in(kBlock), l(kBlock), r(kBlock);
  float peak = 0.0f;
  for (int b = 0; b < 400; ++b) {
    for (int i = 0; i < kBlock; ++i) in[i] = level * std::sin(0.05f * (b * kBlock + i));
    core.ProcessStereo(in.data(), in.data(), in.data(), in.data(), l.data(), r.data(), kBlock);
  }
  for (float y : l) peak = std::fmax(peak, std::fabs(y));
  const float gain = 20.0f * std::log10(peak / level);
  // The meter reads a reduction exactly when there is one.
  if (gain < -1.0f) {
    EXPECT_GT(core.GainReduction(), 0.0f);
  } else {
    EXPECT_LT(core.GainReduction(), 0.01f);
  }
  return gain;
}

// Above the threshold the output rises by about 1/ratio of the input's rise; quiet tones pass
// at the makeup gain; a higher threshold knob compresses less.
TEST(BusCompressor, TonesAreCompressedByTheirRatio) {
  struct Case {
    int ratio;
    float lo, hi;  // accepted input/output slope
  };
  const Case cases[] = {{2, 1.6f, 2.4f}, {4, 3.2f, 4.8f}, {10, 7.5f, 12.5f}};
  for (const Case& c : cases) {
    EXPECT_NEAR(ToneGainDb(c.ratio, 0.5f, 0.01f), 0.0f, 0.05f) << c.ratio;
    const float rise = 20.0f * std::log10(1.0f / 0.3f);
    const float outputRise =
        rise + ToneGainDb(c.ratio, 0.5f, 1.0f) - ToneGainDb(c.ratio, 0.5f, 0.3f);
    const float slope = rise / outputRise;
    EXPECT_GT(slope, c.lo) << c.ratio;
    EXPECT_LT(slope, c.hi) << c.ratio;
    EXPECT_GT(ToneGainDb(c.ratio, 0.8f, 1.0f), ToneGainDb(c.ratio, 0.5f, 1.0f) + 3.0f) << c.ratio;
  }
}

TEST(BusCompressor, RatioSelection) {
  VBusCompressorCore core;
  const int cases[][2] = {{2, 2}, {4, 4}, {10, 10}, {3, 4}, {0, 4}, {-10, 4}};
  for (const auto& c : cases) {
    core.SetRatio(c[0]);
    EXPECT_EQ(core.GetRatio(), c[1]) << c[0];
  }
}

// The tabulated curves pass through their measured points and continue below -0.5 on the
// straight line; they are mirror images about 0.
TEST(BusCompressor, CurvesMatchTheirMeasuredPoints) {
  struct Point {
    int ratio;
    float u, v;
  };
  const Point points[] = {{2, -0.5f, -2.8821f},
                          {2, -0.2f, -1.8694f},
                          {2, -0.05f, -0.25696f},
                          {2, 0.0f, 0.20969f},
                          {2, 0.001f, 0.20565f},
                          {4, -0.4f, -4.933f},
                          {4, -0.1f, 0.14908f},
                          {4, 0.0f, 0.33501f},
                          {10, -0.3f, -5.3982f},
                          {10, -0.01f, 0.36773f},
                          {10, -1.0f, -50.0881f + 9.6158f},
                          {2, -2.0f, -2.7924f * 2.0f - 1.4859f}};
  for (const Point& p : points) {
    EXPECT_NEAR(VBusCompressorCore::Curve(p.ratio, p.u), p.v, 2e-4f) << p.ratio << " " << p.u;
  }
  for (int ratio : {2, 4, 10}) {
    float last = -1e9f;
    for (int j = 0; j <= 500; ++j) {
      const float v = VBusCompressorCore::Curve(ratio, (j - 500) / 1000.0f);
      EXPECT_GE(v, last) << ratio << " " << j;
      last = v;
    }
    // Continuous where the line meets the table.
    EXPECT_NEAR(VBusCompressorCore::Curve(ratio, -0.5001f), VBusCompressorCore::Curve(ratio, -0.5f),
                0.01f);
  }
  // The slope of the ratio 2 curve in its steep part, and of ratio 10 below -0.19.
  EXPECT_NEAR((VBusCompressorCore::Curve(2, -0.05f) - VBusCompressorCore::Curve(2, -0.15f)) / 0.1f,
              10.9f, 1.0f);
  EXPECT_NEAR(
      (VBusCompressorCore::Curve(10, -0.25f) - VBusCompressorCore::Curve(10, -0.45f)) / 0.2f, 50.2f,
      0.5f);
}

TEST(BusCompressor, MixZeroPassesTheInputAndEmptyBlocksReadZero) {
  VBusCompressorCore core;
  core.SetSampleRate(44100.0f);
  core.SetMix(0.0f);
  std::vector<float> in(kBlock), out(kBlock), outR(kBlock);
  for (int i = 0; i < kBlock; ++i) in[i] = std::sin(0.1f * i);
  core.ProcessStereo(in.data(), in.data(), in.data(), in.data(), out.data(), outR.data(), kBlock);
  for (int i = 0; i < kBlock; ++i) EXPECT_EQ(out[i], in[i]);
  core.ProcessStereo(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(core.GainReduction(), 0.0f);
}

// Switching from the automatic to a fixed release folds the second capacitor into the first:
// the gain goes on from where it was instead of jumping.
TEST(BusCompressor, ReleaseModeSwitchKeepsTheCharge) {
  VBusCompressorCore core;
  core.SetSampleRate(44100.0f);
  core.SetThreshold(1.0f);
  core.SetRelease(0.0f);
  const float compressed = SettledGainDb(core, 0.5f, 100);
  core.SetRelease(560000.0f);
  const float after = SettledGainDb(core, 0.5f, 1);
  EXPECT_NEAR(after, compressed, 1.0f);
}

TEST(BusCompressor, SolverGivesZeroForChannelsWithoutDrive) {
  float l = -1.0f, r = -1.0f;
  VDSP::SolveSharedDiodeCurrents(0.5f, -0.2f, 8200.0f, 0.0475f, 6e-9f, &l, &r);
  EXPECT_GT(l, 0.0f);
  EXPECT_EQ(r, 0.0f);
  // The solution satisfies the left channel's equation.
  EXPECT_NEAR(l * 8200.0f + 0.0475f * std::log((l + r + 6e-9f) / 6e-9f), 0.5f, 1e-3f);
}

// A weak channel beside a conducting one: the iteration once swung between 0 and a current
// above the root and ended on either, here at 0 for the conducting channel.
TEST(BusCompressor, SolverFindsTheConductingChannelNextToAWeakOne) {
  struct Case {
    float aLeft, aRight, r;
  };
  const Case cases[] = {{1e-4f, 0.05f, 820.0f}, {1e-4f, 0.3f, 43.9f}, {0.3f, 1e-4f, 43.9f}};
  for (const Case& c : cases) {
    float l = -1.0f, r = -1.0f;
    VDSP::SolveSharedDiodeCurrents(c.aLeft, c.aRight, c.r, 0.0475f, 6e-9f, &l, &r);
    const float strong = c.aLeft > c.aRight ? l : r;
    const float a = c.aLeft > c.aRight ? c.aLeft : c.aRight;
    EXPECT_GT(strong, 0.0f) << c.r;
    EXPECT_NEAR(strong * c.r + 0.0475 * std::log((double{l} + r + 6e-9) / 6e-9), a, 1e-6) << c.r;
  }
}

TEST(BusCompressor, SolverSatisfiesBothChannelsFromAnyStart) {
  // Both channels conducting through the shared diode, from the cold start and from starts
  // above and below the solution (the last sample's currents in the core).
  const auto residual = [](float i, float sum, float a) {
    return i * 8200.0f + 0.0475f * std::log((sum + 6e-9f) / 6e-9f) - a;
  };
  float coldLeft = 0.0f, coldRight = 0.0f;
  VDSP::SolveSharedDiodeCurrents(0.5f, 0.45f, 8200.0f, 0.0475f, 6e-9f, &coldLeft, &coldRight);
  EXPECT_GT(coldRight, 0.0f);
  EXPECT_NEAR(residual(coldLeft, coldLeft + coldRight, 0.5f), 0.0f, 1e-4f);
  EXPECT_NEAR(residual(coldRight, coldLeft + coldRight, 0.45f), 0.0f, 1e-4f);
  for (const float start : {1e-9f, 1e-5f, 1e-3f}) {
    float l = 0.0f, r = 0.0f;
    VDSP::SolveSharedDiodeCurrents(0.5f, 0.45f, 8200.0f, 0.0475f, 6e-9f, &l, &r, start, start);
    EXPECT_NEAR(l, coldLeft, 1e-5f * coldLeft) << start;
    EXPECT_NEAR(r, coldRight, 1e-5f * coldRight) << start;
  }
}

// The tabulated solver over drives from far below to far beyond the diode's knee, one channel
// or both conducting: the conducting channels satisfy their equations (to a few units in the
// last place of the larger drive), a channel held at 0 is driven no higher than the diode's
// voltage, and the currents agree with the double-precision iteration's (the absolute
// allowance is a ten-thousandth of the diode's saturation current, far below any current that
// moves the capacitor). The resistances are the attack settings' ends and the lowest the core
// allows at 44.1 kHz.
TEST(BusCompressor, TabulatedSolverSatisfiesBothChannels) {
  constexpr float kVt = 0.0475f;
  constexpr float kIs = 6e-9f;
  const float drives[] = {-2.0f, -1e-3f, 0.0f, 1e-4f, 3e-3f, 0.05f, 0.3f,  0.45f,
                          0.5f,  0.62f,  0.7f, 2.0f,  8.0f,  30.0f, 31.0f, 500.0f};
  for (const float r : {43.9f, 820.0f, 8200.0f, 270000.0f}) {
    VDSP::VSharedDiodeSolver solver;
    solver.Prepare(r, kVt, kIs);
    for (const float aLeft : drives) {
      for (const float aRight : drives) {
        float left = -1.0f, right = -1.0f;
        solver.Solve(aLeft, aRight, &left, &right);
        const double diode = kVt * std::log((double{left} + right + kIs) / kIs);
        const float currents[2] = {left, right};
        const float a[2] = {aLeft, aRight};
        const double largest = std::fmax(std::fabs(aLeft), std::fabs(aRight));
        for (int k = 0; k < 2; ++k) {
          EXPECT_GE(currents[k], 0.0f);
          if (currents[k] > 0.0f) {
            EXPECT_NEAR(currents[k] * double{r} + diode, a[k],
                        1e-5 * (std::fabs(a[k]) + 1.0) + 3e-7 * largest)
                << r << " " << aLeft << " " << aRight << " " << k;
          } else {
            EXPECT_LE(a[k], diode + 1e-5) << r << " " << aLeft << " " << aRight << " " << k;
          }
        }
        float refLeft = 0.0f, refRight = 0.0f;
        VDSP::SolveSharedDiodeCurrents(aLeft, aRight, r, kVt, kIs, &refLeft, &refRight);
        const double scale = std::fmax(refLeft, refRight);
        EXPECT_NEAR(left, refLeft, 1e-5 * scale + 6e-13) << r << " " << aLeft << " " << aRight;
        EXPECT_NEAR(right, refRight, 1e-5 * scale + 6e-13) << r << " " << aLeft << " " << aRight;
      }
    }
  }
}

}  // namespace
