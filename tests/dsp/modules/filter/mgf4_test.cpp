// The four-pole ladder: conformance, the cutoff polynomial and its cap, the feedback law, the
// switch to the modulated path, held stages, the drive, unity gain of the low-passes, H1's
// frozen DC blocker, the cutoff and resonance peak measured at -40 dBFS, a soak under loud
// noise and full modulation, and silence after loud input.
#include "dsp/modules/filter/mgf4.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "dsp/harness/module_conformance.h"
#include "dsp/modules/filter/filter_measure.h"
#include "dsp/modules/filter/lanes_check.h"

// The cutoff glides from 0 over a voice's first block.
template <>
struct VDSP::harness::ModuleTraits<VDSP::VFilterLadder4> : VDSP::harness::DefaultModuleTraits {
  static constexpr int32_t kWarmUpFrames = 128;
  // The stages saturate: the output stays near the input's level.
  static constexpr float kInRangeGainBound = 2.0f;
  static constexpr float kBeyondRangeGainBound = 2.0f;
  // The cutoff ramp, the feedback and the offset's sign outlast a voice's reset and restart.
  static constexpr const char* kResetKeepsSound =
      "a reset keeps the cutoff ramp, the feedback and the offset's sign";
  static constexpr const char* kNoExactRestart =
      "a restart keeps the cutoff ramp: a note after a rest goes on from the cutoff reached";
};

using VDSP::VFilterLadder4;
VELMORIN_MODULE_CONFORMANCE(VFilterLadder4);

