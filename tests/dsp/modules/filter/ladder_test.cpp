// The ladder filter modules rendered through the module harness: the conformance suite,
// registration, the response set and its converters, the frame's figures (resonance,
// levels, cutoff limit and modulation, fade-in, denormal offsets, couplings), the morphing
// member, the SH101 member and its response curve, frequency responses against a linear
// model of each core, self-oscillation, and a soak under loud noise and full modulation.
#include "dsp/modules/filter/ladder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "dsp/core/device_curves.h"
#include "dsp/core/tables.h"
#include "dsp/engine/port_control_in.h"
#include "dsp/harness/module_conformance.h"
#include "dsp/harness/module_harness.h"
#include "dsp/modules/filter/filter_signals.h"
#include "dsp/modules/filter/lanes_check.h"
#include "dsp/modules/registry.h"

namespace VDSP::laddertest {

// The noise-protected member draws from a fixed seed per voice, so that renders of two
// harnesses agree bit for bit.
template <class Module>
void SeedVoices(harness::ModuleHarness& h) {
  auto* node = static_cast<Module*>(h.Node());
  for (int32_t v = 0; v < node->GetVoiceCount(); ++v) {
    auto& state = node->GetKernelVoice(v)->GetState();
    if constexpr (requires { state.seed; }) {
      state.seed = state.startSeed = 1000u + static_cast<uint32_t>(v);
    }
  }
}

// The cutoff and the levels glide from their reset values over a voice's first block, whose
// length therefore shapes it: block sizes are compared after two blocks rendered alike.
template <class Module>
struct FilterTraits : harness::DefaultModuleTraits {
  static constexpr int32_t kWarmUpFrames = 128;
  static constexpr int32_t kWarmUpBlockFrames = 64;
  static void Play(harness::ModuleHarness& h) { SeedVoices<Module>(h); }
  static void Idle(harness::ModuleHarness& h) { SeedVoices<Module>(h); }
  // A resonance at its end rings a full-scale square to a few times its level; beyond the
  // ranges the resonance and drive are held, so the ringing stays within twice that.
  static constexpr float kInRangeGainBound = 4.0f;
  static constexpr float kBeyondRangeGainBound = 8.0f;
};

// The members whose stages run 0.02 off centre give a decaying offset from silence.
template <class Module>
struct OffCentreTraits : FilterTraits<Module> {
  static constexpr bool kQuietWhenIdle = false;
};

}  // namespace VDSP::laddertest

#define LADDER_TRAITS(Module, Traits)                                                           \
  template <>                                                                                   \
  struct VDSP::harness::ModuleTraits<VDSP::Module> : VDSP::laddertest::Traits<VDSP::Module> {}; \
  using VDSP::Module;                                                                           \
  VELMORIN_MODULE_CONFORMANCE(Module)

LADDER_TRAITS(VFilterMoog4, FilterTraits);
LADDER_TRAITS(VFilterMoogTaurus, FilterTraits);
LADDER_TRAITS(VFilterTB303, OffCentreTraits);
LADDER_TRAITS(VFilterJuno106, FilterTraits);
LADDER_TRAITS(VFilterMoogProdigy, OffCentreTraits);
LADDER_TRAITS(VFilterMoog4Mix, FilterTraits);
LADDER_TRAITS(VFilterSH101, FilterTraits);

namespace VDSP {
namespace {

using filtertest::Amplitude;
using filtertest::Complex;
using filtertest::Constant;
using filtertest::CrossingFrequency;
using filtertest::Db;
using filtertest::kPi;
using filtertest::Noise;
using filtertest::PitchOf;
using filtertest::Sine;
using harness::ModuleHarness;
using harness::Rendered;
using laddertest::SeedVoices;

using Controls = std::initializer_list<std::pair<const char*, float>>;

// A fresh module with the given knobs, input and modulation signals, rendered in 64-frame
// blocks.
template <class Module>
Rendered RenderWith(Controls controls, std::vector<float> in, std::vector<float> mod = {},
                    float rate = 44100.0f) {
  ModuleHarness h(new Module(), {.sampleRate = rate});
  SeedVoices<Module>(h);
  for (const auto& [name, value] : controls) EXPECT_TRUE(h.SetControl(name, value)) << name;
  const auto frames = static_cast<int32_t>(in.size());
  h.SetAudioInput(0, std::move(in));
  if (!mod.empty()) h.SetAudioInput(1, std::move(mod));
  return h.Render(frames, 64);
}

template <class Module>
const ladder::State& LadderState(ModuleHarness& h, int32_t voice = 0) {
  return static_cast<Module*>(h.Node())->GetKernelVoice(voice)->GetState();
}

class LadderModules : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitSharedTables(); }
  harness::SharedBuffersScope m_buffers;
};

// ---- registration and the response set ------------------------------------------------------

TEST_F(LadderModules, EveryClassIsRegisteredUnderTheFilterCategory) {
  std::vector<std::string> registered;
  for (VClassGetter getter : FilterModuleClasses()) {
    VFoundation::VObject* object = getter()->CreateInstance();
    ASSERT_NE(object, nullptr);
    registered.push_back(static_cast<VDSPNode*>(object)->GetClassID());
    object->Release();
  }
  for (const char* id :
       {"Tevrand/Filter/A-MGFX4", "Tevrand/Filter/A-Taurus", "Tevrand/Filter/A-TB303",
        "Tevrand/Filter/A-Juno106", "Tevrand/Filter/A-Prodigy", "Tevrand/Filter/A-MGFX4Mix",
        "Tevrand/Filter/A-SH101"}) {
    EXPECT_EQ(std::count(registered.begin(), registered.end(), id), 1) << id;
  }
}

const char* const kLadderLabels[] = {"L1",   "L2",      "L3",      "L4",      "B2",        "B4",
                                     "H1",   "H2",      "H3",      "H4",      "H2L1",      "H3L1",
                                     "N2",   "N2L1",    "N2L2",    "H1N2",    "H1N2L1",    "A3",
                                     "A3L1", "N2L1Sep", "N2L2Sep", "H1N2Sep", "H1N2L1Sep", "P2"};

