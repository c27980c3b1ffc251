#include "dsp/modules/fx/bus_compressors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "dsp/core/fast_math.h"
#include "dsp/harness/module_conformance.h"
#include "dsp/harness/module_harness.h"
#include "foundation/core/types.h"

namespace VDSP::harness {

// +30 dB of input gain and up to +18.6 dB of make-up (A-SSLMixbusS), +30 dB of input gain
// into the FET node (A-Urei1176S); the knobs are held in their ranges.
// "Comp" is the deepest reduction of each block, so it depends on where blocks end.
template <>
struct ModuleTraits<VCompressorSSLMixbusS> : ProcessingModuleTraits {
  static constexpr bool kControlOutBlockInvariant = false;
  static constexpr float kInRangeGainBound = 300.0f;
  static constexpr float kBeyondRangeGainBound = 300.0f;
  static constexpr const char* kResetKeepsSound = "a voice reset leaves the SSL core running";
};
// The FET node model is made for signals near full scale; inputs of +-1e6 leave its
// transistor law, so only finite output is required there.
template <>
struct ModuleTraits<VCompressorUrei1176S> : ProcessingModuleTraits {
  static constexpr bool kControlOutBlockInvariant = false;
  // At most +30 dB in, an output level of at most 0 dB, and a reduction that only lowers.
  static constexpr float kInRangeGainBound = 31.7f;
  static constexpr const char* kResetKeepsSound = "a voice reset leaves the FET core running";
};

}  // namespace VDSP::harness