namespace VDSP {
namespace {

using filtertest::Db;
using filtertest::Noise;
using filtertest::PitchOf;
using filtertest::RenderWith;
using filtertest::Settled;
using filtertest::Sine;
using harness::ModuleHarness;
using harness::Rendered;

class Ladder4Filter : public ::testing::Test {
 protected:
  harness::SharedBuffersScope m_buffers;
};

const VFilterLadder4::State& StateOf(const ModuleHarness& h) {
  return static_cast<VFilterLadder4*>(h.Node())->GetKernelVoice(0)->GetState();
}

TEST_F(Ladder4Filter, CutoffPolynomialAndCoefficients) {
  EXPECT_NEAR(mgf4::CutoffPolynomial(1.0f / 3.0f), 1.1492f, 1e-4f);
  // Beyond the cap the coefficients are those of the cap; a negative or NaN cutoff holds the
  // stages (no gain, pole -1).
  const mgf4::StageCoefficients top = mgf4::Coefficients(1.0f / 3.0f);
  for (const float w : {0.5f, 1e30f, INFINITY}) {
    const mgf4::StageCoefficients c = mgf4::Coefficients(w);
    EXPECT_EQ(c.gain, top.gain) << w;
    EXPECT_EQ(c.pole, top.pole) << w;
  }
  for (const float w : {-0.1f, -1e30f, std::nanf("")}) {
    const mgf4::StageCoefficients c = mgf4::Coefficients(w);
    EXPECT_EQ(c.gain, 0.0f) << w;
    EXPECT_EQ(c.zero, 0.0f) << w;
    EXPECT_EQ(c.pole, -1.0f) << w;
  }
}

TEST_F(Ladder4Filter, CutoffStopsAtASixthOfTheRateAndFeedbackFollowsRes) {
  for (const float res : {0.0f, 0.5f, 1.01f}) {
    ModuleHarness h(new VFilterLadder4());
    h.SetControl("Pitch", 6.0f);
    h.SetControl("Res", res);
    h.Render(64, 64);
    EXPECT_FLOAT_EQ(StateOf(h).cutoff, 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(StateOf(h).feedback, 4.05f * res);
  }
}

// The modulated path reads "ModIn": with loud noise there, the output departs from the
// unmodulated one exactly when 2 pi PM^2 + 4 pi^2 FM^2 reaches 1e-6.
TEST_F(Ladder4Filter, ModulatedPathStartsAtItsThreshold) {
  const std::vector<float> in = Noise(2048, 0.5f, 1);
  const std::vector<float> mod = Noise(2048, 1.0f, 2);
  const Rendered plain = RenderWith<VFilterLadder4>({}, in);
  struct Case {
    const char* control;
    float value;
    bool modulated;
  };
  for (const Case c : {Case{"PM", 0.00039f, false}, Case{"PM", 0.0004f, true},
                       Case{"FM", 0.000159f, false}, Case{"FM", 0.00016f, true}}) {
    const Rendered out = RenderWith<VFilterLadder4>({{c.control, c.value}}, in, mod);
    EXPECT_EQ(out.Audio(0) != plain.Audio(0), c.modulated) << c.control << " " << c.value;
  }
}

// A voice's reset, direct or as a machine's rest restarts it, clears the ladder's memory (its
// input node, stages, their last inputs, the DC blocker and the phase term) and keeps the
// cutoff ramp, the feedback and the offset's sign: the next block runs at the cutoff reached,
// so a 200 Hz sine far below an 8 kHz cutoff passes at once at about its level, where a
// cutoff gliding up from 0 would hold most of the block back.
TEST_F(Ladder4Filter, ResetKeepsTheCutoffRampTheFeedbackAndTheOffsetSign) {
  const struct {
    const char* name;
    void (ModuleHarness::*reset)();
  } kResets[] = {{"reset", &ModuleHarness::Reset}, {"rest", &ModuleHarness::Restart}};
  for (const auto& r : kResets) {
    SCOPED_TRACE(r.name);
    ModuleHarness h(new VFilterLadder4());
    h.SetControl("Pitch", PitchOf(8000.0));
    h.SetControl("Res", 0.5f);
    std::vector<float> sine = Sine(4096, 200.0, 44100.0, 0.3f);
    h.SetAudioInput(0, sine);
    h.Render(2048, 64);
    const VFilterLadder4::State before = StateOf(h);
    ASSERT_GT(before.cutoff, 0.3f);
    (h.*r.reset)();
    const VFilterLadder4::State& after = StateOf(h);
    EXPECT_EQ(after.cutoff, before.cutoff);
    EXPECT_EQ(after.cutoffStep, before.cutoffStep);
    EXPECT_EQ(after.feedback, before.feedback);
    EXPECT_EQ(after.denormalOffset, before.denormalOffset);
    EXPECT_EQ(after.dcCoefficient, before.dcCoefficient);
    EXPECT_EQ(after.ladder.input, 0.0f);
    for (int32_t j = 0; j < 4; ++j) {
      EXPECT_EQ(after.ladder.stage[j], 0.0f) << j;
      EXPECT_EQ(after.ladder.stageInPrev[j], 0.0f) << j;
    }
    EXPECT_EQ(after.dcState, 0.0f);
    EXPECT_EQ(after.pmPrev, 0.0f);
    // The inputs start again from their first frame: the block after the reset.
    const std::vector<float> out = h.Render(64, 64).Audio(0);
    double heard = 0.0;
    double given = 0.0;
    for (size_t i = 0; i < out.size(); ++i) {
      heard += static_cast<double>(out[i]) * out[i];
      given += static_cast<double>(sine[i]) * sine[i];
    }
    EXPECT_GT(std::sqrt(heard / given), 0.8);
  }
}

TEST_F(Ladder4Filter, ZeroDriveSilencesTheInput) {
  const Rendered out = RenderWith<VFilterLadder4>({{"Drive", 0.0f}}, Noise(4096, 1.0f, 3));
  for (const float v : out.Audio(0)) ASSERT_LT(std::fabs(v), 1e-6f);
}

// At Res 0 the low-passes pass a small signal well below the cutoff at unity gain.
TEST_F(Ladder4Filter, LowPassesHaveUnityGainAtRestZero) {
  for (const float mode : {0.0f, 1.0f, 2.0f, 3.0f}) {
    const double gain = std::abs(filtertest::SmallSignalResponse<VFilterLadder4>(
        {{"Mode", mode}, {"Res", 0.0f}, {"Pitch", PitchOf(8000.0)}}, 200.0, 44100.0));
    EXPECT_NEAR(gain, 1.0, 0.01) << mode;
  }
}

// H1 bypasses the DC blocker and leaves its state as it was, but for the alternating
// offsets; back in L4 the blocker resumes from that state.
TEST_F(Ladder4Filter, HighPassFreezesTheDcBlocker) {
  ModuleHarness h(new VFilterLadder4());
  h.SetAudioInput(0, std::vector<float>(4096, 0.5f));
  h.Render(4096, 64);
  const float frozen = StateOf(h).dcState;
  ASSERT_GT(std::fabs(frozen), 0.01f);
  h.SetControl("Mode", 6.0f);
  h.Render(4096, 64);
  EXPECT_NEAR(StateOf(h).dcState, frozen, 1e-7f);
}

// The gain of the small-signal response at hz, with the output DC blocker's share taken out.
double GainAt(float mode, float res, double cutoff, double hz, double rate) {
  const double gain = std::abs(filtertest::SmallSignalResponse<VFilterLadder4>(
      {{"Mode", mode}, {"Res", res}, {"Pitch", PitchOf(cutoff)}}, hz, rate));
  const filtertest::Complex u = std::polar(1.0, -2.0 * filtertest::kPi * hz / rate);
  return gain / std::abs(filtertest::DcBlocker(31.415928 / rate, u));
}

// At -40 dBFS, L1 (unity gain at DC) is 3 dB down within 2 % of the set cutoff, from 50 Hz
// to the cap.
TEST_F(Ladder4Filter, OnePoleIsThreeDecibelsDownAtTheCutoff) {
  for (const double rate : {44100.0, 96000.0}) {
    for (const double cutoff : {50.0, 500.0, 5000.0, rate / 6.0}) {
      EXPECT_GT(Db(GainAt(0.0f, 0.0f, cutoff, cutoff * 0.98, rate)), -3.0103)
          << rate << " " << cutoff;
      EXPECT_LT(Db(GainAt(0.0f, 0.0f, cutoff, cutoff * 1.02, rate)), -3.0103)
          << rate << " " << cutoff;
    }
  }
}

// At Res 1, L4's resonant peak lies within 2 % of the set cutoff.
TEST_F(Ladder4Filter, FourPolePeakLiesAtTheCutoff) {
  for (const double rate : {44100.0, 96000.0}) {
    for (const double cutoff : {50.0, 500.0, 5000.0, rate / 6.0}) {
      double best = 0.0;
      double bestRatio = 0.0;
      for (double ratio = 0.9; ratio <= 1.1001; ratio += 0.01) {
        const double g = GainAt(3.0f, 1.0f, cutoff, cutoff * ratio, rate);
        if (g > best) {
          best = g;
          bestRatio = ratio;
        }
      }
      EXPECT_NEAR(bestRatio, 1.0, 0.02) << rate << " " << cutoff;
    }
  }
}

// +20 dB noise at the top resonance, both pitch ends, PM and FM at 1 with full-scale noise
// on "ModIn", in every mode: finite and within 32 (the ladder's input stays within
// 1 + 4.0905 and the widest tap, N2, adds three nodes, plus the DC estimate).
TEST_F(Ladder4Filter, LoudNoiseAndFullModulationStayBounded) {
  for (const float pitch : {-4.0f, 6.0f}) {
    for (int32_t mode = 0; mode < 7; ++mode) {
      const Rendered out =
          RenderWith<VFilterLadder4>({{"Pitch", pitch},
                                      {"Res", 1.01f},
                                      {"Mode", static_cast<float>(mode)},
                                      {"Drive", 3.0f},
                                      {"PM", 1.0f},
                                      {"FM", 1.0f}},
                                     Noise(22050, 10.0f, 10), Noise(22050, 1.0f, 11));
      for (float v : out.Audio(0)) {
        ASSERT_TRUE(std::isfinite(v)) << pitch << " mode " << mode;
        ASSERT_LE(std::fabs(v), 32.0f) << pitch << " mode " << mode;
      }
    }
  }
}

TEST_F(Ladder4Filter, SilenceAfterLoudInputLeavesNoSubnormals) {
  ModuleHarness h(new VFilterLadder4(), {.flushDenormals = false});
  filtertest::PlayNoiseThenSilence(h);
  const VFilterLadder4::State& s = StateOf(h);
  for (int32_t j = 0; j < 4; ++j) {
    EXPECT_TRUE(Settled(s.ladder.stage[j]));
    EXPECT_TRUE(Settled(s.ladder.stageInPrev[j]));
  }
  EXPECT_TRUE(Settled(s.ladder.input));
  EXPECT_TRUE(Settled(s.dcState));
}

TEST_F(Ladder4Filter, GroupedVoicesRenderAsVoicesAlone) {
  for (const bool wide : {false, true}) {
    filtertest::ExpectGroupedVoicesMatchVoicesAlone<VFilterLadder4>(
        VFilterLadder4::kMaxRes, VFilterLadder4::kModeCount, wide);
  }
}

TEST_F(Ladder4Filter, NarrowRunsRenderTheBitsOfWideGroups) {
  filtertest::ExpectNarrowRunsMatchWideRuns<VFilterLadder4>(VFilterLadder4::kMaxRes,
                                                            VFilterLadder4::kModeCount);
}

}  // namespace
}  // namespace VDSP
