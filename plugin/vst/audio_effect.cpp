/*
 * Turns the C record a VST 2 host works with into virtual calls on a C++ object, and wraps the
 * host callback for traffic the other way. The host calls function pointers in the record; free
 * functions recover the object from the record's object field and forward to it. Dispatcher
 * requests reach the derived switch first, and what it does not list falls through to the base
 * switch. The effect lives until the host sends effClose, which deletes it.
 */
#include "plugin/vst/audio_effect.h"

#include <cstring>

namespace vst {

namespace {

// The record holds plain C function pointers, which cannot point at member functions, so its slots
// get free functions like this one. Without an object behind the record the answer is 0.
intptr_t DispatchTrampoline(AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                            void* ptr, float opt) {
  AudioEffect* self = AudioEffect::FromAeffect(effect);
  return self ? self->dispatcher(opcode, index, value, ptr, opt) : 0;
}

void ProcessTrampoline(AEffect* effect, float** inputs, float** outputs, int32_t frames) {
  if (AudioEffect* self = AudioEffect::FromAeffect(effect)) {
    self->process(inputs, outputs, frames);
  }
}

void ProcessReplacingTrampoline(AEffect* effect, float** inputs, float** outputs, int32_t frames) {
  if (AudioEffect* self = AudioEffect::FromAeffect(effect)) {
    self->processReplacing(inputs, outputs, frames);
  }
}

void SetParameterTrampoline(AEffect* effect, int32_t index, float value) {
  if (AudioEffect* self = AudioEffect::FromAeffect(effect)) {
    self->setParameter(index, value);
  }
}

float GetParameterTrampoline(AEffect* effect, int32_t index) {
  AudioEffect* self = AudioEffect::FromAeffect(effect);
  return self ? self->getParameter(index) : 0.0f;
}

}  // namespace

// The two buffers must not overlap, because the bytes go through memcpy. The check on size also
// keeps size - 1 from going negative before the cast.
void CopyHostString(char* destination, const char* source, int size) {
  if (!destination || size <= 0) {
    return;
  }
  if (!source) {
    destination[0] = '\0';
    return;
  }
  // One byte is kept for the terminator: with size 8 and a 10-character source, length is 7 and
  // the terminator goes to destination[7]. strnlen stops at that limit, so a longer source is not
  // read past it.
  const size_t length = strnlen(source, static_cast<size_t>(size - 1));
  std::memcpy(destination, source, length);
  destination[length] = '\0';
}

// The braces give the record defined values first, so fields not assigned below, such as
// initialDelay, hold no garbage. Hand the record to the host only after the derived constructor
// has finished, since earlier virtual calls would miss its overrides.
AudioEffect::AudioEffect(HostCallback host, int32_t numPrograms, int32_t numParams)
    : m_audioMaster(host), m_numPrograms(numPrograms), m_numParams(numParams), m_cEffect{} {
  m_cEffect.magic = kEffectMagic;
  m_cEffect.dispatcher = DispatchTrampoline;
  m_cEffect.process = ProcessTrampoline;
  m_cEffect.setParameter = SetParameterTrampoline;
  m_cEffect.getParameter = GetParameterTrampoline;
  m_cEffect.numPrograms = numPrograms;
  m_cEffect.numParams = numParams;
  m_cEffect.numInputs = 1;
  m_cEffect.numOutputs = 2;
  m_cEffect.flags = 0;
  m_cEffect.ioRatio = 1.0f;
  // Stored as an AudioEffect pointer because FromAeffect casts back to exactly that type.
  m_cEffect.object = this;
  m_cEffect.uniqueID = FourCharCode('N', 'o', 'E', 'f');
  m_cEffect.version = 1;
  m_cEffect.processReplacing = ProcessReplacingTrampoline;
  m_cEffect.processDoubleReplacing = nullptr;
}

// The record is a member and its storage ends with the effect, so the host must not use its
// AEffect pointer after effClose.
AudioEffect::~AudioEffect() { m_cEffect.object = nullptr; }

AudioEffect* AudioEffect::FromAeffect(AEffect* effect) {
  return effect ? static_cast<AudioEffect*>(effect->object) : nullptr;
}

intptr_t AudioEffect::dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                 float opt) {
  switch (opcode) {
    case effOpen:
      open();
      return 0;
    case effClose:
      close();
      // The effect must have been created with new. No member may be touched after this line,
      // which also binds an override that forwards effClose here.
      delete this;
      return 1;
    case effSetProgram:
      setProgram(static_cast<int32_t>(value));
      return 0;
    case effGetProgram:
      return getProgram();
    case effSetProgramName:
      setProgramName(static_cast<char*>(ptr));
      return 0;
    case effGetProgramName:
      getProgramName(static_cast<char*>(ptr));
      return 0;
    case effGetParamLabel:
      getParameterLabel(index, static_cast<char*>(ptr));
      return 0;
    case effGetParamDisplay:
      getParameterDisplay(index, static_cast<char*>(ptr));
      return 0;
    case effGetParamName:
      getParameterName(index, static_cast<char*>(ptr));
      return 0;
    case effGetVu:
      // Scales a level of 0 to 1 and drops the fraction: 0.5 gives 16383.5 and so 16383.
      return static_cast<intptr_t>(getVu() * 32767.0f);
    case effSetSampleRate:
      setSampleRate(opt);
      return 0;
    case effSetBlockSize:
      setBlockSize(static_cast<int32_t>(value));
      return 0;
    case effMainsChanged:
      if (value == 0) {
        suspend();
      } else {
        resume();
      }
      return 0;
    case effEditGetRect:
      if (m_editor && ptr) {
        return m_editor->getRect(static_cast<ERect**>(ptr)) ? 1 : 0;
      }
      return 0;
    case effEditOpen:
      return m_editor ? (m_editor->open(ptr) ? 1 : 0) : 0;
    case effEditClose:
      if (m_editor) {
        m_editor->close();
      }
      return 0;
    case effEditIdle:
      if (m_editor) {
        m_editor->idle();
      }
      return 0;
    case effIdentify:
      return FourCharCode('N', 'v', 'E', 'f');
    case effGetChunk:
      // getChunk writes through the pointer, so a null one is answered here. Otherwise the answer
      // is the byte count, and a nonzero index asks for a preset.
      if (!ptr) {
        return 0;
      }
      return getChunk(static_cast<void**>(ptr), index != 0);
    case effSetChunk:
      return setChunk(ptr, static_cast<int32_t>(value), index != 0);
    default:
      return 0;
  }
}

