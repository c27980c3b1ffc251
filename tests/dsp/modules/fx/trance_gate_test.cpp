// The trance gate at 120 BPM in blocks of 64: the default pattern's steps, "Hold" 0, a bar of
// 3/4, the pattern values and the smoothing coefficients.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dsp/engine/song_info.h"
#include "dsp/harness/module_conformance.h"
#include "dsp/modules/fx/fx_test_support.h"
#include "dsp/modules/fx/trance_gate.h"

namespace VDSP::fx_test {
namespace {

using harness::ModuleHarness;

class TranceGateTest : public ::testing::Test {
 protected:
  harness::SharedBuffersScope m_buffers;
  // One bar (or `sixteenths` sixteenths) of a constant 1 through the gate at 120 BPM; answers
  // the gain a quarter of each sixteenth in ('1' above 0.9, '0' below 0.05, '?' between).
  std::string Steps(ModuleHarness& h, int32_t sixteenths) {
    delay_test::SetTempo(h, 120.0f);
    const int32_t perSixteenth = 5512;  // 5512.5 frames at 44.1 kHz
    const int32_t blocks = sixteenths * perSixteenth / 64 + 1;
    h.SetAudioInput(VTranceGateAuto::kIn, std::vector<float>(blocks * 64, 1.0f));
    const auto out = RenderAtTempo(h, 0.0, blocks, 64);
    std::string steps;
    for (int32_t j = 0; j < sixteenths; ++j) {
      const float g = out[static_cast<size_t>(j * 5512.5 + 1378)];
      steps += g > 0.9f ? '1' : (g < 0.05f ? '0' : '?');
    }
    return steps;
  }
};

TEST_F(TranceGateTest, PatternOpensItsSteps) {
  const struct {
    const char* knob;
    float value;
    int32_t numerator;
    const char* steps;
  } cases[] = {
      {"Hold", 0.5f, 4, "1111111111110101"},  // the default pattern
      {"Hold", 0.0f, 4, "0000000000000000"},  // never opens
      {"1-4", 1.0f, 4, "0000111111110101"},
      {"1-4", 9.0f, 4, "1000111111110101"},
      {"13-16", 16.0f, 4, "1111111111111111"},
      // 3/4: twelve steps a bar, then the first group again.
      {"1-4", 9.0f, 3, "1000111111111000"},
  };
  for (const auto& c : cases) {
    ModuleHarness h(new VTranceGateAuto());
    SongInfoSetter(h.Context()).SetTimeSignature(c.numerator, 4);
    h.SetControl(c.knob, c.value);
    EXPECT_EQ(Steps(h, 16), c.steps) << c.knob << " = " << c.value << ", " << c.numerator << "/4";
  }
}

TEST_F(TranceGateTest, AttackAndReleaseCoefficients) {
  ModuleHarness h(new VTranceGateAuto());
  delay_test::SetTempo(h, 120.0f);
  h.SetAudioInput(VTranceGateAuto::kIn, std::vector<float>(44100, 1.0f));
  h.Context()->songPosition = 0.0;  // step 1, open
  EXPECT_NEAR(h.Render(64, 64).Audio(0)[0], 0.0356f, 1e-4f);
  h.Render(4096, 64);               // settled open
  h.Context()->songPosition = 0.2;  // the closed second half of the sixteenth
  EXPECT_NEAR(1.0f - h.Render(64, 64).Audio(0)[0], 0.0089f, 1e-4f);
}

}  // namespace
}  // namespace VDSP::fx_test
