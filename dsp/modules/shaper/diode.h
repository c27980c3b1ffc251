// The diode and OTA shapers: memoryless curves of analog parts, read per sample from the
// engine's device-curve tables (2049 points over inputs -32..32, linearly interpolated; inputs
// beyond +-1022/32, infinities and NaN read a clamped end).
//   VAudioDiode "Tevrand/Shaper/A-DiodePlain"     one diode against a resistor (conducting for
//                                                  negative inputs), no gains
//   VAudioDiodeShaper "Tevrand/Shaper/A-Diode"    a slightly mismatched anti-parallel pair,
//                                                  with the saturators' drive and output ramps
//   VAudioDiodeShaperS "Tevrand/Shaper/A-DiodeS"  the same on two channels
//   VAudioOTAShaper "Tevrand/Shaper/A-OTA"        a mismatched OTA input pair (saturating near
//                                                  +0.8735 a and -1.485 a), then a 10 Hz DC
//                                                  blocker
#pragma once

#include <cstdint>

#include "dsp/core/random.h"
#include "dsp/engine/module.h"
#include "dsp/modules/shaper/tanh.h"

namespace VDSP {

class VAudioDiode : public VDSPModule<VAudioDiode> {
  VDECLARE_CLASS(VAudioDiode)
  static constexpr const char* kClassID = "Tevrand/Shaper/A-DiodePlain";
  static constexpr PortSpec kPorts[] = {AudioIn("In"), AudioOut("Out")};

  struct State {};
  static void Render(State& state, const VDSPBlock& block) noexcept;
  VAudioDiode() : VDSPModule(GetClass()) { Init(); }
};

class VAudioDiodeShaper : public VDSPModule<VAudioDiodeShaper> {
  VDECLARE_CLASS(VAudioDiodeShaper)
  static constexpr const char* kClassID = "Tevrand/Shaper/A-Diode";
  static constexpr const auto& kPorts = kMonoShaperPorts;
  static constexpr int32_t kDrive = InIndex(kPorts, "Drive");
  static constexpr int32_t kAmp = InIndex(kPorts, "Amp");

  using State = DriveAmpGains;
  static void Render(State& state, const VDSPBlock& block) noexcept;
  VAudioDiodeShaper() : VDSPModule(GetClass()) { Init(); }
};

class VAudioDiodeShaperS : public VDSPModule<VAudioDiodeShaperS> {
  VDECLARE_CLASS(VAudioDiodeShaperS)
  static constexpr const char* kClassID = "Tevrand/Shaper/A-DiodeS";
  static constexpr const auto& kPorts = kStereoShaperPorts;
  static constexpr int32_t kDrive = InIndex(kPorts, "Drive");
  static constexpr int32_t kAmp = InIndex(kPorts, "Amp");

  using State = DriveAmpGains;
  static void Render(State& state, const VDSPBlock& block) noexcept;
  VAudioDiodeShaperS() : VDSPModule(GetClass()) { Init(); }
};

class VAudioOTAShaper : public VDSPModule<VAudioOTAShaper> {
  VDECLARE_CLASS(VAudioOTAShaper)
  static constexpr const char* kClassID = "Tevrand/Shaper/A-OTA";
  static constexpr const auto& kPorts = kMonoShaperPorts;
  static constexpr int32_t kDrive = InIndex(kPorts, "Drive");
  static constexpr int32_t kAmp = InIndex(kPorts, "Amp");

  struct State {
    DriveAmpGains gains;
    float k = 0.0f;  // the DC blocker's coefficient, a 10 Hz corner
    float z = 0.0f;  // the DC estimate
    // The dither's random state, stepped once per block, and the seed it starts from at
    // every reset (drawn from the clock when the voice is made; tests may set it).
    uint32_t seed = rng::SeedFromClock();
    uint32_t random = seed;
  };
  static void PrepareState(State& state, const SongInfo& context) noexcept;
  static void ResetState(State& state) noexcept;
  static void Render(State& state, const VDSPBlock& block) noexcept;
  VAudioOTAShaper() : VDSPModule(GetClass()) { Init(); }
};

}  // namespace VDSP
