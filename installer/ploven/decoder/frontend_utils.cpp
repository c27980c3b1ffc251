/*
 * Skip, until and cue options take two steps: the text is first parsed into a spec without any
 * knowledge of the stream, then resolved to sample counts once the sample rate, or the cue sheet
 * and total length, is known. ParseSkipUntil feeds SkipUntilToSamples; ParseCueRange feeds
 * CueRangeToSamples, which delivers its result in the same SkipUntilSpec form. Both parsers read
 * their whole numbers through ReadDigits, which does the range checks. Bad text is reported
 * through return values, and the verbosity is the only state kept between calls.
 */
#include "installer/ploven/decoder/frontend_utils.h"

#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "installer/ploven/decoder/file_utils.h"

using namespace ploven::codec;

namespace ploven {

int g_verbosity = 2;

void PrintAtLevel(FILE* stream, int level, const char* format, ...) {
  if (g_verbosity < level) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(stream, format, args);
  va_end(args);
}

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads one or more decimal digits up to end into value; false on no digits, another
// character, or a value above limit.
bool ReadDigits(const char* begin, const char* end, uint64_t limit, uint64_t* value) {
  if (begin == end) return false;
  uint64_t v = 0;
  for (const char* p = begin; p != end; ++p) {
    if (!IsDigit(*p)) return false;
    const unsigned digit = static_cast<unsigned>(*p - '0');
    // Tests before multiplying, so that v * 10 + digit can neither pass limit nor wrap. With limit
    // 4294967295 and digit 6, v may be at most 429496728, so 4294967296 is refused. A limit below
    // 9 would make the subtraction itself wrap.
    if (v > (limit - digit) / 10) return false;
    v = v * 10 + digit;
  }
  *value = v;
  return true;
}

}  // namespace

// Takes off the sign, then tries the rest as a count and after that as a time: "-1:30" becomes
// relative with -90 seconds. After a false return the spec may already be marked relative, so its
// contents mean nothing.
bool ParseSkipUntil(const char* text, SkipUntilSpec* spec) {
  *spec = SkipUntilSpec{};
  if (text == nullptr) return true;
  bool negative = false;
  if (*text == '-') {
    spec->is_relative = true;
    negative = true;
    ++text;
  } else if (*text == '+') {
    spec->is_relative = true;
    ++text;
  }
  const char* end = text + std::strlen(text);
  uint64_t count;
  // The int64_t maximum as limit keeps the negation below in range.
  if (ReadDigits(text, end, static_cast<uint64_t>(std::numeric_limits<int64_t>::max()), &count)) {
    spec->value_is_samples = true;
    spec->samples = negative ? -static_cast<int64_t>(count) : static_cast<int64_t>(count);
    return true;
  }
  // A time: minutes, a colon, then seconds made of digits and at most one point.
  const char* colon = std::strchr(text, ':');
  if (colon == nullptr) return false;
  uint64_t minutes;
  if (!ReadDigits(text, colon, std::numeric_limits<uint32_t>::max(), &minutes)) return false;
  const char* seconds_text = colon + 1;
  bool seen_point = false;
  for (const char* p = seconds_text; p != end; ++p) {
    if (*p == '.') {
      if (seen_point) return false;
      seen_point = true;
    } else if (!IsDigit(*p)) {
      return false;
    }
  }
  // The loop above let through only digits and one point, so strtod meets no exponent, sign, "inf"
  // or "nan". Empty seconds read as 0: "2:" is 120 seconds.
  const double seconds = std::strtod(seconds_text, nullptr);
  // A run of several hundred digits overflows a double to infinity.
  if (!std::isfinite(seconds)) return false;
  const double value = static_cast<double>(minutes) * 60.0 + seconds;
  spec->value_is_samples = false;
  spec->seconds = negative ? -value : value;
  return true;
}

void SkipUntilToSamples(SkipUntilSpec* spec, unsigned sample_rate) {
  if (spec->value_is_samples) return;
  // For example, 90.5 seconds at 44100 Hz gives sample 3991050.
  const double samples = std::trunc(spec->seconds * static_cast<double>(sample_rate));
  // Times beyond what a stream can hold saturate instead of overflowing the conversion.
  constexpr double kLimit = 9.0e18;
  spec->samples = samples >= kLimit    ? static_cast<int64_t>(kLimit)
                  : samples <= -kLimit ? -static_cast<int64_t>(kLimit)
                                       : static_cast<int64_t>(samples);
  spec->value_is_samples = true;
}

namespace {

// "#.#": one or more digits, a point, one or more digits.
bool ParseTrackIndex(const char* begin, const char* end, unsigned* track, unsigned* index) {
  // Splits at the first point; a second one falls among the index digits and is refused there. The
  // outputs are written only when both numbers are good.
  const char* point = static_cast<const char*>(std::memchr(begin, '.', end - begin));
  if (point == nullptr) return false;
  uint64_t t, i;
  if (!ReadDigits(begin, point, std::numeric_limits<unsigned>::max(), &t)) return false;
  if (!ReadDigits(point + 1, end, std::numeric_limits<unsigned>::max(), &i)) return false;
  *track = static_cast<unsigned>(t);
  *index = static_cast<unsigned>(i);
  return true;
}

}  // namespace