template <class Module>
void ExpectLadderModePort(const char* port, const char* className) {
  Module* node = new Module();
  VDSPPortControlIn* input = nullptr;
  for (int32_t i = 0; i < node->GetControlInCount(); ++i) {
    if (std::string(node->GetControlIn(i)->GetName()) == port) input = node->GetControlIn(i);
  }
  ASSERT_NE(input, nullptr) << port;
  auto* converter = static_cast<VConvertEnum*>(input->GetConverter());
  EXPECT_STREQ(converter->GetClassName(), className);
  ASSERT_EQ(converter->GetItemCount(), 24) << className;
  for (int32_t i = 0; i < 24; ++i) EXPECT_STREQ(converter->GetItemText(i), kLadderLabels[i]);
  EXPECT_EQ(input->GetMinimum(), 0.0f);
  EXPECT_EQ(input->GetMaximum(), 23.0f);
  char text[32];
  converter->ValueToText(3.0f, text, sizeof text, 0.0f);
  EXPECT_STREQ(text, "L4") << className;
  converter->ValueToText(input->GetValue(), text, sizeof text, 0.0f);
  EXPECT_STREQ(text, std::string(port) == "Mode2" ? "H4" : "L4") << className;
  node->Release();
}

TEST_F(LadderModules, EachConverterListsTheTwentyFourResponses) {
  ExpectLadderModePort<VFilterMoog4>("Mode", "VFilterMoog4::ConvertMode");
  ExpectLadderModePort<VFilterMoogTaurus>("Mode", "VFilterMoogTaurus::ConvertMode");
  ExpectLadderModePort<VFilterTB303>("Mode", "VFilterTB303::ConvertMode");
  ExpectLadderModePort<VFilterJuno106>("Mode", "VFilterJuno106::ConvertMode");
  ExpectLadderModePort<VFilterMoogProdigy>("Mode", "VFilterMoogProdigy::ConvertMode");
  ExpectLadderModePort<VFilterMoog4Mix>("Mode1", "VFilterMoog4Mix::ConvertMode");
  ExpectLadderModePort<VFilterMoog4Mix>("Mode2", "VFilterMoog4Mix::ConvertMode");
}

// The weights of a weighted sum written as "a - 3 s1 + 4 s2 - 2 s3".
std::vector<float> ParseSum(const std::string& text) {
  std::vector<float> w(5, 0.0f);
  std::istringstream in(text);
  std::string token;
  float sign = 1.0f;
  float factor = 1.0f;
  while (in >> token) {
    if (token == "+" || token == "-") {
      sign = token == "-" ? -1.0f : 1.0f;
    } else if (std::isdigit(static_cast<unsigned char>(token.back())) && token[0] != 's' &&
               token.find('s') == std::string::npos) {
      factor = std::stof(token);
    } else {
      const bool negative = token[0] == '-';
      const std::string tap = negative ? token.substr(1) : token;
      const int32_t index = tap == "a" ? 0 : std::stoi(tap.substr(1));
      w[static_cast<size_t>(index)] = (negative ? -1.0f : 1.0f) * sign * factor;
      sign = factor = 1.0f;
    }
  }
  return w;
}

TEST_F(LadderModules, EachResponseMixesItsTaps) {
  const char* const kSums[] = {"-s1",
                               "s2",
                               "-s3",
                               "s4",
                               "s2 - s1",
                               "s2 - 2 s3 + s4",
                               "a - s1",
                               "a - 2 s1 + s2",
                               "a - 3 s1 + 3 s2 - s3",
                               "a - 4 s1 + 6 s2 - 4 s3 + s4",
                               "-s1 + 2 s2 - s3",
                               "-s1 + 3 s2 - 3 s3 + s4",
                               "a - 2 s1 + 2 s2",
                               "-s1 + 2 s2 - 2 s3",
                               "s2 - 2 s3 + 2 s4",
                               "a - 3 s1 + 4 s2 - 2 s3",
                               "-s1 + 3 s2 - 4 s3 + 2 s4",
                               "a - 3 s1 + 6 s2 - 4 s3",
                               "-s1 + 3 s2 - 6 s3 + 4 s4",
                               "-4 s1 + 8 s2 - 5 s3",
                               "4 s2 - 8 s3 + 5 s4",
                               "a - 3 s1 + 7 s2 - 5 s3",
                               "-s1 + 3 s2 - 7 s3 + 5 s4",
                               "a - 2 s1 + 4 s2 - 4 s3"};
  for (int32_t mode = 0; mode < 24; ++mode) {
    float w[5] = {9, 9, 9, 9, 9};
    LadderModeMix(w, mode);
    EXPECT_EQ(std::vector<float>(w, w + 5), ParseSum(kSums[mode])) << kLadderLabels[mode];
  }
  float kept[5] = {1, 2, 3, 4, 5};
  LadderModeMix(kept, 24);
  LadderModeMix(kept, -1);
  EXPECT_EQ(std::vector<float>(kept, kept + 5), (std::vector<float>{1, 2, 3, 4, 5}));
}

TEST_F(LadderModules, ModeInputSelectsItsResponse) {
  struct Case {
    float input;
    int32_t mode;
  };
  for (const Case c : {Case{-5, 0}, Case{40, 23}, Case{4.74f, 4}, Case{4.75f, 5}, Case{4.5f, 4},
                       Case{3, 3}, Case{0, 0}, Case{22.9f, 23}}) {
    ModuleHarness h(new VFilterMoog4());
    h.SetVoiceControl(0, VFilterMoog4::kMode, c.input);
    h.Render(64, 64);
    const float* expected = kLadderModeWeights[c.mode];
    EXPECT_EQ(std::vector<float>(LadderState<VFilterMoog4>(h).weights,
                                 LadderState<VFilterMoog4>(h).weights + 5),
              std::vector<float>(expected, expected + 5))
        << c.input;
  }
}

// ---- the frame ------------------------------------------------------------------------------

TEST_F(LadderModules, ResonanceAmountPerMember) {
  struct Case {
    float res;
    float k;
  };
  auto check = [](auto* node, std::initializer_list<Case> cases) {
    using Module = std::remove_pointer_t<decltype(node)>;
    node->Release();
    for (const Case c : cases) {
      ModuleHarness h(new Module());
      h.SetVoiceControl(0, Module::kRes, c.res);
      h.Render(64, 64);
      EXPECT_NEAR(LadderState<Module>(h).k, c.k, 1e-5f) << Module::kClassID << " " << c.res;
    }
  };
  const std::initializer_list<Case> standard = {
      {0.0f, 0.0f}, {0.5f, 2.01f}, {1.2f, 4.824f}, {-1.0f, -4.02f}, {100.0f, 32.0f}};
  check(new VFilterMoog4(), standard);
  check(new VFilterMoogTaurus(), standard);
  check(new VFilterTB303(), standard);
  check(new VFilterJuno106(), standard);
  check(new VFilterMoog4Mix(), standard);
  check(new VFilterMoogProdigy(), {{1.2f, 4.896f}, {1.0f, 4.08f}, {-100.0f, -32.0f}});
}