void AudioEffect::process(float** /*inputs*/, float** /*outputs*/, int32_t /*frames*/) {}

void AudioEffect::setParameter(int32_t /*index*/, float /*value*/) {}

float AudioEffect::getParameter(int32_t /*index*/) { return 0.0f; }

// The effect is updated first, so a host that reads the parameter back during the callback gets
// the new value.
void AudioEffect::setParameterAutomated(int32_t index, float value) {
  setParameter(index, value);
  CallHost(audioMasterAutomate, index, 0, nullptr, value);
}

// Accepts 0 to m_numPrograms - 1 and ignores the rest: with 16 programs, 15 is taken and 16 leaves
// the current program unchanged.
void AudioEffect::setProgram(int32_t program) {
  if (program >= 0 && program < m_numPrograms) {
    m_curProgram = program;
  }
}

void AudioEffect::setProgramName(char* /*name*/) {}

void AudioEffect::getProgramName(char* name) { CopyHostString(name, "", kVstMaxProgNameLen); }

void AudioEffect::getParameterLabel(int32_t /*index*/, char* label) {
  CopyHostString(label, "", 8);
}

void AudioEffect::getParameterDisplay(int32_t /*index*/, char* text) {
  CopyHostString(text, "", 8);
}

void AudioEffect::getParameterName(int32_t /*index*/, char* text) { CopyHostString(text, "", 8); }

// data must not be null, which the dispatcher checks. Clearing *data matches the size of 0 and
// leaves the host no stale pointer.
int32_t AudioEffect::getChunk(void** data, bool /*isPreset*/) {
  *data = nullptr;
  return 0;
}

int32_t AudioEffect::setChunk(void* /*data*/, int32_t /*byteSize*/, bool /*isPreset*/) { return 0; }

// The count is held twice, in m_numParams for the plug-in and in the record for the host, and both
// must change together.
void AudioEffect::setNumParams(int32_t count) {
  m_numParams = count;
  m_cEffect.numParams = count;
}

// Call this with null before deleting an installed editor, or the dispatcher would go on using the
// dangling pointer.
void AudioEffect::setEditor(AEffEditor* editor) {
  m_editor = editor;
  SetFlag(kEffFlagsHasEditor, editor != nullptr);
}

int32_t AudioEffect::getMasterVersion() {
  return static_cast<int32_t>(CallHost(audioMasterVersion, 0, 0, nullptr, 0.0f));
}

int32_t AudioEffect::getCurrentUniqueId() {
  return static_cast<int32_t>(CallHost(audioMasterCurrentId, 0, 0, nullptr, 0.0f));
}

void AudioEffect::masterIdle() { CallHost(audioMasterIdle, 0, 0, nullptr, 0.0f); }

void AudioEffect::SetFlag(int32_t flag, bool state) {
  if (state) {
    m_cEffect.flags |= flag;
  } else {
    m_cEffect.flags &= ~flag;
  }
}