bool ParseCueRange(const char* text, CueRangeSpec* spec) {
  spec->has_start_point = false;
  spec->has_end_point = false;
  const char* end = text + std::strlen(text);
  const char* dash = std::strchr(text, '-');
  // Without a dash the whole text is the start point. "2.1-" leaves the end open, "-3.1" leaves
  // the start open, and "-" or an empty text leaves both open.
  const char* start_end = dash != nullptr ? dash : end;
  if (start_end != text) {
    if (!ParseTrackIndex(text, start_end, &spec->start_track, &spec->start_index)) return false;
    spec->has_start_point = true;
  }
  if (dash != nullptr && dash + 1 != end) {
    if (!ParseTrackIndex(dash + 1, end, &spec->end_track, &spec->end_index)) return false;
    spec->has_end_point = true;
  }
  return true;
}

// A result of size or more tells the caller that the text was cut: "abcdef" with size 4 stores
// "abc" and returns 6. The two buffers must not overlap.
size_t BoundedCopy(char* destination, const char* source, size_t size) {
  const size_t length = std::strlen(source);
  if (size > 0) {
    const size_t n = length < size - 1 ? length : size - 1;
    std::memcpy(destination, source, n);
    destination[n] = '\0';
  }
  return length;
}

}  // namespace ploven

namespace ploven {

void CueRangeToSamples(const CueRangeSpec& spec, const StreamMetadata& cuesheet,
                       uint64_t total_samples, SkipUntilSpec* skip, SkipUntilSpec* until) {
  const StreamMetadata::CueSheet& cs = cuesheet.data.cue_sheet;
  *skip = SkipUntilSpec{};
  *until = SkipUntilSpec{};
  int64_t skip_samples = 0;
  if (spec.has_start_point) {
    // The cue point at or before the start: scan from the last track and index backwards.
    bool found = false;
    // Backwards, the first match is the latest point that is not after the start. If the sheet has
    // no such point, skip stays at 0.
    for (uint32_t t = cs.num_tracks; t-- > 0 && !found;) {
      const StreamMetadata::CueSheetTrack& track = cs.tracks[t];
      for (uint32_t i = track.num_indices; i-- > 0;) {
        const StreamMetadata::CueSheetIndex& index = track.indices[i];
        if (track.number < spec.start_track ||
            (track.number == spec.start_track && index.number <= spec.start_index)) {
          // Index offsets count from their track's offset, so the sum is the absolute position.
          skip_samples = static_cast<int64_t>(track.offset + index.offset);
          found = true;
          break;
        }
      }
    }
  }
  int64_t until_samples = static_cast<int64_t>(total_samples);
  if (spec.has_end_point) {
    // The cue point at or after the end: scan from the first track and index forwards.
    bool found = false;
    // If track 2 ends at index 1, an end of 2.5 resolves to the first index of the next higher
    // track. With no match, until stays at the total.
    for (uint32_t t = 0; t < cs.num_tracks && !found; ++t) {
      const StreamMetadata::CueSheetTrack& track = cs.tracks[t];
      for (uint32_t i = 0; i < track.num_indices; ++i) {
        const StreamMetadata::CueSheetIndex& index = track.indices[i];
        if (track.number > spec.end_track ||
            (track.number == spec.end_track && index.number >= spec.end_index)) {
          until_samples = static_cast<int64_t>(track.offset + index.offset);
          found = true;
          break;
        }
      }
    }
  }
  skip->samples = skip_samples;
  until->samples = until_samples;
}

bool AddTagOption(StreamMetadata* block, const char* text, const char** violation) {
  const char* equals = std::strchr(text, '=');
  if (equals == nullptr) {
    *violation = "field contains no '=' character";
    return false;
  }
  // Only the name is restricted, to 0x20 through 0x7D; bytes of multi-byte characters can
  // therefore appear in the value alone.
  for (const char* p = text; p != equals; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c > 0x7D) {
      *violation = "field name contains invalid character";
      return false;
    }
  }
  char* converted = nullptr;
  if (LocalToUtf8(text, &converted) != 0) {
    *violation = "couldn't convert comment to UTF-8";
    return false;
  }
  StreamMetadata::VorbisCommentEntry entry;
  entry.length = static_cast<uint32_t>(std::strlen(converted));
  entry.entry = reinterpret_cast<uint8_t*>(converted);
  // The block takes its own copy, so the converted text is freed here whether or not the append
  // worked.
  const bool ok = MetadataObject::VorbisCommentAppendComment(block, entry, /*copy=*/true);
  std::free(converted);
  if (!ok) {
    *violation = "memory allocation failure";
    return false;
  }
  return true;
}

}  // namespace ploven