// The levels glide from 0 after a reset in the gliding members; the Juno106 takes them at
// once, without the factors 2 and 0.5.
TEST_F(LadderModules, DriveAndOutputLevels) {
  ModuleHarness juno(new VFilterJuno106());
  juno.SetControl("Drive", 2.0f);
  juno.SetControl("OutDrive", 2.0f);
  juno.Render(64, 64);
  EXPECT_EQ(LadderState<VFilterJuno106>(juno).drive, 8.0f);
  EXPECT_EQ(LadderState<VFilterJuno106>(juno).level, 8.0f);

  ModuleHarness moog(new VFilterMoog4());
  moog.SetControl("Drive", 2.0f);
  moog.SetControl("OutDrive", 2.0f);
  moog.Render(32, 64);  // half of a 64-frame block's glide
  moog.Reset();
  moog.Render(64, 64);
  EXPECT_NEAR(LadderState<VFilterMoog4>(moog).drive, 16.0f, 1e-4f);
  EXPECT_NEAR(LadderState<VFilterMoog4>(moog).level, 4.0f, 1e-5f);

  // A fade-in over the first block: a sine through a fresh voice against the same sine once
  // the levels have settled.
  const std::vector<float> sine = Sine(64, 300.0, 44100.0, 0.1f);
  std::vector<float> in = sine;
  in.resize(64 * 100, 0.0f);
  in.insert(in.end(), sine.begin(), sine.end());
  const std::vector<float> y = RenderWith<VFilterMoog4>({{"Pitch", 3.0f}}, in).Audio(0);
  double early = 0.0;
  double steady = 0.0;
  for (size_t i = 0; i < 16; ++i) {
    early = std::max(early, std::fabs(double{y[i]}));
    steady = std::max(steady, std::fabs(double{y[64 * 100 + i]}));
  }
  EXPECT_LT(early, 0.05 * steady);
}

// A negative drive from a connected source acts as 0 in the gliding members: the input is
// shut off once the level has glided there, and the ladder rings out.
template <class Module>
void ExpectNegativeDriveSilences() {
  ModuleHarness h(new Module());
  h.SetAllVoicesControl(Module::kDrive, -1.0f);
  h.SetAudioInput(0, Noise(44100, 1.0f, 8));
  const Rendered out = h.Render(44100, 64);
  for (size_t i = 22050; i < out.Audio(0).size(); ++i) {
    ASSERT_LT(std::fabs(out.Audio(0)[i]), 1e-3f) << Module::kClassID << " " << i;
  }
}

TEST_F(LadderModules, NegativeDriveSilencesTheInput) {
  ExpectNegativeDriveSilences<VFilterMoog4>();
  ExpectNegativeDriveSilences<VFilterMoogTaurus>();
  ExpectNegativeDriveSilences<VFilterTB303>();
}

// The Juno106 raises its output by 1 + k before the output curve.
TEST_F(LadderModules, JunoOutputRisesWithTheResonance) {
  ModuleHarness h(new VFilterJuno106());
  h.SetControl("Res", 1.2f);
  h.SetControl("Mode", 2.0f);
  h.SetAudioInput(0, Noise(64 * 20, 0.3f, 3));
  h.Render(64 * 20 - 1, 64);
  const ladder::State before = LadderState<VFilterJuno106>(h);
  const float out = h.Render(1, 64).Audio(0)[0];
  const ladder::State& s = LadderState<VFilterJuno106>(h);
  EXPECT_NEAR(s.k, 4.824f, 1e-5f);
  const float v = CurveLookup(SharedDeviceCurves().PairCurveTableA, 5.824f * -s.t[3]);
  EXPECT_NEAR(out, v - before.outState, 1e-5f);
}

TEST_F(LadderModules, CutoffStopsAtAQuarterOfTheRate) {
  ModuleHarness h(new VFilterMoog4());
  h.SetControl("Pitch", 6.0f);
  h.Render(64, 64);
  EXPECT_FLOAT_EQ(LadderState<VFilterMoog4>(h).cutoff, 0.5f);
  // Every pitch above about 4.65 octaves renders alike at 44.1 kHz once the cutoff has
  // glided past a quarter of the rate.
  std::vector<float> noise(128, 0.0f);
  const std::vector<float> loud = Noise(4096, 0.5f, 4);
  noise.insert(noise.end(), loud.begin(), loud.end());
  const Rendered top = RenderWith<VFilterMoog4>({{"Pitch", 6.0f}}, noise);
  const Rendered high = RenderWith<VFilterMoog4>({{"Pitch", 4.8f}}, noise);
  const Rendered lower = RenderWith<VFilterMoog4>({{"Pitch", 4.5f}}, noise);
  double same = 0.0;
  double other = 0.0;
  for (size_t i = 128; i < noise.size(); ++i) {
    same = std::max(same, std::fabs(double{top.Audio(0)[i]} - high.Audio(0)[i]));
    other = std::max(other, std::fabs(double{top.Audio(0)[i]} - lower.Audio(0)[i]));
  }
  EXPECT_LT(same, 1e-6);
  EXPECT_GT(other, 1e-2);
}

// FM 1 with ModIn 1 multiplies the cutoff by 1 + 4 pi^2; PM with a constant ModIn only acts
// through its first difference.
TEST_F(LadderModules, FrequencyAndPhaseModulation) {
  const std::vector<float> noise = Noise(8192, 0.3f, 5);
  const float pitch = PitchOf(100.0);
  const Rendered fm =
      RenderWith<VFilterMoog4>({{"Pitch", pitch}, {"FM", 1.0f}}, noise, Constant(8192, 1.0f));
  const Rendered raised =
      RenderWith<VFilterMoog4>({{"Pitch", pitch + static_cast<float>(std::log2(40.47842))}}, noise);
  const Rendered lower =
      RenderWith<VFilterMoog4>({{"Pitch", pitch + static_cast<float>(std::log2(30.0))}}, noise);
  double far = 0.0;
  double near = 0.0;
  for (size_t i = 0; i < noise.size(); ++i) {
    near = std::max(near, std::fabs(double{fm.Audio(0)[i]} - raised.Audio(0)[i]));
    far = std::max(far, std::fabs(double{fm.Audio(0)[i]} - lower.Audio(0)[i]));
  }
  EXPECT_LT(near, 0.02);
  EXPECT_GT(far, 0.05);

  const Rendered pm =
      RenderWith<VFilterMoog4>({{"Pitch", pitch}, {"PM", 1.0f}}, noise, Constant(8192, 0.7f));
  const Rendered plain = RenderWith<VFilterMoog4>({{"Pitch", pitch}}, noise);
  for (size_t i = 6000; i < noise.size(); ++i) {
    ASSERT_NEAR(pm.Audio(0)[i], plain.Audio(0)[i], 1e-4f) << i;
  }
}

