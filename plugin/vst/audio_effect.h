// The plug-in side of the VST 2 interface: AudioEffect holds the effect record and turns each
// dispatcher request into a virtual call; AudioEffectX adds the later requests and the
// wrappers around the host callback. A plug-in derives AudioEffectX and overrides what it
// answers differently. A null host callback is never called: every request to the host then
// answers 0 (or null).
#pragma once

#include <cstdint>

#include "plugin/vst/aeffect.h"

namespace vst {

class AudioEffect;

// The editor a plug-in may install (effEditGetRect, effEditOpen, effEditClose, effEditIdle).
class AEffEditor {
 public:
  explicit AEffEditor(AudioEffect* effect) : m_effect(effect) {}
  virtual ~AEffEditor() = default;
  AEffEditor(const AEffEditor&) = delete;
  AEffEditor& operator=(const AEffEditor&) = delete;

  virtual bool getRect(ERect** rect) {
    *rect = nullptr;
    return false;
  }
  virtual bool open(void* parentWindow) {
    m_systemWindow = parentWindow;
    return false;
  }
  virtual void close() { m_systemWindow = nullptr; }
  virtual void idle() {}
  bool isOpen() const { return m_systemWindow != nullptr; }
  AudioEffect* getEffect() const { return m_effect; }

 protected:
  AudioEffect* m_effect;
  void* m_systemWindow = nullptr;
};

class AudioEffect {
 public:
  // Defaults: one input, two outputs, no flags, 44100 Hz, blocks of 1024 frames.
  AudioEffect(HostCallback host, int32_t numPrograms, int32_t numParams);
  virtual ~AudioEffect();
  AudioEffect(const AudioEffect&) = delete;
  AudioEffect& operator=(const AudioEffect&) = delete;

  // The record handed to the host; its object field points back at this effect.
  AEffect* getAeffect() { return &m_cEffect; }
  // The effect behind a record made by this class (null for a null record).
  static AudioEffect* FromAeffect(AEffect* effect);

  // Routes one dispatcher request to the virtual operations below. effClose runs close()
  // and then destroys the effect.
  virtual intptr_t dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);

  virtual void open() {}
  virtual void close() {}
  virtual void suspend() {}
  virtual void resume() {}
  virtual void setSampleRate(float sampleRate) { m_sampleRate = sampleRate; }
  virtual void setBlockSize(int32_t blockSize) { m_blockSize = blockSize; }

  // Audio. process is the accumulating call of old hosts; it does nothing unless overridden.
  virtual void processReplacing(float** inputs, float** outputs, int32_t frames) = 0;
  virtual void process(float** inputs, float** outputs, int32_t frames);

  virtual void setParameter(int32_t index, float value);
  virtual float getParameter(int32_t index);
  // setParameter, then tells the host that the parameter was automated to the value.
  virtual void setParameterAutomated(int32_t index, float value);

  virtual void setProgram(int32_t program);
  virtual int32_t getProgram() { return m_curProgram; }
  virtual void setProgramName(char* name);
  virtual void getProgramName(char* name);
  virtual void getParameterLabel(int32_t index, char* label);
  virtual void getParameterDisplay(int32_t index, char* text);
  virtual void getParameterName(int32_t index, char* text);
  virtual float getVu() { return 0.0f; }
  // Chunks: the size of the data the effect points *data at (0 for none).
  virtual int32_t getChunk(void** data, bool isPreset);
  virtual int32_t setChunk(void* data, int32_t byteSize, bool isPreset);

  float getSampleRate() const { return m_sampleRate; }
  int32_t getBlockSize() const { return m_blockSize; }
  int32_t getNumParams() const { return m_numParams; }
  int32_t getNumPrograms() const { return m_numPrograms; }
  AEffEditor* getEditor() const { return m_editor; }
  HostCallback getHostCallback() const { return m_audioMaster; }

