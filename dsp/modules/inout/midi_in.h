// C-MidiIn: the machine's MIDI input inside the graph. Its control outputs are the MIDI root's
// per-voice "Gate", "Pitch", "OnVel" and "OffVel"; its control inputs forward to the root's
// twelve performance settings; processing it makes the root compute its values for the block
// at that point of the processing order. It owns no state: it rebinds pointers.
#pragma once

#include "dsp/engine/module.h"
#include "dsp/engine/node.h"
#include "dsp/modules/inout/midi_in_root.h"

namespace VDSP {

class VMidiIn : public VDSPNode {
  VDSP_MODULE_RECORD(VMidiIn, "Tevrand/InOut/C-MidiIn")

  class Voice : public VDSPVoiceTmpl<VMidiIn> {
   public:
    Voice(VMidiIn* node, int32_t index) : VDSPVoiceTmpl(node, index) {}
    void Prepare(SongInfo* context) override;
    void Process(SongInfo*) override {}
    // Also drives the root voice's input of the same index.
    void SetControlInput(int32_t index, const float* value) override;
    // Points outputs 0..3 at the root voice's Gate, Pitch, OnVel and OffVel.
    virtual void BindRootOutputs();
  };

  VMidiIn();
  void Init() override;
  VFoundation::VObject* Copy() override;
  // "VelOn" and "VelOff" (any case) are the velocity outputs too.
  VDSPPortID FindOutputPort(const char* name) const override;
  void Prepare(SongInfo* context) override;
  void ResetVoices() override {}
  VDSPVoice* CreateVoice(int32_t index) override { return new Voice(this, index); }
  void Process(SongInfo* context, const VDSPVoiceList& voices) override;
  uint32_t GetCapabilities() const override { return kCapPoly; }
  const char* GetClassID() const override { return kClassID; }

  VMidiInRoot* GetRoot() const { return dynamic_cast<VMidiInRoot*>(GetMidiRoot()); }
};

}  // namespace VDSP
