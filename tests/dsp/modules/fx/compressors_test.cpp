#include "dsp/modules/fx/compressors.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

#include "dsp/core/dynamics.h"
#include "dsp/core/fast_math.h"
#include "dsp/harness/module_conformance.h"
#include "dsp/harness/module_harness.h"
#include "dsp/kernels/processing_frame.h"
#include "dsp/modules/fx/bus_compressors.h"

namespace VDSP::harness {

template <>
struct ModuleTraits<VCompressor> : ProcessingModuleTraits {
  static constexpr float kInRangeGainBound = 10.0f;  // "Post" 2 and the make-up
  static constexpr float kBeyondRangeGainBound = kMaxGain;
};
// The soft clip keeps every output within 4/4.1.
template <>
struct ModuleTraits<VCompressorS> : ProcessingModuleTraits {
  static constexpr float kInRangeGainBound = 0.0f;
  static constexpr float kBeyondRangeGainBound = 0.0f;
  static constexpr float kBoundOffset = 1.0f;
};

}  // namespace VDSP::harness

namespace VDSP {
namespace {

VELMORIN_MODULE_CONFORMANCE(VCompressor);
VELMORIN_MODULE_CONFORMANCE(VCompressorS);

constexpr float kRate = 44100.0f;
constexpr float kThresholdDb = -24.0f;

float DbToAmplitude(float db) { return std::pow(10.0f, db / 20.0f); }
float AmplitudeToDb(float a) { return 20.0f * std::log10(a); }
// The value of a cube-law level control for an amplitude.
float AmpControl(float amplitude) { return std::cbrt(amplitude); }

using Setup = std::function<void(harness::ModuleHarness&)>;

// A compressor at threshold -24 dBFS: A-Compressor with instant attack and release, or
// A-CompressorS in the given mode with both inputs alike.
std::unique_ptr<harness::ModuleHarness> MakeCompressor(bool stereo, float ratio, int32_t mode) {
  std::unique_ptr<harness::ModuleHarness> h;
  if (stereo) {
    h = std::make_unique<harness::ModuleHarness>(new VCompressorS());
    h->SetControl("Mode", static_cast<float>(mode));
    h->SetControl("Threshold", AmpControl(DbToAmplitude(kThresholdDb)));
    h->SetControl("Ratio", ratio);
  } else {
    h = std::make_unique<harness::ModuleHarness>(new VCompressor());
    h->SetControl("Thresh", AmpControl(DbToAmplitude(kThresholdDb)));
    h->SetControl("Attack", 0.0f);
    h->SetControl("Decay", 0.0f);
    h->SetControl("Ratio", ratio);
  }
  return h;
}

void FeedBoth(harness::ModuleHarness& h, const std::vector<float>& signal) {
  for (int32_t i = 0; i < h.Node()->GetAudioInCount(); ++i) h.SetAudioInput(i, signal);
}

// The settled output level in dB (RMS over the last quarter) of a signal at `level` dB
// relative to the threshold, DC or a 1 kHz sine of that peak.
float SettledOutputDb(bool stereo, float ratio, int32_t mode, float level, bool sine) {
  auto h = MakeCompressor(stereo, ratio, mode);
  const int32_t frames = 44100;
  const float a = DbToAmplitude(kThresholdDb + level);
  std::vector<float> signal(frames);
  for (int32_t i = 0; i < frames; ++i) {
    signal[i] = sine ? a * std::sin(2.0f * 3.14159265f * 1000.0f * i / kRate) : a;
  }
  FeedBoth(*h, signal);
  const harness::Rendered out = h->Render(frames, 64);
  double sum = 0.0, in = 0.0;
  for (int32_t i = frames * 3 / 4; i < frames; ++i) {
    const double y = out.Audio(0)[i];
    sum += y * y;
    in += static_cast<double>(signal[i]) * signal[i];
  }
  return AmplitudeToDb(static_cast<float>(std::sqrt(sum / in)));
}

// DC through both compressors in their peak detectors: no reduction below the threshold,
// 1 - 1/R dB per dB above it, a hard knee, and make-up measured below the threshold.
TEST(Compressors, StaticCurvesFollowThresholdAndRatio) {
  for (bool stereo : {false, true}) {
    for (float ratio : {2.0f, 4.0f, 10.0f}) {
      const float makeup = SettledOutputDb(stereo, ratio, VCompressorS::kPeak, -30.0f, false);
      for (float level = -20.0f; level <= 10.0f; level += 2.5f) {
        const float gain = SettledOutputDb(stereo, ratio, VCompressorS::kPeak, level, false);
        const float expected = level > 0.0f ? -(1.0f - 1.0f / ratio) * level : 0.0f;
        EXPECT_NEAR(gain - makeup, expected, 0.1f) << (stereo ? "A-CompressorS" : "A-Compressor")
                                                   << " ratio " << ratio << " level " << level;
      }
    }
  }
}

// Above the knee the RMS and Hilbert detectors of a sine give the output slope 1/R.
TEST(Compressors, SineSlopeAboveTheKnee) {
  for (int32_t mode : {VCompressorS::kRms, VCompressorS::kHilbertRms, VCompressorS::kHilbertPeak}) {
    for (float ratio : {2.0f, 4.0f, 10.0f}) {
      // Gains at 10 and 20 dB over the threshold: the output rises by 10 dB plus their change.
      const float low = SettledOutputDb(true, ratio, mode, 10.0f, true);
      const float high = SettledOutputDb(true, ratio, mode, 20.0f, true);
      EXPECT_NEAR(10.0f + high - low, 10.0f / ratio, 0.2f)
          << "mode " << mode << " ratio " << ratio << " levels " << low << " " << high;
    }
  }
}

// The frames after `start` until the gain (output over input) has covered 90 % of its change
// in dB, the end value taken as the last frame's.
int32_t FramesTo90Percent(const std::vector<float>& out, const std::vector<float>& in,
                          int32_t start) {
  auto gainDb = [&](int32_t i) { return AmplitudeToDb(std::fabs(out[i] / in[i])); };
  const float from = gainDb(start - 1);
  const float to = gainDb(static_cast<int32_t>(out.size()) - 1);
  for (int32_t i = start; i < static_cast<int32_t>(out.size()); ++i) {
    if (std::fabs(gainDb(i) - from) >= 0.9f * std::fabs(to - from)) return i - start;
  }
  return -1;
}

// The time constant in frames of a one-pole smoother with coefficient k.
double Tau(float k) { return -1.0 / std::log(1.0 - static_cast<double>(k)); }

// Step response of a cascade of one-poles with distinct time constants (frames) at time n.
double CascadeStep(const std::vector<double>& taus, double n) {
  double y = 1.0;
  for (size_t i = 0; i < taus.size(); ++i) {
    double a = 1.0;
    for (size_t j = 0; j < taus.size(); ++j) {
      if (j != i) a *= taus[i] / (taus[i] - taus[j]);
    }
    y -= a * std::exp(-n / taus[i]);
  }
  return y;
}

// The first frame at which a level gliding from `from` to `to` (amplitudes) through the
// cascade gives a gain that has covered 90 % of its change in dB, under the static law.
int32_t Predicted90Percent(const std::vector<double>& taus, float from, float to, float ratio,
                           float threshold) {
  auto gainDb = [&](double level) {
    const double over = 20.0 * std::log10(level / threshold);
    return over > 0.0 ? -(1.0 - 1.0 / ratio) * over : 0.0;
  };
  const double g0 = gainDb(from), g1 = gainDb(to);
  for (int32_t n = 0; n < 1000000; ++n) {
    const double level = from + (to - from) * CascadeStep(taus, n);
    if (std::fabs(gainDb(level) - g0) >= 0.9 * std::fabs(g1 - g0)) return n;
  }
  return -1;
}

// A DC step of 20 dB up or down (between the threshold and 20 dB above it) through a set-up
// compressor; answers the measured and the predicted frames to 90 % of the gain change.
std::pair<int32_t, int32_t> StepTimes(harness::ModuleHarness& h, bool up,
                                      const std::vector<double>& taus, float ratio) {
  const float low = DbToAmplitude(kThresholdDb);
  const float high = DbToAmplitude(kThresholdDb + 20.0f);
  const int32_t frames = 88200;
  const int32_t step = 44100;
  std::vector<float> signal(frames);
  for (int32_t i = 0; i < frames; ++i) signal[i] = (i < step) == up ? low : high;
  FeedBoth(h, signal);
  const harness::Rendered out = h.Render(frames, 64);
  return {FramesTo90Percent(out.Audio(0), signal, step),
          Predicted90Percent(taus, up ? low : high, up ? high : low, ratio, low)};
}

TEST(Compressors, GainSettlesAsTheOnePolesPredict) {
  const float period = 1.0f / kRate;
  const float ratio = 4.0f;
  // A-Compressor: the gain's two equal stages ("Attack") act on the gain itself, so with an
  // instant detector both steps settle alike; "Decay" releases the detector.
  for (bool up : {true, false}) {
    auto h = MakeCompressor(false, ratio, 0);
    h->SetControl("Attack", 0.01f);
    const double tau = Tau(SmoothingCoefficient(0.01f, period));
    // Two equal stages on the linear gain, from 1 to -15 dB (or back): y = 1 - e^-x (1 + x).
    const double g0 = up ? 1.0 : DbToAmplitude(-15.0f), g1 = up ? DbToAmplitude(-15.0f) : 1.0;
    int32_t predicted = 0;
    for (;; ++predicted) {
      const double x = predicted / tau;
      const double g = g0 + (g1 - g0) * (1.0 - std::exp(-x) * (1.0 + x));
      if (std::fabs(std::log10(g / g0)) >= 0.9 * std::fabs(std::log10(g1 / g0))) break;
    }
    const int32_t measured = StepTimes(*h, up, {}, ratio).first;
    EXPECT_NEAR(measured, predicted, 0.1 * predicted)
        << "attack, up " << up << " " << measured << " " << predicted;
  }
  {
    auto h = MakeCompressor(false, ratio, 0);
    h->SetControl("Decay", 0.05f);
    const auto times = StepTimes(*h, false, {Tau(SmoothingCoefficient(0.05f, period))}, ratio);
    EXPECT_NEAR(times.first, times.second, 0.1 * times.second)
        << "decay " << times.first << " " << times.second;
  }
  // A-CompressorS in "Peak": the level rises at once and passes three attack stages (t, 2t,
  // 3t); it falls through two release stages (t, 2t) and then the attack stages.
  const float attack = -5.0f, decay = -3.0f;  // 2^(v - 1) s: 15.6 ms and 62.5 ms
  const float ta = FastPow2(attack - 1.0f), td = FastPow2(decay - 1.0f);
  const std::vector<double> attackTaus = {Tau(SmoothingCoefficient(ta, period)),
                                          Tau(SmoothingCoefficient(2.0f * ta, period)),
                                          Tau(SmoothingCoefficient(3.0f * ta, period))};
  std::vector<double> releaseTaus = attackTaus;
  releaseTaus.push_back(Tau(SmoothingCoefficient(td, period)));
  releaseTaus.push_back(Tau(SmoothingCoefficient(2.0f * td, period)));
  for (bool up : {true, false}) {
    auto h = MakeCompressor(true, ratio, VCompressorS::kPeak);
    h->SetControl("Attack", attack);
    h->SetControl("Decay", decay);
    const auto times = StepTimes(*h, up, up ? attackTaus : releaseTaus, ratio);
    EXPECT_NEAR(times.first, times.second, 0.1 * times.second)
        << "A-CompressorS, up " << up << " " << times.first << " " << times.second;
  }
}

std::vector<float> Noise(int32_t frames, float scale) {
  std::vector<float> signal = harness::TestSignal(frames);
  for (float& x : signal) x *= scale;
  return signal;
}

TEST(Compressors, CompressorFigures) {
  const std::vector<float> signal = Noise(2048, 0.9f);
  {  // Ratio 1 never reduces and gives no make-up: In x Post^3.
    harness::ModuleHarness h(new VCompressor());
    h.SetControl("Thresh", 0.5f);
    h.SetControl("Post", 1.2f);
    h.SetAudioInput(0, signal);
    const harness::Rendered out = h.Render(2048, 64);
    for (int32_t i = 0; i < 2048; ++i) {
      ASSERT_NEAR(out.Audio(0)[i], signal[i] * 1.728f, 1e-5f) << i;
    }
  }
  {  // Thresh 0.5, Ratio 4: make-up 0.75 x 1.25 below the threshold (0.125).
    harness::ModuleHarness h(new VCompressor());
    h.SetControl("Thresh", 0.5f);
    h.SetControl("Ratio", 4.0f);
    h.SetControl("Post", 0.0f);
    h.SetAudioInput(0, std::vector<float>(512, 0.01f));
    EXPECT_NEAR(h.Render(512, 64).Audio(0)[511], 0.01f * 0.9375f, 1e-7f);
  }
  {  // A-CompressorS, Makeup 0 and Ratio 1: 0.5 passes, 10 ends on the soft clip's ceiling.
    for (const auto& [in, expected] : {std::pair{0.5f, 0.5f}, std::pair{10.0f, 0.97561f}}) {
      harness::ModuleHarness h(new VCompressorS());
      h.SetControl("Threshold", 1.0f);
      h.SetControl("Ratio", 1.0f);
      FeedBoth(h, std::vector<float>(256, in));
      const harness::Rendered out = h.Render(256, 64);
      EXPECT_NEAR(out.Audio(0)[255], expected, 1e-5f) << in;
      EXPECT_EQ(out.Audio(0)[255], out.Audio(1)[255]);
    }
  }
}

// The RMS detector's level is the square root of its settled power, taken before the
// logarithm: Log2Approx(SqrtApprox(p)), whose rounding differs from half of Log2Approx(p)
// between powers of two. The ratio of two settled DC outputs above the knee shows which.
TEST(Compressors, RmsLevelIsTheLogOfTheSquareRootOfThePower) {
  constexpr float kRatio = 20.0f;
  const float threshold = AmpControl(DbToAmplitude(kThresholdDb));
  // DC of amplitude a settles the power at a^2 0.4 + 1e-8.
  auto amplitudeFor = [](float root) { return std::sqrt((root * root - 1e-8f) / 0.4f); };
  auto settled = [&](float a) {
    harness::ModuleHarness h(new VCompressorS());
    h.SetControl("Mode", static_cast<float>(VCompressorS::kRms));
    h.SetControl("Threshold", threshold);
    h.SetControl("Ratio", kRatio);
    h.SetAllVoicesControl(VCompressorS::kAttack, -10.0f);
    h.SetAllVoicesControl(VCompressorS::kDecay, -10.0f);
    FeedBoth(h, std::vector<float>(8192, a));
    return h.Render(8192, 64).Audio(0).back();
  };
  const float invR = 1.0f / (kRatio + 1e-8f);
  const float thresholdLog2 = Log2Approx(threshold * threshold * threshold + 1e-8f);
  // log2 of the gain for a level whose log2 is `log2Level`.
  auto exponent = [&](float log2Level) {
    const float d = log2Level - thresholdLog2;
    return std::log2(static_cast<double>(FastPow2(d * invR - d)));
  };
  // Square roots of the power one octave apart: 2^-3 (where both forms are exact) and
  // 1.4 2^-2 (where they are not).
  const float rootLow = 0.125f;
  const float rootHigh = 0.35f;
  const float aLow = amplitudeFor(rootLow);
  const float aHigh = amplitudeFor(rootHigh);
  const double measured = std::log2(settled(aHigh) / aHigh) - std::log2(settled(aLow) / aLow);
  const float pLow = aLow * aLow * 0.4f + 1e-8f;
  const float pHigh = aHigh * aHigh * 0.4f + 1e-8f;
  const double ofRoot =
      exponent(Log2Approx(SqrtApprox(pHigh))) - exponent(Log2Approx(SqrtApprox(pLow)));
  const double halfLog = exponent(0.5f * Log2Approx(pHigh)) - exponent(0.5f * Log2Approx(pLow));
  ASSERT_GT(std::fabs(ofRoot - halfLog), 4e-4);  // the case tells the two apart
  EXPECT_NEAR(measured, ofRoot, 1e-4);
}

harness::Rendered RenderStereo(float mode, const std::vector<float>& signal) {
  harness::ModuleHarness h(new VCompressorS());
  h.SetControl("Mode", mode);
  FeedBoth(h, signal);
  return h.Render(static_cast<int32_t>(signal.size()), 64);
}

TEST(Compressors, StereoModeSelection) {
  const std::vector<float> signal = Noise(4096, 1.0f);
  for (const auto& [value, mode] :
       {std::pair{3.7f, 3.0f}, std::pair{-2.0f, 0.0f}, std::pair{1.6f, 1.0f}, std::pair{1.8f, 2.0f},
        std::pair{2.2f, 2.0f}}) {
    EXPECT_EQ(RenderStereo(value, signal).audio, RenderStereo(mode, signal).audio) << value;
  }
  EXPECT_NE(RenderStereo(3.0f, signal).audio, RenderStereo(2.0f, signal).audio);
}

// A change of mode clears the detector and every stage: the output from then on is that of a
// fresh compressor in the new mode.
TEST(Compressors, ModeChangeClearsEveryState) {
  const std::vector<float> signal = Noise(8192, 1.0f);
  const std::vector<float> tail(signal.begin() + 4096, signal.end());
  for (const auto& [from, to] :
       {std::pair{1.0f, 3.0f}, std::pair{3.0f, 0.0f}, std::pair{0.0f, 2.0f}}) {
    harness::ModuleHarness h(new VCompressorS());
    h.SetControl("Mode", from);
    FeedBoth(h, signal);
    h.Render(4096, 64);
    h.SetControl("Mode", to);
    const harness::Rendered switched = h.Render(4096, 64);
    EXPECT_EQ(switched.audio, RenderStereo(to, tail).audio) << from << " to " << to;
  }
}

// Controls that sit at -1 from the first block still compute their coefficients: the output
// matches that of controls a hair away from -1.
TEST(Compressors, ControlsAtMinusOneComputeTheirCoefficients) {
  const std::vector<float> signal = Noise(4096, 1.0f);
  auto render = [&](VDSPNode* node, std::initializer_list<const char*> names, float value) {
    harness::ModuleHarness h(node);
    for (const char* name : names) h.SetControl(name, value);
    FeedBoth(h, signal);
    return h.Render(4096, 64).Audio(0);
  };
  const float hair = -1.0f + 1e-6f;
  const auto mono = render(new VCompressor(), {"Thresh", "Attack", "Decay"}, -1.0f);
  const auto monoNear = render(new VCompressor(), {"Thresh", "Attack", "Decay"}, hair);
  const auto stereo = render(new VCompressorS(), {"Threshold", "Attack", "Decay"}, -1.0f);
  const auto stereoNear = render(new VCompressorS(), {"Threshold", "Attack", "Decay"}, hair);
  float peak = 0.0f;
  for (size_t i = 0; i < signal.size(); ++i) {
    ASSERT_NEAR(mono[i], monoNear[i], 1e-4f) << i;
    ASSERT_NEAR(stereo[i], stereoNear[i], 1e-4f) << i;
    peak = std::fmax(peak, std::fabs(mono[i]));
  }
  EXPECT_GT(peak, 0.1f);
}

}  // namespace
}  // namespace VDSP

