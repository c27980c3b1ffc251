// A small VST 2 host inside each RTAS process: it creates the instrument that lives in the same
// library, keeps its effect record, answers its host callback, feeds it MIDI events and song
// position, runs its audio, and puts its editor into a child window. The process speaks to it
// through CPluginWrapperInterface_RTAS; it reports back through CPluginWrapperCallback_RTAS.
//
// One 20 ms thread timer, started by the first wrapper that loads its instrument and stopped
// when the last loaded one goes, idles every wrapper and runs each process's deferred restart.
// It fires from the loop of the thread that started it (the host's UI thread).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plugin/rtas/host/ui_loop.h"
#include "plugin/vst/aeffect.h"

namespace rtas {

class ITemplateProcess;

// What the wrapper calls back on its process.
class CPluginWrapperCallback_RTAS {
 public:
  virtual ~CPluginWrapperCallback_RTAS() = default;
  virtual void OnIdle() = 0;
  virtual void OnParameterAutomated(int32_t index, float value) = 0;
  virtual void PulseMasterBypass(int32_t ignored) = 0;
  virtual void OnParameterTouched(int32_t index, int32_t touched) = 0;
  virtual void OnSizeWindow(int32_t width, int32_t height) = 0;
  virtual void OnTimer() = 0;
};

// The song position the render path hands to Process for each block.
struct HostInfo {
  double tempo = 120.0;  // beats per minute
  int32_t playing = 0;
  double position = 0.0;  // quarter notes since the song start
  int32_t numerator = 4;
  int32_t denominator = 4;
  int32_t samplePosition = 0;
};

// Parameter texts are read into buffers of this many bytes.
constexpr int32_t kParameterTextSize = 64;

class CPluginWrapperInterface_RTAS {
 public:
  virtual ~CPluginWrapperInterface_RTAS() = default;
  virtual void SetCallback(ITemplateProcess* process, CPluginWrapperCallback_RTAS* callback) = 0;
  virtual void Release() = 0;
  virtual bool LoadPlugin(const char* path) = 0;
  virtual bool UnloadPlugin() = 0;
  virtual bool GetEditorSize(int32_t* width, int32_t* height) = 0;
  virtual bool OpenEditor(rtashost::WindowHandle parent, int32_t x, int32_t y) = 0;
  virtual bool CloseEditor() = 0;
  virtual void GetChannelCount(int32_t* count) = 0;
  virtual void SetSampleRate(float rate) = 0;
  virtual void SetBlockSize(int32_t frames) = 0;
  virtual int32_t GetBlockSize() = 0;
  virtual int32_t GetNumParameters() = 0;
  virtual float GetParameter(int32_t index) = 0;
  virtual void SetParameter(int32_t index, float value) = 0;
  // The texts go into buffers of kParameterTextSize bytes.
  virtual void GetParameterName(int32_t index, char* text) = 0;
  virtual void GetParameterLabel(int32_t index, char* text) = 0;
  virtual void GetParameterDisplay(int32_t index, char* text) = 0;
  virtual bool IsParameterSwitch(int32_t index) = 0;
  virtual bool Resume() = 0;
  virtual bool Suspend() = 0;
  virtual void AddMidiEvent(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3, int32_t offset) = 0;
  virtual void Process(float** buffers, int32_t frames, HostInfo* info) = 0;
  virtual void GetChunkSize(int32_t* size) = 0;
  // Writes the instrument's chunk when it fits in capacity bytes; answers its size, or -1.
  virtual int32_t GetChunk(void* destination, int32_t capacity) = 0;
  // Whether the instrument read the chunk.
  virtual bool SetChunk(const void* data, int32_t size) = 0;
  virtual void Idle() = 0;
  virtual void ReservedA(int32_t a, int32_t b) = 0;
  virtual void ReservedB() = 0;
  virtual int32_t IsInstrument() = 0;
  virtual int32_t GetLatency() = 0;
  virtual int32_t GetNumInputs() = 0;
  virtual int32_t GetNumOutputs() = 0;
  virtual intptr_t DispatchForward(int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                   float opt) = 0;
  virtual bool HasProgramChunks() = 0;
  virtual int32_t GetUniqueID() = 0;
};

class CPluginWrapperLite_RTAS : public CPluginWrapperInterface_RTAS {
 public:
  static constexpr int32_t kMaxEvents = 1024;

  CPluginWrapperLite_RTAS();
  ~CPluginWrapperLite_RTAS() override;
  CPluginWrapperLite_RTAS(const CPluginWrapperLite_RTAS&) = delete;
  CPluginWrapperLite_RTAS& operator=(const CPluginWrapperLite_RTAS&) = delete;

