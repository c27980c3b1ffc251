#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/core/power_of_two_sweep.h"
#include "dsp/harness/module_conformance.h"
#include "dsp/harness/module_harness.h"
#include "dsp/modules/func/control_function.h"
#include "dsp/modules/func/function_kernel.h"

namespace VDSP::harness {

template <>
struct ModuleTraits<VControlFunc1> : ProcessingModuleTraits {
  static constexpr const char* kBlockDependence = "one value per block";
  static constexpr bool kMayOverflow = true;  // a^3 of a value beyond the range
  // Every function of an "a" within -0.5 .. 0.5 stays within 2 ("2*a-1" at -0.5 reaches it).
  static constexpr float kOutputBound = 2.0f;
};
template <>
struct ModuleTraits<VControlFunc2> : ProcessingModuleTraits {
  static constexpr const char* kBlockDependence = "one value per block";
  static constexpr bool kMayOverflow = true;  // products and powers of values beyond the range
  // Inputs within 0 .. 1: the guarded divisions give at most 1 x 1000000.
  static constexpr float kOutputBound = 1000000.0f;
};

}  // namespace VDSP::harness

namespace VDSP {
namespace {

// The functions' power of two over its whole input range [-126, 127] stays within 0.26 cent
// of 2^x (the cubic's fit, 1.502e-4), with whole numbers exact; beyond the range and for NaN
// it holds at the range's ends.
TEST(FunctionPowerOfTwo, StaysWithinTheCubicsFitOverTheWholeRange) {
  const std::vector<float> in = testsupport::PowerOfTwoInputs(-126, 127);
  std::vector<float> out;
  for (float x : in) out.push_back(function_kernel::ApproxPow2(x));
  const testsupport::PowerOfTwoError e = testsupport::WorstPowerOfTwoError(in, out);
  EXPECT_LE(e.worst, 1.502e-4) << "at " << e.at;
  for (const float whole : {-126.0f, -1.0f, 0.0f, 1.0f, 127.0f}) {
    EXPECT_EQ(function_kernel::ApproxPow2(whole), std::exp2(whole)) << whole;
  }
  EXPECT_EQ(function_kernel::ApproxPow2(1e9f), function_kernel::ApproxPow2(127.0f));
  EXPECT_EQ(function_kernel::ApproxPow2(-1e9f), function_kernel::ApproxPow2(-126.0f));
  EXPECT_EQ(function_kernel::ApproxPow2(NAN), function_kernel::ApproxPow2(-126.0f));
}

VELMORIN_MODULE_CONFORMANCE(VControlFunc1);
VELMORIN_MODULE_CONFORMANCE(VControlFunc2);

using harness::ModuleHarness;

class ControlFunc1 : public ::testing::Test {
 protected:
  // The output of one block of 64 frames for the given mode and input, fed as a connected
  // source would (values beyond the ports' ranges stay as they are).
  static float Out(ModuleHarness& h, float mode, float a) {
    h.SetVoiceControl(0, VControlFunc1::kMode, mode);
    h.SetVoiceControl(0, VControlFunc1::kA, a);
    return h.Render(64, 64).LastControl(0);
  }
  harness::SharedBuffersScope m_buffers;
};

TEST_F(ControlFunc1, ModesGiveTheirValues) {
  struct Case {
    int32_t mode;
    float a;
    float expected;
    float tolerance;
  };
  const Case kCases[] = {
      {0, 0.3f, 0.3f, 0.0f},         {1, 0.3f, -0.3f, 0.0f},         {2, 0.25f, 0.75f, 0.0f},
      {3, -0.5f, 0.25f, 0.0f},       {4, 0.25f, -0.5f, 0.0f},        {5, -0.4f, 0.4f, 0.0f},
      {6, -0.4f, 0.0f, 0.0f},        {7, 3.0f, 1.0f, 0.0f},          {8, -3.0f, -1.0f, 0.0f},
      {9, -3.0f, 0.0f, 0.0f},        {10, 1.0f, -1.0f, 0.0f},        {10, 1.25f, -0.75f, 0.0f},
      {10, -1.0f, -1.0f, 0.0f},      {11, -0.25f, 0.75f, 0.0f},      {11, 1.0f, 0.0f, 0.0f},
      {12, 0.5f, 0.4814815f, 1e-7f}, {12, 1.0f, 0.8518518f, 1e-7f},  {12, 1.5f, 1.0f, 1e-7f},
      {12, 2.0f, 1.0f, 1e-7f},       {12, -2.0f, -1.0f, 1e-7f},      {13, -0.5f, 0.25f, 0.0f},
      {14, 0.25f, 0.498658f, 1e-6f}, {14, 1.0f, 0.997316f, 1e-6f},   {14, -4.0f, -1.994632f, 1e-5f},
      {14, 0.0f, 0.0f, 0.0f},        {15, -0.5f, -0.125f, 0.0f},     {16, 0.5f, 0.414086f, 1e-6f},
      {16, 1.0f, 1.0f, 1e-7f},       {16, 0.0f, 0.0f, 1e-7f},        {17, 1.0f, 1.0f, 1e-7f},
      {17, 3.0f, 2.0f, 1e-7f},       {17, -1.0f, -1.0f, 1e-7f},      {17, 0.5f, 0.585695f, 1e-6f},
      {17, 0.0f, 0.0f, 1e-15f},      {18, -1.0f, -0.5f, 0.0f},       {18, 0.0f, 1.0f, 0.0f},
      {18, -0.0f, -1.0f, 0.0f},      {19, -1.0f, -0.5f, 0.0f},       {20, 0.25f, 1.0f, 1e-7f},
      {21, 0.25f, -4.4e-8f, 1e-8f},  {22, 0.25f, 0.9171523f, 1e-6f}, {23, 0.0f, 1.0f, 0.0f},
      {23, -0.0f, -1.0f, 0.0f},      {24, 0.5f, 0.0f, 0.0f},         {24, 0.75f, 1.0f, 0.0f},
      {24, -0.5f, -1.0f, 0.0f},      {25, -0.25f, -1.0f, 0.0f},      {25, 2.0f, 2.0f, 0.0f},
  };
  for (const Case& c : kCases) {
    ModuleHarness h(new VControlFunc1());
    const float out = Out(h, static_cast<float>(c.mode), c.a);
    if (c.tolerance == 0.0f) {
      EXPECT_EQ(out, c.expected) << "mode " << c.mode << " a " << c.a;
      EXPECT_EQ(std::signbit(out), std::signbit(c.expected)) << "mode " << c.mode;
    } else {
      EXPECT_NEAR(out, c.expected, c.tolerance) << "mode " << c.mode << " a " << c.a;
    }
  }
}

TEST_F(ControlFunc1, FractionalModesRoundLikeTheEngine) {
  ModuleHarness h(new VControlFunc1());
  EXPECT_EQ(Out(h, 2.7f, 0.25f), 0.75f);    // "1-a"
  EXPECT_EQ(Out(h, 2.75f, 0.25f), 0.625f);  // "(a+1)/2"
  EXPECT_EQ(Out(h, 40.0f, 0.25f), 1.0f);    // limited to "dir(a)": rises from 0
  EXPECT_EQ(Out(h, 41.0f, 0.25f), -1.0f);   // the same mode: a steady input
  EXPECT_EQ(Out(h, -3.0f, 0.25f), 0.25f);   // limited to "a"
}

TEST_F(ControlFunc1, DirectionComparesWithThePreviousBlock) {
  ModuleHarness h(new VControlFunc1());
  EXPECT_EQ(Out(h, 26.0f, 0.1f), 1.0f);   // against 0
  EXPECT_EQ(Out(h, 26.0f, 0.2f), 1.0f);   // rising
  EXPECT_EQ(Out(h, 26.0f, 0.2f), -1.0f);  // steady reads as falling
  EXPECT_EQ(Out(h, 26.0f, 0.1f), -1.0f);  // falling
  // Re-sending the mode keeps the previous input; another mode and back clears it.
  EXPECT_EQ(Out(h, 26.0f, -0.1f), -1.0f);
  Out(h, 3.0f, -0.5f);
  EXPECT_EQ(Out(h, 26.0f, -0.1f), -1.0f);  // against 0 again
  EXPECT_EQ(Out(h, 26.0f, 0.05f), 1.0f);
  Out(h, 26.0f, 0.3f);
  h.Reset();
  EXPECT_EQ(Out(h, 26.0f, 0.2f), 1.0f);  // Reset clears it: 0.2 rises from 0
}

class ControlFunc2 : public ::testing::Test {
 protected:
  // The output of one block for the given mode and inputs, fed as a connected source would.
  static float Out(ModuleHarness& h, float mode, float a, float b) {
    h.SetVoiceControl(0, VControlFunc2::kMode, mode);
    h.SetVoiceControl(0, VControlFunc2::kIn1, a);
    h.SetVoiceControl(0, VControlFunc2::kIn2, b);
    return h.Render(64, 64).LastControl(0);
  }
  // The outputs of `blocks` blocks in one mode with steady inputs, from a fresh voice.
  static std::vector<float> Run(float mode, float a, float b, int32_t blocks) {
    ModuleHarness h(new VControlFunc2());
    std::vector<float> out;
    for (int32_t i = 0; i < blocks; ++i) out.push_back(Out(h, mode, a, b));
    return out;
  }
  harness::SharedBuffersScope m_buffers;
};

TEST_F(ControlFunc2, OperationsGiveTheirValues) {
  struct Case {
    int32_t mode;
    float a;
    float b;
    float expected;
  };
  const Case kCases[] = {
      {0, 0.3f, 0.4f, 0.0f},           {1, 0.3f, 0.4f, 0.3f},
      {2, 0.3f, 0.4f, 0.4f},           {3, 0.25f, 0.5f, 0.75f},
      {4, 0.25f, 0.5f, -0.25f},        {5, 0.25f, 0.5f, 0.125f},
      {6, 0.5f, 0.25f, 2.0f},          {6, 0.5f, 0.0f, 500000.0f},
      {6, 0.5f, 5e-7f, 500000.0f},     {7, -0.25f, -0.5f, 0.75f},
      {8, -0.25f, -0.5f, -0.25f},      {9, -0.25f, -0.5f, 0.125f},
      {10, -0.5f, -0.25f, 2.0f},       {10, -0.5f, 0.0f, 500000.0f},
      {11, 0.25f, 0.5f, -0.25f},       {12, 0.25f, 0.5f, 0.25f},
      {13, 0.25f, 0.5f, 0.25f},        {15, 0.5f, 0.25f, 0.25f},
      {14, 0.25f, 0.5f, 0.5f},         {14, -0.25f, 0.5f, 0.0f},  // NaN power gives 0
      {16, 0.25f, 0.5f, 0.25f},        {17, 0.25f, 0.5f, 0.5f},
      {18, 1.0f, 0.25f, 250000.0f},    {18, 0.5f, 0.25f, 0.5f},
      {20, 0.25f, 0.5f, 0.5625f},      {21, 0.25f, 0.75f, 0.84147098f},
      {22, 0.25f, 0.75f, 0.84147098f},  // the sine as well
      {23, 1.0f, 0.5f, 0.496063f},     {24, 0.25f, 0.5f, 0.496063f},
      {23, 1e30f, 1e30f, 16909320.f},  {32, 1.0f, 0.7f, 0.7f},
      {32, 0.0f, 0.7f, 0.0f},          {33, 0.0f, 0.7f, 0.7f},
      {33, 1.0f, 0.7f, 0.0f},
  };
  for (const Case& c : kCases) {
    ModuleHarness h(new VControlFunc2());
    EXPECT_NEAR(Out(h, static_cast<float>(c.mode), c.a, c.b), c.expected,
                1e-6f * std::fabs(c.expected) + 1e-6f)
        << "mode " << c.mode << " A " << c.a << " B " << c.b;
  }
}

TEST_F(ControlFunc2, FeedbackModesCountGlideAndToggle) {
  EXPECT_EQ(Run(26.0f, 1.0f, 0.25f, 5), (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f, 1.0f}));
  EXPECT_EQ(Run(27.0f, 1.0f, 1.0f, 4), (std::vector<float>{1.0f, 0.0f, 1.0f, 0.0f}));
  const std::vector<float> glide = Run(19.0f, 0.5f, 1.0f, 40);
  EXPECT_EQ(glide[0], 0.5f);
  EXPECT_EQ(glide[1], 0.25f);
  EXPECT_EQ(glide[2], 0.375f);
  EXPECT_NEAR(glide.back(), 1.0f / 3.0f, 1e-6f);
  EXPECT_EQ(Run(25.0f, 0.5f, 1.0f, 3), (std::vector<float>{0.5f, 0.75f, 0.875f}));
}

TEST_F(ControlFunc2, RecurrencesKeepTheirOwnFormulas) {
  // Y comes from the previous block, whatever its mode was. "(Y-A)*(Y+B)" multiplies by
  // A - Y + 0.25 and "A*|Y+B|" adds B to |Y|, whatever the names say.
  ModuleHarness h(new VControlFunc2());
  Out(h, 2.0f, 0.0f, 0.25f);                             // Y = 0.25
  EXPECT_FLOAT_EQ(Out(h, 28.0f, 0.75f, 0.5f), 0.5625f);  // (0.75 - 0.25 + 0.25) x 0.75
  Out(h, 2.0f, 0.0f, -0.75f);                            // Y = -0.75
  EXPECT_FLOAT_EQ(Out(h, 29.0f, 0.5f, 0.25f), 0.5f);     // (0.75 + 0.25) x 0.5
  Out(h, 2.0f, 0.0f, 0.75f);                             // Y = 0.75
  EXPECT_FLOAT_EQ(Out(h, 28.0f, 0.25f, 0.5f), 0.0f);     // 0.25 - 0.75 + 0.25 < 0: limited
  Out(h, 2.0f, 0.0f, 0.5f);                              // Y = 0.5
  EXPECT_FLOAT_EQ(Out(h, 28.0f, 2.0f, 2.0f), 1.0f);      // limited to 1
}

TEST_F(ControlFunc2, SampleAndHoldFollowsWhileTheGateHolds) {
  ModuleHarness h(new VControlFunc2());
  EXPECT_EQ(Out(h, 30.0f, 1.0f, 0.2f), 0.2f);
  EXPECT_EQ(Out(h, 30.0f, 1.0f, 0.6f), 0.6f);
  EXPECT_EQ(Out(h, 30.0f, 0.0f, 0.9f), 0.6f);  // held
  EXPECT_EQ(Out(h, 30.0f, NAN, 0.9f), 0.6f);   // a broken gate reads as 0: held
  EXPECT_EQ(Out(h, 31.0f, 0.0f, 0.9f), 0.9f);  // the inverted gate follows
  EXPECT_EQ(Out(h, 32.0f, 0.0f, 0.9f), 0.0f);  // tracking gives 0 instead
  EXPECT_EQ(Out(h, 0.0f, 1.0f, 1.0f), 0.0f);   // "Off" clears Y
  EXPECT_EQ(Out(h, 26.0f, 1.0f, 0.25f), 0.25f);
}

TEST_F(ControlFunc2, FractionalModesRoundLikeTheEngine) {
  ModuleHarness h(new VControlFunc2());
  Out(h, 2.0f, 0.0f, 0.5f);                      // Y = 0.5
  EXPECT_EQ(Out(h, 29.7f, 1.0f, 0.25f), 0.75f);  // "A*|Y+B|"
  EXPECT_EQ(Out(h, 29.75f, 1.0f, 0.1f), 0.1f);   // "SnH B on A" takes B
  EXPECT_EQ(Out(h, 50.0f, 0.0f, 0.25f), 0.25f);  // limited to "Track B on ~A"
  EXPECT_EQ(Out(h, -5.0f, 0.0f, 0.25f), 0.0f);   // limited to "Off"
}

}  // namespace
}  // namespace VDSP
