// What a MIDI status byte says about the bytes that follow it.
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

}  // namespace VMusic