TEST_F(LadderModules, DenormalOffsetAlternatesStartingNegative) {
  ModuleHarness h(new VFilterMoog4());
  EXPECT_EQ(LadderState<VFilterMoog4>(h).denormalOffset, 1e-8f);
  for (const float expected : {-1e-8f, 1e-8f, -1e-8f}) {
    h.Render(64, 64);
    EXPECT_EQ(LadderState<VFilterMoog4>(h).denormalOffset, expected);
  }
}

// After a step at the input every member's output returns to 0 in every response.
template <class Module>
void ExpectStepDecays(const char* modePort) {
  for (int32_t mode = 0; mode < 24; ++mode) {
    const Rendered out =
        RenderWith<Module>({{modePort, static_cast<float>(mode)}}, Constant(44100 * 2, 0.2f));
    EXPECT_LT(std::fabs(out.Audio(0).back()), 2e-3f) << Module::kClassID << " mode " << mode;
  }
}

TEST_F(LadderModules, AStepAtTheInputDecaysInEveryResponse) {
  ExpectStepDecays<VFilterMoog4>("Mode");
  ExpectStepDecays<VFilterMoogTaurus>("Mode");
  ExpectStepDecays<VFilterTB303>("Mode");
  ExpectStepDecays<VFilterJuno106>("Mode");
  ExpectStepDecays<VFilterMoogProdigy>("Mode");
  ExpectStepDecays<VFilterMoog4Mix>("Mode1");
  ExpectStepDecays<VFilterSH101>("Mode");
}

// ---- the morphing member --------------------------------------------------------------------

TEST_F(LadderModules, MorphPicksAndBlendsTheTwoResponses) {
  const std::vector<float> noise = Noise(22050, 0.5f, 6);
  auto render = [&](float m1, float m2, float morph, float misDC = 0.0f) {
    return RenderWith<VFilterMoog4Mix>(
               {{"Mode1", m1}, {"Mode2", m2}, {"Morph", morph}, {"MisDC", misDC}}, noise)
        .Audio(0);
  };
  EXPECT_EQ(render(3, 9, 0), render(3, 3, 0));
  EXPECT_EQ(render(3, 9, 0), render(3, 9, 0, 1.0f));
  const std::vector<float> one = render(3, 9, 1);
  const std::vector<float> second = render(9, 9, 0);
  const std::vector<float> equalA = render(12, 12, 0);
  const std::vector<float> equalB = render(12, 12, 0.6f);
  // The 10 Hz output coupling forgets the crossfade's first milliseconds slowly.
  for (size_t i = 11025; i < noise.size(); ++i) {
    ASSERT_NEAR(one[i], second[i], 1e-4f) << i;
    ASSERT_NEAR(equalA[i], equalB[i], 1e-5f) << i;
  }
  // A negative drive inverts the input: at a low level the output nearly changes sign.
  const std::vector<float> quiet = Noise(8192, 0.005f, 7);
  const auto a = RenderWith<VFilterMoog4Mix>({{"Pitch", 2.0f}}, quiet).Audio(0);
  ModuleHarness h(new VFilterMoog4Mix());
  h.SetControl("Pitch", 2.0f);
  h.SetAllVoicesControl(VFilterMoog4Mix::kDrive, -1.0f);
  h.SetAudioInput(0, quiet);
  const auto b = h.Render(8192, 64).Audio(0);
  for (size_t i = 1024; i < quiet.size(); ++i) ASSERT_NEAR(a[i], -b[i], 2e-4f) << i;
}

// ---- the SH101 member -----------------------------------------------------------------------

TEST_F(LadderModules, Sh101CoefficientsAndLoopGain) {
  struct Case {
    float pitch, c, g, correction;
  };
  for (const Case c :
       {Case{0.0f, 0.060694f, 0.060566f, 0.99769f}, Case{6.0f, 0.79212f, 0.94469f, 0.81646f},
        Case{5.0f, 0.79212f, 0.94469f, 0.81646f}}) {
    ModuleHarness h(new VFilterSH101());
    h.SetControl("Pitch", c.pitch);
    h.Render(64, 64);
    const auto& s = static_cast<VFilterSH101*>(h.Node())->GetKernelVoice(0)->GetState();
    EXPECT_NEAR(s.freq, c.c, 2e-5f) << c.pitch;
    EXPECT_NEAR(sh101::StageGain(s.freq), c.g, 2e-5f) << c.pitch;
    EXPECT_NEAR(sh101::LoopCorrection(s.freq), c.correction, 2e-5f) << c.pitch;
  }
  for (const auto& [res, target] :
       {std::pair{0.5f, 2.015f}, {1.0f, 4.03f}, {1.2f, 4.836f}, {100.0f, 32.0f}}) {
    ModuleHarness h(new VFilterSH101());
    h.SetVoiceControl(0, VFilterSH101::kRes, res);
    h.Render(64, 64);
    EXPECT_NEAR(static_cast<VFilterSH101*>(h.Node())->GetKernelVoice(0)->GetState().feedback,
                target, 1e-4f)
        << res;
  }
  for (const auto& [mode, selected] :
       {std::pair{21.3f, 21}, {20.8f, 21}, {20.6f, 20}, {-3.0f, 0}}) {
    ModuleHarness h(new VFilterSH101());
    h.SetVoiceControl(0, VFilterSH101::kMode, mode);
    h.Render(64, 64);
    const float* w = static_cast<VFilterSH101*>(h.Node())->GetKernelVoice(0)->GetState().mixWeight;
    EXPECT_EQ(std::vector<float>(w, w + 5),
              std::vector<float>(sh101::kModeWeights[selected], sh101::kModeWeights[selected] + 5))
        << mode;
  }
}

// The idealised response, evaluated independently: four sections 1 / (1 + s / wc) and the
// loop gain from the fourth back to the input.
double CurveLevel(double hz, double cutoff, double k, const float* w) {
  const Complex g = 1.0 / (1.0 + Complex(0.0, hz / cutoff));
  const Complex n = double{w[0]} + double{w[1]} * g + double{w[2]} * g * g +
                    double{w[3]} * g * g * g + double{w[4]} * g * g * g * g;
  return Db(std::abs(n / (1.0 + k * g * g * g * g)));
}

