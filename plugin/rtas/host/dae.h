// The stand-in of the host's audio engine services that the RTAS glue reaches: error codes,
// four-character codes, the DirectMIDI client a process registers for its MIDI input, and
// the token sink that records every token a plug-in dispatches (window resizing). The
// simulated host in the tests sets these up and reads back what the plug-in did.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace rtashost {

// Error codes the library answers with.
constexpr int32_t kNoErr = 0;
constexpr int32_t kOutOfMemoryErr = -7003;
constexpr int32_t kUnknownChunkErr = -7157;
constexpr int32_t kUnexpectedErr = -7401;

// A four-character code: the first character is the most significant byte.
constexpr int32_t FourCC(const char (&text)[5]) {
  return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint8_t>(text[0])) << 24) |
                              (static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 16) |
                              (static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 8) |
                              static_cast<uint32_t>(static_cast<uint8_t>(text[3])));
}

// The exception the library and its plug-ins throw to report a library error code.
class CDAEError {
 public:
  explicit CDAEError(int16_t code) : m_code(code) {}
  int16_t GetErrorCode() const { return m_code; }

 private:
  int16_t m_code;
};

// One MIDI packet as a client keeps it: frame offset (bytes 0-3), reserved (4-7), the four
// MIDI data bytes (8-11) and two reserved bytes.
constexpr int32_t kMidiPacketSize = 14;

// A process's DirectMIDI client: its MIDI input and the song position it follows. The
// pending list (a 32-bit count followed by the packets) is filled by the host before a
// block and emptied after it; its room is reserved up front so the render path reads it
// without allocating.
class CDirectMidiClient {
 public:
  static constexpr int32_t kMaxPending = 4096;

  explicit CDirectMidiClient(int32_t version);
  int32_t GetVersion() const { return m_version; }

  // Plug-in side.
  // Creates the input node; answers 0 or the host's configured failure code.
  int32_t CreateInput(int32_t port, const char* name, int32_t nodeMask, int32_t flags);
  int32_t RemoveInput(int32_t port);
  // The count followed by the packets.
  const uint8_t* GetPendingPackets() const { return m_pending.data(); }
  void GetTempo(double* tempo) const;
  bool IsPlaying() const { return m_playing; }
  int32_t GetTicksPerQuarter() const { return m_ticksPerQuarter; }
  void GetMeter(int32_t* numerator, int32_t* denominator) const;
  void GetTickPosition(int64_t* ticks) const { *ticks = m_ticks; }

  // Host side.
  // Appends one packet; false when the list is full.
  bool QueuePacket(int32_t frameOffset, uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3 = 0);
  void ClearPending();
  int32_t PendingCount() const;
  // A tempo of 0 or less leaves the caller's value untouched (the host knows none).
  void SetTransport(double tempo, bool playing, int32_t ticksPerQuarter, int64_t ticks);
  void SetMeter(int32_t numerator, int32_t denominator);
  void SetCreateInputResult(int32_t result) { m_createInputResult = result; }
  const std::string& GetInputName() const { return m_inputName; }
  int32_t GetInputNodeMask() const { return m_inputNodeMask; }
  bool HasInput() const { return m_hasInput; }
  int32_t GetRemoveCount() const { return m_removeCount; }

 private:
  int32_t m_version;
  std::vector<uint8_t> m_pending;
  double m_tempo = 0.0;
  bool m_playing = false;
  int32_t m_ticksPerQuarter = 960000;
  int64_t m_ticks = 0;
  int32_t m_numerator = 4;
  int32_t m_denominator = 4;
  int32_t m_createInputResult = 0;
  std::string m_inputName;
  int32_t m_inputNodeMask = 0;
  bool m_hasInput = false;
  int32_t m_removeCount = 0;
};

// The engine's services, one per process; the simulated host configures and inspects it.
class Dae {
 public:
  static Dae& Get();

  // Registers a client of the version for the owner (a process); null when the host does not
  // offer that version. The client lives until it is unregistered.
  CDirectMidiClient* RegisterDirectMidiClient(int32_t version, const void* owner);
  void UnregisterDirectMidiClient(CDirectMidiClient* client);
  // The client registered for an owner, or null.
  CDirectMidiClient* FindClient(const void* owner);
  // The highest client version the host offers (0: none).
  void SetMaxClientVersion(int32_t version);
  int32_t GetRegisterAttempts() const { return m_registerAttempts; }

  // Records a 40-byte token.
  void DispatchToken(const void* token);
  std::vector<std::array<uint8_t, 40>> TakeTokens();

  // Back to the defaults: every client gone, version 2 offered, no token recorded.
  void Reset();

 private:
  struct Client {
    const void* owner;
    CDirectMidiClient* client;
  };
  std::mutex m_mutex;
  std::vector<Client> m_clients;
  int32_t m_maxClientVersion = 2;
  int32_t m_registerAttempts = 0;
  std::vector<std::array<uint8_t, 40>> m_tokens;
};

// The engine's entry points as plug-ins call them.
CDirectMidiClient* FicRegisterDirectMIDIClient(int32_t version, const void* owner);
void FicUnRegisterDirectMIDIClient(CDirectMidiClient* client);
void FicSDSDispatchToken(const void* token);

}  // namespace rtashost
