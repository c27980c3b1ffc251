#include "dsp/kernels/voice_lanes.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dsp/core/device_curves.h"
#include "dsp/core/fast_math.h"
#include "dsp/core/math.h"
#include "dsp/core/power_of_two_sweep.h"
#include "dsp/core/soft_clip.h"
#include "dsp/kernels/control_select.h"
#include "dsp/kernels/svf.h"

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

// The powers of two of groups of 8 voices, compiled for AVX2 as the wide entries are.
VELMORIN_WIDE_LANES void EightLanePowers(const float* x, float* cubic, float* quadratic) noexcept {
  Floats<8> v;
  std::memcpy(&v, x, sizeof(v));
  const Floats<8> c = VDSP::lanes::FastPow2(v);
  const Floats<8> q = VDSP::lanes::FastExp2Quadratic(v);
  std::memcpy(cubic, &c, sizeof(c));
  std::memcpy(quadratic, &q, sizeof(q));
}

// Both lane forms of the powers of two, on 4 and on 8 lanes (8 as the wide entries compile
// them, where the processor has AVX2), over the whole input range: each lane within its fit of
// 2^x (0.26 cent for the cubic, 0.34 % for the quadratic) and, bit for bit, the single form.
TEST(VoiceLanes, PowersOfTwoStayWithinTheirFitsAndGiveTheSingleFormsBits) {
  std::vector<float> in = VDSP::testsupport::PowerOfTwoInputs(-125, 126);
  for (const float beyond : {126.5f, 1e9f, -125.5f, -1e9f}) in.push_back(beyond);
  in.resize((in.size() + 7) / 8 * 8, 0.0f);
  std::vector<float> cubic4(in.size()), quadratic4(in.size());
  std::vector<float> cubic8(in.size()), quadratic8(in.size());
  const bool wide = VDSP::lanes::ProcessorHasAvx2();
  for (size_t i = 0; i < in.size(); i += 4) {
    const Floats<4> v = {in[i], in[i + 1], in[i + 2], in[i + 3]};
    const Floats<4> c = VDSP::lanes::FastPow2(v);
    const Floats<4> q = VDSP::lanes::FastExp2Quadratic(v);
    for (size_t l = 0; l < 4; ++l) {
      cubic4[i + l] = c[l];
      quadratic4[i + l] = q[l];
    }
    if (wide && i % 8 == 0) EightLanePowers(&in[i], &cubic8[i], &quadratic8[i]);
  }
  for (size_t i = 0; i < in.size(); ++i) {
    ASSERT_EQ(cubic4[i], VDSP::FastPow2(in[i])) << in[i];
    ASSERT_EQ(quadratic4[i], VDSP::FastExp2Quadratic(in[i])) << in[i];
    if (wide) {
      ASSERT_EQ(cubic8[i], VDSP::FastPow2(in[i])) << in[i];
      ASSERT_EQ(quadratic8[i], VDSP::FastExp2Quadratic(in[i])) << in[i];
    }
  }
  // Beyond the range the results are those of its ends.
  std::vector<float> limited;
  for (float x : in) limited.push_back(std::fmin(std::fmax(x, -125.0f), 126.0f));
  const auto worst = [&](const std::vector<float>& out) {
    return VDSP::testsupport::WorstPowerOfTwoError(limited, out);
  };
  EXPECT_LE(worst(cubic4).worst, 1.502e-4) << worst(cubic4).at;
  EXPECT_LE(worst(quadratic4).worst, 3.42e-3) << worst(quadratic4).at;
}

// The values where the integer and fraction forms change their behaviour: NaN, infinities,
// the ends of the int range and of the whole floats, signed zeros and fractions either side.
const float kIndexInputs[] = {
    NAN,    INFINITY, -INFINITY,  2147483648.0f, 2147483520.0f, -2147483648.0f, -2147483904.0f,
    3e9f,   -3e9f,    8388608.0f, 8388607.5f,    -8388607.5f,   -1e-10f,        -0.0f,
    0.0f,   0.5f,     -0.5f,      -1.5f,         0.99999994f,   -0.99999994f,   1e30f,
    -1e30f, FLT_MAX,  1e-30f};

