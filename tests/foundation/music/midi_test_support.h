// Test support for the music library: building Standard MIDI files byte by byte, the seed
// files of the MIDI fuzz target, scratch files, and a fixture that starts every test with
// empty note and pattern pools.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace miditest {

using Bytes = std::vector<uint8_t>;

// A variable-length quantity: 7 bits per byte, most significant first.
Bytes Quantity(uint32_t value);

// One track's events, written in order. Every event starts with its delta-time.
class Track {
 public:
  // Any bytes after the delta-time (a channel event with or without its status byte).
  Track& Event(uint32_t delta, std::initializer_list<uint8_t> bytes);
  // A meta event: 0xFF, the type, the length and the data.
  Track& Meta(uint32_t delta, uint8_t type, const Bytes& data);
  // A system-exclusive event: 0xF0, the length and the data.
  Track& SysEx(uint32_t delta, const Bytes& data);
  // The end-of-track meta event.
  Track& End(uint32_t delta = 0);
  // Raw bytes with no delta-time in front.
  Track& Raw(const Bytes& bytes);

  const Bytes& Data() const { return m_bytes; }

 private:
  Bytes m_bytes;
};

// A chunk: the four-character tag, the big-endian size and the body. `claimedSize`
// replaces the true size when given.
Bytes Chunk(const char* tag, const Bytes& body, int64_t claimedSize = -1);

// A whole file: the "MThd" chunk with format, track count (the number of tracks unless
// given) and division, then one "MTrk" chunk per track.
Bytes MidiFile(uint16_t format, uint16_t division, const std::vector<Track>& tracks,
               int32_t announcedTracks = -1);

// The seed files of the MIDI fuzz target, by file name.
std::vector<std::pair<std::string, Bytes>> SeedFiles();
// The folder the seed files live in (below the test data folder).
std::filesystem::path SeedFolder();

// The whole contents of a file (empty when it cannot be read), and writing a file.
Bytes ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const Bytes& bytes);

// Releases the note and pattern pools before and after each test, so that pooled objects of
// one test never reach another.
class MusicTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // A scratch file named after the running test (removed afterwards).
  std::filesystem::path ScratchPath();

 private:
  std::filesystem::path m_scratch;
};

}  // namespace miditest
