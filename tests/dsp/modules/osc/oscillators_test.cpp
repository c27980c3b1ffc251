// The oscillator modules rendered through their nodes: class records and ports, pitch and
// level figures, waveform selection, measured band-limiting, sync, the phase engine, and
// sweeps and broken inputs that must never give NaN, infinity or a runaway sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "dsp/core/tables.h"
#include "dsp/engine/port_control_in.h"
#include "dsp/engine/port_convert.h"
#include "dsp/harness/module_conformance.h"
#include "dsp/harness/module_harness.h"
#include "dsp/modules/osc/lane_width.h"
#include "dsp/modules/osc/osc_test_driver.h"
#include "dsp/modules/osc/oscillators.h"

// ---- the conformance suite -----------------------------------------------------------------

namespace VDSP::osctest {

// The oscillators sound on their own and start each voice at a random phase. For renders that
// must repeat, every voice starts from a fixed phase (or the seed it is drawn from). Their
// first block glides the frequency and level up from 0 over the block's own length, so one
// block of 512 and 512 blocks of 1 differ in that block by design: the suite's block-size
// comparison starts after one warm-up block, rendered the same way in every run.
template <class Module>
void FixVoiceStarts(VDSPNode* node) {
  auto* module = static_cast<Module*>(node);
  for (int32_t v = 0; v < module->GetVoiceCount(); ++v) {
    auto& state = module->GetKernelVoice(v)->GetState();
    if constexpr (requires { state.startSeed; }) {
      state.startSeed = 1000u + static_cast<uint32_t>(v);
      state.core.m_noise.SetSeed(state.startSeed);
    } else {
      state.startPhase = 0.1f + 0.27f * static_cast<float>(v);
      state.core.m_phase = state.startPhase;
    }
  }
}

template <class Module>
struct OscillatorTraits : harness::DefaultModuleTraits {
  static constexpr bool kQuietWhenIdle = false;
  static constexpr int32_t kWarmUpFrames = 64;
  static constexpr int32_t kWarmUpBlockFrames = 64;
  static void Play(harness::ModuleHarness& h) { FixVoiceStarts<Module>(h.Node()); }
  // A sine at most at full scale while "Amp" is within its range, whatever reaches the
  // modulation inputs; beyond it "Amp" is held at 2 (a level of 8).
  static constexpr float kOutputBound = 1.0f;
  static constexpr float kInRangeGainBound = 0.0f;
  static constexpr float kBeyondRangeGainBound = 0.0f;
  static constexpr float kBoundOffset = 8.0f;
};

}  // namespace VDSP::osctest

template <>
struct VDSP::harness::ModuleTraits<VDSP::VOscFM> : VDSP::osctest::OscillatorTraits<VOscFM> {};
template <>
struct VDSP::harness::ModuleTraits<VDSP::VOscFMSync> : VDSP::osctest::OscillatorTraits<VOscFMSync> {
};
// The phase engines' voice reset leaves the phase where it stood.
template <>
struct VDSP::harness::ModuleTraits<VDSP::VOscPhase> : VDSP::osctest::OscillatorTraits<VOscPhase> {
  static constexpr const char* kResetKeepsSound = "a voice reset keeps the phase";
};
template <>
struct VDSP::harness::ModuleTraits<VDSP::VOscSinCos> : VDSP::osctest::OscillatorTraits<VOscSinCos> {
  static constexpr const char* kResetKeepsSound = "a voice reset keeps the phase";
};

using VDSP::VOscFM;
using VDSP::VOscFMSync;
using VDSP::VOscPhase;
using VDSP::VOscSinCos;
VELMORIN_MODULE_CONFORMANCE(VOscFM);
VELMORIN_MODULE_CONFORMANCE(VOscFMSync);
VELMORIN_MODULE_CONFORMANCE(VOscPhase);
VELMORIN_MODULE_CONFORMANCE(VOscSinCos);

namespace VDSP {
namespace {

using osctest::Driver;
using osctest::FrequencyOf;
using osctest::kRate;
using osctest::PowerSpectrum;
using osctest::WrapTimes;

class Oscillators : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitSharedTables(); }
  harness::SharedBuffersScope m_buffers;
};

float PeakOf(const std::vector<float>& x, size_t from = 0) {
  float peak = 0.0f;
  for (size_t i = from; i < x.size(); ++i) peak = std::max(peak, std::fabs(x[i]));
  return peak;
}

bool AllFinite(const std::vector<float>& x) {
  return std::all_of(x.begin(), x.end(), [](float v) { return std::isfinite(v); });
}

VDSPNode* Make(const char* className) {
  VFoundation::VClass* cls = VFoundation::VClass::ClassWithName(className);
  return cls ? static_cast<VDSPNode*>(cls->CreateInstance()) : nullptr;
}

// ---- class records and ports ---------------------------------------------------------------