template <int kLanes>
void ExpectIndexFormsMatch() {
  using V = Floats<kLanes>;
  for (size_t k = 0; k + kLanes <= std::size(kIndexInputs); k += kLanes) {
    V x;
    for (int l = 0; l < kLanes; ++l) x[l] = kIndexInputs[k + l];
    const auto floor = VDSP::lanes::FloorToInt(x);
    const V frac = VDSP::lanes::Frac(x);
    const V inv = VDSP::lanes::FastInvSqrt(x);
    const V fabs = VDSP::lanes::Fabs(x);
    const V finite = VDSP::lanes::FiniteOr(x, 7.0f);
    const V whole = VDSP::lanes::ToFloat(floor);
    for (int l = 0; l < kLanes; ++l) {
      SCOPED_TRACE(testing::Message() << kLanes << " lanes, x = " << x[l]);
      // The same bits, or NaN for both.
      const auto same = [](float a, float b) {
        return (std::isnan(a) && std::isnan(b)) ||
               std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
      };
      EXPECT_EQ(floor[l], VDSP::FloorToInt(x[l]));
      EXPECT_TRUE(same(whole[l], static_cast<float>(VDSP::FloorToInt(x[l]))));
      EXPECT_TRUE(same(frac[l], VDSP::Frac(x[l])));
      EXPECT_TRUE(same(inv[l], VDSP::FastInvSqrt(x[l])));
      EXPECT_TRUE(same(fabs[l], std::fabs(x[l])));
      EXPECT_TRUE(same(finite[l], VDSP::FiniteOr(x[l], 7.0f)));
    }
  }
}

TEST(VoiceLanes, IndexAndFractionFormsGiveTheResultsOfTheSingleForms) {
  ExpectIndexFormsMatch<4>();
  ExpectIndexFormsMatch<8>();
}

// The curve reads of one voice and of four lanes give the bits of CurveLookup: a sweep across
// the table and past both ends, the ends themselves, signed zeros, infinities and NaN.
TEST(VoiceLanes, CurveReadsGiveTheBitsOfTheCurveLookup) {
  std::vector<float> xs = {NAN,       INFINITY,  -INFINITY,  -0.0f,     0.0f,   31.9375f,
                           -31.9375f, 31.96875f, -31.96875f, 1e30f,     -1e30f, 1e-30f,
                           0.03125f,  -0.03125f, 0.015625f,  -0.046875f};
  for (float x = -40.0f; x < 40.0f; x += 0.0137f) xs.push_back(x);
  while (xs.size() % 4 != 0) xs.push_back(0.5f);
  const VDSP::DeviceCurveTables& tables = VDSP::SharedDeviceCurves();
  for (const float* table : {tables.SoftClipTable, tables.DiodeCurrentTable}) {
    for (size_t k = 0; k < xs.size(); k += 4) {
      const Floats<4> x = {xs[k], xs[k + 1], xs[k + 2], xs[k + 3]};
      const Floats<4> lanes = VDSP::lanes::ReadCurve(table, x);
      const Floats<4> svfLanes = VDSP::svf::ReadCurve(table, x);
      for (int l = 0; l < 4; ++l) {
        SCOPED_TRACE(testing::Message() << "x = " << x[l]);
        const uint32_t expected = std::bit_cast<uint32_t>(VDSP::CurveLookup(table, x[l]));
        EXPECT_EQ(std::bit_cast<uint32_t>(VDSP::lanes::ReadCurve(table, x[l])), expected);
        EXPECT_EQ(std::bit_cast<uint32_t>(VDSP::svf::ReadCurve(table, x[l])), expected);
        EXPECT_EQ(std::bit_cast<uint32_t>(lanes[l]), expected);
        EXPECT_EQ(std::bit_cast<uint32_t>(svfLanes[l]), expected);
      }
    }
  }
}

// Each lane reads its own table: entries index and index + 1.
TEST(VoiceLanes, GatheredPairsReadEachLanesTable) {
  float tables[8][4];
  const float* pointers[8];
  for (int l = 0; l < 8; ++l) {
    for (int e = 0; e < 4; ++e) tables[l][e] = static_cast<float>(10 * l + e);
    pointers[l] = tables[l];
  }
  using Ints8 = VDSP::lanes::IntsLike<Floats<8>>;
  const Ints8 index = {0, 2, 1, 0, 2, 1, 1, 0};
  Floats<8> a;
  Floats<8> b;
  VDSP::lanes::GatherPairsAt(pointers, index, a, b);
  for (int l = 0; l < 8; ++l) {
    EXPECT_EQ(a[l], tables[l][index[l]]) << l;
    EXPECT_EQ(b[l], tables[l][index[l] + 1]) << l;
  }
}

}  // namespace
