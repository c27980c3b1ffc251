#include "dsp/core/hilbert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using VDSP::HilbertTransformFlt;

constexpr double kPi = 3.14159265358979323846;

TEST(Hilbert, FirstCallHoldsAndSecondAveragesWithTheLastEnergy) {
  HilbertTransformFlt h;
  EXPECT_EQ(h.DetectHilbertEnvelope(0.5f), 0.0f);
  const float second = h.DetectHilbertEnvelope(0.25f);
  EXPECT_GT(second, 0.0f);
  // The next holding call answers the full energy the running call computed.
  EXPECT_FLOAT_EQ(h.DetectHilbertEnvelope(0.0f), 2.0f * second);
  h.Reset();
  EXPECT_EQ(h.DetectHilbertEnvelope(0.5f), 0.0f);
  EXPECT_FLOAT_EQ(h.DetectHilbertEnvelope(0.25f), second);
}

TEST(Hilbert, ConstantSettlesAtTwiceItsSquare) {
  for (float c : {1.0f, -0.3f, 0.01f}) {
    HilbertTransformFlt h;
    float e = 0.0f;
    for (int i = 0; i < 20000; ++i) e = h.DetectHilbertEnvelope(c);
    EXPECT_NEAR(e, 2.0f * c * c, 1e-4f * c * c) << c;
  }
}

// A unit sine inside the audio band gives an envelope close to 1 with small ripple, where a
// rectifier would swing between 0 and 1.
TEST(Hilbert, SineEnvelopeIsNearlyFlat) {
  for (double f : {200.0, 1000.0, 5000.0}) {
    HilbertTransformFlt h;
    float lo = 10.0f, hi = 0.0f;
    for (int i = 0; i < 44100; ++i) {
      const float e =
          h.DetectHilbertEnvelope(static_cast<float>(std::sin(2.0 * kPi * f * i / 44100.0)));
      if (i > 22050) {
        lo = std::fmin(lo, e);
        hi = std::fmax(hi, e);
      }
    }
    EXPECT_GT(lo, 0.8f) << f;
    EXPECT_LT(hi, 1.2f) << f;
  }
}

}  // namespace

namespace {

// The detector against a plain model of its two chains of four allpass sections, run at half
// the rate, bit for bit: loud noise, a decay into the flushed range and NaN.
TEST(Hilbert, MatchesThePlainModel) {
  constexpr float kC[4][2] = {{-0.1617585f, -0.47940087f},
                              {-0.73302895f, -0.8762185f},
                              {-0.9453497f, -0.9765976f},
                              {-0.99059916f, -0.9974992f}};
  float states[5][2] = {};
  float held = 0.0f;
  float energy = 0.0f;
  bool hold = true;
  const auto model = [&](float x) {
    if (hold) {
      held = x;
      hold = false;
      return energy;
    }
    const float inputs[2] = {x, held};
    float out[2];
    for (int chain = 0; chain < 2; ++chain) {
      float u = inputs[chain];
      for (int k = 0; k < 4; ++k) {
        const float y = kC[k][chain] * (u - states[k + 1][chain]) + states[k][chain];
        states[k][chain] = u;
        u = std::fabs(y) < 1e-15f ? 0.0f : y;
      }
      states[4][chain] = u;
      out[chain] = u;
    }
    const float e = out[1] * out[1] + out[0] * out[0];
    const float result = static_cast<float>((static_cast<double>(e) + energy) * 0.5);
    energy = e;
    hold = true;
    return result;
  };
  HilbertTransformFlt h;
  uint32_t seed = 3;
  for (int i = 0; i < 6000; ++i) {
    seed = seed * 1664525u + 1013904223u;
    const float noise = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
    const float x =
        i < 2000 ? 8.0f * noise : (i < 5990 ? noise * std::pow(0.9f, i - 2000.0f) : NAN);
    const float expected = model(x);
    const float got = h.DetectHilbertEnvelope(x);
    if (std::isnan(expected)) {
      ASSERT_TRUE(std::isnan(got)) << i;
    } else {
      ASSERT_EQ(got, expected) << i;
    }
  }
}

}  // namespace

TEST(Hilbert, BlockDetectionGivesTheBitsOfOneCallPerSample) {
  HilbertTransformFlt single;
  HilbertTransformFlt block;
  std::vector<float> in(301);
  for (size_t i = 0; i < in.size(); ++i) {
    in[i] = std::sin(0.05f * static_cast<float>(i)) * (i < 200 ? 1.0f : 1e-30f);
  }
  std::vector<float> expected(in.size());
  for (size_t i = 0; i < in.size(); ++i) expected[i] = single.DetectHilbertEnvelope(in[i]);
  // Blocks of odd and even lengths, so that a block may start in either phase.
  std::vector<float> out(in.size());
  for (size_t start = 0, length = 1; start < in.size(); start += length, length = length % 7 + 2) {
    const size_t count = std::min(length, in.size() - start);
    block.DetectHilbertBlock(in.data() + start, out.data() + start, static_cast<int32_t>(count));
  }
  for (size_t i = 0; i < in.size(); ++i) EXPECT_EQ(out[i], expected[i]) << i;
  EXPECT_EQ(block.DetectHilbertEnvelope(0.5f), single.DetectHilbertEnvelope(0.5f));
}

// Long blocks (where the detector runs its sections side by side), in place and apart, and a
// sink handed pairs and lone samples: the bits of one call per sample, through noise, a decay
// into the flushed range and blocks that start in either phase.
TEST(Hilbert, LongAndInPlaceBlocksGiveTheBitsOfOneCallPerSample) {
  std::vector<float> in(1500);
  uint32_t seed = 7;
  for (size_t i = 0; i < in.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    const float noise = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
    in[i] = i < 700 ? 4.0f * noise : noise * std::pow(0.93f, static_cast<float>(i) - 700.0f);
  }
  HilbertTransformFlt single;
  std::vector<float> expected(in.size());
  for (size_t i = 0; i < in.size(); ++i) expected[i] = single.DetectHilbertEnvelope(in[i]);
  const size_t lengths[] = {64, 301, 7, 512, 1, 100, 2, 513};
  for (int way = 0; way < 3; ++way) {
    HilbertTransformFlt block;
    std::vector<float> out = in;
    std::vector<float> separate(in.size());
    for (size_t start = 0, n = 0; start < in.size(); start += lengths[n % 8], ++n) {
      const auto count = static_cast<int32_t>(std::min(lengths[n % 8], in.size() - start));
      if (way == 0) {
        block.DetectHilbertBlock(out.data() + start, out.data() + start, count);
      } else if (way == 1) {
        block.DetectHilbertBlock(in.data() + start, out.data() + start, count);
      } else {
        size_t i = start;
        block.DetectHilbertEach(
            in.data() + start, count, [&](float e) { out[i++] = e; },
            [&](float held, float detected) {
              out[i++] = held;
              out[i++] = detected;
            });
        EXPECT_EQ(i, start + static_cast<size_t>(count));
      }
    }
    for (size_t i = 0; i < in.size(); ++i) ASSERT_EQ(out[i], expected[i]) << way << " " << i;
  }
}
