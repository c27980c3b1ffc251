// Metadata block objects: creation, deep copies and the editing operations of seek tables,
// Vorbis comments and cue sheets. Blocks are plain records with malloc'd arrays so that the
// decoder and the encoder can pass them through their callbacks and callers can hand entries
// over; a record owns its arrays, and OwnedMetadataObject owns a record made by New or Clone.
#include <cstdlib>
#include <cstring>

#include "installer/ploven/codec/format.h"
#include "installer/ploven/codec/owned_array.h"

namespace ploven::codec {

namespace {

using SeekPoint = StreamMetadata::SeekPoint;
using VorbisCommentEntry = StreamMetadata::VorbisCommentEntry;
using CueSheetTrack = StreamMetadata::CueSheetTrack;
using CueSheetIndex = StreamMetadata::CueSheetIndex;

constexpr uint32_t kMaxCueSheetTracks = 255;   // 8-bit count in the layout
constexpr uint32_t kMaxCueSheetIndices = 255;  // 8-bit count in the layout

// Sums what the block takes up when written: a 4-byte length before the vendor string, a 4-byte
// comment count, and a 4-byte length before each comment. A 10-byte vendor string with comments of
// 8 and 5 bytes gives 4 + 10 + 4 + 12 + 9 = 39. The terminating zeros that CopyEntryBytes adds are
// not counted. The editing functions call this after changing the count or an entry, so that
// length stays in step with the contents.
void RecomputeVorbisCommentLength(StreamMetadata* object) {
  const auto& vc = object->data.vorbis_comment;
  uint64_t length = 4u + uint64_t{vc.vendor_string.length} + 4u;
  for (uint32_t i = 0; i < vc.num_comments; ++i) length += 4u + uint64_t{vc.comments[i].length};
  object->length = static_cast<uint32_t>(length);
}

// Adds to the fixed part one track record per track plus that track's index records. It reads
// num_indices from each track, so the counts must already be final when it is called.
void RecomputeCueSheetLength(StreamMetadata* object) {
  const auto& cs = object->data.cue_sheet;
  uint64_t length = PLOVEN__STREAM_METADATA_CUESHEET_LENGTH;
  for (uint32_t i = 0; i < cs.num_tracks; ++i) {
    length += PLOVEN__STREAM_METADATA_CUESHEET_TRACK_LENGTH +
              uint64_t{PLOVEN__STREAM_METADATA_CUESHEET_INDEX_LENGTH} * cs.tracks[i].num_indices;
  }
  object->length = static_cast<uint32_t>(length);
}

// A copy of the bytes with a terminating zero beyond them.
uint8_t* CopyEntryBytes(const uint8_t* bytes, uint32_t length) {
  // The extra byte also makes the request nonzero for an empty entry, so a null result here means
  // that allocation failed and not that the entry was empty.
  auto* copy = static_cast<uint8_t*>(std::malloc(size_t{length} + 1));
  if (copy == nullptr) return nullptr;
  // An empty entry may come with a null pointer, which memcpy must not be given.
  if (length > 0) std::memcpy(copy, bytes, length);
  copy[length] = 0;
  return copy;
}

// Turns a null entry into an allocated empty string of length 0, whatever length the source
// claims. The destination is written only on success, and its old bytes are not freed, so callers
// pass a slot that holds nothing yet.
bool CopyVorbisEntry(VorbisCommentEntry* to, const VorbisCommentEntry& from) {
  uint8_t* bytes = CopyEntryBytes(from.entry, from.entry != nullptr ? from.length : 0);
  if (bytes == nullptr) return false;
  to->entry = bytes;
  to->length = from.entry != nullptr ? from.length : 0;
  return true;
}

// Copies the plain fields by assignment and then gives the copy an index array of its own.
bool CopyTrack(CueSheetTrack* to, const CueSheetTrack& from) {
  *to = from;
  // The assignment above left both tracks pointing at one array. Clearing the pointer before
  // allocating means that a failure leaves the copy with no array, so cleaning it up cannot free
  // the source's indices.
  to->indices = nullptr;
  if (from.num_indices > 0 && from.indices != nullptr) {
    to->indices =
        static_cast<CueSheetIndex*>(std::malloc(sizeof(CueSheetIndex) * from.num_indices));
    if (to->indices == nullptr) return false;
    std::memcpy(to->indices, from.indices, sizeof(CueSheetIndex) * from.num_indices);
  } else {
    // Keeps count and pointer in agreement: a track that claims indices but has no array is copied
    // as one with none.
    to->num_indices = 0;
  }
  return true;
}

// Tests whether the entry has the form NAME=value with the given name, ignoring the case of ASCII
// letters only, whatever the locale. For "title" (length 5), "TITLE=x" matches because byte 5 is
// '=', while "TITLES=x" fails there because byte 5 is 'S'.
bool EntryNameMatches(const VorbisCommentEntry& entry, const char* field_name, size_t name_length) {
  // The length must exceed the name's so that the byte at name_length, read next, lies inside the
  // entry.
  if (entry.entry == nullptr || entry.length <= name_length) return false;
  if (entry.entry[name_length] != '=') return false;
  for (size_t i = 0; i < name_length; ++i) {
    unsigned char a = entry.entry[i];
    unsigned char b = static_cast<unsigned char>(field_name[i]);
    if (a >= 'a' && a <= 'z') a = static_cast<unsigned char>(a - 'a' + 'A');
    if (b >= 'a' && b <= 'z') b = static_cast<unsigned char>(b - 'a' + 'A');
    if (a != b) return false;
  }
  return true;
}

}  // namespace

// Makes an empty block of the given type whose length already matches its contents. Returns null
// for a type code above the maximum or when memory runs out; otherwise the caller owns the result
// and frees it with Delete.
StreamMetadata* MetadataObject::New(uint32_t type) {
  if (type > PLOVEN__MAX_METADATA_TYPE_CODE) return nullptr;
  // Zeroed memory gives null arrays and zero counts, so a record abandoned by an early return can
  // be cleaned up at whatever stage it has reached.
  OwnedMetadataObject object(MallocZeroed<StreamMetadata>(1).release());
  if (object == nullptr) return nullptr;
  object->type = static_cast<MetadataType>(type);
  object->is_last = false;
  switch (type) {
    case PLOVEN__METADATA_TYPE_STREAMINFO:
      object->length = PLOVEN__STREAM_METADATA_STREAMINFO_LENGTH;
      break;
    case PLOVEN__METADATA_TYPE_APPLICATION:
      // The constant is in bits while length is in bytes. The application id counts towards the
      // length even though no data follows it yet, which is why Clone subtracts 4 to get the data
      // size.
      object->length = PLOVEN__STREAM_METADATA_APPLICATION_ID_LEN / 8;
      break;
    case PLOVEN__METADATA_TYPE_VORBIS_COMMENT: {
      const auto vendor_length = static_cast<uint32_t>(std::strlen(PLOVEN__VENDOR_STRING));
      object->data.vorbis_comment.vendor_string.entry =
          CopyEntryBytes(reinterpret_cast<const uint8_t*>(PLOVEN__VENDOR_STRING), vendor_length);
      if (object->data.vorbis_comment.vendor_string.entry == nullptr) return nullptr;
      object->data.vorbis_comment.vendor_string.length = vendor_length;
      RecomputeVorbisCommentLength(object.get());
      break;
    }
    case PLOVEN__METADATA_TYPE_CUESHEET:
      RecomputeCueSheetLength(object.get());
      break;
    // Padding, seek tables and unknown types start out empty, so the zero length from the
    // allocation is already right.
    default:
      break;
  }
  return object.release();
}

// Frees what the block owns but not the record itself. The type selects which member of data is
// used, so it must agree with what was stored. Pointers and array counts are reset, which makes a
// second call harmless; length is left as it was.
void MetadataObject::DeleteContents(StreamMetadata* object) {
  switch (object->type) {
    case PLOVEN__METADATA_TYPE_STREAMINFO:
    case PLOVEN__METADATA_TYPE_PADDING:
      break;
    case PLOVEN__METADATA_TYPE_APPLICATION:
      std::free(object->data.application.data);
      object->data.application.data = nullptr;
      break;
    case PLOVEN__METADATA_TYPE_SEEKTABLE:
      std::free(object->data.seek_table.points);
      object->data.seek_table.points = nullptr;
      object->data.seek_table.num_points = 0;
      break;
    case PLOVEN__METADATA_TYPE_VORBIS_COMMENT: {
      auto& vc = object->data.vorbis_comment;
      std::free(vc.vendor_string.entry);
      vc.vendor_string = VorbisCommentEntry{0, nullptr};
      // The null check covers a block whose count is set but whose array was never allocated.
      for (uint32_t i = 0; i < vc.num_comments && vc.comments != nullptr; ++i)
        std::free(vc.comments[i].entry);
      std::free(vc.comments);
      vc.comments = nullptr;
      vc.num_comments = 0;
      break;
    }
    case PLOVEN__METADATA_TYPE_CUESHEET: {
      auto& cs = object->data.cue_sheet;
      for (uint32_t i = 0; i < cs.num_tracks && cs.tracks != nullptr; ++i)
        std::free(cs.tracks[i].indices);
      std::free(cs.tracks);
      cs.tracks = nullptr;
      cs.num_tracks = 0;
      break;
    }
    // Types without a case of their own keep their payload as raw bytes.
    default:
      std::free(object->data.unknown.data);
      object->data.unknown.data = nullptr;
      break;
  }
}

// Accepts null. The contents go first because the pointers to them live in the record that is
// freed last.
void MetadataObject::Delete(StreamMetadata* object) {
  if (object == nullptr) return;
  DeleteContents(object);
  std::free(object);
}

// Deep copy: the result shares no array with the source and is freed separately with Delete. If an
// allocation fails, the partial copy is dropped and null is returned. The length is carried over
// rather than recomputed.
StreamMetadata* MetadataObject::Clone(const StreamMetadata* object) {
  if (object == nullptr) return nullptr;
  OwnedMetadataObject to(MallocZeroed<StreamMetadata>(1).release());
  if (to == nullptr) return nullptr;
  to->type = object->type;
  to->is_last = object->is_last;
  to->length = object->length;
  switch (object->type) {
    case PLOVEN__METADATA_TYPE_STREAMINFO:
      to->data.stream_info = object->data.stream_info;
      break;
    case PLOVEN__METADATA_TYPE_PADDING:
      break;
    case PLOVEN__METADATA_TYPE_APPLICATION: {
      std::memcpy(to->data.application.id, object->data.application.id, 4);
      // The length includes the 4-byte id, so a block of length 20 has 16 bytes of data. The test
      // keeps a length below 4 from wrapping round to a huge unsigned size.
      const uint32_t size = object->length >= 4 ? object->length - 4 : 0;
      if (size > 0 && object->data.application.data != nullptr) {
        to->data.application.data = static_cast<uint8_t*>(std::malloc(size));
        if (to->data.application.data == nullptr) return nullptr;
        std::memcpy(to->data.application.data, object->data.application.data, size);
      }
      break;
    }
    case PLOVEN__METADATA_TYPE_SEEKTABLE: {
      const auto& st = object->data.seek_table;
      if (st.num_points > 0) {
        to->data.seek_table.points =
            static_cast<SeekPoint*>(std::malloc(sizeof(SeekPoint) * st.num_points));
        if (to->data.seek_table.points == nullptr) return nullptr;
        std::memcpy(to->data.seek_table.points, st.points, sizeof(SeekPoint) * st.num_points);
        // The count is set only once the points are in place, so a failed allocation leaves an
        // empty table.
        to->data.seek_table.num_points = st.num_points;
      }
      break;
    }
    case PLOVEN__METADATA_TYPE_VORBIS_COMMENT: {
      const auto& vc = object->data.vorbis_comment;
      auto& tvc = to->data.vorbis_comment;
      if (!CopyVorbisEntry(&tvc.vendor_string, vc.vendor_string)) return nullptr;
      if (vc.num_comments > 0) {
        // calloc leaves each slot with a null entry. The full count can therefore be set before
        // the loop, and if a copy fails halfway, cleanup walks the whole array and frees only what
        // was filled.
        tvc.comments = static_cast<VorbisCommentEntry*>(
            std::calloc(vc.num_comments, sizeof(VorbisCommentEntry)));
        if (tvc.comments == nullptr) return nullptr;
        tvc.num_comments = vc.num_comments;
        for (uint32_t i = 0; i < vc.num_comments; ++i) {
          if (!CopyVorbisEntry(&tvc.comments[i], vc.comments[i])) return nullptr;
        }
      }
      break;
    }
    case PLOVEN__METADATA_TYPE_CUESHEET: {
      const auto& cs = object->data.cue_sheet;
      auto& tcs = to->data.cue_sheet;
      std::memcpy(tcs.media_catalog_number, cs.media_catalog_number,
                  sizeof(tcs.media_catalog_number));
      tcs.lead_in = cs.lead_in;
      tcs.is_cd = cs.is_cd;
      if (cs.num_tracks > 0) {
        // As with the comments above, zeroed tracks have null indices, so the count may be set
        // before the tracks are copied.
        tcs.tracks = static_cast<CueSheetTrack*>(std::calloc(cs.num_tracks, sizeof(CueSheetTrack)));
        if (tcs.tracks == nullptr) return nullptr;
        tcs.num_tracks = cs.num_tracks;
        for (uint32_t i = 0; i < cs.num_tracks; ++i) {
          if (!CopyTrack(&tcs.tracks[i], cs.tracks[i])) return nullptr;
        }
      }
      break;
    }
    default:
      if (object->length > 0 && object->data.unknown.data != nullptr) {
        to->data.unknown.data = static_cast<uint8_t*>(std::malloc(object->length));
        if (to->data.unknown.data == nullptr) return nullptr;
        std::memcpy(to->data.unknown.data, object->data.unknown.data, object->length);
      }
      break;
  }
  return to.release();
}

// --- Seek tables -----------------------------------------------------------------------------

bool MetadataObject::SeekTableResizePoints(StreamMetadata* object, uint32_t new_num_points) {
  auto& st = object->data.seek_table;
  // The block length is a 32-bit byte count, so the limit applies to the points' total size. The
  // product is taken in 64 bits because in 32 it could wrap and pass the test.
  if (uint64_t{new_num_points} * PLOVEN__STREAM_METADATA_SEEKPOINT_LENGTH > 0xFFFFFFFFull)
    return false;
  // Zero is handled apart because realloc with size 0 has no dependable result.
  if (new_num_points == 0) {
    std::free(st.points);
    st.points = nullptr;
  } else if (new_num_points != st.num_points) {
    auto* points =
        static_cast<SeekPoint*>(std::realloc(st.points, sizeof(SeekPoint) * new_num_points));
    // A failed realloc leaves the old array alive, and nothing in the block has changed yet, so
    // the table stays usable as it was.
    if (points == nullptr) return false;
    // Runs only when growing. New slots become placeholders rather than points at sample 0, so a
    // slot that is never filled in does not pass for a real seek point.
    for (uint32_t i = st.num_points; i < new_num_points; ++i) {
      points[i].sample_number = PLOVEN__STREAM_METADATA_SEEKPOINT_PLACEHOLDER;
      points[i].stream_offset = 0;
      points[i].frame_samples = 0;
    }
    st.points = points;
  }
  st.num_points = new_num_points;
  object->length = new_num_points * PLOVEN__STREAM_METADATA_SEEKPOINT_LENGTH;
  return true;
}

bool MetadataObject::SeekTableTemplateAppendPlaceholders(StreamMetadata* object, uint32_t num) {
  // Added in 64 bits, so that a sum beyond 32 bits is refused instead of wrapping to a small count
  // that would shrink the table.
  const uint64_t total = uint64_t{object->data.seek_table.num_points} + num;
  if (total > 0xFFFFFFFFull) return false;
  return SeekTableResizePoints(object, static_cast<uint32_t>(total));
}

bool MetadataObject::SeekTableTemplateAppendPoint(StreamMetadata* object, uint64_t sample_number) {
  const uint32_t n = object->data.seek_table.num_points;
  // At the largest count, n + 1 would wrap to 0 and the resize would empty the table.
  if (n == 0xFFFFFFFFu || !SeekTableResizePoints(object, n + 1)) return false;
  // Taken after the resize, since realloc may have moved the array. The old count n is the index
  // of the new last slot.
  SeekPoint& point = object->data.seek_table.points[n];
  point.sample_number = sample_number;
  point.stream_offset = 0;
  point.frame_samples = 0;
  return true;
}

bool MetadataObject::SeekTableTemplateAppendSpacedPoints(StreamMetadata* object, uint32_t num,
                                                         uint64_t total_samples) {
  // Also keeps the divisions below from dividing by zero.
  if (num == 0) return true;
  const uint32_t n = object->data.seek_table.num_points;
  if (uint64_t{n} + num > 0xFFFFFFFFull || !SeekTableResizePoints(object, n + num)) return false;
  for (uint32_t i = 0; i < num; ++i) {
    SeekPoint& point = object->data.seek_table.points[n + i];
    // i * total / num without overflowing 64 bits.
    const uint64_t q = total_samples / num, r = total_samples % num;
    point.sample_number = q * i + (r * i) / num;
    point.stream_offset = 0;
    point.frame_samples = 0;
  }
  return true;
}

bool MetadataObject::SeekTableTemplateSort(StreamMetadata* object, bool compact) {
  // The sort works on the array in place and does not change the block's length here. The count it
  // returns becomes the table's size only if compact is set; otherwise the function simply reports
  // success.
  const uint32_t kept = StreamFormat::SeekTableSort(&object->data.seek_table);
  return compact ? SeekTableResizePoints(object, kept) : true;
}

// --- Vorbis comments -------------------------------------------------------------------------

bool MetadataObject::VorbisCommentResizeComments(StreamMetadata* object,
                                                 uint32_t new_num_comments) {
  // Sets the number of comments, freeing entries that are cut off and adding empty ones at the end
  // when growing. Entries below both counts are kept in order.
  auto& vc = object->data.vorbis_comment;
  if (new_num_comments == vc.num_comments) return true;
  if (new_num_comments == 0) {
    for (uint32_t i = 0; i < vc.num_comments; ++i) std::free(vc.comments[i].entry);
    std::free(vc.comments);
    vc.comments = nullptr;
  } else {
    if (new_num_comments < vc.num_comments) {
      // The strings must be freed before the array shrinks, since afterwards their pointers would
      // be out of reach.
      for (uint32_t i = new_num_comments; i < vc.num_comments; ++i) {
        std::free(vc.comments[i].entry);
        vc.comments[i].entry = nullptr;
      }
    }
    auto* comments = static_cast<VorbisCommentEntry*>(
        std::realloc(vc.comments, sizeof(VorbisCommentEntry) * new_num_comments));
    if (comments == nullptr) {
      // Shrinking already released the entries beyond the new count.
      if (new_num_comments < vc.num_comments) {
        // The count has to drop even though the call fails, or later code would read slots whose
        // strings are gone. After a failed shrink the list is therefore shorter, while a failed
        // growth leaves it unchanged.
        vc.num_comments = new_num_comments;
        RecomputeVorbisCommentLength(object);
      }
      return false;
    }
    // A new slot has a null entry and length 0. It still adds 4 bytes to the block for its length
    // field, and EntryNameMatches never matches it.
    for (uint32_t i = vc.num_comments; i < new_num_comments; ++i)
      comments[i] = VorbisCommentEntry{0, nullptr};
    vc.comments = comments;
  }
  vc.num_comments = new_num_comments;
  RecomputeVorbisCommentLength(object);
  return true;
}

bool MetadataObject::VorbisCommentInsertComment(StreamMetadata* object, uint32_t comment_num,
                                                StreamMetadata::VorbisCommentEntry entry,
                                                bool copy) {
  auto& vc = object->data.vorbis_comment;
  // A position equal to the count is allowed and means appending. The second test keeps the count
  // from wrapping to 0 when it is raised.
  if (comment_num > vc.num_comments || vc.num_comments == 0xFFFFFFFFu) return false;
  // Checked before anything is allocated or resized, so a refused entry leaves both the block and
  // the entry untouched.
  if (!StreamFormat::VorbisCommentEntryIsLegal(entry.entry, entry.length)) return false;
  // A copy is ours until it is stored; a taken entry stays the caller's on failure.
  MallocPtr<uint8_t> copied;
  uint8_t* bytes;
  if (copy) {
    copied.reset(CopyEntryBytes(entry.entry, entry.length));
    bytes = copied.get();
    if (bytes == nullptr) return false;
  } else {
    // Makes room for the terminating zero, which the entry's length does not include. Because the
    // bytes are resized and later freed with the block, a taken entry must have been allocated
    // with malloc.
    bytes = static_cast<uint8_t*>(std::realloc(entry.entry, size_t{entry.length} + 1));
    if (bytes == nullptr) return false;
    bytes[entry.length] = 0;
  }
  auto* comments = static_cast<VorbisCommentEntry*>(
      std::realloc(vc.comments, sizeof(VorbisCommentEntry) * (size_t{vc.num_comments} + 1)));
  if (comments == nullptr) return false;
  // Stored at once, because realloc may have released the old array. The spare slot at the end is
  // not visible until the count goes up.
  vc.comments = comments;
  // Opens the gap while num_comments is still the old count: inserting at 1 among 3 comments moves
  // 2 entries. memmove is needed because the ranges overlap.
  std::memmove(&comments[comment_num + 1], &comments[comment_num],
               sizeof(VorbisCommentEntry) * (vc.num_comments - comment_num));
  comments[comment_num] = VorbisCommentEntry{entry.length, bytes};
  copied.release();  // now held by the block
  ++vc.num_comments;
  RecomputeVorbisCommentLength(object);
  return true;
}

bool MetadataObject::VorbisCommentAppendComment(StreamMetadata* object,
                                                StreamMetadata::VorbisCommentEntry entry,
                                                bool copy) {
  // The current count, used as a position, is the slot just past the last comment.
  return VorbisCommentInsertComment(object, object->data.vorbis_comment.num_comments, entry, copy);
}

// Frees one entry and closes the gap, so later comments move down by one and indices held by the
// caller beyond comment_num go stale. The array keeps its size until the last comment goes.
bool MetadataObject::VorbisCommentDeleteComment(StreamMetadata* object, uint32_t comment_num) {
  auto& vc = object->data.vorbis_comment;
  if (comment_num >= vc.num_comments) return false;
  std::free(vc.comments[comment_num].entry);
  // The count is still the old one here: deleting comment 1 of 4 moves 2 entries.
  std::memmove(&vc.comments[comment_num], &vc.comments[comment_num + 1],
               sizeof(VorbisCommentEntry) * (vc.num_comments - comment_num - 1));
  --vc.num_comments;
  if (vc.num_comments == 0) {
    std::free(vc.comments);
    vc.comments = nullptr;
  }
  RecomputeVorbisCommentLength(object);
  return true;
}

// Deletes the comments with this field name and returns how many there were, 0 if none, or -1 if a
// deletion fails.
int MetadataObject::VorbisCommentRemoveEntriesMatching(StreamMetadata* object,
                                                       const char* field_name) {
  const size_t name_length = std::strlen(field_name);
  int removed = 0;
  // Goes from the end because a deletion shifts down only the entries after i, which have already
  // been checked. Going forwards, the entry that slid into the gap would be skipped.
  for (uint32_t i = object->data.vorbis_comment.num_comments; i-- > 0;) {
    if (EntryNameMatches(object->data.vorbis_comment.comments[i], field_name, name_length)) {
      if (!VorbisCommentDeleteComment(object, i)) return -1;
      ++removed;
    }
  }
  return removed;
}

// Returns the index of the first match at or after offset, or -1. Passing the last result plus 1
// finds the next match; an offset at or past the count gives -1.
int MetadataObject::VorbisCommentFindEntryFrom(const StreamMetadata* object, uint32_t offset,
                                               const char* field_name) {
  const size_t name_length = std::strlen(field_name);
  const auto& vc = object->data.vorbis_comment;
  for (uint32_t i = offset; i < vc.num_comments; ++i) {
    if (EntryNameMatches(vc.comments[i], field_name, name_length)) return static_cast<int>(i);
  }
  return -1;
}

// --- Cue sheets ------------------------------------------------------------------------------

bool MetadataObject::CueSheetResizeTracks(StreamMetadata* object, uint32_t new_num_tracks) {
  auto& cs = object->data.cue_sheet;
  if (new_num_tracks > kMaxCueSheetTracks) return false;
  if (new_num_tracks == cs.num_tracks) return true;
  // Releases the index arrays of the tracks to be cut off while they can still be reached; it does
  // nothing when growing.
  for (uint32_t i = new_num_tracks; i < cs.num_tracks; ++i) {
    std::free(cs.tracks[i].indices);
    cs.tracks[i].indices = nullptr;
    cs.tracks[i].num_indices = 0;
  }
  if (new_num_tracks == 0) {
    std::free(cs.tracks);
    cs.tracks = nullptr;
  } else {
    auto* tracks = static_cast<CueSheetTrack*>(
        std::realloc(cs.tracks, sizeof(CueSheetTrack) * new_num_tracks));
    if (tracks == nullptr) {
      // The cut tracks have already lost their indices, so a failed shrink still lowers the count
      // and length, as in VorbisCommentResizeComments.
      if (new_num_tracks < cs.num_tracks) {
        cs.num_tracks = new_num_tracks;
        RecomputeCueSheetLength(object);
      }
      return false;
    }
    // Zeroed tracks have no indices and a null pointer, so they can be resized, inserted into or
    // freed like any other.
    for (uint32_t i = cs.num_tracks; i < new_num_tracks; ++i)
      std::memset(&tracks[i], 0, sizeof(CueSheetTrack));
    cs.tracks = tracks;
  }
  cs.num_tracks = new_num_tracks;
  RecomputeCueSheetLength(object);
  return true;
}

bool MetadataObject::CueSheetTrackResizeIndices(StreamMetadata* object, uint32_t track_num,
                                                uint32_t new_num_indices) {
  auto& cs = object->data.cue_sheet;
  // The index limit also makes the cast to uint8_t below lossless.
  if (track_num >= cs.num_tracks || new_num_indices > kMaxCueSheetIndices) return false;
  CueSheetTrack& track = cs.tracks[track_num];
  if (new_num_indices == track.num_indices) return true;
  if (new_num_indices == 0) {
    std::free(track.indices);
    track.indices = nullptr;
  } else {
    auto* indices = static_cast<CueSheetIndex*>(
        std::realloc(track.indices, sizeof(CueSheetIndex) * new_num_indices));
    // Indices own no memory of their own, so nothing was released beforehand, and a failure leaves
    // the track unchanged even when shrinking.
    if (indices == nullptr) return false;
    for (uint32_t i = track.num_indices; i < new_num_indices; ++i) indices[i] = CueSheetIndex{0, 0};
    track.indices = indices;
  }
  track.num_indices = static_cast<uint8_t>(new_num_indices);
  RecomputeCueSheetLength(object);
  return true;
}

bool MetadataObject::CueSheetInsertTrack(StreamMetadata* object, uint32_t track_num,
                                         StreamMetadata::CueSheetTrack* track, bool copy) {
  auto& cs = object->data.cue_sheet;
  // A position equal to the count appends the track. The sheet must have room for one more, since
  // the layout cannot hold a count above 255.
  if (track_num > cs.num_tracks || cs.num_tracks >= kMaxCueSheetTracks) return false;
  CueSheetTrack stored;
  MallocPtr<CueSheetIndex> copied;  // a copy's indices are ours until the track is stored
  if (copy) {
    // On failure CopyTrack leaves a null index pointer, so there is nothing to free here.
    if (!CopyTrack(&stored, *track)) return false;
    copied.reset(stored.indices);
  } else {
    // Only the record is copied: the index array passes to the block once the track is stored, and
    // until then it stays the caller's. The caller's CueSheetTrack record itself is not freed.
    stored = *track;
  }
  auto* tracks = static_cast<CueSheetTrack*>(
      std::realloc(cs.tracks, sizeof(CueSheetTrack) * (cs.num_tracks + 1)));
  if (tracks == nullptr) return false;
  cs.tracks = tracks;
  std::memmove(&tracks[track_num + 1], &tracks[track_num],
               sizeof(CueSheetTrack) * (cs.num_tracks - track_num));
  tracks[track_num] = stored;
  // The stored track owns the array from here on; without the release it would be freed on return
  // while the block still points at it.
  copied.release();
  ++cs.num_tracks;
  RecomputeCueSheetLength(object);
  return true;
}

bool MetadataObject::CueSheetInsertBlankTrack(StreamMetadata* object, uint32_t track_num) {
  CueSheetTrack blank;
  std::memset(&blank, 0, sizeof(blank));
  // Passing the blank track without a copy is fine, as it has no index array to hand over.
  return CueSheetInsertTrack(object, track_num, &blank, false);
}

bool MetadataObject::CueSheetSetTrack(StreamMetadata* object, uint32_t track_num,
                                      StreamMetadata::CueSheetTrack* track, bool copy) {
  auto& cs = object->data.cue_sheet;
  if (track_num >= cs.num_tracks) return false;
  CueSheetTrack stored;
  if (copy) {
    // The copy is made before the old track is touched, so a failure leaves the sheet as it was.
    if (!CopyTrack(&stored, *track)) return false;
  } else {
    stored = *track;
  }
  // The replaced track's indices belong to the block, and overwriting the record would lose the
  // only pointer to them.
  std::free(cs.tracks[track_num].indices);
  cs.tracks[track_num] = stored;
  RecomputeCueSheetLength(object);
  return true;
}

bool MetadataObject::CueSheetTrackInsertIndex(StreamMetadata* object, uint32_t track_num,
                                              uint32_t index_num,
                                              StreamMetadata::CueSheetIndex index) {
  auto& cs = object->data.cue_sheet;
  if (track_num >= cs.num_tracks) return false;
  CueSheetTrack& track = cs.tracks[track_num];
  // An index may go right after the last one. The second test stops the 8-bit count from wrapping
  // from 255 to 0.
  if (index_num > track.num_indices || track.num_indices >= kMaxCueSheetIndices) return false;
  auto* indices = static_cast<CueSheetIndex*>(
      std::realloc(track.indices, sizeof(CueSheetIndex) * (size_t{track.num_indices} + 1)));
  if (indices == nullptr) return false;
  track.indices = indices;
  // Moves the indices from index_num on up by one; with 3 indices, inserting at 0 moves all 3 and
  // inserting at 3 moves none.
  std::memmove(&indices[index_num + 1], &indices[index_num],
               sizeof(CueSheetIndex) * (track.num_indices - index_num));
  indices[index_num] = index;
  ++track.num_indices;
  RecomputeCueSheetLength(object);
  return true;
}

bool MetadataObject::CueSheetTrackInsertBlankIndex(StreamMetadata* object, uint32_t track_num,
                                                   uint32_t index_num) {
  return CueSheetTrackInsertIndex(object, track_num, index_num, CueSheetIndex{0, 0});
}

}  // namespace ploven::codec