  // Record set-up.
  void setUniqueID(int32_t id) { m_cEffect.uniqueID = id; }
  void setNumInputs(int32_t inputs) { m_cEffect.numInputs = inputs; }
  void setNumOutputs(int32_t outputs) { m_cEffect.numOutputs = outputs; }
  void setNumParams(int32_t count);
  void setInitialDelay(int32_t delay) { m_cEffect.initialDelay = delay; }
  void canProcessReplacing(bool state) { SetFlag(kEffFlagsCanReplacing, state); }
  void programsAreChunks(bool state) { SetFlag(kEffFlagsProgramChunks, state); }
  // Installs the editor (not owned: the plug-in releases it) and sets or clears the editor flag.
  void setEditor(AEffEditor* editor);

  // Host requests.
  int32_t getMasterVersion();
  int32_t getCurrentUniqueId();
  void masterIdle();

 protected:
  void SetFlag(int32_t flag, bool state);
  // One call of the host callback; 0 without a host.
  intptr_t CallHost(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
  // Runs before every call of the host callback (a plug-in's debug checks of its own rules).
  virtual void BeforeHostCall(int32_t /*opcode*/) {}

  HostCallback m_audioMaster;
  AEffEditor* m_editor = nullptr;
  float m_sampleRate = 44100.0f;
  int32_t m_blockSize = 1024;
  int32_t m_numPrograms;
  int32_t m_numParams;
  int32_t m_curProgram = 0;
  AEffect m_cEffect;
};

class AudioEffectX : public AudioEffect {
 public:
  AudioEffectX(HostCallback host, int32_t numPrograms, int32_t numParams);

  intptr_t dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) override;

  // Answers 1 when handled.
  virtual int32_t processEvents(VstEvents* events);
  virtual bool canParameterBeAutomated(int32_t index);
  virtual bool string2parameter(int32_t index, char* text);
  virtual int32_t getNumCategories() { return 1; }
  virtual bool getProgramNameIndexed(int32_t category, int32_t index, char* text);
  virtual bool getInputProperties(int32_t index, VstPinProperties* properties);
  virtual bool getOutputProperties(int32_t index, VstPinProperties* properties);
  // kPlugCategSynth when the synthesizer flag is set, else unknown.
  virtual int32_t getPlugCategory();
  virtual bool setBypass(bool onOff);
  virtual bool getEffectName(char* name);
  virtual bool getVendorString(char* text);
  virtual bool getProductString(char* text);
  virtual int32_t getVendorVersion() { return 0; }
  virtual intptr_t vendorSpecific(int32_t index, intptr_t value, void* ptr, float opt);
  // 1: can do, -1: cannot, 0: does not know.
  virtual int32_t canDo(char* text);
  virtual int32_t getGetTailSize() { return 0; }
  virtual int32_t getVstVersion() { return 2400; }
  virtual bool keysRequired() { return false; }
  virtual int32_t getCurrentMidiProgram(int32_t channel, void* program);
  virtual bool getSpeakerArrangement(VstSpeakerArrangement** input, VstSpeakerArrangement** output);
  virtual bool setSpeakerArrangement(VstSpeakerArrangement* input, VstSpeakerArrangement* output);
  // Hosts may set both values in one request: it is handled as a sample-rate change followed
  // by a block-size change, so whatever a plug-in does on either also happens here.
  virtual void setBlockSizeAndSampleRate(int32_t blockSize, float sampleRate);
  virtual int32_t getNextShellPlugin(char* name);
  virtual int32_t startProcess() { return 0; }
  virtual int32_t stopProcess() { return 0; }

  void isSynth(bool state) { SetFlag(kEffFlagsIsSynth, state); }
  void noTail(bool state) { SetFlag(kEffFlagsNoSoundInStop, state); }

  // Host requests.
  // The host's time information for the request mask, or null when it has none.
  VstTimeInfo* getTimeInfo(int32_t filter);
  bool sendVstEventsToHost(VstEvents* events);
  bool wantEvents(int32_t filter = 1);
  bool ioChanged();
  bool sizeWindow(int32_t width, int32_t height);
  bool beginEdit(int32_t index);
  bool endEdit(int32_t index);
  bool updateDisplay();
  // 1: the host can do it, -1: it cannot, 0: no answer.
  int32_t canHostDo(const char* text);
  float updateSampleRate();
  int32_t updateBlockSize();
  bool getHostVendorString(char* text);
  bool getHostProductString(char* text);
};

// Copies text into a host buffer of size bytes, cut and terminated.
void CopyHostString(char* destination, const char* source, int size);

}  // namespace vst
