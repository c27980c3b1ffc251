// The MIDI input root of a machine: a polyphonic node that turns the MIDI the machine receives
// into modulation sources. Outputs 0 to 140 are values of the whole node (controllers, smoothed
// wheel, breath, expression, bend and pressure, gates, song phases); 141 to 166 are values of
// each voice (gate, glided pitch, velocities, spreads, noise, per-note randoms). The position
// of an output is its modulation-source number; numbers from 167 are the machine's own sources.
// The node owns the voice index pool that gives notes their voices.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dsp/core/cached_value.h"
#include "dsp/core/math.h"
#include "dsp/engine/convert_enum.h"
#include "dsp/engine/midi_mapping.h"
#include "dsp/engine/node.h"
#include "dsp/engine/voice_index_pool.h"
#include "dsp/kernels/noise_generator.h"
#include "foundation/core/string.h"

namespace VDSP {

// Controller index from a name: "ccN" (one to three digits, N 0..127, nothing after them),
// "PitchBend"/"MonoBend" 133,
// "MonoPress"/"ChannelPressure" 134, else -1. Case is ignored.
int32_t MidiControllerFromName(const char* name);
// "CC7" for 7, "MonoBend" for 133, "MonoPress" for 134, else empty.
VFoundation::VString MidiControllerName(int32_t index);

class VMidiInRoot : public VDSPNode, public IDSPControllerTable {
  VDECLARE_CLASS(VMidiInRoot)

  VDSP_DECLARE_CONVERT_MODE(ConvertGlide);
  VDSP_DECLARE_CONVERT_MODE(ConvertSteal);
  VDSP_DECLARE_CONVERT_MODE(ConvertPriority);

  // Control inputs.
  enum Input : int32_t {
    kTune,
    kSuspend,
    kAutoSus,
    kBendUp,
    kBendDn,
    kVelGlide,
    kPitchGlide,
    kGlideMode,
    kLegato,
    kRetrigger,
    kSteal,
    kPriority,
    kInputCount
  };
  // Source numbers.
  static constexpr int32_t kZero = 128, kOne = 129, kMod = 130, kBreath = 131, kExpr = 132,
                           kMonoBend = 133, kMonoPress = 134, kMonoGate = 135, kSongGate = 136,
                           kPhase1 = 137, kPhase1Plus = 138, kPhase2 = 139, kPhase2Plus = 140;
  static constexpr int32_t kGlobalSources = 141;  // 0 .. 140
  static constexpr int32_t kVoiceFirst = 141;     // Gate
  static constexpr int32_t kVoiceOutputs = 24;    // 141 .. 164
  static constexpr int32_t kMRand1 = 165, kMRand2 = 166;
  static constexpr int32_t kSourceCount = 167;
  // Per-voice outputs, relative to kVoiceFirst.
  enum VoiceOutput : int32_t {
    kGate,
    kPitch,
    kKeyTrk1,
    kKeyTrk2,
    kOnVel,
    kOffVel,
    kPress,
    kDrift,
    kAlt1,
    kAlt1Plus,
    kAlt2,
    kAlt2Plus,
    kUnison1,
    kUnison1Plus,
    kUnison2,
    kUnison2Plus,
    kVoice1,
    kVoice1Plus,
    kVoice2,
    kVoice2Plus,
    kNoise1,
    kNoise2,
    kRand1,
    kRand2
  };

  class Voice : public VDSPVoiceTmpl<VMidiInRoot> {
   public:
    Voice(VMidiInRoot* node, int32_t index);
    void Prepare(SongInfo* context) override;
    void Reset() override;
    // Its generators back where the last Prepare found them, then Reset: the voice as Prepare
    // left it (the pitch a glide would start from is forgotten).
    void Restart() override;
    void Process(SongInfo* context) override;
    void Trigger(int32_t note, int32_t velocity);
    // A release event of the pool.
    void Release(int32_t velocity);
    void SetUnisonSpread(float a, float b);
    void SetVoiceSpread(float a, float b);
    void SetPressureTarget(int32_t value) { m_pressureTarget = static_cast<float>(value) / 127.0f; }

