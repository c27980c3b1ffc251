#include "dsp/modules/shaper/shredder.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

#include "dsp/harness/module_conformance.h"
#include "dsp/harness/module_harness.h"
#include "dsp/kernels/voice_lanes.h"
#include "dsp/modules/shaper/shaper_measure.h"

namespace VDSP::harness {

// Wet: the clipped curve (at most 1) times A; dry: the input times A (A at most 1 in range).
template <>
struct ModuleTraits<VAudioShredder> : ProcessingModuleTraits {
  static constexpr const char* kBlockDependence = "the wet and dry gains ramp across each block";
  static constexpr float kInRangeGainBound = 1.0f;
  static constexpr float kBoundOffset = 1.0f;
};

}  // namespace VDSP::harness

namespace VDSP {
namespace {

VELMORIN_MODULE_CONFORMANCE(VAudioShredder);

class Shredder : public ::testing::Test {
 protected:
  harness::SharedBuffersScope m_buffers;
};

// The output after two blocks of a constant input, at "Amp" 1.
float Settled(float mode, float drive, float mix, float in) {
  return shapertest::RenderShaper(new VAudioShredder(),
                                  {{"Mode", mode}, {"Drive", drive}, {"Mix", mix}, {"Amp", 1.0f}},
                                  std::vector<float>(128, in))
      .back();
}

TEST_F(Shredder, MixZeroIsDryAndEveryModeStaysWithinTheClip) {
  for (int32_t mode = 0; mode < VAudioShredder::kModeCount; ++mode) {
    for (float x : {-0.8f, -0.01f, 0.0f, 0.3f, 0.9f}) {
      EXPECT_FLOAT_EQ(Settled(static_cast<float>(mode), 0.7f, 0.0f, x), x) << mode << " " << x;
      const float wet = Settled(static_cast<float>(mode), 0.7f, 1.0f, x);
      EXPECT_LE(std::fabs(wet), mode == 0 ? std::fabs(x) : 1.0f) << mode << " " << x;
    }
  }
  // "off" passes x A whatever "Mix" and "Drive" say.
  EXPECT_FLOAT_EQ(Settled(0.0f, 3.0f, 1.0f, 0.4f), 0.4f);
}

TEST_F(Shredder, CurvesAtMixOne) {
  struct Case {
    const char* name;
    float mode, drive, in, out;
  };
  const Case kCases[] = {
      {"clipf Drive 0 passes", 1, 0, 0.3f, 0.3f},
      {"clipf Drive 0 clips", 1, 0, 1.5f, 1.0f},
      {"clipf Drive 0 clips below", 1, 0, -7.0f, -1.0f},
      {"abs", 2, 0, -0.4f, 0.4f},
      {"halfabs", 3, 0, -0.4f, 0.0f},
      {"quantize Drive 0", 4, 0, 0.30001f, 1229.0f / 4096.0f},
      {"wrap1 small", 5, 1, 0.2f, 0.4f},
      {"wrap1 folds", 5, 0, 1.5f, -0.5f},
      {"fangs1 Drive 0 is dry", 9, 0, 0.3f, 0.3f},
      {"fangs2 at 0", 10, 0.5f, 0.0f, 0.0f},
      {"fangs2 small negative", 10, 0.5f, -1e-3f, -1.0f},
      {"fangs2 tiny negative", 10, 0.5f, -1e-10f, -1.0f},
      {"fangs2 tiny positive", 10, 0.5f, 1e-30f, 5e-31f},
      {"huge input clips", 1, 3, 1e6f, 1.0f},
  };
  for (const Case& c : kCases) {
    const float out = Settled(c.mode, c.drive, 1.0f, c.in);
    EXPECT_NEAR(out, c.out, 1e-6f) << c.name;
  }
}

TEST_F(Shredder, QuantizeStepsPerUnit) {
  EXPECT_FLOAT_EQ(ShredCurve(VAudioShredder::kQuantize, 0.0f).k1, 4096.0f);
  EXPECT_NEAR(ShredCurve(VAudioShredder::kQuantize, 0.5f).k1, 11.43f, 0.05f);
  EXPECT_NEAR(ShredCurve(VAudioShredder::kQuantize, 1.0f).k1, 1.02f, 0.01f);
}

TEST_F(Shredder, ModeSelectionAndItsReset) {
  harness::ModuleHarness h(new VAudioShredder());
  auto& state = static_cast<VAudioShredder*>(h.Node())->GetKernelVoice(0)->GetState();
  h.SetAudioInput(0, std::vector<float>(1024, 0.5f));
  struct Case {
    float mode;
    int32_t index;
  };
  for (const Case c : {Case{4.7f, 4}, Case{4.75f, 5}, Case{-3.0f, 0}, Case{12.0f, 10}}) {
    h.SetControl("Mode", c.mode);
    h.Render(64, 64);
    EXPECT_EQ(state.mode.index, c.index) << c.mode;
  }
  // 2 and 2.2 select the same mode: the gains keep gliding.
  h.SetControl("Mode", 2.0f);
  h.Render(128, 64);
  const float w = state.w;
  EXPECT_GT(w, 0.0f);
  h.SetControl("Mode", 2.2f);
  const int32_t empty[] = {0};
  h.RenderBlocks(empty);
  EXPECT_EQ(state.w, w);
  // A new index is taken over even in an empty block, and resets the gains.
  h.SetControl("Mode", 3.0f);
  h.RenderBlocks(empty);
  EXPECT_EQ(state.mode.index, 3);
  EXPECT_EQ(state.w, 0.0f);
}

TEST_F(Shredder, NonFiniteSamplesGiveFiniteOutput) {
  for (int32_t mode = 0; mode < VAudioShredder::kModeCount; ++mode) {
    const auto out = shapertest::RenderShaper(new VAudioShredder(),
                                              {{"Mode", static_cast<float>(mode)}, {"Mix", 0.5f}},
                                              {NAN, INFINITY, -INFINITY, 1e30f, -1e30f, 0.5f});
    for (float y : out) EXPECT_TRUE(std::isfinite(y)) << mode;
  }
}

// Not oversampled: a 5 kHz sine through "clipf" folds its upper harmonics back.
TEST_F(Shredder, ReportsTheClipAliasLevel) {
  constexpr double kRate = 44100.0;
  const auto in = shapertest::Sine(44100 + 512, 5000.0, kRate, 1.0);
  const auto y = shapertest::RenderShaper(new VAudioShredder(),
                                          {{"Mode", 1.0f}, {"Drive", 1.0f}, {"Amp", 1.0f}}, in);
  const double alias = shapertest::WorstAliasDbc(y, 512, 5000.0, kRate);
  EXPECT_LT(alias, 0.0);
  std::printf("A-Shredder clipf, Drive 1 (x9), 5 kHz sine at 44.1 kHz: worst alias %.1f dBc\n",
              alias);
}

// Four frames at a time on lanes give the bits of one frame at a time, in every mode and at
// drives from 0 to beyond the knob's range, for inputs around the curves' steps and folds,
// tiny ones (whose cube rounds to 0 or whose square has no inverse root) and huge ones.
template <int32_t kMode>
void ExpectLanesMatchOneFrameAtATime() {
  const float kInputs[] = {0.0f,   -0.0f, 1e-30f, -1e-30f, 1e-7f, -3e-4f, 0.1f,  -0.25f,
                           0.333f, 0.5f,  -0.5f,  0.75f,   1.0f,  -1.0f,  2.49f, -7.3f,
                           1e6f,   -1e6f, 3e19f,  -3e19f,  1e38f, -1e38f, 0.49f, -0.51f};
  for (const float drive : {0.0f, 0.3f, 1.0f, 2.5f, 40.0f}) {
    const ShredCurve curve(kMode, drive);
    for (size_t k = 0; k < std::size(kInputs); k += 4) {
      const lanes::Floats<4> x = {kInputs[k], kInputs[k + 1], kInputs[k + 2], kInputs[k + 3]};
      const lanes::Floats<4> y = ShredClip(curve.At<kMode>(x));
      for (int32_t l = 0; l < 4; ++l) {
        const float one = ShredClip(curve.At<kMode>(x[l]));
        EXPECT_EQ(std::bit_cast<uint32_t>(y[l]), std::bit_cast<uint32_t>(one))
            << "mode " << kMode << " drive " << drive << " x " << x[l] << ": " << y[l] << " vs "
            << one;
        EXPECT_LE(std::fabs(one), 1.0f);
      }
    }
  }
}

TEST_F(Shredder, LanesGiveTheBitsOfOneFrameAtATime) {
  [&]<int32_t... kModes>(std::integer_sequence<int32_t, kModes...>) {
    (ExpectLanesMatchOneFrameAtATime<kModes + 1>(), ...);
  }
  (std::make_integer_sequence<int32_t, VAudioShredder::kModeCount - 1>{});
}

// Eight frames at a time (where the processor has AVX2) give the bits of four at a time, in
// every mode, with blocks whose lengths leave frames for one at a time.
TEST_F(Shredder, WideFramesGiveTheBitsOfNarrowOnes) {
  const std::vector<float> in = harness::TestSignal(600, 7);
  const int32_t blocks[] = {64, 13, 1, 7, 256, 259};
  for (int32_t mode = 0; mode < VAudioShredder::kModeCount; ++mode) {
    std::vector<float> outs[2];
    for (const bool wide : {false, true}) {
      lanes::AllowWideLanes(wide);
      harness::ModuleHarness h(new VAudioShredder(), {.maxBlockFrames = 512});
      h.SetControl("Mode", static_cast<float>(mode));
      h.SetControl("Drive", 0.7f);
      h.SetControl("Mix", 0.8f);
      h.SetAudioInput(0, in);
      outs[wide ? 1 : 0] = h.RenderBlocks(blocks).Audio(0);
    }
    lanes::AllowWideLanes(true);
    ASSERT_EQ(outs[0].size(), outs[1].size());
    for (size_t i = 0; i < outs[0].size(); ++i) {
      ASSERT_EQ(std::bit_cast<uint32_t>(outs[0][i]), std::bit_cast<uint32_t>(outs[1][i]))
          << "mode " << mode << " frame " << i << ": " << outs[0][i] << " vs " << outs[1][i];
    }
  }
}

}  // namespace
}  // namespace VDSP
