// The band-limit filters: the conformance suite, the copy without oversampling, and, driven
// directly at an oversampled rate, the IIR's pole, DC gain, step without overshoot and -3 dB
// point, the FIR's stage counts and its pass-through at factors the chains cannot take.
#include "dsp/modules/filter/bandlimit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "dsp/harness/module_conformance.h"
#include "dsp/harness/module_harness.h"
#include "dsp/modules/filter/signal_support.h"

// Low-pass filters without resonance: a step overshoots by a tenth at most (Gibbs).
template <>
struct VDSP::harness::ModuleTraits<VDSP::VFilterBandlimit> : VDSP::harness::DefaultModuleTraits {
  static constexpr float kInRangeGainBound = 1.2f;
  static constexpr float kBeyondRangeGainBound = 1.2f;
};
template <>
struct VDSP::harness::ModuleTraits<VDSP::VFilterBandlimitFIR>
    : VDSP::harness::ModuleTraits<VDSP::VFilterBandlimit> {};

using VDSP::VFilterBandlimit;
using VDSP::VFilterBandlimitFIR;
VELMORIN_MODULE_CONFORMANCE(VFilterBandlimit);
VELMORIN_MODULE_CONFORMANCE(VFilterBandlimitFIR);

namespace VDSP {
namespace {

// A module run by hand at an oversampled rate: host blocks of 64 frames at 44.1 kHz, one
// voice.
class Oversampled {
 public:
  Oversampled(VDSPNode* node, int32_t factor) : m_node(node) {
    m_context = harness::MakeContext(1, kHostBlock, 44100.0f);
    SongInfoSetter(m_context.get()).SetOversampleFactor(factor);
    m_node->Prepare(m_context.get());
  }
  ~Oversampled() { m_node->Release(); }

  void Prepare(int32_t factor) {
    SongInfoSetter(m_context.get()).SetOversampleFactor(factor);
    m_node->Prepare(m_context.get());
  }
  VDSPNode* Node() const { return m_node; }
  const SongInfo& Context() const { return *m_context; }

  // Runs the signal through in blocks of the processing rate (the tail is dropped).
  std::vector<float> Run(std::vector<float> in, bool inPlace = false) {
    const int32_t block = m_context->blockFrames;
    std::vector<float> out;
    const int32_t voice = 0;
    const VDSPVoiceList list{&voice, 1};
    VDSPNode::VDSPVoice* v = m_node->GetVoice(0);
    for (size_t start = 0; start + static_cast<size_t>(block) <= in.size(); start += block) {
      float* source = in.data() + start;
      if (inPlace) {
        v->SetAudioOutput(0, source);
      }
      v->SetAudioInput(0, source);
      m_node->Process(m_context.get(), list);
      const float* result = inPlace ? source : v->GetAudioOutput(0);
      out.insert(out.end(), result, result + block);
    }
    return out;
  }

