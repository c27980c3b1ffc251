// The simulated RTAS host of the glue's tests: it registers the plug-in's identity, opens the
// plug-in (NewPlugIn), instantiates effect types, renders blocks with its own buffers, runs its
// UI loop so the wrappers' timer ticks, and closes everything again. A small fake instrument,
// created through the synth-info factory in place of the real one, shows what reached the
// instrument (events, song position, rates, parameters).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plugin/rtas/plugin_group.h"
#include "plugin/rtas/template_process_rtas.h"
#include "plugin/synth_info.h"
#include "plugin/vst/audio_effect.h"

namespace rtastest {

// How the next fake instruments are made.
struct FakeConfig {
  struct Param {
    std::string name;
    float value;
    bool isSwitch;
  };
  std::vector<Param> params;
  int32_t inputs = 2;
  int32_t outputs = 2;
  bool replacing = true;
  bool editor = false;
  int16_t editorWidth = 300;
  int16_t editorHeight = 200;
  std::string chunk = "fake state";
  int32_t setChunkAnswer = 1;  // 1: the chunk was read
};

// Renders out = 2 * in + 0.125 on every channel (so processing, pass-through and silence can be
// told apart) and records what the host gave it.
class FakeInstrument : public vst::AudioEffectX {
 public:
  static constexpr float kMark = 0.125f;

  FakeInstrument(vst::HostCallback host, const FakeConfig& config);
  ~FakeInstrument() override;
  // The last instrument made (null once it is gone).
  static FakeInstrument* Last();

  intptr_t dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) override;
  void processReplacing(float** inputs, float** outputs, int32_t frames) override;
  void process(float** inputs, float** outputs, int32_t frames) override;
  int32_t processEvents(vst::VstEvents* events) override;
  void setParameter(int32_t index, float value) override;
  float getParameter(int32_t index) override;
  void getParameterName(int32_t index, char* text) override;
  void getParameterDisplay(int32_t index, char* text) override;
  int32_t getChunk(void** data, bool isPreset) override;
  int32_t setChunk(void* data, int32_t byteSize, bool isPreset) override;
  void setSampleRate(float rate) override;
  void resume() override { ++resumes; }
  void suspend() override { ++suspends; }

  // Asks the host for its time information, as an instrument does in a block.
  vst::VstTimeInfo* HostTime() { return getTimeInfo(0); }
  intptr_t Host(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                float opt = 0.0f) {
    return CallHost(opcode, index, value, ptr, opt);
  }

  FakeConfig config;
  std::vector<float> values;
  std::vector<vst::VstMidiEvent> events;  // every event received, in order
  std::vector<vst::VstTimeInfo> times;    // the host's time information at each block
  std::vector<float> sampleRates;
  std::vector<int32_t> setParameterCalls;
  std::string lastSetChunk;
  int32_t processCalls = 0;
  int32_t resumes = 0;
  int32_t suspends = 0;

 private:
  class Editor;
  std::unique_ptr<Editor> m_fakeEditor;
};

// Installs a synth info whose factory makes fake instruments for the life of the object.
class ScopedFakeInstrument {
 public:
  explicit ScopedFakeInstrument(const FakeConfig& config);
  ~ScopedFakeInstrument();
  ScopedFakeInstrument(const ScopedFakeInstrument&) = delete;
  ScopedFakeInstrument& operator=(const ScopedFakeInstrument&) = delete;

 private:
  std::unique_ptr<VPlugin::ISynthInfo> m_info;
  VPlugin::ISynthInfo* m_previous;
};

// A host's channel buffers for a process: one vector per channel.
struct Buffers {
  Buffers(int32_t channels, int32_t frames, float value = 0.0f);
  float** Pointers() { return pointers.data(); }
  std::vector<std::vector<float>> data;
  std::vector<float*> pointers;
};

class SimulatedHost {
 public:
  // The product code every test registers.
  static constexpr int32_t kProductCode = 0x4C756655;  // "UfuL"

  SimulatedHost();
  ~SimulatedHost();
  SimulatedHost(const SimulatedHost&) = delete;
  SimulatedHost& operator=(const SimulatedHost&) = delete;

  int16_t OpenResult() const { return m_openResult; }
  rtashost::CEffectType* Type(const char* code) const;
  // Instantiates a process of the type (closed by the destructor unless closed before).
  rtas::CTemplateNoUIProcessRTAS* Open(const char* code);
  void Close(rtas::CTemplateNoUIProcessRTAS* process);
  // One block; the process's pending MIDI is emptied afterwards, as the host does.
  void Render(rtas::CTemplateNoUIProcessRTAS* process, float** inputs, float** outputs,
              int32_t frames);
  // Runs the UI loop long enough for the wrappers' timer to tick at least once.
  void Tick();
  // The chunk "All " of a process as the host saves it.
  std::vector<uint8_t> SaveChunk(rtas::CTemplateNoUIProcessRTAS* process);
  int32_t RestoreChunk(rtas::CTemplateNoUIProcessRTAS* process, const std::vector<uint8_t>& record);

 private:
  int16_t m_openResult;
  std::vector<rtas::CTemplateNoUIProcessRTAS*> m_processes;
};

// The display text of a control value through the control.
std::string ValueText(rtashost::CPluginControl* control, int32_t value);

}  // namespace rtastest
