// The comb filters through the module harness: the conformance suite, the line and loop
// lengths, the output's two taps, full resonance ringing within the clipper, the resonance
// peaks of both modes, the extended comb's lower delay bound, and a soak with full
// modulation.
#include "dsp/modules/filter/comb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "dsp/harness/module_conformance.h"
#include "dsp/harness/module_harness.h"
#include "dsp/modules/filter/signal_support.h"

namespace VDSP::combtest {
// The gains and the delay ramp across each block from their reset values: the block-size
// comparison starts once they have reached their targets.
struct CombTraits : harness::DefaultModuleTraits {
  static constexpr int32_t kWarmUpFrames = 128;
  static constexpr const char* kBlockDependence = "the gains and the delay ramp across a block";
  // A ramp's float steps end a few ulps off its target, and the rest is ramped over the next
  // block, whatever its length: the delay differs by up to about 1e-4 samples.
  static constexpr float kBlockTolerance = 1e-3f;
  // The feedback is held below 1 and its path saturates: the drive's gain and one ringing
  // of the comb keep the output within a few times the input.
  static constexpr float kInRangeGainBound = 4.0f;
  static constexpr float kBeyondRangeGainBound = 4.0f;
};
}  // namespace VDSP::combtest

template <>
struct VDSP::harness::ModuleTraits<VDSP::VFilterComb> : VDSP::combtest::CombTraits {};
template <>
struct VDSP::harness::ModuleTraits<VDSP::VFilterCombExt> : VDSP::combtest::CombTraits {};

using VDSP::VFilterComb;
using VDSP::VFilterCombExt;
VELMORIN_MODULE_CONFORMANCE(VFilterComb);
VELMORIN_MODULE_CONFORMANCE(VFilterCombExt);

