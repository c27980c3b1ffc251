/*
 * Two flows meet in this code: calls the host sends to the plug-in through its dispatcher and
 * function pointers, and calls the plug-in makes back through one static callback. Load wires them
 * together by storing the host's address in the effect record, so that later callbacks find their
 * VstHost. Both sides share the time record, sample rate, block size and request log kept in the
 * object. Start is expected before blocks are processed, and the effect must be closed before its
 * library is unloaded.
 */
#include "tools/vsthost/vst_host.h"

#include <dlfcn.h>

#include <cstring>

namespace vsthost {

namespace {

// The host being loaded on this thread: the plug-in may call back before its record exists.
thread_local VstHost* t_loading = nullptr;

constexpr const char* kHostCanDo[] = {"sendVstEvents", "sendVstMidiEvent", "sendVstTimeInfo",
                                      "sizeWindow", "startStopProcess"};

}  // namespace

std::unique_ptr<VstHost> VstHost::Load(const std::string& path, std::string* error,
                                       int32_t masterVersion) {
  // Gives message a target when the caller passes a null error, so the failure paths need no null
  // checks.
  std::string ignored;
  std::string& message = error ? *error : ignored;
  std::unique_ptr<VstHost> host(new VstHost());
  host->m_masterVersion = masterVersion;
  // RTLD_NOW makes an unresolved symbol fail here rather than in the middle of a later call;
  // RTLD_LOCAL keeps the plug-in's symbols out of the lookup for libraries loaded afterwards.
  host->m_library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!host->m_library) {
    const char* reason = dlerror();
    message = "cannot load plug-in " + path + ": " + (reason ? reason : "unknown error");
    return nullptr;
  }
  void* symbol = dlsym(host->m_library, "VSTPluginMain");
  if (!symbol) {
    symbol = dlsym(host->m_library, "main");
  }
  if (!symbol) {
    message = "not a VST 2 plug-in (no VSTPluginMain or main): " + path;
    return nullptr;
  }
  vst::PluginEntryProc entry = nullptr;
  // Copying the bytes avoids a direct cast from object pointer to function pointer, which C++
  // supports only conditionally; the assertion guards the equal sizes this needs.
  static_assert(sizeof(entry) == sizeof(symbol));
  std::memcpy(&entry, &symbol, sizeof entry);

  // Buffers and transport are set up before the entry call, because the plug-in may already call
  // back from inside it.
  host->m_calls.reserve(4096);
  host->m_eventRecords.resize(kMaxEvents);
  host->m_eventList.resize(sizeof(vst::VstEvents) + kMaxEvents * sizeof(vst::VstEvent*));
  host->SetTransport(120.0, false);

  t_loading = host.get();
  vst::AEffect* effect = entry(&VstHost::Callback);
  t_loading = nullptr;
  if (!effect) {
    message = "the plug-in made no effect: " + path;
    return nullptr;
  }
  if (effect->magic != vst::kEffectMagic) {
    message = "the plug-in's effect record has the wrong magic: " + path;
    return nullptr;
  }
  // From here on callbacks carrying this effect reach the host without t_loading, which was valid
  // only during the entry call.
  effect->resvd1 = reinterpret_cast<intptr_t>(host.get());
  host->m_effect = effect;
  return host;
}

// Close comes first because the effect's code lives in the library. After a failed Load m_effect
// is still null, so only the unloading, if any, takes place.
VstHost::~VstHost() {
  Close();
  if (m_library) {
    dlclose(m_library);
  }
}

intptr_t VstHost::Callback(vst::AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                           void* ptr, float opt) {
  VstHost* host = t_loading;
  if (effect && effect->resvd1 != 0) {
    host = reinterpret_cast<VstHost*>(effect->resvd1);
  }
  if (!host) {
    // With no host to ask, the version query still gets a fixed 2400, not a host's
    // m_masterVersion.
    return opcode == vst::audioMasterVersion ? 2400 : 0;
  }
  return host->Answer(opcode, index, value, ptr, opt);
}

// Works in two stages: queries answered by the first switch return at once and stay out of the
// log, while other opcodes are recorded and then acknowledged with 1 or declined with 0.
intptr_t VstHost::Answer(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
  switch (opcode) {
    case vst::audioMasterVersion:
      return m_masterVersion;
    case vst::audioMasterGetTime:
      ++m_timeInfoRequests;
      return reinterpret_cast<intptr_t>(&m_timeInfo);
    case vst::audioMasterGetSampleRate:
      return static_cast<intptr_t>(m_sampleRate);
    case vst::audioMasterGetBlockSize:
      return m_blockSize;
    case vst::audioMasterGetVendorString:
      std::strncpy(static_cast<char*>(ptr), "Velmorin", vst::kVstMaxVendorStrLen - 1);
      return 1;
    case vst::audioMasterGetProductString:
      std::strncpy(static_cast<char*>(ptr), "Velmorin test host", vst::kVstMaxProductStrLen - 1);
      return 1;
    case vst::audioMasterGetVendorVersion:
      return 1;
    case vst::audioMasterCanDo: {
      const char* text = static_cast<const char*>(ptr);
      for (const char* known : kHostCanDo) {
        if (text && std::strcmp(text, known) == 0) {
          return 1;
        }
      }
      return 0;
    }
    default:
      break;
  }
  // Recording stops once the reserved capacity is used up, so push_back does not reallocate during
  // a callback; later requests are still answered.
  if (m_calls.size() < m_calls.capacity()) {
    m_calls.push_back(HostCall{opcode, index, value, opt});
  }
  switch (opcode) {
    case vst::audioMasterAutomate:
    case vst::audioMasterWantMidi:
    case vst::audioMasterIOChanged:
    case vst::audioMasterSizeWindow:
    case vst::audioMasterBeginEdit:
    case vst::audioMasterEndEdit:
    case vst::audioMasterProcessEvents:
    case vst::audioMasterUpdateDisplay:
      return 1;
    default:
      return 0;
  }
}

