// The status text the instrument makes of a MIDI message it receives, which its editor shows
// in its status display without the text's first kMidiStatusPrefix characters ("Midi " or
// "MIDI "): "Midi CC:001 v:064" shows "CC:001 v:064".
#pragma once

#include <cstdint>

namespace VPlugin {

constexpr int32_t kMidiStatusPrefix = 5;

// A data byte read as a signed byte: 0x80 to 0xFF are -128 to -1.
constexpr int SignedByte(uint8_t byte) { return byte < 0x80 ? byte : byte - 0x100; }

// Whether the message (status byte, second data byte) makes a text: a controller, a pitch
// bend, a program change, a note-off, and a note-on whose velocity, read as a signed byte, is
// above 0. Cheap enough for the audio thread.
constexpr bool MakesMidiStatusText(uint8_t status, uint8_t data2) {
  switch (status & 0xF0) {
    case 0x80:
    case 0xB0:
    case 0xC0:
    case 0xE0:
      return true;
    case 0x90:
      return SignedByte(data2) > 0;
    default:
      return false;
  }
}

// Writes the message's text into text (size bytes, terminator included; a longer text is
// cut); the data bytes are read as signed bytes. False, with an empty text, for a message
// that makes none.
bool FormatMidiStatusText(uint8_t status, uint8_t data1, uint8_t data2, char* text, int32_t size);

}  // namespace VPlugin