std::vector<float> Curve(VDSPNode* node, int32_t n, int32_t row = 1) {
  VFoundation::VArray2<float> plot(2, n);
  EXPECT_TRUE(node->HasPlot());
  EXPECT_TRUE(node->RenderPlot(&plot));
  std::vector<float> values;
  for (int32_t i = 0; i < n; ++i) values.push_back(plot(row, i));
  return values;
}

TEST_F(LadderModules, Sh101ResponseCurve) {
  ModuleHarness h(new VFilterSH101());
  h.SetControl("Res", 0.0f);
  h.SetControl("Pitch", 0.0f);
  // L4 at Res 0: 0 dB at 20 Hz, and the points of N = 4 at 20, 112.5, 632.5 and 3557 Hz.
  EXPECT_EQ(Curve(h.Node(), 4, 0), (std::vector<float>{0.0f, 0.25f, 0.5f, 0.75f}));
  const std::vector<float> y = Curve(h.Node(), 4);
  EXPECT_NEAR(y[0], 2.0f / 3.0f, 1e-3f);
  const double hz[] = {20.0, 112.468, 632.456, 3556.56};
  for (int32_t i = 0; i < 4; ++i) {
    const double level = CurveLevel(hz[i], 440.0, 0.0, sh101::kModeWeights[1]);
    EXPECT_NEAR(y[static_cast<size_t>(i)], (std::max(level, -100.0) + 80.0) / 120.0, 1e-4) << i;
  }
  // -12 dB at the corner.
  const float weights[5] = {0, 0, 0, 0, 1};
  const VFoundation::VComplex corner = VFilterSH101::ResponseAt(
      {0.0, 2.0 * kPi * 440.0}, static_cast<float>(2.0 * kPi * 440.0), 0.0f, weights);
  EXPECT_NEAR(Db(std::hypot(corner.real, corner.imag)), -12.04, 0.01);
  // P2 is flat at 0 dB.
  h.SetControl("Mode", 6.0f);
  for (float v : Curve(h.Node(), 128)) EXPECT_NEAR(v, 2.0f / 3.0f, 1e-5f);
  // Mode 20.6 draws mode 21 (its processing still uses 20).
  h.SetControl("Mode", 20.6f);
  const std::vector<float> rounded = Curve(h.Node(), 64);
  h.SetControl("Mode", 21.0f);
  EXPECT_EQ(rounded, Curve(h.Node(), 64));
  // Full resonance: every point stays within the scale.
  h.SetControl("Mode", 1.0f);
  h.SetControl("Res", 1.2f);
  for (float v : Curve(h.Node(), 256)) {
    EXPECT_GE(v, -1.0f / 6.0f);
    EXPECT_LE(v, 7.0f / 6.0f);
  }
}

// The loop term vanishes at the corner with k = 4: the level is not a number, drawn at the
// top of the scale; an index of the latest voice that names no voice reads voice 0, and a
// node without voices reads its knobs.
TEST_F(LadderModules, Sh101CurveHandlesSingularAndMissingInputs) {
  const float weights[5] = {0, 0, 0, 0, 1};
  const float wc = 1024.0f;  // 1 / wc is exact, so the loop term is exactly 0
  const VFoundation::VComplex h =
      VFilterSH101::ResponseAt({0.0, static_cast<double>(wc)}, wc, 4.0f, weights);
  EXPECT_FALSE(std::isfinite(h.real) && std::isfinite(h.imag));
  EXPECT_FLOAT_EQ(sh101::DisplayLevel(NAN), 7.0f / 6.0f);
  EXPECT_FLOAT_EQ(sh101::DisplayLevel(INFINITY), 7.0f / 6.0f);
  EXPECT_FLOAT_EQ(sh101::DisplayLevel(-INFINITY), -1.0f / 6.0f);

  auto* bare = new VFilterSH101();
  bare->GetControlIn(VFilterSH101::kMode)->SetValue(6.0f);  // P2 at Res 0: flat
  bare->GetControlIn(VFilterSH101::kRes)->SetValue(0.0f);
  for (float v : Curve(bare, 16)) EXPECT_NEAR(v, 2.0f / 3.0f, 1e-5f);
  bare->Release();

  ModuleHarness voices(new VFilterSH101(), {.voices = 2});
  voices.SetControl("Res", 0.0f);
  voices.SetVoiceControl(0, VFilterSH101::kMode, 6.0f);
  voices.SetVoiceControl(1, VFilterSH101::kMode, 1.0f);
  voices.Render(64, 64);  // binds each voice's own values
  voices.Context()->lastVoice = 1;
  const std::vector<float> second = Curve(voices.Node(), 32);
  EXPECT_LT(second.back(), 0.0f);
  for (const int32_t index : {-1, 2, 1000}) {
    voices.Context()->lastVoice = index;
    for (float v : Curve(voices.Node(), 32)) EXPECT_NEAR(v, 2.0f / 3.0f, 1e-5f) << index;
  }
  // A control that is not finite reads as 0.
  voices.Context()->lastVoice = 0;
  voices.SetVoiceControl(0, VFilterSH101::kPitch, NAN);
  voices.SetVoiceControl(0, VFilterSH101::kRes, INFINITY);
  for (float v : Curve(voices.Node(), 32)) EXPECT_TRUE(std::isfinite(v));
}

// ---- responses ------------------------------------------------------------------------------

// The gain for a sine at -40 dBFS (amplitude 0.01) after it has settled.
template <class Module>
double SmallSignalGain(Controls controls, double hz, double rate) {
  const int32_t settle = static_cast<int32_t>(rate / 8);
  const int32_t frames = settle + static_cast<int32_t>(rate / 8);
  const Rendered out =
      RenderWith<Module>(controls, Sine(frames, hz, rate, 0.01f), {}, static_cast<float>(rate));
  return Amplitude(out.Audio(0), static_cast<size_t>(settle), hz, rate) / 0.01;
}

// The 10 Hz coupling of input and output, one of them.
Complex Coupling(double hz, double rate) {
  const Complex z1 = std::polar(1.0, -2.0 * kPi * hz / rate);
  const double c10 = ladder::OnePoleShare(62.831856, static_cast<float>(1.0 / rate));
  return (1.0 - z1) / (1.0 - (1.0 - c10) * z1);
}

