#include "dsp/kernels/voice_lanes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "dsp/core/fast_math.h"
#include "dsp/core/soft_clip.h"

namespace {

using VDSP::lanes::Floats;

// Distance in units of the last place between two positive floats.
int64_t UlpDistance(float a, float b) {
  int32_t ia;
  int32_t ib;
  std::memcpy(&ia, &a, sizeof(ia));
  std::memcpy(&ib, &b, sizeof(ib));
  return std::llabs(static_cast<int64_t>(ia) - ib);
}

// Inputs from 1e-30 to 1e30, dense around 1 where the logarithm is smallest.
template <class Check>
void ForLogInputs(Check check) {
  for (float x = 1e-30f; x < 1e30f; x *= 1.0137f) check(x);
  for (float x = 0.5f; x < 2.0f; x += 1.0f / 4096.0f) check(x);
}

TEST(VoiceLanes, NaturalLogIsWithinTwoUnitsInTheLastPlace) {
  int64_t worst = 0;
  ForLogInputs([&](float x) {
    const float exact = static_cast<float>(std::log(static_cast<double>(x)));
    const float ours = VDSP::lanes::NaturalLog(x);
    // Near 1 the result is near 0: measure those against the size of the input's step.
    if (std::fabs(exact) < 1e-3f) {
      EXPECT_NEAR(ours, exact, 2.0f * std::ldexp(1.0f, -24) * x) << x;
    } else {
      const int64_t distance = UlpDistance(std::fabs(ours), std::fabs(exact));
      if (distance > worst) worst = distance;
      EXPECT_LE(distance, 2) << x;
    }
  });
  EXPECT_EQ(VDSP::lanes::NaturalLog(1.0f), 0.0f);
  EXPECT_LE(worst, 2);
}

// Each lane gives the bits of the single-value form, for the helpers with both forms.
TEST(VoiceLanes, LaneFormsGiveTheBitsOfTheSingleForms) {
  const float inputs[] = {-1e6f, -130.0f, -2.5f, -1.0f, -0.3f, -0.0f, 0.0f,   1e-20f,
                          0.25f, 0.7f,    1.5f,  2.0f,  3.1f,  90.0f, 127.5f, 1e6f};
  for (size_t k = 0; k < std::size(inputs); k += 4) {
    const Floats<4> x = {inputs[k], inputs[k + 1], inputs[k + 2], inputs[k + 3]};
    const Floats<4> clip = VDSP::lanes::PolySoftClip(x);
    const Floats<4> power = VDSP::lanes::FastExp2Quadratic(x);
    const Floats<4> positive = VDSP::lanes::Abs(x) + 1e-3f;
    const Floats<4> log = VDSP::lanes::NaturalLog(positive);
    for (int l = 0; l < 4; ++l) {
      EXPECT_EQ(clip[l], VDSP::PolySoftClipSingle(x[l])) << x[l];
      EXPECT_EQ(power[l], VDSP::FastExp2Quadratic(x[l])) << x[l];
      EXPECT_EQ(log[l], VDSP::lanes::NaturalLog(positive[l])) << x[l];
    }
  }
}

}  // namespace
