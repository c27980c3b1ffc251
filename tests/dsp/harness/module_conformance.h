// The conformance suite every module class joins with one line in its test file:
//
//   VELMORIN_MODULE_CONFORMANCE(VEnvADSR);
//
// It checks, through the module harness, what every module owes the engine: finite output
// for default inputs (with and without a signal), silence out for silence in while idle, the
// same output whatever the block sizes, a repeatable render after Reset, a restarted voice that
// renders as a freshly prepared one, no allocation while
// rendering, knob values that survive an XML round trip and finite output for NaN or
// infinite control inputs, and the extreme-input check: every control input at its port ends
// and far beyond them, with full-scale square waves and +-1e6 on the audio inputs, gives
// finite output within the bounds the module's traits declare (a module that cannot take
// part states why).
//
// A module whose defaults do not fit the checks says so by specialising ModuleTraits before
// the line above (inherit DefaultModuleTraits and change only what differs):
//
//   template <>
//   struct VDSP::harness::ModuleTraits<VEnvADSR> : VDSP::harness::DefaultModuleTraits {
//     static void Play(ModuleHarness& h) { h.SetAllVoicesControl(VEnvADSR::kGate, 1.0f); }
//   };
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dsp/harness/module_harness.h"

namespace VDSP::harness {

struct DefaultModuleTraits {
  static constexpr int32_t kVoices = 3;
  // Silence in with the module idle (Idle below) gives silence out on the audio outputs.
  // Sources that sound on their own (oscillators, noise) say false.
  static constexpr bool kQuietWhenIdle = true;
  // The last control output values after a render do not depend on how it was cut into
  // blocks. Modules that sample a signal once per block say false.
  static constexpr bool kControlOutBlockInvariant = true;
  // Largest difference allowed between renders cut into different block sizes, relative to
  // the larger magnitude (plus the same amount absolute).
  static constexpr float kBlockTolerance = 1e-5f;
  // Frames rendered right after prepare, in blocks of kWarmUpBlockFrames and the same way in
  // every run, before the block-size comparison starts. Modules whose first block depends on
  // its length by design (a glide from silence over the voice's first block) warm up past it.
  static constexpr int32_t kWarmUpFrames = 0;
  static constexpr int32_t kWarmUpBlockFrames = 64;
  // Why the output depends on the block length by design (gains ramped across each block,
  // values taken once per block), or null. Such a module compares block sizes only after a
  // warm-up (kWarmUpFrames, at least one block of kWarmUpBlockFrames).
  static constexpr const char* kBlockDependence = nullptr;
  // Why a voice reset keeps the sound running by design (a free-running waveform, a ringing
  // delay line), or null: such a module skips the check that a reset repeats the rendering.
  static constexpr const char* kResetKeepsSound = nullptr;
  // Why the module's element does not hold its knob values (it stores only tables of its
  // own), or null: such a module skips the XML round trip of its knobs.
  static constexpr const char* kKnobsNotStored = nullptr;
  // Why a restart (VDSPNode::RestartVoices) cannot bring a voice back to what Prepare left,
  // or null: such a module skips the check that a restarted voice renders as a fresh one.
  static constexpr const char* kNoExactRestart = nullptr;

