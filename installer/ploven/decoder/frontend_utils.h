// Routines shared by the encode and decode roads of the ploven front end: the levelled
// message print, the "skip", "until" and "cue" option values, a bounded string copy and the
// "tag" option.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "installer/ploven/codec/format.h"

namespace ploven {

// The message level: a message of level n prints when n is at most the verbosity. Errors
// and warnings are level 1, progress and per-file results level 2. Starts at 2.
extern int g_verbosity;

// Formatted print to the stream when the verbosity is at least the level.
void PrintAtLevel(FILE* stream, int level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// A "skip" or "until" value: a sample count or a time in seconds, absolute or relative
// ("+" or "-" in front).
struct SkipUntilSpec {
  bool is_relative = false;
  bool value_is_samples = true;
  int64_t samples = 0;
  double seconds = 0.0;
};

// Parses a sample count ("12345") or a time in minutes and seconds ("1:30.5"), optionally
// signed. No text gives absolute sample 0. False for anything else, including counts that
// do not fit in 63 bits.
bool ParseSkipUntil(const char* text, SkipUntilSpec* spec);

// Turns a time into a sample count at the sample rate (truncated toward zero). A count is
// left alone.
void SkipUntilToSamples(SkipUntilSpec* spec, unsigned sample_rate);

// A "cue" value: "[#.#][-[#.#]]", a start and an end track and index.
struct CueRangeSpec {
  bool has_start_point = false;
  bool has_end_point = false;
  unsigned start_track = 0, start_index = 0;
  unsigned end_track = 0, end_index = 0;
};

bool ParseCueRange(const char* text, CueRangeSpec* spec);

// Resolves a cue range against a CUESHEET block into absolute sample counts: skip = the cue
// point at or before the start (0 without a start), until = the cue point at or after the
// end (the total without an end).
void CueRangeToSamples(const CueRangeSpec& spec, const codec::StreamMetadata& cuesheet,
                       uint64_t total_samples, SkipUntilSpec* skip, SkipUntilSpec* until);

// Copies at most size - 1 characters and terminates the destination when size is above 0.
// Returns the length of the source.
size_t BoundedCopy(char* destination, const char* source, size_t size);

// Adds a "NAME=value" text as a comment to a VORBIS_COMMENT block. False with a violation
// text (a static string) when the text is refused.
bool AddTagOption(codec::StreamMetadata* block, const char* text, const char** violation);

}  // namespace ploven
