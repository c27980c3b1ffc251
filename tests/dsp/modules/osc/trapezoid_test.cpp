// The band-limited trapezoid: conformance, segment proportions and their latching at a cycle
// start, the gain law, the sync output, the glide after a reset, no DC, the frequency an
// octave above the pitch and the band-limiting at 3,520 Hz.
#include "dsp/modules/osc/trapezoid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/core/tables.h"
#include "dsp/harness/module_conformance.h"
#include "dsp/modules/osc/osc_test_driver.h"

template <>
struct VDSP::harness::ModuleTraits<VDSP::VOscTrapezoid> : VDSP::harness::DefaultModuleTraits {
  static constexpr bool kQuietWhenIdle = false;
  static constexpr int32_t kWarmUpFrames = 128;
  static constexpr const char* kBlockDependence = "frequency and gain glide across each block";
  // The glides keep what their steps added up to, whose rounding differs with the block
  // length: the phase drifts apart by a few ulps.
  static constexpr float kBlockTolerance = 1e-3f;
  static constexpr bool kExtremeInputs = true;
  static constexpr const char* kResetKeepsSound = "the waveform runs on across voice resets";
  // The ramp table's wave between -1 and +1, times an "Amp" of at most 1.
  static constexpr float kOutputBound = 1.0f;
};

using VDSP::VOscTrapezoid;
VELMORIN_MODULE_CONFORMANCE(VOscTrapezoid);

namespace VDSP {
namespace {

using harness::ModuleHarness;

class TrapezoidTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitSharedTables(); }
  harness::SharedBuffersScope m_buffers;
};

TEST_F(TrapezoidTest, ProportionsFollowTheControlsAndLatchAtACycleStart) {
  VTrapezoidCore core;
  float sync = 0.0f;
  core.Tick(0.5f, 0.5f, 0.5f, 0.001f, &sync);
  for (float l : core.length) EXPECT_FLOAT_EQ(l, 0.25f);
  // A change in the middle of a cycle waits for the next one.
  core.Tick(0.2f, 0.5f, 0.5f, 0.001f, &sync);
  EXPECT_FLOAT_EQ(core.length[0], 0.25f);
  while (sync == 0.0f) core.Tick(0.2f, 0.5f, 0.5f, 0.001f, &sync);
  EXPECT_FLOAT_EQ(core.length[0], 0.1f);
  EXPECT_FLOAT_EQ(core.length[1], 0.4f);

  // T1 0 acts as 0.01.
  auto* node = new VOscTrapezoid();
  ModuleHarness h(node);
  h.SetControl("T1", 0.0f);
  h.Prepare();
  h.Render(64, 64);
  EXPECT_FLOAT_EQ(node->GetKernelVoice(0)->GetState().core.length[0], 0.01f * 0.5f);
}

TEST_F(TrapezoidTest, SyncMarksEachCycleStartAtTwiceThePitch) {
  VTrapezoidCore core;
  const float f = 440.0f / 44100.0f;
  const double p = 2.0 * f;
  int32_t starts = 0;
  double phase = 1.0;  // a plain model of the cycle phase: the first sample starts a cycle
  for (int32_t i = 0; i < 44100; ++i) {
    float sync = 0.0f;
    core.Tick(0.3f, 0.6f, 0.4f, f, &sync);
    if (sync < 0.0f) ++starts;
    if (i >= 2000) continue;  // the plain model drifts from the float phase in the long run
    phase += p;
    if (phase >= 1.0) {
      phase -= 1.0;
      ASSERT_NEAR(sync, phase / p - 1.0, 2e-3) << i;
    } else {
      ASSERT_EQ(sync, 0.0f) << i;
    }
  }
  EXPECT_NEAR(starts, 880, 2);
}