  // Extreme inputs: each control input at its minimum, at its maximum and at +-1e30 (a
  // connected source beyond the range), alone, with full-scale square waves and with +-1e6 on
  // every audio input. The output must be finite, stay within the bounds below, and become
  // finite again when the control returns to its default. Every module takes part; one that
  // cannot says false and gives the reason in kNoExtremeInputs (printed in the skip).
  static constexpr bool kExtremeInputs = true;
  static constexpr const char* kNoExtremeInputs = nullptr;
  // |audio output| <= kInRangeGainBound x the largest |audio input| + kBoundOffset while the
  // controls are within their ranges; kBeyondRangeGainBound applies while one is at +-1e30.
  // Infinity: no bound.
  static constexpr float kInRangeGainBound = INFINITY;
  static constexpr float kBeyondRangeGainBound = INFINITY;
  static constexpr float kBoundOffset = 0.0f;
  // The power of the input peak the gain bounds scale: 2 for the product of two inputs (the
  // bound is then gain x peak^2 + offset).
  static constexpr int32_t kInputPower = 1;
  // The gain bounds hold for the control outputs too: a module whose control output follows
  // its audio input (a sample of it, its level).
  static constexpr bool kGainBoundsControls = false;
  // |every output, audio and control| <= kOutputBound while the controls are within their
  // ranges, whatever the audio inputs carry: the bound of a source, which does not grow with
  // its inputs (an oscillator's amplitude, an envelope's or an LFO's range, a sequencer's
  // pitches). It applies beside the gain bound above. Infinity: no bound.
  static constexpr float kOutputBound = INFINITY;
  // A source whose range depends on a mode (an LFO whose brown-noise shapes swing wider than
  // its periodic ones) declares, beside kOutputBound, the bound for a setting with one control
  // input at a value:
  //
  //   static float OutputBound(int32_t input, float value);  // input -1: the defaults
  // The exact result of the module's arithmetic overflows the float range for controls at
  // +-1e30 (a product or a cube of its inputs): finite output is not required there.
  static constexpr bool kMayOverflow = false;

  // Sets up a sounding render (gates on, notes held).
  static void Play(ModuleHarness&) {}
  // Sets up an idle render (gates off); the knobs' defaults by default.
  static void Idle(ModuleHarness&) {}
};

template <class Module>
struct ModuleTraits : DefaultModuleTraits {};

// The bound of every output for a setting within the ranges (one control input at a value;
// input -1: every control at its default): the traits' OutputBound where they declare one,
// otherwise kOutputBound.
template <class Traits>
float OutputBoundAt(int32_t input, float value) {
  if constexpr (requires { Traits::OutputBound(input, value); }) {
    return Traits::OutputBound(input, value);
  } else {
    return Traits::kOutputBound;
  }
}

// The base of the processing modules' traits (mixers, amplifiers, arithmetic, effects,
// delays, shapers).
struct ProcessingModuleTraits : DefaultModuleTraits {};

// A repeatable test signal: noise with a slow sine under it, within -1..1.
std::vector<float> TestSignal(int32_t frames, uint32_t seed = 1);
// Gives every audio input of the harness the test signal (a different one per voice).
void FeedTestSignal(ModuleHarness& harness, int32_t frames);
// The first output sample that is not finite, as a message; empty when all are finite.
std::string FirstNonFinite(const Rendered& rendered);
// The first audio output sample above `limit` in magnitude, as a message; empty when none.
std::string FirstLoud(const Rendered& rendered, float limit);
// The first output value, audio or control, above `limit` in magnitude; empty when none.
std::string FirstBeyond(const Rendered& rendered, float limit);
// The first audio sample or control value per block where the two renders differ at all (a
// NaN equals a NaN), as a message; empty when they are the same.
std::string FirstUnequal(const Rendered& a, const Rendered& b);
// The first audio sample (or last control value when `controls`) where the two renders
// differ by more than the tolerance, as a message; empty when they agree.
std::string FirstDifference(const Rendered& a, const Rendered& b, float tolerance, bool controls);
// Block sizes from 1 to `largest` in a repeatable random order, adding up to `frames`.
std::vector<int32_t> RandomBlockSizes(int32_t frames, int32_t largest, uint32_t seed);
// Gives every audio input of every voice the same signal.
void FeedSignal(ModuleHarness& harness, const std::vector<float>& signal);
// A square wave between -1 and +1 with the given period in frames.
std::vector<float> SquareWave(int32_t frames, int32_t period);
// Renders `frames` frames in blocks of `blockFrames` and drops the output: brings a freshly
// prepared module to the same state in every run before a comparison. Nothing for 0 frames.
void WarmUp(ModuleHarness& harness, int32_t frames, int32_t blockFrames);
// A value inside the input's range that its converter writes and reads back unchanged (an
// item other than the default for enumerated inputs).
float RoundTrippableValue(VDSPPortControlIn* input);

// Clock seeds taken from one fixed sequence while alive (platform::rng::RestartSeeds): two
// modules built under two such scopes draw the same seeds.
class RepeatableSeeds {
 public:
  RepeatableSeeds();
  ~RepeatableSeeds();
  RepeatableSeeds(const RepeatableSeeds&) = delete;
  RepeatableSeeds& operator=(const RepeatableSeeds&) = delete;
};

}  // namespace VDSP::harness

