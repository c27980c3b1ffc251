/*
 * Turns the text of a cue sheet into a CUESHEET metadata block, and a seek point specification
 * into entries of a seek table. CueSheet::Read feeds the text line by line to ParseLine, which
 * cuts each line into tokens in place and hands TRACK and INDEX to their own parsers. These append
 * straight to the block, while ParseState carries what later lines are checked against, so the
 * order of lines matters. A failure travels up as a message, with nullptr for success, and the
 * half-built block is freed. SeekpointsFromSpec is independent of this and adds to a table that
 * the caller supplies.
 */
#include "installer/ploven/frontend/cuesheet.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

using namespace ploven::codec;

namespace ploven {

namespace {

// Room for 4094 characters plus the line feed and the terminating zero that fgets adds.
constexpr size_t kLineBufferSize = 4096;
// A track or index list holds at most 255 entries (8-bit counts); the lead-out takes one
// track slot.
constexpr uint32_t kMaxTracks = 255;
constexpr uint32_t kMaxIndices = 255;
// A SEEKTABLE's 24-bit length holds this many 18-byte points.
constexpr uint64_t kMaxSeekPoints = 0xFFFFFFu / PLOVEN__STREAM_METADATA_SEEKPOINT_LENGTH;

bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The next token of the line at *cursor, terminated in place; nullptr when there is none. A
// token that starts with a double quote runs to the next one when quotes are allowed; a quote
// without its partner gives no token.
char* NextToken(char** cursor, bool allow_quotes) {
  char* p = *cursor;
  while (*p != '\0' && IsSeparator(*p)) ++p;
  if (*p == '\0') {
    *cursor = p;
    return nullptr;
  }
  if (allow_quotes && *p == '"') {
    // Separators inside the quotes stay part of the token. Two quotes in a row give an empty
    // token, which is not the same as the nullptr of a missing one.
    char* start = p + 1;
    char* end = std::strchr(start, '"');
    if (end == nullptr) {
      *cursor = start + std::strlen(start);
      return nullptr;
    }
    *end = '\0';
    *cursor = end + 1;
    return start;
  }
  char* start = p;
  while (*p != '\0' && !IsSeparator(*p)) ++p;
  // The cursor moves past the separator that was overwritten. At the end of the line it must stay
  // on the terminator, or the next call would read beyond the buffer.
  if (*p != '\0') *p++ = '\0';
  *cursor = p;
  return start;
}

// One or more decimal digits and nothing else, at most limit. -1 otherwise.
int64_t ReadNumber(const char* text, int64_t limit) {
  if (*text == '\0') return -1;
  int64_t value = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return -1;
    value = value * 10 + (*p - '0');
    // Testing after each digit keeps value near limit, so a long run of digits cannot overflow.
    // With limit 255, "256" goes 2, 25, 256 and is rejected at the last step.
    if (value > limit) return -1;
  }
  return value;
}

// Reads digits from *p into value (64-bit, no overflow); false when there are none or it would
// overflow.
bool ReadDigits(const char** p, unsigned max_digits, uint64_t* value) {
  uint64_t v = 0;
  unsigned count = 0;
  while (**p >= '0' && **p <= '9') {
    // A digit beyond max_digits is an error, not the end of the number: "005" is refused as a
    // two-digit field.
    if (count == max_digits) return false;
    const unsigned digit = static_cast<unsigned>(**p - '0');
    // Tests before multiplying, since unsigned arithmetic would wrap silently. With v =
    // 1844674407370955161 a further 5 just reaches UINT64_MAX and passes, while a 6 fails.
    if (v > (UINT64_MAX - digit) / 10) return false;
    v = v * 10 + digit;
    ++*p;
    ++count;
  }
  *value = v;
  return count > 0;
}

// A sample count: one or more decimal digits and nothing else.
bool ReadSampleOffset(const char* text, uint64_t* offset) {
  const char* p = text;
  // The largest 64-bit value has 20 digits, so the digit limit costs no range; the overflow test
  // in ReadDigits settles the rest.
  return ReadDigits(&p, 20, offset) && *p == '\0';
}

// MM:SS:FF at 44100 Hz: minutes x 2646000 + seconds x 44100 + frames x 588.
bool ReadMsfOffset(const char* text, uint64_t* offset) {
  const char* p = text;
  uint64_t minutes, seconds, frames;
  // Minutes have no upper limit of their own, unlike the two-digit seconds and frames. The
  // separator is only looked at, and skipped, after the digits were read.
  if (!ReadDigits(&p, 20, &minutes) || *p++ != ':') return false;
  if (!ReadDigits(&p, 2, &seconds) || seconds >= 60 || *p++ != ':') return false;
  if (!ReadDigits(&p, 2, &frames) || frames >= 75 || *p != '\0') return false;
  // Reserves room for the largest seconds and frames parts, so the sum below cannot wrap. For
  // example 00:02:37 gives 2 x 44100 + 37 x 588 = 109956.
  if (minutes > (UINT64_MAX - 59 * 44100 - 74 * 588) / 2646000) return false;
  *offset = minutes * 2646000 + seconds * 44100 + frames * 588;
  return true;
}

bool SameWord(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

struct BlockDeleter {
  void operator()(StreamMetadata* block) const { MetadataObject::Delete(block); }
};

// What the parser remembers between lines. has_catalog and the forced lead-out fields last for the
// whole sheet; has_flags, has_isrc and index_number start afresh with each TRACK.
struct ParseState {
  bool has_catalog = false;
  bool has_flags = false;
  bool has_isrc = false;
  bool has_forced_leadout = false;
  int track_number = -1;  // of the current track; -1 before the first TRACK
  int index_number = -1;  // of the current track's last INDEX; -1 right after TRACK
  unsigned forced_leadout_track = 0;
  uint64_t forced_leadout_offset = 0;
};

// The rule every finished track must meet: at least one INDEX, and in CD-DA mode an INDEX 01
// among its first two.
const char* CheckFinishedTrack(const StreamMetadata::CueSheetTrack& track, bool is_cdda) {
  if (track.num_indices == 0) return "previous TRACK must specify at least one INDEX";
  if (is_cdda) {
    // ParseIndex makes the numbers start at 0 or 1 and rise by one, so INDEX 01 can only stand in
    // the first or second place.
    const bool has_01 =
        track.indices[0].number == 1 || (track.num_indices > 1 && track.indices[1].number == 1);
    if (!has_01) return "previous TRACK must specify at least one INDEX 01";
  }
  return nullptr;
}

// Adds one INDEX to the track opened last. The checks come before the insertion, so a rejected
// line adds no entry, though the track's offset may already be set.
const char* ParseIndex(char** cursor, StreamMetadata* block, ParseState* s, bool is_cdda) {
  auto& cs = block->data.cue_sheet;
  if (cs.num_tracks == 0) return "found INDEX before any TRACK";
  const char* field = NextToken(cursor, false);
  if (field == nullptr) return "INDEX is missing index number";
  const int64_t number = ReadNumber(field, 255);
  if (number < 0) return "INDEX has invalid index number";
  if (s->index_number < 0) {
    if (number > 1) return "first INDEX number of a TRACK must be 0 or 1";
  } else if (number != s->index_number + 1) {
    return "INDEX numbers must be sequential";
  }
  if (is_cdda && number > 99) return "CD-DA INDEX number must be between 0 and 99, inclusive";
  field = NextToken(cursor, false);
  if (field == nullptr) return "INDEX is missing an offset after the index number";
  uint64_t offset;
  // The MM:SS:FF form is tried first. A plain sample count is the fallback outside CD-DA mode
  // only, so CD-DA offsets are whole multiples of 588 samples.
  if (!ReadMsfOffset(field, &offset)) {
    if (is_cdda) return "illegal INDEX offset (not of the form MM:SS:FF)";
    if (!ReadSampleOffset(field, &offset)) return "illegal INDEX offset";
  }
  StreamMetadata::CueSheetTrack& track = cs.tracks[cs.num_tracks - 1];
  if (is_cdda) {
    if (cs.num_tracks == 1 && track.num_indices == 0 && offset != 0) {
      return "first INDEX of first TRACK must have an offset of 00:00:00";
    }
    // Stored index offsets are relative, so the track's offset is added back to compare positions
    // in the stream. Equal positions are refused too.
    if (track.num_indices > 0 &&
        offset <= track.offset + track.indices[track.num_indices - 1].offset) {
      return "CD-DA INDEX offsets must increase in time";
    }
    // The first INDEX of a track has no earlier one in its own track, so it is measured against
    // the last INDEX of the track before.
    if (cs.num_tracks > 1) {
      const StreamMetadata::CueSheetTrack& previous = cs.tracks[cs.num_tracks - 2];
      if (previous.num_indices > 0 &&
          offset <= previous.offset + previous.indices[previous.num_indices - 1].offset) {
        return "CD-DA INDEX offsets must increase in time";
      }
    }
  }
  // The first INDEX fixes where the track starts and so gets the relative offset 0. With INDEX 00
  // at 10:00:00 the track starts at 26460000, and an INDEX 01 at 10:02:00 is stored as 88200.
  if (track.num_indices == 0) track.offset = offset;
  // Index offsets are kept relative to their track; one before the track's start has no
  // such form.
  if (offset < track.offset) return "INDEX offset is before the first INDEX of its TRACK";
  if (track.num_indices >= kMaxIndices) return "too many INDEX commands in one TRACK";
  StreamMetadata::CueSheetIndex index;
  index.number = static_cast<uint8_t>(number);
  index.offset = offset - track.offset;
  if (!MetadataObject::CueSheetTrackInsertIndex(block, cs.num_tracks - 1, track.num_indices,
                                                index)) {
    return "memory allocation error";
  }
  s->index_number = static_cast<int>(number);
  return nullptr;
}

// Closes the track before, then opens a new one. A track can only be judged once its last INDEX is
// known, which is when the next TRACK arrives or, for the final track, at the end of Read.
const char* ParseTrack(char** cursor, StreamMetadata* block, ParseState* s, bool is_cdda) {
  auto& cs = block->data.cue_sheet;
  if (cs.num_tracks > 0) {
    if (const char* e = CheckFinishedTrack(cs.tracks[cs.num_tracks - 1], is_cdda)) return e;
  }
  const char* field = NextToken(cursor, false);
  if (field == nullptr) return "TRACK is missing track number";
  const int64_t number = ReadNumber(field, 255);
  if (number < 0) return "TRACK has invalid track number";
  if (number == 0) return "TRACK number must be greater than 0";
  if (is_cdda) {
    if (number > 99) return "CD-DA TRACK number must be between 1 and 99, inclusive";
    // The first TRACK of a CD-DA sheet may carry a number other than 1; only later ones must
    // follow on.
    if (cs.num_tracks > 0 && number != s->track_number + 1) {
      return "CD-DA TRACK numbers must be sequential";
    }
  }
  field = NextToken(cursor, false);
  if (field == nullptr) return "TRACK is missing a track type after the track number";
  // One slot stays free for the lead-out track.
  if (cs.num_tracks + 1 >= kMaxTracks) return "too many TRACK commands";
  if (!MetadataObject::CueSheetInsertBlankTrack(block, cs.num_tracks)) {
    return "memory allocation error";
  }
  // Taken after the insertion, which raises num_tracks and may move the array; a reference from
  // before could dangle.
  StreamMetadata::CueSheetTrack& track = cs.tracks[cs.num_tracks - 1];
  track.number = static_cast<uint8_t>(number);
  track.type = SameWord(field, "AUDIO") ? 0 : 1;
  s->track_number = static_cast<int>(number);
  // Back to -1 so that FLAGS and ISRC are allowed again and the next INDEX counts as the track's
  // first.
  s->index_number = -1;
  s->has_flags = false;
  s->has_isrc = false;
  return nullptr;
}

// Handles one line, which is altered by the tokenizer. Blank lines and commands without a branch
// here succeed and change nothing.
const char* ParseLine(char* line, StreamMetadata* block, ParseState* s, bool is_cdda,
                      uint64_t lead_out_offset) {
  auto& cs = block->data.cue_sheet;
  char* cursor = line;
  const char* command = NextToken(&cursor, false);
  if (command == nullptr) return nullptr;

  if (SameWord(command, "CATALOG")) {
    if (s->has_catalog) return "found multiple CATALOG commands";
    const char* number = NextToken(&cursor, true);
    if (number == nullptr) return "CATALOG is missing catalog number";
    const size_t length = std::strlen(number);
    if (length > 128) return "CATALOG number is too long";
    // Both tests are needed: the length refuses a longer number, and the span refuses 13
    // characters with a non-digit among them.
    if (is_cdda && (length != 13 || std::strspn(number, "0123456789") != 13)) {
      return "CD-DA CATALOG number must be 13 decimal digits";
    }
    std::memset(cs.media_catalog_number, 0, sizeof cs.media_catalog_number);
    std::memcpy(cs.media_catalog_number, number, length);
    s->has_catalog = true;
  } else if (SameWord(command, "FLAGS")) {
    if (s->has_flags) return "found multiple FLAGS commands";
    // index_number turns non-negative with the track's first INDEX, which ends the stretch where
    // FLAGS is allowed.
    if (cs.num_tracks == 0 || s->index_number >= 0) {
      return "FLAGS command must come after TRACK but before INDEX";
    }
    // Flags other than PRE are accepted and dropped.
    while (const char* flag = NextToken(&cursor, false)) {
      if (SameWord(flag, "PRE")) cs.tracks[cs.num_tracks - 1].pre_emphasis = 1;
    }
    s->has_flags = true;
  } else if (SameWord(command, "INDEX")) {
    return ParseIndex(&cursor, block, s, is_cdda);
  } else if (SameWord(command, "ISRC")) {
    if (s->has_isrc) return "found multiple ISRC commands";
    if (cs.num_tracks == 0 || s->index_number >= 0) {
      return "ISRC command must come after TRACK but before INDEX";
    }
    const char* field = NextToken(&cursor, false);
    if (field == nullptr) return "ISRC is missing ISRC number";
    char isrc[13];
    size_t length = 0;
    for (const char* p = field; *p != '\0'; ++p) {
      // Dashes are only for reading and are left out: AB-CD1-23-45678 becomes ABCD12345678.
      if (*p == '-') continue;
      if (length == 12) return "invalid ISRC number";
      isrc[length++] = *p;
    }
    isrc[length] = '\0';
    // Five capital letters or digits, then seven digits. The length is tested first, so isrc + 5
    // is looked at only when all 12 characters are there.
    if (length != 12 || std::strspn(isrc, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789") < 5 ||
        std::strspn(isrc + 5, "1234567890") != 7) {
      return "invalid ISRC number";
    }
    std::memcpy(cs.tracks[cs.num_tracks - 1].isrc, isrc, sizeof isrc);
    s->has_isrc = true;
  } else if (SameWord(command, "TRACK")) {
    return ParseTrack(&cursor, block, s, is_cdda);
  } else if (SameWord(command, "REM")) {
    const char* word = NextToken(&cursor, false);
    if (word == nullptr) return nullptr;
    // Unlike the commands, these words must match in exact letter case. A REM with other text is
    // an ordinary remark and is ignored.
    if (std::strcmp(word, "PLOVEN__lead-in") == 0) {
      const char* field = NextToken(&cursor, false);
      if (field == nullptr) return "PLOVEN__lead-in is missing offset";
      uint64_t offset;
      if (!ReadSampleOffset(field, &offset)) return "illegal PLOVEN__lead-in offset";
      if (is_cdda && offset % 588 != 0) {
        return "illegal CD-DA PLOVEN__lead-in offset, must be even multiple of 588 samples";
      }
      cs.lead_in = offset;
    } else if (std::strcmp(word, "PLOVEN__lead-out") == 0) {
      if (s->has_forced_leadout) return "multiple PLOVEN__lead-out commands";
      const char* field = NextToken(&cursor, false);
      if (field == nullptr) return "PLOVEN__lead-out is missing track number";
      const int64_t number = ReadNumber(field, 255);
      if (number < 0) return "illegal PLOVEN__lead-out track number";
      field = NextToken(&cursor, false);
      if (field == nullptr) return "PLOVEN__lead-out is missing offset";
      uint64_t offset;
      if (!ReadSampleOffset(field, &offset)) return "illegal PLOVEN__lead-out offset";
      // The sheet can only confirm the end of the stream, not move it; what the command really
      // chooses is the lead-out's track number.
      if (offset != lead_out_offset) {
        return "PLOVEN__lead-out offset does not match end-of-stream offset";
      }
      s->has_forced_leadout = true;
      s->forced_leadout_track = static_cast<unsigned>(number);
      s->forced_leadout_offset = offset;
    }
  }
  return nullptr;
}

}  // namespace

// Returns a block that the caller owns, or nullptr with *error_message set. *last_line_read then
// tells how far reading got. The file stays open.
StreamMetadata* CueSheet::Read(FILE* file, const char** error_message, unsigned* last_line_read,
                               bool is_cdda, uint64_t lead_out_offset) {
  *last_line_read = 0;
  // Owns the block during parsing, so each early return below frees it together with the tracks
  // added so far.
  std::unique_ptr<StreamMetadata, BlockDeleter> block(
      MetadataObject::New(PLOVEN__METADATA_TYPE_CUESHEET));
  if (!block) {
    *error_message = "memory allocation error";
    return nullptr;
  }
  auto& cs = block->data.cue_sheet;
  // Two seconds at 44100 Hz for CD-DA; a PLOVEN__lead-in remark can replace it.
  cs.lead_in = is_cdda ? 88200 : 0;
  cs.is_cd = is_cdda;

  ParseState state;
  char line[kLineBufferSize];
  while (std::fgets(line, sizeof line, file) != nullptr) {
    // Counted before the line is checked, so on a parse error the count is the number of the
    // offending line, starting from 1.
    ++*last_line_read;
    // Zero when the line begins with a zero byte; the test for that must come first, or length - 1
    // would index outside the buffer.
    const size_t length = std::strlen(line);
    // A zero byte inside the line also leaves it without its line feed.
    if (length == 0 || line[length - 1] != '\n') {
      *error_message = "line too long";
      return nullptr;
    }
    if (const char* e = ParseLine(line, block.get(), &state, is_cdda, lead_out_offset)) {
      *error_message = e;
      return nullptr;
    }
  }
  // fgets returns nullptr both at the end of the file and on an error. Without this test a failed
  // read could pass for a complete, shorter sheet.
  if (std::ferror(file)) {
    *error_message = "read error";
    return nullptr;
  }
  if (cs.num_tracks == 0) {
    *error_message = "there must be at least one TRACK command";
    return nullptr;
  }
  // No further TRACK follows to trigger this check for the last one. It must run before the
  // lead-out is added, which has no INDEX and would fail it.
  if (const char* e = CheckFinishedTrack(cs.tracks[cs.num_tracks - 1], is_cdda)) {
    *error_message = e;
    return nullptr;
  }
  const uint32_t regular_tracks = cs.num_tracks;
  if (!MetadataObject::CueSheetInsertBlankTrack(block.get(), cs.num_tracks)) {
    *error_message = "memory allocation error";
    return nullptr;
  }
  StreamMetadata::CueSheetTrack& lead_out = cs.tracks[cs.num_tracks - 1];
  if (state.has_forced_leadout) {
    lead_out.number = static_cast<uint8_t>(state.forced_leadout_track);
    lead_out.offset = state.forced_leadout_offset;
  } else {
    lead_out.number = static_cast<uint8_t>(is_cdda ? 170 : regular_tracks);
    lead_out.offset = lead_out_offset;
  }
  return block.release();
}

// Appends the points named by a list separated by semicolons: X is a placeholder, 100x asks for
// 100 spaced points, 10s for one about every 10 seconds, and a bare number for that sample. With
// only_explicit_placeholders just the X items are added, but the others are still reported through
// spec_has_real_points, which may be nullptr. On false, points from earlier items stay in the
// table.
bool SeekpointsFromSpec(const char* spec, bool only_explicit_placeholders, uint64_t total_samples,
                        unsigned sample_rate, StreamMetadata* seek_table,
                        bool* spec_has_real_points) {
  if (spec_has_real_points != nullptr) *spec_has_real_points = false;
  auto& table = seek_table->data.seek_table;
  // Points can only be asked for up to what a seek table can hold.
  auto room = [&table]() -> uint64_t {
    // The table may already hold points on entry. The comparison keeps the unsigned subtraction
    // from wrapping when it is full.
    return table.num_points >= kMaxSeekPoints ? 0 : kMaxSeekPoints - table.num_points;
  };
  const char* p = spec;
  while (*p != '\0') {
    const char* end = std::strchr(p, ';');
    const size_t length = end != nullptr ? static_cast<size_t>(end - p) : std::strlen(p);
    const std::string item(p, length);
    p += length;
    if (*p == ';') ++p;
    // Doubled or trailing semicolons give empty items; skipping them also keeps item.back() below
    // valid.
    if (item.empty()) continue;

    if (item == "X") {
      if (room() == 0 || !MetadataObject::SeekTableTemplateAppendPlaceholders(seek_table, 1)) {
        return false;
      }
    } else if (item.back() == 'x') {
      // Spacing needs the stream's length. When it is unknown the item is skipped and not reported
      // as a real point either.
      if (total_samples == 0) continue;
      if (spec_has_real_points != nullptr) *spec_has_real_points = true;
      if (only_explicit_placeholders) continue;
      // atoll stops at the trailing x, so the suffix need not be removed.
      const long long n = std::atoll(item.c_str());
      if (n <= 0) continue;
      const uint64_t count = static_cast<uint64_t>(n);
      // Also makes the cast to 32 bits below lossless, as the room never exceeds 932067 points.
      if (count > room()) return false;
      if (!MetadataObject::SeekTableTemplateAppendSpacedPoints(
              seek_table, static_cast<uint32_t>(count), total_samples)) {
        return false;
      }
    } else if (item.back() == 's') {
      if (total_samples == 0) continue;
      if (spec_has_real_points != nullptr) *spec_has_real_points = true;
      if (only_explicit_placeholders) continue;
      const double seconds = std::atof(item.c_str());
      // Written as a negation so that a NaN from atof is skipped as well.
      if (!(seconds > 0.0)) continue;
      // Turns the interval into a number of points: 441000 samples at 44100 Hz with 2s give 441000
      // / 88200 = 5.
      const double n = static_cast<double>(total_samples) / (seconds * sample_rate);
      // More points than samples could only repeat sample numbers.
      if (!(n >= 1.0)) continue;
      // The comparison is made in floating point because converting a double too large for
      // uint64_t is undefined; a tiny interval can make n huge.
      const uint64_t count =
          n >= static_cast<double>(total_samples) ? total_samples : static_cast<uint64_t>(n);
      if (count > room()) return false;
      if (!MetadataObject::SeekTableTemplateAppendSpacedPoints(
              seek_table, static_cast<uint32_t>(count), total_samples)) {
        return false;
      }
    } else {
      if (spec_has_real_points != nullptr) *spec_has_real_points = true;
      if (only_explicit_placeholders) continue;
      const long long sample = std::atoll(item.c_str());
      if (sample < 0) continue;
      if (room() == 0 || !MetadataObject::SeekTableTemplateAppendPoint(
                             seek_table, static_cast<uint64_t>(sample))) {
        return false;
      }
    }
  }
  // Items may name samples in any order, so the table is sorted once after the last one.
  return MetadataObject::SeekTableTemplateSort(seek_table, /*compact=*/true);
}

}  // namespace ploven