// The taps' levels, with the couplings of input and output taken out.
TEST_F(LadderModules, Moog4CornerFigures) {
  for (const double rate : {44100.0, 96000.0}) {
    for (const double cutoff : {50.0, 500.0, 5000.0, rate / 5}) {
      const float pitch = PitchOf(cutoff);
      auto gain = [&](float mode, double hz) {
        return Db(SmallSignalGain<VFilterMoog4>({{"Pitch", pitch}, {"Res", 0.0f}, {"Mode", mode}},
                                                hz, rate) /
                  std::norm(Coupling(hz, rate)));
      };
      EXPECT_GT(gain(0, cutoff * 0.92), -3.0) << rate << " " << cutoff;
      EXPECT_LT(gain(0, cutoff * 1.08), -3.0) << rate << " " << cutoff;
      EXPECT_NEAR(gain(3, cutoff), -12.0, 2.0) << rate << " " << cutoff;
      EXPECT_NEAR(Db(SmallSignalGain<VFilterSH101>(
                      {{"Pitch", pitch}, {"Res", 0.0f}, {"Mode", 1.0f}}, cutoff, rate)),
                  -12.0, 2.0)
          << "SH101 " << rate << " " << cutoff;
    }
  }
}

// The dominant frequency of y[start..] near `around` (within +-20 %).
double PeakFrequency(const std::vector<float>& y, size_t start, double around, double rate) {
  double best = around;
  double bestAmplitude = -1.0;
  for (double ratio = 0.8; ratio <= 1.2; ratio += 0.001) {
    const double a = Amplitude(y, start, around * ratio, rate);
    if (a > bestAmplitude) {
      bestAmplitude = a;
      best = around * ratio;
    }
  }
  return best;
}

TEST_F(LadderModules, Moog4ResonantPeakLiesAtTheCutoff) {
  for (const double rate : {44100.0, 96000.0}) {
    for (const double cutoff : {50.0, 500.0, 2000.0, rate / 10}) {
      std::vector<float> in(static_cast<size_t>(rate / 2), 0.0f);
      in[64 * 4] = 0.01f;
      const Rendered out = RenderWith<VFilterMoog4>({{"Pitch", PitchOf(cutoff)}, {"Res", 1.0f}}, in,
                                                    {}, static_cast<float>(rate));
      EXPECT_NEAR(PeakFrequency(out.Audio(0), 64 * 4, cutoff, rate) / cutoff, 1.0, 0.03)
          << rate << " " << cutoff;
    }
  }
}

// ---- each core against its linear model ----------------------------------------------------

// The slope of a device curve over the two table cells around x.
double Slope(const float* table, double x) {
  const double h = 1.0 / 32.0;
  return (CurveLookup(table, static_cast<float>(x + h)) -
          CurveLookup(table, static_cast<float>(x - h))) /
         (2.0 * h);
}

// The argument at which an increasing curve reads y.
double Inverse(const float* table, double y) {
  double lo = -31.0;
  double hi = 31.0;
  for (int i = 0; i < 80; ++i) {
    const double mid = 0.5 * (lo + hi);
    (CurveLookup(table, static_cast<float>(mid)) < y ? lo : hi) = mid;
  }
  return 0.5 * (lo + hi);
}

// A linearised core at Res 0: the input gain, the slope of the input tap and of each stage's
// output curve at the operating point, and the output slope; the "L4" response.
struct Linear {
  double drive = 2.0;
  double level = 0.5;
  double tap = 1.0;
  double stage[4] = {1, 1, 1, 1};
  double out = 1.0;
  bool integratorTap = false;  // the morphing member mixes the last integrator
};

template <class Module>
Linear LinearOf() {
  const DeviceCurveTables& t = SharedDeviceCurves();
  Linear m;
  m.tap = Slope(t.PairCurveTableA, 0.0);
  m.out = Slope(t.PairCurveTableA, 0.0);
  for (double& s : m.stage) s = Slope(t.PairCurveTableA, 0.0);
  if constexpr (std::is_same_v<Module, VFilterMoogTaurus>) {
    for (int i = 0; i < 3; ++i) m.stage[i] = Slope(t.PairCurveTableB, 0.0);
  } else if constexpr (std::is_same_v<Module, VFilterJuno106>) {
    m.drive = m.level = 1.0;
    m.tap = 1.0;  // u (1 + 0.01 u) at u near 0
    for (double& s : m.stage)
      s = Slope(t.PairCurveTableB, 0.0) * Slope(t.TripleDiodeClipTable, 0.0);
  } else if constexpr (std::is_same_v<Module, VFilterMoog4Mix>) {
    m.drive = m.level = 1.0;
    m.integratorTap = true;
  } else if constexpr (std::is_same_v<Module, VFilterTB303>) {
    // Every tap settles on t0 = pairA(0.02): each stage's integrator sits where its curve
    // gives that value.
    const double t0 = CurveLookup(t.PairCurveTableA, 0.02f);
    m.tap = Slope(t.PairCurveTableA, 0.02);
    for (int i = 0; i < 3; ++i) m.stage[i] = Slope(t.DiodeClipTable, Inverse(t.DiodeClipTable, t0));
    const double inner = Inverse(t.TripleDiodeClipTable, t0);
    m.stage[3] = Slope(t.TripleDiodeClipTable, inner) *
                 Slope(t.PairCurveTableA, Inverse(t.PairCurveTableA, inner));
    m.out = Slope(t.PairCurveTableA, 0.5 * t0);
  } else if constexpr (std::is_same_v<Module, VFilterMoogProdigy>) {
    const double t0 = CurveLookup(t.PairCurveTableA, 0.02f);
    m.tap = Slope(t.PairCurveTableA, 0.02);
    for (int i = 0; i < 3; ++i)
      m.stage[i] = Slope(t.PairCurveTableB, Inverse(t.PairCurveTableB, t0));
    m.stage[3] = Slope(t.PairCurveTableA, Inverse(t.PairCurveTableA, t0));
    m.out = Slope(t.PairCurveTableA, 0.5 * t0 + 0.02);
  }
  return m;
}

double LinearGain(const Linear& m, float pitch, double hz, double rate) {
  const auto fs = static_cast<float>(rate);
  const float w = ladder::LimitCutoff(0.5f * std::min(2.0f / fs * 440.0f * FastPow2(pitch), 1.0f));
  const double g = ladder::IntegrationGain(ladder::OnePoleCoefficient(w));
  const Complex z1 = std::polar(1.0, -2.0 * kPi * hz / rate);
  const Complex coupling = Coupling(hz, rate);
  Complex h = m.drive * coupling * m.tap;
  for (int n = 0; n < 4; ++n) {
    const double a = m.stage[n];
    h *= a * g * (0.74 + 0.26 * z1) / ((1.0 - z1) + a * g * z1);
  }
  if (m.integratorTap) h /= m.stage[3];
  return std::abs(h * m.level * m.out * coupling);
}

