// The parameter handles' store on the engine: each call goes to the engine adaptor's own
// store of values and slot targets (dsp/machine/adaptor.h), which keeps no other copy; the
// instrument keeps the modified mark and tells the host of edits (through its editor's host,
// which keeps them while the editor holds the state: VelmorinEditorHost::TellHost).
#pragma once

#include <cstdint>
#include <string>

#include "dsp/machine/adaptor.h"
#include "plugin/parameter_handle.h"

namespace VPlugin {

class Velmorin;

class EngineParameterStore final : public IParameterStore {
 public:
  EngineParameterStore(VDSP::VDSPAdaptor& engine, Velmorin& synth)
      : m_engine(engine), m_synth(synth) {}
  EngineParameterStore(const EngineParameterStore&) = delete;
  EngineParameterStore& operator=(const EngineParameterStore&) = delete;

  bool HasInput(int32_t i, int32_t slot) const override;
  float GetValue(int32_t i, int32_t slot) const override;
  bool SetValue(int32_t i, float value) override;
  float GetHeldSlotTarget(int32_t i, int32_t slot) const override;
  void SetSlotTarget(int32_t i, int32_t slot, float value) override;
  void Stage(int32_t i, int32_t slot, float value) override;
  void StageHeldSlot(int32_t i, int32_t slot, float value) override;
  void GetName(int32_t i, int32_t slot, char* text) const override;
  // The names GetName gives of parameters 0 to count - 1 (names[i]) and of their slots
  // (slotNames[i * kSlots + k]), read from the engine at once.
  void GetNames(int32_t count, std::string* names, std::string* slotNames) const {
    m_engine.GetParameterNames(count, names, slotNames);
  }
  void GetDisplay(int32_t i, int32_t slot, char* text) const override;
  // The display texts carry their units: empty.
  void GetLabel(int32_t i, char* text) const override;
  bool FormatValue(int32_t i, int32_t slot, float normalised, char* text) const override;
  float ReadText(int32_t i, int32_t slot, const char* text) const override;
  bool ParseTypedText(int32_t i, int32_t slot, const char* text, float* value) const override;
  void BeginEdit(int32_t i) override;
  void Automate(int32_t i, float value) override;
  void EndEdit(int32_t i) override;

 private:
  VDSP::VDSPParameterInfo Record(int32_t i, int32_t slot, bool withText) const;

  VDSP::VDSPAdaptor& m_engine;
  Velmorin& m_synth;
};

}  // namespace VPlugin
