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

#include "dsp/core/device_curves.h"
#include "dsp/core/random.h"
#include "dsp/engine/module.h"
#include "dsp/kernels/voice_lanes.h"
#include "dsp/modules/port_vocabulary.h"
#include "dsp/modules/shaper/tanh.h"

namespace VDSP {

class VAudioDiode : public VDSPModule<VAudioDiode> {
  VDSP_MODULE(VAudioDiode, "Tevrand/Shaper/A-DiodePlain")
  static constexpr PortSpec kPorts[] = {port::kIn, port::kOut};

  struct State {};
  static void Render(State& state, const VDSPBlock& block) noexcept;
};

// The diode pair's curve, read from the shared table (a sample or four).
struct DiodePairCurve {
  const float* table = SharedDeviceCurves().DiodeClipTable;
  template <class T>
  T operator()(T x) const noexcept {
    return lanes::ReadCurve(table, x);
  }
};

class VAudioDiodeShaper
    : public VDrivenShaper<VAudioDiodeShaper, DiodePairCurve, MonoShaperPortTable> {
  VDSP_MODULE(VAudioDiodeShaper, "Tevrand/Shaper/A-Diode")
};

class VAudioDiodeShaperS
    : public VDrivenShaper<VAudioDiodeShaperS, DiodePairCurve, StereoShaperPortTable> {
  VDSP_MODULE(VAudioDiodeShaperS, "Tevrand/Shaper/A-DiodeS")
};

class VAudioOTAShaper : public VDSPModule<VAudioOTAShaper>, public MonoShaperPortTable {
  VDSP_MODULE(VAudioOTAShaper, "Tevrand/Shaper/A-OTA")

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
};

}  // namespace VDSP