TEST_F(Oscillators, EachModuleIsMadeByClassNameWithItsIdentifierAndPorts) {
  // The getters register the records; the machine reader then finds them by name.
  VOscFM::GetClass();
  VOscFMSync::GetClass();
  VOscPhase::GetClass();
  VOscSinCos::GetClass();
  struct Case {
    const char* className;
    const char* classID;
    const char* displayName;
    std::vector<std::string> controls;
    std::vector<std::string> audioIns;
    std::vector<std::string> audioOuts;
  };
  const Case cases[] = {
      {"VOscFM",
       "Tevrand/Osc/A-Osc",
       "A-Osc",
       {"Mode", "Pitch", "PitchX", "Beat", "Pwm", "Mix", "Amp", "PM", "FM"},
       {"ModIn"},
       {"Out", "SyncOut"}},
      {"VOscFMSync",
       "Tevrand/Osc/A-OscSync",
       "A-OscSync",
       {"Mode", "Pitch", "Amp", "Hardness", "PM", "FM"},
       {"ModIn", "SyncIn"},
       {"Out", "SyncOut"}},
      {"VOscPhase",
       "Tevrand/Osc/A-OscPhase",
       "A-OscPhase",
       {"Pitch", "Amp", "PM", "FM"},
       {"ModIn"},
       {"Out", "SyncOut"}},
      {"VOscSinCos",
       "Tevrand/Osc/A-OscSinCos",
       "A-OscSinCos",
       {"Pitch", "Amp", "PM", "FM"},
       {"ModIn"},
       {"Sin", "Cos", "SyncOut"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.className);
    VDSPNode* node = Make(c.className);
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(node->GetClassID(), c.classID);
    node->SetDefaultDisplayName();
    EXPECT_STREQ(node->GetDisplayName(), c.displayName);
    ASSERT_EQ(node->GetControlInCount(), static_cast<int32_t>(c.controls.size()));
    for (size_t i = 0; i < c.controls.size(); ++i) {
      EXPECT_EQ(node->GetControlIn(static_cast<int32_t>(i))->GetName(), c.controls[i]);
    }
    ASSERT_EQ(node->GetAudioInCount(), static_cast<int32_t>(c.audioIns.size()));
    for (size_t i = 0; i < c.audioIns.size(); ++i) {
      EXPECT_EQ(node->GetAudioIn(static_cast<int32_t>(i))->GetName(), c.audioIns[i]);
    }
    ASSERT_EQ(node->GetAudioOutCount(), static_cast<int32_t>(c.audioOuts.size()));
    for (size_t i = 0; i < c.audioOuts.size(); ++i) {
      EXPECT_EQ(node->GetAudioOut(static_cast<int32_t>(i))->GetName(), c.audioOuts[i]);
    }
    // A copy is a module of the same class with the same knob values.
    node->GetControlIn(0)->SetValue(0.5f);
    VDSPNode* copy = static_cast<VDSPNode*>(node->Copy());
    EXPECT_STREQ(copy->GetClassID(), c.classID);
    EXPECT_EQ(copy->GetControlIn(0)->GetValue(), node->GetControlIn(0)->GetValue());
    copy->Release();
    node->Release();
  }
}

TEST_F(Oscillators, KnobRangesDefaultsAndModeListsAreTheModules) {
  struct Case {
    VDSPNode* node;
    int32_t input;
    float value;
    float minimum;
    float maximum;
  };
  VDSPNode* fm = new VOscFM();
  VDSPNode* sync = new VOscFMSync();
  VDSPNode* phase = new VOscPhase();
  VDSPNode* sinCos = new VOscSinCos();
  const Case cases[] = {
      {fm, VOscFM::kMode, 0.0f, 0.0f, 7.0f},
      {fm, VOscFM::kPitch, 0.0f, -3.0f, 3.0f},
      {fm, VOscFM::kPitchX, 1.0f, 0.5f, 2.0f},
      {fm, VOscFM::kBeat, 0.0f, -10.0f, 10.0f},
      {fm, VOscFM::kPwm, 0.5f, 0.0f, 1.0f},
      {fm, VOscFM::kMix, 0.0f, 0.0f, 1.0f},
      {fm, VOscFM::kAmp, 0.75f, 0.0f, 1.0f},
      {fm, VOscFM::kFM, 0.0f, 0.0f, 1.0f},
      {sync, VOscFMSync::kMode, 0.0f, 0.0f, 1.0f},
      {sync, VOscFMSync::kAmp, 1.0f, 0.0f, 1.0f},
      {sync, VOscFMSync::kHardness, 1.0f, 0.0f, 1.0f},
      {phase, VOscPhase::kAmp, 1.0f, 0.0f, 1.0f},
      {sinCos, VOscSinCos::kAmp, 0.75f, 0.0f, 1.0f},
      {sinCos, VOscSinCos::kPitch, 0.0f, -3.0f, 3.0f},
  };
  for (const Case& c : cases) {
    VDSPPortControlIn* in = c.node->GetControlIn(c.input);
    SCOPED_TRACE(std::string(c.node->GetClassID()) + " " + in->GetName());
    EXPECT_FLOAT_EQ(in->GetValue(), c.value);
    EXPECT_FLOAT_EQ(in->GetMinimum(), c.minimum);
    EXPECT_FLOAT_EQ(in->GetMaximum(), c.maximum);
  }
  const char* fmModes[] = {"Saw", "Sqr", "Prb", "Tri", "Sin", "SawSqr", "White", "Pink"};
  VDSPPortConvert* list = fm->GetControlIn(VOscFM::kMode)->GetConverter();
  ASSERT_EQ(list, VOscFM::ConvertMode::GetShared());
  for (int32_t i = 0; i < 8; ++i) {
    EXPECT_STREQ(VOscFM::ConvertMode::GetShared()->GetItemText(i), fmModes[i]);
  }
  EXPECT_STREQ(VOscFMSync::ConvertMode::GetShared()->GetItemText(1), "Sqr");
  EXPECT_EQ(VOscFMSync::ConvertMode::GetShared()->GetItemCount(), 2);
  for (VDSPNode* node : {fm, sync, phase, sinCos}) node->Release();
}

TEST_F(Oscillators, KnobValuesSurviveAnXMLRoundTrip) {
  struct Case {
    std::function<VDSPNode*()> make;
    std::vector<std::pair<int32_t, float>> values;
  };
  const Case cases[] = {
      {[] { return new VOscFM(); },
       {{VOscFM::kMode, VOscFM::kSawSqr},
        {VOscFM::kPitch, 0.75f},
        {VOscFM::kPitchX, 1.5f},
        {VOscFM::kBeat, -2.5f},
        {VOscFM::kPwm, 0.3f},
        {VOscFM::kAmp, 0.5f},
        {VOscFM::kFM, 0.25f}}},
      {[] { return new VOscFMSync(); },
       {{VOscFMSync::kMode, VOscFMSync::kSqr}, {VOscFMSync::kHardness, 0.4f}}},
      {[] { return new VOscPhase(); }, {{VOscPhase::kPitch, -1.0f}, {VOscPhase::kPM, 0.6f}}},
      {[] { return new VOscSinCos(); }, {{VOscSinCos::kAmp, 0.25f}, {VOscSinCos::kFM, 1.0f}}},
  };
  for (const Case& c : cases) {
    VDSPNode* written = c.make();
    for (const auto& [input, value] : c.values) written->GetControlIn(input)->SetValue(value);
    const std::string xml = harness::WriteXML(written);
    VDSPNode* read = c.make();
    ASSERT_TRUE(harness::ReadXML(xml, read)) << xml;
    read->ResolveControlInTexts();  // the texts are read once the converters are known
    for (int32_t i = 0; i < written->GetControlInCount(); ++i) {
      EXPECT_NEAR(read->GetControlIn(i)->GetValue(), written->GetControlIn(i)->GetValue(), 1e-3)
          << written->GetClassID() << " " << written->GetControlIn(i)->GetName() << "\n"
          << xml;
    }
    written->Release();
    read->Release();
  }
}

// ---- A-Osc ---------------------------------------------------------------------------------

TEST_F(Oscillators, OscPitchSetsTheFrequencyFromTheReference) {
  struct Case {
    float pitch;
    float multiplier;
    float beat;
    double hz;
  };
  const Case cases[] = {
      {0.0f, 1.0f, 0.0f, 261.63},   // pitch 0: the reference
      {0.75f, 1.0f, 0.0f, 440.0},   // MIDI note 69
      {1.0f, 1.0f, 0.0f, 523.25},   // an octave up
      {-1.0f, 2.0f, 0.0f, 261.63},  // the multiplier undoes it
      {0.0f, 1.0f, 10.0f, 271.63},  // detune in Hz
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pitch);
    Driver d(new VOscFM());
    d.SetControl(VOscFM::kPitch, c.pitch);
    d.SetControl(VOscFM::kPitchX, c.multiplier);
    d.SetControl(VOscFM::kBeat, c.beat);
    d.Render(44100);
    EXPECT_NEAR(FrequencyOf(WrapTimes(d.Output(VOscFM::kSyncOut), 64)), c.hz, 0.002 * c.hz);
  }
}

