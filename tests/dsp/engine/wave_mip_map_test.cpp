// Periodic mip-maps and their player: the halving kernel's response, the levels a table gets,
// the level a pitch plays, silence without a table and the fade to another table; the
// player's baseline and wide forms against each other, and the gain it applies.
#include "dsp/engine/wave_mip_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "dsp/kernels/voice_lanes.h"

namespace VDSP {
namespace {

constexpr double kPi = 3.14159265358979323846;

double KernelGainDb(double f) {
  double h = kMipMapKernel[0];
  for (int32_t k = 1; k <= kMipMapKernelHalfLength; ++k) {
    h += 2.0 * kMipMapKernel[k] * std::cos(2.0 * kPi * f * k);
  }
  return 20.0 * std::log10(std::fabs(h));
}

TEST(WaveMipMapTest, KernelIsFlatTo022AndStops90DecibelsFrom028) {
  double ripple = 0.0;
  double stop = -400.0;
  for (int32_t i = 0; i <= 5000; ++i) {
    const double f = 0.5 * i / 5000.0;
    const double db = KernelGainDb(f);
    if (f <= 0.22) ripple = std::max(ripple, std::fabs(db));
    if (f >= 0.28) stop = std::max(stop, db);
  }
  std::printf("halving kernel: pass band within %.4f dB to 0.22, stop band %.1f dB from 0.28\n",
              ripple, stop);
  EXPECT_LE(ripple, 0.02);
  EXPECT_LE(stop, -90.0);
  EXPECT_NEAR(KernelGainDb(0.24), -3.0, 1.5);
}

std::vector<float> Harmonics(int32_t n, const std::vector<int32_t>& harmonics) {
  std::vector<float> x(n, 0.0f);
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t h : harmonics) x[i] += static_cast<float>(std::sin(2.0 * kPi * h * i / n));
  }
  return x;
}

TEST(WaveMipMapTest, EachLevelHalvesTheTableAndDropsWhatItCannotHold) {
  VPeriodicMipMap map;
  ASSERT_TRUE(map.Setup(2048, 11));
  EXPECT_EQ(map.Levels(), 11);
  // Harmonic 400 lies at 0.195 of level 1's rate (kept) and 0.39 of level 2's (removed).
  map.Fill(Harmonics(2048, {3, 400}).data());
  struct Case {
    int32_t level;
    std::vector<int32_t> harmonics;
    float tolerance;
  };
  const Case cases[] = {
      {0, {3, 400}, 1e-6f}, {1, {3, 400}, 6e-3f}, {3, {3}, 6e-3f}, {7, {3}, 1e-2f}};
  for (const Case& c : cases) {
    const int32_t n = map.LevelLength(c.level);
    ASSERT_EQ(n, 2048 >> c.level);
    const std::vector<float> expected = Harmonics(n, c.harmonics);
    const float* x = map.Level(c.level);
    for (int32_t i = 0; i < n; ++i)
      ASSERT_NEAR(x[i], expected[i], c.tolerance) << c.level << " " << i;
    // The guards repeat the cycle's other end, however short the level.
    for (int32_t g = 1; g <= VPeriodicMipMap::kGuard; ++g) {
      ASSERT_EQ(x[-g], x[((-g) % n + n) % n]) << c.level;
      ASSERT_EQ(x[n - 1 + g], x[(n - 1 + g) % n]) << c.level;
    }
  }
  VPeriodicMipMap bad;
  EXPECT_FALSE(bad.Setup(1000, 11));
  EXPECT_FALSE(bad.IsReady());
  VPeriodicMipMap small;
  ASSERT_TRUE(small.Setup(1024, 16));
  EXPECT_EQ(small.Levels(), 11);  // down to one sample
}

TEST(WaveMipMapTest, PitchPicksTheLevelAndTheStep) {
  struct Case {
    int32_t pitch;
    int32_t level;
  };
  const Case cases[] = {{-5 << 16, 0},        {0, 0},        {65535, 0}, {65536, 1},
                        {7 * 65536 + 100, 7}, {30 << 16, 10}};
  for (const Case& c : cases) EXPECT_EQ(VMipMapPlayer::LevelForPitch(c.pitch, 11), c.level);

  // A sine of one cycle per table played at 2^(pitch) table samples per output sample.
  VPeriodicMipMap map;
  ASSERT_TRUE(map.Setup(2048, 11));
  map.Fill(Harmonics(2048, {1}).data());
  for (const double octaves : {-1.5, 0.0, 3.3, 6.9}) {
    VMipMapPlayer player;
    player.Attach(&map);
    player.SetPitch(static_cast<int32_t>(std::floor(octaves * 65536.0 + 0.25)));
    std::vector<float> out(40000);
    player.Render(out.data(), static_cast<int32_t>(out.size()));
    // Rising zero crossings, sub-sample exact, after the half-band's start.
    std::vector<double> crossings;
    for (size_t i = 200; i < out.size(); ++i) {
      if (out[i - 1] < 0.0f && out[i] >= 0.0f) {
        crossings.push_back(static_cast<double>(i - 1) + out[i - 1] / (out[i - 1] - out[i]));
      }
    }
    ASSERT_GE(crossings.size(), 2u) << octaves;
    const double period = (crossings.back() - crossings.front()) / (crossings.size() - 1);
    const double expected = 2048.0 / std::exp2(octaves);
    EXPECT_NEAR(1200.0 * std::log2(expected / period), 0.0, 0.5) << octaves;
    float peak = 0.0f;
    for (size_t i = 200; i < out.size(); ++i) peak = std::max(peak, std::fabs(out[i]));
    EXPECT_NEAR(peak, 1.0f, 0.01f) << octaves;
  }
}

