// Decoding a MIDI message's bytes: every status byte, short messages and running status.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "foundation/music/midi_status.h"

namespace VMusic {
namespace {

// Both bounds are inclusive. For channel messages the first status of a row is channel 0, so the
// channel is the status minus that bound.
struct StatusRange {
  int32_t first;
  int32_t last;
  MidiKind kind;
  int32_t dataBytes;  // of a message given with more bytes than it needs
};

// What the MIDI standard says about each status byte.
constexpr StatusRange kStatusRanges[] = {
    {0x00, 0x7F, MidiKind::kNone, 0},
    {0x80, 0x8F, MidiKind::kNoteOff, 2},
    {0x90, 0x9F, MidiKind::kNoteOn, 2},
    {0xA0, 0xAF, MidiKind::kPolyPressure, 2},
    {0xB0, 0xBF, MidiKind::kControlChange, 2},
    {0xC0, 0xCF, MidiKind::kProgramChange, 1},
    {0xD0, 0xDF, MidiKind::kChannelPressure, 1},
    {0xE0, 0xEF, MidiKind::kPitchBend, 2},
    {0xF0, 0xFF, MidiKind::kSystem, 2},
};

// Each status is followed by three data bytes, more than any kind takes, so the count must come
// from the kind and not from the length passed in.
TEST(MidiStatusDecoder, EveryStatusByteGivesItsKindChannelAndDataBytes) {
  for (int32_t status = 0; status < 256; ++status) {
    const StatusRange* range = nullptr;
    for (const StatusRange& r : kStatusRanges) {
      if (status >= r.first && status <= r.last) range = &r;
    }
    // Stops here if the table had a gap, since the lines below read through the pointer.
    ASSERT_NE(range, nullptr) << status;
    // The first two data bytes differ and are not zero, so a swapped or dropped one shows up in
    // the checks below.
    const uint8_t bytes[] = {static_cast<uint8_t>(status), 0x3C, 0x64, 0x7F};
    const MidiMessage m = DecodeMidiMessage(bytes, 4);
    EXPECT_EQ(m.kind, range->kind) << status;
    EXPECT_EQ(m.dataCount, range->dataBytes) << status;
    const bool channel = range->kind != MidiKind::kNone && range->kind != MidiKind::kSystem;
    EXPECT_EQ(m.IsChannelMessage(), channel) << status;
    // Status 0x93 in the row starting at 0x90 gives channel 3; system messages and bytes without a
    // status report channel 0.
    EXPECT_EQ(m.channel, channel ? status - range->first : 0) << status;
    // A leading byte below 0x80 is no status, and with no running status passed in it is reported
    // as 0 rather than as itself.
    EXPECT_EQ(m.status, range->kind == MidiKind::kNone ? 0 : status) << status;
    EXPECT_EQ(m.data1, range->dataBytes > 0 ? 0x3C : 0) << status;
    EXPECT_EQ(m.data2, range->dataBytes > 1 ? 0x64 : 0) << status;
    if (channel) {
      EXPECT_EQ(MidiDataBytes(static_cast<uint8_t>(status)), range->dataBytes);
    }
  }
}

TEST(MidiStatusDecoder, ShortAndEmptyMessagesReadMissingBytesAsZero) {
  const uint8_t noteOn[] = {0x93, 0x40, 0x50};
  EXPECT_EQ(DecodeMidiMessage(nullptr, 3).kind, MidiKind::kNone);
  EXPECT_EQ(DecodeMidiMessage(noteOn, 0).kind, MidiKind::kNone);
  // The length counts the status byte, so 2 leaves one data byte. The 0x50 that follows in the
  // array lies outside the message and must not appear in data2.
  const MidiMessage one = DecodeMidiMessage(noteOn, 2);
  EXPECT_EQ(one.kind, MidiKind::kNoteOn);
  EXPECT_EQ(one.channel, 3);
  EXPECT_EQ(one.dataCount, 1);
  EXPECT_EQ(one.data1, 0x40);
  EXPECT_EQ(one.data2, 0);
  // A data byte as it came: receivers decide what 128 or more means to them.
  const uint8_t wide[] = {0xB0, 0x90, 0xFF};
  EXPECT_EQ(DecodeMidiMessage(wide, 3).data1, 0x90);
  EXPECT_EQ(DecodeMidiMessage(wide, 3).data2, 0xFF);
}

// The bend is the low seven bits of data2 times 128 plus those of data1, whatever the kind: 0x00,
// 0x40 gives 64 * 128 = 8192, and 0xFF, 0xFF gives 127 * 128 + 127 = 16383. A note on with
// velocity 0x80 counts as a note off for the same reason, as its low seven bits are 0.
TEST(MidiStatusDecoder, NoteOffEquivalentsAndPitchBend) {
  struct Case {
    std::vector<uint8_t> bytes;
    bool noteOff;
    int32_t bend;
  };
  const Case cases[] = {
      {{0x80, 60, 64}, true, 64 * 128 + 60}, {{0x90, 60, 0}, true, 60},
      {{0x90, 60, 0x80}, true, 60},          {{0x90, 60, 1}, false, 128 + 60},
      {{0xE0, 0x00, 0x40}, false, 8192},     {{0xE5, 0x7F, 0x7F}, false, 16383},
      {{0xE0, 0xFF, 0xFF}, false, 16383},
  };
  for (const Case& c : cases) {
    const MidiMessage m = DecodeMidiMessage(c.bytes.data(), static_cast<int32_t>(c.bytes.size()));
    // The casts make the bytes print as numbers; a uint8_t would be streamed as a character.
    EXPECT_EQ(m.IsNoteOffEquivalent(), c.noteOff) << int(c.bytes[0]) << " " << int(c.bytes[2]);
    EXPECT_EQ(m.PitchBend(), c.bend) << int(c.bytes[0]);
  }
}

// The steps form one stream, so their order matters: each expectation depends on the status kept
// by the steps before it.
TEST(MidiStatusDecoder, RunningStatusCarriesTheLastChannelStatus) {
  struct Step {
    std::vector<uint8_t> bytes;
    MidiKind kind;
    int32_t channel;
    bool running;
    uint8_t kept;  // the running status afterwards
  };
  const Step steps[] = {
      {{0x40, 0x10}, MidiKind::kNone, 0, false, 0},             // nothing to run on yet
      {{0x92, 0x40, 0x10}, MidiKind::kNoteOn, 2, false, 0x92},  // sets it
      {{0x41, 0x11}, MidiKind::kNoteOn, 2, true, 0x92},         // runs on it
      {{0xF8}, MidiKind::kSystem, 0, false, 0x92},              // real time leaves it
      {{0x42, 0x00}, MidiKind::kNoteOn, 2, true, 0x92},
      {{0xC5, 0x07}, MidiKind::kProgramChange, 5, false, 0xC5},
      {{0x08}, MidiKind::kProgramChange, 5, true, 0xC5},
      {{0xF0, 0x7E}, MidiKind::kSystem, 0, false, 0},  // a system common message clears it
      {{0x43, 0x10}, MidiKind::kNone, 0, false, 0},
  };
  // Kept outside the loop so that the decoder can read and update it from step to step; 0 means
  // that there is no status to run on.
  uint8_t running = 0;
  for (const Step& s : steps) {
    const MidiMessage m =
        DecodeMidiMessage(s.bytes.data(), static_cast<int32_t>(s.bytes.size()), &running);
    EXPECT_EQ(m.kind, s.kind) << int(s.bytes[0]);
    EXPECT_EQ(m.channel, s.channel) << int(s.bytes[0]);
    EXPECT_EQ(m.running, s.running) << int(s.bytes[0]);
    EXPECT_EQ(running, s.kept) << int(s.bytes[0]);
    // A running message leaves out its status byte, so its first byte is already data1.
    if (m.running) {
      EXPECT_EQ(m.data1, s.bytes[0]);
    }
  }
}

}  // namespace
}  // namespace VMusic