  void SetCallback(ITemplateProcess* process, CPluginWrapperCallback_RTAS* callback) override;
  void Release() override;
  bool LoadPlugin(const char* path) override;
  bool UnloadPlugin() override;
  bool GetEditorSize(int32_t* width, int32_t* height) override;
  bool OpenEditor(rtashost::WindowHandle parent, int32_t x, int32_t y) override;
  bool CloseEditor() override;
  void GetChannelCount(int32_t* count) override;
  void SetSampleRate(float rate) override;
  void SetBlockSize(int32_t frames) override;
  int32_t GetBlockSize() override { return m_blockSize; }
  int32_t GetNumParameters() override;
  float GetParameter(int32_t index) override;
  void SetParameter(int32_t index, float value) override;
  void GetParameterName(int32_t index, char* text) override;
  void GetParameterLabel(int32_t index, char* text) override;
  void GetParameterDisplay(int32_t index, char* text) override;
  bool IsParameterSwitch(int32_t index) override;
  bool Resume() override;
  bool Suspend() override;
  void AddMidiEvent(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3, int32_t offset) override;
  void Process(float** buffers, int32_t frames, HostInfo* info) override;
  void GetChunkSize(int32_t* size) override;
  int32_t GetChunk(void* destination, int32_t capacity) override;
  bool SetChunk(const void* data, int32_t size) override;
  void Idle() override;
  void ReservedA(int32_t, int32_t) override {}
  void ReservedB() override {}
  int32_t IsInstrument() override { return 1; }
  int32_t GetLatency() override;
  int32_t GetNumInputs() override { return m_numInputs; }
  int32_t GetNumOutputs() override { return m_numOutputs; }
  intptr_t DispatchForward(int32_t opcode, int32_t index, intptr_t value, void* ptr,
                           float opt) override;
  bool HasProgramChunks() override;
  int32_t GetUniqueID() override;

  virtual float GetParameterDirect(int32_t index);
  virtual void SetParameterDirect(int32_t index, float value);
  virtual void ProcessReplacing(float** buffers, int32_t frames);
  virtual void ProcessAccumulating(float** buffers, int32_t frames);
  virtual intptr_t Dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
  virtual intptr_t Dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
  virtual vst::VstTimeInfo* GetTimeInfo() { return &m_timeInfo; }
  virtual void AllocateScratch();
  virtual void FreeScratch();
  virtual void OnPluginLoaded() {}

  // Host-callback helpers.
  CPluginWrapperCallback_RTAS* GetCallback() const { return m_callback; }
  vst::AEffect* GetEffect() const { return m_effect; }
  bool IsParameterFlagged(int32_t index) const;
  void FlagParameter(int32_t index);
  void SetEditorSize(int32_t width, int32_t height);
  int32_t GetSampleRate() const { return m_sampleRate; }
  bool IsEditorOpen() const { return m_editorOpen; }
  rtashost::WindowHandle GetEditorWindow() const { return m_editorWindow; }
  // Events waiting for the next Process.
  int32_t GetPendingEventCount() const { return m_filling->numEvents; }

 private:
  // A VstEvents header with room for kMaxEvents pointers, each to its own record.
  struct EventBlock {
    int32_t numEvents = 0;
    intptr_t reserved = 0;
    std::array<vst::VstEvent*, kMaxEvents> events{};
    std::array<vst::VstMidiEvent, kMaxEvents> records{};
  };
  // A parameter text into a cleared buffer (nothing for an invalid index).
  void ReadParameterText(int32_t opcode, int32_t index, char* text);
  vst::VstEvents* AsEvents(EventBlock* block) { return reinterpret_cast<vst::VstEvents*>(block); }

  bool m_editorOpen = false;
  std::string m_path;
  std::unique_ptr<EventBlock> m_blocks[2];
  EventBlock* m_filling;
  EventBlock* m_sending;
  vst::VstTimeInfo m_timeInfo{};
  // The position the host gave with the previous block (NaN before the first).
  double m_lastHostPosition;
  vst::AEffect* m_effect = nullptr;
  vst::DispatcherProc m_dispatcher = nullptr;
  vst::ProcessProc m_process = nullptr;
  vst::ProcessProc m_processReplacing = nullptr;
  vst::SetParameterProc m_setParameter = nullptr;
  vst::GetParameterProc m_getParameter = nullptr;
  int32_t m_uniqueId = 0;
  vst::ERect m_editorRect{};
  rtashost::WindowHandle m_editorWindow = nullptr;
  int32_t m_numInputs = 2;
  int32_t m_numOutputs = 2;
  int32_t m_channelCount = 2;
  std::vector<int32_t> m_parameterFlags;
  std::vector<std::vector<float>> m_scratch;
  std::vector<float*> m_scratchPointers;
  std::vector<float*> m_offsetPointers;
  int32_t m_blockSize = 0;
  int32_t m_sampleRate = 44100;
  int32_t m_editorWidth = 0;
  int32_t m_editorHeight = 0;
  CPluginWrapperCallback_RTAS* m_callback = nullptr;
};

// A new wrapper, or null when it cannot be allocated.
CPluginWrapperLite_RTAS* CreatePluginWrapper();

// The host callback the instrument is given; the wrapper is found through the effect's resvd1.
intptr_t WrapperHostCallback(vst::AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                             void* ptr, float opt);
// The shared timer's procedure: every loaded wrapper's Idle, then its callback's OnTimer.
void WrapperTimerProc();
// The editor window's procedure: a close closes the wrapper's editor.
intptr_t WrapperWindowProc(rtashost::WindowHandle window, int32_t message);

// The shared timer's identifier (0 while stopped), and the number of loaded wrappers.
uintptr_t GetWrapperTimerId();
int32_t CountLoadedWrappers();

// The window class of the editor windows.
inline constexpr const char* kWrapperWindowClass = "CPluginWrapperWindowClass2";

}  // namespace rtas
