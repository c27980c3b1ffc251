// Reading a MIDI file for rendering: events land on their exact sample under the file's tempo
// changes, releases come before starts on the same sample, and damaged files are refused or
// read as far as they go.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/library/foundation_library.h"
#include "foundation/media/sound_file.h"
#include "foundation/music/music_library.h"
#include "foundation/music/pattern_processor.h"
#include "foundation/music/score.h"
#include "tools/render/midi_bytes.h"
#include "tools/render/render.h"

namespace {

// A format-0 file with division 480 from raw track bytes.
std::vector<uint8_t> MidiFile(const std::vector<uint8_t>& track) {
  return rendertest::MidiBytes({track});
}

std::string Write(const std::vector<uint8_t>& bytes, const char* name) {
  const std::string path = ::testing::TempDir() + name;
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return path;
}

class RenderMidi : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    VFoundation::InitializeLibrary();
    VMusic::InitializeLibrary();
  }
};

// Quarter 0: 120 BPM; a note from quarter 1 to 2 (0.5 s to 1 s); at quarter 2 the tempo
// halves (60 BPM), so quarter 4 is at 1 + 2 = 3 s; a note there repeats a key released on
// the same tick.
TEST_F(RenderMidi, EventsFollowTempoChangesToTheSample) {
  const std::vector<uint8_t> track = {
      0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,  // 120 BPM
      0x83, 0x60, 0x90, 60,   100,               // quarter 1: note on (delta 480)
      0x83, 0x60, 0x80, 60,   0,                 // quarter 2: note off
      0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40,  // 60 BPM
      0x00, 0x90, 62,   90,                      // quarter 2: key 62 on
      0x87, 0x40, 0x80, 62,   0,                 // quarter 4: key 62 off
      0x00, 0x90, 62,   80,                      //            and on again
      0x00, 0xB0, 7,    99,                      //            a controller
      0x83, 0x60, 0x80, 62,   0,                 // quarter 5
      0x00, 0xFF, 0x2F, 0x00};
  const std::string path = Write(MidiFile(track), "tempo.mid");
  std::vector<render::TimedEvent> events;
  std::string error;
  ASSERT_TRUE(render::LoadMidiEvents(path, 48000.0, &events, &error)) << error;
  struct Expected {
    int64_t frame;
    uint8_t status, data1, data2;
  };
  const Expected expected[] = {
      {24000, 0x90, 60, 100}, {48000, 0x80, 60, 0},  {48000, 0x90, 62, 90}, {144000, 0x80, 62, 0},
      {144000, 0x90, 62, 80}, {144000, 0xB0, 7, 99}, {192000, 0x80, 62, 0}};
  ASSERT_EQ(events.size(), std::size(expected));
  for (size_t i = 0; i < events.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(events[i].frame, expected[i].frame);
    EXPECT_EQ(events[i].status, expected[i].status);
    EXPECT_EQ(events[i].data1, expected[i].data1);
    EXPECT_EQ(events[i].data2, expected[i].data2);
  }
}

