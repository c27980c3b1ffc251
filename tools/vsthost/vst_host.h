// A small VST 2 host for tests and tools: loads a plug-in file with dlopen, creates its effect
// through VSTPluginMain (or main) with a host callback of its own, and drives it as hosts do:
// open, sample rate and block size, resume, event lists and processReplacing, close. The
// callback answers the version, time information, sample rate, block size, vendor and canDo
// queries and records the plug-in's automation and edit requests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plugin/vst/aeffect.h"

namespace vsthost {

// One MIDI event of a block: the frame offset and up to three bytes.
struct MidiEvent {
  int32_t deltaFrames;
  uint8_t status;
  uint8_t data1;
  uint8_t data2;
};

// A request the plug-in made of the host.
struct HostCall {
  int32_t opcode;
  int32_t index;
  intptr_t value;
  float opt;
};

class VstHost {
 public:
  // Loads the plug-in and creates its effect; null with a message in *error on failure
  // (missing or unreadable file, no entry, no effect, wrong magic).
  static std::unique_ptr<VstHost> Load(const std::string& path, std::string* error,
                                       int32_t masterVersion = 2400);
  ~VstHost();
  VstHost(const VstHost&) = delete;
  VstHost& operator=(const VstHost&) = delete;

  vst::AEffect* Effect() const { return m_effect; }
  intptr_t Dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                    float opt = 0.0f);
  // A text answer (names, labels, display texts, vendor strings) read from a zeroed buffer.
  std::string DispatchString(int32_t opcode, int32_t index = 0);
  int32_t CanDo(const char* text);

  // effOpen, sample rate, block size, then resume.
  void Start(float sampleRate, int32_t blockSize);
  void SetSampleRate(float sampleRate);
  void SetBlockSize(int32_t blockSize);
  void Resume();
  void Suspend();
  // Hands the events to the plug-in as one list (at most kMaxEvents; no allocation).
  void SendEvents(const MidiEvent* events, int32_t count);
  // processReplacing with the given channel pointers; then advances the transport.
  void ProcessReplacing(float** inputs, float** outputs, int32_t frames);
  void SetParameter(int32_t index, float value);
  float GetParameter(int32_t index);
  // effClose; the effect is gone afterwards (done by the destructor when not called).
  void Close();

  // The transport the host reports: tempo in beats per minute, playing or not.
  void SetTransport(double tempo, bool playing);
  const vst::VstTimeInfo& TimeInfo() const { return m_timeInfo; }
  // Requests the plug-in made, in order (version and time queries are not recorded).
  const std::vector<HostCall>& Calls() const { return m_calls; }
  int32_t TimeInfoRequests() const { return m_timeInfoRequests; }

  static constexpr int32_t kMaxEvents = 1024;

 private:
  VstHost() = default;
  static intptr_t Callback(vst::AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                           void* ptr, float opt);
  intptr_t Answer(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);

  void* m_library = nullptr;
  vst::AEffect* m_effect = nullptr;
  int32_t m_masterVersion = 2400;
  float m_sampleRate = 44100.0f;
  int32_t m_blockSize = 512;
  vst::VstTimeInfo m_timeInfo{};
  int32_t m_timeInfoRequests = 0;
  std::vector<HostCall> m_calls;
  std::vector<vst::VstMidiEvent> m_eventRecords;
  std::vector<char> m_eventList;  // a VstEvents header with room for kMaxEvents pointers
};

}  // namespace vsthost
