// The status text the instrument makes of each kind of MIDI message it receives, with the
// data bytes read as signed bytes, and the messages that make none.
#include "plugin/midi_status_text.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace VPlugin {
namespace {

TEST(MidiStatusText, EveryKindOfMessageOnAnyChannelHasItsText) {
  struct Case {
    uint8_t status, data1, data2;
    const char* text;  // nullptr: the message makes none
  };
  const Case cases[] = {
      {0x80, 60, 0, "Midi NoteOff:060 v:000"},
      {0x8F, 127, 64, "Midi NoteOff:127 v:064"},
      {0x91, 60, 1, "Midi NoteOn:060 v:001"},
      {0x90, 60, 0, nullptr},     // a note-on of velocity 0 is a note-off in disguise
      {0x90, 60, 0x80, nullptr},  // velocity read as a signed byte: -128
      {0xB3, 7, 127, "Midi CC:007 v:127"},
      {0xB0, 0x90, 0xFF, "Midi CC:-112 v:-01"},  // data bytes above 127 read as signed
      {0xC5, 5, 0, "MIDI Prog Change: 005"},
      {0xE0, 0, 0, "Midi Pitchbend:00000"},
      {0xE2, 0, 64, "Midi Pitchbend:08192"},
      {0xE0, 0x7F, 0x7F, "Midi Pitchbend:16383"},
      {0xE0, 0xFF, 0xFF, "Midi Pitchbend:16383"},  // the bend's bytes keep 7 bits each
      {0xA0, 60, 100, nullptr},                    // key pressure
      {0xD0, 100, 0, nullptr},                     // channel pressure
      {0xF8, 0, 0, nullptr},                       // clock
  };
  for (const Case& c : cases) {
    char text[64] = "stale";
    const bool made = FormatMidiStatusText(c.status, c.data1, c.data2, text, sizeof text);
    EXPECT_EQ(made, c.text != nullptr) << int{c.status};
    EXPECT_EQ(MakesMidiStatusText(c.status, c.data2), c.text != nullptr) << int{c.status};
    EXPECT_STREQ(text, c.text != nullptr ? c.text : "") << int{c.status};
  }
}

TEST(MidiStatusText, AShortBufferCutsTheTextAndNoBufferTakesNone) {
  char text[10] = {};
  EXPECT_TRUE(FormatMidiStatusText(0x90, 60, 100, text, sizeof text));
  EXPECT_STREQ(text, "Midi Note");
  char untouched[4] = "abc";
  EXPECT_FALSE(FormatMidiStatusText(0x90, 60, 100, untouched, 0));
  EXPECT_STREQ(untouched, "abc");
  EXPECT_FALSE(FormatMidiStatusText(0x90, 60, 100, nullptr, 8));
}

}  // namespace
}  // namespace VPlugin
