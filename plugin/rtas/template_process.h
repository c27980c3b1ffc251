// One process of the plug-in library joined to one instance of the VST instrument, hosted
// through a CPluginWrapperLite_RTAS: every VST parameter becomes a library control (control 1
// is the master bypass, parameter i is control i + 2), the instrument's whole state is the
// library's only chunk ("All "), the instrument's editor sits in the library's view, the
// process registers a DirectMIDI input, and it answers the wrapper's callbacks.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "plugin/rtas/critical_section_lite.h"
#include "plugin/rtas/host/plugin_library.h"
#include "plugin/rtas/plugin_wrapper.h"

namespace rtas {

// An optional object a process may be given; deleted with the process.
class ITemplateDelegate {
 public:
  virtual ~ITemplateDelegate() = default;
};

// The process's own interface.
class ITemplateProcess {
 public:
  virtual ~ITemplateProcess() = default;
  virtual int32_t SetControlValue(int32_t index, int32_t value) = 0;
  virtual int32_t GetControlValue(int32_t index, int32_t* value) = 0;
  virtual int32_t GetControlDefaultValue(int32_t index, int32_t* value) = 0;
  virtual void SetDelegate(ITemplateDelegate* delegate) = 0;
  virtual int32_t TouchControl(int32_t index) = 0;
  virtual int32_t ReleaseControl(int32_t index) = 0;
  virtual int32_t DoIdle() = 0;
  virtual void* GetModuleInstance() = 0;
  virtual int16_t BeginResourceAccess() = 0;
  virtual void EndResourceAccess(int16_t reference) = 0;
};

// A linear control over one VST parameter: its display text is the instrument's own while the
// control shows the parameter's current value, else a whole percentage.
class CPluginControl_VST : public rtashost::CPluginControl_Linear {
 public:
  CPluginControl_VST(CPluginWrapperInterface_RTAS* wrapper, int32_t id, const char* name,
                     double minimum, double maximum, double step, double defaultValue,
                     bool automatable, const rtashost::UnitPrefix* prefixBegin,
                     const rtashost::UnitPrefix* prefixEnd);
  void GetValueString(char* text, int32_t maxLength, int32_t value) override;
  int32_t GetParameterIndex() const;

 private:
  CPluginWrapperInterface_RTAS* m_wrapper;
  int32_t m_controlId;
};

class CTemplateNoUIProcess : public ITemplateProcess,
                             public CPluginWrapperCallback_RTAS,
                             public virtual rtashost::CEffectProcess {
 public:
  // The chunk record's header size, and the room reported beyond the record.
  static constexpr int32_t kChunkHeaderSize = 56;
  static constexpr int32_t kChunkSizeSlack = 65536;
  static constexpr int32_t kZeroBufferBytes = 16384;

  CTemplateNoUIProcess();
  ~CTemplateNoUIProcess() override;

  // ITemplateProcess (the library's own behaviour where it has one).
  int32_t SetControlValue(int32_t index, int32_t value) override;
  int32_t GetControlValue(int32_t index, int32_t* value) override;
  int32_t GetControlDefaultValue(int32_t index, int32_t* value) override;
  void SetDelegate(ITemplateDelegate* delegate) override;
  int32_t TouchControl(int32_t index) override;
  int32_t ReleaseControl(int32_t index) override;
  int32_t DoIdle() override;
  void* GetModuleInstance() override { return m_moduleHandle; }
  int16_t BeginResourceAccess() override;
  void EndResourceAccess(int16_t reference) override;

  virtual void DeliverMidiPacket(const uint8_t* packet);
  virtual void CreateMidiInput();
  virtual void RemoveMidiInput();
  // 0 for an "All " record, the library's chunk error for any other type.
  virtual int32_t VerifyChunkHeader(const rtashost::ChunkHeader* record);

  // The library's operations.
  void EffectInit() override { CreateControls(); }
  int32_t DoIdle(void* argument) override;
  void Idle() override;
  int32_t GetViewRect(rtashost::ViewRect* rect) override;
  int32_t SetViewPort(rtashost::CPlugInView* view) override;
  int32_t SetSampleRate(int32_t rate) override;
  int32_t GetNumChunks(int32_t* count) override;
  int32_t GetChunkType(int32_t position, int32_t* type) override;
  int32_t GetChunkName(int32_t type, uint8_t* name) override;
  int32_t GetChunkSize(int32_t type, int32_t* size) override;
  int32_t GetChunk(int32_t type, rtashost::ChunkHeader* record, int32_t capacity) override;
  int32_t SetChunk(int32_t type, const rtashost::ChunkHeader* record, int32_t recordBytes) override;
  int32_t CompareChunk(int32_t type, const rtashost::ChunkHeader* record, bool* equal) override;
  void PrepareToClose() override;
  int32_t ControlNotice(int32_t index, int16_t first, int16_t second) override;

  void CreateControls();
  void AttachView(rtashost::CPlugInView* view);

  // Wrapper callbacks.
  void OnIdle() override;
  void OnParameterAutomated(int32_t index, float value) override;
  void PulseMasterBypass(int32_t ignored) override;
  void OnParameterTouched(int32_t index, int32_t touched) override;
  void OnSizeWindow(int32_t width, int32_t height) override;
  void OnTimer() override {}

  CPluginWrapperInterface_RTAS* GetWrapper() const { return m_wrapper; }
  int32_t GetInstanceNumber() const { return m_instanceNumber; }
  bool IsMidiInputRegistered() const { return m_inputRegistered; }
  rtashost::CDirectMidiClient* GetMidiClient() const { return m_midiClient; }

 protected:
  std::unique_ptr<ITemplateDelegate> m_delegate;
  void* m_moduleHandle;
  CPluginWrapperInterface_RTAS* m_wrapper = nullptr;
  int32_t m_channelCount = 0;
  int32_t m_blockSize = 0;
  int32_t m_currentBufferSize = 0;
  // One cleared buffer per channel; the first is the render path's spare buffer. Each holds
  // m_zeroBufferFrames samples (at least 4096; a restart grows them for longer blocks).
  std::vector<std::vector<float>> m_zeroBuffers;
  int32_t m_zeroBufferFrames = 0;
  bool m_ready = false;
  rtashost::CDirectMidiClient* m_midiClient = nullptr;
  int32_t m_nodeMask = 0xFFFF;
  int32_t m_clientVersionLimit = 2;
  int32_t m_clientVersion = -1;
  int32_t m_instanceNumber = 0;
  bool m_inputRegistered = false;
  std::atomic<bool> m_active{true};
  VCriticalSectionLite m_lock;
  rtashost::CPlugInView* m_view = nullptr;

  // Makes the zero buffers hold at least frames samples, cleared.
  void SizeZeroBuffers(int32_t frames);
};

}  // namespace rtas
