/*
 * Checks the diode and OTA shapers against expected points of their curves, first through the
 * modules and then by reading the shared lookup tables. RenderShaper covers the plain cases; the
 * tests that need a reset, the kernel state or a chosen block size use a ModuleHarness themselves.
 * The OTA shaper also keeps state, a DC estimate and a random generator, so the order of reset and
 * render matters for it, while the diode curve tests read a steady value.
 */
#include "dsp/modules/shaper/diode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/core/device_curves.h"
#include "dsp/harness/module_conformance.h"
#include "dsp/harness/module_harness.h"
#include "dsp/modules/shaper/shaper_measure.h"

namespace VDSP::harness {

// The pair table ends near +-0.97; beyond the range "Amp" reaches x1e6.
struct DiodeTraits : ProcessingModuleTraits {
  static constexpr const char* kBlockDependence = "the gains ramp across each block";
  // A gain bound of 0 leaves the constant offset as the limit, which fits curves that level off
  // instead of growing with the input.
  static constexpr float kInRangeGainBound = 0.0f;
  static constexpr float kBoundOffset = 1.0f;
};
// Without gains: positive inputs pass nearly unchanged up to the table's end (about 32).
template <>
struct ModuleTraits<VAudioDiode> : ProcessingModuleTraits {
  static constexpr float kInRangeGainBound = 0.0f;
  static constexpr float kBeyondRangeGainBound = 0.0f;
  static constexpr float kBoundOffset = 32.0f;
};
template <>
struct ModuleTraits<VAudioDiodeShaper> : DiodeTraits {};
template <>
struct ModuleTraits<VAudioDiodeShaperS> : DiodeTraits {};
// The OTA curve reaches -1.485 a; the DC blocker may add the estimate's size once more.
template <>
struct ModuleTraits<VAudioOTAShaper> : DiodeTraits {
  // Twice the curve's largest output, 2 * 1.485 = 2.97, rounded up.
  static constexpr float kBoundOffset = 3.0f;
};

}  // namespace VDSP::harness