TEST_F(RenderMidi, DamagedFilesAreRefusedOrReadAsFarAsTheyGo) {
  std::vector<render::TimedEvent> events;
  std::string error;
  EXPECT_FALSE(
      render::LoadMidiEvents(::testing::TempDir() + "absent.mid", 44100.0, &events, &error));
  EXPECT_NE(error.find("cannot open"), std::string::npos);
  EXPECT_FALSE(render::LoadMidiEvents(Write({'R', 'I', 'F', 'F', 0, 0}, "notmidi.mid"), 44100.0,
                                      &events, &error));
  EXPECT_NE(error.find("Standard MIDI file"), std::string::npos);
  // A track cut inside a tempo event and a variable-length number that never ends.
  for (const std::vector<uint8_t>& track :
       {std::vector<uint8_t>{0x00, 0x90, 60, 100, 0x00, 0xFF, 0x51, 0x03, 0x07},
        std::vector<uint8_t>{0x00, 0x90, 60, 100, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}) {
    ASSERT_TRUE(render::LoadMidiEvents(Write(MidiFile(track), "cut.mid"), 44100.0, &events, &error))
        << error;
    // The open note ends with the file's last event.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].status + events[1].status, 0x90 + 0x80);
    EXPECT_EQ(events[0].data1 + events[1].data1, 120);
  }
}

// A transposed pattern may hold keys outside the MIDI range: those notes send nothing (no
// clamped key, no note off without its note on); the others play as usual.
TEST_F(RenderMidi, NotesOutsideTheMidiRangeSendNothing) {
  VFoundation::VObjectRef<VMusic::VPattern> source;
  source.Attach(VMusic::VPattern::New());
  for (const double key : {120.0, 60.0, -3.0}) {
    VMusic::VNote* note = VMusic::VNote::New();
    note->type = VMusic::VNote::noteDur;
    note->time = 0.0;
    note->key = key;
    note->velocity = 100;
    note->duration = 1.0;
    source->AddNote(note);
    note->Release();
  }
  VFoundation::VObjectRef<VMusic::VPattern> transposed;
  transposed.Attach(VMusic::VPattern::New());
  VFoundation::VObjectRef<VMusic::VPatternTransposer> transposer;
  transposer.Attach(new VMusic::VPatternTransposer());
  transposer->transpose = 12;  // 132, 72, 9
  transposer->Process(source.Get(), transposed.Get(), true);
  VFoundation::VObjectRef<VMusic::VPart> part;
  part.Attach(new VMusic::VPart());
  part->patterns->Add(transposed.Get());
  VFoundation::VObjectRef<VMusic::VScore> score;
  score.Attach(new VMusic::VScore());
  score->AddPart(part.Get());
  std::vector<render::TimedEvent> events;
  render::ScoreToEvents(*score, {}, 48000.0, &events);
  ASSERT_EQ(events.size(), 4u);
  for (const render::TimedEvent& event : events) {
    EXPECT_TRUE(event.data1 == 72 || event.data1 == 9) << int(event.data1);
  }
}

TEST(RenderTempo, SecondsFromQuarterNotes) {
  const std::vector<render::TempoChange> map = {{0.0, 500000}, {2.0, 1000000}, {6.0, 250000}};
  EXPECT_DOUBLE_EQ(render::QuarterToSeconds({}, 3.0), 1.5);
  EXPECT_DOUBLE_EQ(render::QuarterToSeconds(map, 1.0), 0.5);
  EXPECT_DOUBLE_EQ(render::QuarterToSeconds(map, 4.0), 3.0);
  EXPECT_DOUBLE_EQ(render::QuarterToSeconds(map, 8.0), 5.0 + 0.5);
}

// The WAV replaces the file in one step: a complete stereo float file where an old one was,
// and an error with nothing left behind when the folder does not exist.
TEST(RenderWav, WrittenWholeOrNotAtAll) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(::testing::TempDir()) / "render_wav";
  fs::remove_all(folder);
  fs::create_directories(folder);
  const std::string path = (folder / "out.wav").string();
  std::ofstream(path) << "old";
  render::Result result;
  result.left = {0.25f, -0.5f, 1.0f};
  result.right = {0.0f, 0.75f, -1.0f};
  std::string error;
  ASSERT_TRUE(render::WriteWav(path, result, 48000.0, &error)) << error;
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
  VAudio::VSoundFileReader file;
  ASSERT_TRUE(file.Open(path.c_str())) << file.Error();
  EXPECT_EQ(file.Info().type, VAudio::SoundFileType::kWav);
  EXPECT_EQ(file.Info().encoding, VAudio::SampleEncoding::kFloat32);
  EXPECT_EQ(file.Info().sampleRate, 48000.0);
  EXPECT_EQ(file.Info().channels, 2);
  ASSERT_EQ(file.Info().frames, 3u);
  std::vector<float> frames(6);
  EXPECT_EQ(file.ReadFloat(0, 3, frames.data()), 3u);
  EXPECT_EQ(frames, (std::vector<float>{0.25f, 0.0f, -0.5f, 0.75f, 1.0f, -1.0f}));

  const std::string missing = (folder / "gone" / "out.wav").string();
  EXPECT_FALSE(render::WriteWav(missing, result, 48000.0, &error));
  EXPECT_NE(error.find("cannot write"), std::string::npos);
  EXPECT_FALSE(fs::exists(folder / "gone"));
  fs::remove_all(folder);
}

}  // namespace

