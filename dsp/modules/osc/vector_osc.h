// The vector oscillators: waveforms drawn as two breakpoint curves, "env1" and "env2", turned
// into S morph steps ("morph_steps", 64, held to 2..512) of single-cycle tables that every
// voice plays through a periodic mip-map (dsp/engine/wave_mip_map.h), so any table sounds at
// any pitch without aliasing.
//   VOscVector "Tevrand/Osc/A-OscVect"             table k is the curve k / (S - 1) of the way
//                                                   from env1 to env2, 2048 samples
//   VOscVectorShaper "Tevrand/Osc/A-OscVectShaper" env1 bends the phase at which env2 is read,
//                                                   in one of ten modes, by an amount growing
//                                                   from table to table; 1024 samples
// "PWM" picks the table (a change fades over 2.5 ms), "Pitch" the pitch relative to A4 (pitch 0
// plays the tuning frequency), a rising "Gate" restarts the cycle at "Phase", "Amp" sets the
// level (its cube, ramped across each block). Tables are offset by -0.5, so the default
// drawing, a rising ramp, plays a saw from -0.5 to 0.5.
//
// The tables are built where allocation is allowed: on reading XML, on copying and at Prepare
// when they were never built. The shaper builds the tables of all ten modes there, so a mode
// change on the audio thread only switches to the mode's set (shaping and mip-mapping 64
// tables takes longer than an audio block may spend). Every build and every switch resets all
// voices: their gain restarts from 0 and they attach the new tables.
#pragma once

#include <cstdint>
#include <vector>

#include "dsp/engine/convert_enum.h"
#include "dsp/engine/module.h"
#include "dsp/engine/wave_mip_map.h"
#include "dsp/modules/env/env_common.h"
#include "dsp/modules/port_vocabulary.h"

namespace VFoundation {
class VXMLFile;
}

namespace VDSP {

// The node-wide part of both oscillators: the curves, the step count and the mip-mapped tables.
class VectorWaveTables {
 public:
  static constexpr int32_t kDefaultSteps = 64;
  static constexpr int32_t kMinSteps = 2;
  static constexpr int32_t kMaxSteps = 512;
  static constexpr int32_t kLevels = 11;

  explicit VectorWaveTables(int32_t length);
  VectorWaveTables(const VectorWaveTables&) = delete;
  VectorWaveTables& operator=(const VectorWaveTables&) = delete;

  int32_t Length() const { return m_length; }
  // The tables of the set that plays.
  int32_t Count() const { return m_count; }
  const VPeriodicMipMap* Table(int32_t k) const { return &m_tables[m_set * m_count + k]; }
  bool IsBuilt() const { return m_count > 0; }
  // Bumped by every build; a voice that sees a new value resets itself.
  uint32_t Generation() const { return m_generation; }

  // Sizes `sets` sets of S mip-maps (allocates) and leaves them for the owner to fill.
  void SizeTables(int32_t sets = 1);
  // Fills table k of a set from `samples` (Length() of them, before the -0.5 offset).
  void FillTable(int32_t set, int32_t k, float* samples) noexcept;
  // Plays the set from now on (no allocation).
  void SelectSet(int32_t set) noexcept { m_set = set; }
  // Marks a finished build.
  void Published() noexcept { ++m_generation; }
  // The curves, step count and tables of `other` (not for the audio thread).
  void AssignCurves(const VectorWaveTables& other);
  // "morph_steps", "env1" and "env2"; true when read.
  bool Serialize(VFoundation::VXMLFile* file);

  int32_t m_steps = kDefaultSteps;
  VEnvCommon m_env1;
  VEnvCommon m_env2;

 private:
  int32_t m_length;
  uint32_t m_generation = 0;
  int32_t m_count = 0;
  int32_t m_set = 0;
  std::vector<VPeriodicMipMap> m_tables;
};

// The voice of both oscillators.
struct VectorVoice {
  bool attachPending = true;
  int32_t currentTable = 0;
  float previousGate = 0.0f;
  float amplitude = 0.0f;
  uint32_t generation = 0;
  VMipMapPlayer player;

