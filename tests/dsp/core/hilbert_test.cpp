#include "dsp/core/hilbert.h"

#include <gtest/gtest.h>

#include <cmath>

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