template <class Module>
class ModuleConformance : public ::testing::Test {
 protected:
  using Traits = VDSP::harness::ModuleTraits<Module>;
  static constexpr int32_t kFrames = 512;

  std::unique_ptr<VDSP::harness::ModuleHarness> MakeHarness(bool play = true) {
    auto harness = std::make_unique<VDSP::harness::ModuleHarness>(
        new Module(),
        VDSP::harness::HarnessSettings{.maxBlockFrames = kFrames, .voices = Traits::kVoices});
    if (play) {
      Traits::Play(*harness);
    } else {
      Traits::Idle(*harness);
    }
    return harness;
  }

  VDSP::harness::SharedBuffersScope m_buffers;
};

TYPED_TEST_SUITE_P(ModuleConformance);
// A program may include the suite for its helpers without joining a module to it.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ModuleConformance);

TYPED_TEST_P(ModuleConformance, DefaultInputsGiveFiniteOutput) {
  for (const bool signal : {false, true}) {
    auto harness = this->MakeHarness();
    if (signal) VDSP::harness::FeedTestSignal(*harness, 4 * this->kFrames);
    const auto out = harness->Render(4 * this->kFrames, 64);
    EXPECT_EQ(VDSP::harness::FirstNonFinite(out), "") << (signal ? "signal in" : "silence in");
  }
}

TYPED_TEST_P(ModuleConformance, SilenceInWhileIdleGivesSilenceOut) {
  if constexpr (!TestFixture::Traits::kQuietWhenIdle) {
    GTEST_SKIP() << "the module sounds on its own";
  } else {
    auto harness = this->MakeHarness(false);
    const auto out = harness->Render(4 * this->kFrames, 64);
    EXPECT_EQ(VDSP::harness::FirstLoud(out, 1e-6f), "");
  }
}

TYPED_TEST_P(ModuleConformance, BlockSizesDoNotChangeTheOutput) {
  using Traits = typename TestFixture::Traits;
  const int32_t frames = this->kFrames;
  const int32_t warmUp = Traits::kBlockDependence != nullptr
                             ? std::max(Traits::kWarmUpFrames, Traits::kWarmUpBlockFrames)
                             : Traits::kWarmUpFrames;
  const char* why = Traits::kBlockDependence != nullptr ? Traits::kBlockDependence : "";
  auto render = [&](std::vector<int32_t> sizes) {
    auto harness = this->MakeHarness();
    VDSP::harness::FeedTestSignal(*harness, warmUp + frames);
    VDSP::harness::WarmUp(*harness, warmUp, TestFixture::Traits::kWarmUpBlockFrames);
    return harness->RenderBlocks(sizes);
  };
  const auto whole = render({frames});
  const std::vector<int32_t> ones(frames, 1);
  const bool controls = TestFixture::Traits::kControlOutBlockInvariant;
  const float tolerance = TestFixture::Traits::kBlockTolerance;
  EXPECT_EQ(VDSP::harness::FirstDifference(whole, render(ones), tolerance, controls), "")
      << "512 blocks of 1 " << why;
  for (uint32_t seed : {1u, 2u, 3u}) {
    const auto sizes = VDSP::harness::RandomBlockSizes(frames, frames, seed);
    EXPECT_EQ(VDSP::harness::FirstDifference(whole, render(sizes), tolerance, controls), "")
        << "random block sizes, seed " << seed << " " << why;
  }
}

