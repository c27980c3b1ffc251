#include "dsp/modules/filter/ssl_eq.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <utility>
#include <vector>

#include "dsp/core/fast_math.h"
#include "dsp/engine/song_info.h"
#include "dsp/harness/module_conformance.h"
#include "dsp/harness/module_harness.h"

namespace VDSP::harness {

// Each band boosts by at most about 20 dB; knobs beyond their ranges are taken at the ends.
struct SSLEqTraits : ProcessingModuleTraits {
  static constexpr float kInRangeGainBound = 16.0f;
  static constexpr float kBeyondRangeGainBound = 16.0f;
};
template <>
struct ModuleTraits<VSSLEq> : SSLEqTraits {};
template <>
struct ModuleTraits<VSSLEqS> : SSLEqTraits {};

}  // namespace VDSP::harness

namespace VDSP {
namespace {

VELMORIN_MODULE_CONFORMANCE(VSSLEq);
VELMORIN_MODULE_CONFORMANCE(VSSLEqS);

constexpr double kRate = 44100.0;
constexpr double kPi = 3.14159265358979323846;

using Knobs = std::vector<std::pair<const char*, float>>;

// A frequency control's value for a frequency in Hz: log2(Hz) - 1.
float FreqControl(double hz) { return static_cast<float>(std::log2(hz) - 1.0); }

// The gain in dB of the stereo EQ (both outputs) for a sine at f, from the projection of a
// settled stretch of whole periods onto the sine and cosine at f.
std::pair<double, double> MeasureDb(const Knobs& knobs, double f) {
  harness::ModuleHarness h(new VSSLEqS());
  for (const auto& [name, value] : knobs) EXPECT_TRUE(h.SetControl(name, value)) << name;
  const int32_t settle = 22050;
  const double periods = std::max(1.0, std::round(16384.0 * f / kRate));
  const int32_t window = static_cast<int32_t>(std::round(periods * kRate / f));
  std::vector<float> signal(settle + window);
  for (size_t i = 0; i < signal.size(); ++i) {
    signal[i] = static_cast<float>(0.5 * std::sin(2.0 * kPi * f * static_cast<double>(i) / kRate));
  }
  h.SetAudioInput(0, signal);
  h.SetAudioInput(1, signal);
  const harness::Rendered out = h.Render(static_cast<int32_t>(signal.size()), 256);
  double gains[2];
  for (int32_t channel = 0; channel < 2; ++channel) {
    double s = 0.0, c = 0.0, ss = 0.0, cc = 0.0;
    for (int32_t i = settle; i < settle + window; ++i) {
      const double w = 2.0 * kPi * f * static_cast<double>(i) / kRate;
      s += out.Audio(channel)[i] * std::sin(w);
      c += out.Audio(channel)[i] * std::cos(w);
      ss += std::sin(w) * std::sin(w);
      cc += std::cos(w) * std::cos(w);
    }
    gains[channel] = 20.0 * std::log10(std::hypot(s / ss, c / cc) / 0.5);
  }
  return {gains[0], gains[1]};
}

// The response in dB at f of one section designed by hand.
double SectionDb(const double* b, const double* a, double f) {
  const std::complex<double> z = std::polar(1.0, -2.0 * kPi * f / kRate);
  return 20.0 *
         std::log10(std::abs((b[0] + b[1] * z + b[2] * z * z) / (1.0 + a[1] * z + a[2] * z * z)));
}

const double kSweep[] = {20.0,   40.0,   80.0,   160.0,   315.0,   630.0,  1250.0,
                         2500.0, 5000.0, 8000.0, 12500.0, 16000.0, 20000.0};

TEST(SSLEq, AllGainsAtZeroAreFlat) {
  for (double f : kSweep) {
    const auto [left, right] = MeasureDb({}, f);
    EXPECT_NEAR(left, 0.0, 0.05) << f;
    EXPECT_EQ(left, right) << f;
  }
}

// Each band's gain at its own frequency, measured, equals the response of the section the
// console design gives for its knobs, and moves with every one of its knobs.
TEST(SSLEq, EachBandMatchesItsDesignAndFollowsItsKnobs) {
  const double rate = kRate;
  double b[3], a[3];
  struct Case {
    const char* what;
    Knobs knobs;
    double f;
    double expected;
  };
  std::vector<Case> cases;
  for (float gain : {-1.0f, -0.4f, 0.5f, 1.0f}) {
    const double g = (gain + 1.0f) * 0.5f;
    const float lf = FreqControl(100.0), hf = FreqControl(8000.0);
    VSSLEqDesigns::DesignLowShelf(FastPow2(lf + 1.0f), g, rate, b, a);
    cases.push_back(
        {"LF shelf", {{"LF-Freq", lf}, {"LF-Gain", gain}}, 100.0, SectionDb(b, a, 100.0)});
    VSSLEqDesigns::DesignLowBell(FastPow2(lf + 1.0f), g, rate, b, a);
    cases.push_back({"LF bell",
                     {{"LF-Bell", 1.0f}, {"LF-Freq", lf}, {"LF-Gain", gain}},
                     100.0,
                     SectionDb(b, a, 100.0)});
    VSSLEqDesigns::DesignHighShelf(FastPow2(hf + 1.0f), g, rate, b, a);
    cases.push_back(
        {"HF shelf", {{"HF-Freq", hf}, {"HF-Gain", gain}}, 8000.0, SectionDb(b, a, 8000.0)});
    VSSLEqDesigns::DesignHighBell(FastPow2(hf + 1.0f), g, rate, b, a);
    cases.push_back({"HF bell",
                     {{"HF-Bell", 1.0f}, {"HF-Freq", hf}, {"HF-Gain", gain}},
                     8000.0,
                     SectionDb(b, a, 8000.0)});
    for (float q : {-1.0f, 0.6f}) {
      const double qKnob = (q + 1.0f) * 0.5f;
      const float lmf = FreqControl(500.0), hmf = FreqControl(3000.0);
      VSSLEqDesigns::DesignMidBell(FastPow2(lmf + 1.0f), g, qKnob, rate, b, a);
      cases.push_back({"LMF",
                       {{"LMF-Freq", lmf}, {"LMF-Gain", gain}, {"LMF-Q", q}},
                       700.0,
                       SectionDb(b, a, 700.0)});
      VSSLEqDesigns::DesignMidBell(FastPow2(hmf + 1.0f), g, qKnob, rate, b, a);
      cases.push_back({"HMF",
                       {{"HMF-Freq", hmf}, {"HMF-Gain", gain}, {"HMF-Q", q}},
                       3000.0,
                       SectionDb(b, a, 3000.0)});
    }
  }
  for (const Case& c : cases) {
    const auto [left, right] = MeasureDb(c.knobs, c.f);
    EXPECT_NEAR(left, c.expected, 0.05) << c.what << " " << c.knobs.back().second;
    EXPECT_EQ(left, right) << c.what;
  }
  // Every knob of the mid bands moves the sound: gain, Q (off the centre) and frequency.
  const struct {
    Knobs a, b;
    double f;
  } kMoves[] = {
      {{{"LMF-Gain", 0.8f}}, {{"LMF-Gain", -0.8f}}, 800.0},
      {{{"LMF-Gain", 0.8f}, {"LMF-Q", -1.0f}}, {{"LMF-Gain", 0.8f}, {"LMF-Q", 1.0f}}, 1600.0},
      {{{"LMF-Gain", 0.8f}, {"LMF-Freq", FreqControl(300.0)}},
       {{"LMF-Gain", 0.8f}, {"LMF-Freq", FreqControl(1500.0)}},
       300.0},
      {{{"HMF-Gain", 0.8f}}, {{"HMF-Gain", -0.8f}}, 2500.0},
      {{{"HMF-Gain", 0.8f}, {"HMF-Q", -1.0f}}, {{"HMF-Gain", 0.8f}, {"HMF-Q", 1.0f}}, 5000.0},
      {{{"HMF-Gain", 0.8f}, {"HMF-Freq", FreqControl(1000.0)}},
       {{"HMF-Gain", 0.8f}, {"HMF-Freq", FreqControl(6000.0)}},
       1000.0},
  };
  for (const auto& move : kMoves) {
    EXPECT_GT(std::fabs(MeasureDb(move.a, move.f).first - MeasureDb(move.b, move.f).first), 3.0)
        << move.a.back().first;
  }
}

const ssleq::State& VoiceState(harness::ModuleHarness& h, int32_t voice = 0) {
  return static_cast<VSSLEqS*>(h.Node())->GetKernelVoice(voice)->GetState();
}

// Bands are designed only when their knobs change; the bell switches at 0.5; a block of no
// frames designs too.
TEST(SSLEq, DesignsOnlyOnChange) {
  harness::ModuleHarness h(new VSSLEqS());
  const int32_t empty[] = {0};
  h.RenderBlocks(empty);
  EXPECT_EQ(VoiceState(h).designs, 4u);
  h.Render(1024, 64);
  EXPECT_EQ(VoiceState(h).designs, 4u);
  const struct {
    const char* knob;
    float value;
    uint32_t designs;
  } kSteps[] = {
      {"LF-Bell", 0.49f, 4}, {"LF-Bell", 0.5f, 5},  {"LF-Bell", 0.6f, 5},  {"LF-Bell", 0.9f, 5},
      {"LMF-Q", 0.3f, 6},    {"HMF-Gain", 0.3f, 7}, {"HF-Freq", 11.0f, 8}, {"HF-Freq", 11.0f, 8},
  };
  for (const auto& step : kSteps) {
    h.SetControl(step.knob, step.value);
    h.Render(128, 64);
    EXPECT_EQ(VoiceState(h).designs, step.designs) << step.knob << " " << step.value;
  }
  h.Reset();
  h.Render(64, 64);
  EXPECT_EQ(VoiceState(h).designs, 12u);  // a reset designs every band again
}

TEST(SSLEq, BellSwitchTurnsTheShelfIntoABell) {
  // A shelf boosts down to DC; a bell comes back to 0 dB below its band.
  const Knobs shelf = {{"LF-Bell", 0.49f}, {"LF-Freq", FreqControl(200.0)}, {"LF-Gain", 1.0f}};
  const Knobs bell = {{"LF-Bell", 0.5f}, {"LF-Freq", FreqControl(200.0)}, {"LF-Gain", 1.0f}};
  EXPECT_GT(MeasureDb(shelf, 20.0).first, 6.0);
  EXPECT_LT(MeasureDb(bell, 20.0).first, MeasureDb(shelf, 20.0).first - 3.0);
}

bool RenderCurve(VSSLEqS* node, int32_t n, std::vector<float>& x, std::vector<float>& level) {
  VFoundation::VArray2<float> plot(2, n);
  const bool done = node->RenderPlot(&plot);
  x.assign(n, 0.0f);
  level.assign(n, 0.0f);
  for (int32_t i = 0; i < n; ++i) {
    x[i] = plot(0, i);
    level[i] = plot(1, i);
  }
  return done;
}

TEST(SSLEq, ResponseCurveAxesAndLimits) {
  harness::ModuleHarness h(new VSSLEqS(), {.voices = 2});
  auto* node = static_cast<VSSLEqS*>(h.Node());
  std::vector<float> x, level;
  // Before the first block nothing is designed: the curve lies at the bottom.
  ASSERT_TRUE(RenderCurve(node, 4, x, level));
  EXPECT_EQ(x, (std::vector<float>{0.0f, 0.25f, 0.5f, 0.75f}));
  EXPECT_EQ(level, std::vector<float>(4, -0.5f));
  for (int32_t i = 0; i < 4; ++i) {
    const double hz = 20.0 * std::pow(10.0, 3.0 * x[i]);
    EXPECT_NEAR(hz, (std::vector<double>{20.0, 112.47, 632.46, 3556.6})[i], 0.5);
  }
  h.Render(64, 64);
  // Flat at every point, for any voice index the context holds (voice 0 when it names none).
  for (int32_t lastVoice : {-1, 0, 1, 5}) {
    h.Context()->lastVoice = lastVoice;
    ASSERT_TRUE(RenderCurve(node, 128, x, level));
    for (float y : level) ASSERT_NEAR(y, 0.5f, 1e-6f) << lastVoice;
  }
  // +60 dB and -60 dB sections are drawn at the limits.
  for (const auto& [gain, expected] : {std::pair{1000.0, 1.5f}, std::pair{0.001, -0.5f}}) {
    double values[VEQCoefficientSnapshot::kValues] = {};
    for (int32_t k = 0; k < 4; ++k) values[5 * k] = 1.0;
    values[0] = gain;
    const_cast<ssleq::State&>(VoiceState(h)).snapshot.Publish(values);
    h.Context()->lastVoice = 0;
    ASSERT_TRUE(RenderCurve(node, 16, x, level));
    for (float y : level) EXPECT_EQ(y, expected);
  }
  VFoundation::VArray2<float> none(2, 0);
  EXPECT_TRUE(node->RenderPlot(&none));
  EXPECT_FALSE(VSSLEq().HasPlot());
}

// The drawn curve agrees with the measured response.
TEST(SSLEq, ResponseCurveMatchesTheMeasurement) {
  const Knobs knobs = {{"LF-Gain", 0.7f},  {"LMF-Gain", -0.6f}, {"LMF-Q", 0.4f},
                       {"HMF-Gain", 0.5f}, {"HF-Bell", 1.0f},   {"HF-Gain", -0.8f}};
  harness::ModuleHarness h(new VSSLEqS());
  for (const auto& [name, value] : knobs) h.SetControl(name, value);
  h.Render(64, 64);
  std::vector<float> x, level;
  ASSERT_TRUE(RenderCurve(static_cast<VSSLEqS*>(h.Node()), 16, x, level));
  for (int32_t i = 0; i < 16; i += 3) {
    const double hz = 20.0 * std::pow(10.0, 3.0 * x[i]);
    const double drawnDb = level[i] / 0.025 - 20.0;
    EXPECT_NEAR(drawnDb, MeasureDb(knobs, hz).first, 0.1) << hz;
  }
}

}  // namespace
}  // namespace VDSP

