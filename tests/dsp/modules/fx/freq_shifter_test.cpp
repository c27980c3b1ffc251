// The frequency shifter: measured shifts of a 1 kHz sine, the level and the mirrored image
// at half an octave, and the frame inversion carried across blocks of odd length.
#include <gtest/gtest.h>

#include <cmath>
#include <span>
#include <vector>

#include "dsp/core/fast_math.h"
#include "dsp/core/tables.h"
#include "dsp/harness/module_conformance.h"
#include "dsp/modules/fx/freq_shifter.h"
#include "dsp/modules/fx/fx_test_support.h"

namespace VDSP::fx_test {
namespace {

using delay_test::Sine;
using harness::ModuleHarness;

class FreqShifterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitSharedTables(); }
  harness::SharedBuffersScope m_buffers;

  static std::vector<float> Shift(float pitch, int32_t block = 64) {
    ModuleHarness h(new VFreqShifter());
    h.SetControl("Pitch", pitch);
    h.SetAudioInput(VFreqShifter::kIn, Sine(kFrames, 1000.0f, 44100.0f));
    return h.Render(kFrames, block).Audio(VFreqShifter::kOut);
  }
  static constexpr int32_t kFrames = 16384;
  static constexpr int32_t kSettled = 2048;
};

TEST_F(FreqShifterTest, ShiftsEveryPartialByTheSameHertz) {
  const struct {
    float pitch;
    double shift;
  } cases[] = {{0, 0}, {1, 440}, {-1, -220}, {3, 3080}, {-3, -385}};
  for (const auto& c : cases) {
    const auto out = Shift(c.pitch);
    const std::span<const float> tail(out.data() + kSettled, kFrames - kSettled);
    const double expected = 1000.0 + c.shift;
    const double measured = PeakFrequency(tail, expected - 60.0, expected + 60.0, 44100.0);
    // The fast power of two is within 0.4 % of the exact one.
    EXPECT_NEAR(measured, expected, 0.004 * 440.0 * std::exp2(c.pitch) + 0.5) << c.pitch;
  }
}

TEST_F(FreqShifterTest, HalfAnOctaveUpKeepsLevelAndSuppressesTheImage) {
  const auto out = Shift(0.5f);
  const std::span<const float> tail(out.data() + kSettled, kFrames - kSettled);
  const double shift = 440.0 * (FastPow2(0.5f) - 1.0f);
  const double measured = PeakFrequency(tail, 1150.0, 1220.0, 44100.0);
  EXPECT_NEAR(measured, 1182.2, 1.0);
  const double level = Amplitude(tail, 1000.0 + shift, 44100.0);
  const double expectedLevel = 0.70710678 * 0.421875;
  EXPECT_NEAR(20.0 * std::log10(level / expectedLevel), 0.0, 0.2);
  const double image = Amplitude(tail, 1000.0 - shift, 44100.0);
  EXPECT_LT(20.0 * std::log10(image / level), -28.0);
}

// Blocks of odd length render as blocks of even length: every second frame is inverted over
// the whole stream, in step with the oscillator's extra half turn per frame.
TEST_F(FreqShifterTest, OddBlocksKeepTheInversionInStep) {
  const auto even = Shift(0.5f, 64);
  const auto odd = Shift(0.5f, 63);
  // The gain glides over each block, so the two agree once it has settled.
  for (int32_t n = 256; n < kFrames; ++n) ASSERT_NEAR(odd[n], even[n], 1e-5f) << n;
}

}  // namespace
}  // namespace VDSP::fx_test