TYPED_TEST_P(ModuleConformance, ResetMakesRenderingRepeatable) {
  using Traits = typename TestFixture::Traits;
  if constexpr (Traits::kResetKeepsSound != nullptr) GTEST_SKIP() << Traits::kResetKeepsSound;
  auto harness = this->MakeHarness();
  VDSP::harness::FeedTestSignal(*harness, 2 * this->kFrames);
  const auto first = harness->Render(2 * this->kFrames, 96);
  harness->Reset();
  const auto second = harness->Render(2 * this->kFrames, 96);
  EXPECT_EQ(VDSP::harness::FirstDifference(first, second, 0.0f, true), "");
}

// A machine restarts its voices when it starts to rest, so that a note after the rest sounds
// as the same note in a fresh instance. A voice that rendered a while (other control values,
// then the defaults, notes held, a signal in) and was restarted renders, bit for bit, what a
// freshly prepared voice renders. Both instances take their clock seeds from the same
// sequence, as two instances of a machine test do, and are set up (Play) once, before they
// render: the restart itself is given no seed. At a low rate the warm-up fills a delay line
// of two seconds and the comparison reads it through.
TYPED_TEST_P(ModuleConformance, ARestartedVoiceRendersAsAFreshOne) {
  using Traits = typename TestFixture::Traits;
  if constexpr (Traits::kNoExactRestart != nullptr) GTEST_SKIP() << Traits::kNoExactRestart;
  constexpr float kRate = 16000.0f;
  constexpr int32_t kVariedFrames = 12000;
  // An odd count of frames and blocks: offsets that flip their sign every sample or block
  // stand on the other side when the restart comes.
  constexpr int32_t kDefaultFrames = 24001;
  constexpr int32_t kCompareFrames = 24000;
  const auto render = [&](bool restart) {
    const VDSP::harness::RepeatableSeeds seeds;
    VDSP::harness::ModuleHarness harness(
        new TypeParam(), {.sampleRate = kRate, .maxBlockFrames = 128, .voices = Traits::kVoices});
    Traits::Play(harness);
    VDSP::harness::FeedTestSignal(harness, kVariedFrames + kDefaultFrames);
    // The inputs Play left to their knobs (it holds the gates) are the ones varied.
    VDSP::VDSPNode* node = harness.Node();
    std::vector<int32_t> varied;
    for (int32_t k = 0; k < node->GetControlInCount(); ++k) {
      if (!harness.HasVoiceControl(k)) varied.push_back(k);
    }
    const auto atKnobs = [&] {
      for (const int32_t k : varied)
        harness.SetAllVoicesControl(k, node->GetControlIn(k)->GetValue());
    };
    if (restart) {
      for (const int32_t k : varied) {
        harness.SetAllVoicesControl(k, VDSP::harness::RoundTrippableValue(node->GetControlIn(k)));
      }
      harness.RenderBlocks(VDSP::harness::RandomBlockSizes(kVariedFrames, 128, 5));
      atKnobs();
      harness.Render(kDefaultFrames, 64);
      harness.Restart();
    }
    atKnobs();
    return harness.Render(kCompareFrames, 96);
  };
  const auto fresh = render(false);
  EXPECT_EQ(VDSP::harness::FirstUnequal(fresh, render(true)), "");
}

TYPED_TEST_P(ModuleConformance, RenderingAllocatesNothing) {
  auto harness = this->MakeHarness();
  VDSP::harness::FeedTestSignal(*harness, 1200 * 64);
  harness->Render(16 * 64, 64);  // warm-up
  const auto sizes = VDSP::harness::RandomBlockSizes(1000 * 64, 128, 7);
  const auto out = harness->RenderBlocks(sizes);
  EXPECT_EQ(out.allocations, 0) << "over " << out.blocks << " blocks";
}