namespace VDSP {
namespace {

VELMORIN_MODULE_CONFORMANCE(VAudioDiode);
VELMORIN_MODULE_CONFORMANCE(VAudioDiodeShaper);
VELMORIN_MODULE_CONFORMANCE(VAudioDiodeShaperS);
VELMORIN_MODULE_CONFORMANCE(VAudioOTAShaper);

using shapertest::RenderShaper;

class DiodeShapers : public ::testing::Test {
 protected:
  harness::SharedBuffersScope m_buffers;
};

TEST_F(DiodeShapers, CurvesAtUnitGains) {
  struct Case {
    const char* name;
    // Lambdas without captures convert to this plain function pointer, so the table holds recipes
    // and each case builds a new node when it runs.
    VDSPNode* (*make)();
    float in, out, tolerance;
  };
  const Case kCases[] = {
      {"plain 0.5", []() -> VDSPNode* { return new VAudioDiode(); }, 0.5f, 0.49997f, 2e-5f},
      {"plain -1", []() -> VDSPNode* { return new VAudioDiode(); }, -1.0f, -0.6515f, 5e-4f},
      {"plain 0", []() -> VDSPNode* { return new VAudioDiode(); }, 0.0f, 0.0f, 1e-6f},
      {"pair 1", []() -> VDSPNode* { return new VAudioDiodeShaper(); }, 1.0f, 0.6515f, 5e-4f},
      {"pair -1", []() -> VDSPNode* { return new VAudioDiodeShaper(); }, -1.0f, -0.6743f, 5e-4f},
      {"pair 0.25", []() -> VDSPNode* { return new VAudioDiodeShaper(); }, 0.25f, 0.249f, 1e-3f},
      {"pair 4", []() -> VDSPNode* { return new VAudioDiodeShaper(); }, 4.0f, 0.799f, 1e-3f},
      {"stereo 0.5", []() -> VDSPNode* { return new VAudioDiodeShaperS(); }, 0.5f, 0.474f, 1e-3f},
  };
  for (const Case& c : kCases) {
    const auto out =
        RenderShaper(c.make(), {{"Drive", 1.0f}, {"Amp", 1.0f}}, std::vector<float>(128, c.in));
    // The gains ramp across a block, so the last of the 128 equal samples is compared, where the
    // ramps have had the longest time to settle.
    EXPECT_NEAR(out.back(), c.out, c.tolerance) << c.name;
  }
}

// The shared tables hold the devices' figures; reads clamp at +-1022/32 and never pass the
// last entry, whatever the input.
TEST_F(DiodeShapers, TablesAndClampedReads) {
  const DeviceCurveTables& t = SharedDeviceCurves();
  EXPECT_NEAR(CurveLookup(t.NegativeDiodeClipTable, -4.0f), -0.80f, 0.01f);
  EXPECT_NEAR(CurveLookup(t.DiodeClipTable, 32.0f), 0.955f, 0.005f);
  EXPECT_NEAR(CurveLookup(t.DiodeClipTable, -32.0f), -0.969f, 0.005f);
  // Near zero, output divided by input approximates the slope of the curve.
  EXPECT_NEAR(CurveLookup(t.PairCurveTableB, 0.01f) / 0.01f, 1.0f, 5e-3f);  // slope 1 at 0
  EXPECT_NEAR(t.PairCurveTableB[kDeviceCurveSize - 1], 2.6206f, 0.01f);
  EXPECT_NEAR(t.PairCurveTableB[0], -4.455f, 0.02f);
  const float end = t.DiodeClipTable[kDeviceCurveCentre + 1022];
  // The tables have 32 entries per unit of input, so 1022 / 32 = 31.9375 is the highest point
  // read. Anything above it, infinity included, must return exactly that entry.
  for (float x : {1022.0f / 32, 40.0f, 1e6f, INFINITY}) {
    EXPECT_EQ(CurveLookup(t.DiodeClipTable, x), end) << x;
  }
  const float start = t.DiodeClipTable[kDeviceCurveCentre - 1022];
  // NaN fails each ordered comparison, so the end it takes depends on how the clamp is written. It
  // must still become a valid index before any conversion to an integer, which would be undefined
  // for NaN.
  for (float x : {-40.0f, -1e30f, -INFINITY, NAN}) {
    EXPECT_EQ(CurveLookup(t.DiodeClipTable, x), start) << x;
  }
}

TEST_F(DiodeShapers, OTASaturatesAsymmetricallyAndBlocksDC) {
  harness::ModuleHarness h(new VAudioOTAShaper());
  h.SetControl("Drive", 3.0f);  // x27: deep into both ends
  h.SetControl("Amp", 1.0f);
  h.SetAudioInput(0, {1.0f});
  const auto up = h.Render(2, 1).Audio(0);
  // Clears the DC estimate left by the positive input, so the negative one starts from the same
  // state. Both checks read sample 0, before the estimate has built up.
  h.Reset();
  h.SetAudioInput(0, {-1.0f, -1.0f});
  const auto down = h.Render(2, 1).Audio(0);
  EXPECT_NEAR(up[0], 0.8735f, 2e-3f);
  EXPECT_NEAR(down[0], -1.485f, 5e-3f);

  // A constant input decays with the 10 Hz corner: e^-1 after 1/(2 pi 10) s.
  harness::ModuleHarness dc(new VAudioOTAShaper());
  dc.SetControl("Drive", 1.0f);
  dc.SetControl("Amp", 1.0f);
  dc.SetAudioInput(0, shapertest::Constant(44100, 0.1f));
  const auto y = dc.Render(44100, 64).Audio(0);
  // 44100 / (2 pi 10) is about 701 samples.
  const auto tau = static_cast<size_t>(44100 / (2 * 3.14159265 * 10));
  // Measured from sample 64, after the first block with its gain ramp. Taking a ratio cancels the
  // starting level, so only the rate of decay is tested.
  EXPECT_NEAR(y[64 + tau] / y[64], std::exp(-1.0), 0.02);
  EXPECT_LT(std::fabs(y.back()), 1e-5f);  // what single precision lets the estimate reach
}

TEST_F(DiodeShapers, OTASeedIsSettableAndAnEmptyBlockStillDithers) {
  harness::ModuleHarness h(new VAudioOTAShaper());
  auto& state = static_cast<VAudioOTAShaper*>(h.Node())->GetKernelVoice(0)->GetState();
  state.seed = 12345;
  h.Reset();
  // Reset reloads the generator from the seed, so a seed set by hand has no effect until then.
  EXPECT_EQ(state.random, 12345u);
  const int32_t sizes[] = {0};
  h.RenderBlocks(sizes);
  // A block of zero frames still advances the generator and leaves a tiny non-zero DC estimate of
  // at most 1e-8, which is -160 dB relative to 1.
  EXPECT_NE(state.random, 12345u);
  EXPECT_NE(state.z, 0.0f);
  EXPECT_LE(std::fabs(state.z), 1e-8f);
}

// The asymmetric curves make a second harmonic; reported.
TEST_F(DiodeShapers, ReportsTheSecondHarmonic) {
  constexpr double kRate = 44100.0;
  // The extra 4410 samples are 0.1 s of settling, over six time constants of the 10 Hz DC blocker,
  // and are passed below as the start of the measurement.
  const auto in = shapertest::Sine(44100 + 4410, 1000.0, kRate, 1.0);
  const auto diode = RenderShaper(new VAudioDiodeShaper(), {{"Drive", 1.0f}, {"Amp", 1.0f}}, in);
  const auto ota = RenderShaper(new VAudioOTAShaper(), {{"Drive", 1.5f}, {"Amp", 1.0f}}, in);
  const double d2 = shapertest::HarmonicDbc(diode, 4410, 1000.0, 2, kRate);
  const double o2 = shapertest::HarmonicDbc(ota, 4410, 1000.0, 2, kRate);
  // A symmetric curve would turn a sine into odd harmonics only, so a second harmonic above this
  // floor shows the asymmetry. The bound proves that it is present, not its exact level, which is
  // printed.
  EXPECT_GT(d2, -80.0);
  EXPECT_GT(o2, -80.0);
  std::printf(
      "2nd harmonic, 1 kHz sine amplitude 1: A-Diode (unit gains) %.1f dBc, A-OTA (Drive "
      "1.5, x3.375) %.1f dBc\n",
      d2, o2);
}

}  // namespace
}  // namespace VDSP