template <class Module>
void ExpectMatchesLinearModel() {
  const Linear model = LinearOf<Module>();
  for (const double rate : {44100.0, 96000.0}) {
    for (const double cutoff : {300.0, 3000.0}) {
      const float pitch = PitchOf(cutoff);
      for (const double hz : {40.0, 120.0, 400.0, 1000.0, 2500.0, 6000.0, 12000.0, 20000.0}) {
        const double measured =
            SmallSignalGain<Module>({{"Pitch", pitch}, {"Res", 0.0f}}, hz, rate);
        const double expected = LinearGain(model, pitch, hz, rate);
        if (Db(expected) < -100.0) continue;  // below what a float render resolves
        EXPECT_NEAR(Db(measured), Db(expected), 1.0)
            << Module::kClassID << " " << rate << " Hz, cutoff " << cutoff << ", at " << hz;
      }
    }
  }
}

TEST_F(LadderModules, EachMemberMatchesItsLinearisedCore) {
  ExpectMatchesLinearModel<VFilterMoog4>();
  ExpectMatchesLinearModel<VFilterMoogTaurus>();
  ExpectMatchesLinearModel<VFilterTB303>();
  ExpectMatchesLinearModel<VFilterJuno106>();
  ExpectMatchesLinearModel<VFilterMoogProdigy>();
  ExpectMatchesLinearModel<VFilterMoog4Mix>();
}

// ---- self-oscillation, soak and silence -----------------------------------------------------

// One impulse into full resonance: the ring goes on after a second, bounded by the output
// curve. It settles where the saturation's falling gain balances the loop gain, which lowers
// its frequency by an amount of each core's own: its ratio to the set cutoff lies in
// [lowest, highest].
template <class Module>
void ExpectRingsOn(double lowest, double highest,
                   std::initializer_list<double> cutoffs = {110.0, 440.0, 1760.0, 4410.0}) {
  for (const double cutoff : cutoffs) {
    std::vector<float> in(88200, 0.0f);
    in[64 * 4] = 1.0f;
    const Rendered out = RenderWith<Module>({{"Pitch", PitchOf(cutoff)}, {"Res", 1.2f}}, in);
    const auto& y = out.Audio(0);
    const double ratio = CrossingFrequency(y, 44100, 44100.0) / cutoff;
    EXPECT_GE(ratio, lowest) << Module::kClassID << " " << cutoff;
    EXPECT_LE(ratio, highest) << Module::kClassID << " " << cutoff;
    double peak = 0.0;
    for (size_t i = 44100; i < y.size(); ++i) peak = std::max(peak, std::fabs(double{y[i]}));
    EXPECT_GT(peak, 0.05) << Module::kClassID << " " << cutoff;
    EXPECT_LE(peak, 3.4) << Module::kClassID << " " << cutoff;
  }
}

TEST_F(LadderModules, FullResonanceRingsOnNearTheCutoff) {
  ExpectRingsOn<VFilterMoog4>(0.95, 0.98);
  ExpectRingsOn<VFilterMoog4Mix>(0.95, 0.98);
  ExpectRingsOn<VFilterMoogTaurus>(0.95, 1.03);
  ExpectRingsOn<VFilterTB303>(0.81, 0.87);
  ExpectRingsOn<VFilterJuno106>(0.97, 1.02);
  ExpectRingsOn<VFilterSH101>(0.97, 1.02);
  // Below about 65 Hz the Prodigy's feedback shelf halves the loop gain, so a low cutoff
  // (110 Hz) decays instead.
  ExpectRingsOn<VFilterMoogProdigy>(0.95, 1.02, {440.0, 1760.0, 4410.0});
}

// +20 dB noise, full resonance, both pitch ends and full modulation by full-scale noise.
template <class Module>
void Soak() {
  for (const float pitch : {-6.0f, 6.0f}) {
    for (const float mode : {0.0f, 3.0f, 5.0f, 9.0f, 17.0f, 21.0f, 23.0f}) {
      ModuleHarness h(new Module());
      SeedVoices<Module>(h);
      h.SetControl("Pitch", pitch);
      h.SetControl("Res", 1.2f);
      h.SetControl("Mode", mode);
      h.SetControl("Mode1", mode);
      h.SetControl("PM", 1.0f);
      h.SetControl("FM", 1.0f);
      h.SetControl("Drive", 2.0f);
      h.SetControl("OutDrive", 2.0f);
      h.SetAudioInput(0, Noise(22050, 10.0f, 10));
      h.SetAudioInput(1, Noise(22050, 1.0f, 11));
      const Rendered out = h.Render(22050, 64);
      for (float v : out.Audio(0)) {
        ASSERT_TRUE(std::isfinite(v)) << Module::kClassID << " " << pitch << " mode " << mode;
        ASSERT_LE(std::fabs(v), 6.7f) << Module::kClassID << " " << pitch << " mode " << mode;
      }
    }
  }
}

TEST_F(LadderModules, LoudNoiseAndFullModulationStayBounded) {
  Soak<VFilterMoog4>();
  Soak<VFilterMoogTaurus>();
  Soak<VFilterTB303>();
  Soak<VFilterJuno106>();
  Soak<VFilterMoogProdigy>();
  Soak<VFilterMoog4Mix>();
  Soak<VFilterSH101>();
}

bool Settled(float x) { return x == 0.0f || std::fabs(x) >= 1e-30f; }

template <class Module>
void ExpectNoSubnormalsAfterSilence() {
  constexpr int32_t kLoud = 22050;
  constexpr int32_t kSilence = 441000;  // 10 s
  ModuleHarness h(new Module(), {.flushDenormals = false});
  SeedVoices<Module>(h);
  h.SetControl("Res", 1.0f);
  std::vector<float> in = Noise(kLoud, 3.0f, 12);
  in.resize(kLoud + kSilence, 0.0f);
  h.SetAudioInput(0, std::move(in));
  const Rendered out = h.Render(kLoud + kSilence, 64);
  for (size_t i = kLoud; i < out.Audio(0).size(); ++i) {
    ASSERT_TRUE(Settled(out.Audio(0)[i])) << Module::kClassID << " " << i;
  }
  const auto& s = static_cast<Module*>(h.Node())->GetKernelVoice(0)->GetState();
  std::vector<float> fields;
  if constexpr (std::is_same_v<Module, VFilterSH101>) {
    fields = {s.feedback, s.inputDC,  s.dcState,  s.ladderNode, s.stage[1],
              s.stage[2], s.stage[3], s.stage[4], s.freq};
  } else {
    fields = {s.inState, s.outState, s.fbState, s.u,    s.s[1], s.s[2], s.s[3],
              s.s[4],    s.t[0],     s.t[1],    s.t[2], s.t[3], s.t[4], s.morphSmoothed};
  }
  for (size_t i = 0; i < fields.size(); ++i) {
    EXPECT_TRUE(Settled(fields[i])) << Module::kClassID << " " << i << ": " << fields[i];
  }
}