    float* Output(int32_t which) { return &m_outputs[which]; }
    float GetOutput(int32_t which) const { return m_outputs[which]; }
    float* MRand(int32_t row, int32_t column) { return &m_mrand[row * m_mrandColumns + column]; }
    int32_t GetMRandColumns() const { return m_mrandColumns; }
    float* GetMachineSource(int32_t j) const { return m_machineSources[j]; }
    void SetMachineSource(int32_t j, float* value) { m_machineSources[j] = value; }
    int32_t GetMachineSourceCount() const { return static_cast<int32_t>(m_machineSources.size()); }
    bool IsGateOn() const { return m_gateFlag; }
    float GetTargetPitch() const { return m_targetPitch; }
    float GetCurrentPitch() const { return m_currentPitch; }

   private:
    float White() { return 2.0f * m_g1.NextWhite(); }

    float m_outputs[kVoiceOutputs] = {};
    std::vector<float> m_mrand;
    int32_t m_mrandColumns = 0;
    std::vector<float*> m_machineSources;
    VNoiseGenerator m_g1;
    VNoiseGenerator m_g2;
    // The generators as the last Prepare found them, for Restart.
    VNoiseGenerator m_firstG1{0u};
    VNoiseGenerator m_firstG2{0u};
    float m_offset = 1e-8f;
    bool m_noGlide = true;
    bool m_gateFlag = false;
    bool m_retrigger = false;
    bool m_gap = false;
    bool m_legato = false;
    int32_t m_mode = -1;
    float m_currentPitch = 0.0f;
    float m_targetPitch = 0.0f;
    float m_slope = 0.0f;
    float m_s1 = 0.0f;
    float m_s2 = 0.0f;
    float m_velocity = 0.0f;
    float m_velocityTarget = 0.5f;
    float m_pressure = 0.0f;
    float m_pressureTarget = 0.0f;
    float m_bend = 0.0f;
    float m_driftSample = 0.0f;
    float m_d[4] = {};
  };

  VMidiInRoot();
  ~VMidiInRoot() override;

  void Init() override;
  void Prepare(SongInfo* context) override;
  void ResetVoices() override;
  // Restarts every voice; the controller smoothing settles at its targets. The MIDI state
  // (controllers, bend, pressure, the pool) is kept.
  void RestartVoices() override;
  VDSPVoice* CreateVoice(int32_t index) override;
  void Process(SongInfo* context, const VDSPVoiceList& voices) override;
  VFoundation::VObject* Copy() override;
  const char* GetClassID() const override { return ""; }
  uint32_t GetCapabilities() const override { return kCapPoly | kCapAlwaysKeep; }

  // Voice allocation; NoteOn answers the voice that took the note, or -1.
  int32_t NoteOn(int32_t channel, int32_t note, int32_t velocity);
  void NoteOff(int32_t channel, int32_t note, int32_t velocity);
  void AllNotesOff();
  // Source value of the controller = max(0, (data - 1) / 126); answers data - 1. Controllers
  // outside 0..127 are ignored.
  int32_t SetControllerValue(int32_t controller, int32_t data);
  void SetUnisonSpread(int32_t voice, float a, float b);
  void SetVoiceSpread(int32_t voice, float a, float b);
  void SetProcessed(bool processed) { m_processed = processed; }
  bool IsProcessed() const { return m_processed; }
  void SetPressureTarget(int32_t value);
  void SetBendTarget(int32_t value);
  float GetBendTarget() const { return m_bendTarget; }
  float GetPressureTarget() const { return m_pressureTarget; }

  int32_t GetModSourceCount() const { return kSourceCount + m_machineSourceCount; }
  // Never null: sources that do not exist give the shared zero value.
  float* GetModSourceValue(int32_t voice, int32_t source, int32_t column);
  void GetModSourceName(int32_t source, char* buffer, int32_t size) const;
  bool FindModSource(const char* name, int32_t* source) const;
  void SetModSourceCount(int32_t count);
  void SetModSourceName(int32_t source, const char* name);
  void SetVoiceModSourcePointer(int32_t voice, int32_t source, float* value);
  void SetMRandColumnCount(int32_t count) { m_mrandColumns = count < 0 ? 0 : count; }
  int32_t GetMRandColumnCount() const { return m_mrandColumns; }
  int32_t GetMachineSourceCount() const { return m_machineSourceCount; }