TEST_F(TrapezoidTest, GainIsTheCubeOfAmpAndGlidesFromZeroAfterAReset) {
  auto render = [](float amp) {
    auto* node = new VOscTrapezoid();
    ModuleHarness h(node);
    h.SetControl("Amp", amp);
    h.Prepare();
    const std::vector<float> out = h.Render(1024, 64).Audio(0);
    EXPECT_FLOAT_EQ(node->GetKernelVoice(0)->GetState().gain, amp * amp * amp);
    h.Reset();
    EXPECT_EQ(node->GetKernelVoice(0)->GetState().frequency, 0.0f);
    EXPECT_EQ(node->GetKernelVoice(0)->GetState().gain, 0.0f);
    return out;
  };
  const std::vector<float> full = render(1.0f);
  const std::vector<float> half = render(0.5f);
  for (size_t i = 64; i < full.size(); ++i) ASSERT_NEAR(half[i], 0.125f * full[i], 1e-5f) << i;
}

TEST_F(TrapezoidTest, NoDirectCurrentInTheLongRun) {
  ModuleHarness h(new VOscTrapezoid());
  h.SetControl("T3", 0.9f);
  h.SetControl("T1", 0.1f);
  h.Prepare();
  h.Render(44100, 64);
  const std::vector<float> out = h.Render(44100, 64).Audio(0);
  double sum = 0.0;
  for (float v : out) sum += v;
  EXPECT_LT(std::fabs(sum / static_cast<double>(out.size())), 1e-3);
}

// The eight-sample ramp corrections read the shared ramp table as it stands, whose last entry
// rises a little less than one unit per sample: each corner keeps a small slope kink, and the
// energy off the harmonics stays near 57 dB below them at this pitch.
TEST_F(TrapezoidTest, AliasesStay55DecibelsBelowTheHarmonicsAt3520Hz) {
  ModuleHarness h(new VOscTrapezoid());
  h.SetControl("Pitch", 2.0f);  // the wave runs at 2 x 440 x 4 Hz
  h.SetControl("Amp", 1.0f);
  h.Prepare();
  h.Render(4096, 64);
  constexpr size_t kN = 65536;
  const std::vector<float> out = h.Render(kN, 64).Audio(0);
  const double db = osctest::NonHarmonicDecibels(out, 0, kN, 3520.0, 44100.0);
  std::printf("trapezoid 3520 Hz: non-harmonic energy %.1f dB below the harmonics\n", -db);
  EXPECT_LT(db, -55.0);
}

// The frequency and the gain glide by equal steps across a block and keep what the steps
// added up to, without a snap to their targets at the block's end.
TEST_F(TrapezoidTest, GainKeepsWhatItsStepsAddedUpTo) {
  ModuleHarness h(new VOscTrapezoid(), {.maxBlockFrames = 37});
  h.SetControl("Amp", 0.9f);
  h.Render(37, 37);
  const auto& s = static_cast<VOscTrapezoid*>(h.Node())->GetKernelVoice(0)->GetState();
  const float target = 0.9f * 0.9f * 0.9f;
  const float step = target * (1.0f / 37.0f);
  float gain = 0.0f;
  for (int32_t i = 0; i < 37; ++i) gain += step;
  ASSERT_NE(gain, target);  // the case leaves a rounding step to go
  EXPECT_EQ(s.gain, gain);
}

TEST_F(TrapezoidTest, SweepsStayFiniteBoundedAndNormal) {
  ModuleHarness h(new VOscTrapezoid(), {.flushDenormals = false});
  h.SetControl("Amp", 1.0f);
  h.Prepare();
  for (float x = 0.0f; x <= 1.0f; x += 0.05f) {
    h.SetControl("Pitch", -3.0f + 6.0f * x);
    h.SetControl("T1", x);
    h.SetControl("T2", 1.0f - x);
    h.SetControl("T3", x * x);
    const harness::Rendered out = h.Render(512, 64);
    for (const float v : out.Audio(0)) {
      ASSERT_TRUE(std::isfinite(v)) << x;
      ASSERT_LT(std::fabs(v), 4.0f) << x;
      ASSERT_TRUE(v == 0.0f || std::fpclassify(v) == FP_NORMAL) << x;
    }
  }
}

}  // namespace
}  // namespace VDSP