TYPED_TEST_P(ModuleConformance, KnobValuesSurviveXML) {
  using Traits = typename TestFixture::Traits;
  if constexpr (Traits::kKnobsNotStored != nullptr) GTEST_SKIP() << Traits::kKnobsNotStored;
  auto* original = new TypeParam();
  // Enumerated inputs first: a value whose text depends on a mode input (a time shown in
  // seconds or as a note) is chosen as the final mode shows it.
  for (int32_t i = 0; i < original->GetControlInCount(); ++i) {
    VDSP::VDSPPortControlIn* input = original->GetControlIn(i);
    if (input->IsEnum()) input->SetValue(VDSP::harness::RoundTrippableValue(input));
  }
  std::vector<float> values;
  for (int32_t i = 0; i < original->GetControlInCount(); ++i) {
    VDSP::VDSPPortControlIn* input = original->GetControlIn(i);
    if (!input->IsEnum()) input->SetValue(VDSP::harness::RoundTrippableValue(input));
    values.push_back(input->GetValue());
  }
  const std::string xml = VDSP::harness::WriteXML(original);
  auto* back = new TypeParam();
  ASSERT_TRUE(VDSP::harness::ReadXML(xml, back)) << xml;
  back->ResolveControlInTexts();
  ASSERT_EQ(back->GetControlInCount(), original->GetControlInCount());
  for (int32_t i = 0; i < back->GetControlInCount(); ++i) {
    VDSP::VDSPPortControlIn* input = original->GetControlIn(i);
    const float tolerance = 1e-4f * std::fabs(input->GetRange()) + 1e-6f;
    EXPECT_NEAR(back->GetControlIn(i)->GetValue(), values[i], tolerance) << input->GetName() << "\n"
                                                                         << xml;
  }
  original->Release();
  back->Release();
}

TYPED_TEST_P(ModuleConformance, NonFiniteControlInputsGiveFiniteOutput) {
  const float kBad[] = {std::nanf(""), INFINITY, -INFINITY};
  const int32_t inputs = this->MakeHarness()->Node()->GetControlInCount();
  for (int32_t k = 0; k < inputs; ++k) {
    for (const float bad : kBad) {
      auto harness = this->MakeHarness();
      VDSP::harness::FeedTestSignal(*harness, this->kFrames);
      harness->SetAllVoicesControl(k, bad);
      const auto out = harness->Render(this->kFrames, 64);
      EXPECT_EQ(VDSP::harness::FirstNonFinite(out), "")
          << "input " << harness->Node()->GetControlIn(k)->GetName() << " = " << bad;
    }
  }
}

