// Reads a Standard MIDI File (header chunk "MThd", track chunks "MTrk", big-endian,
// variable-length quantities, running status, meta and system-exclusive events) into a new
// score: one part per track, each holding one pattern with the track's notes as noteDur
// notes and its controller changes as noteUpdate notes. Times are in quarter notes (the
// tick count divided by the file's division).
//
// The file is taken as untrusted: every read is checked against the data actually present,
// a track whose length claims more than the file holds is read up to the end of the file,
// and a file that ends before its announced tracks gives the tracks it holds.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/core/object.h"
#include "foundation/music/note.h"
#include "foundation/music/score.h"

namespace VMusic {

class VMidiFile : public VFoundation::VObject {
  VDECLARE_CLASS(VMidiFile)

  // Larger files are refused: a real MIDI file is a few hundred kilobytes at most.
  static constexpr uint32_t kMaxFileBytes = 16u * 1024u * 1024u;

  VMidiFile();
  ~VMidiFile() override;
  VMidiFile(const VMidiFile&) = delete;
  VMidiFile& operator=(const VMidiFile&) = delete;

  // A new score (one reference for the caller), or null when the file cannot be opened, is
  // larger than kMaxFileBytes, does not start with an "MThd" chunk, has a division of 0, or
  // holds a chunk of another kind where a track is expected.
  VScore* LoadScore(const char* path);
  // LoadScore for a file already in memory.
  VScore* LoadScoreFromBytes(const uint8_t* data, size_t size);
  // Reads one meta event whose 0xFF byte has been consumed, applies it and moves position
  // past it; never past end. An event whose data run past end is skipped. Always true.
  bool ReadMetaEvent(const uint8_t*& position, const uint8_t* end, VScore* score, VPart* part,
                     VPattern* pattern, double time);

  // The current track's part has its channel.
  bool channelKnown;

 private:
  // Parses the events of one track's data into its part and pattern.
  void ReadTrackEvents(const uint8_t* position, const uint8_t* end, double division, VScore* score,
                       VPart* part, VPattern* pattern);

  // Serial number of the last note read in this load.
  int32_t m_lastSerial;
};

}  // namespace VMusic
