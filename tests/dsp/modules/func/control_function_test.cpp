#include <gtest/gtest.h>

#include <cmath>

#include "dsp/harness/module_conformance.h"
#include "dsp/harness/module_harness.h"
#include "dsp/modules/func/control_function.h"

namespace VDSP::harness {

template <>
struct ModuleTraits<VControlFunc1> : ProcessingModuleTraits {
  static constexpr const char* kBlockDependence = "one value per block";
  static constexpr bool kMayOverflow = true;  // a^3 of a value beyond the range
};

}  // namespace VDSP::harness

namespace VDSP {
namespace {

VELMORIN_MODULE_CONFORMANCE(VControlFunc1);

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
      {16, 1.0f, 1.0000002f, 1e-7f}, {16, 0.0f, 1.2e-7f, 1e-7f},     {17, 1.0f, 1.0f, 1e-7f},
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

}  // namespace
}  // namespace VDSP
