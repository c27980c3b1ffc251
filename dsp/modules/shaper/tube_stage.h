// TubeStageKettu2 "Tevrand/Shaper/A-TubeStageKettu2": one triode gain stage. An RC low-pass at
// the grid, grid current through a diode in series with the grid resistor, the plate voltage
// as a tabulated curve of the grid-to-cathode voltage, a bypassed cathode resistor whose
// voltage follows the plate current, and an output coupling capacitor into 500 kohm. The
// controls are the component values; the plate table is rebuilt only when "Ri" or "Is"
// changes.
#pragma once

#include <cstdint>

#include "dsp/core/random.h"
#include "dsp/engine/module.h"
#include "dsp/modules/port_vocabulary.h"

namespace VDSP {

// The circuit of one voice: state, coefficients and the plate table.
class TubeStageKettu2Common {
 public:
  static constexpr int32_t kTableLow = -1000;  // T[k] for k = -1000 .. 998
  static constexpr int32_t kTableHigh = 998;
  static constexpr int32_t kTableSize = kTableHigh - kTableLow + 1;

  TubeStageKettu2Common() = default;
  virtual ~TubeStageKettu2Common() = default;

  void SetSampleRate(int32_t rate) noexcept;
  void SetCathode(float rk, float ck) noexcept;
  void SetCoupling(float c) noexcept;
  void SetGains(float gin, float gout) noexcept;
  // Rebuilds the plate table when Ri or Is differs from the stored value.
  void SetGrid(float ri, float is) noexcept;
  // The grid voltage left by the grid diode conducting through Ri, for the input vin.
  float SolveGridVoltage(float vin, float offset) const noexcept;
  // The grid current for the diode-and-resistor voltage v, by Newton's steps from `start`.
  float SolveGridCurrent(float v, float start) const noexcept;
  void BuildPlateTable() noexcept;
  // Three tiny random values in [-1, 0) x 1e-8 added to the states, once per block, keep them
  // away from subnormal values.
  void Dither() noexcept;
  // A block: the dither, then the circuit on every sample.
  void ProcessBlock(const float* input, float* output, int32_t frames) noexcept;
  // 100 frames of silence, output discarded: moves the cathode towards its operating point.
  void Settle() noexcept;
  // Back to the rest state of a fresh voice: circuit state 0 and the random state at its
  // seed; once the rate is known, 100 ms of Settle and the coupling capacitor charged to the
  // plate voltage at rest.
  void Restart() noexcept;

  float Table(int32_t k) const noexcept { return m_table[k - kTableLow]; }
  // The plate voltage for the grid-to-cathode voltage w / 100 (the end entries beyond the
  // table; NaN, infinities and values beyond the 32-bit range read T[-999]).
  float PlateVoltage(float w) const noexcept;

  // T[-1000] .. T[998] and a guard entry that repeats T[998], for reads of a pair at 998.
  float m_table[kTableSize + 1] = {};
  float m_supply = 251.0f;
  float m_h = 0.0f;   // coupling state
  float m_vk = 0.0f;  // cathode voltage
  float m_ri = 0.0f;
  float m_rk = 0.0f;
  float m_is = 5.5451599e-5f;  // e^-9.8
  float m_ck = 0.0f;
  float m_c = 2.2e-8f;
  float m_gin = 0.0f;
  float m_gout = 0.0f;
  float m_a = 0.0f;      // cathode coefficient
  float m_cOut = 0.0f;   // coupling coefficient
  float m_cGrid = 0.0f;  // grid coefficient
  float m_g = 0.0f;      // grid state
  float m_rate = 0.0f;
  // The dither's random state and the seed it restarts from (drawn from the clock when the
  // voice is made; tests may set it).
  uint32_t m_seed = rng::SeedFromClock();
  uint32_t m_random = m_seed;
  // How many times the plate table was built.
  int32_t m_tableBuilds = 0;
};

class TubeStageKettu2 : public VDSPModule<TubeStageKettu2> {
  VDSP_MODULE(TubeStageKettu2, "Tevrand/Shaper/A-TubeStageKettu2")
  static constexpr PortSpec kPorts[] = {
      ControlInText("Drive", "0dB", "-20dB", "20dB", Shared<SharedConverter::kAmp>),
      ControlInText("Ri", "68k", "10k", "500k", Shared<SharedConverter::kDoubleLog>),
      ControlInText("Rk", "2.7k", "0.4k", "3.5k", Shared<SharedConverter::kDoubleLog>),
      ControlInText("Is", "55u", "1u", "100u", Shared<SharedConverter::kDoubleLog>),
      ControlInText("HiShelf", "80", "5", "2k", Shared<SharedConverter::kDoubleLog>),
      ControlInText("HP", "30", "5", "500", Shared<SharedConverter::kDoubleLog>),
      ControlInText("Amp", "-30dB", "-60dB", "0dB", Shared<SharedConverter::kAmp>),
      port::kIn,
      port::kOut,
  };
  static constexpr int32_t kControlCount = 7;

  // The port values the voices take their components from when they are prepared.
  struct Shared {
    float controls[kControlCount] = {};
  };
  struct State {
    TubeStageKettu2Common common;
    // The control values the circuit's components were last set from (NaN after Prepare, so
    // the first block sets them): a block whose controls are the same skips the conversions.
    float applied[kControlCount] = {};
  };
  static void PrepareShared(Shared& shared, const SongInfo& context, TubeStageKettu2& node);
  static void PrepareState(const Shared& shared, State& state, const SongInfo& context) noexcept;
  static void ResetState(const Shared&, State& state) noexcept { state.common.Restart(); }
  // Each sample of a voice waits on the one before, so the voices of a polyphonic node run
  // side by side (dsp/kernels/voice_lanes.h); a voice renders the same alone or in a group.
  VDSP_DECLARE_LANE_RENDERS(State);
  static void Render(const Shared&, State& state, const VDSPBlock& block) noexcept {
    Render(state, block);
  }
};

// The component values of the controls (in port order) into the circuit.
void ApplyTubeComponents(TubeStageKettu2Common& common, const float* controls) noexcept;

}  // namespace VDSP
