/*
 * Turns a MIDI message's bytes into a short text, worded by the high four bits of the status byte;
 * the channel in the low four is ignored.
 */
#include "plugin/midi_status_text.h"

#include "foundation/core/types.h"

namespace VPlugin {

bool FormatMidiStatusText(uint8_t status, uint8_t data1, uint8_t data2, char* text, int32_t size) {
  if (text == nullptr || size <= 0) return false;
  text[0] = '\0';
  if (!MakesMidiStatusText(status, data2)) return false;
  const int first = SignedByte(data1);
  const int second = SignedByte(data2);
  const auto room = static_cast<size_t>(size);
  switch (status & 0xF0) {
    case 0xB0:
      VFoundation::VSPrintf(text, room, "Midi CC:%03i v:%03i", first, second);
      break;
    case 0xE0:
      // data2 holds the high seven bits: data1 0 and data2 64 give 64 * 128 + 0 = 8192, shown as
      // 08192.
      VFoundation::VSPrintf(text, room, "Midi Pitchbend:%05i",
                            (data2 & 0x7F) * 128 + (data1 & 0x7F));
      break;
    case 0xC0:
      VFoundation::VSPrintf(text, room, "MIDI Prog Change: %03i", first);
      break;
    case 0x90:
      VFoundation::VSPrintf(text, room, "Midi NoteOn:%03i v:%03i", first, second);
      break;
    // MakesMidiStatusText has turned away every other kind, so only note-offs arrive here.
    default:  // 0x80
      VFoundation::VSPrintf(text, room, "Midi NoteOff:%03i v:%03i", first, second);
      break;
  }
  return true;
}

}  // namespace VPlugin