 private:
  static constexpr int32_t kHostBlock = 64;
  VDSPNode* m_node;
  std::unique_ptr<SongInfo> m_context;
};

class Bandlimit : public ::testing::Test {
 protected:
  harness::SharedBuffersScope m_buffers;
};

TEST_F(Bandlimit, WithoutOversamplingBothCopyExactly) {
  const std::vector<float> in = signaltest::Noise(4096, 1.0f, 3);
  for (VDSPNode* node : {static_cast<VDSPNode*>(new VFilterBandlimit()),
                         static_cast<VDSPNode*>(new VFilterBandlimitFIR())}) {
    Oversampled run(node, 1);
    EXPECT_EQ(run.Run(in), in) << node->GetClassID();
  }
}

TEST_F(Bandlimit, IirPoleGainAndStep) {
  Oversampled run(new VFilterBandlimit(), 4);
  // The default 44000 Hz at four times 44.1 kHz: a pole of about 0.2086.
  EXPECT_NEAR(std::exp(-2.0 * 3.14159265358979 * 44000.0 / 176400.0), 0.2086, 1e-4);
  std::vector<float> step(8192, 1.0f);
  const std::vector<float> out = run.Run(step);
  float peak = 0.0f;
  for (float y : out) peak = std::max(peak, y);
  EXPECT_LE(peak, 1.0f + 1e-6f);  // no overshoot
  EXPECT_NEAR(out.back(), 1.0f, 1e-6f);
  // Eight real poles: the step rises gently, its first sample is (1 - e)^8.
  EXPECT_NEAR(out[0], std::pow(1.0 - 0.2086, 8.0), 2e-3);
}

TEST_F(Bandlimit, IirIsThreeDecibelsDownBelowItsFrequency) {
  const double rate = 176400.0;
  const auto gainDb = [&](double hz) {
    Oversampled run(new VFilterBandlimit(), 4);
    return signaltest::GainDb(run.Run(signaltest::Sine(65536, hz, rate)), 16384, hz, rate);
  };
  EXPECT_NEAR(gainDb(1000.0), 0.0, 0.03);  // eight poles, each 0.002 dB down
  EXPECT_LT(gainDb(44000.0), -3.0);
  // Eight real poles at 44 kHz: each section -3/4 dB at about 0.29 of the pole frequency.
  EXPECT_GT(gainDb(10000.0), -3.0);
}

TEST_F(Bandlimit, IirPrepareTakesTheFactorWithAClearedState) {
  Oversampled run(new VFilterBandlimit(), 4);
  run.Run(std::vector<float>(256, 1.0f));
  const auto state = [&run]() -> const VFilterBandlimit::State& {
    return static_cast<VFilterBandlimit*>(run.Node())->GetKernelVoice(0)->GetState();
  };
  EXPECT_NE(state().y1[3], 0.0f);
  EXPECT_EQ(state().factor, 4);
  run.Prepare(2);
  EXPECT_EQ(state().y1[3], 0.0f);
  EXPECT_EQ(state().factor, 2);
}

TEST_F(Bandlimit, FirStagesFollowTheFactor) {
  struct Case {
    int32_t factor;
    int32_t stages;
  };
  const Case cases[] = {{1, 0}, {2, 1},  {3, 0},   {4, 2},  {6, 0},
                        {8, 3}, {16, 4}, {256, 8}, {512, 0}};
  for (const Case c : cases) {
    EXPECT_EQ(VFilterBandlimitFIR::StagesFor(c.factor), c.stages) << c.factor;
  }
  for (const int32_t factor : {2, 4, 8, 16}) {
    Oversampled run(new VFilterBandlimitFIR(), factor);
    const auto& state =
        static_cast<VFilterBandlimitFIR*>(run.Node())->GetKernelVoice(0)->GetState();
    EXPECT_EQ(state.down.GetStageCount(), VFilterBandlimitFIR::StagesFor(factor));
    EXPECT_EQ(state.up.GetStageCount(), VFilterBandlimitFIR::StagesFor(factor));
  }
}

// Low content passes (delayed), content above the host's Nyquist frequency is removed; every
// frame of the block is written, also above a factor of 8.
TEST_F(Bandlimit, FirKeepsWhatFitsBelowTheHostRate) {
  for (const int32_t factor : {2, 4, 8, 16}) {
    const double rate = 44100.0 * factor;
    const auto gainDb = [&](double hz, bool inPlace) {
      Oversampled run(new VFilterBandlimitFIR(), factor);
      const std::vector<float> out = run.Run(signaltest::Sine(16384 * factor, hz, rate), inPlace);
      EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float y) { return std::isfinite(y); }));
      return signaltest::GainDb(out, out.size() / 2, hz, rate);
    };
    // Within the resampler's passband ripple, in place or not.
    EXPECT_NEAR(gainDb(1000.0, false), 0.0, 0.5) << factor;
    EXPECT_EQ(gainDb(1000.0, true), gainDb(1000.0, false)) << factor;
    EXPECT_LT(gainDb(30000.0, false), -40.0) << factor;
  }
  // A factor the chains cannot take passes the input through.
  Oversampled odd(new VFilterBandlimitFIR(), 3);
  const std::vector<float> in = signaltest::Noise(192 * 8, 1.0f, 5);
  EXPECT_EQ(odd.Run(in), in);
}

// The conformance suite runs without oversampling, where both filters copy: at a factor of 4
// a restarted voice renders what a fresh one renders (sections and chains silent again), where
// a reset alone keeps their history.
TEST_F(Bandlimit, ARestartAtAnOversampledRateRendersAsAFreshVoice) {
  const std::vector<float> noise = signaltest::Noise(64 * 4 * 40, 1.0f, 7);
  for (const bool fir : {false, true}) {
    const auto make = [fir]() -> VDSPNode* {
      if (fir) return new VFilterBandlimitFIR();
      return new VFilterBandlimit();
    };
    Oversampled fresh(make(), 4);
    const std::vector<float> expected = fresh.Run(noise);
    for (const bool restart : {true, false}) {
      Oversampled played(make(), 4);
      played.Run(signaltest::Noise(64 * 4 * 25, 1.0f, 9));
      if (restart) {
        played.Node()->RestartVoices();
      } else {
        played.Node()->ResetVoices();
      }
      const std::vector<float> heard = played.Run(noise);
      if (restart) {
        EXPECT_EQ(heard, expected) << (fir ? "FIR" : "IIR");
      } else {
        EXPECT_NE(heard, expected) << (fir ? "FIR" : "IIR") << ": a reset keeps the history";
      }
    }
  }
}

}  // namespace
}  // namespace VDSP