TYPED_TEST_P(ModuleConformance, ExtremeInputsGiveBoundedOutput) {
  using Traits = typename TestFixture::Traits;
  if constexpr (!Traits::kExtremeInputs) {
    static_assert(Traits::kNoExtremeInputs != nullptr,
                  "a module that skips the extreme-input check says why (kNoExtremeInputs)");
    GTEST_SKIP() << Traits::kNoExtremeInputs;
  } else {
    // Random shapes and noise draw from the clock seeds: a fixed sequence of them gives every
    // run the same draws, so a bound is either kept or broken in every run.
    const VDSP::harness::RepeatableSeeds seeds;
    constexpr int32_t kDriveFrames = 256;
    const int32_t kBlocks[] = {64, 64, 37, 1, 90};
    struct Drive {
      const char* name;
      float peak;
      std::vector<float> signal;
    };
    const Drive drives[] = {
        {"square", 1.0f, VDSP::harness::SquareWave(kDriveFrames, 32)},
        {"+1e6", 1e6f, std::vector<float>(kDriveFrames, 1e6f)},
        {"-1e6", 1e6f, std::vector<float>(kDriveFrames, -1e6f)},
    };
    struct Setting {
      int32_t input;  // -1: every control at its default
      float value;
      bool beyond;  // beyond the port's range
    };
    std::vector<Setting> settings = {{-1, 0.0f, false}};
    {
      auto probe = this->MakeHarness();
      for (int32_t k = 0; k < probe->Node()->GetControlInCount(); ++k) {
        VDSP::VDSPPortControlIn* input = probe->Node()->GetControlIn(k);
        settings.push_back({k, input->GetMinimum(), false});
        settings.push_back({k, input->GetMaximum(), false});
        settings.push_back({k, 1e30f, true});
        settings.push_back({k, -1e30f, true});
      }
    }
    for (const Drive& drive : drives) {
      for (const Setting& setting : settings) {
        auto harness = this->MakeHarness();
        VDSP::harness::FeedSignal(*harness, drive.signal);
        std::string where = std::string(drive.name) + " in, ";
        if (setting.input >= 0) {
          where += std::string(harness->Node()->GetControlIn(setting.input)->GetName()) + " = " +
                   std::to_string(setting.value);
          harness->SetAllVoicesControl(setting.input, setting.value);
        } else {
          where += "default controls";
        }
        const auto out = harness->RenderBlocks(kBlocks);
        if (!(setting.beyond && Traits::kMayOverflow)) {
          EXPECT_EQ(VDSP::harness::FirstNonFinite(out), "") << where;
        }
        const float gain =
            setting.beyond ? Traits::kBeyondRangeGainBound : Traits::kInRangeGainBound;
        float scale = 1.0f;
        for (int32_t p = 0; p < Traits::kInputPower; ++p) scale *= drive.peak;
        const float bound = (gain * scale + Traits::kBoundOffset) * (1.0f + 1e-5f);
        if (std::isfinite(bound)) {
          EXPECT_EQ(Traits::kGainBoundsControls ? VDSP::harness::FirstBeyond(out, bound)
                                                : VDSP::harness::FirstLoud(out, bound),
                    "")
              << where << ", bound " << bound;
        }
        const float outputBound =
            VDSP::harness::OutputBoundAt<Traits>(setting.input, setting.value);
        if (!setting.beyond && std::isfinite(outputBound)) {
          EXPECT_EQ(VDSP::harness::FirstBeyond(out, outputBound * (1.0f + 1e-5f)), "")
              << where << ", output bound " << outputBound;
        }
        if (setting.beyond) {
          // Back to the default: no state is left broken.
          const float knob = harness->Node()->GetControlIn(setting.input)->GetValue();
          harness->SetAllVoicesControl(setting.input, knob);
          EXPECT_EQ(VDSP::harness::FirstNonFinite(harness->RenderBlocks(kBlocks)), "")
              << where << ", then back to " << knob;
        }
      }
    }
  }
}

// The editor hands a plot drawn from its plot values again, undrawn, while those values stay
// the same: such a plot depends on nothing else. Drawn at the knobs, at every input's
// minimum, maximum and a value between, then again after the voices played a while at other
// values (a signal in) and were set back, the plot is the one drawn before, bit for bit.
TYPED_TEST_P(ModuleConformance, APlotOfItsValuesDependsOnNothingElse) {
  if (!this->MakeHarness()->Node()->HasPlot() || !this->MakeHarness()->Node()->IsPlotOfValues()) {
    GTEST_SKIP() << "no plot drawn from its values alone";
  }
  constexpr int32_t kSettings = 4;
  // Setting 0 the knobs, 1 the minimum, 2 the maximum, 3 a value between.
  const auto valueAt = [](VDSP::VDSPPortControlIn* input, int32_t setting) {
    switch (setting) {
      case 1:
        return input->GetMinimum();
      case 2:
        return input->GetMaximum();
      case 3:
        return VDSP::harness::RoundTrippableValue(input);
      default:
        return input->GetValue();
    }
  };
  for (int32_t setting = 0; setting < kSettings; ++setting) {
    auto harness = this->MakeHarness();
    VDSP::VDSPNode* node = harness->Node();
    const auto setAll = [&](int32_t chosen) {
      for (int32_t k = 0; k < node->GetControlInCount(); ++k) {
        harness->SetAllVoicesControl(k, valueAt(node->GetControlIn(k), chosen));
      }
    };
    setAll(setting);
    harness->Render(2 * this->kFrames, 64);
    std::vector<float> values;
    node->GetPlotValues(&values);
    VFoundation::VArray2<float> before(2, 128);
    ASSERT_TRUE(node->RenderPlot(&before)) << "setting " << setting;
    setAll((setting + 1) % kSettings);
    VDSP::harness::FeedTestSignal(*harness, 8 * this->kFrames);
    harness->RenderBlocks(VDSP::harness::RandomBlockSizes(4 * this->kFrames, 128, 11));
    setAll(setting);
    harness->Render(2 * this->kFrames, 64);
    std::vector<float> again;
    node->GetPlotValues(&again);
    ASSERT_EQ(again.size(), values.size());
    ASSERT_EQ(std::memcmp(again.data(), values.data(), values.size() * sizeof(float)), 0)
        << "setting " << setting;
    VFoundation::VArray2<float> after(2, 128);
    ASSERT_TRUE(node->RenderPlot(&after));
    for (int32_t row = 0; row < 2; ++row) {
      for (int32_t i = 0; i < 128; ++i) {
        ASSERT_EQ(std::bit_cast<uint32_t>(after(row, i)), std::bit_cast<uint32_t>(before(row, i)))
            << "setting " << setting << ", row " << row << ", point " << i;
      }
    }
  }
}