namespace {

std::vector<uint8_t> MidiTracks(uint16_t division,
                                const std::vector<std::vector<uint8_t>>& tracks) {
  return rendertest::MidiBytes(tracks, division);
}
using rendertest::AppendDelta;

}  // namespace

// Events at the same time keep the file's order, so a note that starts and ends on one tick
// is released after it starts, and a key released and struck again on one tick restarts.
TEST_F(RenderMidi, EventsAtOneTimeKeepTheFilesOrder) {
  const std::vector<uint8_t> track = {0x00, 0x90, 60,   100,  // on and off on one tick
                                      0x00, 0x80, 60,   0,    0x00, 0x90, 64,
                                      90,   0x83, 0x60, 0x80, 64,   0,    0x00,
                                      0x90, 64,   80,   0x00, 0xFF, 0x2F, 0x00};
  std::vector<render::TimedEvent> events;
  std::string error;
  ASSERT_TRUE(render::LoadMidiEvents(Write(MidiTracks(480, {track}), "onetick.mid"), 48000.0,
                                     &events, &error))
      << error;
  const uint8_t statuses[] = {0x90, 0x80, 0x90, 0x80, 0x90, 0x80};
  const uint8_t keys[] = {60, 60, 64, 64, 64, 64};
  ASSERT_EQ(events.size(), std::size(statuses));
  for (size_t i = 0; i < events.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(events[i].status, statuses[i]);
    EXPECT_EQ(events[i].data1, keys[i]);
  }
  EXPECT_EQ(events[1].frame, 0);
  EXPECT_EQ(events[3].frame, 24000);
  EXPECT_EQ(events[4].frame, 24000);
}

// SMPTE time: 25 frames of 40 ticks make 1000 ticks a second, whatever the tempo events say.
TEST_F(RenderMidi, SmpteTimedFilesPlayAtTheirTimes) {
  const std::vector<uint8_t> track = {0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40,  // ignored
                                      0x83, 0x74, 0x90, 60,   100,               // tick 500
                                      0x87, 0x68, 0x80, 60,   0,                 // tick 1500
                                      0x00, 0xFF, 0x2F, 0x00};
  std::vector<render::TimedEvent> events;
  std::string error;
  const uint16_t division = 0xE700 | 40;  // -25 frames per second, 40 ticks per frame
  ASSERT_TRUE(render::LoadMidiEvents(Write(MidiTracks(division, {track}), "smpte.mid"), 48000.0,
                                     &events, &error))
      << error;
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].frame, 24000);
  EXPECT_EQ(events[1].frame, 72000);
}

// Many tempo changes and many notes: the tempo map is walked once, not once per event.
TEST_F(RenderMidi, LargeTempoMapsLoadQuickly) {
  std::vector<uint8_t> tempos;
  for (int i = 0; i < 300000; ++i) {
    AppendDelta(tempos, 1);
    tempos.insert(tempos.end(), {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20});
  }
  tempos.insert(tempos.end(), {0x00, 0xFF, 0x2F, 0x00});
  std::vector<uint8_t> notes;
  for (int i = 0; i < 100000; ++i) {
    AppendDelta(notes, 2);
    notes.insert(notes.end(), {0x90, 60, 100});
    AppendDelta(notes, 1);
    notes.insert(notes.end(), {0x80, 60, 0});
  }
  notes.insert(notes.end(), {0x00, 0xFF, 0x2F, 0x00});
  std::vector<render::TimedEvent> events;
  std::string error;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(render::LoadMidiEvents(Write(MidiTracks(480, {tempos, notes}), "tempos.mid"), 44100.0,
                                     &events, &error))
      << error;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(events.size(), 200000u);
  // At 120 BPM throughout: tick 300000 (the last note's end) is 625 quarters, 312.5 s.
  EXPECT_EQ(events.back().frame, static_cast<int64_t>(300000.0 / 480.0 * 0.5 * 44100.0 + 0.5));
  EXPECT_LT(seconds, 10.0);
}
