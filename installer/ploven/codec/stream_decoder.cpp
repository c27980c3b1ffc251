// Stream decoder: marker and metadata search, metadata blocks, frame sync, frame headers,
// subframes and residuals.
#include "installer/ploven/codec/stream_decoder.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "installer/ploven/codec/bit_buffer.h"
#include "installer/ploven/codec/checksum.h"
#include "installer/ploven/codec/owned_array.h"
#include "installer/ploven/codec/prediction.h"

namespace ploven::codec {

// Turns bytes pulled from a client callback into metadata blocks and frames of samples. Process,
// near the end, runs it as a state machine: FindMetadata, ReadMetadata, FrameSync and ReadFrame
// each serve one state and choose the next. A stopped read or an unparseable stream comes back as
// false, while damage inside a frame returns true with the state moved to the sync search, so
// callers check both. The private struct carries the bit reader, sync bytes, STREAMINFO and
// channel buffers between steps. Callbacks must be set before Init, and Finish releases the
// buffers and clears the callbacks.
const char* const StreamDecoderStateString[11] = {"PLOVEN__STREAM_DECODER_SEARCH_FOR_METADATA",
                                                  "PLOVEN__STREAM_DECODER_READ_METADATA",
                                                  "PLOVEN__STREAM_DECODER_SEARCH_FOR_FRAME_SYNC",
                                                  "PLOVEN__STREAM_DECODER_READ_FRAME",
                                                  "PLOVEN__STREAM_DECODER_END_OF_STREAM",
                                                  "PLOVEN__STREAM_DECODER_ABORTED",
                                                  "PLOVEN__STREAM_DECODER_UNPARSEABLE_STREAM",
                                                  "PLOVEN__STREAM_DECODER_MEMORY_ALLOCATION_ERROR",
                                                  "PLOVEN__STREAM_DECODER_ALREADY_INITIALIZED",
                                                  "PLOVEN__STREAM_DECODER_INVALID_CALLBACK",
                                                  "PLOVEN__STREAM_DECODER_UNINITIALIZED"};
const char* const StreamDecoderReadStatusString[3] = {
    "PLOVEN__STREAM_DECODER_READ_STATUS_CONTINUE",
    "PLOVEN__STREAM_DECODER_READ_STATUS_END_OF_STREAM", "PLOVEN__STREAM_DECODER_READ_STATUS_ABORT"};
const char* const StreamDecoderWriteStatusString[2] = {
    "PLOVEN__STREAM_DECODER_WRITE_STATUS_CONTINUE", "PLOVEN__STREAM_DECODER_WRITE_STATUS_ABORT"};
const char* const StreamDecoderErrorStatusString[3] = {
    "PLOVEN__STREAM_DECODER_ERROR_STATUS_LOST_SYNC",
    "PLOVEN__STREAM_DECODER_ERROR_STATUS_BAD_HEADER",
    "PLOVEN__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH"};

// New value-initialises this struct, so pointers start null and flags false. The frame record and
// the channel buffers are reused from frame to frame.
struct StreamDecoderPrivate {
  StreamDecoderReadCallback read_callback;
  StreamDecoderWriteCallback write_callback;
  StreamDecoderMetadataCallback metadata_callback;
  StreamDecoderErrorCallback error_callback;
  void* client_data;
  // Restore routines chosen at initialisation: general 32-bit, wide 64-bit, 16-bit and 16-bit
  // up to order 8.
  LpcRestoreFunction local_lpc_restore_signal;
  LpcRestoreFunction local_lpc_restore_signal_64bit;
  LpcRestoreFunction local_lpc_restore_signal_16bit;
  LpcRestoreFunction local_lpc_restore_signal_16bit_order8;
  BitBuffer* input;
  // Each output buffer has 4 zero samples before the block; output[c] points past them.
  // output[c] and residual[c] are views into the owned storage.
  int32_t* output[PLOVEN__MAX_CHANNELS];
  OwnedArray<int32_t> output_storage[PLOVEN__MAX_CHANNELS];
  int32_t* residual[PLOVEN__MAX_CHANNELS];
  OwnedArray<int32_t> residual_storage[PLOVEN__MAX_CHANNELS];
  // One per channel, because the subframes of the frame handed to the client point into them.
  // ReadResidual asks for the size it needs and the storage is kept between frames.
  EntropyCodingMethodPartitionedRiceContents partitioned_rice_contents[PLOVEN__MAX_CHANNELS];
  // Samples per channel, with the guard samples not counted.
  uint32_t output_capacity;
  uint32_t output_channels;
  uint32_t last_frame_number;
  // Block size of the last frame that did not carry its size in a trailing field; 0 when there has
  // been none since the last Flush. ReadFrameHeader needs it to number a frame when there is no
  // STREAMINFO.
  uint32_t last_block_size;
  // The stream position just after the last decoded frame, not a count of samples delivered; the
  // two differ once frames have been skipped.
  uint64_t samples_decoded;
  bool has_stream_info;
  bool has_seek_table;
  StreamMetadata stream_info;
  StreamMetadata seek_table;
  // Indexed by block type. A block whose entry is false is read past without a metadata callback.
  bool metadata_filter[128];
  PlovenFrame frame;
  bool cached;  // the look-ahead byte is valid
  uint8_t lookahead;
  // The two sync bytes, already taken from the input by the search. They belong to the frame, so
  // both the header CRC and the frame CRC start with them.
  uint8_t header_warmup[2];
  CpuInfo cpuinfo;
};

namespace {

constexpr uint32_t kOutputGuard = 4;  // zero samples kept before every output block

// Adapts the client's read callback to what the bit reader expects. It records the end of the
// stream or an abort in the state, so the readers above it can simply return false and leave the
// reason to be found there.
bool ReadCallbackProxy(uint8_t buffer[], size_t* bytes, void* client_data) {
  auto* decoder = static_cast<StreamDecoder*>(client_data);
  const StreamDecoderReadStatus status =
      decoder->private_->read_callback(decoder, buffer, bytes, decoder->private_->client_data);
  if (status == PLOVEN__STREAM_DECODER_READ_STATUS_END_OF_STREAM) {
    decoder->protected_->state = PLOVEN__STREAM_DECODER_END_OF_STREAM;
  } else if (status == PLOVEN__STREAM_DECODER_READ_STATUS_ABORT) {
    decoder->protected_->state = PLOVEN__STREAM_DECODER_ABORTED;
  }
  // Only CONTINUE lets the bit reader go on; after any other status the read in progress fails.
  return status == PLOVEN__STREAM_DECODER_READ_STATUS_CONTINUE;
}

// Reports only. The state is not touched, so each caller decides where decoding resumes.
void SendError(StreamDecoder* decoder, StreamDecoderErrorStatus status) {
  decoder->private_->error_callback(decoder, status, decoder->private_->client_data);
}

void SetDefaults(StreamDecoder* decoder) {
  StreamDecoderPrivate* p = decoder->private_;
  p->read_callback = nullptr;
  p->write_callback = nullptr;
  p->metadata_callback = nullptr;
  p->error_callback = nullptr;
  p->client_data = nullptr;
  std::memset(p->metadata_filter, 0, sizeof(p->metadata_filter));
  // STREAMINFO is the one block type delivered without a SetMetadataRespond call.
  p->metadata_filter[PLOVEN__METADATA_TYPE_STREAMINFO] = true;
}

// The sizes are zeroed along with the views, or the next AllocateOutput would take its early
// return and leave null buffers in use.
void FreeChannelBuffers(StreamDecoderPrivate* p) {
  for (uint32_t c = 0; c < PLOVEN__MAX_CHANNELS; ++c) {
    p->output_storage[c].Reset();
    p->residual_storage[c].Reset();
    p->output[c] = nullptr;
    p->residual[c] = nullptr;
  }
  p->output_capacity = 0;
  p->output_channels = 0;
}

// Makes room for one frame. Buffers only have to be large enough, so a run of equal or smaller
// frames allocates once.
bool AllocateOutput(StreamDecoder* decoder, uint32_t size, uint32_t channels) {
  StreamDecoderPrivate* p = decoder->private_;
  // Both limits must hold. Going from 2 channels of 4096 to 1 channel of 4608 reallocates, and
  // leaves room for 1 channel only.
  if (size <= p->output_capacity && channels <= p->output_channels) return true;
  FreeChannelBuffers(p);
  for (uint32_t c = 0; c < channels; ++c) {
    // For a block of 4096 the output gets 4100 values and the residual 4096; the size_t sum cannot
    // wrap in 32 bits.
    if (!p->output_storage[c].Allocate(size_t{size} + kOutputGuard) ||
        !p->residual_storage[c].Allocate(size)) {
      decoder->protected_->state = PLOVEN__STREAM_DECODER_MEMORY_ALLOCATION_ERROR;
      FreeChannelBuffers(p);
      return false;
    }
    int32_t* use = p->output_storage[c].get();
    // Only the guard is cleared. The block itself is filled by the subframe readers.
    std::memset(use, 0, sizeof(int32_t) * kOutputGuard);
    p->output[c] = use + kOutputGuard;
    p->residual[c] = p->residual_storage[c].get();
  }
  p->output_capacity = size;
  p->output_channels = channels;
  return true;
}

// The decoder goes along as client data so that ReadCallbackProxy can reach its callback and
// state. When the client ends or aborts the input, the state is already set by the time this
// returns false.
bool ReadBits(StreamDecoder* decoder, uint32_t* value, uint32_t bits) {
  return BitBuffer::ReadRawUInt32(decoder->private_->input, value, bits, ReadCallbackProxy,
                                  decoder);
}

bool ReadBits64(StreamDecoder* decoder, uint64_t* value, uint32_t bits) {
  return BitBuffer::ReadRawUInt64(decoder->private_->input, value, bits, ReadCallbackProxy,
                                  decoder);
}

bool ReadSigned(StreamDecoder* decoder, int32_t* value, uint32_t bits) {
  return BitBuffer::ReadRawInt32(decoder->private_->input, value, bits, ReadCallbackProxy, decoder);
}

// Used for metadata and tag bytes only, with the reader at a byte boundary. Callers pass a null
// target for bytes they do not keep.
bool ReadBytes(StreamDecoder* decoder, uint8_t* to, uint32_t count) {
  return BitBuffer::ReadByteBlockAlignedNoCrc(decoder->private_->input, to, count,
                                              ReadCallbackProxy, decoder);
}

// Used for the counts and lengths inside the comment block, which are little-endian, unlike the
// other numbers read here.
bool ReadLittleEndian32(StreamDecoder* decoder, uint32_t* value) {
  return BitBuffer::ReadRawUInt32LittleEndian(decoder->private_->input, value, ReadCallbackProxy,
                                              decoder);
}

// The metadata stops for good: its declared lengths do not add up.
bool Unparseable(StreamDecoder* decoder) {
  decoder->protected_->state = PLOVEN__STREAM_DECODER_UNPARSEABLE_STREAM;
  return false;
}

// --- Marker and metadata search ------------------------------------------------------------

bool SkipId3v2Tag(StreamDecoder* decoder) {
  uint32_t x;
  for (int i = 0; i < 3; ++i) {  // version and flags
    if (!ReadBits(decoder, &x, 8)) return false;
  }
  // Four bytes carry 7 bits each: 00 00 02 01 gives 2 * 128 + 1 = 257. The result has at most 28
  // bits and cannot overflow.
  uint32_t size = 0;
  for (int i = 0; i < 4; ++i) {
    if (!ReadBits(decoder, &x, 8)) return false;
    size = (size << 7) | (x & 0x7F);
  }
  return ReadBytes(decoder, nullptr, size);
}

// Looks for the 4-byte stream marker, passing over an ID3v2 tag on the way. It leaves in
// READ_METADATA after the marker, or in READ_FRAME if a frame sync turns up first; false means
// that reading stopped.
bool FindMetadata(StreamDecoder* decoder) {
  StreamDecoderPrivate* p = decoder->private_;
  static constexpr uint8_t kId3[3] = {'I', 'D', '3'};
  uint32_t matched = 0;  // marker bytes matched
  uint32_t letters = 0;  // letters of "ID3" matched; 3 after a tag until a marker byte matches
  bool first = true;
  while (matched < 4) {
    uint32_t x;
    // A byte kept back by an earlier step has already left the bit reader, so it must be used
    // before a new one is read.
    if (p->cached) {
      x = p->lookahead;
      p->cached = false;
    } else if (!ReadBits(decoder, &x, 8)) {
      return false;
    }
    // A matching byte also arms the error report again and allows another tag to be recognised.
    if (x == PLOVEN__STREAM_SYNC_STRING[matched]) {
      first = true;
      ++matched;
      letters = 0;
      continue;
    }
    matched = 0;
    // The test for 3 comes first because, after a complete tag, the index would lie past the end
    // of the three letters.
    if (letters < 3 && x == kId3[letters]) {
      ++letters;
      if (letters == 3 && !SkipId3v2Tag(decoder)) return false;
      continue;
    }
    // 0xFF followed by 0xF8 to 0xFB is a sync: each of those shifted right by 2 gives 0x3E. The
    // low two bits are left for ReadFrameHeader to judge.
    if (x == 0xFF) {  // a frame sync skips the metadata
      p->header_warmup[0] = static_cast<uint8_t>(x);
      if (!ReadBits(decoder, &x, 8)) return false;
      // A second 0xFF may itself be the first half of a sync, so it is kept for the next round. In
      // FF FF F8 the sync is found at the second byte.
      if (x == 0xFF) {
        p->lookahead = static_cast<uint8_t>(x);
        p->cached = true;
      } else if ((x >> 2) == 0x3E) {
        p->header_warmup[1] = static_cast<uint8_t>(x);
        decoder->protected_->state = PLOVEN__STREAM_DECODER_READ_FRAME;
        return true;
      }
    }
    // One report covers a whole run of unknown bytes and not one per byte.
    if (first) {
      SendError(decoder, PLOVEN__STREAM_DECODER_ERROR_STATUS_LOST_SYNC);
      first = false;
    }
  }
  decoder->protected_->state = PLOVEN__STREAM_DECODER_READ_METADATA;
  return true;
}

// --- Metadata blocks -----------------------------------------------------------------------

bool ReadStreamInfo(StreamDecoder* decoder, bool is_last, uint32_t length) {
  StreamDecoderPrivate* p = decoder->private_;
  // Checking the length first also keeps the subtraction for the surplus bytes below from
  // wrapping.
  if (length < PLOVEN__STREAM_METADATA_STREAMINFO_LENGTH) return Unparseable(decoder);
  StreamMetadata::StreamInfo& si = p->stream_info.data.stream_info;
  uint32_t x;
  uint64_t xx;
  if (!ReadBits(decoder, &x, PLOVEN__STREAM_METADATA_STREAMINFO_MIN_BLOCK_SIZE_LEN)) return false;
  si.min_blocksize = x;
  if (!ReadBits(decoder, &x, PLOVEN__STREAM_METADATA_STREAMINFO_MAX_BLOCK_SIZE_LEN)) return false;
  si.max_blocksize = x;
  if (!ReadBits(decoder, &x, PLOVEN__STREAM_METADATA_STREAMINFO_MIN_FRAME_SIZE_LEN)) return false;
  si.min_framesize = x;
  if (!ReadBits(decoder, &x, PLOVEN__STREAM_METADATA_STREAMINFO_MAX_FRAME_SIZE_LEN)) return false;
  si.max_framesize = x;
  if (!ReadBits(decoder, &x, PLOVEN__STREAM_METADATA_STREAMINFO_SAMPLE_RATE_LEN)) return false;
  si.sample_rate = x;
  if (!ReadBits(decoder, &x, PLOVEN__STREAM_METADATA_STREAMINFO_CHANNELS_LEN)) return false;
  // Channel count and sample size are stored minus one, so a stored 1 means 2 channels and a
  // stored 15 means 16 bits.
  si.channels = x + 1;
  if (!ReadBits(decoder, &x, PLOVEN__STREAM_METADATA_STREAMINFO_BITS_PER_SAMPLE_LEN)) return false;
  si.bits_per_sample = x + 1;
  if (!ReadBits64(decoder, &xx, PLOVEN__STREAM_METADATA_STREAMINFO_TOTAL_SAMPLES_LEN)) return false;
  si.total_samples = xx;
  if (!ReadBytes(decoder, si.md5sum, 16)) return false;
  // A longer block than expected is accepted and its surplus read past, which leaves the reader at
  // the next block.
  if (!ReadBytes(decoder, nullptr, length - PLOVEN__STREAM_METADATA_STREAMINFO_LENGTH))
    return false;
  p->stream_info.type = PLOVEN__METADATA_TYPE_STREAMINFO;
  p->stream_info.is_last = is_last;
  p->stream_info.length = length;
  // Set only when the whole block has been read. From here on frame headers may refer to its
  // values, whether or not the client asked for the block.
  p->has_stream_info = true;
  if (p->metadata_filter[PLOVEN__METADATA_TYPE_STREAMINFO])
    p->metadata_callback(decoder, &p->stream_info, p->client_data);
  return true;
}

bool ReadSeekTable(StreamDecoder* decoder, bool is_last, uint32_t length) {
  StreamDecoderPrivate* p = decoder->private_;
  StreamMetadata::SeekTable& st = p->seek_table.data.seek_table;
  // Division rounds down. With 18-byte points, as the encoder here writes them, a length of 40
  // gives 2 points and 4 bytes that are read past at the end.
  const uint32_t num_points = length / PLOVEN__STREAM_METADATA_SEEKPOINT_LENGTH;
  // The table outlives this call, so one from an earlier SEEKTABLE has to be released before its
  // pointer is replaced.
  MetadataObject::DeleteContents(&p->seek_table);
  p->has_seek_table = false;
  if (num_points > 0) {
    st.points = static_cast<StreamMetadata::SeekPoint*>(
        std::malloc(sizeof(StreamMetadata::SeekPoint) * num_points));
    if (st.points == nullptr) {
      decoder->protected_->state = PLOVEN__STREAM_DECODER_MEMORY_ALLOCATION_ERROR;
      return false;
    }
  }
  for (uint32_t i = 0; i < num_points; ++i) {
    uint64_t xx;
    uint32_t x;
    if (!ReadBits64(decoder, &xx, PLOVEN__STREAM_METADATA_SEEKPOINT_SAMPLE_NUMBER_LEN))
      return false;
    st.points[i].sample_number = xx;
    if (!ReadBits64(decoder, &xx, PLOVEN__STREAM_METADATA_SEEKPOINT_STREAM_OFFSET_LEN))
      return false;
    st.points[i].stream_offset = xx;
    if (!ReadBits(decoder, &x, PLOVEN__STREAM_METADATA_SEEKPOINT_FRAME_SAMPLES_LEN)) return false;
    st.points[i].frame_samples = x;
    // The count grows with each point read, so if reading stops halfway it covers just the points
    // that were filled in.
    st.num_points = i + 1;
  }
  if (!ReadBytes(decoder, nullptr, length - num_points * PLOVEN__STREAM_METADATA_SEEKPOINT_LENGTH))
    return false;
  p->seek_table.is_last = is_last;
  p->seek_table.length = length;
  p->has_seek_table = true;
  if (p->metadata_filter[PLOVEN__METADATA_TYPE_SEEKTABLE])
    p->metadata_callback(decoder, &p->seek_table, p->client_data);
  return true;
}

// Reads an entry of `length` bytes (with a terminating zero beyond them) out of the `*left`
// bytes that remain of the block body.
bool ReadEntry(StreamDecoder* decoder, StreamMetadata::VorbisCommentEntry* entry, uint32_t* left) {
  uint32_t length;
  // Each amount is checked against what remains before it is subtracted, so the unsigned remainder
  // cannot wrap below zero.
  if (*left < 4) return Unparseable(decoder);
  if (!ReadLittleEndian32(decoder, &length)) return false;
  *left -= 4;
  // Tested before the allocation, so a damaged length cannot ask for more memory than the block's
  // declared size.
  if (length > *left) return Unparseable(decoder);
  // The extra byte holds the terminating zero. The sum is done in size_t, so the largest 32-bit
  // length does not wrap to 0 where size_t is wider.
  entry->entry = static_cast<uint8_t*>(std::malloc(size_t{length} + 1));
  if (entry->entry == nullptr) {
    decoder->protected_->state = PLOVEN__STREAM_DECODER_MEMORY_ALLOCATION_ERROR;
    return false;
  }
  // The entry already belongs to the block by now, so if the read below fails it is released
  // together with the block.
  entry->length = length;
  if (!ReadBytes(decoder, entry->entry, length)) return false;
  entry->entry[length] = 0;
  *left -= length;
  return true;
}

// Reads the vendor string, the count and then the comments, with one running remainder for the
// whole body. On failure it leaves a partly filled block that its owner, ReadOtherBlock, releases.
bool ReadVorbisComment(StreamDecoder* decoder, StreamMetadata* block) {
  StreamMetadata::VorbisComment& vc = block->data.vorbis_comment;
  uint32_t left = block->length;
  if (!ReadEntry(decoder, &vc.vendor_string, &left)) return false;
  uint32_t count;
  if (left < 4) return Unparseable(decoder);
  if (!ReadLittleEndian32(decoder, &count)) return false;
  left -= 4;
  // Every comment needs at least its 4-byte length: a larger count cannot be true.
  if (count > left / 4) return Unparseable(decoder);
  if (count > 0) {
    // Zeroed memory keeps the entries not yet read at null, so a block given up halfway can still
    // be released.
    vc.comments = static_cast<StreamMetadata::VorbisCommentEntry*>(
        std::calloc(count, sizeof(StreamMetadata::VorbisCommentEntry)));
    if (vc.comments == nullptr) {
      decoder->protected_->state = PLOVEN__STREAM_DECODER_MEMORY_ALLOCATION_ERROR;
      return false;
    }
  }
  vc.num_comments = count;
  for (uint32_t i = 0; i < count; ++i) {
    if (!ReadEntry(decoder, &vc.comments[i], &left)) return false;
  }
  // Whatever the comments did not use is read past, so the next block header is found where the
  // length says it is.
  return ReadBytes(decoder, nullptr, left);
}

bool ReadCueSheet(StreamDecoder* decoder, StreamMetadata* block) {
  StreamMetadata::CueSheet& cs = block->data.cue_sheet;
  uint32_t left = block->length;
  // Covers all the fixed fields up to the track count, so they need no checks of their own.
  if (left < PLOVEN__STREAM_METADATA_CUESHEET_LENGTH) return Unparseable(decoder);
  uint32_t x;
  uint64_t xx;
  if (!ReadBytes(decoder, reinterpret_cast<uint8_t*>(cs.media_catalog_number), 128)) return false;
  // The field has 128 characters and need not contain a zero; the extra element ends the string.
  cs.media_catalog_number[128] = '\0';
  if (!ReadBits64(decoder, &xx, PLOVEN__STREAM_METADATA_CUESHEET_LEAD_IN_LEN)) return false;
  cs.lead_in = xx;
  if (!ReadBits(decoder, &x, PLOVEN__STREAM_METADATA_CUESHEET_IS_CD_LEN)) return false;
  cs.is_cd = x != 0;
  // These 7 bits fill the byte begun by the CD flag, and 258 reserved bytes follow.
  if (!ReadBits(decoder, &x, 7)) return false;
  if (!ReadBytes(decoder, nullptr, 258)) return false;
  if (!ReadBits(decoder, &x, PLOVEN__STREAM_METADATA_CUESHEET_NUM_TRACKS_LEN)) return false;
  left -= PLOVEN__STREAM_METADATA_CUESHEET_LENGTH;
  const uint32_t num_tracks = x;
  // Bounds the allocation by the size of the block: the count is refused if that many tracks, even
  // without indices, could not fit in the remainder.
  if (num_tracks > left / PLOVEN__STREAM_METADATA_CUESHEET_TRACK_LENGTH)
    return Unparseable(decoder);
  if (num_tracks > 0) {
    cs.tracks = static_cast<StreamMetadata::CueSheetTrack*>(
        std::calloc(num_tracks, sizeof(StreamMetadata::CueSheetTrack)));
    if (cs.tracks == nullptr) {
      decoder->protected_->state = PLOVEN__STREAM_DECODER_MEMORY_ALLOCATION_ERROR;
      return false;
    }
  }
  // Set before the tracks are read, so that tracks filled so far are released if a later one
  // fails.
  cs.num_tracks = num_tracks;
  for (uint32_t i = 0; i < num_tracks; ++i) {
    StreamMetadata::CueSheetTrack& track = cs.tracks[i];
    // Needed again for each track because the indices of earlier tracks draw on the same
    // remainder, which the check on the count did not include.
    if (left < PLOVEN__STREAM_METADATA_CUESHEET_TRACK_LENGTH) return Unparseable(decoder);
    left -= PLOVEN__STREAM_METADATA_CUESHEET_TRACK_LENGTH;
    if (!ReadBits64(decoder, &xx, PLOVEN__STREAM_METADATA_CUESHEET_TRACK_OFFSET_LEN)) return false;
    track.offset = xx;
    if (!ReadBits(decoder, &x, PLOVEN__STREAM_METADATA_CUESHEET_TRACK_NUMBER_LEN)) return false;
    track.number = static_cast<uint8_t>(x);
    if (!ReadBytes(decoder, reinterpret_cast<uint8_t*>(track.isrc), 12)) return false;
    track.isrc[12] = '\0';
    if (!ReadBits(decoder, &x, PLOVEN__STREAM_METADATA_CUESHEET_TRACK_TYPE_LEN)) return false;
    track.type = x;
    if (!ReadBits(decoder, &x, PLOVEN__STREAM_METADATA_CUESHEET_TRACK_PRE_EMPHASIS_LEN))
      return false;
    track.pre_emphasis = x;
    // Together with the type and pre-emphasis flags these 6 bits complete a byte, and 13 reserved
    // bytes follow.
    if (!ReadBits(decoder, &x, 6)) return false;
    if (!ReadBytes(decoder, nullptr, 13)) return false;
    if (!ReadBits(decoder, &x, PLOVEN__STREAM_METADATA_CUESHEET_TRACK_NUM_INDICES_LEN))
      return false;
    const uint32_t num_indices = x;
    // This check covers all the indices of the track, so the subtraction inside the loop below
    // cannot wrap.
    if (num_indices > left / PLOVEN__STREAM_METADATA_CUESHEET_INDEX_LENGTH)
      return Unparseable(decoder);
    if (num_indices > 0) {
      track.indices = static_cast<StreamMetadata::CueSheetIndex*>(
          std::calloc(num_indices, sizeof(StreamMetadata::CueSheetIndex)));
      if (track.indices == nullptr) {
        decoder->protected_->state = PLOVEN__STREAM_DECODER_MEMORY_ALLOCATION_ERROR;
        return false;
      }
    }
    track.num_indices = static_cast<uint8_t>(num_indices);
    for (uint32_t j = 0; j < num_indices; ++j) {
      left -= PLOVEN__STREAM_METADATA_CUESHEET_INDEX_LENGTH;
      if (!ReadBits64(decoder, &xx, PLOVEN__STREAM_METADATA_CUESHEET_INDEX_OFFSET_LEN))
        return false;
      track.indices[j].offset = xx;
      if (!ReadBits(decoder, &x, PLOVEN__STREAM_METADATA_CUESHEET_INDEX_NUMBER_LEN)) return false;
      track.indices[j].number = static_cast<uint8_t>(x);
      if (!ReadBytes(decoder, nullptr, 3)) return false;
    }
  }
  return ReadBytes(decoder, nullptr, left);
}

// A block record on the stack that releases what it owns when it goes out of scope.
struct ScopedBlock {
  StreamMetadata block;
  ScopedBlock() { std::memset(&block, 0, sizeof(block)); }
  ~ScopedBlock() { MetadataObject::DeleteContents(&block); }
  ScopedBlock(const ScopedBlock&) = delete;
  ScopedBlock& operator=(const ScopedBlock&) = delete;
};

bool ReadOtherBlock(StreamDecoder* decoder, uint32_t type, bool is_last, uint32_t length) {
  StreamDecoderPrivate* p = decoder->private_;
  // Owns whatever the readers below attach to the block, which lets each early return leave
  // without cleanup of its own.
  ScopedBlock scoped;
  StreamMetadata& block = scoped.block;
  block.type = static_cast<MetadataType>(type);
  block.is_last = is_last;
  block.length = length;
  uint32_t left = length;
  if (type == PLOVEN__METADATA_TYPE_APPLICATION) {
    // The application id is read before the filter is consulted, so its 4 bytes must be there even
    // if the block is not wanted.
    if (length < 4) return Unparseable(decoder);
    if (!ReadBytes(decoder, block.data.application.id, 4)) return false;
    left -= 4;
  }
  // An unwanted block is read past to its end, because the next header follows directly.
  if (!p->metadata_filter[type]) return ReadBytes(decoder, nullptr, left);

  bool ok = true;
  switch (type) {
    case PLOVEN__METADATA_TYPE_PADDING:
      ok = ReadBytes(decoder, nullptr, left);
      break;
    case PLOVEN__METADATA_TYPE_APPLICATION:
    default:
      if (left > 0) {
        uint8_t* data = static_cast<uint8_t*>(std::malloc(left));
        if (data == nullptr) {
          decoder->protected_->state = PLOVEN__STREAM_DECODER_MEMORY_ALLOCATION_ERROR;
          return false;
        }
        // Attached before the bytes are read, so the block releases the memory if the read fails.
        if (type == PLOVEN__METADATA_TYPE_APPLICATION)
          block.data.application.data = data;
        else
          block.data.unknown.data = data;
        ok = ReadBytes(decoder, data, left);
      }
      break;
    case PLOVEN__METADATA_TYPE_VORBIS_COMMENT:
      ok = ReadVorbisComment(decoder, &block);
      break;
    case PLOVEN__METADATA_TYPE_CUESHEET:
      ok = ReadCueSheet(decoder, &block);
      break;
  }
  // The client gets the block only when it is complete, and only for the length of the call: its
  // contents are released when this function returns. STREAMINFO and the seek table, in contrast,
  // live in the private struct.
  if (ok) p->metadata_callback(decoder, &block, p->client_data);
  return ok;
}

// Reads one block header and hands the body to its reader. Each reader must consume exactly the
// declared length, or the next header would be read from the wrong place.
bool ReadMetadata(StreamDecoder* decoder) {
  uint32_t is_last, type, length;
  if (!ReadBits(decoder, &is_last, PLOVEN__STREAM_METADATA_IS_LAST_LEN)) return false;
  if (!ReadBits(decoder, &type, PLOVEN__STREAM_METADATA_TYPE_LEN)) return false;
  if (!ReadBits(decoder, &length, PLOVEN__STREAM_METADATA_LENGTH_LEN)) return false;
  bool ok;
  if (type == PLOVEN__METADATA_TYPE_STREAMINFO) {
    ok = ReadStreamInfo(decoder, is_last != 0, length);
  } else if (type == PLOVEN__METADATA_TYPE_SEEKTABLE) {
    ok = ReadSeekTable(decoder, is_last != 0, length);
  } else {
    ok = ReadOtherBlock(decoder, type, is_last != 0, length);
  }
  if (!ok) return false;
  // Changed only after the body succeeded. For any other block the state remains READ_METADATA and
  // the next one follows.
  if (is_last) decoder->protected_->state = PLOVEN__STREAM_DECODER_SEARCH_FOR_FRAME_SYNC;
  return true;
}

// --- Frames ----------------------------------------------------------------------------------

bool FrameSync(StreamDecoder* decoder) {
  StreamDecoderPrivate* p = decoder->private_;
  // Ends decoding by position once STREAMINFO's total is reached, so bytes after the audio are not
  // searched. A total of 0 counts as unknown and turns the check off.
  if (p->has_stream_info && p->stream_info.data.stream_info.total_samples != 0 &&
      p->samples_decoded >= p->stream_info.data.stream_info.total_samples) {
    decoder->protected_->state = PLOVEN__STREAM_DECODER_END_OF_STREAM;
    return true;
  }
  uint32_t x;
  // After damage in a frame the reader may stand inside a byte. The search compares whole bytes,
  // so the rest of that byte is dropped.
  if (!BitBuffer::IsConsumedByteAligned(p->input)) {
    if (!ReadBits(decoder, &x, BitBuffer::BitsLeftForByteAlignment(p->input))) return false;
  }
  bool first = true;
  for (;;) {
    // The kept byte can come from this search, from FindMetadata or from a header that
    // ReadFrameHeader gave up.
    if (p->cached) {
      x = p->lookahead;
      p->cached = false;
    } else if (!ReadBits(decoder, &x, 8)) {
      return false;
    }
    if (x == 0xFF) {
      p->header_warmup[0] = static_cast<uint8_t>(x);
      if (!ReadBits(decoder, &x, 8)) return false;
      if (x == 0xFF) {
        p->lookahead = static_cast<uint8_t>(x);
        p->cached = true;
      } else if ((x >> 2) == 0x3E) {
        p->header_warmup[1] = static_cast<uint8_t>(x);
        decoder->protected_->state = PLOVEN__STREAM_DECODER_READ_FRAME;
        return true;
      }
    }
    // Reported once per search, and not at all when the sync follows directly. A byte that only
    // looks like a sync is left to the header checks and the CRC.
    if (first) {
      SendError(decoder, PLOVEN__STREAM_DECODER_ERROR_STATUS_LOST_SYNC);
      first = false;
    }
  }
}

// A header that fails its checks: report it and search for the next sync.
bool BadHeader(StreamDecoder* decoder) {
  // The answer is true because decoding can go on; callers recognise the failed header by the
  // changed state.
  SendError(decoder, PLOVEN__STREAM_DECODER_ERROR_STATUS_BAD_HEADER);
  decoder->protected_->state = PLOVEN__STREAM_DECODER_SEARCH_FOR_FRAME_SYNC;
  return true;
}

// What a block-size, sample-rate or sample-size code of a frame header stands for.
struct HeaderCode {
  enum Kind : uint8_t {
    kValue,       // value itself
    kStreamInfo,  // the STREAMINFO value; unparseable without one
    kTrailing,    // (field + offset) * value, the field of trailing_bits after the coded number
    kReserved,    // unparseable
    kInvalid,     // a damaged header
  };
  Kind kind;
  uint32_t value;
  uint8_t trailing_bits;
  uint8_t offset;
};

// Builds a table entry for a code that stands for a fixed number; the other two fields are not
// used for this kind.
constexpr HeaderCode Value(uint32_t v) { return {HeaderCode::kValue, v, 0, 0}; }
constexpr HeaderCode kFromStreamInfo = {HeaderCode::kStreamInfo, 0, 0, 0};
constexpr HeaderCode kReservedCode = {HeaderCode::kReserved, 0, 0, 0};

// Block sizes are stored minus one in their trailing field.
constexpr HeaderCode kBlockSizeCodes[16] = {
    kFromStreamInfo,                    // 0
    Value(192),                         // 1
    Value(576),                         // 2
    Value(1152),                        // 3
    Value(2304),                        // 4
    Value(4608),                        // 5
    {HeaderCode::kTrailing, 1, 8, 1},   // 6
    {HeaderCode::kTrailing, 1, 16, 1},  // 7
    Value(256),                         // 8
    Value(512),                         // 9
    Value(1024),                        // 10
    Value(2048),                        // 11
    Value(4096),                        // 12
    Value(8192),                        // 13
    Value(16384),                       // 14
    Value(32768),                       // 15
};

// Trailing sample rates: in kHz (8 bits), in Hz (16 bits) or in tens of Hz (16 bits).
constexpr HeaderCode kSampleRateCodes[16] = {
    kFromStreamInfo,                      // 0
    kReservedCode,                        // 1
    kReservedCode,                        // 2
    kReservedCode,                        // 3
    Value(8000),                          // 4
    Value(16000),                         // 5
    Value(22050),                         // 6
    Value(24000),                         // 7
    Value(32000),                         // 8
    Value(44100),                         // 9
    Value(48000),                         // 10
    Value(96000),                         // 11
    {HeaderCode::kTrailing, 1000, 8, 0},  // 12
    {HeaderCode::kTrailing, 1, 16, 0},    // 13
    {HeaderCode::kTrailing, 10, 16, 0},   // 14
    {HeaderCode::kInvalid, 0, 0, 0},      // 15
};

// Sample sizes in bits.
constexpr HeaderCode kSampleSizeCodes[8] = {
    kFromStreamInfo,  // 0
    Value(8),         // 1
    Value(12),        // 2
    kReservedCode,    // 3
    Value(16),        // 4
    Value(20),        // 5
    Value(24),        // 6
    kReservedCode,    // 7
};

// The value a code gives before the trailing fields are read (0 for a trailing field or a code
// without a value); marks the header unparseable for a reserved code or a missing STREAMINFO.
uint32_t CodeValue(const HeaderCode& code, bool stream_info_usable, uint32_t stream_info_value,
                   bool* unparseable) {
  // Trailing codes fall to the default and give 0 for now; ReadTrailingField replaces it. Reserved
  // codes only set the flag, since the decision waits until the header CRC has been checked.
  switch (code.kind) {
    case HeaderCode::kValue:
      return code.value;
    case HeaderCode::kStreamInfo:
      if (stream_info_usable) return stream_info_value;
      *unparseable = true;
      return 0;
    case HeaderCode::kReserved:
      *unparseable = true;
      return 0;
    default:
      return 0;
  }
}

// Reads a code's trailing field (its bytes go to raw for the header CRC) and stores the value it
// gives; does nothing for other codes.
bool ReadTrailingField(StreamDecoder* decoder, const HeaderCode& code, uint8_t raw[],
                       uint32_t* raw_len, uint32_t* value) {
  if (code.kind != HeaderCode::kTrailing) return true;
  uint32_t x;
  if (!ReadBits(decoder, &x, code.trailing_bits)) return false;
  // The raw bytes are rebuilt high byte first, the order they had in the stream, or the CRC over
  // the header would not match.
  if (code.trailing_bits == 16) raw[(*raw_len)++] = static_cast<uint8_t>(x >> 8);
  // The value stored next is (field + offset) * factor. Block-size code 6 with 0xFF gives 256,
  // sample-rate code 12 with 48 gives 48000, and code 14 with 4410 gives 44100.
  raw[(*raw_len)++] = static_cast<uint8_t>(x);
  *value = (x + code.offset) * code.value;
  return true;
}

// Reads the frame's coded number (a frame number, or a sample number when block sizes vary).
// False when reading stopped; *bad when the coded number is malformed.
bool ReadCodedNumber(StreamDecoder* decoder, bool variable_blocksize, uint8_t raw[],
                     uint32_t* raw_len, uint64_t* coded_number, bool* bad) {
  StreamDecoderPrivate* p = decoder->private_;
  // The coded bytes are added to raw for the header CRC. A value with all bits set is the bit
  // reader's mark for a malformed number, hence the two different widths in the tests.
  if (variable_blocksize) {
    if (!BitBuffer::ReadUtf8UInt64(p->input, coded_number, ReadCallbackProxy, decoder, raw,
                                   raw_len))
      return false;
    *bad = *coded_number == 0xFFFFFFFFFFFFFFFFull;
  } else {
    uint32_t frame_number;
    if (!BitBuffer::ReadUtf8UInt32(p->input, &frame_number, ReadCallbackProxy, decoder, raw,
                                   raw_len))
      return false;
    *bad = frame_number == 0xFFFFFFFFu;
    *coded_number = frame_number;
  }
  return true;
}

// Reads and checks one header and works out the frame's first sample number. It returns true for a
// good header and also for a damaged one, where the state tells them apart; false means that
// reading stopped or the stream cannot be decoded.
bool ReadFrameHeader(StreamDecoder* decoder) {
  StreamDecoderPrivate* p = decoder->private_;
  PlovenFrameHeader& header = p->frame.header;
  // Gathers the header bytes for the CRC: 2 of sync, 2 of codes, the coded number and up to 2 for
  // each trailing field. That leaves 8 of the 16 for the coded number.
  uint8_t raw[16];
  uint32_t raw_len = 2;
  raw[0] = p->header_warmup[0];
  raw[1] = p->header_warmup[1];
  bool unparseable = (raw[1] & 0x03) != 0;  // the two reserved bits after the sync code
  const bool has_si = p->has_stream_info;
  const StreamMetadata::StreamInfo& si = p->stream_info.data.stream_info;
  // Decides whether the coded number counts samples or frames. Without STREAMINFO the stream is
  // taken to have a fixed block size.
  const bool variable_blocksize = has_si && si.min_blocksize != si.max_blocksize;

  uint32_t x;
  for (int i = 0; i < 2; ++i) {
    if (!ReadBits(decoder, &x, 8)) return false;
    if (x == 0xFF) {  // a sync code cannot occur inside a header
      // The byte may be the start of the next frame, so it is handed back to the search and not
      // lost.
      p->lookahead = static_cast<uint8_t>(x);
      p->cached = true;
      return BadHeader(decoder);
    }
    raw[raw_len++] = static_cast<uint8_t>(x);
  }

  // For code bytes 0xC9 and 0x18, block-size code 12 gives 4096, sample-rate code 9 gives 44100,
  // and (0x18 >> 1) & 7 = 4 gives 16 bits.
  const HeaderCode& blocksize_code = kBlockSizeCodes[raw[2] >> 4];
  const HeaderCode& sample_rate_code = kSampleRateCodes[raw[2] & 0x0F];
  const HeaderCode& sample_size_code = kSampleSizeCodes[(raw[3] >> 1) & 0x07];
  const bool trailing_blocksize = blocksize_code.kind == HeaderCode::kTrailing;

  // Varying block sizes are only given in the header itself.
  header.blocksize =
      CodeValue(blocksize_code, has_si && !variable_blocksize, si.min_blocksize, &unparseable);
  // With varying sizes neither a fixed code nor STREAMINFO is accepted; the size must come from a
  // trailing field.
  if (variable_blocksize && !trailing_blocksize) unparseable = true;
  if (sample_rate_code.kind == HeaderCode::kInvalid) return BadHeader(decoder);
  header.sample_rate = CodeValue(sample_rate_code, has_si, si.sample_rate, &unparseable);
  header.channels = (raw[3] >> 4) + 1u;
  header.channel_assignment = PLOVEN__CHANNEL_ASSIGNMENT_INDEPENDENT;
  header.bits_per_sample = CodeValue(sample_size_code, has_si, si.bits_per_sample, &unparseable);
  if (raw[3] & 0x01) return BadHeader(decoder);

  uint64_t coded_number = 0;
  bool bad_number = false;
  if (!ReadCodedNumber(decoder, variable_blocksize, raw, &raw_len, &coded_number, &bad_number))
    return false;
  if (bad_number) {
    // The last byte read broke the coding and may already belong to a sync, so the search looks at
    // it again.
    p->lookahead = raw[raw_len - 1];
    p->cached = true;
    return BadHeader(decoder);
  }
  // The order of these two reads follows the stream: the block size comes before the sample rate.
  if (!ReadTrailingField(decoder, blocksize_code, raw, &raw_len, &header.blocksize)) return false;
  if (!ReadTrailingField(decoder, sample_rate_code, raw, &raw_len, &header.sample_rate))
    return false;

  if (!ReadBits(decoder, &x, PLOVEN__FRAME_HEADER_CRC_LEN)) return false;
  header.crc = static_cast<uint8_t>(x);
  // The sum covers everything gathered in raw, sync bytes included, but not the CRC byte itself.
  if (crc8(raw, raw_len) != x) return BadHeader(decoder);

  // The header is intact: a field it cannot interpret ends decoding.
  if (unparseable) {
    // Waiting until here keeps mere damage from stopping the decoder: a reserved code in a header
    // with a wrong CRC only leads to another sync search.
    decoder->protected_->state = PLOVEN__STREAM_DECODER_UNPARSEABLE_STREAM;
    return false;
  }

  header.number_type = PLOVEN__FRAME_NUMBER_TYPE_SAMPLE_NUMBER;
  if (variable_blocksize) {
    header.number.sample_number = coded_number;
  } else {
    const auto frame_number = static_cast<uint32_t>(coded_number);
    p->last_frame_number = frame_number;
    uint64_t unit;
    // A frame number has to be multiplied by the regular block size, and STREAMINFO is the best
    // source for it.
    if (has_si) {
      unit = si.min_blocksize;
    } else if (trailing_blocksize) {
      // A trailing size may belong to a short last block, so it cannot serve as the regular size.
      // Without an earlier frame to take it from, the position cannot be worked out.
      if (p->last_block_size == 0) {
        decoder->protected_->state = PLOVEN__STREAM_DECODER_UNPARSEABLE_STREAM;
        return false;
      }
      unit = p->last_block_size;
    } else {
      unit = header.blocksize;
    }
    // After frames of 4096, frame 10 with a trailing size of 1000 starts at 10 * 4096 = 40960 and
    // not at 10000. The unit is 64 bits wide, so the product does not wrap at 32 bits.
    header.number.sample_number = unit * frame_number;
    if (!trailing_blocksize) p->last_block_size = header.blocksize;
  }
  return true;
}

// Damaged subframe data: report a lost sync; the frame is dropped.
bool LostSync(StreamDecoder* decoder) {
  // Like BadHeader it returns true, so after each step that can end here the caller must compare
  // the state with READ_FRAME before using any result.
  SendError(decoder, PLOVEN__STREAM_DECODER_ERROR_STATUS_LOST_SYNC);
  decoder->protected_->state = PLOVEN__STREAM_DECODER_SEARCH_FOR_FRAME_SYNC;
  return true;
}

// Fills the channel's residual with blocksize minus predictor_order values, partition by
// partition, and notes the coding parameters for the frame record.
bool ReadResidual(StreamDecoder* decoder, uint32_t channel, uint32_t predictor_order,
                  EntropyCodingMethod* method) {
  StreamDecoderPrivate* p = decoder->private_;
  const uint32_t blocksize = p->frame.header.blocksize;
  uint32_t x;
  if (!ReadBits(decoder, &x, PLOVEN__ENTROPY_CODING_METHOD_TYPE_LEN)) return false;
  if (x != PLOVEN__ENTROPY_CODING_METHOD_PARTITIONED_RICE) {
    // An unknown coding method gives no way to find the end of the residual, so decoding stops.
    decoder->protected_->state = PLOVEN__STREAM_DECODER_UNPARSEABLE_STREAM;
    return false;
  }
  uint32_t order;
  if (!ReadBits(decoder, &order, PLOVEN__ENTROPY_CODING_METHOD_PARTITIONED_RICE_ORDER_LEN))
    return false;
  const uint32_t partitions = 1u << order;
  if (order == 0) {
    if (blocksize < predictor_order) return LostSync(decoder);
  } else {
    // The warm-up samples come out of the first partition; if it were smaller than the order, its
    // count below would wrap to a huge number.
    if ((blocksize >> order) < predictor_order) return LostSync(decoder);
    // The partitions must cover the block exactly, or samples would be left unset.
    if ((blocksize & (partitions - 1)) != 0) return LostSync(decoder);
  }
  EntropyCodingMethodPartitionedRiceContents* contents = &p->partitioned_rice_contents[channel];
  // Asks for order 6 at least, so low orders all request the same size.
  if (!StreamFormat::EntropyCodingMethodPartitionedRiceContentsEnsureSize(contents,
                                                                          order > 6 ? order : 6)) {
    decoder->protected_->state = PLOVEN__STREAM_DECODER_MEMORY_ALLOCATION_ERROR;
    return false;
  }
  method->type = PLOVEN__ENTROPY_CODING_METHOD_PARTITIONED_RICE;
  method->partitioned_rice.order = order;
  method->partitioned_rice.contents = contents;

  int32_t* residual = p->residual[channel];
  uint32_t sample = 0;
  for (uint32_t partition = 0; partition < partitions; ++partition) {
    // For a block of 4096, order 3 and predictor order 2, the first partition holds 510 values and
    // the other seven 512 each, 4094 in all.
    const uint32_t count = order == 0
                               ? blocksize - predictor_order
                               : (blocksize >> order) - (partition == 0 ? predictor_order : 0u);
    uint32_t parameter;
    if (!ReadBits(decoder, &parameter,
                  PLOVEN__ENTROPY_CODING_METHOD_PARTITIONED_RICE_PARAMETER_LEN))
      return false;
    contents->parameters[partition] = parameter;
    // Below the escape value the parameter belongs to Rice codes. At the escape value, a bit width
    // follows and the values are stored plainly with that width.
    if (parameter < PLOVEN__ENTROPY_CODING_METHOD_PARTITIONED_RICE_ESCAPE_PARAMETER) {
      contents->raw_bits[partition] = 0;
      if (!BitBuffer::ReadRiceSignedBlock(p->input, residual + sample, count, parameter,
                                          ReadCallbackProxy, decoder))
        return false;
    } else {
      uint32_t width;
      if (!ReadBits(decoder, &width, PLOVEN__ENTROPY_CODING_METHOD_PARTITIONED_RICE_RAW_LEN))
        return false;
      contents->raw_bits[partition] = width;
      if (!BitBuffer::ReadRawInt32Block(p->input, residual + sample, count, width,
                                        ReadCallbackProxy, decoder))
        return false;
    }
    sample += count;
  }
  return true;
}

// One stored sample stands for the whole block.
bool ReadSubframeConstant(StreamDecoder* decoder, uint32_t channel, uint32_t bps) {
  StreamDecoderPrivate* p = decoder->private_;
  PlovenSubframe& subframe = p->frame.subframes[channel];
  subframe.type = PLOVEN__SUBFRAME_TYPE_CONSTANT;
  int32_t value;
  if (!ReadSigned(decoder, &value, bps)) return false;
  subframe.data.constant.value = value;
  int32_t* out = p->output[channel];
  for (uint32_t i = 0; i < p->frame.header.blocksize; ++i) out[i] = value;
  return true;
}

bool ReadSubframeVerbatim(StreamDecoder* decoder, uint32_t channel, uint32_t bps) {
  StreamDecoderPrivate* p = decoder->private_;
  PlovenSubframe& subframe = p->frame.subframes[channel];
  subframe.type = PLOVEN__SUBFRAME_TYPE_VERBATIM;
  // The raw samples go to the residual buffer because the frame record refers to them there. The
  // output needs its own copy, since ReadSubframe may shift it for wasted bits.
  int32_t* residual = p->residual[channel];
  subframe.data.verbatim.data = residual;
  const uint32_t blocksize = p->frame.header.blocksize;
  if (!BitBuffer::ReadRawInt32Block(p->input, residual, blocksize, bps, ReadCallbackProxy, decoder))
    return false;
  std::memcpy(p->output[channel], residual, sizeof(int32_t) * blocksize);
  return true;
}

// The warm-up samples of a predicted subframe, stored both in the subframe and as the first
// output samples. An order beyond the block leaves no room for them: a lost sync, found before
// anything is stored (true, with the decoder searching for the next frame, as LostSync answers).
bool ReadWarmup(StreamDecoder* decoder, int32_t* warmup, int32_t* out, uint32_t order,
                uint32_t blocksize, uint32_t bps) {
  if (order > blocksize) return LostSync(decoder);
  for (uint32_t i = 0; i < order; ++i) {
    if (!ReadSigned(decoder, &warmup[i], bps)) return false;
    out[i] = warmup[i];
  }
  return true;
}

// Reads the warm-up samples and the residual, then rebuilds the signal. The order is 0 to 4, as
// ReadSubframe selects it.
bool ReadSubframeFixed(StreamDecoder* decoder, uint32_t channel, uint32_t bps, uint32_t order) {
  StreamDecoderPrivate* p = decoder->private_;
  PlovenSubframe& subframe = p->frame.subframes[channel];
  PlovenSubframeFixed& fixed = subframe.data.fixed;
  const uint32_t blocksize = p->frame.header.blocksize;
  subframe.type = PLOVEN__SUBFRAME_TYPE_FIXED;
  fixed.order = order;
  fixed.residual = p->residual[channel];
  int32_t* out = p->output[channel];
  if (!ReadWarmup(decoder, fixed.warmup, out, order, blocksize, bps)) return false;
  if (decoder->protected_->state != PLOVEN__STREAM_DECODER_READ_FRAME) return true;  // lost sync
  if (!ReadResidual(decoder, channel, order, &fixed.entropy_coding_method)) return false;
  // ReadResidual can also return true after damage. Restoring then would run on a residual that is
  // not completely filled.
  if (decoder->protected_->state != PLOVEN__STREAM_DECODER_READ_FRAME) return true;
  // Writing starts after the warm-up samples, which ReadWarmup has put at the front of the output
  // as history for the predictor.
  FixedPredictor::RestoreSignal(p->residual[channel], blocksize - order, order, out + order);
  return true;
}

bool ReadSubframeLpc(StreamDecoder* decoder, uint32_t channel, uint32_t bps, uint32_t order) {
  StreamDecoderPrivate* p = decoder->private_;
  PlovenSubframe& subframe = p->frame.subframes[channel];
  PlovenSubframeLpc& lpc = subframe.data.lpc;
  const uint32_t blocksize = p->frame.header.blocksize;
  subframe.type = PLOVEN__SUBFRAME_TYPE_LPC;
  lpc.order = order;
  lpc.residual = p->residual[channel];
  int32_t* out = p->output[channel];
  if (!ReadWarmup(decoder, lpc.warmup, out, order, blocksize, bps)) return false;
  if (decoder->protected_->state != PLOVEN__STREAM_DECODER_READ_FRAME) return true;  // lost sync
  uint32_t precision;
  if (!ReadBits(decoder, &precision, PLOVEN__SUBFRAME_LPC_QLP_COEFF_PRECISION_LEN)) return false;
  // The stored value is the precision minus one, and 15 is not a valid code, so precisions run
  // from 1 to 15.
  if (precision == 15) return LostSync(decoder);
  lpc.qlp_coeff_precision = precision + 1;
  int32_t shift;
  if (!ReadSigned(decoder, &shift, PLOVEN__SUBFRAME_LPC_QLP_SHIFT_LEN)) return false;
  // The shift divides the prediction; a negative one is damage, not a valid coding.
  if (shift < 0) return LostSync(decoder);
  lpc.quantization_level = shift;
  for (uint32_t i = 0; i < order; ++i) {
    if (!ReadSigned(decoder, &lpc.qlp_coeff[i], lpc.qlp_coeff_precision)) return false;
  }
  if (!ReadResidual(decoder, channel, order, &lpc.entropy_coding_method)) return false;
  if (decoder->protected_->state != PLOVEN__STREAM_DECODER_READ_FRAME) return true;
  LpcRestoreFunction restore;
  // bps is already reduced by the wasted bits here. If the prediction sum might exceed 32 bits,
  // the wide routine has to be used, or large samples would come out wrong.
  if (Lpc::FitsIn32Bits(bps, lpc.qlp_coeff_precision, order)) {
    if (bps <= 16 && lpc.qlp_coeff_precision <= 16) {
      restore =
          order <= 8 ? p->local_lpc_restore_signal_16bit_order8 : p->local_lpc_restore_signal_16bit;
    } else {
      restore = p->local_lpc_restore_signal;
    }
  } else {
    restore = p->local_lpc_restore_signal_64bit;
  }
  // The shift was checked to be non-negative above. The history before out + order consists of the
  // warm-up samples.
  restore(p->residual[channel], blocksize - order, lpc.qlp_coeff, order, shift, out + order);
  return true;
}

// Reads the subframe's leading byte, passes the work to the reader for its type, and undoes the
// wasted-bits shift at the end.
bool ReadSubframe(StreamDecoder* decoder, uint32_t channel, uint32_t bps) {
  StreamDecoderPrivate* p = decoder->private_;
  PlovenSubframe& subframe = p->frame.subframes[channel];
  uint32_t x;
  if (!ReadBits(decoder, &x, 8)) return false;
  const bool wasted_flag = (x & 1u) != 0;
  // The low bit is only the wasted-bits flag. It is masked off but not shifted out, so the type
  // values below are even numbers.
  const uint32_t type = x & 0xFEu;
  subframe.wasted_bits = 0;
  if (wasted_flag) {
    uint32_t u;
    if (!BitBuffer::ReadUnaryUnsigned(p->input, &u, ReadCallbackProxy, decoder)) return false;
    // At least one bit of the sample must remain.
    if (uint64_t{u} + 1u >= bps) return LostSync(decoder);
    subframe.wasted_bits = u + 1;
    bps -= subframe.wasted_bits;
  }
  // The first bit must be 0, which leaves type values up to 126 for the tests below.
  if (type & 0x80u) return LostSync(decoder);

  bool ok;
  if (type == 0) {
    ok = ReadSubframeConstant(decoder, channel, bps);
  } else if (type == 2) {
    ok = ReadSubframeVerbatim(decoder, channel, bps);
  } else if (type >= 16 && type <= 24) {
    // Types 16, 18, 20, 22 and 24 give orders 0 to 4.
    ok = ReadSubframeFixed(decoder, channel, bps, (type >> 1) & 7u);
  } else if (type >= 64) {
    // Type 64 gives order 1 and type 126 gives order 32.
    ok = ReadSubframeLpc(decoder, channel, bps, ((type >> 1) & 31u) + 1);
  } else {
    // The remaining type values are reserved. The length of such a subframe is unknown, so
    // decoding cannot continue behind it.
    decoder->protected_->state = PLOVEN__STREAM_DECODER_UNPARSEABLE_STREAM;
    return false;
  }
  if (!ok) return false;
  // Skipped after a lost sync, since the output is then not completely filled. The shift goes
  // through an unsigned type because negative samples are shifted too.
  if (subframe.wasted_bits > 0 && decoder->protected_->state == PLOVEN__STREAM_DECODER_READ_FRAME) {
    int32_t* out = p->output[channel];
    const uint32_t k = subframe.wasted_bits;
    for (uint32_t i = 0; i < p->frame.header.blocksize; ++i)
      out[i] = static_cast<int32_t>(static_cast<uint32_t>(out[i]) << k);
  }
  return true;
}

// Decodes one whole frame and delivers it. A frame dropped for damage also returns true but leaves
// got_a_frame false, so Process goes on to the next one.
bool ReadFrame(StreamDecoder* decoder, bool* got_a_frame) {
  StreamDecoderPrivate* p = decoder->private_;
  *got_a_frame = false;
  // The sync bytes were read before the checksum was reset, so they are fed in by hand as its
  // seed.
  uint16_t seed = Crc16Update(0, p->header_warmup[0]);
  seed = Crc16Update(seed, p->header_warmup[1]);
  BitBuffer::ResetReadCrc16(p->input, seed);

  if (!ReadFrameHeader(decoder)) return false;
  if (decoder->protected_->state == PLOVEN__STREAM_DECODER_SEARCH_FOR_FRAME_SYNC) return true;
  const PlovenFrameHeader& header = p->frame.header;
  // Has to come before the subframes, which write blocksize samples to each channel without
  // checking the room.
  if (!AllocateOutput(decoder, header.blocksize, header.channels)) return false;
  for (uint32_t channel = 0; channel < header.channels; ++channel) {
    if (!ReadSubframe(decoder, channel, header.bits_per_sample)) return false;
    // One damaged channel drops the frame, as the start of the next channel cannot be found any
    // more.
    if (decoder->protected_->state != PLOVEN__STREAM_DECODER_READ_FRAME) {
      decoder->protected_->state = PLOVEN__STREAM_DECODER_SEARCH_FOR_FRAME_SYNC;
      return true;
    }
  }

  // Zero padding to the byte boundary.
  if (!BitBuffer::IsConsumedByteAligned(p->input)) {
    uint32_t pad;
    if (!ReadBits(decoder, &pad, BitBuffer::BitsLeftForByteAlignment(p->input))) return false;
    if (pad != 0) {
      SendError(decoder, PLOVEN__STREAM_DECODER_ERROR_STATUS_LOST_SYNC);
      decoder->protected_->state = PLOVEN__STREAM_DECODER_SEARCH_FOR_FRAME_SYNC;
    }
  }
  // Taken before the footer is read, because reading it would add the stored CRC to the computed
  // one.
  const uint16_t frame_crc = BitBuffer::GetReadCrc16(p->input);
  uint32_t footer;
  if (!ReadBits(decoder, &footer, PLOVEN__FRAME_FOOTER_CRC_LEN)) return false;
  p->frame.footer.crc = static_cast<uint16_t>(footer);
  if (footer != frame_crc) {
    // The frame is still delivered, but as silence, so the client's timeline keeps its length.
    SendError(decoder, PLOVEN__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH);
    for (uint32_t channel = 0; channel < header.channels; ++channel)
      std::memset(p->output[channel], 0, sizeof(int32_t) * header.blocksize);
  }

  StreamDecoderPublic* pub = decoder->protected_;
  pub->channels = header.channels;
  pub->channel_assignment = header.channel_assignment;
  pub->bits_per_sample = header.bits_per_sample;
  pub->sample_rate = header.sample_rate;
  pub->blocksize = header.blocksize;
  // Set from the frame's own position, so skipped frames do not upset the end test in FrameSync: a
  // frame of 4096 at sample 8192 gives 12288.
  p->samples_decoded = header.number.sample_number + header.blocksize;

  // These point straight into the decoder's buffers, which the next frame overwrites, so a client
  // that needs the samples longer must copy them.
  const int32_t* buffers[PLOVEN__MAX_CHANNELS];
  for (uint32_t channel = 0; channel < header.channels; ++channel)
    buffers[channel] = p->output[channel];
  if (p->write_callback(decoder, &p->frame, buffers, p->client_data) !=
      PLOVEN__STREAM_DECODER_WRITE_STATUS_CONTINUE)
    return false;
  *got_a_frame = true;
  decoder->protected_->state = PLOVEN__STREAM_DECODER_SEARCH_FOR_FRAME_SYNC;
  return true;
}

}  // namespace

// --- Life cycle ------------------------------------------------------------------------------

StreamDecoder* StreamDecoder::New() {
  auto* decoder = new (std::nothrow) StreamDecoder{nullptr, nullptr};
  if (decoder == nullptr) return nullptr;
  decoder->protected_ = new (std::nothrow) StreamDecoderPublic{};
  decoder->private_ = new (std::nothrow) StreamDecoderPrivate{};
  BitBuffer* input = BitBuffer::New();
  // The bit reader is held in a local until all parts exist, because there may be no private
  // struct to store it in.
  if (decoder->protected_ == nullptr || decoder->private_ == nullptr || input == nullptr) {
    BitBuffer::Delete(input);
    delete decoder->private_;
    delete decoder->protected_;
    delete decoder;
    return nullptr;
  }
  StreamDecoderPrivate* p = decoder->private_;
  p->input = input;
  // Set once here: ReadSeekTable fills in the other fields of the record but not its type.
  p->seek_table.type = PLOVEN__METADATA_TYPE_SEEKTABLE;
  for (uint32_t c = 0; c < PLOVEN__MAX_CHANNELS; ++c)
    StreamFormat::EntropyCodingMethodPartitionedRiceContentsInit(&p->partitioned_rice_contents[c]);
  SetDefaults(decoder);
  decoder->protected_->state = PLOVEN__STREAM_DECODER_UNINITIALIZED;
  return decoder;
}

void StreamDecoder::Delete(StreamDecoder* decoder) {
  if (decoder == nullptr) return;
  // Releases the buffers and the seek table of a running decoder. It returns at once for one that
  // was not initialised, so the parts made in New are released below in either case.
  Finish(decoder);
  StreamDecoderPrivate* p = decoder->private_;
  for (uint32_t c = 0; c < PLOVEN__MAX_CHANNELS; ++c)
    StreamFormat::EntropyCodingMethodPartitionedRiceContentsClear(&p->partitioned_rice_contents[c]);
  BitBuffer::Delete(p->input);
  delete p;
  delete decoder->protected_;
  delete decoder;
}

// Like the other setters, it works only before Init, so callbacks cannot change while a stream is
// being decoded.
bool StreamDecoder::SetReadCallback(StreamDecoder* decoder, StreamDecoderReadCallback value) {
  if (decoder->protected_->state != PLOVEN__STREAM_DECODER_UNINITIALIZED) return false;
  decoder->private_->read_callback = value;
  return true;
}

bool StreamDecoder::SetWriteCallback(StreamDecoder* decoder, StreamDecoderWriteCallback value) {
  if (decoder->protected_->state != PLOVEN__STREAM_DECODER_UNINITIALIZED) return false;
  decoder->private_->write_callback = value;
  return true;
}

bool StreamDecoder::SetMetadataCallback(StreamDecoder* decoder,
                                        StreamDecoderMetadataCallback value) {
  if (decoder->protected_->state != PLOVEN__STREAM_DECODER_UNINITIALIZED) return false;
  decoder->private_->metadata_callback = value;
  return true;
}

bool StreamDecoder::SetErrorReportCallback(StreamDecoder* decoder,
                                           StreamDecoderErrorCallback value) {
  if (decoder->protected_->state != PLOVEN__STREAM_DECODER_UNINITIALIZED) return false;
  decoder->private_->error_callback = value;
  return true;
}

bool StreamDecoder::SetClientData(StreamDecoder* decoder, void* value) {
  if (decoder->protected_->state != PLOVEN__STREAM_DECODER_UNINITIALIZED) return false;
  decoder->private_->client_data = value;
  return true;
}

bool StreamDecoder::SetMetadataRespond(StreamDecoder* decoder, uint32_t type) {
  // Types above 126 are refused, which also keeps the index inside the filter array.
  if (type >= 127 || decoder->protected_->state != PLOVEN__STREAM_DECODER_UNINITIALIZED)
    return false;
  decoder->private_->metadata_filter[type] = true;
  return true;
}

// Checks the callbacks, prepares the bit reader and starts the metadata search. After a failure
// the state is an error, and Finish must run before the setters or Init work again.
StreamDecoderState StreamDecoder::Init(StreamDecoder* decoder) {
  StreamDecoderPrivate* p = decoder->private_;
  if (decoder->protected_->state != PLOVEN__STREAM_DECODER_UNINITIALIZED)
    return decoder->protected_->state = PLOVEN__STREAM_DECODER_ALREADY_INITIALIZED;
  // All four are required, since the decoding code calls them without testing for null.
  if (p->read_callback == nullptr || p->write_callback == nullptr ||
      p->metadata_callback == nullptr || p->error_callback == nullptr)
    return decoder->protected_->state = PLOVEN__STREAM_DECODER_INVALID_CALLBACK;
  if (!BitBuffer::Init(p->input))
    return decoder->protected_->state = PLOVEN__STREAM_DECODER_MEMORY_ALLOCATION_ERROR;
  p->last_frame_number = 0;
  p->last_block_size = 0;
  p->samples_decoded = 0;
  // A decoder may be used again after Finish, so nothing about the previous stream's metadata may
  // carry over.
  p->has_stream_info = false;
  p->has_seek_table = false;
  p->cached = false;
  // Only the portable restore routines exist; the processor record is kept for reference.
  cpu_info(&p->cpuinfo);
  // Three of the four slots get the same routine, so at present the choice in ReadSubframeLpc only
  // matters between the 32-bit and the wide one.
  p->local_lpc_restore_signal = Lpc::RestoreSignal;
  p->local_lpc_restore_signal_64bit = Lpc::RestoreSignalWide;
  p->local_lpc_restore_signal_16bit = Lpc::RestoreSignal;
  p->local_lpc_restore_signal_16bit_order8 = Lpc::RestoreSignal;
  // Comes last because it clears the bit reader, which must be initialised by then, and sets the
  // starting state that is returned.
  if (!Reset(decoder))
    return decoder->protected_->state = PLOVEN__STREAM_DECODER_MEMORY_ALLOCATION_ERROR;
  return decoder->protected_->state;
}

// Releases what decoding allocated but keeps the object and its bit reader for another Init.
void StreamDecoder::Finish(StreamDecoder* decoder) {
  if (decoder->protected_->state == PLOVEN__STREAM_DECODER_UNINITIALIZED) return;
  StreamDecoderPrivate* p = decoder->private_;
  MetadataObject::DeleteContents(&p->seek_table);
  p->has_seek_table = false;
  BitBuffer::Free(p->input);
  FreeChannelBuffers(p);
  for (uint32_t c = 0; c < PLOVEN__MAX_CHANNELS; ++c)
    StreamFormat::EntropyCodingMethodPartitionedRiceContentsClear(&p->partitioned_rice_contents[c]);
  // Callbacks, client data and the metadata filter go back to their defaults, so a client must set
  // them again before the next Init.
  SetDefaults(decoder);
  decoder->protected_->state = PLOVEN__STREAM_DECODER_UNINITIALIZED;
}

StreamDecoderState StreamDecoder::GetState(const StreamDecoder* decoder) {
  return decoder->protected_->state;
}

const char* StreamDecoder::GetStateString(const StreamDecoder* decoder) {
  return StreamDecoderStateString[decoder->protected_->state];
}

uint32_t StreamDecoder::GetChannels(const StreamDecoder* decoder) {
  return decoder->protected_->channels;
}
ChannelAssignment StreamDecoder::GetChannelAssignment(const StreamDecoder* decoder) {
  return decoder->protected_->channel_assignment;
}
uint32_t StreamDecoder::GetBitsPerSample(const StreamDecoder* decoder) {
  return decoder->protected_->bits_per_sample;
}
uint32_t StreamDecoder::GetSampleRate(const StreamDecoder* decoder) {
  return decoder->protected_->sample_rate;
}
uint32_t StreamDecoder::GetBlocksize(const StreamDecoder* decoder) {
  return decoder->protected_->blocksize;
}

// Drops buffered input and resumes at the next frame sync, as needed after the input has been
// repositioned. STREAMINFO and samples_decoded are kept.
bool StreamDecoder::Flush(StreamDecoder* decoder) {
  StreamDecoderPrivate* p = decoder->private_;
  if (!BitBuffer::Clear(p->input)) {
    decoder->protected_->state = PLOVEN__STREAM_DECODER_MEMORY_ALLOCATION_ERROR;
    return false;
  }
  p->cached = false;  // the look-ahead byte belongs to the input just dropped
  p->last_frame_number = 0;
  // The frames that follow may come from elsewhere in the stream, so an earlier block size is no
  // longer used for numbering.
  p->last_block_size = 0;
  decoder->protected_->state = PLOVEN__STREAM_DECODER_SEARCH_FOR_FRAME_SYNC;
  return true;
}

// Flush sets the state to the frame search, so the metadata state has to be set after it.
// STREAMINFO already read stays in force until another one replaces it.
bool StreamDecoder::Reset(StreamDecoder* decoder) {
  if (!Flush(decoder)) return false;
  decoder->protected_->state = PLOVEN__STREAM_DECODER_SEARCH_FOR_METADATA;
  decoder->private_->samples_decoded = 0;
  return true;
}

// The look-ahead byte has left the bit reader but has not been used: 10 bytes in the reader and
// one kept back make 11.
uint32_t StreamDecoder::GetInputBytesUnconsumed(const StreamDecoder* decoder) {
  return BitBuffer::GetInputBytesUnconsumed(decoder->private_->input) +
         (decoder->private_->cached ? 1u : 0u);
}

// Keeps an old position from making FrameSync report the end of the stream; the next decoded frame
// sets the position again.
void StreamDecoder::ForgetSamplesDecoded(StreamDecoder* decoder) {
  decoder->private_->samples_decoded = 0;
}

// Sets the state without any check, so the caller must make sure that the buffers and input fit
// the new state.
void StreamDecoder::SetState(StreamDecoder* decoder, StreamDecoderState state) {
  decoder->protected_->state = state;
}

// --- Process loops ---------------------------------------------------------------------------

namespace {

// How far one call of the process loop goes.
enum class ProcessGoal {
  kOneUnit,        // one metadata block or one frame
  kEndOfMetadata,  // up to the first frame
  kEndOfStream,    // until the stream ends
};

// The decoder's state machine, run until the goal is reached. False on a fatal error or in a
// state that cannot process; the end of the stream and an abort are not failures.
bool Process(StreamDecoder* decoder, ProcessGoal goal) {
  // Each pass handles the current state once; the functions called choose the next state, and the
  // loop ends at the goal, at the end of the stream or on failure.
  for (;;) {
    switch (decoder->protected_->state) {
      case PLOVEN__STREAM_DECODER_SEARCH_FOR_METADATA:
        if (!FindMetadata(decoder)) return false;
        break;
      case PLOVEN__STREAM_DECODER_READ_METADATA:
        if (!ReadMetadata(decoder)) return false;
        // Returns after any block, including one the filter kept from the client.
        if (goal == ProcessGoal::kOneUnit) return true;
        break;
      case PLOVEN__STREAM_DECODER_SEARCH_FOR_FRAME_SYNC:
        // Stops before any frame byte is searched for, so a call made after the metadata is done
        // returns at once.
        if (goal == ProcessGoal::kEndOfMetadata) return true;
        // FrameSync fails only when a read does, and the read callback's answer is then already in
        // the state, so this is not treated as an error.
        if (!FrameSync(decoder)) return true;
        break;
      case PLOVEN__STREAM_DECODER_READ_FRAME: {
        // Reached when FindMetadata met a frame sync and no marker. The two sync bytes stay in the
        // private struct for the next call.
        if (goal == ProcessGoal::kEndOfMetadata) return true;
        bool got_a_frame;
        if (!ReadFrame(decoder, &got_a_frame)) return false;
        // A dropped frame does not count as the unit; the loop goes on until a frame has been
        // delivered or decoding ends.
        if (goal == ProcessGoal::kOneUnit && got_a_frame) return true;
        break;
      }
      case PLOVEN__STREAM_DECODER_END_OF_STREAM:
      case PLOVEN__STREAM_DECODER_ABORTED:
        return true;
      // Covers a decoder that is not initialised as well as the error states, none of which the
      // loop can leave by itself.
      default:
        return false;
    }
  }
}

}  // namespace

bool StreamDecoder::ProcessSingle(StreamDecoder* decoder) {
  return Process(decoder, ProcessGoal::kOneUnit);
}

bool StreamDecoder::ProcessUntilEndOfMetadata(StreamDecoder* decoder) {
  return Process(decoder, ProcessGoal::kEndOfMetadata);
}

bool StreamDecoder::ProcessUntilEndOfStream(StreamDecoder* decoder) {
  return Process(decoder, ProcessGoal::kEndOfStream);
}

}  // namespace ploven::codec
