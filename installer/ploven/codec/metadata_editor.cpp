// The metadata editor: reading a file's metadata blocks into a chain and writing them back.
#include "installer/ploven/codec/metadata_editor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/atomic_file.h"

namespace ploven::codec {

// Metadata blocks are parsed from a file into a doubly linked chain, edited through an iterator,
// and written back to the same path. Reading records where the blocks begin and end, and writing
// relies on those offsets to choose between overwriting in place, when the total size is
// unchanged, and building a replacement file around the new blocks. The chain owns its nodes and
// their blocks, while an iterator only points into it. Each block is checked before writing,
// because serialization trusts its declared length. File helpers report iterator statuses, which
// are cast to chain statuses and stored on the chain for the caller to collect.
const char* const MetadataChainStatusString[16] = {
    "PLOVEN__METADATA_CHAIN_STATUS_OK",
    "PLOVEN__METADATA_CHAIN_STATUS_ILLEGAL_INPUT",
    "PLOVEN__METADATA_CHAIN_STATUS_ERROR_OPENING_FILE",
    "PLOVEN__METADATA_CHAIN_STATUS_NOT_A_PLOVEN_FILE",
    "PLOVEN__METADATA_CHAIN_STATUS_NOT_WRITABLE",
    "PLOVEN__METADATA_CHAIN_STATUS_BAD_METADATA",
    "PLOVEN__METADATA_CHAIN_STATUS_READ_ERROR",
    "PLOVEN__METADATA_CHAIN_STATUS_SEEK_ERROR",
    "PLOVEN__METADATA_CHAIN_STATUS_WRITE_ERROR",
    "PLOVEN__METADATA_CHAIN_STATUS_RENAME_ERROR",
    "PLOVEN__METADATA_CHAIN_STATUS_UNLINK_ERROR",
    "PLOVEN__METADATA_CHAIN_STATUS_MEMORY_ALLOCATION_ERROR",
    "PLOVEN__METADATA_CHAIN_STATUS_INTERNAL_ERROR",
    "PLOVEN__METADATA_CHAIN_STATUS_INVALID_CALLBACKS",
    "PLOVEN__METADATA_CHAIN_STATUS_READ_WRITE_MISMATCH",
    "PLOVEN__METADATA_CHAIN_STATUS_WRONG_WRITE_CALL",
};

// The names follow the same order as the first thirteen chain names, the parallel that
// ToChainStatus depends on.
const char* const MetadataSimpleIteratorStatusString[13] = {
    "PLOVEN__METADATA_SIMPLE_ITERATOR_STATUS_OK",
    "PLOVEN__METADATA_SIMPLE_ITERATOR_STATUS_ILLEGAL_INPUT",
    "PLOVEN__METADATA_SIMPLE_ITERATOR_STATUS_ERROR_OPENING_FILE",
    "PLOVEN__METADATA_SIMPLE_ITERATOR_STATUS_NOT_A_PLOVEN_FILE",
    "PLOVEN__METADATA_SIMPLE_ITERATOR_STATUS_NOT_WRITABLE",
    "PLOVEN__METADATA_SIMPLE_ITERATOR_STATUS_BAD_METADATA",
    "PLOVEN__METADATA_SIMPLE_ITERATOR_STATUS_READ_ERROR",
    "PLOVEN__METADATA_SIMPLE_ITERATOR_STATUS_SEEK_ERROR",
    "PLOVEN__METADATA_SIMPLE_ITERATOR_STATUS_WRITE_ERROR",
    "PLOVEN__METADATA_SIMPLE_ITERATOR_STATUS_RENAME_ERROR",
    "PLOVEN__METADATA_SIMPLE_ITERATOR_STATUS_UNLINK_ERROR",
    "PLOVEN__METADATA_SIMPLE_ITERATOR_STATUS_MEMORY_ALLOCATION_ERROR",
    "PLOVEN__METADATA_SIMPLE_ITERATOR_STATUS_INTERNAL_ERROR",
};

namespace {

using Status = MetadataSimpleIteratorStatus;

// The length field is 3 bytes wide on disk, so a body can be at most 2^24 - 1 = 16,777,215 bytes.
// Padding may not be grown or merged beyond this.
constexpr uint32_t kMaxBlockLength = (1u << PLOVEN__STREAM_METADATA_LENGTH_LEN) - 1u;
constexpr size_t kCopyPiece = 8192;
constexpr size_t kPaddingPiece = 1024;

// The cast carries the number over unchanged, so both enums must give the same value to the same
// condition. A status added in the middle of one has to be added at the same place in the other.
MetadataChainStatus ToChainStatus(Status s) { return static_cast<MetadataChainStatus>(s); }

// Owns one stdio stream, so the early returns in Read and Write do not leak it. The destructor
// discards the result of closing. Code that has written data therefore calls Close itself to learn
// whether it succeeded. Each object is opened once.
class File {
 public:
  File() = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() { Close(); }
  bool Open(const char* name, const char* mode) {
    f_ = std::fopen(name, mode);
    return f_ != nullptr;
  }
  bool Close() {
    if (f_ == nullptr) return true;
    // fclose flushes buffered output, so a full disk may show up only here. The pointer is cleared
    // even on failure because the stream may not be touched again, and a second Close then returns
    // true.
    const bool ok = std::fclose(f_) == 0;
    f_ = nullptr;
    return ok;
  }
  FILE* get() const { return f_; }

 private:
  FILE* f_ = nullptr;
};

// --- Reading -------------------------------------------------------------------------------

// Reads a block body from the file without going past the block's declared end.
class BodyReader {
 public:
  // left_ starts at the declared body length and serves as a budget that each read draws on, so a
  // bad inner length cannot run into the next block.
  BodyReader(FILE* f, uint32_t length) : f_(f), left_(length) {}
  uint32_t left() const { return left_; }
  // BAD_METADATA when the body is shorter than the field, READ_ERROR when the file is.
  Status Bytes(void* out, uint32_t n) {
    // The budget is checked before the file is touched and reduced only after a full read. A
    // zero-length read succeeds without using out.
    if (n > left_) return PLOVEN__METADATA_SIMPLE_ITERATOR_STATUS_BAD_METADATA;
    if (n > 0 && std::fread(out, 1, n, f_) != n)
      return PLOVEN__METADATA_SIMPLE_ITERATOR_STATUS_READ_ERROR;
    left_ -= n;
    return PLOVEN__METADATA_SIMPLE_ITERATOR_STATUS_OK;
  }
  // The first byte is the most significant: 01 02 with n = 2 gives 1 * 256 + 2 = 258. n may not
  // exceed the 8 bytes of b, and value is left untouched when the read fails.
  Status BigEndian(uint64_t* value, uint32_t n) {
    uint8_t b[8];
    const Status s = Bytes(b, n);
    if (s != PLOVEN__METADATA_SIMPLE_ITERATOR_STATUS_OK) return s;
    *value = 0;
    for (uint32_t i = 0; i < n; ++i) *value = (*value << 8) | b[i];
    return s;
  }
  // Vorbis comment lengths are stored low byte first, unlike the other numbers here: 05 01 00 00
  // gives 5 + 256 = 261. The bytes are widened before shifting so that the top one cannot land in
  // the sign bit of an int.
  Status LittleEndian32(uint32_t* value) {
    uint8_t b[4];
    const Status s = Bytes(b, 4);
    if (s == PLOVEN__METADATA_SIMPLE_ITERATOR_STATUS_OK)
      *value = uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
    return s;
  }
  // An owned copy of n bytes with a terminating zero beyond them.
  Status Entry(StreamMetadata::VorbisCommentEntry* entry, uint32_t n) {
    // Bytes would make the same check, but doing it here rejects an absurd length before memory is
    // requested for it.
    if (n > left_) return PLOVEN__METADATA_SIMPLE_ITERATOR_STATUS_BAD_METADATA;
    entry->entry = static_cast<uint8_t*>(std::malloc(size_t{n} + 1));
    if (entry->entry == nullptr)
      return PLOVEN__METADATA_SIMPLE_ITERATOR_STATUS_MEMORY_ALLOCATION_ERROR;
    // The buffer already belongs to the entry when the read starts, so a failed read leaves it
    // attached to the block and it is disposed of together with the block.
    entry->length = n;
    entry->entry[n] = 0;
    return Bytes(entry->entry, n);
  }

