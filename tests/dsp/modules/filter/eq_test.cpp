// The equaliser modules through the module harness: the conformance suite, registration,
// the design caching of each module, mode selection and history, and responses measured with
// sines at 44.1 and 96 kHz.
#include "dsp/modules/filter/eq.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "dsp/engine/port_control_in.h"
#include "dsp/harness/module_conformance.h"
#include "dsp/harness/module_harness.h"
#include "dsp/modules/filter/signal_support.h"
#include "dsp/modules/registry.h"

namespace VDSP::harness {

// A boost of at most 15 dB per band (5.6 times) with its step overshoot. Beyond the ranges a
// gain is held at 120 dB: finite, without a bound worth checking.
struct EqTraits : DefaultModuleTraits {
  static constexpr float kInRangeGainBound = 12.0f;
};
template <>
struct ModuleTraits<VFilterEQ2> : EqTraits {};

// A reset only asks for a new design: the sections' history runs on.
struct EqChainTraits : EqTraits {
  static constexpr const char* kResetKeepsSound = "a reset keeps the sections' history";
};
template <>
struct ModuleTraits<VEqCutting> : EqChainTraits {};
template <>
struct ModuleTraits<VEqShelving> : EqChainTraits {};

}  // namespace VDSP::harness

using VDSP::VEqCutting;
using VDSP::VEqShelving;
using VDSP::VFilterEQ2;
VELMORIN_MODULE_CONFORMANCE(VFilterEQ2);
VELMORIN_MODULE_CONFORMANCE(VEqCutting);
VELMORIN_MODULE_CONFORMANCE(VEqShelving);