TEST_F(Oscillators, OscSawPeaksAtTheCubedAmpAndIsFourSamplesLate) {
  Driver d(new VOscFM());
  d.Render(44100);
  const std::vector<float>& out = d.Output(VOscFM::kOut);
  // Amp 0.75 gives 0.421875 of the +-0.5 saw.
  EXPECT_NEAR(PeakOf(out, 64), 0.211, 0.012);
  // The first block glides up from silence and from increment 0.
  EXPECT_LT(std::fabs(out[0]), 0.5f * 0.421875f / 64.0f * 1.01f);
  // Each wrap's fall is centred 4 samples after the sample whose sync reports it.
  const std::vector<float>& sync = d.Output(VOscFM::kSyncOut);
  int32_t checked = 0;
  for (size_t i = 64; i + 8 < out.size(); ++i) {
    if (sync[i] >= 0.0f) continue;
    size_t steepest = i;
    for (size_t j = i; j < i + 8; ++j) {
      if (out[j + 1] - out[j] < out[steepest + 1] - out[steepest]) steepest = j;
    }
    // The fall of a wrap t samples before sample i is centred at i + 4 - t.
    const double centre = static_cast<double>(i) + 4.0 - (1.0 + sync[i]);
    EXPECT_NEAR(static_cast<double>(steepest) + 0.5, centre, 1.0) << i;
    ++checked;
  }
  EXPECT_GT(checked, 200);
}

TEST_F(Oscillators, OscEveryModeRendersFromSilenceWithinItsLevel) {
  const char* names[] = {"Saw", "Sqr", "Prb", "Tri", "Sin", "SawSqr", "White", "Pink"};
  for (int32_t mode = 0; mode < VOscFM::kModeCount; ++mode) {
    SCOPED_TRACE(names[mode]);
    Driver d(new VOscFM());
    d.SetControl(VOscFM::kMode, static_cast<float>(mode));
    d.SetControl(VOscFM::kAmp, 1.0f);
    d.SetControl(VOscFM::kMix, 0.5f);
    d.Render(8192);
    const std::vector<float>& out = d.Output(VOscFM::kOut);
    ASSERT_TRUE(AllFinite(out));
    EXPECT_EQ(d.Node()->GetVoiceCount(), 1);
    EXPECT_EQ(static_cast<VOscFM*>(d.Node())->GetKernelVoice(0)->GetState().mode, mode);
    // Amp 1 is full scale: about +-0.5 (band-limited overshoot and the pink sum allowed).
    // "Prb", a parabola filtered from the saw, swings from about -1/3 to 2/3 once its filter
    // has settled from its start (a few periods).
    const float peak = PeakOf(out, 2048);
    EXPECT_GT(peak, 0.2f);
    EXPECT_LT(peak, mode == VOscFM::kPrb ? 0.7f : 0.65f);
    EXPECT_LT(std::fabs(out[0]), 0.6f / 64.0f);
  }
}

TEST_F(Oscillators, NoiseAtTheHighestPitchDrawsEverySampleAsItsTicksDo) {
  // A pitch far above the rate holds the increment at its limit: each sample is a new value.
  // From the second block on the increment stands still; the block's samples must be the
  // core's own ticks, bit for bit, while "Amp" steps and glides.
  for (const int32_t mode : {VOscFM::kWhite, VOscFM::kPink}) {
    SCOPED_TRACE(mode);
    constexpr int32_t kBlock = 64;
    Driver d(new VOscFM(), kBlock);
    d.SetControl(VOscFM::kMode, static_cast<float>(mode));
    d.SetControl(VOscFM::kPitch, 10.0f);
    d.SetControl(VOscFM::kAmp, 1.0f);
    d.Render(kBlock);  // glides up from increment 0
    d.ClearOutputs();
    VOscCore reference = static_cast<VOscFM*>(d.Node())->GetKernelVoice(0)->GetState().core;
    std::vector<float> out, sync;
    float gain = 1.0f;
    for (const float amp : {1.0f, 0.5f, 0.5f, 0.0f, 0.9f}) {
      d.SetControl(VOscFM::kAmp, amp);
      d.Render(kBlock);
      const float target = amp * amp * amp;
      const float step = (target - gain) * (1.0f / kBlock);
      for (int32_t i = 0; i < kBlock; ++i) {
        gain += step;
        float y;
        const float v =
            mode == VOscFM::kPink ? reference.TickPink(0.5f, &y) : reference.TickWhite(0.5f, &y);
        out.push_back(v * gain);
        sync.push_back(y);
      }
      gain = target;
    }
    ASSERT_EQ(d.Output(VOscFM::kOut).size(), out.size());
    for (size_t i = 0; i < out.size(); ++i) {
      ASSERT_EQ(d.Output(VOscFM::kOut)[i], out[i]) << i;
      ASSERT_EQ(d.Output(VOscFM::kSyncOut)[i], sync[i]) << i;
    }
    EXPECT_GT(PeakOf(out), 0.2f);
  }
}

TEST_F(Oscillators, OscModeSelectorAndAmpCube) {
  struct Case {
    float mode;
    int32_t selected;
  };
  const Case modes[] = {{2.7f, VOscFM::kPrb},
                        {2.75f, VOscFM::kTri},
                        {-3.0f, VOscFM::kSaw},
                        {99.0f, VOscFM::kPink},
                        {NAN, VOscFM::kSaw}};
  for (const Case& c : modes) {
    Driver d(new VOscFM());
    d.SetControl(VOscFM::kMode, c.mode);
    d.Render(64);
    EXPECT_EQ(static_cast<VOscFM*>(d.Node())->GetKernelVoice(0)->GetState().mode, c.selected)
        << c.mode;
  }
  struct Gain {
    float amp;
    float peak;
  };
  const Gain gains[] = {{0.0f, 0.0f}, {-0.5f, 0.0f}, {0.5f, 0.0625f}, {1.0f, 0.5f}};
  for (const Gain& g : gains) {
    Driver d(new VOscFM());
    d.SetControl(VOscFM::kMode, VOscFM::kSin);
    d.SetControl(VOscFM::kAmp, g.amp);
    d.Render(4096);
    EXPECT_NEAR(PeakOf(d.Output(VOscFM::kOut), 64), g.peak, 0.002) << g.amp;
  }
}