  void Reset(uint32_t tablesGeneration) noexcept;
};

// The block of a vector voice once the tables are settled: table choice, trigger, attach or
// fade, pitch and playback with the gain ramp from `amplitude` by `step` per sample.
struct VectorBlock {
  float gate;
  float phase;
  float pitch;
  float morph;
  float target;    // the gain at the block's end
  float gainStep;  // from the voice's gain to the target, per sample
};
void RenderVectorVoice(const VectorWaveTables& tables, VectorVoice& voice, const VectorBlock& in,
                       const VDSPBlock& block) noexcept;
// The gain target of a level: its cube, never below 0 (levels held at or below 16).
float VectorGain(float amp) noexcept;

// A block's inputs of either oscillator; a voice that finds new tables resets first.
template <class Module>
VectorBlock ReadVectorBlock(const VectorWaveTables& tables, VectorVoice& voice,
                            const VDSPBlock& block) noexcept {
  if (voice.generation != tables.Generation()) voice.Reset(tables.Generation());
  VectorBlock in{};
  in.gate = block.Control(Module::kGate);
  in.phase = block.Control(Module::kPhase);
  in.pitch = block.Control(Module::kPitch);
  in.morph = block.Control(Module::kPWM);
  in.target = VectorGain(block.Control(Module::kAmp));
  in.gainStep = (in.target - voice.amplitude) * block.framesInv;
  return in;
}

class VOscVector : public VDSPModule<VOscVector> {
  VDSP_MODULE(VOscVector, "Tevrand/Osc/A-OscVect")

  static constexpr PortSpec kPorts[] = {
      ControlIn("Gate", 0.0f, -1.0f, 1.0f),
      ControlIn("Phase", 0.0f, 0.0f, 1.0f),
      port::Pitch(-3.0f, 3.0f),
      ControlIn("PWM", 0.0f, 0.0f, 1.0f),
      ControlIn("Amp", 0.75f, 0.0f, 1.0f, Shared<SharedConverter::kAmp>),
      port::kOut,
  };
  VDSP_INPUTS(kPorts, Gate, Phase, Pitch, PWM, Amp)
  static constexpr int32_t kLength = 2048;

  struct Shared : VectorWaveTables {
    Shared();
  };
  static constexpr bool kResetsVoices = true;
  using State = VectorVoice;

  // Renders the morph steps into new tables (not for the audio thread).
  static void BuildTables(Shared& shared);
  static void CopyShared(const Shared& from, Shared& to);
  static void SerializeShared(Shared& shared, VFoundation::VXMLFile* file);
  static void PrepareShared(Shared& shared, const SongInfo& context);
  static void ResetState(const Shared& shared, State& state) noexcept;
  static void Render(const Shared& shared, State& state, const VDSPBlock& block) noexcept;

  bool BuildTables() {
    BuildTables(GetShared());
    return true;
  }
};

class VOscVectorShaper : public VDSPModule<VOscVectorShaper> {
  VDSP_MODULE(VOscVectorShaper, "Tevrand/Osc/A-OscVectShaper")
  VDSP_DECLARE_CONVERT_MODE(ConvertMode);

  static constexpr PortSpec kPorts[] = {
      ControlIn("Gate", 0.0f, -1.0f, 1.0f),
      port::kMode<ConvertMode>,
      ControlIn("Phase", 0.0f, 0.0f, 1.0f),
      port::Pitch(-3.0f, 3.0f),
      ControlIn("PWM", 0.0f, 0.0f, 1.0f),
      ControlIn("Amp", 0.75f, 0.0f, 1.0f),
      port::kOut,
  };
  VDSP_INPUTS(kPorts, Gate, Mode, Phase, Pitch, PWM, Amp)
  static constexpr int32_t kLength = 1024;
  static constexpr int32_t kModes = 10;
  static constexpr int32_t kPad = 2;

  struct Shared : VectorWaveTables {
    Shared();
    int32_t mode = -1;  // the mode that plays; -1 until the first block picks one
    // The shaper and wave curves rendered with kPad samples of wrap on either side, and the
    // samples of one table while it is shaped.
    std::vector<float> shaper;
    std::vector<float> wave;
    std::vector<float> work;
  };
  static constexpr bool kResetsVoices = true;
  using State = VectorVoice;

  // Renders the curves and builds the tables of every mode (not for the audio thread).
  static void PrepareCurves(Shared& shared);
  // Shapes the tables of `mode` (0..9) into its set, without allocating.
  static void ShapeTables(Shared& shared, int32_t mode) noexcept;
  // The mode a "Mode" value selects: floor(x + 0.25) held to 0..9.
  static int32_t ModeOf(float x) noexcept;
  static void CopyShared(const Shared& from, Shared& to);
  static void SerializeShared(Shared& shared, VFoundation::VXMLFile* file);
  static void PrepareShared(Shared& shared, const SongInfo& context);
  static void ResetState(const Shared& shared, State& state) noexcept;
  static void Render(Shared& shared, State& state, const VDSPBlock& block) noexcept;
};

}  // namespace VDSP
