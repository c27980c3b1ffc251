// What a MIDI status byte says about the bytes that follow it, and the one decoder of a
// message's bytes that every receiver of MIDI in the instrument and the machine uses.
#pragma once

#include <cstdint>

namespace VMusic {

// The data bytes of a channel message with this status: 1 for program change and channel
// pressure, 2 for the others; 0 for a byte that is no channel status (a data byte, or a
// system message, whose length its own rules give).
constexpr int32_t MidiDataBytes(uint8_t status) {
  if (status < 0x80 || status >= 0xF0) return 0;
  const uint8_t kind = status & 0xF0;
  return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

// The kinds of message a status byte names (its upper four bits); kNone for a message that
// has no status (a data byte without a running status).
enum class MidiKind : uint8_t {
  kNone = 0,
  kNoteOff = 0x80,
  kNoteOn = 0x90,
  kPolyPressure = 0xA0,
  kControlChange = 0xB0,
  kProgramChange = 0xC0,
  kChannelPressure = 0xD0,
  kPitchBend = 0xE0,
  kSystem = 0xF0,
};

// One message as its bytes say it. The data bytes are the bytes as they came (a receiver
// decides what a byte of 128 or more means to it); a byte the message does not carry reads 0.
struct MidiMessage {
  MidiKind kind = MidiKind::kNone;
  uint8_t status = 0;
  uint8_t channel = 0;  // 0 to 15; 0 for a system message
  uint8_t data1 = 0;
  uint8_t data2 = 0;
  // How many of the message's data bytes were present.
  int32_t dataCount = 0;
  // True when the status came from the running status, not from the bytes.
  bool running = false;

  constexpr bool IsChannelMessage() const {
    return kind != MidiKind::kNone && kind != MidiKind::kSystem;
  }
  // A note-on with velocity 0 ends its note.
  constexpr bool IsNoteOffEquivalent() const {
    return kind == MidiKind::kNoteOff || (kind == MidiKind::kNoteOn && (data2 & 0x7F) == 0);
  }
  // The 14-bit value of a pitch bend (0 to 16383, 8192 centred).
  constexpr int32_t PitchBend() const { return (data2 & 0x7F) * 128 + (data1 & 0x7F); }
};

// Decodes the message at `bytes` (`length` bytes; null or empty gives kind kNone). With a
// running status (`runningStatus` not null) a first byte below 0x80 is the first data byte
// of a message of the status kept there, and a channel status is kept there for the next
// message; a system message clears it (real-time bytes 0xF8 and above leave it). Without
// one, a first byte below 0x80 gives kind kNone.
constexpr MidiMessage DecodeMidiMessage(const uint8_t* bytes, int32_t length,
                                        uint8_t* runningStatus = nullptr) {
  MidiMessage message;
  if (bytes == nullptr || length < 1) return message;
  int32_t next = 0;
  uint8_t status = bytes[0];
  if (status < 0x80) {
    if (runningStatus == nullptr || *runningStatus < 0x80) return message;
    status = *runningStatus;
    message.running = true;
  } else {
    next = 1;
    if (runningStatus != nullptr) {
      if (status < 0xF0) {
        *runningStatus = status;
      } else if (status < 0xF8) {
        *runningStatus = 0;
      }
    }
  }
  message.status = status;
  if (status >= 0xF0) {
    message.kind = MidiKind::kSystem;
  } else {
    message.kind = static_cast<MidiKind>(status & 0xF0);
    message.channel = status & 0x0F;
  }
  // A system message's bytes are handed on as they stand (at most two).
  const int32_t wanted = status >= 0xF0 ? 2 : MidiDataBytes(status);
  const int32_t available = length - next;
  message.dataCount = available < wanted ? available : wanted;
  if (message.dataCount > 0) message.data1 = bytes[next];
  if (message.dataCount > 1) message.data2 = bytes[next + 1];
  return message;
}

}  // namespace VMusic
