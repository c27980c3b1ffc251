// Format rules, name tables and the partitioned-Rice bookkeeping.
#include "installer/ploven/codec/format.h"

#include <algorithm>
#include <cstdlib>

#include "installer/ploven/codec/utf8.h"

namespace ploven::codec {

const char* const PLOVEN__VERSION_STRING = "1.1.2";
const char* const PLOVEN__VENDOR_STRING = "reference plovenc 1.1.2 20050205";

// Only types 0 to 5 have a name here, while a block's type may run up to 126, so an index must be
// checked to be below 6 before the lookup.
const char* const MetadataTypeString[6] = {"STREAMINFO", "PADDING",        "APPLICATION",
                                           "SEEKTABLE",  "VORBIS_COMMENT", "CUESHEET"};
const char* const SubframeTypeString[4] = {"CONSTANT", "VERBATIM", "FIXED", "LPC"};
const char* const ChannelAssignmentString[4] = {"INDEPENDENT", "LEFT_SIDE", "RIGHT_SIDE",
                                                "MID_SIDE"};
const char* const FrameNumberTypeString[2] = {"FRAME_NUMBER_TYPE_FRAME_NUMBER",
                                              "FRAME_NUMBER_TYPE_SAMPLE_NUMBER"};
const char* const EntropyCodingMethodTypeString[1] = {"PARTITIONED_RICE"};

// The upper limit 655350 is 65535 * 10, so every accepted rate fits in 16 bits either as Hz or as
// tens of Hz: 65535 and 88200 pass, 65537 fails.
bool StreamFormat::SampleRateIsValid(uint32_t sample_rate) {
  if (sample_rate == 0 || sample_rate > PLOVEN__MAX_SAMPLE_RATE) return false;
  return sample_rate < 65536u || sample_rate % 10u == 0;
}

// An empty table is legal, a null one is not. The have_previous flag lets the first point be
// sample 0, which would otherwise fail the comparison with the initial previous value.
bool StreamFormat::SeekTableIsLegal(const StreamMetadata::SeekTable* seek_table) {
  if (seek_table == nullptr) return false;
  uint64_t previous = 0;
  bool have_previous = false;
  for (uint32_t i = 0; i < seek_table->num_points; ++i) {
    const uint64_t sample = seek_table->points[i].sample_number;
    if (sample == PLOVEN__STREAM_METADATA_SEEKPOINT_PLACEHOLDER) {
      // The placeholder is the largest 64-bit value, so remembering it makes any later real point
      // fail the test below: 0, 4096, placeholder, placeholder passes, but placeholder, 8192 does
      // not.
      previous = sample;
      have_previous = true;
      continue;
    }
    if (have_previous && sample <= previous) return false;
    previous = sample;
    have_previous = true;
  }
  return true;
}

// Works in place and leaves num_points unchanged. The sample numbers 4096, 0, 4096, placeholder
// become 0, 4096, placeholder, placeholder; the result is 3, because a placeholder that was
// already present counts as kept.
uint32_t StreamFormat::SeekTableSort(StreamMetadata::SeekTable* seek_table) {
  if (seek_table == nullptr || seek_table->num_points == 0) return 0;
  StreamMetadata::SeekPoint* points = seek_table->points;
  const uint32_t n = seek_table->num_points;
  // Stability decides which duplicate survives: the one that came first in the original table.
  // Placeholders sort last because of their value.
  std::stable_sort(points, points + n,
                   [](const StreamMetadata::SeekPoint& l, const StreamMetadata::SeekPoint& r) {
                     return l.sample_number < r.sample_number;
                   });
  // Keep the first of each run of equal sample numbers; placeholders are all kept.
  uint32_t kept = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const bool placeholder =
        points[i].sample_number == PLOVEN__STREAM_METADATA_SEEKPOINT_PLACEHOLDER;
    if (!placeholder && kept > 0 && points[i].sample_number == points[kept - 1].sample_number)
      continue;
    // kept never exceeds i, so this write cannot overwrite a point that is still to be read.
    points[kept++] = points[i];
  }
  for (uint32_t i = kept; i < n; ++i) {
    points[i].sample_number = PLOVEN__STREAM_METADATA_SEEKPOINT_PLACEHOLDER;
    points[i].stream_offset = 0;
    points[i].frame_samples = 0;
  }
  return kept;
}

// Checks a NAME=value entry by its length, not by a terminating zero. Name bytes must be 0x20 to
// 0x7D, and the value, which may be empty, must be made of whole UTF-8 sequences. A zero length
// fails for want of '='.
bool StreamFormat::VorbisCommentEntryIsLegal(const uint8_t* entry, uint32_t length) {
  if (entry == nullptr && length > 0) return false;
  uint32_t i = 0;
  for (; i < length && entry[i] != '='; ++i) {
    if (entry[i] < 0x20 || entry[i] > 0x7D) return false;
  }
  if (i == length) return false;  // no '='
  ++i;
  while (i < length) {
    uint32_t first_bits = 0;
    const uint32_t sequence = Utf8TextLeadLength(entry[i], &first_bits);
    if (sequence == 0) return false;
    const uint32_t extra = sequence - 1;  // 3: characters beyond the Basic Multilingual Plane
    // i is below length here, so the subtraction cannot wrap. With two bytes left and a three-byte
    // lead, 1 < 2 rejects the truncated sequence before the loop reads past the end.
    if (length - i - 1 < extra) return false;
    for (uint32_t k = 1; k <= extra; ++k) {
      if ((entry[i + k] & 0xC0) != 0x80) return false;
    }
    i += 1 + extra;
  }
  return true;
}