namespace VDSP {
namespace {

bool Subnormal(float x) { return x != 0.0f && std::fabs(x) < FLT_MIN; }

// Loud input, then a long silence rendered with flush-to-zero off: every output and every
// level or gain the voice keeps stays finite and never subnormal.
template <class Module, class StateCheck>
void CheckSilenceAfterLoudInput(float mode, StateCheck check) {
  harness::ModuleHarness h(new Module(), {.flushDenormals = false});
  h.SetControl("Mode", mode);
  std::vector<float> signal = harness::TestSignal(8192);
  for (float& x : signal) x *= 4.0f;
  signal.resize(8192 + 5 * 44100, 0.0f);
  for (int32_t i = 0; i < h.Node()->GetAudioInCount(); ++i) h.SetAudioInput(i, signal);
  const harness::Rendered out = h.Render(static_cast<int32_t>(signal.size()), 256);
  EXPECT_EQ(harness::FirstNonFinite(out), "");
  for (const auto& output : out.audio) {
    for (float x : output[0]) ASSERT_FALSE(Subnormal(x)) << x;
  }
  check(static_cast<VDSPModule<Module>*>(h.Node())->GetKernelVoice(0)->GetState());
}

TEST(Compressors, SilenceAfterLoudInputStaysNormal) {
  CheckSilenceAfterLoudInput<VCompressor>(0.0f, [](const VCompressor::State& s) {
    for (float x : {s.env, s.g1, s.g2}) EXPECT_FALSE(Subnormal(x)) << x;
  });
  for (float mode : {0.0f, 1.0f, 2.0f, 3.0f}) {
    CheckSilenceAfterLoudInput<VCompressorS>(mode, [](const VCompressorS::State& s) {
      for (float x : s.s) EXPECT_FALSE(Subnormal(x)) << x;
    });
  }
  CheckSilenceAfterLoudInput<VCompressorSSLMixbusS>(0.0f, [](const auto&) {});
  CheckSilenceAfterLoudInput<VCompressorUrei1176S>(0.0f, [](const auto&) {});
}

}  // namespace
}  // namespace VDSP

namespace VDSP {
namespace {

// The soft clip of four outputs gives the single clip's bits, on the identity, the knee, the
// ceiling, both signs, NaN and infinities.
TEST(Compressors, FourSoftClipsMatchTheSingleClip) {
  const float outputs[] = {0.0f,  -0.0f, 0.5f,     -0.7f,     0.7317f, 0.74f,  -0.9f, 1.2f,
                           -1.3f, 5.0f,  INFINITY, -INFINITY, NAN,     1e-30f, 0.75f, -0.731f};
  for (int start = 0; start < 16; start += 4) {
    float clipped[4];
    for (int j = 0; j < 4; ++j) clipped[j] = outputs[start + j];
    CompressorSoftClip4(clipped);
    for (int j = 0; j < 4; ++j) {
      const float single = CompressorSoftClip(outputs[start + j]);
      if (std::isnan(single)) {
        EXPECT_TRUE(std::isnan(clipped[j]));
      } else {
        EXPECT_EQ(clipped[j], single) << outputs[start + j];
      }
    }
  }
}

}  // namespace
}  // namespace VDSP