namespace VDSP {
namespace {

// The stereo EQ runs both channels side by side; each channel keeps the bits the mono EQ
// gives the same input, with every band cut or boosted and over blocks of any length.
TEST(SSLEq, StereoChannelsMatchTheMonoEqBitForBit) {
  const std::vector<std::pair<const char*, float>> knobs = {{"LF-Gain", 0.8f},  {"LMF-Gain", -0.6f},
                                                            {"HMF-Gain", 0.7f}, {"HF-Gain", -0.4f},
                                                            {"LF-Bell", 1.0f},  {"LMF-Q", 0.9f}};
  const std::vector<float> left = harness::TestSignal(3000, 1);
  const std::vector<float> right = harness::TestSignal(3000, 2);
  harness::ModuleHarness stereo(new VSSLEqS());
  for (const auto& [name, value] : knobs) ASSERT_TRUE(stereo.SetControl(name, value)) << name;
  stereo.SetAudioInput(0, left);
  stereo.SetAudioInput(1, right);
  const std::vector<int32_t> sizes = harness::RandomBlockSizes(3000, 200, 9);
  const harness::Rendered both = stereo.RenderBlocks(sizes);
  for (int32_t channel = 0; channel < 2; ++channel) {
    harness::ModuleHarness mono(new VSSLEq());
    for (const auto& [name, value] : knobs) ASSERT_TRUE(mono.SetControl(name, value)) << name;
    mono.SetAudioInput(0, channel == 0 ? left : right);
    EXPECT_EQ(mono.RenderBlocks(sizes).Audio(0), both.Audio(channel)) << channel;
  }
}

}  // namespace
}  // namespace VDSP