TEST(WaveMipMapTest, SilentWithoutATableAndFadesToAnother) {
  VMipMapPlayer player;
  std::vector<float> out(256, 1.0f);
  player.Attach(nullptr);
  player.Render(out.data(), 256);
  for (float v : out) ASSERT_EQ(v, 0.0f);

  const std::vector<float> low(1024, 0.0f);
  const std::vector<float> high(1024, 1.0f);
  VPeriodicMipMap a;
  VPeriodicMipMap b;
  ASSERT_TRUE(a.Setup(1024, 11));
  ASSERT_TRUE(b.Setup(1024, 11));
  a.Fill(low.data());
  b.Fill(high.data());
  player.Attach(&a);
  player.SetPitch(0);
  player.Render(out.data(), 256);
  player.CrossFadeTo(&b, 10);  // held to 64 samples
  player.Render(out.data(), 256);
  EXPECT_GT(out[32], 0.3f);
  EXPECT_LT(out[32], 0.7f);
  for (int32_t i = 100; i < 256; ++i) ASSERT_NEAR(out[i], 1.0f, 1e-3f) << i;
}

// The player's two forms (the wide one where the processor has AVX2 and FMA) play the same
// samples within rounding: steady pitches on every kind of level, octave and table fades,
// a restart, and blocks shorter and longer than the player's chunk.
TEST(WaveMipMapTest, BothRenderFormsAgree) {
  std::vector<float> saw(2048);
  for (int32_t i = 0; i < 2048; ++i) saw[i] = static_cast<float>(i) / 2048.0f - 0.5f;
  VPeriodicMipMap a;
  VPeriodicMipMap b;
  ASSERT_TRUE(a.Setup(2048, 11));
  ASSERT_TRUE(b.Setup(1024, 11));
  a.Fill(saw.data());
  b.Fill(Harmonics(1024, {1, 5}).data());
  struct Case {
    double octaves;  // the first pitch
    double glide;    // octaves added after each block
    int32_t block;
  };
  const Case cases[] = {{-2.3, 0.0, 64}, {0.0, 0.0, 37},   {0.7, 0.0, 200},
                        {3.3, 0.05, 64}, {7.9, -0.21, 64}, {12.0, 0.0, 1}};
  auto render = [&](const Case& c, bool wide) {
    lanes::AllowWideLanes(wide);
    VMipMapPlayer player;
    player.Attach(&a);
    std::vector<float> out;
    double octaves = c.octaves;
    for (int32_t k = 0; k < 60; ++k) {
      player.SetPitch(static_cast<int32_t>(std::floor(octaves * 65536.0 + 0.25)));
      if (k == 20) player.CrossFadeTo(&b, 100);
      if (k == 40) player.CrossFadeTo(&a, 10);
      if (k == 50) player.SetPosition(static_cast<uint64_t>(777) << 31);
      std::vector<float> block(static_cast<size_t>(c.block));
      player.Render(block.data(), c.block);
      out.insert(out.end(), block.begin(), block.end());
      octaves += c.glide;
    }
    lanes::AllowWideLanes(true);
    return out;
  };
  if (!lanes::ProcessorHasAvx2()) GTEST_SKIP() << "only one form on this processor";
  for (const Case& c : cases) {
    const std::vector<float> narrow = render(c, false);
    const std::vector<float> wide = render(c, true);
    float worst = 0.0f;
    float peak = 0.0f;
    for (size_t i = 0; i < narrow.size(); ++i) {
      worst = std::max(worst, std::fabs(narrow[i] - wide[i]));
      peak = std::max(peak, std::fabs(narrow[i]));
    }
    std::printf("pitch %+.2f: the forms differ by at most %.2g (peak %.2f)\n", c.octaves, worst,
                peak);
    EXPECT_GT(peak, 0.1f) << c.octaves;
    EXPECT_LE(worst, 2e-6f) << c.octaves;
  }
}

// A gain applied while rendering gives the bits of the samples times the gain stepped before
// each, in either form, and answers the last sample's gain.
TEST(WaveMipMapTest, RenderWithGainScalesEachSampleByItsStep) {
  VPeriodicMipMap map;
  ASSERT_TRUE(map.Setup(1024, 11));
  map.Fill(Harmonics(1024, {1, 7}).data());
  for (const bool wide : {false, true}) {
    lanes::AllowWideLanes(wide);
    VMipMapPlayer plain;
    VMipMapPlayer scaled;
    std::vector<float> expected(150);
    std::vector<float> out(150);
    float gain = 0.25f;
    float answered = 0.25f;
    for (VMipMapPlayer* player : {&plain, &scaled}) {
      player->Attach(&map);
      player->SetPitch(3 << 16);
    }
    for (int32_t k = 0; k < 3; ++k) {
      plain.Render(expected.data(), 150);
      const float step = (k == 1 ? -0.3f : 0.7f) / 150.0f;
      for (float& x : expected) x *= (gain += step);
      answered = scaled.RenderWithGain(out.data(), 150, answered, step);
      for (int32_t i = 0; i < 150; ++i) ASSERT_EQ(out[i], expected[i]) << wide << " " << i;
      ASSERT_EQ(answered, gain) << wide;
    }
  }
  lanes::AllowWideLanes(true);
}

}  // namespace
}  // namespace VDSP
