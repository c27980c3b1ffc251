// The waveguide string: conformance, silence without input, the odd partials an octave below
// the pitch, the decay over one second, the loss taps of Tone, a retune that glides within
// 10 ms, the short-length allpass split, and loud noise at every setting.
#include "dsp/modules/phys/string_resonator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/harness/module_conformance.h"

template <>
struct VDSP::harness::ModuleTraits<VDSP::VStringResonator> : VDSP::harness::DefaultModuleTraits {
  static constexpr bool kExtremeInputs = true;
  // The alternating 1e-8 that keeps the loop's states away from subnormals reaches the
  // output scaled by 100 (about -114 dB); the tests below check silence at -80 dB.
  static constexpr bool kQuietWhenIdle = false;
  static constexpr const char* kResetKeepsSound =
      "a voice reset shortens the loop and keeps the rails ringing";
  // No gain bound: the loop's gain at its resonance grows with "Decay" (up to 20 s), so a
  // resonant input builds up for as long as it lasts.
};

using VDSP::VStringResonator;
VELMORIN_MODULE_CONFORMANCE(VStringResonator);

namespace VDSP {
namespace {

using harness::ModuleHarness;

constexpr double kPi = 3.14159265358979323846;

class StringResonatorTest : public ::testing::Test {
 protected:
  harness::SharedBuffersScope m_buffers;
};

// The loop glides from its reset length to the pitch over its first cycles: renders start
// with this much silence and the impulse follows it.
constexpr int32_t kSettle = 2048;

// kSettle frames of silence, a unit impulse and then silence, `frames` after the impulse.
std::vector<float> Impulse(int32_t frames) {
  std::vector<float> in(static_cast<size_t>(kSettle + frames), 0.0f);
  in[kSettle] = 1.0f;
  return in;
}

// The output from the impulse on.
std::vector<float> AfterSettling(const harness::Rendered& rendered) {
  const std::vector<float>& all = rendered.Audio(0);
  return std::vector<float>(all.begin() + kSettle, all.end());
}

// Magnitude of the Hann-windowed spectrum of x at frequency hz.
double Magnitude(const std::vector<float>& x, double hz, double rate) {
  double re = 0.0;
  double im = 0.0;
  const double w = 2.0 * kPi * hz / rate;
  const double n = static_cast<double>(x.size());
  for (size_t i = 0; i < x.size(); ++i) {
    const double window = 0.5 - 0.5 * std::cos(2.0 * kPi * static_cast<double>(i) / n);
    re += window * x[i] * std::cos(w * static_cast<double>(i));
    im += window * x[i] * std::sin(w * static_cast<double>(i));
  }
  return std::hypot(re, im);
}

// The frequency of the largest peak within +-3 % of hz.
double PeakNear(const std::vector<float>& x, double hz, double rate) {
  double best = hz;
  double bestMagnitude = -1.0;
  for (double f = hz * 0.97; f <= hz * 1.03; f += hz * 0.0005) {
    const double m = Magnitude(x, f, rate);
    if (m > bestMagnitude) {
      bestMagnitude = m;
      best = f;
    }
  }
  return best;
}

double Rms(const std::vector<float>& x, size_t from, size_t count) {
  double sum = 0.0;
  for (size_t i = from; i < from + count; ++i) sum += static_cast<double>(x[i]) * x[i];
  return std::sqrt(sum / static_cast<double>(count));
}

TEST_F(StringResonatorTest, SilentWithoutInput) {
  ModuleHarness h(new VStringResonator());
  h.Prepare();
  const harness::Rendered out = h.Render(4410, 64);
  for (float v : out.Audio(0)) EXPECT_LT(std::fabs(v), 1e-4f);
}

TEST_F(StringResonatorTest, RailsHold50MillisecondsAsAPowerOfTwo) {
  for (const float rate : {44100.0f, 48000.0f}) {
    auto* node = new VStringResonator();
    ModuleHarness h(node, {.sampleRate = rate});
    h.Prepare();
    EXPECT_EQ(node->GetKernelVoice(0)->GetState().upper.Size(), 4096) << rate;
    EXPECT_EQ(node->GetKernelVoice(0)->GetState().lower.Size(), 4096) << rate;
  }
}

TEST_F(StringResonatorTest, OddPartialsOctaveBelowThePitch) {
  constexpr int32_t kFrames = 32768;
  for (const float pitch : {-2.0f, -1.0f, 0.0f, 1.0f, 2.0f}) {
    ModuleHarness h(new VStringResonator());
    h.SetControl("Pitch", pitch);
    h.SetControl("Tone", 1.0f);
    h.SetControl("Stiff", 0.0f);
    h.SetControl("Decay", 20.0f);
    h.SetControl("InPos", 0.3f);
    h.SetControl("OutPos", 0.35f);
    h.Prepare();
    h.SetAudioInput(0, Impulse(kFrames));
    const std::vector<float> out = AfterSettling(h.Render(kSettle + kFrames, 64));
    for (const double partial : {220.0, 660.0, 1100.0}) {
      const double hz = partial * std::exp2(pitch);
      EXPECT_NEAR(PeakNear(out, hz, 44100.0), hz, hz * 0.01) << pitch << " " << partial;
    }
  }
}

TEST_F(StringResonatorTest, DecayOfOneSecondLosesAbout52Decibels) {
  ModuleHarness h(new VStringResonator());
  h.SetControl("Pitch", -3.0f);
  h.SetControl("Tone", 1.0f);
  h.SetControl("Stiff", 0.0f);
  h.SetControl("Decay", 1.0f);
  h.Prepare();
  h.SetAudioInput(0, Impulse(52000));
  const std::vector<float> out = AfterSettling(h.Render(kSettle + 52000, 64));
  const double early = Rms(out, 2205, 4410);
  const double late = Rms(out, 2205 + 44100, 4410);
  const double db = 20.0 * std::log10(late / early);

  EXPECT_NEAR(db, -52.0, 3.0);
}

TEST_F(StringResonatorTest, ToneSetsTheLossTaps) {
  VStringWaveguide w;
  w.upper.SetSize(4096);
  w.SetDelay(2000.0f, 0.5f, 0.0f, 1);
  const float nB = static_cast<float>(w.path[VStringWaveguide::kB].allpass.delay);
  const float g = std::exp(-6.0f * nB / 44100.0f);
  w.DesignLoss(1.0f, 1.0f, 44100.0f, 1.0f / 44100.0f);
  EXPECT_NEAR(w.path[VStringWaveguide::kC].loss.c0, g, 1e-4f);
  EXPECT_EQ(w.path[VStringWaveguide::kC].loss.c1, 0.0f);
  EXPECT_NEAR(w.path[VStringWaveguide::kA].loss.c0, -g, 1e-4f);  // the inverting rail
  w.DesignLoss(1.0f, 0.0f, 44100.0f, 1.0f / 44100.0f);
  EXPECT_NEAR(w.path[VStringWaveguide::kD].loss.c0, 0.5f * g, 1e-3f);
  EXPECT_NEAR(w.path[VStringWaveguide::kD].loss.c1, 0.25f * g, 1e-3f);
}

TEST_F(StringResonatorTest, ShortLengthsKeepOneSampleOfIntegerDelay) {
  struct Case {
    float length;
    float stiffness;
    int32_t delay;
  };
  // The allpass share is 2 at least, 45 % of the length with full stiffness, and never
  // leaves the integer delay below one sample.
  for (const Case c : {Case{2.0f, 0.0f, 1}, Case{3.5f, 1.0f, 1}, Case{4.0f, 0.0f, 2},
                       Case{10.0f, 0.0f, 8}, Case{100.0f, 1.0f, 56}}) {
    VDispersionAllpass a;
    a.Setup(c.length, c.stiffness, 0.0f);
    EXPECT_EQ(a.delay, c.delay) << c.length;
    EXPECT_NEAR(static_cast<float>(a.delay) + a.fraction, c.length, 1e-5f) << c.length;
    EXPECT_GT(a.coefficient, -1.0f);
    EXPECT_LT(a.coefficient, 1.0f);
  }
}

TEST_F(StringResonatorTest, RetuneGlidesWithin10Milliseconds) {
  auto* node = new VStringResonator();
  ModuleHarness h(node);
  h.SetControl("Tone", 1.0f);
  h.SetControl("Decay", 20.0f);
  h.Prepare();
  std::vector<float> in = harness::TestSignal(4410);
  in.resize(4410 + 2 * 441 + 2, 0.0f);
  h.SetAudioInput(0, in);
  h.Render(4410, 64);
  const harness::Rendered before = h.Render(441, 1);
  h.SetControl("Pitch", 1.0f);
  const harness::Rendered after = h.Render(443, 1);
  // Within 10 ms the new set holds the new length; the cross-fade to it follows.
  const VStringWaveguide& s = node->GetKernelVoice(0)->GetState();
  const VDispersionAllpass& a = s.path[VStringWaveguide::kA].allpass;
  EXPECT_NEAR(static_cast<float>(a.delay) + a.fraction, 44100.0f / 880.0f * 0.5f - 1.0f, 1e-3f);
  // No jump: the largest step after the retune is of the size of those before it.
  float stepBefore = 0.0f;
  float stepAfter = 0.0f;
  for (size_t i = 1; i < 441; ++i) {
    stepBefore = std::max(stepBefore, std::fabs(before.Audio(0)[i] - before.Audio(0)[i - 1]));
    stepAfter = std::max(stepAfter, std::fabs(after.Audio(0)[i] - after.Audio(0)[i - 1]));
  }
  EXPECT_LT(stepAfter, 2.0f * stepBefore + 1e-3f);
}

TEST_F(StringResonatorTest, LoudNoiseAtEverySettingStaysBoundedAndNormal) {
  std::vector<float> noise = harness::TestSignal(2048, 7);
  for (float& v : noise) v *= 10.0f;  // +20 dB
  for (const float pitch : {-4.0f, 0.0f, 4.0f}) {
    for (const float decay : {0.0f, 20.0f}) {
      for (const float knob : {0.0f, 1.0f}) {
        ModuleHarness h(new VStringResonator(), {.flushDenormals = false});
        h.SetControl("Pitch", pitch);
        h.SetControl("Decay", decay);
        for (const char* name : {"Stiff", "Tone", "InPos", "OutPos"}) h.SetControl(name, knob);
        h.Prepare();
        h.SetAudioInput(0, noise);
        h.Render(2048, 64);
        h.SetAudioInput(0, std::vector<float>(8192, 0.0f));
        const harness::Rendered out = h.Render(8192, 64);
        for (const float v : out.Audio(0)) {
          ASSERT_TRUE(std::isfinite(v));
          ASSERT_LT(std::fabs(v), 1e4f);
          ASSERT_TRUE(v == 0.0f || std::fpclassify(v) == FP_NORMAL);
        }
      }
    }
  }
}

}  // namespace
}  // namespace VDSP