// cue_sheet must not be null. Checking stops at the first broken rule; the message is a string
// literal, so the caller must not free it, and *violation is left untouched when the sheet is
// legal.
bool StreamFormat::CueSheetIsLegal(const StreamMetadata::CueSheet* cue_sheet,
                                   bool check_cd_da_subset, const char** violation) {
  auto fail = [&](const char* message) {
    if (violation != nullptr) *violation = message;
    return false;
  };
  if (check_cd_da_subset) {
    // A lead-in of 88200 samples meets both rules, being exactly 150 * 588; 88201 is long enough
    // but fails the second.
    if (cue_sheet->lead_in < 2 * 44100)
      return fail("CD-DA cue sheet must have a lead-in length of at least 2 seconds");
    if (cue_sheet->lead_in % 588 != 0)
      return fail("CD-DA cue sheet lead-in length must be evenly divisible by 588 samples");
  }
  // This has to come before any use of num_tracks - 1, which would wrap around for an empty sheet.
  if (cue_sheet->num_tracks == 0)
    return fail("cue sheet must have at least one track (the lead-out)");
  if (check_cd_da_subset && cue_sheet->tracks[cue_sheet->num_tracks - 1].number != 170)
    return fail("CD-DA cue sheet must have a lead-out track number 170 (0xAA)");
  for (uint32_t i = 0; i < cue_sheet->num_tracks; ++i) {
    const StreamMetadata::CueSheetTrack& track = cue_sheet->tracks[i];
    if (track.number == 0) return fail("cue sheet may not have a track number 0");
    if (check_cd_da_subset) {
      if (!((track.number >= 1 && track.number <= 99) || track.number == 170))
        return fail("CD-DA cue sheet track number must be 1-99 or 170");
      if (track.offset % 588 != 0)
        return fail("CD-DA cue sheet track offset must be evenly divisible by 588 samples");
    }
    // The last track is the lead-out and may have no index points. For the others, the count is
    // tested first so that indices[0] exists. Any index points the lead-out does have still go
    // through the loop below.
    if (i < cue_sheet->num_tracks - 1) {
      if (track.num_indices == 0) return fail("cue sheet track must have at least one index point");
      if (track.indices[0].number > 1)
        return fail("cue sheet track's first index number must be 0 or 1");
    }
    for (uint32_t j = 0; j < track.num_indices; ++j) {
      if (check_cd_da_subset && track.indices[j].offset % 588 != 0)
        return fail("CD-DA cue sheet track index offset must be evenly divisible by 588 samples");
      // The addition is done in int, so 255 followed by 0 is rejected instead of passing as a
      // wrapped increment.
      if (j > 0 && track.indices[j].number != track.indices[j - 1].number + 1)
        return fail("cue sheet track index numbers must increase by 1");
    }
  }
  return true;
}

// Counts how often the block size can be halved without a remainder: 4096 gives 12, 4608 (512 * 9)
// gives 9, and 65536 gives 16, which is capped to 15.
uint32_t StreamFormat::GetMaxRicePartitionOrderFromBlocksize(uint32_t blocksize) {
  // Partitions must divide the block evenly: an odd block size allows order 0 only. A block
  // size of 0 has no partitions to speak of and gives 0 too.
  uint32_t order = 0;
  while (blocksize != 0 && (blocksize & 1u) == 0) {
    ++order;
    blocksize >>= 1;
  }
  if (order > PLOVEN__MAX_RICE_PARTITION_ORDER) order = PLOVEN__MAX_RICE_PARTITION_ORDER;
  return order;
}

// Lowers the order until a partition has more samples than the predictor order, as the first
// partition carries no residual for the warm-up samples. With limit 8, block size 4096 and
// predictor order 32, partitions of 16 and 32 samples are refused and 64 is accepted, giving order
// 6. Order 0 is returned even if the block itself is too short.
uint32_t StreamFormat::GetMaxRicePartitionOrderFromBlocksizeLimitedMaxAndPredictorOrder(
    uint32_t limit, uint32_t blocksize, uint32_t predictor_order) {
  // Divisibility is not tested here, so limit must already suit the block size; any lower order
  // then divides it too. It must also be below 32 for the shift to be defined.
  uint32_t order = limit;
  while (order > 0 && (blocksize >> order) <= predictor_order) --order;
  return order;
}

void StreamFormat::EntropyCodingMethodPartitionedRiceContentsInit(
    EntropyCodingMethodPartitionedRiceContents* object) {
  object->parameters.Reset();
  object->raw_bits.Reset();
  // Reset together with the arrays, so that the size check in EnsureSize does not rely on an
  // earlier capacity.
  object->capacity_by_order = 0;
}

void StreamFormat::EntropyCodingMethodPartitionedRiceContentsClear(
    EntropyCodingMethodPartitionedRiceContents* object) {
  EntropyCodingMethodPartitionedRiceContentsInit(object);
}

// The arrays are filled partition by partition after they are sized, so growing them need not
// keep what they held.
bool StreamFormat::EntropyCodingMethodPartitionedRiceContentsEnsureSize(
    EntropyCodingMethodPartitionedRiceContents* object, uint32_t max_partition_order) {
  // A capacity of order 0 still means one entry, so the number alone cannot tell an unallocated
  // object from one sized for order 0; the array pointer is tested as well.
  if (object->parameters && object->capacity_by_order >= max_partition_order) return true;
  // Keeps the shift below within the width of a 32-bit size_t.
  if (max_partition_order > 31) return false;
  const size_t count = size_t{1} << max_partition_order;
  if (!object->parameters.Allocate(count) || !object->raw_bits.Allocate(count)) return false;
  // Stored as an order, not as a count: 3 stands for 8 entries in each array.
  object->capacity_by_order = max_partition_order;
  return true;
}

}  // namespace ploven::codec