TEST_F(Oscillators, OscModulationActsOnlyWhenADepthIsSetAndOneSampleLate) {
  std::vector<float> mod(4096);
  for (size_t i = 0; i < mod.size(); ++i) mod[i] = 0.5f * std::sin(0.05f * static_cast<float>(i));
  // Every run starts from one state: the first block (which resets the core to a random
  // phase) is rendered, then the state is replaced by the reference's.
  Driver reference(new VOscFM());
  reference.SetControl(VOscFM::kMode, VOscFM::kSin);
  reference.Render(64);
  const VOscFM::State start = static_cast<VOscFM*>(reference.Node())->GetKernelVoice(0)->GetState();
  auto run = [&](float pm, float fm, bool withSignal) {
    Driver d(new VOscFM());
    d.SetControl(VOscFM::kMode, VOscFM::kSin);
    d.Render(64);
    static_cast<VOscFM*>(d.Node())->GetKernelVoice(0)->GetState() = start;
    d.ClearOutputs();
    d.SetControl(VOscFM::kPM, pm);
    d.SetControl(VOscFM::kFM, fm);
    if (withSignal) d.SetSignal(0, mod);
    d.Render(2048);
    return d.Output(VOscFM::kOut);
  };
  const std::vector<float> plain = run(0.0f, 0.0f, false);
  EXPECT_EQ(run(0.0f, 0.0f, true), plain);
  const std::vector<float> pm = run(0.3f, 0.0f, true);
  EXPECT_NE(pm, plain);
  // Sample 0 uses the remembered sample (0 after a reset), so it matches the plain sine.
  EXPECT_EQ(pm[0], plain[0]);
  EXPECT_NE(run(0.0f, 0.3f, true), plain);
}

// ---- band-limiting, measured ---------------------------------------------------------------

TEST_F(Oscillators, SawAt3520HzKeepsItsAliasesFarBelowItsHarmonics) {
  Driver d(new VOscFM());
  // Pitch 0 at 3520 Hz: the reference set as a MIDI root tuned that high would set it.
  d.Context().referenceFrequency = 3520.0f;
  d.SetControl(VOscFM::kAmp, 1.0f);
  d.Render(4410 + 1024);
  // 4410 samples: 10 Hz bins, the harmonics of 3520 Hz on bins 352 k.
  const size_t n = 4410;
  const std::vector<double> power = PowerSpectrum(d.Output(VOscFM::kOut), 1024, n);
  const int guard = 4;  // the window's main lobe
  double harmonic = 0.0, other = 0.0;
  for (size_t k = guard + 1; k < power.size(); ++k) {
    const size_t nearest = (k + 176) / 352 * 352;
    const bool nearHarmonic = nearest > 0 && (k > nearest ? k - nearest : nearest - k) <= guard;
    (nearHarmonic ? harmonic : other) += power[k];
  }
  const double db = 10.0 * std::log10(other / harmonic);
  RecordProperty("non_harmonic_db", std::to_string(db));
  std::printf("saw 3520 Hz: non-harmonic energy %.1f dB below the harmonics\n", -db);
  EXPECT_LT(db, -40.0);
}

// ---- A-OscSync -----------------------------------------------------------------------------

TEST_F(Oscillators, SyncSlaveRunsFreeWithoutAMasterAndFollowsOneWithHardness) {
  {
    Driver free(new VOscFMSync());
    free.Render(44100);
    EXPECT_NEAR(FrequencyOf(WrapTimes(free.Output(VOscFMSync::kSyncOut), 64)), 261.63, 0.5);
    // Amp 1 gives half the FM oscillator's gain: +-0.25.
    EXPECT_NEAR(PeakOf(free.Output(VOscFMSync::kOut), 64), 0.25, 0.02);
  }
  // A master at 440 Hz drives a slave at 261.63 Hz.
  Driver master(new VOscFM());
  master.SetControl(VOscFM::kPitch, 0.75f);
  master.Render(44100);
  const std::vector<float>& masterSync = master.Output(VOscFM::kSyncOut);
  struct Case {
    int32_t mode;
    float hardness;
    double hz;
  };
  const Case cases[] = {
      {VOscFMSync::kSaw, 1.0f, 440.0},   // every master wrap resets the slave
      {VOscFMSync::kSaw, 0.0f, 261.63},  // never resets
      // The square is always hard-synced; its sync output marks both the master's resets
      // and its own rising edges, one of each per master period here.
      {VOscFMSync::kSqr, 0.0f, 880.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode * 10 + c.hardness);
    Driver slave(new VOscFMSync());
    slave.SetControl(VOscFMSync::kMode, static_cast<float>(c.mode));
    slave.SetControl(VOscFMSync::kHardness, c.hardness);
    slave.SetSignal(VOscFMSync::kSyncIn, masterSync);
    slave.Render(44100);
    const std::vector<double> wraps = WrapTimes(slave.Output(VOscFMSync::kSyncOut), 128);
    EXPECT_NEAR(FrequencyOf(wraps), c.hz, 0.005 * c.hz);
    ASSERT_TRUE(AllFinite(slave.Output(VOscFMSync::kOut)));
    EXPECT_LT(PeakOf(slave.Output(VOscFMSync::kOut)), 0.32f);
  }
}

// ---- A-OscPhase and A-OscSinCos ------------------------------------------------------------

TEST_F(Oscillators, PhaseOutIsTheRampOfItsPhaseAndSyncMarksEachWrap) {
  struct Case {
    float pitch;
    float increment;  // cycles per sample
  };
  const Case cases[] = {
      {0.0f, 261.63f / kRate},
      {1.0f, 523.25f / kRate},
      {-1.0f, 130.81f / kRate},
      {6.0f, 0.25f},  // held at a quarter of the rate
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pitch);
    Driver d(new VOscPhase());
    d.SetControl(VOscPhase::kPitch, c.pitch);
    d.SetControl(VOscPhase::kAmp, 0.5f);  // gain 0.125
    d.Render(4096);
    const std::vector<float>& out = d.Output(VOscPhase::kOut);
    const std::vector<float>& sync = d.Output(VOscPhase::kSyncOut);
    int32_t wraps = 0;
    for (size_t i = 65; i < out.size(); ++i) {
      const float phase = out[i] / 0.125f + 0.5f;
      ASSERT_GE(phase, -1e-4f);
      ASSERT_LT(phase, 1.0001f);
      if (sync[i] == 0.0f) {
        EXPECT_NEAR(out[i] - out[i - 1], 0.125f * c.increment, 2e-4f) << i;
      } else {
        // The part of the step taken after the wrap, as a fraction of it, minus 1.
        EXPECT_NEAR(sync[i], phase / c.increment - 1.0f, 2e-3f) << i;
        ++wraps;
      }
    }
    EXPECT_NEAR(wraps, 4031 * c.increment, 2.0);
  }
}