 private:
  FILE* f_;
  uint32_t left_;
};

// Leaves the enclosing function with the first failing status, so it fits only functions that
// return Status. The block may be half filled at that point; Read then drops it instead of adding
// it to the chain.
#define PLOVEN_TRY(expr)                                                       \
  do {                                                                         \
    const Status status_ = (expr);                                             \
    if (status_ != PLOVEN__METADATA_SIMPLE_ITERATOR_STATUS_OK) return status_; \
  } while (0)

// Reads the fixed-size body and ignores surplus bytes after it. The block's length becomes the
// fixed size rather than the declared one, so a block that was too long is written back shorter.
Status ReadStreamInfo(BodyReader& r, StreamMetadata* block) {
  if (r.left() < PLOVEN__STREAM_METADATA_STREAMINFO_LENGTH)
    return PLOVEN__METADATA_SIMPLE_ITERATOR_STATUS_BAD_METADATA;
  uint8_t b[PLOVEN__STREAM_METADATA_STREAMINFO_LENGTH];
  PLOVEN_TRY(r.Bytes(b, sizeof b));
  // The stream's own layout: 18-bit sample rate, 5-bit channel count.
  uint32_t pos = 0;
  // Collects bits from the most significant end, and pos carries on from one call to the next, so
  // the calls below must stay in layout order. For a 16-bit field at the start, bytes 10 00 (hex)
  // give 4096.
  auto get = [&](uint32_t bits) {
    uint64_t v = 0;
    for (uint32_t i = 0; i < bits; ++i, ++pos) v = (v << 1) | ((b[pos / 8] >> (7 - pos % 8)) & 1u);
    return v;
  };
  auto& si = block->data.stream_info;
  si.min_blocksize =
      static_cast<uint32_t>(get(PLOVEN__STREAM_METADATA_STREAMINFO_MIN_BLOCK_SIZE_LEN));
  si.max_blocksize =
      static_cast<uint32_t>(get(PLOVEN__STREAM_METADATA_STREAMINFO_MAX_BLOCK_SIZE_LEN));
  si.min_framesize =
      static_cast<uint32_t>(get(PLOVEN__STREAM_METADATA_STREAMINFO_MIN_FRAME_SIZE_LEN));
  si.max_framesize =
      static_cast<uint32_t>(get(PLOVEN__STREAM_METADATA_STREAMINFO_MAX_FRAME_SIZE_LEN));
  si.sample_rate = static_cast<uint32_t>(get(PLOVEN__STREAM_METADATA_STREAMINFO_SAMPLE_RATE_LEN));
  // The file holds the count less one, so a stored 1 means 2 channels and the 5-bit field covers 1
  // to 32. Bits per sample works the same way, and PutStreamInfo subtracts the one again.
  si.channels = static_cast<uint32_t>(get(PLOVEN__STREAM_METADATA_STREAMINFO_CHANNELS_LEN)) + 1;
  si.bits_per_sample =
      static_cast<uint32_t>(get(PLOVEN__STREAM_METADATA_STREAMINFO_BITS_PER_SAMPLE_LEN)) + 1;
  si.total_samples = get(PLOVEN__STREAM_METADATA_STREAMINFO_TOTAL_SAMPLES_LEN);
  // The digest is copied as whole bytes from offset 18, behind the bit-packed fields.
  std::memcpy(si.md5sum, b + 18, 16);
  block->length = PLOVEN__STREAM_METADATA_STREAMINFO_LENGTH;
  return PLOVEN__METADATA_SIMPLE_ITERATOR_STATUS_OK;
}

Status ReadVorbisComment(BodyReader& r, StreamMetadata* block) {
  auto& vc = block->data.vorbis_comment;
  std::free(vc.vendor_string.entry);  // the new block's default vendor
  // The pointer is reset before anything can fail. Otherwise a short body would leave the block
  // holding memory that has already been freed.
  vc.vendor_string = {0, nullptr};
  uint32_t length = 0;
  PLOVEN_TRY(r.LittleEndian32(&length));
  PLOVEN_TRY(r.Entry(&vc.vendor_string, length));
  uint32_t count = 0;
  PLOVEN_TRY(r.LittleEndian32(&count));
  // Every comment needs at least its 4-byte length: a larger count cannot be true.
  if (count > r.left() / 4) return PLOVEN__METADATA_SIMPLE_ITERATOR_STATUS_BAD_METADATA;
  // The count has passed the check against the remaining bytes, which bounds this allocation: with
  // 40 bytes left, at most 10 entries are requested. calloc leaves entries that have not been read
  // yet with null pointers.
  if (count > 0) {
    vc.comments = static_cast<StreamMetadata::VorbisCommentEntry*>(
        std::calloc(count, sizeof(StreamMetadata::VorbisCommentEntry)));
    if (vc.comments == nullptr)
      return PLOVEN__METADATA_SIMPLE_ITERATOR_STATUS_MEMORY_ALLOCATION_ERROR;
  }
  // Set before the loop so that, if a later comment fails to read, the count already covers the
  // entries that own buffers.
  vc.num_comments = count;
  for (uint32_t i = 0; i < count; ++i) {
    PLOVEN_TRY(r.LittleEndian32(&length));
    PLOVEN_TRY(r.Entry(&vc.comments[i], length));
  }
  // The length is rebuilt from what was parsed: 4 bytes for the vendor length, 4 for the count,
  // then the strings. A 6-byte vendor and one 10-byte comment give 8 + 6 + 4 + 10 = 28. Bytes
  // after the last comment are left out. The sum cannot exceed the declared length, so the
  // narrowing is lossless.
  uint64_t total = 8u + uint64_t{vc.vendor_string.length};
  for (uint32_t i = 0; i < count; ++i) total += 4u + uint64_t{vc.comments[i].length};
  block->length = static_cast<uint32_t>(total);
  return PLOVEN__METADATA_SIMPLE_ITERATOR_STATUS_OK;
}

Status ReadCueSheet(BodyReader& r, StreamMetadata* block) {
  auto& cs = block->data.cue_sheet;
  // Scratch space sized for the largest reserved area and reused for the smaller ones, so flag
  // bits must be picked out before the next read overwrites them.
  uint8_t reserved[259];
  uint64_t value = 0;
  PLOVEN_TRY(r.Bytes(cs.media_catalog_number, 128));
  cs.media_catalog_number[128] = 0;
  PLOVEN_TRY(r.BigEndian(&cs.lead_in, 8));
  PLOVEN_TRY(r.Bytes(reserved, 259));
  // Only the top bit is kept. The remaining reserved bits are dropped here and come back as zeros
  // when the block is written.
  cs.is_cd = (reserved[0] & 0x80u) != 0;
  PLOVEN_TRY(r.BigEndian(&value, 1));
  // The count comes from one byte, so it is at most 255, the same ceiling BlockIsWritable
  // enforces.
  const auto tracks = static_cast<uint32_t>(value);
  if (tracks > 0) {
    cs.tracks = static_cast<StreamMetadata::CueSheetTrack*>(
        std::calloc(tracks, sizeof(StreamMetadata::CueSheetTrack)));
    if (cs.tracks == nullptr)
      return PLOVEN__METADATA_SIMPLE_ITERATOR_STATUS_MEMORY_ALLOCATION_ERROR;
  }
  cs.num_tracks = tracks;
  uint64_t length = PLOVEN__STREAM_METADATA_CUESHEET_LENGTH;
  for (uint32_t t = 0; t < tracks; ++t) {
    auto& track = cs.tracks[t];
    PLOVEN_TRY(r.BigEndian(&track.offset, 8));
    PLOVEN_TRY(r.BigEndian(&value, 1));
    track.number = static_cast<uint8_t>(value);
    PLOVEN_TRY(r.Bytes(track.isrc, 12));
    track.isrc[12] = 0;
    PLOVEN_TRY(r.Bytes(reserved, 14));
    // The top two bits hold the flags: 0x80 gives type 1 without pre-emphasis, 0x40 gives type 0
    // with it.
    track.type = reserved[0] >> 7;
    track.pre_emphasis = (reserved[0] >> 6) & 1u;
    PLOVEN_TRY(r.BigEndian(&value, 1));
    track.num_indices = static_cast<uint8_t>(value);
    if (track.num_indices > 0) {
      track.indices = static_cast<StreamMetadata::CueSheetIndex*>(
          std::calloc(track.num_indices, sizeof(StreamMetadata::CueSheetIndex)));
      if (track.indices == nullptr)
        return PLOVEN__METADATA_SIMPLE_ITERATOR_STATUS_MEMORY_ALLOCATION_ERROR;
    }
    for (uint32_t i = 0; i < track.num_indices; ++i) {
      PLOVEN_TRY(r.BigEndian(&track.indices[i].offset, 8));
      PLOVEN_TRY(r.BigEndian(&value, 1));
      track.indices[i].number = static_cast<uint8_t>(value);
      PLOVEN_TRY(r.Bytes(reserved, 3));
    }
    // Adds up the size of what was read, in step with the check in BlockIsWritable. The header
    // fields take 128 + 8 + 259 + 1 = 396 bytes, a track 36 and an index 12, so one track with two
    // indices comes to 396 + 36 + 24 = 456.
    length += PLOVEN__STREAM_METADATA_CUESHEET_TRACK_LENGTH +
              uint64_t{PLOVEN__STREAM_METADATA_CUESHEET_INDEX_LENGTH} * track.num_indices;
  }
  block->length = static_cast<uint32_t>(length);
  return PLOVEN__METADATA_SIMPLE_ITERATOR_STATUS_OK;
}

// Expects a block freshly created for its type, since block->type selects which member of data is
// filled. It need not consume the whole body, because Read seeks to the next block by the declared
// length.
Status ReadBody(FILE* f, StreamMetadata* block, uint32_t length) {
  BodyReader r(f, length);
  switch (block->type) {
    case PLOVEN__METADATA_TYPE_STREAMINFO:
      return ReadStreamInfo(r, block);
    case PLOVEN__METADATA_TYPE_PADDING:
      block->length = length;
      return PLOVEN__METADATA_SIMPLE_ITERATOR_STATUS_OK;  // skipped by the caller's seek
    case PLOVEN__METADATA_TYPE_APPLICATION: {
      auto& app = block->data.application;
      PLOVEN_TRY(r.Bytes(app.id, 4));
      // What remains after the 4-byte id is the payload, possibly empty, in which case nothing is
      // allocated. A body shorter than 4 bytes has already failed as BAD_METADATA.
      const uint32_t data_length = r.left();
      if (data_length > 0) {
        app.data = static_cast<uint8_t*>(std::malloc(data_length));
        if (app.data == nullptr)
          return PLOVEN__METADATA_SIMPLE_ITERATOR_STATUS_MEMORY_ALLOCATION_ERROR;
        PLOVEN_TRY(r.Bytes(app.data, data_length));
      }
      block->length = length;
      return PLOVEN__METADATA_SIMPLE_ITERATOR_STATUS_OK;
    }
    case PLOVEN__METADATA_TYPE_SEEKTABLE: {
      auto& st = block->data.seek_table;
      // Division drops a partial point at the end. A point is read as 8 + 8 + 2 = 18 bytes, so a
      // 40-byte body yields 2 points and a block length of 36.
      const uint32_t points = length / PLOVEN__STREAM_METADATA_SEEKPOINT_LENGTH;
      if (points > 0) {
        st.points = static_cast<StreamMetadata::SeekPoint*>(
            std::calloc(points, sizeof(StreamMetadata::SeekPoint)));
        if (st.points == nullptr)
          return PLOVEN__METADATA_SIMPLE_ITERATOR_STATUS_MEMORY_ALLOCATION_ERROR;
      }
      st.num_points = points;
      for (uint32_t i = 0; i < points; ++i) {
        uint64_t samples = 0;
        PLOVEN_TRY(r.BigEndian(&st.points[i].sample_number, 8));
        PLOVEN_TRY(r.BigEndian(&st.points[i].stream_offset, 8));
        PLOVEN_TRY(r.BigEndian(&samples, 2));
        st.points[i].frame_samples = static_cast<uint32_t>(samples);
      }
      block->length = points * PLOVEN__STREAM_METADATA_SEEKPOINT_LENGTH;
      return PLOVEN__METADATA_SIMPLE_ITERATOR_STATUS_OK;
    }
    case PLOVEN__METADATA_TYPE_VORBIS_COMMENT:
      return ReadVorbisComment(r, block);
    case PLOVEN__METADATA_TYPE_CUESHEET:
      return ReadCueSheet(r, block);
    default:
      // Types without a parser keep their raw body, so writing the chain reproduces them byte for
      // byte.
      if (length > 0) {
        block->data.unknown.data = static_cast<uint8_t*>(std::malloc(length));
        if (block->data.unknown.data == nullptr)
          return PLOVEN__METADATA_SIMPLE_ITERATOR_STATUS_MEMORY_ALLOCATION_ERROR;
        PLOVEN_TRY(r.Bytes(block->data.unknown.data, length));
      }
      block->length = length;
      return PLOVEN__METADATA_SIMPLE_ITERATOR_STATUS_OK;
  }
}

// Positions the file just past the stream marker (and any ID3v2 tag before it).
Status FindFirstBlock(FILE* f) {
  uint8_t b[4];
  if (std::fread(b, 1, 4, f) != 4)
    return std::ferror(f) ? PLOVEN__METADATA_SIMPLE_ITERATOR_STATUS_READ_ERROR
                          : PLOVEN__METADATA_SIMPLE_ITERATOR_STATUS_NOT_A_PLOVEN_FILE;
  // The fourth byte read is the tag's first version byte, so the header below picks up at the
  // second. One tag is skipped; the marker must follow it directly.
  if (b[0] == 'I' && b[1] == 'D' && b[2] == '3') {
    uint8_t header[6];  // second version byte, flags, 4 size bytes
    if (std::fread(header, 1, 6, f) != 6)
      return std::ferror(f) ? PLOVEN__METADATA_SIMPLE_ITERATOR_STATUS_READ_ERROR
                            : PLOVEN__METADATA_SIMPLE_ITERATOR_STATUS_NOT_A_PLOVEN_FILE;
    uint32_t size = 0;
    for (int i = 2; i < 6; ++i) {
      // The size uses 7 bits per byte with the top bit clear: 00 00 02 01 gives 2 * 128 + 1 = 257.
      // Four such bytes make 28 bits, so size cannot overflow. A set top bit is refused.
      if (header[i] & 0x80u) return PLOVEN__METADATA_SIMPLE_ITERATOR_STATUS_READ_ERROR;
      size = (size << 7) | header[i];
    }
    // The size counts what follows the 10-byte tag header already read. Seeking beyond the end of
    // the file does not itself fail; the next read comes up short and the file is reported as not
    // a Ploven file.
    if (fseeko(f, static_cast<off_t>(size), SEEK_CUR) != 0)
      return PLOVEN__METADATA_SIMPLE_ITERATOR_STATUS_SEEK_ERROR;
    if (std::fread(b, 1, 4, f) != 4)
      return std::ferror(f) ? PLOVEN__METADATA_SIMPLE_ITERATOR_STATUS_READ_ERROR
                            : PLOVEN__METADATA_SIMPLE_ITERATOR_STATUS_NOT_A_PLOVEN_FILE;
  }
  if (std::memcmp(b, PLOVEN__STREAM_SYNC_STRING, 4) != 0)
    return PLOVEN__METADATA_SIMPLE_ITERATOR_STATUS_NOT_A_PLOVEN_FILE;
  return PLOVEN__METADATA_SIMPLE_ITERATOR_STATUS_OK;
}

// --- Writing -------------------------------------------------------------------------------

using ByteVector = std::vector<uint8_t>;

// Emits the lowest bytes of value, highest first: 258 in 2 bytes becomes 01 02. Higher bits are
// dropped silently, so callers must know the value fits.
void PutBE(ByteVector& out, uint64_t value, uint32_t bytes) {
  for (uint32_t i = 0; i < bytes; ++i)
    out.push_back(static_cast<uint8_t>(value >> (8 * (bytes - 1 - i))));
}

void PutLE32(ByteVector& out, uint32_t value) {
  for (uint32_t i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void PutBytes(ByteVector& out, const void* bytes, size_t n) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  // Empty strings and payloads may come with a null pointer, so it is not used when n is zero.
  if (n > 0) out.insert(out.end(), p, p + n);
}

// The inverse of ReadStreamInfo, with the fields in the same order.
void PutStreamInfo(ByteVector& out, const StreamMetadata::StreamInfo& si) {
  uint8_t b[PLOVEN__STREAM_METADATA_STREAMINFO_LENGTH] = {};
  uint32_t pos = 0;
  // Sets one bits only and relies on b starting as zeros. A value wider than its field loses its
  // high bits. channels and bits_per_sample must be at least 1, as one is subtracted before they
  // are packed.
  auto put = [&](uint64_t v, uint32_t bits) {
    for (uint32_t i = 0; i < bits; ++i, ++pos)
      if ((v >> (bits - 1 - i)) & 1u)
        b[pos / 8] = static_cast<uint8_t>(b[pos / 8] | (0x80u >> (pos % 8)));
  };
  put(si.min_blocksize, PLOVEN__STREAM_METADATA_STREAMINFO_MIN_BLOCK_SIZE_LEN);
  put(si.max_blocksize, PLOVEN__STREAM_METADATA_STREAMINFO_MAX_BLOCK_SIZE_LEN);
  put(si.min_framesize, PLOVEN__STREAM_METADATA_STREAMINFO_MIN_FRAME_SIZE_LEN);
  put(si.max_framesize, PLOVEN__STREAM_METADATA_STREAMINFO_MAX_FRAME_SIZE_LEN);
  put(si.sample_rate, PLOVEN__STREAM_METADATA_STREAMINFO_SAMPLE_RATE_LEN);
  put(si.channels - 1, PLOVEN__STREAM_METADATA_STREAMINFO_CHANNELS_LEN);
  put(si.bits_per_sample - 1, PLOVEN__STREAM_METADATA_STREAMINFO_BITS_PER_SAMPLE_LEN);
  put(si.total_samples, PLOVEN__STREAM_METADATA_STREAMINFO_TOTAL_SAMPLES_LEN);
  std::memcpy(b + 18, si.md5sum, 16);
  PutBytes(out, b, sizeof b);
}

// The block's header and body, except for a PADDING body (written as zeros by the caller).
void SerializeBlock(ByteVector& out, const StreamMetadata* block, bool is_last) {
  // The last-block flag shares a byte with the 7-bit type, so type 1 in last place is written as
  // 0x81. The flag comes from the argument, not from block->is_last.
  out.push_back(static_cast<uint8_t>((is_last ? 0x80u : 0u) | (block->type & 0x7Fu)));
  // This is the declared length, not a count of the bytes emitted below. BlockIsWritable has to
  // have matched the two, or a reader would look for the next header in the wrong place.
  PutBE(out, block->length, 3);
  switch (block->type) {
    case PLOVEN__METADATA_TYPE_STREAMINFO:
      PutStreamInfo(out, block->data.stream_info);
      break;
    case PLOVEN__METADATA_TYPE_PADDING:
      break;
    case PLOVEN__METADATA_TYPE_APPLICATION:
      PutBytes(out, block->data.application.id, 4);
      // The subtraction is unsigned and would wrap for a length under 4, which BlockIsWritable
      // rules out.
      PutBytes(out, block->data.application.data, block->length - 4);
      break;
    case PLOVEN__METADATA_TYPE_SEEKTABLE:
      for (uint32_t i = 0; i < block->data.seek_table.num_points; ++i) {
        const auto& p = block->data.seek_table.points[i];
        PutBE(out, p.sample_number, 8);
        PutBE(out, p.stream_offset, 8);
        PutBE(out, p.frame_samples, 2);
      }
      break;
    case PLOVEN__METADATA_TYPE_VORBIS_COMMENT: {
      const auto& vc = block->data.vorbis_comment;
      PutLE32(out, vc.vendor_string.length);
      PutBytes(out, vc.vendor_string.entry, vc.vendor_string.length);
      PutLE32(out, vc.num_comments);
      for (uint32_t i = 0; i < vc.num_comments; ++i) {
        PutLE32(out, vc.comments[i].length);
        PutBytes(out, vc.comments[i].entry, vc.comments[i].length);
      }
      break;
    }
    case PLOVEN__METADATA_TYPE_CUESHEET: {
      const auto& cs = block->data.cue_sheet;
      // Exactly 128 bytes go out, without the terminating zero that ReadCueSheet adds in memory.
      // The isrc field below is treated likewise with its 12 bytes.
      uint8_t catalog[128] = {};
      std::memcpy(catalog, cs.media_catalog_number, sizeof catalog);
      PutBytes(out, catalog, sizeof catalog);
      PutBE(out, cs.lead_in, 8);
      uint8_t reserved[259] = {};
      reserved[0] = cs.is_cd ? 0x80u : 0u;
      PutBytes(out, reserved, sizeof reserved);
      PutBE(out, cs.num_tracks, 1);
      for (uint32_t t = 0; t < cs.num_tracks; ++t) {
        const auto& track = cs.tracks[t];
        PutBE(out, track.offset, 8);
        PutBE(out, track.number, 1);
        uint8_t isrc[12] = {};
        std::memcpy(isrc, track.isrc, sizeof isrc);
        PutBytes(out, isrc, sizeof isrc);
        uint8_t flags[14] = {};
        flags[0] =
            static_cast<uint8_t>(((track.type & 1u) << 7) | ((track.pre_emphasis & 1u) << 6));
        PutBytes(out, flags, sizeof flags);
        PutBE(out, track.num_indices, 1);
        for (uint32_t i = 0; i < track.num_indices; ++i) {
          PutBE(out, track.indices[i].offset, 8);
          PutBE(out, track.indices[i].number, 1);
          PutBE(out, 0, 3);
        }
      }
      break;
    }
    default:
      PutBytes(out, block->data.unknown.data, block->length);
      break;
  }
}

// The body a block will be written with has exactly its declared length.
bool BlockIsWritable(const StreamMetadata* block) {
  // A longer body would not fit the 3-byte length field, and its header would carry a truncated
  // number.
  if (block == nullptr || block->type > PLOVEN__MAX_METADATA_TYPE_CODE ||
      block->length > kMaxBlockLength)
    return false;
  switch (block->type) {
    case PLOVEN__METADATA_TYPE_STREAMINFO:
      return block->length == PLOVEN__STREAM_METADATA_STREAMINFO_LENGTH;
    case PLOVEN__METADATA_TYPE_PADDING:
      return true;
    case PLOVEN__METADATA_TYPE_APPLICATION:
      return block->length >= 4 && (block->length == 4 || block->data.application.data != nullptr);
    case PLOVEN__METADATA_TYPE_SEEKTABLE:
      // Multiplying in 64 bits keeps a huge point count from wrapping round to a matching length.
      // The sums below are 64-bit for the same reason.
      return uint64_t{block->data.seek_table.num_points} *
                 PLOVEN__STREAM_METADATA_SEEKPOINT_LENGTH ==
             block->length;
    case PLOVEN__METADATA_TYPE_VORBIS_COMMENT: {
      const auto& vc = block->data.vorbis_comment;
      uint64_t length = 8u + uint64_t{vc.vendor_string.length};
      for (uint32_t i = 0; i < vc.num_comments; ++i) length += 4u + uint64_t{vc.comments[i].length};
      return length == block->length;
    }
    case PLOVEN__METADATA_TYPE_CUESHEET: {
      const auto& cs = block->data.cue_sheet;
      // The track count is written as one byte, so 256 tracks would be recorded as 0.
      if (cs.num_tracks > 255) return false;
      uint64_t length = PLOVEN__STREAM_METADATA_CUESHEET_LENGTH;
      for (uint32_t t = 0; t < cs.num_tracks; ++t)
        length +=
            PLOVEN__STREAM_METADATA_CUESHEET_TRACK_LENGTH +
            uint64_t{PLOVEN__STREAM_METADATA_CUESHEET_INDEX_LENGTH} * cs.tracks[t].num_indices;
      return length == block->length;
    }
    default:
      return block->length == 0 || block->data.unknown.data != nullptr;
  }
}

// Writes from the stream's current position, so the caller must have placed it where the first
// block header belongs. The last-block flag is derived from the chain itself. The output buffer is
// cleared for each block, keeping its capacity.
Status WriteBlocks(const MetadataChain* chain, FILE* f) {
  static const uint8_t zeros[kPaddingPiece] = {};
  ByteVector out;
  for (const MetadataNode* node = chain->head; node != nullptr; node = node->next) {
    out.clear();
    SerializeBlock(out, node->data, node->next == nullptr);
    if (std::fwrite(out.data(), 1, out.size(), f) != out.size())
      return PLOVEN__METADATA_SIMPLE_ITERATOR_STATUS_WRITE_ERROR;
    if (node->data->type == PLOVEN__METADATA_TYPE_PADDING) {
      // The header is already out; the body follows in pieces from one shared zero buffer instead
      // of being built in memory. A length of 2500 goes out as 1024, 1024 and 452 bytes.
      for (uint32_t left = node->data->length; left > 0;) {
        const uint32_t n = left < kPaddingPiece ? left : static_cast<uint32_t>(kPaddingPiece);
        if (std::fwrite(zeros, 1, n, f) != n)
          return PLOVEN__METADATA_SIMPLE_ITERATOR_STATUS_WRITE_ERROR;
        left -= n;
      }
    }
  }
  return PLOVEN__METADATA_SIMPLE_ITERATOR_STATUS_OK;
}

// Copies bytes from the current position of one file to the other: count bytes, or everything to
// the end when count is negative.
Status CopyBytes(FILE* from, FILE* to, int64_t count) {
  uint8_t buffer[kCopyPiece];
  while (count != 0) {
    // A negative count stays negative, since only positive ones are reduced below, and the loop
    // then ends at end of file. A count of 10000 is copied as 8192 and 1808 bytes.
    const size_t want = count < 0 || count > static_cast<int64_t>(kCopyPiece)
                            ? kCopyPiece
                            : static_cast<size_t>(count);
    const size_t got = std::fread(buffer, 1, want, from);
    if (got == 0) {
      // Running out of input while a definite count remains means the file is shorter than
      // expected, so it is an error and not a normal end.
      if (std::ferror(from) || count > 0) return PLOVEN__METADATA_SIMPLE_ITERATOR_STATUS_READ_ERROR;
      break;
    }
    if (std::fwrite(buffer, 1, got, to) != got)
      return PLOVEN__METADATA_SIMPLE_ITERATOR_STATUS_WRITE_ERROR;
    if (count > 0) count -= static_cast<int64_t>(got);
  }
  return PLOVEN__METADATA_SIMPLE_ITERATOR_STATUS_OK;
}

// --- Chain helpers ---------------------------------------------------------------------------

uint64_t CurrentLength(const MetadataChain* chain) {
  // Headers are included, which makes the result comparable with initial_length, the space the
  // blocks take up in the file.
  uint64_t length = 0;
  for (const MetadataNode* node = chain->head; node != nullptr; node = node->next)
    length += PLOVEN__STREAM_METADATA_HEADER_LENGTH + uint64_t{node->data->length};
  return length;
}

// Keeps each block's own flag in line with its place in the chain, so it has to be called after
// nodes are added, removed or moved.
void MarkLast(MetadataChain* chain) {
  for (MetadataNode* node = chain->head; node != nullptr; node = node->next)
    node->data->is_last = node->next == nullptr;
}

// The node survives and passes to the caller, who deletes it or links it elsewhere. Its links are
// cleared, so a loop must save node->next beforehand.
void Unlink(MetadataChain* chain, MetadataNode* node) {
  if (node->prev != nullptr)
    node->prev->next = node->next;
  else
    chain->head = node->next;
  if (node->next != nullptr)
    node->next->prev = node->prev;
  else
    chain->tail = node->prev;
  node->prev = node->next = nullptr;
  --chain->nodes;
}

// The chain takes over the node, and the links it had before are overwritten.
void Append(MetadataChain* chain, MetadataNode* node) {
  node->prev = chain->tail;
  node->next = nullptr;
  if (chain->tail != nullptr)
    chain->tail->next = node;
  else
    chain->head = node;
  chain->tail = node;
  ++chain->nodes;
}

void DeleteNode(MetadataNode* node) {
  MetadataObject::Delete(node->data);
  delete node;
}

// Empties the chain for reuse and releases the name, but leaves the status as it was.
void Clear(MetadataChain* chain) {
  for (MetadataNode* node = chain->head; node != nullptr;) {
    MetadataNode* next = node->next;
    DeleteNode(node);
    node = next;
  }
  chain->head = chain->tail = nullptr;
  chain->nodes = 0;
  std::free(chain->filename);
  chain->filename = nullptr;
  chain->first_offset = chain->last_offset = chain->initial_length = 0;
}

// Accepts null, so an empty chain's tail or a missing next node can be passed directly.
bool IsPadding(const MetadataNode* node) {
  return node != nullptr && node->data->type == PLOVEN__METADATA_TYPE_PADDING;
}

// Adjusts trailing padding so that the metadata keeps its old size where it can.
bool PreparePadding(MetadataChain* chain) {
  const uint64_t current = CurrentLength(chain);
  const uint64_t initial = chain->initial_length;
  if (current < initial && IsPadding(chain->tail)) {
    // The blocks shrank, so the tail padding takes up the slack: with initial 1000, current 900
    // and 50 bytes of padding, it grows to 150. If the result would not fit a header, the length
    // stays as it is and Write builds a new file.
    const uint64_t grown = uint64_t{chain->tail->data->length} + (initial - current);
    if (grown <= kMaxBlockLength) chain->tail->data->length = static_cast<uint32_t>(grown);
  } else if (current + PLOVEN__STREAM_METADATA_HEADER_LENGTH <= initial) {
    // Without padding at the tail, a new block fills the gap and its header counts towards it: a
    // gap of 100 gives a length of 96, and a gap of 4 gives an empty padding block. A gap of 1 to
    // 3 bytes cannot hold a header, so the sizes stay different.
    const uint64_t length = initial - PLOVEN__STREAM_METADATA_HEADER_LENGTH - current;
    if (length <= kMaxBlockLength) {
      OwnedMetadataObject padding(MetadataObject::New(PLOVEN__METADATA_TYPE_PADDING));
      std::unique_ptr<MetadataNode> node(new (std::nothrow) MetadataNode());
      if (padding == nullptr || node == nullptr) {
        // Set here because Write returns at once when this function fails.
        chain->status = PLOVEN__METADATA_CHAIN_STATUS_MEMORY_ALLOCATION_ERROR;
        return false;
      }
      padding->length = static_cast<uint32_t>(length);
      node->data = padding.release();
      Append(chain, node.release());
    }
  } else if (current > initial && IsPadding(chain->tail)) {
    const uint64_t growth = current - initial;
    MetadataNode* tail = chain->tail;
    // Growth is taken out of the tail padding. With 50 bytes of padding, growth of 54 removes the
    // block and its 4-byte header, and growth up to 50 shortens it. Growth of 51 to 53 fits
    // neither case, because a kept header still needs its 4 bytes, so the padding is left alone.
    if (PLOVEN__STREAM_METADATA_HEADER_LENGTH + uint64_t{tail->data->length} == growth) {
      Unlink(chain, tail);
      DeleteNode(tail);
    } else if (tail->data->length >= growth) {
      tail->data->length -= static_cast<uint32_t>(growth);
    }
  }
  MarkLast(chain);
  return true;
}

}  // namespace

// --- Chain -----------------------------------------------------------------------------------

MetadataChain* MetadataChain::New() { return new (std::nothrow) MetadataChain(); }

// Frees the blocks along with the chain, so pointers obtained through an iterator end here too.
// Null is accepted.
void MetadataChain::Delete(MetadataChain* chain) {
  if (chain == nullptr) return;
  Clear(chain);
  delete chain;
}

// Reading the status also resets it to OK, so a caller that needs it twice must keep the returned
// value.
MetadataChainStatus metadata_chain_status(MetadataChain* chain) {
  const MetadataChainStatus status = chain->status;
  chain->status = PLOVEN__METADATA_CHAIN_STATUS_OK;
  return status;
}

bool MetadataChain::Read(MetadataChain* chain, const char* filename) {
  // Clearing comes before the checks, so even a null filename empties the chain. The argument must
  // not be the chain's own filename, which is freed here. Iterators on the old nodes need a new
  // Init.
  Clear(chain);
  if (filename == nullptr) {
    chain->status = PLOVEN__METADATA_CHAIN_STATUS_ILLEGAL_INPUT;
    return false;
  }
  chain->filename = strdup(filename);
  if (chain->filename == nullptr) {
    chain->status = PLOVEN__METADATA_CHAIN_STATUS_MEMORY_ALLOCATION_ERROR;
    return false;
  }
  File file;
  if (!file.Open(filename, "rb")) {
    chain->status = PLOVEN__METADATA_CHAIN_STATUS_ERROR_OPENING_FILE;
    return false;
  }
  FILE* f = file.get();
  Status status = FindFirstBlock(f);
  if (status != PLOVEN__METADATA_SIMPLE_ITERATOR_STATUS_OK) {
    chain->status = ToChainStatus(status);
    return false;
  }
  const off_t first = ftello(f);
  if (first < 0) {
    chain->status = PLOVEN__METADATA_CHAIN_STATUS_READ_ERROR;
    return false;
  }
  chain->first_offset = static_cast<uint64_t>(first);
  uint64_t position = chain->first_offset;

  for (bool is_last = false; !is_last;) {
    uint8_t header[4];
    // The previous block announced another one, so a file that ends here has broken metadata.
    if (std::fread(header, 1, 4, f) != 4) {
      chain->status = std::ferror(f) ? PLOVEN__METADATA_CHAIN_STATUS_READ_ERROR
                                     : PLOVEN__METADATA_CHAIN_STATUS_BAD_METADATA;
      return false;
    }
    is_last = (header[0] & 0x80u) != 0;
    const uint32_t type = header[0] & 0x7Fu;
    // Three bytes, high byte first: 00 01 02 gives 258.
    const uint32_t length = uint32_t{header[1]} << 16 | uint32_t{header[2]} << 8 | header[3];
    if (type > PLOVEN__MAX_METADATA_TYPE_CODE ||
        (chain->head == nullptr) != (type == PLOVEN__METADATA_TYPE_STREAMINFO)) {
      // Type 127 is invalid, and STREAMINFO comes first and only there.
      chain->status = PLOVEN__METADATA_CHAIN_STATUS_BAD_METADATA;
      return false;
    }
    // Both objects stay in smart pointers until the block is fully read, so a failure below
    // releases them without touching the chain.
    OwnedMetadataObject block(MetadataObject::New(type));
    std::unique_ptr<MetadataNode> node(new (std::nothrow) MetadataNode());
    if (block == nullptr || node == nullptr) {
      chain->status = PLOVEN__METADATA_CHAIN_STATUS_MEMORY_ALLOCATION_ERROR;
      return false;
    }
    block->is_last = is_last;
    status = ReadBody(f, block.get(), length);
    if (status != PLOVEN__METADATA_SIMPLE_ITERATOR_STATUS_OK) {
      chain->status = ToChainStatus(status);
      return false;
    }
    node->data = block.release();
    Append(chain, node.release());
    // The next block starts where this one's declared body ends, whatever was parsed of it.
    position += PLOVEN__STREAM_METADATA_HEADER_LENGTH + uint64_t{length};
    // Moves over padding bodies, which are not read, and over surplus bytes that a parser ignored.
    if (fseeko(f, static_cast<off_t>(position), SEEK_SET) != 0) {
      chain->status = PLOVEN__METADATA_CHAIN_STATUS_SEEK_ERROR;
      return false;
    }
  }
  chain->last_offset = position;
  // Counts the declared lengths, so it can exceed CurrentLength right after reading if a parser
  // trimmed a block. Write then treats the difference as space to fill.
  chain->initial_length = position - chain->first_offset;
  return true;
}

bool MetadataChain::Write(MetadataChain* chain, bool use_padding, bool preserve_file_stats) {
  // Without a name there is nowhere to write, and without blocks nothing to write; both come from
  // an earlier Read.
  if (chain->filename == nullptr || chain->head == nullptr) {
    chain->status = PLOVEN__METADATA_CHAIN_STATUS_READ_WRITE_MISMATCH;
    return false;
  }
  // The whole chain is checked before the file is opened, so an unwritable block leaves the file
  // untouched.
  for (const MetadataNode* node = chain->head; node != nullptr; node = node->next) {
    if (!BlockIsWritable(node->data)) {
      chain->status = PLOVEN__METADATA_CHAIN_STATUS_ILLEGAL_INPUT;
      return false;
    }
  }
  // This edits the chain's padding blocks, and the change stays in the chain even if writing fails
  // later.
  if (use_padding && !PreparePadding(chain)) return false;
  MarkLast(chain);

  struct stat before {};
  // Taken before writing, which changes the times. If stat fails, the write goes ahead and nothing
  // is restored afterwards.
  const bool have_stats = preserve_file_stats && ::stat(chain->filename, &before) == 0;

  const uint64_t current = CurrentLength(chain);
  Status status = PLOVEN__METADATA_SIMPLE_ITERATOR_STATUS_OK;
  // With an equal size the blocks cover exactly their old range, so the data behind them need not
  // move and can be left where it is.
  if (current == chain->initial_length) {
    File file;
    if (!file.Open(chain->filename, "r+b")) {
      chain->status = PLOVEN__METADATA_CHAIN_STATUS_ERROR_OPENING_FILE;
      return false;
    }
    if (fseeko(file.get(), static_cast<off_t>(chain->first_offset), SEEK_SET) != 0)
      status = PLOVEN__METADATA_SIMPLE_ITERATOR_STATUS_SEEK_ERROR;
    else
      status = WriteBlocks(chain, file.get());
    // Buffered bytes may fail to reach the file only at closing, so that counts as a write error.
    // An earlier error is kept in preference.
    if (!file.Close() && status == PLOVEN__METADATA_SIMPLE_ITERATOR_STATUS_OK)
      status = PLOVEN__METADATA_SIMPLE_ITERATOR_STATUS_WRITE_ERROR;
  } else {
    // The new file is built beside the real file (a symbolic link is followed, so it stays a
    // link), synced and renamed over it in one step: a failure or an interruption leaves the
    // original whole and no partial copy behind.
    platform::AtomicFile replacement;
    // Declared after the replacement, so both streams are closed before it is destroyed on an
    // early return.
    File original;
    File temp;
    if (!original.Open(chain->filename, "rb")) {
      chain->status = PLOVEN__METADATA_CHAIN_STATUS_ERROR_OPENING_FILE;
      return false;
    }
    if (!replacement.Begin(chain->filename) || replacement.IsDirect() ||
        !temp.Open(replacement.WritePath().c_str(), "w+b")) {
      chain->status = PLOVEN__METADATA_CHAIN_STATUS_ERROR_OPENING_FILE;
      return false;
    }
    // The new file is made of three parts: the old bytes up to first_offset, the blocks, and the
    // old bytes from last_offset to the end. With first_offset 4 and 1000 bytes of old metadata,
    // the tail copy starts at 1004.
    status = CopyBytes(original.get(), temp.get(), static_cast<int64_t>(chain->first_offset));
    if (status == PLOVEN__METADATA_SIMPLE_ITERATOR_STATUS_OK)
      status = WriteBlocks(chain, temp.get());
    if (status == PLOVEN__METADATA_SIMPLE_ITERATOR_STATUS_OK &&
        fseeko(original.get(), static_cast<off_t>(chain->last_offset), SEEK_SET) != 0)
      status = PLOVEN__METADATA_SIMPLE_ITERATOR_STATUS_SEEK_ERROR;
    if (status == PLOVEN__METADATA_SIMPLE_ITERATOR_STATUS_OK)
      status = CopyBytes(original.get(), temp.get(), -1);
    original.Close();
    // Must come before Commit, so that the buffered data is in the file before it takes the
    // original's place.
    if (!temp.Close() && status == PLOVEN__METADATA_SIMPLE_ITERATOR_STATUS_OK)
      status = PLOVEN__METADATA_SIMPLE_ITERATOR_STATUS_WRITE_ERROR;
    if (status != PLOVEN__METADATA_SIMPLE_ITERATOR_STATUS_OK)
      replacement.Abandon();
    else if (!replacement.Commit())
      status = PLOVEN__METADATA_SIMPLE_ITERATOR_STATUS_RENAME_ERROR;
  }
  if (status != PLOVEN__METADATA_SIMPLE_ITERATOR_STATUS_OK) {
    chain->status = ToChainStatus(status);
    return false;
  }

  // Runs after the streams are closed, since a late flush would change the modification time
  // again. The results are ignored, so failing to restore the mode or times does not fail the
  // write.
  if (have_stats) {
    ::chmod(chain->filename, before.st_mode & 07777);
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ::utimensat(AT_FDCWD, chain->filename, times, 0);
  }
  // Brings the recorded layout up to date so the chain can be written again without another Read.
  // first_offset still holds because what precedes the blocks is unchanged.
  chain->initial_length = current;
  chain->last_offset = chain->first_offset + current;
  return true;
}

// Folds each run of neighbouring padding blocks into its first one. The absorbed header becomes
// body, so the total size stays the same: 10 and 20 bytes merge to 10 + 4 + 20 = 34. Absorbed
// nodes are deleted, so an iterator resting on one of them is no longer valid.
void MetadataChain::MergePadding(MetadataChain* chain) {
  for (MetadataNode* node = chain->head; node != nullptr; node = node->next) {
    while (IsPadding(node) && IsPadding(node->next)) {
      MetadataNode* next = node->next;
      const uint64_t merged =
          uint64_t{node->data->length} + PLOVEN__STREAM_METADATA_HEADER_LENGTH + next->data->length;
      if (merged > kMaxBlockLength) break;  // would not fit a block header
      node->data->length = static_cast<uint32_t>(merged);
      Unlink(chain, next);
      DeleteNode(next);
    }
  }
  MarkLast(chain);
}

// Moves the padding blocks to the end in their original order and merges them there, which gives
// PreparePadding a tail it can resize.
void MetadataChain::SortPadding(MetadataChain* chain) {
  MetadataNode* paddings_head = nullptr;
  MetadataNode* paddings_tail = nullptr;
  for (MetadataNode* node = chain->head; node != nullptr;) {
    MetadataNode* next = node->next;
    if (IsPadding(node)) {
      // Padding is gathered in a separate list first. Appending it to the chain at once would make
      // this walk meet the same nodes again and never finish.
      Unlink(chain, node);
      node->prev = paddings_tail;
      if (paddings_tail != nullptr)
        paddings_tail->next = node;
      else
        paddings_head = node;
      paddings_tail = node;
    }
    node = next;
  }
  for (MetadataNode* node = paddings_head; node != nullptr;) {
    // Saved first, because Append clears the node's next link.
    MetadataNode* next = node->next;
    Append(chain, node);
    node = next;
  }
  MergePadding(chain);
}

// --- Iterator --------------------------------------------------------------------------------

MetadataIterator* MetadataIterator::New() { return new (std::nothrow) MetadataIterator(); }

// The chain is not owned by the iterator and stays as it is.
void MetadataIterator::Delete(MetadataIterator* iterator) { delete iterator; }

// The chain must outlive the iterator. On an empty chain current is null, and moving, inserting
// and deleting then return false.
void MetadataIterator::Init(MetadataIterator* iterator, MetadataChain* chain) {
  iterator->chain = chain;
  iterator->current = chain->head;
}

// At the last block the position is kept and false returned, which suits a do-while loop that
// handles the current block first.
bool MetadataIterator::Next(MetadataIterator* iterator) {
  if (iterator->current == nullptr || iterator->current->next == nullptr) return false;
  iterator->current = iterator->current->next;
  return true;
}

bool MetadataIterator::Prev(MetadataIterator* iterator) {
  if (iterator->current == nullptr || iterator->current->prev == nullptr) return false;
  iterator->current = iterator->current->prev;
  return true;
}

// Needs a current block, unlike GetBlock, which returns null when there is none.
MetadataType MetadataIterator::GetBlockType(const MetadataIterator* iterator) {
  return iterator->current->data->type;
}

// The chain keeps ownership. Changes made through the pointer are what Write stores, and
// block->length must be kept in step with them or Write refuses the chain.
StreamMetadata* MetadataIterator::GetBlock(const MetadataIterator* iterator) {
  return iterator->current != nullptr ? iterator->current->data : nullptr;
}

// On success the chain owns the block; on false the caller still does. STREAMINFO is refused
// because it may stand only at the front, where Read has put it.
bool MetadataIterator::InsertBlockAfter(MetadataIterator* iterator, StreamMetadata* block) {
  if (block == nullptr || block->type == PLOVEN__METADATA_TYPE_STREAMINFO ||
      iterator->current == nullptr)
    return false;
  auto* node = new (std::nothrow) MetadataNode();
  if (node == nullptr) return false;
  node->data = block;
  MetadataChain* chain = iterator->chain;
  MetadataNode* at = iterator->current;
  node->prev = at;
  node->next = at->next;
  if (at->next != nullptr)
    at->next->prev = node;
  else
    chain->tail = node;
  at->next = node;
  ++chain->nodes;
  // Moving to the new node lets repeated calls insert blocks in the order they are given.
  iterator->current = node;
  MarkLast(chain);
  return true;
}

// Removes the current block and steps back to the one before it, so Next then reaches the block
// that followed. The first block and STREAMINFO cannot be removed.
bool MetadataIterator::DeleteBlock(MetadataIterator* iterator) {
  MetadataNode* node = iterator->current;
  if (node == nullptr || node->data->type == PLOVEN__METADATA_TYPE_STREAMINFO ||
      node->prev == nullptr)
    return false;
  // Must happen before the node is unlinked, which clears its prev link, and before it is deleted.
  // Pointers from GetBlock to this block end with it.
  iterator->current = node->prev;
  Unlink(iterator->chain, node);
  DeleteNode(node);
  MarkLast(iterator->chain);
  return true;
}

}  // namespace ploven::codec
