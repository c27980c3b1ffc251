// What every effect of the folder owes: registration under "Tevrand/FX/" and the
// conformance suite (the chorus, ring modulator and freezer with seeded voices, so that two
// renders repeat).
#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "dsp/core/tables.h"
#include "dsp/harness/module_conformance.h"
#include "dsp/modules/fx/audio_freeze.h"
#include "dsp/modules/fx/chorus.h"
#include "dsp/modules/fx/freq_shifter.h"
#include "dsp/modules/fx/fx_test_support.h"
#include "dsp/modules/fx/reverb.h"
#include "dsp/modules/fx/ring_mod.h"
#include "dsp/modules/fx/scratch.h"
#include "dsp/modules/fx/trance_gate.h"
#include "dsp/modules/registry.h"

namespace VDSP::fx_test {

template <class Module>
struct SeededTraits : harness::ProcessingModuleTraits {
  static void Play(harness::ModuleHarness& h) { Seed<Module>(h); }
  static void Idle(harness::ModuleHarness& h) { Seed<Module>(h); }
};

// Outputs that cannot exceed a fixed level whatever the input (saturated or clipped paths).
template <class Base>
struct Bounded : Base {
  static constexpr float kInRangeGainBound = 0.0f;
  static constexpr float kBeyondRangeGainBound = 0.0f;
  static constexpr float kBoundOffset = 2.0f;
};

}  // namespace VDSP::fx_test

template <>
struct VDSP::harness::ModuleTraits<VDSP::VChorusS> : VDSP::fx_test::SeededTraits<VDSP::VChorusS> {
  // Half the input plus twice the delayed mono input at most.
  static constexpr float kInRangeGainBound = 1.5f;
  static constexpr const char* kResetKeepsSound =
      "a reset draws new drift values from the running random state and keeps the slopes";
  static constexpr float kBeyondRangeGainBound = 1.5f;
};
template <>
struct VDSP::harness::ModuleTraits<VDSP::VFlangerS>
    : VDSP::fx_test::Bounded<VDSP::harness::ProcessingModuleTraits> {
  static constexpr const char* kResetKeepsSound = "a reset keeps the LFO's phase";
};
// No bound: "Freeze" holds the combs' loops at full feedback, so the level depends on how long
// the input fed them; only finite output is checked.
template <>
struct VDSP::harness::ModuleTraits<VDSP::VReverbS> : VDSP::harness::ProcessingModuleTraits {};
template <>
struct VDSP::harness::ModuleTraits<VDSP::VRingMod>
    : VDSP::fx_test::Bounded<VDSP::fx_test::SeededTraits<VDSP::VRingMod>> {
  static constexpr const char* kBlockDependence =
      "the carrier frequency glides from 0 over the first block";
  static constexpr int32_t kWarmUpFrames = 64;
  // The ramp's rounding differs with the block length: the carrier's phase drifts apart by
  // a few ulps.
  static constexpr float kBlockTolerance = 1e-3f;
  static constexpr bool kQuietWhenIdle = false;  // "SyncOut" carries the carrier's sync
};
template <>
struct VDSP::harness::ModuleTraits<VDSP::VTranceGateAuto> : VDSP::harness::ProcessingModuleTraits {
  static constexpr float kInRangeGainBound = 1.0f;
  static constexpr bool kMayOverflow = true;  // "Depth" cubed
};
template <>
struct VDSP::harness::ModuleTraits<VDSP::VFreqShifter> : VDSP::harness::ProcessingModuleTraits {
  static constexpr const char* kBlockDependence = "the gain glides linearly over each block";
  static constexpr int32_t kWarmUpFrames = 64;
  static constexpr float kInRangeGainBound = 2.0f;
  static constexpr bool kMayOverflow = true;  // "Amp" cubed
};
template <>
struct VDSP::harness::ModuleTraits<VDSP::VScratch> : VDSP::harness::ProcessingModuleTraits {
  static constexpr float kInRangeGainBound = 3.0f;
  static constexpr float kBeyondRangeGainBound = 3.0f;
};
template <>
struct VDSP::harness::ModuleTraits<VDSP::VAudioFreeze>
    : VDSP::fx_test::SeededTraits<VDSP::VAudioFreeze> {
  static constexpr float kInRangeGainBound = 2.0f;
};

using VDSP::VAudioFreeze;
using VDSP::VChorusS;
using VDSP::VFlangerS;
using VDSP::VFreqShifter;
using VDSP::VReverbS;
using VDSP::VRingMod;
using VDSP::VScratch;
using VDSP::VTranceGateAuto;
VELMORIN_MODULE_CONFORMANCE(VChorusS);
VELMORIN_MODULE_CONFORMANCE(VFlangerS);
VELMORIN_MODULE_CONFORMANCE(VReverbS);
VELMORIN_MODULE_CONFORMANCE(VRingMod);
VELMORIN_MODULE_CONFORMANCE(VTranceGateAuto);
VELMORIN_MODULE_CONFORMANCE(VFreqShifter);
VELMORIN_MODULE_CONFORMANCE(VScratch);
VELMORIN_MODULE_CONFORMANCE(VAudioFreeze);

namespace VDSP::fx_test {
namespace {

TEST(FXFamilyTest, EveryClassIsRegisteredUnderFX) {
  harness::SharedBuffersScope buffers;
  const std::vector<std::string> expected = {"Tevrand/FX/A-AudioFreeze", "Tevrand/FX/A-ChorusS",
                                             "Tevrand/FX/A-FlangerS",    "Tevrand/FX/A-FreqShifter",
                                             "Tevrand/FX/A-Scratch",     "Tevrand/FX/A-ReverbS",
                                             "Tevrand/FX/A-TranceGate",  "Tevrand/FX/A-RingMod"};
  // The effects keep this order among the category's classes (the dynamics sit beside them).
  std::vector<std::string> registered = delay_test::ClassIDs(FXModuleClasses());
  std::erase_if(registered, [&](const std::string& id) {
    return std::find(expected.begin(), expected.end(), id) == expected.end();
  });
  EXPECT_EQ(registered, expected);
}

}  // namespace
}  // namespace VDSP::fx_test