TEST_F(Oscillators, PhaseUnderStrongModulationStepsAtMostOneCycleAndWrapsBothWays) {
  std::vector<float> mod(8192);
  for (size_t i = 0; i < mod.size(); ++i) mod[i] = std::sin(0.013f * static_cast<float>(i));
  Driver d(new VOscPhase());
  d.SetControl(VOscPhase::kFM, 1.0f);
  d.SetControl(VOscPhase::kPM, 1.0f);
  d.SetControl(VOscPhase::kPitch, 2.0f);
  d.SetSignal(0, mod);
  d.Render(8192);
  const std::vector<float>& out = d.Output(VOscPhase::kOut);
  const std::vector<float>& sync = d.Output(VOscPhase::kSyncOut);
  ASSERT_TRUE(AllFinite(out));
  int32_t backward = 0;
  for (size_t i = 64; i < out.size(); ++i) {
    ASSERT_LE(std::fabs(out[i]), 0.5f);
    ASSERT_GE(sync[i], -1.0f);
    ASSERT_LE(sync[i], 0.0f);
    // A backward wrap: the phase jumped from near 0 to near 1.
    if (sync[i] != 0.0f && out[i] > out[i - 1]) ++backward;
  }
  EXPECT_GT(backward, 0);
}

TEST_F(Oscillators, SinCosAreAQuarterCycleApartAtTheCubedAmp) {
  std::vector<float> mod(4096);
  for (size_t i = 0; i < mod.size(); ++i) mod[i] = std::sin(0.02f * static_cast<float>(i));
  struct Case {
    float pitch;
    float pm;
    float fm;
  };
  const Case cases[] = {{0.0f, 0.0f, 0.0f}, {2.5f, 0.0f, 0.0f}, {0.0f, 0.7f, 0.4f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pitch + c.pm);
    Driver d(new VOscSinCos());
    d.SetControl(VOscSinCos::kPitch, c.pitch);
    d.SetControl(VOscSinCos::kPM, c.pm);
    d.SetControl(VOscSinCos::kFM, c.fm);
    d.SetSignal(0, mod);
    d.Render(4096);
    const std::vector<float>& s = d.Output(VOscSinCos::kSin);
    const std::vector<float>& co = d.Output(VOscSinCos::kCos);
    // Default Amp 0.75: gain 0.421875, peaks about 0.211; sin^2 + cos^2 is the gain squared.
    for (size_t i = 64; i < s.size(); ++i) {
      ASSERT_NEAR(std::hypot(s[i], co[i]), 0.5f * 0.421875f, 1e-3f) << i;
    }
  }
}

template <class Module>
VOscPhaseState& PhaseStateOf(VDSPNode* node) {
  return static_cast<Module*>(node)->GetKernelVoice(0)->GetState();
}

