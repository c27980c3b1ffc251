/*
 * Builds MIDI files in memory for the tests, moves them to and from disk, and provides the fixture
 * that cleans up around each test. A track gathers its events through chained calls, each writing
 * a delta-time and then the event's bytes in file order. Finished tracks are wrapped in chunks and
 * joined behind a header chunk. Lengths and track counts can be overridden and raw bytes appended,
 * so the same helpers also make files that contradict themselves. No end-of-track event is added
 * unless the caller asks for it.
 */
#include "foundation/music/midi_test_support.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "foundation/music/note.h"

namespace miditest {

// Writes seven bits per byte, highest group first, with the top bit set on all but the last byte.
// The last byte is made first and the others are put in front of it: 384 is 3 * 128 + 0 and
// becomes 0x83 0x00. Zero still gives one byte.
Bytes Quantity(uint32_t value) {
  Bytes bytes{static_cast<uint8_t>(value & 0x7F)};
  for (value >>= 7; value != 0; value >>= 7) {
    bytes.insert(bytes.begin(), static_cast<uint8_t>(0x80 | (value & 0x7F)));
  }
  return bytes;
}

// The bytes go in as given, so a caller gets running status by leaving the status byte out, as
// {64, 90} after a 0x92 event does.
Track& Track::Event(uint32_t delta, std::initializer_list<uint8_t> bytes) {
  Raw(Quantity(delta));
  m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
  return *this;
}

// The length is taken from the data, so an event that claims more than it holds has to be written
// with Raw instead.
Track& Track::Meta(uint32_t delta, uint8_t type, const Bytes& data) {
  Raw(Quantity(delta));
  m_bytes.push_back(0xFF);
  m_bytes.push_back(type);
  Raw(Quantity(static_cast<uint32_t>(data.size())));
  return Raw(data);
}

// The closing 0xF7 is not added here; it belongs in the data and is counted in the length.
Track& Track::SysEx(uint32_t delta, const Bytes& data) {
  Raw(Quantity(delta));
  m_bytes.push_back(0xF0);
  Raw(Quantity(static_cast<uint32_t>(data.size())));
  return Raw(data);
}

// With a delta of 0 this writes 0x00 0xFF 0x2F 0x00, the last byte being the empty length.
Track& Track::End(uint32_t delta) { return Meta(delta, 0x2F, {}); }

Track& Track::Raw(const Bytes& bytes) {
  m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
  return *this;
}

// A negative claimed size means the real one. Any other value changes only the length field, and
// the body is still written whole. The tag must have at least four characters, as four are read
// without a check.
Bytes Chunk(const char* tag, const Bytes& body, int64_t claimedSize) {
  const auto size =
      static_cast<uint32_t>(claimedSize >= 0 ? claimedSize : static_cast<int64_t>(body.size()));
  Bytes bytes(tag, tag + 4);
  // Highest byte first, as MIDI files store numbers: 1000 is written as 0x00 0x00 0x03 0xE8.
  for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<uint8_t>(size >> shift));
  bytes.insert(bytes.end(), body.begin(), body.end());
  return bytes;
}

// A negative announced count means the number of tracks given; another value lets the header
// disagree with the tracks that follow it.
Bytes MidiFile(uint16_t format, uint16_t division, const std::vector<Track>& tracks,
               int32_t announcedTracks) {
  const auto count = static_cast<uint16_t>(
      announcedTracks >= 0 ? announcedTracks : static_cast<int32_t>(tracks.size()));
  Bytes file = Chunk("MThd", {static_cast<uint8_t>(format >> 8), static_cast<uint8_t>(format),
                              static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count),
                              static_cast<uint8_t>(division >> 8), static_cast<uint8_t>(division)});
  for (const Track& track : tracks) {
    const Bytes chunk = Chunk("MTrk", track.Data());
    file.insert(file.end(), chunk.begin(), chunk.end());
  }
  return file;
}

