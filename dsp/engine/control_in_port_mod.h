// A modulated parameter: one node per machine parameter that computes, per voice and block,
// the parameter's value plus up to eight modulation contributions.
//
// "Base" forwards to the parameter's own control input. Each slot k (1 to 8) has a target
// position on the parameter's range, a per-voice modulation signal (its depth) and a
// per-voice scale; the slot adds depth x scale x (target - base). The base and the targets
// are cached when they change, so a block only reads the per-voice signals; while every
// target lies within 0.001 of the base the node does no work and its outputs hold the base
// value.
//
// A machine makes one node per parameter and every instance of the plug-in makes them all, so
// the node is kept small. The per-voice signals are pointers the machine sets
// (SetVoiceSources), and they and the per-voice outputs live in one block the node sizes when
// it is prepared: the node makes no voice objects. The targets share the parameter's range,
// converter and value source, which the node keeps once (a copy of the parameter made by
// SetupTargets); a target is a value and a position until a caller asks for its port
// (GetTargetPort), which is built then, on the thread that sets the machine up, and from then
// on holds the slot's value as the target ports built with the node did.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "dsp/engine/node.h"
#include "dsp/engine/port_control_in.h"

namespace VDSP {

class VControlInPortMod : public VDSPNode {
  VDECLARE_CLASS(VControlInPortMod)

  static constexpr int32_t kSlots = 8;
  // The control input: "Base"; the control output: "Out".
  static constexpr int32_t kBaseInput = 0;
  // A computed value beyond this magnitude (or not a number) is written as 0.
  static constexpr float kLimit = 1e8f;

  explicit VControlInPortMod(VFoundation::VClass* cls = nullptr);
  ~VControlInPortMod() override;

  // A new node with this one's ports, target names, ranges and values; its "Base" forwards to
  // no parameter and its cache is empty until Refresh.
  VFoundation::VObject* Copy() override;
  // Declares the ports and clears the targets and the cache.
  void Init() override;
  // Sizes the per-voice block for the context's voices (one when monophonic): every depth and
  // scale reads 0 and every output is 0 until the machine sets them.
  void Prepare(SongInfo* context) override;
  // The node keeps its voices' state in its block, not in voice objects.
  VDSPVoice* CreateVoice(int32_t) override { return nullptr; }
  // For each listed voice: base + the sum over the slots of depth x scale x offset.
  void Process(SongInfo* context, const VDSPVoiceList& voices) override;
  uint32_t GetCapabilities() const override { return kCapPoly | kCapAlwaysKeep; }
  const char* GetClassID() const override { return ""; }

  // "Base" forwards to the parameter's control input (null: the shared default).
  virtual void SetTarget(VDSPPortControlIn* parameter);
  // Names "Base" `name` and the targets "<name>Mod<k>"; with a parameter, every target takes
  // its range, value, converter and value source (a null parameter leaves them as they are).
  void SetupTargets(VDSPPortControlIn* parameter, const char* name);
  // Reads base and targets into the cache.
  void Refresh();
  // Moves the base (and so the parameter) to the normalised value.
  void SetBaseNormalised(float normalised);
  // Moves the target of slot index 0..7; other indices are ignored.
  void SetTargetNormalised(int32_t slot, float normalised);
  // Moves the parameter to the normalised value and every target by the same amount, so
  // that each slot keeps its distance from the base.
  void MoveBaseNormalised(float normalised);
  float GetBaseNormalised() const { return m_baseNormalised; }
  // 0 for an index outside 0..7.
  float GetTargetNormalised(int32_t slot) const;
  float GetBaseValue() const { return m_baseValue; }
  // Whether any target differs from the base by more than 0.001.
  bool IsActive() const { return m_active; }

  // The target's port for slot 0..7 (null outside), built on the first request; ask on the
  // thread that sets the machine up, never from a render.
  VDSPPortControlIn* GetTargetPort(int32_t slot);
  // Whether the slot's port has been built.
  bool IsTargetPortBuilt(int32_t slot) const;
  // What formats and reads the slot's values (range, converter, value source): its port once
  // built, else the parameter's copy all unbuilt targets share. Null outside 0..7.
  VDSPPortControlIn* GetTargetFormat(int32_t slot) const;
  // The slot's name (its port's once built) in `buffer`, at most size - 1 characters; empty
  // outside 0..7.
  void GetTargetName(int32_t slot, char* buffer, int32_t size) const;

  // The per-voice block: voices 0 .. GetModVoiceCount() - 1, slots 0..7; not checked.
  int32_t GetModVoiceCount() const { return static_cast<int32_t>(m_voiceStates.size()); }
  void SetVoiceSources(int32_t voice, int32_t slot, const float* depth, const float* scale) {
    m_voiceStates[voice].depth[slot] = depth;
    m_voiceStates[voice].scale[slot] = scale;
  }
  const float* GetVoiceDepth(int32_t voice, int32_t slot) const {
    return m_voiceStates[voice].depth[slot];
  }
  const float* GetVoiceScale(int32_t voice, int32_t slot) const {
    return m_voiceStates[voice].scale[slot];
  }
  // The voice's modulated value, for the parameter's destination to read.
  const float* GetVoiceOutput(int32_t voice) const { return &m_voiceStates[voice].output; }

 private:
  struct VoiceState {
    std::array<const float*, kSlots> depth;
    std::array<const float*, kSlots> scale;
    float output;
  };
  // A target without a port: what its port would hold.
  struct TargetState {
    float value = 0.0f;
    float normalised = 0.0f;
  };

  void UpdateActive();
  // The target a port copied from the shared format starts with.
  void ResetTargetStates();
  // "<prefix>Mod<slot + 1>".
  std::string PrefixedName(int32_t slot) const;

  bool m_active = false;
  VFoundation::VObjectRef<VDSPPortControlInProxy> m_base;
  float m_baseValue = 0.0f;
  float m_baseNormalised = 0.0f;
  std::array<float, kSlots> m_targetValues{};
  std::array<float, kSlots> m_targetNormalised{};
  std::array<float, kSlots> m_offsets{};
  // The targets: the parameter's copy they share, their name's first part, the state of each
  // one without a port and the ports built so far.
  VFoundation::VObjectRef<VDSPPortControlIn> m_format;
  std::string m_targetPrefix;
  std::array<TargetState, kSlots> m_targetStates{};
  std::array<VFoundation::VObjectRef<VDSPPortControlIn>, kSlots> m_targetPorts;
  std::vector<VoiceState> m_voiceStates;
};

}  // namespace VDSP