namespace VDSP {
namespace {

VELMORIN_MODULE_CONFORMANCE(VCompressorSSLMixbusS);
VELMORIN_MODULE_CONFORMANCE(VCompressorUrei1176S);

constexpr int32_t kBlock = 64;
constexpr int32_t kFrames = 8192;

std::vector<float> Noise(uint32_t seed, float scale) {
  std::vector<float> signal = harness::TestSignal(kFrames, seed);
  for (float& x : signal) x *= scale;
  return signal;
}

struct Inputs {
  std::vector<float> in1 = Noise(1, 0.8f);
  std::vector<float> in2 = Noise(2, 0.8f);
  std::vector<float> side1 = Noise(3, 0.05f);
  std::vector<float> side2 = Noise(4, 0.05f);
};

harness::Rendered RenderModule(VDSPNode* node,
                               const std::vector<std::pair<const char*, float>>& knobs,
                               const Inputs& inputs) {
  harness::ModuleHarness h(node);
  for (const auto& [name, value] : knobs) EXPECT_TRUE(h.SetControl(name, value)) << name;
  h.SetAudioInput(0, inputs.in1);
  h.SetAudioInput(1, inputs.in2);
  h.SetAudioInput(2, inputs.side1);
  h.SetAudioInput(3, inputs.side2);
  return h.Render(kFrames, kBlock);
}

// The same blocks through a core set up by hand: what the module must hand the core.
template <class Core>
std::vector<float> RenderCore(const std::function<void(Core&)>& setUp, const Inputs& inputs,
                              bool external) {
  Core core;
  core.SetSampleRate(44100.0f);
  std::vector<float> out1(kFrames), out2(kFrames);
  for (int32_t start = 0; start < kFrames; start += kBlock) {
    setUp(core);
    const std::vector<float>& s1 = external ? inputs.side1 : inputs.in1;
    const std::vector<float>& s2 = external ? inputs.side2 : inputs.in2;
    core.ProcessStereo(s1.data() + start, s2.data() + start, inputs.in1.data() + start,
                       inputs.in2.data() + start, out1.data() + start, out2.data() + start, kBlock);
  }
  return out1;
}

// A voice reset leaves either core as it is: with the input repeating every 2048 frames (so
// the harness's rewind at the reset changes nothing), a compressor driven hard renders after
// the reset, bit for bit, what it renders without one. (A machine's rest restarts the core as
// a new voice has it: the conformance suite's restart check.)
TEST(BusCompressors, AVoiceResetLeavesTheCoreRunning) {
  std::vector<float> loop = Noise(5, 0.9f);
  loop.resize(2048);
  std::vector<float> repeated = loop;
  repeated.insert(repeated.end(), loop.begin(), loop.end());
  const struct {
    const char* name;
    VDSPNode* (*make)();
    std::vector<std::pair<const char*, float>> knobs;
  } cases[] = {
      {"A-Urei1176S",
       []() -> VDSPNode* { return new VCompressorUrei1176S(); },
       {{"Input", 1.0f}, {"Release", 0.8f}}},
      // The slowest fixed release, 1.2 s: the reduction is still deep when the reset comes.
      {"A-SSLMixbusS",
       []() -> VDSPNode* { return new VCompressorSSLMixbusS(); },
       {{"Input", 1.0f}, {"Threshold", 0.0f}, {"Release", 3.0f}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto render = [&](void (harness::ModuleHarness::*reset)()) {
      harness::ModuleHarness h(c.make());
      for (const auto& [name, value] : c.knobs) EXPECT_TRUE(h.SetControl(name, value)) << name;
      for (int32_t input = 0; input < 4; ++input) h.SetAudioInput(input, repeated);
      harness::Rendered first = h.Render(2048, kBlock);
      if (reset != nullptr) (h.*reset)();
      const harness::Rendered second = h.Render(2048, kBlock);
      EXPECT_GT(first.LastControl(0), 0.0f);  // the compressor reduces the gain
      return std::pair{second.Audio(0), second.LastControl(0)};
    };
    const auto through = render(nullptr);
    const auto reset = render(&harness::ModuleHarness::Reset);
    EXPECT_EQ(reset.first, through.first);
    EXPECT_EQ(reset.second, through.second);
    // A restart does start the core again: what follows differs.
    EXPECT_NE(render(&harness::ModuleHarness::Restart).first, through.first);
  }
}

TEST(BusCompressors, BypassPassesBothInputsExactly) {
  const Inputs inputs;
  for (VDSPNode* node : {static_cast<VDSPNode*>(new VCompressorSSLMixbusS()),
                         static_cast<VDSPNode*>(new VCompressorUrei1176S())}) {
    const harness::Rendered out =
        RenderModule(node, {{"In", 0.49f}, {"Input", 1.0f}, {"Dry:Wet", 0.3f}}, inputs);
    EXPECT_EQ(out.Audio(0), inputs.in1);
    EXPECT_EQ(out.Audio(1), inputs.in2);
    EXPECT_EQ(out.LastControl(0), 0.0f);
  }
}

TEST(BusCompressors, SidechainHighPassTexts) {
  const VDSPPortConvert* converters[] = {VCompressorSSLMixbusS::VConvertFrequencyHP::GetShared(),
                                         VCompressorUrei1176S::VConvertFrequencyHP::GetShared()};
  const struct {
    const char* text;
    float value;
    const char* shown;
  } kCases[] = {
      {"Off", 3.321928f, "Off"},   {"off", 3.321928f, "Off"},     {"10", 3.321928f, "Off"},
      {"15 Hz", 3.321928f, "Off"}, {"500", 7.965784f, "500"},     {"2 kHz", 9.965784f, "2000"},
      {"2khz", 9.965784f, "2000"}, {"garbage", 3.321928f, "Off"},
  };
  for (const VDSPPortConvert* converter : converters) {
    ASSERT_NE(converter, nullptr);
    for (const auto& c : kCases) {
      const float value = converter->TextToValue(c.text, 0.0f);
      EXPECT_NEAR(value, c.value, 1e-5f) << c.text;
      char shown[64];
      converter->ValueToText(value, shown, sizeof shown, 0.0f);
      EXPECT_EQ(std::string(shown).rfind(c.shown, 0), 0u) << c.text << ": " << shown;
      if (std::string(c.shown) != "Off") {
        EXPECT_NE(std::string(shown).find(" Hz"), std::string::npos);
      }
    }
  }
}

// The knobs reach the core as the module's lists and mappings say: each case renders the
// module and the core set up by hand, which must agree exactly.
TEST(BusCompressors, ControlsReachTheCore) {
  const Inputs inputs;
  using Knobs = std::vector<std::pair<const char*, float>>;
  // The core's set-up of the module's defaults; each case changes some of it.
  struct SSLSetUp {
    float input = 0.0f, threshold = 0.5f, attack = 2700.0f, release = 560000.0f;
    float makeup = 0.0f, highPass = 2.3f, mix = 1.0f;
    int32_t ratio = 4;
  };
  const struct {
    const char* what;
    Knobs knobs;
    std::function<void(SSLSetUp&)> change;
    bool external;
  } kSSL[] = {
      {"defaults", {}, [](SSLSetUp&) {}, false},
      {"ratio 1.6 selects 4, auto release",
       {{"Ratio", 1.6f}, {"Release", 4.0f}, {"Attack", 0.0f}, {"Threshold", 0.2f}},
       [](SSLSetUp& c) {
         c.threshold = 0.2f;
         c.attack = 820.0f;
         c.release = 0.0f;
       },
       false},
      {"ratio 2 selects 10, side chain from SideChain1/2",
       {{"Ratio", 2.0f}, {"ExtSidechain", 1.0f}, {"Input", 0.5f}, {"Makeup", 0.3f}},
       [](SSLSetUp& c) {
         c.ratio = 10;
         c.input = 0.5f;
         c.makeup = 0.3f;
       },
       true},
      {"mix clamped, high-pass 500 Hz",
       {{"Dry:Wet", 1.7f}, {"SidechainHP", 7.965784f}, {"Release", 0.4f}},
       [](SSLSetUp& c) {
         c.highPass = FastPow2(8.965784f);
         c.release = 180000.0f;
       },
       false},
  };
  for (const auto& c : kSSL) {
    SSLSetUp values;
    c.change(values);
    auto setUp = [&](VBusCompressorCore& core) {
      core.SetInputGain(values.input);
      core.SetThreshold(values.threshold);
      core.SetAttack(values.attack);
      core.SetRelease(values.release);
      core.SetMakeup(values.makeup);
      core.SetRatio(values.ratio);
      core.SetSidechainHighPass(values.highPass);
      core.SetMix(values.mix);
    };
    const auto expected = RenderCore<VBusCompressorCore>(setUp, inputs, c.external);
    const auto out = RenderModule(new VCompressorSSLMixbusS(), c.knobs, inputs).Audio(0);
    for (int32_t i = 0; i < kFrames; ++i) {
      ASSERT_NEAR(out[i], expected[i], 1e-6f * (1.0f + std::fabs(expected[i])))
          << c.what << " frame " << i;
    }
  }
  const struct {
    const char* what;
    Knobs knobs;
    std::function<void(VFETCompressorCore&)> setUp;
  } kFET[] = {
      {"defaults: attack and release 0 raised to 0.0001", {}, [](VFETCompressorCore&) {}},
      {"ratio 3.75 is Nuke",
       {{"Ratio", 3.75f}, {"Input", 0.9f}},
       [](VFETCompressorCore& c) {
         c.SetRatioIndex(4);
         c.SetInputGain(0.9f);
       }},
      {"ratio 3.7 is 20, the knobs",
       {{"Ratio", 3.7f}, {"Attack", 0.3f}, {"Release", 0.6f}, {"Output", 0.4f}, {"Drive", 0.9f}},
       [](VFETCompressorCore& c) {
         c.SetRatioIndex(3);
         c.SetAttack(0.3f);
         c.SetRelease(0.6f);
         c.SetOutputGain(0.4f);
         c.SetDrive(0.9f);
       }},
  };
  for (const auto& c : kFET) {
    auto setUp = [&](VFETCompressorCore& core) {
      core.SetInputGain(0.0f);
      core.SetOutputGain(1.0f);
      core.SetAttack(0.0001f);
      core.SetRelease(0.0001f);
      core.SetDrive(0.5f);
      core.SetRatioIndex(0);
      core.SetSidechainHighPass(2.3f);
      core.SetMix(1.0f);
      c.setUp(core);
    };
    const auto expected = RenderCore<VFETCompressorCore>(setUp, inputs, false);
    const auto out = RenderModule(new VCompressorUrei1176S(), c.knobs, inputs).Audio(0);
    for (int32_t i = 0; i < kFrames; ++i) {
      ASSERT_NEAR(out[i], expected[i], 1e-6f * (1.0f + std::fabs(expected[i])))
          << c.what << " frame " << i;
    }
  }
}

// With the external side chain on, only SideChain1/2 drive the detector: louder main inputs
// change nothing in the reduction.
TEST(BusCompressors, ExternalSidechainAloneDrivesTheDetector) {
  Inputs quiet;
  Inputs loud;
  for (float& x : loud.in1) x *= 8.0f;
  for (float& x : loud.in2) x *= 8.0f;
  const std::vector<std::pair<const char*, float>> knobs = {{"ExtSidechain", 1.0f},
                                                            {"Input", 0.5f}};
  const harness::Rendered a = RenderModule(new VCompressorSSLMixbusS(), knobs, quiet);
  const harness::Rendered b = RenderModule(new VCompressorSSLMixbusS(), knobs, loud);
  EXPECT_EQ(a.control[0][0], b.control[0][0]);
  for (int32_t i = 0; i < kFrames; ++i) ASSERT_NEAR(b.Audio(0)[i], 8.0f * a.Audio(0)[i], 1e-4f);
}

// The reduction a settled 1 kHz tone gets at each level, against a tone far below the
// threshold, with the module's "Comp" reading in dB.
struct Reduction {
  float measured;
  float reported;
};

Reduction MeasureReduction(VDSPNode* node, float input, float ratio, float level,
                           float quietGainDb) {
  harness::ModuleHarness h(node);
  h.SetControl("Input", input);
  h.SetControl("Ratio", ratio);
  h.SetControl("Attack", 0.5f);
  h.SetControl("Release", 0.5f);
  const int32_t frames = 32768;
  std::vector<float> tone(frames);
  for (int32_t i = 0; i < frames; ++i) tone[i] = level * std::sin(0.14247585f * i);
  h.SetAudioInput(0, tone);
  h.SetAudioInput(1, tone);
  const harness::Rendered out = h.Render(frames, kBlock);
  float peak = 0.0f;
  for (int32_t i = frames - 4096; i < frames; ++i)
    peak = std::fmax(peak, std::fabs(out.Audio(0)[i]));
  const float gainDb = 20.0f * std::log10(peak / level);
  return {quietGainDb - gainDb, out.LastControl(0) / 0.05f};
}

// `ordered` ratio items reduce more from one to the next at full scale; the items after them
// (the FET's "Nuke", which opens every ratio switch) are only measured and reported.
template <class Module>
void CheckReductionCurves(const char* name, float input, std::initializer_list<float> ratios,
                          size_t ordered) {
  const float levels[] = {0.003f, 0.01f, 0.03f, 0.1f, 0.3f, 1.0f};
  std::vector<float> previousCurve;
  for (float ratio : ratios) {
    const Reduction quiet = MeasureReduction(new Module(), input, ratio, 1e-4f, 0.0f);
    const float quietGainDb = -quiet.measured;
    std::string line = std::string(name) + " ratio item " + std::to_string(ratio) + ":";
    std::vector<float> curve;
    for (float level : levels) {
      const Reduction r = MeasureReduction(new Module(), input, ratio, level, quietGainDb);
      char text[64];
      VFoundation::VSPrintf(text, sizeof text, " %.1f dB(%.1f)", r.measured, r.reported);
      line += text;
      EXPECT_NEAR(r.reported, r.measured, 1.0f) << name << " ratio " << ratio << " level " << level;
      if (!curve.empty()) {
        EXPECT_GE(r.measured, curve.back() - 0.05f) << name << " " << level;
      }
      curve.push_back(r.measured);
    }
    if (!previousCurve.empty() && static_cast<size_t>(ratio) < ordered) {
      EXPECT_GT(curve.back(), previousCurve.back()) << name << " ratio " << ratio;
    }
    previousCurve = curve;
    std::printf("%s\n", line.c_str());
  }
}

// Reduction curves for tones of -50 to 0 dBFS per ratio: monotonic in the level, deeper for
// larger ratios, and "Comp" within 1 dB of what is measured.
TEST(BusCompressors, ReductionCurves) {
  CheckReductionCurves<VCompressorSSLMixbusS>("A-SSLMixbusS", 0.0f, {0.0f, 1.0f, 2.0f}, 3);
  CheckReductionCurves<VCompressorUrei1176S>("A-Urei1176S", 0.8f, {0.0f, 1.0f, 2.0f, 3.0f, 4.0f},
                                             4);
}

}  // namespace
}  // namespace VDSP