  // Automation: the control inputs that follow each MIDI source 0..140.
  void AddAutomationPort(VDSPPortControlIn* port, int32_t source);
  void RemoveAutomationPort(VDSPPortControlIn* port);
  int32_t FindAutomationSource(VDSPPortControlIn* port) const;

  // --- IDSPControllerTable: the automation lists of sources 0..140 ---
  int32_t GetControllerCount() const override { return kGlobalSources; }
  int32_t GetControllerPortCount(int32_t controller) const override;
  VDSPPortControlIn* GetControllerPort(int32_t controller, int32_t index) const override;
  void AddPortToController(VDSPPortControlIn* port, int32_t controller) override {
    AddAutomationPort(port, controller);
  }

  VVoiceIndexPool& GetPool() { return m_pool; }
  Voice* GetRootVoice(int32_t index) const;
  float GetSourceValue(int32_t source) const { return m_values[source]; }
  // The shared alternation counters advanced by every new note.
  void AdvanceAlternation(float* alt1, float* alt2);
  // Smoothing coefficient of a one-pole 20 Hz low pass for a block of the context.
  static float SmoothingCoefficient(const SongInfo* context);
  // The per-block rates the voices share: the smoothing coefficient, the pitch and velocity
  // glide rates (the share of a glide one block covers, from the cubic glide times) and the
  // coefficient of the drift's 0.1 Hz low passes.
  struct BlockRates {
    float smoothing = 0.0f;
    float pitchGlide = 0.0f;
    float velocityGlide = 0.0f;
    float drift = 0.0f;
  };
  static BlockRates ComputeBlockRates(const SongInfo* context, float pitchGlide, float velGlide);
  // The block rates for the context and the current glide inputs, computed again only when
  // the block length, the sample period or a glide input changed.
  const BlockRates& Rates(const SongInfo* context);
  // Index of an enumerated input: floor(clamp(x, 0, maximum) + 0.25). Inline, as Input
  // below: every voice reads its modes and inputs in every block.
  static int32_t ModeIndex(float x, int32_t maximum) {
    const float c = Clamp(x, 0.0f, static_cast<float>(maximum));
    return FloorToInt(c * 2.0f + 0.5f) / 2;
  }

 private:
  // A release velocity of -1 keeps the velocity of each release event.
  void ApplyPoolEvents(int32_t releaseVelocity = -1);
  // The value voice 0 reads at control input i (the input's own value without voices).
  // A performance setting as voice 0 reads it; NaN and infinities (a connected source gone
  // wrong) read as 0, as every module's control inputs do.
  float Input(int32_t i) const {
    if (GetVoiceCount() == 0) return InputWithoutVoices(i);
    const float* value = GetVoice(0)->GetControlInput(i);
    return value ? FiniteOr(*value, 0.0f) : 0.0f;
  }
  float InputWithoutVoices(int32_t i) const;

  VVoiceIndexPool m_pool;
  // The automation lists of sources 0..140 as one list of (source, input) in the order the
  // inputs were added: few inputs follow a source, and only the machine's reading and writing
  // walk the lists, so a node keeps one small list rather than 141 empty ones.
  struct Automation {
    int32_t source;
    VDSPPortControlIn* port;
  };
  std::vector<Automation> m_automation;
  float m_values[kGlobalSources] = {};
  int32_t m_mrandColumns = 0;
  int32_t m_machineSourceCount = 0;
  std::vector<std::string> m_machineSourceNames;
  float m_offset = 1e-8f;
  bool m_processed = false;
  float m_a1 = -1.0f, m_a2 = -1.0f, m_a3 = -1.0f;
  float m_smooth[5] = {};
  VCachedValue<BlockRates, 4> m_rates;
  float m_bendTarget = 0.0f;
  float m_pressureTarget = 0.0f;
};

}  // namespace VDSP