namespace VDSP {
namespace {

using harness::ModuleHarness;
using harness::Rendered;
using signaltest::GainDb;
using signaltest::Sine;

// The frequency control value of a frequency in hertz (400 * 2^(v + 1) Hz).
float FreqValue(double hz) { return static_cast<float>(std::log2(hz / 400.0) - 1.0); }

bool SameCoefficients(const VFilterEQCommon& a, const VFilterEQCommon& b) {
  const double ca[] = {a.b0, a.b1, a.b2, a.a1, a.a2};
  const double cb[] = {b.b0, b.b1, b.b2, b.a1, b.a2};
  // Bit for bit, as a repeated computation gives them.
  return std::equal(std::begin(ca), std::end(ca), std::begin(cb), [](double x, double y) {
    return std::bit_cast<uint64_t>(x) == std::bit_cast<uint64_t>(y);
  });
}

template <class Module>
auto& StateOf(ModuleHarness& h) {
  return static_cast<Module*>(h.Node())->GetKernelVoice(0)->GetState();
}

// The gain in dB of a module at hz with its controls set by `setup`.
template <class Module, class Setup>
double MeasureDb(double rate, double hz, Setup setup) {
  ModuleHarness h(new Module(), {.sampleRate = static_cast<float>(rate)});
  setup(h);
  const auto frames = static_cast<int32_t>(rate * 0.5);
  h.SetAudioInput(0, Sine(frames, hz, rate));
  const Rendered out = h.Render(frames, 256);
  return GainDb(out.Audio(0), static_cast<size_t>(rate * 0.2), hz, rate);
}

class EqModules : public ::testing::Test {
 protected:
  harness::SharedBuffersScope m_buffers;
};

TEST_F(EqModules, DigitalFiltersAreRegisteredUnderTheFilterCategory) {
  const std::vector<std::string> expected = {
      "Tevrand/Filter/A-EQ2",          "Tevrand/Filter/A-EQCutting",
      "Tevrand/Filter/A-EQShelving",   "Tevrand/Filter/A-Biquad4",
      "Tevrand/Filter/A-Comb",         "Tevrand/Filter/A-CombExt",
      "Tevrand/Filter/A-Crossover4",   "Tevrand/Filter/A-BandlimitIIR",
      "Tevrand/Filter/A-BandlimitFIR", "Tevrand/Filter/A-FIR",
  };
  std::vector<std::string> registered;
  for (VClassGetter getter : FilterModuleClasses()) {
    VFoundation::VObject* object = getter()->CreateInstance();
    ASSERT_NE(object, nullptr);
    registered.push_back(static_cast<VDSPNode*>(object)->GetClassID());
    object->Release();
  }
  // The library's test checks the order of the whole list.
  for (const std::string& id : expected) {
    EXPECT_NE(std::find(registered.begin(), registered.end(), id), registered.end()) << id;
  }
}

// ---- A-EQ2 ---------------------------------------------------------------------------------

TEST_F(EqModules, Eq2QStartsAtItsMinimumAndModesRoundAtThreeQuarters) {
  ModuleHarness h(new VFilterEQ2());
  EXPECT_EQ(h.Node()->GetControlIn(VFilterEQ2::kQ)->GetValue(), 0.5f);
  struct Case {
    float mode;
    int32_t shape;
  };
  for (const Case c : {Case{4.74f, 4}, Case{4.75f, 5}, Case{6.0f, VFilterEQCommon::kHighPass},
                       Case{7.0f, VFilterEQCommon::kNotch}, Case{-3.0f, 0}, Case{12.0f, 7}}) {
    h.SetVoiceControl(0, VFilterEQ2::kMode, c.mode);
    h.Render(64, 64);
    EXPECT_EQ(StateOf<VFilterEQ2>(h).section.shape, c.shape) << c.mode;
  }
}

TEST_F(EqModules, Eq2KeepsCoefficientsWhileItsInputsStayAndClearsOnAModeChange) {
  ModuleHarness h(new VFilterEQ2());
  h.SetControl("Gain", 6.0f);
  h.SetAudioInput(0, Sine(4096, 500.0, 44100.0));
  h.Render(256, 64);
  const VFilterEQCommon before = StateOf<VFilterEQ2>(h).section;
  h.Render(64, 64);
  const VFilterEQCommon& section = StateOf<VFilterEQ2>(h).section;
  EXPECT_TRUE(SameCoefficients(section, before));
  // A new frequency keeps the history: the output runs on without a jump.
  h.SetControl("Freq", 0.5f);
  const Rendered swept = h.Render(1, 1);
  EXPECT_FALSE(SameCoefficients(section, before));
  EXPECT_NE(section.y2, 0.0);
  EXPECT_NEAR(swept.Audio(0)[0], StateOf<VFilterEQ2>(h).section.y1, 1e-6);
  // A new mode starts from an empty history.
  h.SetControl("Mode", 3.0f);
  h.Render(1, 1);
  EXPECT_EQ(section.y2, 0.0);
}

TEST_F(EqModules, Eq2FrequencyEndsAreHeldInsideTheRate) {
  struct Case {
    float freq;
    float designed;
  };
  for (const Case c : {Case{6.0f, 0.499f}, Case{-4.0f, 50.0f / 44100.0f}}) {
    ModuleHarness h(new VFilterEQ2());
    h.SetControl("Mode", 3.0f);
    h.SetControl("Freq", c.freq);
    h.Render(64, 64);
    VFilterEQCommon expected;
    expected.Design(VFilterEQCommon::kLowPass, c.designed, 0.5f, 0.0f);
    const VFilterEQCommon& s = StateOf<VFilterEQ2>(h).section;
    EXPECT_NEAR(s.a1, expected.a1, 1e-5) << c.freq;
    EXPECT_NEAR(s.b0, expected.b0, 1e-5) << c.freq;
  }
}

// The labels pair with the shapes by position: -3 dB at the set frequency for "Low" and
// "Notch" (the high-pass), the bells at their gain, the shelves half way at the corner and
// at their gain far from it.
TEST_F(EqModules, Eq2ResponsesAtTheSetFrequency) {
  struct Case {
    float mode;
    float q;
    float gain;
    double measureRatio;  // measured at the set frequency times this
    double expectedDb;
  };
  const Case cases[] = {
      {3.0f, 0.70710678f, 0.0f, 1.0, -3.0103},
      {6.0f, 0.70710678f, 0.0f, 1.0, -3.0103},
      {0.0f, 2.0f, 12.0f, 1.0, 12.0},
      {0.0f, 0.7f, -9.0f, 1.0, -9.0},
      {1.0f, 0.70710678f, 8.0f, 1.0, 4.0},
      {2.0f, 0.70710678f, -8.0f, 1.0, -4.0},
      {1.0f, 0.70710678f, 8.0f, 1.0 / 32, 8.0},
      {2.0f, 0.70710678f, -8.0f, 32.0, -8.0},
      {5.0f, 3.0f, 0.0f, 1.0, 0.0},
  };
  for (const double rate : {44100.0, 96000.0}) {
    for (const double hz : {50.0, 200.0, 1000.0, 5000.0, 16000.0}) {
      // The design's lowest frequency is 0.001 of the rate (96 Hz at 96 kHz).
      if (hz < rate * 0.001) continue;
      for (const Case& c : cases) {
        const double at = hz * c.measureRatio;
        if (at < 20.0 || at > rate * 0.45) continue;
        const double db = MeasureDb<VFilterEQ2>(rate, at, [&](ModuleHarness& h) {
          h.SetControl("Mode", c.mode);
          h.SetControl("Freq", FreqValue(hz));
          h.SetControl("Q", c.q);
          h.SetControl("Gain", c.gain);
        });
        EXPECT_NEAR(db, c.expectedDb, 0.1) << "mode " << c.mode << " at " << hz
                                           << " Hz, measured at " << at << " Hz, rate " << rate;
      }
    }
  }
}

// ---- A-EQCutting and A-EQShelving ----------------------------------------------------------

TEST_F(EqModules, CuttingDefaultsCutBelowTwentyHertzAndAboveTwelveKilohertz) {
  const auto at = [](double hz) {
    return MeasureDb<VEqCutting>(44100.0, hz, [](ModuleHarness&) {});
  };
  // A high-pass of Q 0.5 at 20 Hz, which the design holds at 0.001 of the rate (44.1 Hz).
  EXPECT_NEAR(at(44.1), -6.02, 0.1);
  EXPECT_LT(at(20.0), -12.0);
  EXPECT_NEAR(at(12800.0), -6.02, 0.1);  // a low-pass of Q 0.5 at 12.8 kHz
  EXPECT_LT(at(16000.0), -9.0);
  EXPECT_NEAR(at(1000.0), 0.0, 0.1);  // the bells are flat
}

TEST_F(EqModules, CuttingRedesignsOnlyTheBandWhoseControlChanged) {
  ModuleHarness h(new VEqCutting());
  h.Render(64, 64);
  auto& s = StateOf<VEqCutting>(h);
  const VEqCutting::State before = s;
  h.SetControl("LMid-Gain", 6.0f);
  h.Render(64, 64);
  EXPECT_FALSE(SameCoefficients(s.sections[1], before.sections[1]));
  for (int b : {0, 2, 3}) EXPECT_TRUE(SameCoefficients(s.sections[b], before.sections[b])) << b;
  EXPECT_EQ(s.sections[1].gain, 6.0f);
  // A reset designs every band again, which changes nothing while the controls stay.
  const VEqCutting::State designed = s;
  h.Reset();
  EXPECT_TRUE(s.update);
  h.Render(64, 64);
  EXPECT_FALSE(s.update);
  for (int b = 0; b < 4; ++b) EXPECT_TRUE(SameCoefficients(s.sections[b], designed.sections[b]));
}

// A voice reset (a note or the engine's reset) designs again but keeps each section's
// history: the output goes on exactly as without the reset.
template <class Module>
void ExpectResetKeepsTheSound(const char* gainControl) {
  const std::vector<float> in = signaltest::Noise(2048, 1.0f, 11);
  auto render = [&](bool reset) {
    ModuleHarness h(new Module());
    h.SetControl(gainControl, 9.0f);
    h.SetAudioInput(0, in);
    h.Render(1024, 64);
    if (reset) h.Node()->GetVoice(0)->Reset();
    return h.Render(1024, 64).Audio(0);
  };
  EXPECT_EQ(render(true), render(false));
}

TEST_F(EqModules, ResetKeepsTheSectionsHistory) {
  ExpectResetKeepsTheSound<VEqCutting>("LMid-Gain");
  ExpectResetKeepsTheSound<VEqShelving>("Mid-Gain");
}

TEST_F(EqModules, ShelvingAtZeroDecibelsIsFlat) {
  ModuleHarness h(new VEqShelving());
  const std::vector<float> in = signaltest::Noise(4096, 1.0f, 3);
  h.SetAudioInput(0, in);
  const Rendered out = h.Render(4096, 128);
  for (const VFilterEQCommon& section : StateOf<VEqShelving>(h).sections) {
    EXPECT_EQ(section.b1, section.a1);
    EXPECT_EQ(section.b2, section.a2);
  }
  // The offsets, rounded into the stored inputs, leave an error near -110 dB.
  for (size_t i = 0; i < in.size(); ++i) ASSERT_NEAR(out.Audio(0)[i], in[i], 4e-6f) << i;
}

// Each band alone: the bell at its gain at its centre, the shelves at half their gain at
// their corners.
TEST_F(EqModules, ShelvingBandsReachTheirGains) {
  struct Case {
    const char* gainControl;
    float gain;
    double hz;
    double expectedDb;
  };
  const Case cases[] = {
      {"Mid-Gain", -6.0f, 1600.0, -6.0},
      {"Low-Gain", 9.0f, 200.0, 4.5},
      {"High-Gain", 6.0f, 12800.0, 3.0},
  };
  for (const double rate : {44100.0, 96000.0}) {
    for (const Case& c : cases) {
      const double db = MeasureDb<VEqShelving>(rate, c.hz, [&c](ModuleHarness& h) {
        h.SetControl("Mid-Q", 4.0f);
        h.SetControl(c.gainControl, c.gain);
      });
      EXPECT_NEAR(db, c.expectedDb, 0.1) << c.gainControl << " at " << rate;
    }
  }
}

TEST_F(EqModules, LoudNoiseWithSweptControlsStaysFiniteAndSilenceSettles) {
  for (VDSPNode* node :
       {static_cast<VDSPNode*>(new VFilterEQ2()), static_cast<VDSPNode*>(new VEqCutting()),
        static_cast<VDSPNode*>(new VEqShelving())}) {
    ModuleHarness h(node, {.flushDenormals = false});
    std::vector<float> in = signaltest::Noise(44100, 10.0f, 5);
    in.resize(44100 + 441000, 0.0f);
    h.SetAudioInput(0, std::move(in));
    for (int32_t step = 0; step < 100; ++step) {
      for (int32_t i = 0; i < node->GetControlInCount(); ++i) {
        VDSPPortControlIn* input = node->GetControlIn(i);
        const float t = static_cast<float>((step * (i + 3)) % 17) / 16.0f;
        input->SetValue(input->GetMinimum() + (input->GetMaximum() - input->GetMinimum()) * t);
      }
      const Rendered out = h.Render(441, 64);
      ASSERT_EQ(harness::FirstNonFinite(out), "") << node->GetClassID();
      ASSERT_EQ(harness::FirstLoud(out, 1e4f), "") << node->GetClassID();
    }
    // Ten seconds of silence leave no subnormal numbers.
    const Rendered silence = h.Render(441000, 64);
    for (size_t i = 0; i < silence.Audio(0).size(); ++i) {
      const float y = silence.Audio(0)[i];
      ASSERT_TRUE(y == 0.0f || std::fabs(y) >= 1e-30f) << node->GetClassID() << " " << i;
    }
  }
}

}  // namespace
}  // namespace VDSP