intptr_t VstHost::Dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
  return m_effect ? m_effect->dispatcher(m_effect, opcode, index, value, ptr, opt) : 0;
}

std::string VstHost::DispatchString(int32_t opcode, int32_t index) {
  // If the plug-in writes nothing, the zeroed buffer yields an empty string.
  char text[256] = {};
  Dispatch(opcode, index, 0, text, 0.0f);
  text[sizeof text - 1] = '\0';
  return text;
}

int32_t VstHost::CanDo(const char* text) {
  return static_cast<int32_t>(Dispatch(vst::effCanDo, 0, 0, const_cast<char*>(text), 0.0f));
}

void VstHost::Start(float sampleRate, int32_t blockSize) {
  Dispatch(vst::effOpen);
  SetSampleRate(sampleRate);
  SetBlockSize(blockSize);
  Resume();
}

void VstHost::SetSampleRate(float sampleRate) {
  // Stored before the dispatch, so a plug-in that asks for the rate while handling the call gets
  // the new one.
  m_sampleRate = sampleRate;
  m_timeInfo.sampleRate = sampleRate;
  Dispatch(vst::effSetSampleRate, 0, 0, nullptr, sampleRate);
}

void VstHost::SetBlockSize(int32_t blockSize) {
  m_blockSize = blockSize;
  Dispatch(vst::effSetBlockSize, 0, blockSize);
}

void VstHost::Resume() { Dispatch(vst::effMainsChanged, 0, 1); }

void VstHost::Suspend() { Dispatch(vst::effMainsChanged, 0, 0); }

// Fills buffers sized in Load, and the next call overwrites them. A count of 1500 sends the first
// 1024 events and drops the rest.
void VstHost::SendEvents(const MidiEvent* events, int32_t count) {
  if (count > kMaxEvents) {
    count = kMaxEvents;
  }
  auto* list = reinterpret_cast<vst::VstEvents*>(m_eventList.data());
  list->numEvents = count;
  list->reserved = 0;
  for (int32_t i = 0; i < count; ++i) {
    vst::VstMidiEvent& record = m_eventRecords[static_cast<size_t>(i)];
    record = vst::VstMidiEvent{};
    record.type = vst::kVstMidiType;
    record.byteSize = vst::kVstMidiEventByteSize;
    record.deltaFrames = events[i].deltaFrames;
    record.midiData[0] = static_cast<char>(events[i].status);
    record.midiData[1] = static_cast<char>(events[i].data1);
    record.midiData[2] = static_cast<char>(events[i].data2);
    list->events[i] = reinterpret_cast<vst::VstEvent*>(&record);
  }
  Dispatch(vst::effProcessEvents, 0, 0, list, 0.0f);
}

void VstHost::ProcessReplacing(float** inputs, float** outputs, int32_t frames) {
  if (m_effect && m_effect->processReplacing) {
    m_effect->processReplacing(m_effect, inputs, outputs, frames);
  }
  m_timeInfo.samplePos += frames;
  // Frames become seconds, then quarter notes: 22050 frames at 44100 Hz and tempo 120 give 0.5 *
  // 120 / 60 = 1.
  m_timeInfo.ppqPos += frames / static_cast<double>(m_sampleRate) * m_timeInfo.tempo / 60.0;
  // SetTransport raises this flag; clearing it after the block means the change is reported for
  // one block only.
  m_timeInfo.flags &= ~vst::kVstTransportChanged;
}

void VstHost::SetParameter(int32_t index, float value) {
  if (m_effect) {
    m_effect->setParameter(m_effect, index, value);
  }
}

float VstHost::GetParameter(int32_t index) {
  return m_effect ? m_effect->getParameter(m_effect, index) : 0.0f;
}

void VstHost::Close() {
  if (m_effect) {
    Dispatch(vst::effMainsChanged, 0, 0);
    Dispatch(vst::effClose);
    // Makes a second Close, such as the destructor's, do nothing, and later Dispatch calls return
    // 0.
    m_effect = nullptr;
  }
}

// Rebuilds the flags from scratch but leaves the sample and quarter-note positions alone, so a
// tempo change continues from the current place.
void VstHost::SetTransport(double tempo, bool playing) {
  m_timeInfo.sampleRate = m_sampleRate;
  m_timeInfo.tempo = tempo;
  m_timeInfo.timeSigNumerator = 4;
  m_timeInfo.timeSigDenominator = 4;
  m_timeInfo.flags = vst::kVstTransportChanged | vst::kVstPpqPosValid | vst::kVstTempoValid |
                     vst::kVstBarsValid | vst::kVstTimeSigValid |
                     (playing ? vst::kVstTransportPlaying : 0);
}

}  // namespace vsthost
