// Two text readers of the encode road: the CD cue sheet parser, which turns a cue sheet file
// into a CUESHEET block for the encoder, and the seek point list ("-S" values), which
// adds points to a SEEKTABLE template.
#pragma once

#include <cstdint>
#include <cstdio>

#include "installer/ploven/codec/format.h"

namespace ploven {

struct CueSheet {
  // Parses an open text file. Returns a new CUESHEET block, or nullptr with *error_message set
  // to a static text and *last_line_read to the number of the last line read (1 for the
  // first). In CD-DA mode the CD rules apply (13-digit catalog numbers, at most 99 tracks and
  // indices, MM:SS:FF offsets that increase). lead_out_offset is the stream's total samples.
  static codec::StreamMetadata* Read(FILE* file, const char** error_message,
                                     unsigned* last_line_read, bool is_cdda,
                                     uint64_t lead_out_offset);
};

// Adds the points of a "-S" list to a SEEKTABLE template. The text is a sequence of
// items each ended by ';': "X" a placeholder, "<n>x" n points spread evenly over the total,
// "<s>s" a point every s seconds, "<n>" a point at sample n. Points that need the total are
// skipped when it is 0 (unknown). With only_explicit_placeholders nothing but the placeholders
// is added. *spec_has_real_points (when given) tells whether any item asked for a real point.
// The template is then sorted and repeated points merged. False when a point cannot be added.
bool SeekpointsFromSpec(const char* spec, bool only_explicit_placeholders, uint64_t total_samples,
                        unsigned sample_rate, codec::StreamMetadata* seek_table,
                        bool* spec_has_real_points);

}  // namespace ploven