intptr_t AudioEffect::CallHost(int32_t opcode, int32_t index, intptr_t value, void* ptr,
                               float opt) {
  // The hook runs even when there is no host, so its checks also apply to an effect used on its
  // own.
  BeforeHostCall(opcode);
  return m_audioMaster ? m_audioMaster(&m_cEffect, opcode, index, value, ptr, opt) : 0;
}

// AudioEffectX

AudioEffectX::AudioEffectX(HostCallback host, int32_t numPrograms, int32_t numParams)
    : AudioEffect(host, numPrograms, numParams) {}

// Requests not listed here go to the base switch. A plug-in that overrides dispatcher again should
// forward in the same way, or effClose would not delete the effect.
intptr_t AudioEffectX::dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                  float opt) {
  switch (opcode) {
    case effProcessEvents:
      return ptr ? processEvents(static_cast<VstEvents*>(ptr)) : 0;
    case effCanBeAutomated:
      return canParameterBeAutomated(index) ? 1 : 0;
    case effString2Parameter:
      return string2parameter(index, static_cast<char*>(ptr)) ? 1 : 0;
    case effGetNumProgramCategories:
      return getNumCategories();
    case effGetProgramNameIndexed:
      return getProgramNameIndexed(static_cast<int32_t>(value), index, static_cast<char*>(ptr)) ? 1
                                                                                                : 0;
    case effGetInputProperties:
      return ptr && getInputProperties(index, static_cast<VstPinProperties*>(ptr)) ? 1 : 0;
    case effGetOutputProperties:
      return ptr && getOutputProperties(index, static_cast<VstPinProperties*>(ptr)) ? 1 : 0;
    case effGetPlugCategory:
      return getPlugCategory();
    case effSetSpeakerArrangement:
      // The request has a single pointer argument, so the input arrangement arrives as an integer
      // in value and the output in ptr. effGetSpeakerArrangement is laid out the same way.
      return setSpeakerArrangement(reinterpret_cast<VstSpeakerArrangement*>(value),
                                   static_cast<VstSpeakerArrangement*>(ptr))
                 ? 1
                 : 0;
    case effSetBlockSizeAndSampleRate:
      setBlockSizeAndSampleRate(static_cast<int32_t>(value), opt);
      return 1;
    case effSetBypass:
      return setBypass(value != 0) ? 1 : 0;
    case effGetEffectName:
      return ptr && getEffectName(static_cast<char*>(ptr)) ? 1 : 0;
    case effGetVendorString:
      return ptr && getVendorString(static_cast<char*>(ptr)) ? 1 : 0;
    case effGetProductString:
      return ptr && getProductString(static_cast<char*>(ptr)) ? 1 : 0;
    case effGetVendorVersion:
      return getVendorVersion();
    case effVendorSpecific:
      return vendorSpecific(index, value, ptr, opt);
    case effCanDo:
      return ptr ? canDo(static_cast<char*>(ptr)) : 0;
    case effGetTailSize:
      return getGetTailSize();
    case effKeysRequired:
      return keysRequired() ? 1 : 0;
    case effGetVstVersion:
      return getVstVersion();
    case effGetCurrentMidiProgram:
      return getCurrentMidiProgram(index, ptr);
    case effGetSpeakerArrangement:
      return getSpeakerArrangement(reinterpret_cast<VstSpeakerArrangement**>(value),
                                   static_cast<VstSpeakerArrangement**>(ptr))
                 ? 1
                 : 0;
    case effShellGetNextPlugin:
      return getNextShellPlugin(static_cast<char*>(ptr));
    case effStartProcess:
      return startProcess();
    case effStopProcess:
      return stopProcess();
    default:
      return AudioEffect::dispatcher(opcode, index, value, ptr, opt);
  }
}

int32_t AudioEffectX::processEvents(VstEvents* /*events*/) { return 0; }

bool AudioEffectX::canParameterBeAutomated(int32_t /*index*/) { return true; }

bool AudioEffectX::string2parameter(int32_t /*index*/, char* /*text*/) { return false; }

bool AudioEffectX::getProgramNameIndexed(int32_t /*category*/, int32_t /*index*/, char* /*text*/) {
  return false;
}

bool AudioEffectX::getInputProperties(int32_t /*index*/, VstPinProperties* /*properties*/) {
  return false;
}

bool AudioEffectX::getOutputProperties(int32_t /*index*/, VstPinProperties* /*properties*/) {
  return false;
}

int32_t AudioEffectX::getPlugCategory() {
  return (m_cEffect.flags & kEffFlagsIsSynth) ? kPlugCategSynth : kPlugCategUnknown;
}

bool AudioEffectX::setBypass(bool /*onOff*/) { return false; }

bool AudioEffectX::getEffectName(char* /*name*/) { return false; }

