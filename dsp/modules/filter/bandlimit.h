// The band-limit filters of an oversampled engine; without oversampling both copy their input.
//   - VFilterBandlimit ("A-BandlimitIIR"): four second-order low-pass sections in series, each
//     with a double real pole at the "Freq" cutoff: gain 1 at DC, no overshoot, -3 dB below
//     "Freq";
//   - VFilterBandlimitFIR ("A-BandlimitFIR"): down to the host rate through the engine's 2x
//     FIR decimators and straight back up through the interpolators, so only what fits below
//     the host's Nyquist frequency survives.
// State is cleared (or the chains rebuilt) only when a Prepare sees a new oversampling factor
// and when the voice restarts; Reset does nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "dsp/core/resampler2_fir.h"
#include "dsp/engine/module.h"
#include "dsp/modules/convert/rate.h"
#include "dsp/modules/port_vocabulary.h"

namespace VDSP {

class VFilterBandlimit : public VDSPModule<VFilterBandlimit> {
  VDSP_MODULE(VFilterBandlimit, "Tevrand/Filter/A-BandlimitIIR")

  static constexpr PortSpec kPorts[] = {
      ControlInText("Freq", "44000", "11000", "88000", Shared<SharedConverter::kFrequencyLog>),
      port::kIn,
      port::kOut,
  };
  VDSP_INPUTS(kPorts, Freq, In)
  VDSP_OUTPUTS(kPorts, Out)
  static constexpr int32_t kSections = 4;

  struct State {
    int32_t factor = -1;  // the oversampling factor of the last Prepare
    float y1[kSections] = {};
    float y2[kSections] = {};
  };
  static void PrepareState(State& state, const SongInfo& context) noexcept;
  static void ResetState(State&) noexcept {}
  // The sections silent, as Prepare leaves them.
  static void RestartState(State& state) noexcept;
  static void Render(State& state, const VDSPBlock& block) noexcept;
};

class VFilterBandlimitFIR : public VDSPModule<VFilterBandlimitFIR> {
  VDSP_MODULE(VFilterBandlimitFIR, "Tevrand/Filter/A-BandlimitFIR")

  static constexpr auto& kPorts = VAudioPolyToMono::kPorts;
  VDSP_INPUTS(kPorts, In)
  VDSP_OUTPUTS(kPorts, Out)

  struct State {
    int32_t factor = -1;         // the oversampling factor of the last Prepare
    int32_t stages = 0;          // 2x stages of each chain; 0 passes the input through
    ResamplerChainFIR down;      // processing rate to host rate
    ResamplerChainFIR up;        // host rate back to the processing rate
    std::vector<float> scratch;  // the block at the host rate
  };
  // The stages for an oversampling factor: log2 of a power of two the chains support, else 0.
  static int32_t StagesFor(int32_t factor) noexcept;
  static void PrepareState(State& state, const SongInfo& context);
  static void ResetState(State&) noexcept {}
  // The chains silent, as Prepare leaves them.
  static void RestartState(State& state) noexcept;
  static void Render(State& state, const VDSPBlock& block) noexcept;
};

}  // namespace VDSP