// The order matters as well as the names: MidiFileTest picks the track with the overlong length by
// its index, 2.
std::vector<std::pair<std::string, Bytes>> SeedFiles() {
  std::vector<std::pair<std::string, Bytes>> seeds;
  // Format 0: names, tempo, time signature, notes with running status, a controller, a
  // program change, pitch bend and a sysex.
  seeds.emplace_back("format0.mid", MidiFile(0, 96,
                                             {Track()
                                                  .Meta(0, 0x03, {'S', 'o', 'l', 'o'})
                                                  .Meta(0, 0x51, {0x07, 0xA1, 0x20})
                                                  .Meta(0, 0x58, {6, 3, 24, 8})
                                                  .Event(0, {0xC2, 5})
                                                  .Event(0, {0x92, 60, 100})
                                                  .Event(0, {64, 90})
                                                  .Event(48, {0xB2, 7, 100})
                                                  .Event(0, {0xE2, 0x00, 0x40})
                                                  .SysEx(0, {0x7E, 0x7F, 0x09, 0x01, 0xF7})
                                                  .Event(48, {0x82, 60, 0})
                                                  .Event(0, {0x92, 64, 0})
                                                  .End()}));
  // Format 1: a tempo track and two note tracks, one with a channel prefix.
  seeds.emplace_back(
      "format1.mid",
      MidiFile(1, 480,
               {Track().Meta(0, 0x51, {0x09, 0x27, 0xC0}).Meta(960, 0x51, {0x07, 0xA1, 0x20}).End(),
                Track()
                    .Meta(0, 0x03, {'B', 'a', 's', 's'})
                    .Event(0, {0x91, 36, 80})
                    .Event(480, {0x81, 36, 0})
                    .End(),
                Track().Meta(0, 0x20, {9}).Event(0, {0x99, 42, 70}).Event(240, {42, 0}).End()}));
  // A track whose length claims more bytes than the file holds.
  Bytes longTrack = MidiFile(0, 96, {});
  const Bytes events = Track().Event(0, {0x90, 60, 100}).Event(96, {0x80, 60, 0}).End().Data();
  // The events take 12 bytes, four for each of the three, under a length field of 1000.
  const Bytes chunk = Chunk("MTrk", events, 1000);
  // The tag and the length take bytes 0 to 7 and the format 8 and 9, so the track count lies in 10
  // and 11, high byte first. It was written as 0 because the file was made without tracks.
  longTrack[11] = 1;  // one track announced
  longTrack.insert(longTrack.end(), chunk.begin(), chunk.end());
  seeds.emplace_back("long_track_length.mid", longTrack);
  // Lengths that run past the data: a meta event and a sysex.
  seeds.emplace_back(
      "truncated_events.mid",
      MidiFile(0, 96, {Track().Event(0, {0x90, 60, 100}).Raw({0x00, 0xFF, 0x03, 0x7F, 'x'})}));
  seeds.emplace_back("no_tracks.mid", MidiFile(0, 96, {}));
  return seeds;
}

std::filesystem::path SeedFolder() {
  // CTest names the seed corpora's folder; a test run by hand from the repository root finds it
  // at its place in the tree.
  const char* corpus = std::getenv("VELMORIN_FUZZ_CORPUS");
  return std::filesystem::path(corpus != nullptr ? corpus : "tests/fuzz/corpus") / "midi_file";
}

// The stream buffer iterators take each byte as it is, without skipping whitespace values. A file
// that cannot be opened reads as empty.
Bytes ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Opening for output empties a file that already exists, and the stream closes on return, so a
// reader called next finds the complete bytes.
void WriteFileBytes(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// The pools are shared between tests, so they are also released beforehand, in case code that ran
// earlier left something in them.
void MusicTest::SetUp() {
  VMusic::VPattern::ReleasePool();
  VMusic::VNote::ReleasePool();
}

// A derived fixture should release its own scores and readers first and call this last, as
// MidiFileTest does. An empty path means that the test never asked for a scratch file.
void MusicTest::TearDown() {
  if (!m_scratch.empty()) std::filesystem::remove(m_scratch);
  VMusic::VPattern::ReleasePool();
  VMusic::VNote::ReleasePool();
}

// The name is made on the first call and kept, so a test writes, loads and removes the same path.
// The process id and the test name keep tests running side by side apart. It has to be called
// while a test is running, because there is no current test info otherwise.
std::filesystem::path MusicTest::ScratchPath() {
  if (m_scratch.empty()) {
    m_scratch = std::filesystem::temp_directory_path() /
                ("velmorin_music_" + std::to_string(getpid()) + "_" +
                 testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  return m_scratch;
}

}  // namespace miditest
