// The unison oscillators (HyperSaw, Mega, SH-101 style) and the sine bank rendered through
// the module harness: the conformance suite, unison gains, waveform mixes by their measured
// fundamental and swing, band-limiting measured as the energy that falls between the
// harmonics, the sine bank's levels and gate, and the SH-101 style plot.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <string>
#include <vector>

#include "dsp/engine/port_control_in.h"
#include "dsp/harness/module_conformance.h"
#include "dsp/harness/module_harness.h"
#include "dsp/modules/osc/hypersaw.h"
#include "dsp/modules/osc/mega.h"
#include "dsp/modules/osc/osc_test_driver.h"
#include "dsp/modules/osc/sample_osc.h"
#include "dsp/modules/osc/sh101.h"
#include "dsp/modules/osc/sine_bank.h"
#include "foundation/containers/array.h"

namespace VDSP::moreosc {

// Every voice starts from a fixed seed so that two harnesses render alike. The first block
// glides the increments and the level from their reset values over the block's own length,
// so renders cut into different block sizes differ by design: the block-size comparison is
// held loose.
template <class Module>
struct SeededTraits : harness::DefaultModuleTraits {
  static constexpr bool kQuietWhenIdle = false;
  static constexpr float kBlockTolerance = 1.0f;
  static void Seed(harness::ModuleHarness& h) {
    auto* node = static_cast<Module*>(h.Node());
    for (int32_t v = 0; v < node->GetVoiceCount(); ++v) {
      auto& state = node->GetKernelVoice(v)->GetState();
      if constexpr (requires { state.startSeed; }) state.startSeed = 1000u + v;
      if constexpr (requires { state.coreSeed; }) {
        state.coreSeed = 1000u + v;
        state.driftSeed = 2000u + v;
      }
    }
    h.Reset();
  }
  static void Play(harness::ModuleHarness& h) {
    h.SetControl("Unison", 3.5f);
    Seed(h);
  }
  static void Idle(harness::ModuleHarness& h) { Seed(h); }
  // The copies' gains share one full scale, and the band-limited steps overshoot a little.
  // Beyond its range "Amp" is held at 2 (a level of 8).
  static constexpr float kOutputBound = 1.5f;
  static constexpr float kInRangeGainBound = 0.0f;
  static constexpr float kBeyondRangeGainBound = 0.0f;
  static constexpr float kBoundOffset = 8.0f * kOutputBound;
};

struct SH101Traits : SeededTraits<VOscSH101> {
  // All levels at 0 by default: silent while idle.
  static constexpr bool kQuietWhenIdle = true;
  static void Play(harness::ModuleHarness& h) {
    for (const char* name : {"Saw", "Sqr", "SubTri", "SubSin", "Noise"}) h.SetControl(name, 0.4f);
    h.SetControl("Unison", 2.5f);
    h.SetControl("ModPWM", 0.3f);
    Seed(h);
  }
  // Five sources, each at most at full scale; beyond its range "Amp" is held at 2.
  static constexpr float kOutputBound = 5.0f;
  static constexpr float kBoundOffset = 8.0f * kOutputBound;
};

}  // namespace VDSP::moreosc

template <>
struct VDSP::harness::ModuleTraits<VDSP::VOscHyperSaw>
    : VDSP::moreosc::SeededTraits<VDSP::VOscHyperSaw> {};
template <>
struct VDSP::harness::ModuleTraits<VDSP::VOscMega> : VDSP::moreosc::SeededTraits<VDSP::VOscMega> {};
template <>
struct VDSP::harness::ModuleTraits<VDSP::VOscSH101> : VDSP::moreosc::SH101Traits {};
template <>
struct VDSP::harness::ModuleTraits<VDSP::VOscSinBank> : VDSP::harness::DefaultModuleTraits {
  static constexpr bool kQuietWhenIdle = false;
  static constexpr float kBlockTolerance = 1.0f;
  // Eight partials, each at most at full scale. Beyond their ranges the amplitudes are held
  // at 2: a partial's amplitude is then at most 2 x 2^3 = 16, its level the cube of that.
  static constexpr float kOutputBound = 8.0f;
  static constexpr float kInRangeGainBound = 0.0f;
  static constexpr float kBeyondRangeGainBound = 0.0f;
  static constexpr float kBoundOffset = 8.0f * 16.0f * 16.0f * 16.0f;
};