namespace VDSP {
namespace {

using harness::ModuleHarness;
using harness::Rendered;

constexpr double kRate = 44100.0;
// One period of 440 Hz in samples, as the module computes it.
constexpr double kPeriod = 100.227;

template <class Module>
CombState& StateOf(ModuleHarness& h) {
  return static_cast<Module*>(h.Node())->GetKernelVoice(0)->GetState();
}

// Renders `settle` frames of silence (the delay glides to its target), then `in`.
template <class Module>
Rendered AfterSettling(ModuleHarness& h, const std::vector<float>& in, int32_t settle = 8192) {
  std::vector<float> signal(static_cast<size_t>(settle), 0.0f);
  signal.insert(signal.end(), in.begin(), in.end());
  h.SetAudioInput(0, std::move(signal));
  const int32_t block = std::min(64, h.Settings().maxBlockFrames);
  h.Render(settle, block);
  return h.Render(static_cast<int32_t>(in.size()), block);
}

float LineMagnitude(const CombState& s) {
  float peak = 0.0f;
  for (int32_t i = 0; i < s.line.Size(); ++i) peak = std::max(peak, std::fabs(s.line[i]));
  return peak;
}

class Comb : public ::testing::Test {
 protected:
  harness::SharedBuffersScope m_buffers;
};

TEST_F(Comb, LineHoldsFiftyMillisecondsAndTheLoopOnePeriod) {
  ModuleHarness h(new VFilterComb());
  h.Render(64, 64);
  const CombState& s = StateOf<VFilterComb>(h);
  EXPECT_EQ(s.line.Size(), 4096);
  EXPECT_EQ(s.maxDelay, 4094);
  EXPECT_NEAR(s.delayTarget, kPeriod, 0.01);
  h.SetControl("Mode", 1.0f);
  h.Render(64, 64);
  EXPECT_NEAR(s.delayTarget, kPeriod / 2, 0.01);
}

// Without resonance the output is the direct tap two samples late and the delayed tap D + 2
// samples late: about 0.4947 y(n - 2) + 0.4973 y(n - 2 - D).
TEST_F(Comb, WithoutResonanceTheOutputIsTwoTaps) {
  ModuleHarness h(new VFilterComb());
  h.SetControl("Res", 0.0f);
  constexpr float kLevel = 0.01f;
  const Rendered out = AfterSettling<VFilterComb>(h, signaltest::Impulse(512, 10, kLevel));
  const std::vector<float>& y = out.Audio(0);
  EXPECT_NEAR(y[12], 0.4947f * kLevel, 1e-4f * kLevel);
  const auto at = static_cast<size_t>(12 + kPeriod);
  double delayed = 0.0;
  for (size_t i = at - 2; i <= at + 3; ++i) delayed += y[i];
  EXPECT_NEAR(delayed, 0.4973 * kLevel, 2e-3 * kLevel);
  for (size_t i = 13; i < at - 2; ++i) ASSERT_NEAR(y[i], 0.0f, 1e-6f) << i;
  EXPECT_EQ(StateOf<VFilterComb>(h).feedback, 0.0f);
}

TEST_F(Comb, FullResonanceRingsOnWithinTheClipper) {
  ModuleHarness h(new VFilterComb());
  h.SetControl("Res", 1.0f);
  std::vector<float> in = signaltest::Noise(4410, 1.0f, 2);
  in.resize(88200, 0.0f);
  const Rendered out = AfterSettling<VFilterComb>(h, in);
  EXPECT_NEAR(StateOf<VFilterComb>(h).feedback, 1.0208834f, 1e-6f);
  double energy = 0.0;
  for (size_t i = 88200 - 4410; i < 88200; ++i) energy += out.Audio(0)[i] * out.Audio(0)[i];
  EXPECT_GT(std::sqrt(energy / 4410.0), 0.05);  // still ringing after two seconds
  EXPECT_LE(LineMagnitude(StateOf<VFilterComb>(h)), 1.0f);
  EXPECT_EQ(harness::FirstLoud(out, 1.0f), "");
}

TEST_F(Comb, FullDriveStaysWithinTheSoftClipper) {
  for (const float res : {0.0f, 1.01f}) {
    ModuleHarness h(new VFilterComb());
    h.SetControl("Drive", 3.0f);
    h.SetControl("Res", res);
    const Rendered out = AfterSettling<VFilterComb>(h, harness::SquareWave(22050, 200));
    EXPECT_EQ(harness::FirstLoud(out, 1.0f), "") << res;
    EXPECT_LE(LineMagnitude(StateOf<VFilterComb>(h)), 1.0f) << res;
  }
  ModuleHarness silent(new VFilterComb());
  silent.SetControl("Drive", 0.0f);
  const Rendered out = AfterSettling<VFilterComb>(silent, signaltest::Noise(4096, 1.0f, 1));
  EXPECT_EQ(harness::FirstLoud(out, 1e-6f), "");
}

// "+ve" rings at the multiples of fs / (L + 2), "-ve" at the odd multiples of fs / (L + 4):
// measured on the delayed path alone ("OutFeed" of the extended comb, whose blocks are short
// enough not to hold the delay).
TEST_F(Comb, ResonancePeaksLieAtTheLoopHarmonics) {
  struct Case {
    float mode;
    double fundamental;
    std::vector<int> harmonics;
  };
  const Case cases[] = {
      {0.0f, kRate / (kPeriod + 2.0), {1, 2, 3, 5}},
      {1.0f, kRate / (kPeriod + 4.0), {1, 3, 5, 7}},
  };
  for (const Case& c : cases) {
    ModuleHarness h(new VFilterCombExt(), {.maxBlockFrames = 32});
    h.SetControl("Mode", c.mode);
    h.SetControl("Res", 0.8f);
    const Rendered out = AfterSettling<VFilterCombExt>(h, signaltest::Impulse(32768, 0, 0.05f));
    for (const int k : c.harmonics) {
      const double expected = c.fundamental * k;
      const double peak = signaltest::PeakFrequency(out.Audio(1), 0, 32768, expected * 0.97,
                                                    expected * 1.03, kRate, 600);
      // The feedback path's high-pass (about 18 Hz in "+ve", 20 Hz in "-ve") leads the
      // phase at the fundamental by 2 to 3 degrees, which lifts that peak by 0.6 % ("+ve",
      // a whole period) and 1.5 % ("-ve", half a period); the harmonics lie within 0.5 %.
      const double tolerance = k == 1 ? 0.02 : 0.005;
      EXPECT_NEAR(peak / expected, 1.0, tolerance) << "mode " << c.mode << ", harmonic " << k;
    }
  }
}

// The extended comb's delay never falls below the engine's largest block, nor past the line.
TEST_F(Comb, ExtendedCombHoldsTheDelayAtTheLargestBlock) {
  struct Case {
    int32_t largestBlock;
    size_t expectedLag;  // of the delayed tap on "OutFeed"
  };
  for (const Case c : {Case{512, 512 + 2}, Case{8192, 4094 + 2}}) {
    ModuleHarness h(new VFilterCombExt(), {.maxBlockFrames = c.largestBlock});
    h.SetControl("Pitch", 3.0f);  // about 12.5 samples asked for
    h.SetControl("Res", 0.0f);
    const Rendered out = AfterSettling<VFilterCombExt>(h, signaltest::Impulse(6000, 10, 0.01f));
    const std::vector<float>& feed = out.Audio(1);
    const auto peak = static_cast<size_t>(
        std::max_element(feed.begin(), feed.end(),
                         [](float a, float b) { return std::fabs(a) < std::fabs(b); }) -
        feed.begin());
    EXPECT_EQ(peak, 10 + c.expectedLag) << c.largestBlock;
    // "Out" is the direct tap plus "OutFeed".
    EXPECT_NEAR(out.Audio(0)[peak], feed[peak], 1e-7f);
    EXPECT_NEAR(out.Audio(0)[12], 0.4947f * 0.01f, 1e-6f);
  }
}

// A held delay reads the line in runs; modulation by a silent "ModIn" takes the per-frame
// path with the same delay and, in "-ve", the same high-pass: both render the same loop, at
// the pitches where the delay is long and where it is shorter than a block.
TEST_F(Comb, HeldDelayRendersAsTheFrameByFrameLoop) {
  for (const float pitch : {-2.0f, 0.0f, 1.5f, 2.5f}) {
    std::vector<float> outputs[2];
    for (const float modulation : {0.0f, 1.0f}) {
      ModuleHarness h(new VFilterComb(), {.maxBlockFrames = 512});
      h.SetControl("Mode", 1.0f);
      h.SetControl("Pitch", pitch);
      h.SetControl("Res", 0.9f);
      h.SetControl("PM", modulation);
      h.SetControl("FM", modulation);
      h.SetAudioInput(1, std::vector<float>(16384, 0.0f));
      std::vector<float> in = signaltest::Noise(4000, 0.5f, 3);
      in.resize(8000, 0.0f);
      outputs[modulation > 0.0f ? 1 : 0] = AfterSettling<VFilterComb>(h, in).Audio(0);
    }
    // The frame path places its read in float at the ring's index, up to about 5e-4 sample
    // off the run's position: the loops (peaks about 0.35) differ by a few 1e-4. A read one
    // sample off, or of a sample not yet written, differs by tenths.
    for (size_t i = 0; i < outputs[0].size(); ++i) {
      ASSERT_NEAR(outputs[0][i], outputs[1][i], 1e-3f) << "pitch " << pitch << " at " << i;
    }
  }
}

template <class Module>
void Soak() {
  ModuleHarness h(new Module(), {.flushDenormals = false});
  std::vector<float> in = signaltest::Noise(88200, 10.0f, 7);
  in.resize(88200 + 441000, 0.0f);
  h.SetAudioInput(0, std::move(in));
  h.SetAudioInput(1, signaltest::Noise(88200 + 441000, 1.0f, 8));
  h.SetControl("PM", 1.0f);
  h.SetControl("FM", 1.0f);
  for (int32_t step = 0; step < 200; ++step) {
    h.SetControl("Mode", static_cast<float>(step % 2));
    h.SetControl("Pitch", -4.0f + 10.0f * static_cast<float>((step * 7) % 23) / 22.0f);
    h.SetControl("Res", 1.01f * static_cast<float>((step * 3) % 11) / 10.0f);
    h.SetControl("Drive", 3.0f * static_cast<float>((step * 5) % 13) / 12.0f);
    const Rendered out = h.Render(441, 64);
    ASSERT_EQ(harness::FirstNonFinite(out), "") << step;
    ASSERT_EQ(harness::FirstLoud(out, 1.5f), "") << step;
  }
  const Rendered silence = h.Render(441000, 64);
  for (const auto& output : silence.audio) {
    for (size_t i = 0; i < output[0].size(); ++i) {
      const float y = output[0][i];
      ASSERT_TRUE(y == 0.0f || std::fabs(y) >= 1e-30f) << i << ": " << y;
    }
  }
}

TEST_F(Comb, LoudNoiseWithFullModulationStaysBoundedAndSettles) {
  Soak<VFilterComb>();
  Soak<VFilterCombExt>();
}

}  // namespace
}  // namespace VDSP