bool AudioEffectX::getVendorString(char* /*text*/) { return false; }

bool AudioEffectX::getProductString(char* /*text*/) { return false; }

intptr_t AudioEffectX::vendorSpecific(int32_t /*index*/, intptr_t /*value*/, void* /*ptr*/,
                                      float /*opt*/) {
  return 0;
}

int32_t AudioEffectX::canDo(char* /*text*/) { return 0; }

int32_t AudioEffectX::getCurrentMidiProgram(int32_t /*channel*/, void* /*program*/) { return -1; }

// Both pointers are cleared although the answer is false, so a caller that ignores the answer
// finds null instead of an undefined address.
bool AudioEffectX::getSpeakerArrangement(VstSpeakerArrangement** input,
                                         VstSpeakerArrangement** output) {
  if (input) {
    *input = nullptr;
  }
  if (output) {
    *output = nullptr;
  }
  return false;
}

bool AudioEffectX::setSpeakerArrangement(VstSpeakerArrangement* /*input*/,
                                         VstSpeakerArrangement* /*output*/) {
  return false;
}

void AudioEffectX::setBlockSizeAndSampleRate(int32_t blockSize, float sampleRate) {
  setSampleRate(sampleRate);
  setBlockSize(blockSize);
}

int32_t AudioEffectX::getNextShellPlugin(char* name) {
  CopyHostString(name, "", kVstMaxProductStrLen);
  return 0;
}

// The callback's integer result is the address of a structure the host owns, so it must not be
// freed here.
VstTimeInfo* AudioEffectX::getTimeInfo(int32_t filter) {
  return reinterpret_cast<VstTimeInfo*>(CallHost(audioMasterGetTime, 0, filter, nullptr, 0.0f));
}

bool AudioEffectX::sendVstEventsToHost(VstEvents* events) {
  // Only the answer 1 counts as success, whereas the other bool wrappers accept any nonzero
  // answer.
  return CallHost(audioMasterProcessEvents, 0, 0, events, 0.0f) == 1;
}

bool AudioEffectX::wantEvents(int32_t filter) {
  return CallHost(audioMasterWantMidi, 0, filter, nullptr, 0.0f) != 0;
}

bool AudioEffectX::ioChanged() { return CallHost(audioMasterIOChanged, 0, 0, nullptr, 0.0f) != 0; }

bool AudioEffectX::sizeWindow(int32_t width, int32_t height) {
  return CallHost(audioMasterSizeWindow, width, height, nullptr, 0.0f) != 0;
}

// Pairs with endEdit for the same index; the host can treat the setParameterAutomated calls
// between them as one gesture.
bool AudioEffectX::beginEdit(int32_t index) {
  return CallHost(audioMasterBeginEdit, index, 0, nullptr, 0.0f) != 0;
}

bool AudioEffectX::endEdit(int32_t index) {
  return CallHost(audioMasterEndEdit, index, 0, nullptr, 0.0f) != 0;
}

bool AudioEffectX::updateDisplay() {
  return CallHost(audioMasterUpdateDisplay, 0, 0, nullptr, 0.0f) != 0;
}

int32_t AudioEffectX::canHostDo(const char* text) {
  return static_cast<int32_t>(CallHost(audioMasterCanDo, 0, 0, const_cast<char*>(text), 0.0f));
}

// Writes m_sampleRate directly, so an override of setSampleRate does not run and the caller has to
// react to the result. Without a positive answer the previous rate stays, 44100 at first.
float AudioEffectX::updateSampleRate() {
  const intptr_t rate = CallHost(audioMasterGetSampleRate, 0, 0, nullptr, 0.0f);
  if (rate > 0) {
    m_sampleRate = static_cast<float>(rate);
  }
  return m_sampleRate;
}

// Bypasses setBlockSize in the same way, and an answer of 0 or less keeps the last known size,
// 1024 at first.
int32_t AudioEffectX::updateBlockSize() {
  const intptr_t size = CallHost(audioMasterGetBlockSize, 0, 0, nullptr, 0.0f);
  if (size > 0) {
    m_blockSize = static_cast<int32_t>(size);
  }
  return m_blockSize;
}

bool AudioEffectX::getHostVendorString(char* text) {
  // Terminates the buffer before the call, so it holds valid text even if there is no host to fill
  // it. The buffer needs room for kVstMaxVendorStrLen bytes.
  CopyHostString(text, "", kVstMaxVendorStrLen);
  return CallHost(audioMasterGetVendorString, 0, 0, text, 0.0f) != 0;
}

bool AudioEffectX::getHostProductString(char* text) {
  CopyHostString(text, "", kVstMaxProductStrLen);
  return CallHost(audioMasterGetProductString, 0, 0, text, 0.0f) != 0;
}

}  // namespace vst