TEST_F(LadderModules, SilenceAfterLoudInputLeavesNoSubnormals) {
  ExpectNoSubnormalsAfterSilence<VFilterMoog4>();
  ExpectNoSubnormalsAfterSilence<VFilterMoogTaurus>();
  ExpectNoSubnormalsAfterSilence<VFilterTB303>();
  ExpectNoSubnormalsAfterSilence<VFilterJuno106>();
  ExpectNoSubnormalsAfterSilence<VFilterMoogProdigy>();
  ExpectNoSubnormalsAfterSilence<VFilterMoog4Mix>();
  ExpectNoSubnormalsAfterSilence<VFilterSH101>();
}

// The noise-protected member: each voice has a seed of its own, and silence in gives only
// the tiny noise and the offsets, which the output coupling removes.
TEST_F(LadderModules, ProdigyVoicesDrawTheirOwnNoise) {
  ModuleHarness h(new VFilterMoogProdigy(), {.voices = 2});
  EXPECT_NE(LadderState<VFilterMoogProdigy>(h, 0).seed, LadderState<VFilterMoogProdigy>(h, 1).seed);
  const Rendered out = h.Render(44100 * 2, 64);
  const float last = out.Audio(0).back();
  EXPECT_LT(std::fabs(last), 1e-4f);
}

// ---- voices side by side --------------------------------------------------------------------

// Seven voices of a polyphonic node, each with its own input, modulation, pitch, resonance,
// levels, responses and morph (so that voices of both paths are grouped apart and groups are
// full or partly filled), against each voice rendered alone by a monophonic node, which runs
// the one-voice loop: the same bits.
template <class Module>
void ExpectGroupedVoicesMatchVoicesAlone(int32_t modes) {
  constexpr int32_t kVoices = 7;
  auto knob = [&](const std::string& name, int32_t v, float fallback) {
    const auto f = static_cast<float>(v);
    if (name == "Pitch") return -3.0f + 1.1f * f;
    if (name == "Res") return 1.2f * f / (kVoices - 1);
    if (name == "Drive" || name == "OutDrive") return 0.6f + 0.2f * f;
    if (name == "Mode" || name == "Mode1") return static_cast<float>((3 * v + 1) % modes);
    if (name == "Mode2") return static_cast<float>((5 * v + 2) % modes);
    if (name == "Morph") return f / kVoices;
    if (name == "PM") return v % 3 == 0 ? 0.3f : 0.0f;
    if (name == "FM") return v % 2 == 0 ? 0.2f : 0.0f;
    return fallback;
  };
  auto bind = [&](ModuleHarness& h, int32_t voice, int32_t source) {
    auto* node = h.Node();
    for (int32_t i = 0; i < node->GetControlInCount(); ++i) {
      VDSPPortControlIn* input = node->GetControlIn(i);
      h.SetVoiceControl(voice, i, knob(input->GetName(), source, input->GetValue()));
    }
    for (int32_t i = 0; i < node->GetAudioInCount(); ++i) {
      h.SetVoiceAudioInput(
          voice, i, Noise(1024, i == 0 ? 2.0f : 1.0f, static_cast<uint32_t>(60 + source * 4 + i)));
    }
  };
  ModuleHarness together(new Module(), {.voices = kVoices});
  for (int32_t v = 0; v < kVoices; ++v) bind(together, v, v);
  SeedVoices<Module>(together);
  const Rendered grouped = together.Render(1024, 64);
  for (int32_t v = 0; v < kVoices; ++v) {
    auto* node = new Module();
    node->SetPoly(false);
    ModuleHarness alone(node);
    bind(alone, 0, v);
    auto& state = static_cast<Module*>(alone.Node())->GetKernelVoice(0)->GetState();
    if constexpr (requires { state.seed; }) {
      state.seed = state.startSeed = 1000u + static_cast<uint32_t>(v);
    }
    const std::vector<float> single = alone.Render(1024, 64).Audio(0);
    const std::vector<float>& a = grouped.audio[0][static_cast<size_t>(v)];
    ASSERT_EQ(a.size(), single.size());
    for (size_t i = 0; i < a.size(); ++i) {
      uint32_t bitsA = 0;
      uint32_t bitsB = 0;
      std::memcpy(&bitsA, &a[i], sizeof(bitsA));
      std::memcpy(&bitsB, &single[i], sizeof(bitsB));
      ASSERT_EQ(bitsA, bitsB) << Module::kClassID << " voice " << v << " frame " << i << ": "
                              << a[i] << " against " << single[i];
    }
  }
}

// A run of few voices takes the narrow forms (one voice on floats, up to four in a group of 4)
// with the bits of one widest group, on the plain and the modulated path.
TEST_F(LadderModules, NarrowRunsRenderAsWideRuns) {
  filtertest::ExpectNarrowRunsMatchWideRuns<VFilterMoog4>(1.2f, 24);
  filtertest::ExpectNarrowRunsMatchWideRuns<VFilterMoogTaurus>(1.2f, 24);
  filtertest::ExpectNarrowRunsMatchWideRuns<VFilterTB303>(1.2f, 24);
  filtertest::ExpectNarrowRunsMatchWideRuns<VFilterJuno106>(1.2f, 24);
  filtertest::ExpectNarrowRunsMatchWideRuns<VFilterMoogProdigy>(1.2f, 24);
  filtertest::ExpectNarrowRunsMatchWideRuns<VFilterMoog4Mix>(1.2f, 1);
  filtertest::ExpectNarrowRunsMatchWideRuns<VFilterSH101>(1.2f, 22);
}

TEST_F(LadderModules, GroupedVoicesRenderAsVoicesAlone) {
  ExpectGroupedVoicesMatchVoicesAlone<VFilterMoog4>(24);
  ExpectGroupedVoicesMatchVoicesAlone<VFilterMoogTaurus>(24);
  ExpectGroupedVoicesMatchVoicesAlone<VFilterTB303>(24);
  ExpectGroupedVoicesMatchVoicesAlone<VFilterJuno106>(24);
  ExpectGroupedVoicesMatchVoicesAlone<VFilterMoogProdigy>(24);
  ExpectGroupedVoicesMatchVoicesAlone<VFilterMoog4Mix>(24);
  ExpectGroupedVoicesMatchVoicesAlone<VFilterSH101>(22);
}

}  // namespace
}  // namespace VDSP
