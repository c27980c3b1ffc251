// The MIDI input module ("C-MidiIn"): a window onto the machine's MIDI root inside the graph.
// Its control outputs are the root voices' "Gate", "Pitch", "OnVel" and "OffVel" values (the
// outputs point straight at them), its control inputs forward to the root's twelve
// performance settings, and processing it makes the root compute its block at this point of
// the processing order. It owns no signal state.
#pragma once

#include "dsp/engine/VDSPNode.h"

namespace VDSP {

class VMidiInRoot;

class VMidiIn : public VDSPNode {
  VDECLARE_CLASS(VMidiIn)

 public:
  static constexpr const char* kClassID = "Tevrand/InOut/C-MidiIn";
  static constexpr int32_t kInputCount = 12;
  enum Output : int32_t { kGate, kPitch, kOnVel, kOffVel, kOutputCount };

  class Voice : public VDSPVoiceTmpl<VMidiIn> {
   public:
    Voice(VMidiIn* node, int32_t index) : VDSPVoiceTmpl(node, index) {}
    void Prepare(SongInfo* context) override;
    void Process(SongInfo* /*context*/) override {}
    void SetControlInput(int32_t index, const float* value) override;
    // Points the outputs at the root voice's values (they stay the voice's own zeros when
    // the root or its voice is missing).
    virtual void BindRootOutputs();
  };

  VMidiIn();

  void Init() override;
  VDSPPortID FindOutputPort(const char* name) const override;
  void Prepare(SongInfo* context) override;
  void ResetVoices() override {}
  VDSPVoice* CreateVoice(int32_t index) override { return new Voice(this, index); }
  void Process(SongInfo* context, const VDSPVoiceList& voices) override;
  VFoundation::VObject* Copy() override;
  uint32_t GetCapabilities() const override { return kCapPoly; }
  const char* GetClassID() const override { return kClassID; }

  VMidiInRoot* GetRoot() const;
};

}  // namespace VDSP
