// The process-wide synth information: the product's identity (name, maker, registry key, VST
// unique identifier), the counted start-up and shut-down of every library the instrument
// uses, and the one factory that turns a host callback into an instrument.
#pragma once

#include <cstdint>

#include "foundation/core/string.h"
#include "plugin/vst/audio_effect.h"

namespace VPlugin {

class ISynthInfo {
 public:
  virtual ~ISynthInfo() = default;
  virtual const char* GetPresetExtension() = 0;
  virtual const char* GetBankExtension() = 0;
  virtual const char* GetMakerName() = 0;
  virtual const char* GetProductName() = 0;
  virtual const char* GetRegistryKey() = 0;
  virtual int32_t GetVstVersion() = 0;
  virtual int32_t GetPresetVersion() = 0;
  virtual void InitializeSynth(int32_t vstVersion) = 0;
  virtual void UninitializeSynth() = 0;
  virtual void InitializeSynthCustom() = 0;
  virtual void UninitializeSynthCustom() = 0;
  // A new instrument for the host callback (owned by the host), or null.
  virtual vst::AudioEffect* CreateEffect(vst::HostCallback host) = 0;
};

// Counted start-up and shut-down; only the first start and the stop that brings the count
// back to 0 do the work.
class SynthInfoBase : public ISynthInfo {
 public:
  int32_t GetVstVersion() override { return m_vstVersion; }
  void InitializeSynth(int32_t vstVersion) override;
  void UninitializeSynth() override;

 private:
  int32_t m_vstVersion = 0;
};

class VelmorinInfo : public SynthInfoBase {
 public:
  const char* GetPresetExtension() override { return "preset"; }
  const char* GetBankExtension() override { return "bank"; }
  const char* GetMakerName() override { return "Tevrand"; }
  const char* GetProductName() override;
  const char* GetRegistryKey() override;
  int32_t GetPresetVersion() override { return 101; }
  void InitializeSynthCustom() override;
  void UninitializeSynthCustom() override;
  vst::AudioEffect* CreateEffect(vst::HostCallback host) override;
};

ISynthInfo* GetSynthInfo();
void SetSynthInfo(ISynthInfo* info);
// Creates a VelmorinInfo unless one exists.
void CreateSynthInfo();
// Clears the pointer first, then destroys the object; a second call does nothing.
void DeleteSynthInfo();
int32_t GetInitializeSynthCount();

// The product name: the library's file name without its extension (cached).
const char* ProductName();
// Forgets the cached product name and registry key (the final shut-down, and tests that
// change the module path).
void ForgetProductName();

// The 31-bit hash of a product name, and the four letters (A-Z, a-z) made from its bytes.
uint32_t HashProductName(const char* text);
int32_t MakeFourLetterID(uint32_t value);

// Asks the host for its version (0: no instrument), then lets the singleton create the
// instrument. A text thrown while creating it is shown in the "Alert" box; null is then
// returned. The version argument is accepted and not used.
vst::AEffect* CreatePluginInstance(vst::HostCallback host, int32_t version);

}  // namespace VPlugin
