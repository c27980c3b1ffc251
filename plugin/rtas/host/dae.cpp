/*
 * Keeps, in memory, the MIDI clients that plug-ins register and the tokens they dispatch, so that
 * a host can feed the one and read back the other. A plug-in registers through the Fic functions,
 * which forward to the single Dae; the host finds the client by its owner, queues packets and sets
 * the transport, and the plug-in reads them from the same client object. Dae's mutex guards its
 * lists but not the contents of a client.
 */
#include "plugin/rtas/host/dae.h"

#include <algorithm>
#include <cstring>

namespace rtashost {

// --- CDirectMidiClient ---------------------------------------------------------------------

CDirectMidiClient::CDirectMidiClient(int32_t version)
    : m_version(version), m_pending(4 + kMaxPending * kMidiPacketSize, 0) {}

int32_t CDirectMidiClient::CreateInput(int32_t /*port*/, const char* name, int32_t nodeMask,
                                       int32_t /*flags*/) {
  // A configured failure returns before anything is stored, so an earlier input's name and mask
  // remain.
  if (m_createInputResult != 0) return m_createInputResult;
  m_inputName = name != nullptr ? name : "";
  m_inputNodeMask = nodeMask;
  m_hasInput = true;
  return 0;
}

int32_t CDirectMidiClient::RemoveInput(int32_t /*port*/) {
  // The name and node mask stay readable after removal, and the count rises even if no input
  // existed.
  m_hasInput = false;
  ++m_removeCount;
  return 0;
}

void CDirectMidiClient::GetTempo(double* tempo) const {
  if (m_tempo > 0.0) *tempo = m_tempo;
}

void CDirectMidiClient::GetMeter(int32_t* numerator, int32_t* denominator) const {
  *numerator = m_numerator;
  *denominator = m_denominator;
}

int32_t CDirectMidiClient::PendingCount() const {
  int32_t count = 0;
  std::memcpy(&count, m_pending.data(), sizeof count);
  return count;
}

bool CDirectMidiClient::QueuePacket(int32_t frameOffset, uint8_t b0, uint8_t b1, uint8_t b2,
                                    uint8_t b3) {
  int32_t count = PendingCount();
  if (count >= kMaxPending) return false;
  // Packets follow the 4-byte count without padding, so with two queued the third starts at byte 4
  // + 2 * 14 = 32. Such offsets need not be aligned for an int32_t, hence the memcpy calls.
  uint8_t* packet = m_pending.data() + 4 + count * kMidiPacketSize;
  // ClearPending resets only the count, so old packet bytes are still here and the reserved ones
  // must be zeroed.
  std::memset(packet, 0, kMidiPacketSize);
  std::memcpy(packet, &frameOffset, sizeof frameOffset);
  packet[8] = b0;
  packet[9] = b1;
  packet[10] = b2;
  packet[11] = b3;
  ++count;
  std::memcpy(m_pending.data(), &count, sizeof count);
  return true;
}

void CDirectMidiClient::ClearPending() { std::memset(m_pending.data(), 0, 4); }

void CDirectMidiClient::SetTransport(double tempo, bool playing, int32_t ticksPerQuarter,
                                     int64_t ticks) {
  m_tempo = tempo;
  m_playing = playing;
  m_ticksPerQuarter = ticksPerQuarter;
  m_ticks = ticks;
}

void CDirectMidiClient::SetMeter(int32_t numerator, int32_t denominator) {
  m_numerator = numerator;
  m_denominator = denominator;
}

// --- Dae -----------------------------------------------------------------------------------

Dae& Dae::Get() {
  static Dae dae;
  return dae;
}

CDirectMidiClient* Dae::RegisterDirectMidiClient(int32_t version, const void* owner) {
  std::lock_guard<std::mutex> lock(m_mutex);
  ++m_registerAttempts;
  // Refused attempts are counted too. A maximum of 0 refuses every version.
  if (version < 1 || version > m_maxClientVersion) return nullptr;
  auto* client = new CDirectMidiClient(version);
  m_clients.push_back({owner, client});
  return client;
}

void Dae::UnregisterDirectMidiClient(CDirectMidiClient* client) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Only the pointer values are compared, so a client that is not in the list is ignored without
  // being read.
  auto found = std::find_if(m_clients.begin(), m_clients.end(),
                            [client](const Client& c) { return c.client == client; });
  if (found == m_clients.end()) return;
  delete found->client;
  m_clients.erase(found);
}

CDirectMidiClient* Dae::FindClient(const void* owner) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // An owner may register more than once; the earliest client still registered is the one
  // returned.
  for (const Client& c : m_clients) {
    if (c.owner == owner) return c.client;
  }
  return nullptr;
}

void Dae::SetMaxClientVersion(int32_t version) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_maxClientVersion = version;
}

void Dae::DispatchToken(const void* token) {
  std::array<uint8_t, 40> record{};
  // The caller must pass at least 40 readable bytes. They are copied, so the token need not
  // outlive the call.
  std::memcpy(record.data(), token, record.size());
  std::lock_guard<std::mutex> lock(m_mutex);
  m_tokens.push_back(record);
}

std::vector<std::array<uint8_t, 40>> Dae::TakeTokens() {
  std::vector<std::array<uint8_t, 40>> tokens;
  std::lock_guard<std::mutex> lock(m_mutex);
  // The swap empties the record, so each token is handed out once, in the order of dispatch.
  tokens.swap(m_tokens);
  return tokens;
}

void Dae::Reset() {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Pointers handed out by earlier registrations are dangling after this.
  for (Client& c : m_clients) delete c.client;
  m_clients.clear();
  m_maxClientVersion = 2;
  m_registerAttempts = 0;
  m_tokens.clear();
}

CDirectMidiClient* FicRegisterDirectMIDIClient(int32_t version, const void* owner) {
  return Dae::Get().RegisterDirectMidiClient(version, owner);
}

void FicUnRegisterDirectMIDIClient(CDirectMidiClient* client) {
  Dae::Get().UnregisterDirectMidiClient(client);
}

void FicSDSDispatchToken(const void* token) { Dae::Get().DispatchToken(token); }

}  // namespace rtashost