// A voice reset keeps the phase and the phase term where they stood and starts the increment
// and level ramps (and the remembered modulation sample) from 0: the voice then renders, bit
// for bit, what a new voice renders from that phase. A machine's rest restarts the voice at
// its start phase instead.
TEST_F(Oscillators, PhaseEnginesKeepTheirPhaseThroughAVoiceReset) {
  std::vector<float> mod(2048);
  for (size_t i = 0; i < mod.size(); ++i) mod[i] = std::sin(0.017f * static_cast<float>(i));
  const struct {
    const char* name;
    VDSPNode* (*make)();
    VOscPhaseState& (*state)(VDSPNode*);
    float pm, fm;
  } cases[] = {
      {"A-OscPhase", []() -> VDSPNode* { return new VOscPhase(); }, PhaseStateOf<VOscPhase>, 0.0f,
       0.0f},
      {"A-OscPhase modulated", []() -> VDSPNode* { return new VOscPhase(); },
       PhaseStateOf<VOscPhase>, 0.6f, 0.3f},
      {"A-OscSinCos", []() -> VDSPNode* { return new VOscSinCos(); }, PhaseStateOf<VOscSinCos>,
       0.0f, 0.0f},
      {"A-OscSinCos modulated", []() -> VDSPNode* { return new VOscSinCos(); },
       PhaseStateOf<VOscSinCos>, 0.6f, 0.3f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto setUp = [&](harness::ModuleHarness& h) {
      EXPECT_TRUE(h.SetControl("Pitch", 0.7f));
      EXPECT_TRUE(h.SetControl("PM", c.pm));
      EXPECT_TRUE(h.SetControl("FM", c.fm));
      h.SetAudioInput(0, mod);
    };
    harness::ModuleHarness reset(c.make());
    setUp(reset);
    reset.Render(1000, 64);
    VOscPhaseState& s = c.state(reset.Node());
    const float phase = s.core.m_phase;
    const float term = s.core.m_previousModulation;
    EXPECT_NE(phase, s.startPhase);
    EXPECT_NE(s.previousModulation == 0.0f, c.pm > 0.0f);  // a modulated voice remembers one
    reset.Reset();
    EXPECT_EQ(s.core.m_phase, phase);
    EXPECT_EQ(s.core.m_previousModulation, term);
    EXPECT_EQ(s.increment, 0.0f);
    EXPECT_EQ(s.amplitude, 0.0f);
    EXPECT_EQ(s.previousModulation, 0.0f);
    const harness::Rendered afterReset = reset.Render(512, 64);

    harness::ModuleHarness fresh(c.make());
    setUp(fresh);
    c.state(fresh.Node()).core.m_phase = phase;
    c.state(fresh.Node()).core.m_previousModulation = term;
    const harness::Rendered fromThePhase = fresh.Render(512, 64);
    for (int32_t k = 0; k < reset.Node()->GetAudioOutCount(); ++k) {
      EXPECT_EQ(afterReset.Audio(k), fromThePhase.Audio(k)) << "output " << k;
    }

    reset.Restart();
    EXPECT_EQ(s.core.m_phase, s.startPhase);
    EXPECT_EQ(s.core.m_previousModulation, 0.0f);
  }
}

TEST_F(Oscillators, VoicesPreparedTogetherStartAtIndependentPhases) {
  Driver d(new VOscSinCos(), 64, 8);
  std::vector<float> phases;
  for (int32_t v = 0; v < 8; ++v) {
    phases.push_back(
        static_cast<VOscSinCos*>(d.Node())->GetKernelVoice(v)->GetState().core.m_phase);
  }
  std::sort(phases.begin(), phases.end());
  EXPECT_EQ(std::unique(phases.begin(), phases.end()), phases.end());
  EXPECT_GE(phases.front(), 0.0f);
  EXPECT_LT(phases.back(), 1.0f);
}

// ---- sweeps and broken inputs --------------------------------------------------------------

struct ModuleCase {
  const char* name;
  std::function<VDSPNode*()> make;
  int32_t pitch;
  int32_t pm;
  int32_t fm;
  int32_t mode;  // -1: no mode input
  int32_t modes;
};

const ModuleCase kModules[] = {
    {"A-Osc", [] { return new VOscFM(); }, VOscFM::kPitch, VOscFM::kPM, VOscFM::kFM, VOscFM::kMode,
     VOscFM::kModeCount},
    {"A-OscSync", [] { return new VOscFMSync(); }, VOscFMSync::kPitch, VOscFMSync::kPM,
     VOscFMSync::kFM, VOscFMSync::kMode, VOscFMSync::kModeCount},
    {"A-OscPhase", [] { return new VOscPhase(); }, VOscPhase::kPitch, VOscPhase::kPM,
     VOscPhase::kFM, -1, 1},
    {"A-OscSinCos", [] { return new VOscSinCos(); }, VOscSinCos::kPitch, VOscSinCos::kPM,
     VOscSinCos::kFM, -1, 1},
};

// Every output finite and within the bound (full scale is +-0.5 plus band-limited overshoot;
// the sync outputs lie in [-1, 0]).
void ExpectSane(const Driver& d, const std::string& what, float bound) {
  const int32_t outputs = d.Node()->GetAudioOutCount();
  for (int32_t k = 0; k < outputs; ++k) {
    const std::vector<float>& out = d.Output(k);
    for (size_t i = 0; i < out.size(); ++i) {
      ASSERT_TRUE(std::isfinite(out[i])) << what << " output " << k << " sample " << i;
      ASSERT_LE(std::fabs(out[i]), bound) << what << " output " << k << " sample " << i;
    }
  }
}

// The bound of a module's outputs at "Amp" 1. "Prb" low-passes 8 x the saw with the
// increment as its coefficient, so near the top of the range it can follow the whole 8 x;
// the triangle's corner corrections overshoot when full-scale FM changes its slope from
// sample to sample (about 1.1 at worst over 20 s of such modulation).
float SweepBound(const ModuleCase& m, int32_t mode) {
  if (m.mode != VOscFM::kMode || m.modes != VOscFM::kModeCount) return 1.0f;
  return mode == VOscFM::kPrb ? 8.0f : (mode == VOscFM::kTri ? 1.5f : 1.0f);
}

TEST_F(Oscillators, PitchAndModulationSweepsStayFiniteAndBounded) {
  // A full-scale modulator that is also a master's sync signal now and then.
  std::vector<float> mod(16384);
  for (size_t i = 0; i < mod.size(); ++i) {
    mod[i] = std::sin(0.37f * static_cast<float>(i)) * (i % 3 == 0 ? 1.0f : -1.0f);
  }
  for (const ModuleCase& m : kModules) {
    for (int32_t mode = 0; mode < m.modes; ++mode) {
      for (const float depth : {0.0f, 1.0f}) {
        const std::string what = std::string(m.name) + " mode " + std::to_string(mode) + " depth " +
                                 std::to_string(depth);
        Driver d(m.make());
        if (m.mode >= 0) d.SetControl(m.mode, static_cast<float>(mode));
        d.SetControl(m.pm, depth);
        d.SetControl(m.fm, depth);
        for (int32_t k = 0; k < d.Node()->GetAudioInCount(); ++k) d.SetSignal(k, mod);
        if (m.mode == VOscFM::kMode && m.modes == VOscFM::kModeCount) {
          d.SetControl(VOscFM::kAmp, 1.0f);
          d.SetControl(VOscFM::kMix, 0.5f);
        }
        // The pitch walks its whole range and past it, one step per block.
        for (int32_t step = 0; step <= 256; ++step) {
          d.SetControl(m.pitch, -4.0f + 8.0f * static_cast<float>(step) / 256.0f);
          d.Render(64);
        }
        ExpectSane(d, what, SweepBound(m, mode));
        if (HasFatalFailure()) return;
      }
    }
  }
}

TEST_F(Oscillators, BrokenControlValuesNeverReachAPhaseOrATable) {
  const float broken[] = {NAN, INFINITY, -INFINITY, 1e30f, -1e30f};
  for (const ModuleCase& m : kModules) {
    for (int32_t mode = 0; mode < m.modes; ++mode) {
      Driver probe(m.make());
      const int32_t inputs = probe.Node()->GetControlInCount();
      for (int32_t input = 0; input < inputs; ++input) {
        for (const float value : broken) {
          const std::string what = std::string(m.name) + " mode " + std::to_string(mode) +
                                   " input " + std::to_string(input) + " = " +
                                   std::to_string(value);
          Driver d(m.make());
          if (m.mode >= 0) d.SetControl(m.mode, static_cast<float>(mode));
          d.Render(128);
          d.SetControl(input, value);
          std::vector<float> junk(256, value);
          for (int32_t k = 0; k < d.Node()->GetAudioInCount(); ++k) d.SetSignal(k, junk);
          d.Render(256);
          // An absurd "Amp" is held at a gain of 8.
          ExpectSane(d, what, 8.0f * SweepBound(m, mode));
          if (HasFatalFailure()) return;
        }
      }
    }
  }
}

TEST_F(Oscillators, NegativeFrequenciesRunTheWaveformsBackwards) {
  // A negative pitch multiplier at the top of the range: every mode runs backwards at the
  // increment's limit and stays inside its tables.
  for (int32_t mode = 0; mode < VOscFM::kModeCount; ++mode) {
    Driver d(new VOscFM());
    d.SetControl(VOscFM::kMode, static_cast<float>(mode));
    d.SetControl(VOscFM::kPitchX, -2.0f);
    d.SetControl(VOscFM::kPitch, 3.0f);
    d.SetControl(VOscFM::kAmp, 1.0f);
    d.Render(8192);
    ExpectSane(d, "mode " + std::to_string(mode), SweepBound(kModules[0], mode));
  }
  // A detune below the frequency: 261.63 - 300 Hz = -38.37 Hz. Away from its wraps the saw
  // falls by the increment each sample.
  Driver slow(new VOscFM());
  slow.SetControl(VOscFM::kBeat, -300.0f);
  slow.SetControl(VOscFM::kAmp, 1.0f);
  slow.Render(8192);
  const std::vector<float>& out = slow.Output(VOscFM::kOut);
  const std::vector<float>& sync = slow.Output(VOscFM::kSyncOut);
  const float increment = (osctest::kPitchZeroHz - 300.0f) / kRate;
  int32_t checked = 0, wraps = 0;
  for (size_t i = 128; i < out.size(); ++i) {
    bool nearWrap = false;
    for (size_t j = i - 12; j <= i; ++j) nearWrap = nearWrap || sync[j] != 0.0f;
    wraps += sync[i] != 0.0f;
    if (nearWrap) continue;
    ASSERT_NEAR(out[i] - out[i - 1], increment, 1e-5f) << i;
    ++checked;
  }
  EXPECT_GT(checked, 7000);
  EXPECT_NEAR(wraps, 38.37 * 8064 / kRate, 1.5);
}

// Two voices in the same state, one rendering 512 samples as one block and one as 512 blocks
// of 1, with steady controls: the output does not depend on how the blocks are cut.
template <class Module>
void ExpectBlockSizeIndependent(const std::vector<std::pair<int32_t, float>>& controls) {
  std::vector<float> mod(2048);
  for (size_t i = 0; i < mod.size(); ++i) mod[i] = 0.4f * std::sin(0.031f * i);
  Driver one(new Module(), 512);
  Driver many(new Module(), 512);
  for (Driver* d : {&one, &many}) {
    osctest::FixVoiceStarts<Module>(d->Node());  // the same start in every run
    for (const auto& [input, value] : controls) d->SetControl(input, value);
    for (int32_t k = 0; k < d->Node()->GetAudioInCount(); ++k) d->SetSignal(k, mod);
    d->Render(512);
    d->ClearOutputs();
  }
  static_cast<Module*>(many.Node())->GetKernelVoice(0)->GetState() =
      static_cast<Module*>(one.Node())->GetKernelVoice(0)->GetState();
  one.Render(512);
  many.Render(512, 1);
  // Rounding of the glides moves a wrap by a few ten-thousandths of a sample, which the steep
  // middle of a band-limited step turns into about 1e-4; sync outputs are compared as wrap
  // times, since such a wrap may fall on either side of a sample's edge.
  for (int32_t k = 0; k < one.Node()->GetAudioOutCount(); ++k) {
    SCOPED_TRACE(k);
    if (std::strcmp(one.Node()->GetAudioOut(k)->GetName(), "SyncOut") == 0) {
      const std::vector<double> a = WrapTimes(one.Output(k));
      const std::vector<double> b = WrapTimes(many.Output(k));
      ASSERT_EQ(a.size(), b.size());
      for (size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(a[i], b[i], 1e-2) << i;
      continue;
    }
    for (size_t i = 0; i < 512; ++i) {
      ASSERT_NEAR(one.Output(k)[i], many.Output(k)[i], 2e-3f) << i;
    }
  }
}

TEST_F(Oscillators, OutputDoesNotDependOnTheBlockLength) {
  for (int32_t mode = 0; mode < VOscFM::kModeCount; ++mode) {
    SCOPED_TRACE(mode);
    ExpectBlockSizeIndependent<VOscFM>({{VOscFM::kMode, mode}, {VOscFM::kMix, 0.4f}});
    ExpectBlockSizeIndependent<VOscFM>(
        {{VOscFM::kMode, mode}, {VOscFM::kFM, 0.2f}, {VOscFM::kPM, 0.3f}});
  }
  for (int32_t mode = 0; mode < VOscFMSync::kModeCount; ++mode) {
    ExpectBlockSizeIndependent<VOscFMSync>({{VOscFMSync::kMode, mode}});
    ExpectBlockSizeIndependent<VOscFMSync>({{VOscFMSync::kMode, mode}, {VOscFMSync::kFM, 0.3f}});
  }
  ExpectBlockSizeIndependent<VOscPhase>({{VOscPhase::kPitch, 1.0f}});
  ExpectBlockSizeIndependent<VOscPhase>({{VOscPhase::kFM, 0.2f}, {VOscPhase::kPM, 0.5f}});
  ExpectBlockSizeIndependent<VOscSinCos>({{VOscSinCos::kPitch, 2.0f}});
  ExpectBlockSizeIndependent<VOscSinCos>({{VOscSinCos::kFM, 0.2f}, {VOscSinCos::kPM, 0.5f}});
}

// In-range modulation ("ModIn" within +-1, depths within their ranges, a master's sync for
// the slave) rendered from fixed start phases and hashed bit for bit, output and sync: the
// figures were taken from the oscillators as they stood before the far-out case below was
// bounded, so a change that moves the in-range sound by a single bit shows here. The noise
// modes are left out: they draw a new seed at every start.
uint64_t HashBits(const std::vector<float>& a, const std::vector<float>& b) {
  uint64_t h = 14695981039346656037ull;
  for (const std::vector<float>* x : {&a, &b}) {
    for (const float v : *x) {
      h = (h ^ std::bit_cast<uint32_t>(v)) * 1099511628211ull;
    }
  }
  return h;
}

template <class Module>
uint64_t InRangeRenderHash(int32_t mode, float fm, float pm) {
  std::vector<float> modulator(4096);
  std::vector<float> master(4096, 0.0f);
  for (size_t i = 0; i < modulator.size(); ++i) {
    const auto t = static_cast<float>(i);
    modulator[i] = 0.8f * std::sin(0.013f * t) + 0.2f * std::sin(0.31f * t);
    if (i % 37 == 5) master[i] = -0.4f;
  }
  Driver d(new Module());
  osctest::FixVoiceStarts<Module>(d.Node());
  d.SetControl(Module::kMode, static_cast<float>(mode));
  d.SetControl(Module::kPitch, 0.5f);
  d.SetControl(Module::kFM, fm);
  d.SetControl(Module::kPM, pm);
  d.SetSignal(0, modulator);
  if (d.Node()->GetAudioInCount() > 1) d.SetSignal(1, master);
  d.Render(4096);
  return HashBits(d.Output(0), d.Output(1));
}

TEST_F(Oscillators, InRangeModulationRendersBitForBitAsBefore) {
  struct Depths {
    float fm;
    float pm;
  };
  const Depths depths[] = {{0.3f, 0.0f}, {0.0f, 0.3f}, {1.0f, 1.0f}};
  // One row per mode, one column per depth pair.
  const uint64_t kOsc[][3] = {
      {0x0916c39f896a1dc8ull, 0x7c46f4e1420d4050ull, 0x0aac22aa7b849510ull},
      {0x61cc373380ff7a6full, 0x0d67a5578e24c9e2ull, 0x65d2b3b26c6d8a75ull},
      {0x981cf100614e5716ull, 0xfc63c5f65aed51e1ull, 0x6e21ea339e26463cull},
      {0xdd907030165ecf80ull, 0x1346c34f61a8da6full, 0x94119ac82885aff2ull},
      {0xb073fd7dbbff95d0ull, 0x474741f70753f74full, 0x3161af4fa3ad1de8ull},
      {0x50b943bdb4814561ull, 0xd8253f8b5b0f1544ull, 0x2302600463b5710bull},
  };
  const uint64_t kSync[][3] = {
      {0xa4967941cd753e1full, 0x54ef6d5d0c45d330ull, 0x3d40835c4f575e76ull},
      {0x7630567a57c75cdbull, 0xf250c37b0ff5ff0cull, 0x5882c22f6ecedfdaull},
  };
  for (int32_t mode = 0; mode <= VOscFM::kSawSqr; ++mode) {
    for (size_t k = 0; k < std::size(depths); ++k) {
      EXPECT_EQ(InRangeRenderHash<VOscFM>(mode, depths[k].fm, depths[k].pm), kOsc[mode][k])
          << "A-Osc mode " << mode << " depths " << k;
    }
  }
  for (int32_t mode = 0; mode < VOscFMSync::kModeCount; ++mode) {
    for (size_t k = 0; k < std::size(depths); ++k) {
      EXPECT_EQ(InRangeRenderHash<VOscFMSync>(mode, depths[k].fm, depths[k].pm), kSync[mode][k])
          << "A-OscSync mode " << mode << " depths " << k;
    }
  }
}

// A polyphonic A-Osc renders its plain saw, pulse and triangle voices side by side (4 or 8 to
// a group of one waveform, chosen by the processor) and the others alone: every path gives each
// voice the same samples. Eleven voices at their own pitches, levels and pulse widths, some of them
// modulated or in another mode (so the groups are cut in between), pitches and widths that
// jump between blocks and one running backwards.
TEST_F(Oscillators, OscPlainVoicesRenderTheSameAloneAndSideBySide) {
  constexpr int32_t kVoices = 11;
  const std::vector<int32_t> blocks = {64, 64, 17, 1, 128, 64, 40, 64, 64, 3, 64};
  auto render = [&](int32_t width) {
    SetOscLaneWidth(width);
    harness::ModuleHarness h(new VOscFM(), {.maxBlockFrames = 128, .voices = kVoices});
    osctest::FixVoiceStarts<VOscFM>(h.Node());
    for (int32_t v = 0; v < kVoices; ++v) {
      h.SetVoiceControl(v, VOscFM::kPitch, -1.5f + 0.31f * static_cast<float>(v));
      h.SetVoiceControl(v, VOscFM::kAmp, 0.4f + 0.05f * static_cast<float>(v));
      h.SetVoiceControl(v, VOscFM::kBeat, v == 6 ? -2000.0f : 0.0f);
      h.SetVoiceControl(v, VOscFM::kFM, v == 3 ? 0.3f : 0.0f);
      const bool pulse = v == 8 || v % 3 == 1;
      const bool triangle = v == 2 || v == 5 || v == 9;
      h.SetVoiceControl(v, VOscFM::kMode,
                        pulse ? VOscFM::kSqr : (triangle ? VOscFM::kTri : VOscFM::kSaw));
      h.SetVoiceControl(v, VOscFM::kPwm, 0.1f + 0.08f * static_cast<float>(v));
    }
    std::vector<float> modulator(4096);
    for (size_t i = 0; i < modulator.size(); ++i) modulator[i] = 0.2f * std::sin(0.01f * i);
    h.SetAudioInput(0, modulator);
    std::vector<harness::Rendered> out;
    out.push_back(h.RenderBlocks(blocks));
    for (int32_t v = 0; v < kVoices; v += 2) h.SetVoiceControl(v, VOscFM::kPitch, 2.5f);
    for (int32_t v = 1; v < kVoices; v += 3) h.SetVoiceControl(v, VOscFM::kPwm, 0.95f);
    h.SetVoiceControl(0, VOscFM::kMode, VOscFM::kTri);
    out.push_back(h.RenderBlocks(blocks));
    return out;
  };
  const std::vector<harness::Rendered> alone = render(1);
  for (const int32_t width : {4, 8}) {
    const std::vector<harness::Rendered> lanes = render(width);
    SCOPED_TRACE(::testing::Message() << "width " << OscLaneWidth());
    for (size_t part = 0; part < alone.size(); ++part) {
      for (int32_t v = 0; v < kVoices; ++v) {
        for (const int32_t output : {VOscFM::kOut, VOscFM::kSyncOut}) {
          const std::vector<float>& a = alone[part].Audio(output, v);
          const std::vector<float>& b = lanes[part].Audio(output, v);
          ASSERT_EQ(a.size(), b.size());
          for (size_t i = 0; i < a.size(); ++i) {
            ASSERT_EQ(a[i], b[i]) << "part " << part << " voice " << v << " output " << output
                                  << " sample " << i;
          }
        }
      }
    }
  }
  SetOscLaneWidth(0);
}

TEST_F(Oscillators, NoModeOrModulationAllocatesWhileRendering) {
  for (const ModuleCase& m : kModules) {
    for (int32_t mode = 0; mode < m.modes; ++mode) {
      Driver d(m.make(), 64, 4);
      if (m.mode >= 0) d.SetControl(m.mode, static_cast<float>(mode));
      d.Render(256);  // the first blocks reset the cores
      const int64_t before = d.Allocations();
      for (const float depth : {0.0f, 0.5f}) {
        d.SetControl(m.pm, depth);
        d.SetControl(m.fm, depth);
        d.Render(64 * 50);
      }
      EXPECT_EQ(d.Allocations(), before) << m.name << " mode " << mode;
    }
  }
}

// The suites above build the shared tables first. Each test suite runs in a process of its
// own, so here a module meets them as a host's first instance does: only as the module itself
// builds them.
class OscillatorsOnTheirOwn : public ::testing::Test {
 protected:
  harness::SharedBuffersScope m_buffers;
};

// "ModIn" at +-1e6 (on every audio input) with "FM" at 1 asks for an increment of millions of
// cycles per sample, which the core holds at one cycle; the band-limited edges must still keep
// every waveform within its level, +-0.5 of the gain, with a fifth more for their ringing.
template <class Module>
void ExpectFarOutWithinTheLevel(int32_t mode, float gain) {
  for (const float drive : {1e6f, -1e6f}) {
    SCOPED_TRACE(::testing::Message() << "mode " << mode << " drive " << drive);
    Driver d(new Module());
    osctest::FixVoiceStarts<Module>(d.Node());
    d.SetControl(Module::kMode, static_cast<float>(mode));
    d.SetControl(Module::kAmp, 1.0f);
    d.SetControl(Module::kFM, 1.0f);
    for (int32_t k = 0; k < d.Node()->GetAudioInCount(); ++k) {
      d.SetSignal(k, std::vector<float>(2048, drive));
    }
    d.Render(2048);
    const std::vector<float>& out = d.Output(0);
    ASSERT_TRUE(AllFinite(out));
    EXPECT_LE(PeakOf(out), 0.6f * gain);
  }
}

TEST_F(OscillatorsOnTheirOwn, FarOutFrequencyModulationStaysWithinTheLevel) {
  // "Prb" is left out: its filter follows 8 x the saw when the increment nears a cycle per
  // sample, as the sweep test above allows.
  for (const int32_t mode :
       {VOscFM::kSaw, VOscFM::kSqr, VOscFM::kTri, VOscFM::kSin, VOscFM::kSawSqr}) {
    ExpectFarOutWithinTheLevel<VOscFM>(mode, 1.0f);
  }
  // The slave's gain is half the FM oscillator's.
  for (const int32_t mode : {VOscFMSync::kSaw, VOscFMSync::kSqr}) {
    ExpectFarOutWithinTheLevel<VOscFMSync>(mode, 0.5f);
  }
}

}  // namespace
}  // namespace VDSP