using VDSP::VOscHyperSaw;
using VDSP::VOscMega;
using VDSP::VOscSH101;
using VDSP::VOscSinBank;
VELMORIN_MODULE_CONFORMANCE(VOscHyperSaw);
VELMORIN_MODULE_CONFORMANCE(VOscMega);
VELMORIN_MODULE_CONFORMANCE(VOscSH101);
VELMORIN_MODULE_CONFORMANCE(VOscSinBank);

namespace VDSP {
namespace {

using osctest::PowerSpectrum;

constexpr float kRate = 44100.0f;

struct Setting {
  std::string name;
  float value;
};

// Voice 0 of a module at 44.1 kHz with pitch 0 at `pitchHz`, rendered for `frames` samples
// after the given knob values.
std::vector<float> RenderOsc(VDSPNode* node, float pitchHz, const std::vector<Setting>& settings,
                             int32_t frames) {
  harness::SharedBuffersScope buffers;
  harness::ModuleHarness h(node);
  h.Context()->referenceFrequency = pitchHz;
  for (const Setting& s : settings) EXPECT_TRUE(h.SetControl(s.name.c_str(), s.value)) << s.name;
  return h.Render(frames, 64).Audio(0);
}

// 4410 samples from sample 2048 on: 10 Hz bins.
constexpr size_t kWindow = 4410;
constexpr size_t kSettle = 2048;
constexpr double kBinHz = kRate / static_cast<double>(kWindow);

// Energy away from the multiples of `gridHz`, in dB relative to the energy on them.
double NonHarmonicDb(const std::vector<float>& x, double gridHz) {
  const std::vector<double> power = PowerSpectrum(x, kSettle, kWindow);
  const double grid = gridHz / kBinHz;
  const int guard = 4;  // the window's main lobe
  double harmonic = 0.0, other = 0.0;
  for (size_t k = guard + 1; k < power.size(); ++k) {
    const double nearest = std::round(static_cast<double>(k) / grid) * grid;
    const bool near = nearest > 0.0 && std::fabs(static_cast<double>(k) - nearest) <= guard;
    (near ? harmonic : other) += power[k];
  }
  return 10.0 * std::log10(other / harmonic);
}

// The frequency of the strongest bin above DC.
double StrongestHz(const std::vector<float>& x) {
  const std::vector<double> power = PowerSpectrum(x, kSettle, kWindow);
  size_t best = 5;
  for (size_t k = 5; k < power.size(); ++k) {
    if (power[k] > power[best]) best = k;
  }
  return static_cast<double>(best) * kBinHz;
}

double PeakToPeak(const std::vector<float>& x, size_t from) {
  const auto [lo, hi] = std::minmax_element(x.begin() + static_cast<std::ptrdiff_t>(from), x.end());
  return static_cast<double>(*hi) - static_cast<double>(*lo);
}

double Rms(const std::vector<float>& x, size_t from) {
  double sum = 0.0;
  for (size_t i = from; i < x.size(); ++i) sum += static_cast<double>(x[i]) * x[i];
  return std::sqrt(sum / static_cast<double>(x.size() - from));
}

// ---- class records and ports -------------------------------------------------------------

TEST(MoreOscillators, EachModuleIsMadeByClassNameWithItsIdentifierAndPorts) {
  // The getters register the records; the machine reader then finds them by name.
  VOscHyperSaw::GetClass();
  VOscMega::GetClass();
  VOscSinBank::GetClass();
  VOscSample::GetClass();
  VOscSH101::GetClass();
  struct Case {
    const char* className;
    const char* classID;
    int32_t controls, audioIns, audioOuts;
    const char* firstControl;
    const char* lastControl;
  };
  const Case cases[] = {
      {"VOscHyperSaw", "Tevrand/Osc/A-OscHyperSaw", 6, 0, 1, "Pitch", "Amp"},
      {"VOscMega", "Tevrand/Osc/A-OscMega", 12, 1, 1, "Pitch", "Amp"},
      {"VOscSinBank", "Tevrand/Osc/A-OscSinBank", 19, 0, 1, "Gate", "Amp8"},
      {"VOscSample", "Tevrand/Osc/A-OscSample", 9, 0, 2, "Gate", "Amp"},
      {"VOscSH101", "Tevrand/Osc/A-OscSH101", 15, 2, 1, "Pitch", "Amp"},
  };
  for (const Case& c : cases) {
    VFoundation::VClass* cls = VFoundation::VClass::ClassWithName(c.className);
    ASSERT_NE(cls, nullptr) << c.className;
    auto* node = static_cast<VDSPNode*>(cls->CreateInstance());
    ASSERT_NE(node, nullptr) << c.className;
    EXPECT_STREQ(node->GetClassID(), c.classID);
    EXPECT_EQ(node->GetControlInCount(), c.controls) << c.className;
    EXPECT_EQ(node->GetAudioInCount(), c.audioIns) << c.className;
    EXPECT_EQ(node->GetAudioOutCount(), c.audioOuts) << c.className;
    EXPECT_STREQ(node->GetControlIn(0)->GetName(), c.firstControl) << c.className;
    EXPECT_STREQ(node->GetControlIn(c.controls - 1)->GetName(), c.lastControl) << c.className;
    auto* copy = static_cast<VDSPNode*>(node->Copy());
    EXPECT_STREQ(copy->GetClassID(), c.classID);
    copy->Release();
    node->Release();
  }
}

// Defaults and ranges given as texts are parsed by their converters.
TEST(MoreOscillators, KnobDefaultsAndRangesReadFromTheirTexts) {
  VDSPNode* hyper = new VOscHyperSaw();
  VDSPNode* bank = new VOscSinBank();
  VDSPNode* sample = new VOscSample();
  VDSPNode* sh = new VOscSH101();
  struct Case {
    VDSPNode* node;
    int32_t input;
    float value, minimum, maximum;
  };
  const Case cases[] = {
      {hyper, VOscHyperSaw::kSpread, std::cbrt(0.4f / 12.0f), 0.0f, 1.0f},
      {hyper, VOscHyperSaw::kUnison, 1.0f, 1.0f, 9.0f},
      {bank, VOscSinBank::kHarm1 + 2, 3.0f, 2.5f, 3.5f},
      {bank, VOscSinBank::kAmp1 + 2, 1.0f / 3.0f, 0.0f, 1.0f},
      {sample, VOscSample::kLMode, 0.0f, 0.0f, 4.0f},
      {sample, VOscSample::kLLength, 0.5f, 0.0f, 2.0f},
      {sh, VOscSH101::kPitch, 0.0f, -3.0f, 3.0f},
      {sh, VOscSH101::kSyncPitch, 0.0f, 0.0f, 4.0f},
      {sh, VOscSH101::kSpread, 0.20274f, 0.0f, 1.0f},
      {sh, VOscSH101::kSync, 0.0f, 0.0f, 1.0f},
      {sh, VOscSH101::kUnison, 1.0f, 1.0f, 5.0f},
  };
  for (const Case& c : cases) {
    const VDSPPortControlIn* in = c.node->GetControlIn(c.input);
    SCOPED_TRACE(std::string(c.node->GetClassID()) + " " + in->GetName());
    EXPECT_NEAR(in->GetValue(), c.value, 1e-4f);
    EXPECT_NEAR(in->GetMinimum(), c.minimum, 1e-5f);
    EXPECT_NEAR(in->GetMaximum(), c.maximum, 1e-5f);
  }
  for (VDSPNode* node : {hyper, bank, sample, sh}) node->Release();
}

// ---- unison ---------------------------------------------------------------------------------

TEST(UnisonGains, FollowTheCountWithEqualPower) {
  struct Case {
    float count;
    int32_t active;
    std::vector<float> targets;  // in units of 1/sqrt(count)
  };
  const Case cases[] = {
      {1.0f, 1, {1}},
      {2.0f, 2, {1, 1}},
      {2.5f, 3, {1, 1, 0.5f}},
      {4.0f, 4, {1, 1, 1, 1}},
      {9.0f, 9, {1, 1, 1, 1, 1, 1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    VUnisonGains u;
    u.Reset();
    u.SetUnison(c.count);
    EXPECT_EQ(u.active, c.active) << c.count;
    const float g = 1.0f / std::sqrt(c.count);
    for (int32_t k = 0; k < kUnisonMax; ++k) {
      const float expected = k < static_cast<int32_t>(c.targets.size()) ? c.targets[k] * g : 0.0f;
      EXPECT_NEAR(u.target[k], expected, 0.003f * g) << "count " << c.count << " copy " << k;
    }
  }
}

// Detuned copies add up with about the power of one: the level stays put as the count grows.
TEST(UnisonOscillators, LoudnessStaysAboutTheSameForEveryCount) {
  struct Module {
    const char* name;
    VDSPNode* (*make)();
    std::vector<Setting> settings;
  };
  const Module modules[] = {
      {"HyperSaw", [] { return static_cast<VDSPNode*>(new VOscHyperSaw()); }, {}},
      {"Mega", [] { return static_cast<VDSPNode*>(new VOscMega()); }, {}},
      {"SH101", [] { return static_cast<VDSPNode*>(new VOscSH101()); }, {{"Saw", 1.0f}}},
  };
  for (const Module& m : modules) {
    const auto level = [&](float count) {
      std::vector<Setting> settings = m.settings;
      settings.push_back({"Unison", count});
      settings.push_back({"Spread", 0.6f});
      return Rms(RenderOsc(m.make(), 261.63f, settings, 3 * 44100), 44100);
    };
    const double one = level(1.0f);
    ASSERT_GT(one, 0.05) << m.name;
    for (float count : {2.0f, 4.0f, 9.0f}) {
      const double ratio = level(count) / one;
      EXPECT_GT(ratio, 0.7) << m.name << " unison " << count;
      EXPECT_LT(ratio, 1.4) << m.name << " unison " << count;
    }
  }
}

TEST(UnisonOscillators, CopiesThatAreSwitchedOffFadeAndStopBeingRendered) {
  harness::SharedBuffersScope buffers;
  auto* node = new VOscHyperSaw();
  harness::ModuleHarness h(node);
  h.SetControl("Unison", 5.0f);
  h.Render(4410, 64);
  const auto& state = node->GetKernelVoice(0)->GetState();
  EXPECT_EQ(state.unison.active, 5);
  h.SetControl("Unison", 2.0f);
  h.Render(64, 64);
  // Still fading after one block at the 10 Hz smoothing rate.
  EXPECT_EQ(state.unison.active, 5);
  EXPECT_GT(state.unison.gain[4], 0.3f);
  h.Render(22050, 64);
  EXPECT_EQ(state.unison.active, 2);
  EXPECT_NEAR(state.unison.gain[0], 1.0f / std::sqrt(2.0f), 0.003f);
}

// ---- waveform mixes -------------------------------------------------------------------------

// A note at 440 Hz: each mix is told by its strongest partial and its swing (after the DC
// blocker and the two-tap average, so the swing is a little below the ideal figure).
TEST(UnisonOscillators, MixesGiveTheirWaveformsAtTheirOctaves) {
  struct Case {
    const char* what;
    VDSPNode* (*make)();
    std::vector<Setting> settings;
    double fundamental;  // in units of the note's frequency; 0: silence
    double swing;        // peak to peak at Amp 0.75 (0.421875 for a full-scale wave)
  };
  const auto hyper = [] { return static_cast<VDSPNode*>(new VOscHyperSaw()); };
  const auto mega = [] { return static_cast<VDSPNode*>(new VOscMega()); };
  const auto sh = [] { return static_cast<VDSPNode*>(new VOscSH101()); };
  const Case cases[] = {
      {"HyperSaw saw", hyper, {{"Saw:Sub", 0.0f}}, 1.0, 0.4219},
      {"HyperSaw sub square", hyper, {{"Saw:Sub", 1.0f}}, 0.5, 0.4219},
      {"Mega double saw", mega, {}, 2.0, 0.4219},
      {"Mega pulse", mega, {{"Saw:Sqr", 1.0f}}, 1.0, 0.4219},
      {"Mega sub pulse", mega, {{"Osc:Sub", 1.0f}}, 0.5, 0.4219},
      {"Mega pulse, width 0", mega, {{"Saw:Sqr", 1.0f}, {"Pwm", 0.0f}}, 0.0, 0.0},
      {"Mega pulse, width 1", mega, {{"Saw:Sqr", 1.0f}, {"Pwm", 1.0f}}, 0.0, 0.0},
      {"SH101 defaults", sh, {}, 0.0, 0.0},
      {"SH101 saw", sh, {{"Saw", 1.0f}}, 1.0, 0.4219},
      {"SH101 pulse", sh, {{"Sqr", 1.0f}}, 1.0, 0.4219},
      {"SH101 pulse, width 1", sh, {{"Sqr", 1.0f}, {"Pwm", 1.0f}}, 0.0, 0.0},
      {"SH101 sub square", sh, {{"SubSqr", 1.0f}}, 0.5, 0.4219},
      {"SH101 sub saw", sh, {{"SubSaw", 1.0f}}, 0.5, 0.4219},
      {"SH101 sub triangle", sh, {{"SubTri", 1.0f}}, 0.5, 0.8438},
      {"SH101 sub sine", sh, {{"SubSin", 1.0f}}, 0.5, 0.4219},
  };
  for (const Case& c : cases) {
    std::vector<Setting> settings = c.settings;
    settings.push_back({"Unison", 1.0f});
    if (c.fundamental == 0.0) {
      // Silent but for the offset that the 10 Hz tracker takes a second to remove.
      const std::vector<float> out = RenderOsc(c.make(), 440.0f, settings, 44100 + 4410);
      EXPECT_LT(PeakToPeak(out, 44100), 1e-4) << c.what;
      continue;
    }
    const std::vector<float> out = RenderOsc(c.make(), 440.0f, settings, kSettle + kWindow);
    EXPECT_NEAR(StrongestHz(out), 440.0 * c.fundamental, 15.0) << c.what;
    EXPECT_NEAR(PeakToPeak(out, kSettle), c.swing, 0.12 * c.swing) << c.what;
  }
}

TEST(UnisonOscillators, TheSawRisesAndTheOutputIsFourSamplesLate) {
  // A rising saw: most sample-to-sample steps go up.
  const std::vector<float> saw = RenderOsc(new VOscSH101(), 440.0f, {{"Saw", 1.0f}}, 8192);
  int32_t up = 0;
  for (size_t i = kSettle; i + 1 < saw.size(); ++i) up += saw[i + 1] > saw[i] ? 1 : 0;
  EXPECT_GT(up, static_cast<int32_t>((saw.size() - kSettle) * 9 / 10));

  // The naive signal enters the output 4 samples after the first sample of the render; the
  // residuals of an early step may lead it by up to 4 samples, so the first 4 samples hold
  // nothing but the offset tracker's and the average's start.
  const std::vector<float> hyper = RenderOsc(new VOscHyperSaw(), 261.63f, {{"Amp", 1.0f}}, 64);
  for (int i = 0; i < 3; ++i) EXPECT_LT(std::fabs(hyper[i]), 0.2f) << i;
  EXPECT_GT(std::fabs(hyper[8]), 0.01f);
}

TEST(SH101, ExternalSyncFollowsTheUpwardCrossingsOfItsSyncInput) {
  const int32_t frames = kSettle + kWindow;
  // A sync signal at 100 Hz resets a slave at 261.63 Hz: the output repeats at 100 Hz.
  std::vector<float> sync(frames);
  for (int32_t i = 0; i < frames; ++i) sync[i] = std::sin(2.0 * M_PI * 100.0 * i / kRate);
  harness::SharedBuffersScope buffers;
  harness::ModuleHarness h(new VOscSH101());
  h.SetControl("Saw", 1.0f);
  h.SetControl("Sync", 1.0f);
  h.SetAudioInput(VOscSH101::kSyncIn, sync);
  const std::vector<float> out = h.Render(frames, 64).Audio(0);
  EXPECT_LT(NonHarmonicDb(out, 100.0), -30.0);
  // A silent sync input never resets: the free saw at the note's frequency (pitch 0 is 440 Hz
  // in the harness's context).
  harness::ModuleHarness quiet(new VOscSH101());
  quiet.SetControl("Saw", 1.0f);
  quiet.SetControl("Sync", 1.0f);
  EXPECT_NEAR(StrongestHz(quiet.Render(frames, 64).Audio(0)), 440.0, 10.0);
}

// ---- band-limiting, measured ------------------------------------------------------------------

TEST(UnisonOscillators, AliasesStayFarBelowTheHarmonicsAt3520Hz) {
  struct Case {
    const char* what;
    VDSPNode* (*make)();
    std::vector<Setting> settings;
    double gridHz;  // the harmonics of the waveform's period
    double limitDb;
  };
  const auto hyper = [] { return static_cast<VDSPNode*>(new VOscHyperSaw()); };
  const auto mega = [] { return static_cast<VDSPNode*>(new VOscMega()); };
  const auto sh = [] { return static_cast<VDSPNode*>(new VOscSH101()); };
  const Case cases[] = {
      {"HyperSaw saw", hyper, {{"Saw:Sub", 0.0f}}, 3520.0, -40.0},
      {"HyperSaw saw and sub", hyper, {{"Saw:Sub", 0.5f}}, 1760.0, -40.0},
      {"Mega double saw", mega, {}, 1760.0, -40.0},
      {"Mega pulse 30%", mega, {{"Saw:Sqr", 1.0f}, {"Pwm", 0.3f}}, 1760.0, -40.0},
      {"SH101 saw", sh, {{"Saw", 1.0f}}, 1760.0, -40.0},
      {"SH101 pulse 30%", sh, {{"Sqr", 1.0f}, {"Pwm", 0.3f}}, 1760.0, -40.0},
      {"SH101 sub triangle and saw", sh, {{"SubTri", 1.0f}, {"SubSaw", 1.0f}}, 1760.0, -40.0},
      {"SH101 synced at +7 st", sh, {{"Saw", 1.0f}, {"SyncPitch", 7.0f / 12.0f}}, 1760.0, -35.0},
  };
  for (const Case& c : cases) {
    std::vector<Setting> settings = c.settings;
    settings.push_back({"Unison", 1.0f});
    settings.push_back({"Amp", 1.0f});
    const std::vector<float> out = RenderOsc(c.make(), 3520.0f, settings, kSettle + kWindow);
    const double db = NonHarmonicDb(out, c.gridHz);
    RecordProperty(std::string(c.what) + " non_harmonic_db", std::to_string(db));
    std::printf("%s at 3520 Hz: non-harmonic energy %.1f dB below the harmonics\n", c.what, -db);
    EXPECT_LT(db, c.limitDb) << c.what;
  }
}

// ---- sine bank ------------------------------------------------------------------------------

TEST(SineBank, PartialLevelsFollowTheirCubeLaws) {
  struct Case {
    int32_t partial;  // 1 to 8
    float amp, partialAmp, harm;
    double peak;  // 0.5 x (Amp^3 x Amp_k)^3
  };
  const Case cases[] = {
      {1, 1.0f, 1.0f, 1.0f, 0.5},
      {3, 1.0f, 0.5f, 3.0f, 0.5 * 0.125},
      {2, 0.5f, 1.0f, 2.0f, 0.5 * std::pow(0.5, 9)},
      {5, 1.0f, 1.0f, 4.75f, 0.5},
  };
  for (const Case& c : cases) {
    std::vector<Setting> settings = {{"Amp", c.amp}};
    for (int k = 1; k <= 8; ++k) {
      settings.push_back({"Amp" + std::to_string(k), k == c.partial ? c.partialAmp : 0.0f});
    }
    settings.push_back({"Harm" + std::to_string(c.partial), c.harm});
    const std::vector<float> out = RenderOsc(new VOscSinBank(), 261.63f, settings, 8192);
    EXPECT_NEAR(PeakToPeak(out, 4096) / 2.0, c.peak, 0.01 * c.peak) << "partial " << c.partial;
    EXPECT_NEAR(StrongestHz(out), 261.63 * c.harm, 10.0) << "partial " << c.partial;
  }
}

TEST(SineBank, DefaultsSumEightPartialsAndARisingGateRestartsThem) {
  harness::SharedBuffersScope buffers;
  harness::ModuleHarness h(new VOscSinBank());
  h.Context()->referenceFrequency = 261.63f;
  h.SetControl("Pitch", 0.75f);  // 440 Hz
  const std::vector<float> out = h.Render(8192, 64).Audio(0);
  // Partial k at level (1/k)^3: the fundamental dominates at 440 Hz.
  EXPECT_NEAR(StrongestHz(out), 440.0, 10.0);
  EXPECT_GT(PeakToPeak(out, 4096), 0.9);

  // Phases restart on a rising gate: the next block starts from phase 0 of every partial and
  // repeats what the first block after the previous restart gave.
  h.SetControl("Gate", 1.0f);
  const std::vector<float> first = h.Render(64, 64).Audio(0);
  h.Render(640, 64);  // gate held: no restart
  h.SetControl("Gate", 0.0f);
  h.Render(64, 64);
  h.SetControl("Gate", 1.0f);
  const std::vector<float> again = h.Render(64, 64).Audio(0);
  for (int i = 0; i < 64; ++i) EXPECT_NEAR(again[i], first[i], 1e-5f) << i;
  // A held gate does not restart: the held block differs from the restarted one.
  const std::vector<float> held = h.Render(64, 64).Audio(0);
  EXPECT_GT(std::fabs(held[0] - first[0]) + std::fabs(held[10] - first[10]), 1e-3f);
}

// ---- the SH-101 style plot ------------------------------------------------------------------

TEST(SH101, PlotReadsVoiceZeroWhenTheContextNamesNoVoiceOfTheNode) {
  harness::SharedBuffersScope buffers;
  harness::ModuleHarness h(new VOscSH101(), {.voices = 2});
  h.SetControl("Saw", 1.0f);
  ASSERT_TRUE(h.Node()->HasPlot());
  VFoundation::VArray2<float> plot(2, 128);
  VFoundation::VArray2<float> reference(2, 128);
  h.Context()->lastVoice = 0;
  ASSERT_TRUE(h.Node()->RenderPlot(&reference));
  for (const int32_t voice : {-1, 2, 1000, -1000}) {
    h.Context()->lastVoice = voice;
    ASSERT_TRUE(h.Node()->RenderPlot(&plot)) << voice;
    for (int32_t i = 0; i < 128; ++i) {
      EXPECT_FLOAT_EQ(plot(0, i), reference(0, i)) << voice;
      EXPECT_FLOAT_EQ(plot(1, i), reference(1, i)) << voice;
    }
  }
  // The saw rises over each half of the plot: 0.5 + 0.125 (x - 0.5).
  EXPECT_FLOAT_EQ(reference(1, 0), 0.5f - 0.0625f);
  EXPECT_FLOAT_EQ(reference(0, 64), 0.5f);
  EXPECT_NEAR(reference(1, 31), 0.5f + 0.125f * (62.0f / 64.0f - 0.5f), 1e-6f);
}

}  // namespace
}  // namespace VDSP
