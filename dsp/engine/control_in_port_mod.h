// A modulated parameter: one node per machine parameter that computes, per voice and block,
// the parameter's value plus up to eight modulation contributions.
//
// "Base" forwards to the parameter's own control input. Each slot k (1 to 8) has a target
// position on the parameter's range ("Mod<k>"), a per-voice modulation signal ("Depth<k>")
// and a per-voice scale ("Scale<k>"); the slot adds Depth x Scale x (target - base). The base
// and the targets are cached when they change, so a block only reads the per-voice signals;
// while every target lies within 0.001 of the base the node does no work and its outputs
// hold the base value.
#pragma once

#include <array>
#include <cstdint>

#include "dsp/engine/node.h"
#include "dsp/engine/port_control_in.h"

namespace VDSP {

class VControlInPortMod : public VDSPNode {
  VDECLARE_CLASS(VControlInPortMod)

  static constexpr int32_t kSlots = 8;
  // Control input indices: "Base", then "Mod1".."Mod8", "Depth1".."Depth8", "Scale1".."Scale8".
  static constexpr int32_t kBaseInput = 0;
  static constexpr int32_t kFirstTargetInput = 1;
  static constexpr int32_t kFirstDepthInput = 1 + kSlots;
  static constexpr int32_t kFirstScaleInput = 1 + 2 * kSlots;
  // A computed value beyond this magnitude (or not a number) is written as 0.
  static constexpr float kLimit = 1e8f;

  class Voice : public VDSPVoiceTmpl<VControlInPortMod> {
   public:
    Voice(VControlInPortMod* node, int32_t index) : VDSPVoiceTmpl(node, index) {}
    // The node renders every listed voice itself.
    void Process(SongInfo*) override {}
  };

  explicit VControlInPortMod(VFoundation::VClass* cls = nullptr);
  ~VControlInPortMod() override;

  // A new node with this one's ports and values; its "Base" forwards to no parameter and its
  // cache is empty until Refresh.
  VFoundation::VObject* Copy() override;
  // Declares the ports and clears the cache.
  void Init() override;
  VDSPVoice* CreateVoice(int32_t index) override { return new Voice(this, index); }
  // For each listed voice: base + the sum over the slots of Depth x Scale x offset.
  void Process(SongInfo* context, const VDSPVoiceList& voices) override;
  uint32_t GetCapabilities() const override { return kCapPoly | kCapAlwaysKeep; }
  const char* GetClassID() const override { return ""; }

  // "Base" forwards to the parameter's control input (null: the shared default).
  virtual void SetTarget(VDSPPortControlIn* parameter);
  // Reads base and targets from the ports into the cache.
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

 private:
  void UpdateActive();

  bool m_active = false;
  VFoundation::VObjectRef<VDSPPortControlInProxy> m_base;
  float m_baseValue = 0.0f;
  float m_baseNormalised = 0.0f;
  std::array<float, kSlots> m_targetValues{};
  std::array<float, kSlots> m_targetNormalised{};
  std::array<float, kSlots> m_offsets{};
};

}  // namespace VDSP