// A display draws a plot from the plot values a block copied at its end (GetPlotValues) while
// the next blocks write the voices: drawn from copied values, a plot reads nothing else that a
// block writes. Drawn from the values taken after the voices played a while, then again from
// the same values after they played on at other knob values and the context named another
// voice, the plot is the one drawn before, bit for bit.
TYPED_TEST_P(ModuleConformance, APlotDrawnFromCopiedValuesReadsNothingABlockWrites) {
  if (!this->MakeHarness()->Node()->HasPlot()) GTEST_SKIP() << "no plot";
  auto harness = this->MakeHarness();
  VDSP::VDSPNode* node = harness->Node();
  VDSP::harness::FeedTestSignal(*harness, 16 * this->kFrames);
  harness->RenderBlocks(VDSP::harness::RandomBlockSizes(4 * this->kFrames, 128, 5));
  std::vector<float> values;
  node->GetPlotValues(&values);
  VFoundation::VArray2<float> before(2, 128);
  const bool drawn = node->RenderPlotOfValues(values, &before);
  for (int32_t k = 0; k < node->GetControlInCount(); ++k) {
    VDSP::VDSPPortControlIn* input = node->GetControlIn(k);
    const float other = VDSP::harness::RoundTrippableValue(input);
    harness->SetAllVoicesControl(k, other != input->GetValue() ? other : input->GetMaximum());
  }
  harness->RenderBlocks(VDSP::harness::RandomBlockSizes(8 * this->kFrames, 128, 6));
  harness->Context()->lastVoice = node->GetVoiceCount() - 1 - harness->Context()->lastVoice;
  VFoundation::VArray2<float> after(2, 128);
  ASSERT_EQ(node->RenderPlotOfValues(values, &after), drawn);
  for (int32_t row = 0; row < 2 && drawn; ++row) {
    for (int32_t i = 0; i < 128; ++i) {
      ASSERT_EQ(std::bit_cast<uint32_t>(after(row, i)), std::bit_cast<uint32_t>(before(row, i)))
          << "row " << row << ", point " << i;
    }
  }
}

REGISTER_TYPED_TEST_SUITE_P(ModuleConformance, DefaultInputsGiveFiniteOutput,
                            SilenceInWhileIdleGivesSilenceOut, BlockSizesDoNotChangeTheOutput,
                            ResetMakesRenderingRepeatable, ARestartedVoiceRendersAsAFreshOne,
                            RenderingAllocatesNothing, KnobValuesSurviveXML,
                            NonFiniteControlInputsGiveFiniteOutput, ExtremeInputsGiveBoundedOutput,
                            APlotOfItsValuesDependsOnNothingElse,
                            APlotDrawnFromCopiedValuesReadsNothingABlockWrites);

// Joins a module class to the conformance suite; use at namespace scope of a test file.
#define VELMORIN_MODULE_CONFORMANCE(Module) \
  INSTANTIATE_TYPED_TEST_SUITE_P(Module, ModuleConformance, ::testing::Types<Module>)
