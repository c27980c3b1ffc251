// The seekable stream encoder: fills the seek-table template while frames go by and rewrites
// STREAMINFO and the seek table at the end.
#include "installer/ploven/codec/seekable_stream_encoder.h"

#include <new>

namespace ploven::codec {

// Wraps a stream encoder so that values known only at the end can be patched into output already
// written. Init hooks WriteCallback and MetadataCallback into the inner encoder. The first asks
// the tell callback where each emitted chunk lands and records block positions and seek points in
// the shared private struct before passing the bytes on. The second uses those positions at the
// end to seek back and overwrite fixed byte ranges. Callbacks and metadata must be set before
// Init, and set again after Finish. The state serves as the index into the name table below.
const char* const SeekableStreamEncoderStateString[11] = {
    "PLOVEN__SEEKABLE_STREAM_ENCODER_OK",
    "PLOVEN__SEEKABLE_STREAM_ENCODER_STREAM_ENCODER_ERROR",
    "PLOVEN__SEEKABLE_STREAM_ENCODER_MEMORY_ALLOCATION_ERROR",
    "PLOVEN__SEEKABLE_STREAM_ENCODER_WRITE_ERROR",
    "PLOVEN__SEEKABLE_STREAM_ENCODER_READ_ERROR",
    "PLOVEN__SEEKABLE_STREAM_ENCODER_SEEK_ERROR",
    "PLOVEN__SEEKABLE_STREAM_ENCODER_TELL_ERROR",
    "PLOVEN__SEEKABLE_STREAM_ENCODER_ALREADY_INITIALIZED",
    "PLOVEN__SEEKABLE_STREAM_ENCODER_INVALID_CALLBACK",
    "PLOVEN__SEEKABLE_STREAM_ENCODER_INVALID_SEEKTABLE",
    "PLOVEN__SEEKABLE_STREAM_ENCODER_UNINITIALIZED",
};

const char* const SeekableStreamEncoderSeekStatusString[2] = {
    "PLOVEN__SEEKABLE_STREAM_ENCODER_SEEK_STATUS_OK",
    "PLOVEN__SEEKABLE_STREAM_ENCODER_SEEK_STATUS_ERROR",
};

const char* const SeekableStreamEncoderTellStatusString[2] = {
    "PLOVEN__SEEKABLE_STREAM_ENCODER_TELL_STATUS_OK",
    "PLOVEN__SEEKABLE_STREAM_ENCODER_TELL_STATUS_ERROR",
};

// Shared by the public calls and the two callbacks. The three offsets are absolute output
// positions in which 0 stands for "not known yet"; Init clears them and the counters at each
// start.
struct SeekableStreamEncoderPrivate {
  // Owned by this struct: created in New, reused across Init and Finish cycles, and released in
  // Delete.
  StreamEncoder* stream_encoder = nullptr;
  SeekableStreamEncoderSeekCallback seek_callback = nullptr;
  SeekableStreamEncoderTellCallback tell_callback = nullptr;
  SeekableStreamEncoderWriteCallback write_callback = nullptr;
  void* client_data = nullptr;
  // Points into a metadata block of the caller and is not owned. WriteCallback and
  // MetadataCallback change its points in place, so the block must stay alive until Finish has
  // returned.
  StreamMetadata::SeekTable* seek_table = nullptr;
  // Index of the first template point that no frame has reached yet. Points below it are settled,
  // so the search in each frame resumes here and not at 0.
  uint32_t first_seekpoint_to_check = 0;
  // Samples in the frames the client has accepted, which is also the number of the next frame's
  // first sample.
  uint64_t samples_written = 0;
  uint64_t streaminfo_offset = 0;
  uint64_t seektable_offset = 0;
  // Stays 0 until Init has let the inner encoder write its header; seek-point offsets are counted
  // from here.
  uint64_t audio_offset = 0;
};

namespace {

// Error states count as initialised too, so after a failed Init the setters keep refusing until
// Finish has run.
bool IsInitialised(const SeekableStreamEncoder* encoder) {
  return encoder->protected_->state != PLOVEN__SEEKABLE_STREAM_ENCODER_UNINITIALIZED;
}

// Offsets and counters are left alone because Init resets them. Dropping the seek table matters
// most: it refers to caller memory that may be gone by the next use.
void SetDefaults(SeekableStreamEncoder* encoder) {
  SeekableStreamEncoderPrivate* q = encoder->private_;
  q->seek_callback = nullptr;
  q->tell_callback = nullptr;
  q->write_callback = nullptr;
  q->client_data = nullptr;
  q->seek_table = nullptr;
}

// Sits between the inner encoder and the client. It looks up the position, notes what the chunk
// is, and only then forwards the bytes. Any status other than OK goes back to the inner encoder,
// with the cause left in this layer's state.
StreamEncoderWriteStatus WriteCallback(const StreamEncoder*, const uint8_t buffer[], size_t bytes,
                                       uint32_t samples, uint32_t current_frame,
                                       void* client_data) {
  auto* encoder = static_cast<SeekableStreamEncoder*>(client_data);
  SeekableStreamEncoderPrivate* q = encoder->private_;
  uint64_t position = 0;
  // The position has to be taken before the client writes; afterwards it would be the end of the
  // chunk and not its start.
  if (q->tell_callback(encoder, &position, q->client_data) !=
      PLOVEN__SEEKABLE_STREAM_ENCODER_TELL_STATUS_OK) {
    encoder->protected_->state = PLOVEN__SEEKABLE_STREAM_ENCODER_TELL_ERROR;
    return PLOVEN__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
  }

  // The marker and the metadata blocks carry no samples; a block's first byte holds its type.
  if (samples == 0 && bytes > 0) {
    // The top bit of the byte is masked off because it is no part of the type: 0x83 and 0x03 both
    // give type 3.
    const uint32_t type = buffer[0] & 0x7Fu;
    // A later STREAMINFO chunk would move its offset, but only the first SEEKTABLE is noted, which
    // matches SetMetadata keeping the first table of the list.
    if (type == PLOVEN__METADATA_TYPE_STREAMINFO)
      q->streaminfo_offset = position;
    else if (type == PLOVEN__METADATA_TYPE_SEEKTABLE && q->seektable_offset == 0)
      q->seektable_offset = position;
  }

  // Every template point that falls inside this frame takes the frame's first sample and offset.
  StreamMetadata::SeekTable* table = q->seek_table;
  // While Init is still writing the header audio_offset is 0, so no point can be filled before the
  // base for its offset is known.
  if (table != nullptr && q->audio_offset > 0 && table->num_points > 0 && samples > 0) {
    const uint64_t first = q->samples_written;
    // With 4096 samples written and a frame of 4096, the frame spans 4096 to 8191. A point asking
    // for 5000 becomes 4096, and a point at 9000 ends the loop and waits for a later frame.
    const uint64_t last = first + samples - 1;
    for (uint32_t i = q->first_seekpoint_to_check; i < table->num_points; ++i) {
      StreamMetadata::SeekPoint& point = table->points[i];
      // Stopping at the first point beyond the frame relies on the points being in ascending
      // order.
      if (point.sample_number > last) break;
      if (point.sample_number >= first) {
        point.sample_number = first;
        // Offsets are relative to the first frame, so a point in that frame gets 0 whatever the
        // size of the metadata before it.
        point.stream_offset = position - q->audio_offset;
        point.frame_samples = samples;
      }
      // Points that lie before the frame are stepped over as well, unchanged, so they are not
      // examined again.
      ++q->first_seekpoint_to_check;
    }
  }

  const StreamEncoderWriteStatus status =
      q->write_callback(encoder, buffer, bytes, samples, current_frame, q->client_data);
  if (status != PLOVEN__STREAM_ENCODER_WRITE_STATUS_OK) {
    encoder->protected_->state = PLOVEN__SEEKABLE_STREAM_ENCODER_WRITE_ERROR;
    return status;
  }
  // Counted only after the client took the frame, since the next frame's first sample number is
  // read from this total.
  q->samples_written += samples;
  return PLOVEN__STREAM_ENCODER_WRITE_STATUS_OK;
}

// Seeks to the offset and writes the bytes through the client; false (with the state set) on
// failure.
bool Rewrite(SeekableStreamEncoder* encoder, uint64_t offset, const uint8_t* bytes, size_t count) {
  SeekableStreamEncoderPrivate* q = encoder->private_;
  if (q->seek_callback(encoder, offset, q->client_data) !=
      PLOVEN__SEEKABLE_STREAM_ENCODER_SEEK_STATUS_OK) {
    encoder->protected_->state = PLOVEN__SEEKABLE_STREAM_ENCODER_SEEK_ERROR;
    return false;
  }
  // The client is called directly and not through WriteCallback, so patched bytes move neither the
  // recorded offsets nor the sample count. Zero samples are passed because this is no frame.
  if (q->write_callback(encoder, bytes, count, 0, 0, q->client_data) !=
      PLOVEN__STREAM_ENCODER_WRITE_STATUS_OK) {
    encoder->protected_->state = PLOVEN__SEEKABLE_STREAM_ENCODER_WRITE_ERROR;
    return false;
  }
  return true;
}

// Writes the lowest `bytes` bytes of the value, highest first: 0x1234 in 3 bytes gives 00 12 34.
// Higher bytes are dropped.
void PutBigEndian(uint8_t* out, uint64_t value, unsigned bytes) {
  for (unsigned i = 0; i < bytes; ++i)
    out[i] = static_cast<uint8_t>(value >> (8 * (bytes - 1 - i)));
}

// The stream encoder's final STREAMINFO: digest, total samples and frame sizes go back into the
// stream's STREAMINFO, and the filled seek table over its template.
void MetadataCallback(const StreamEncoder*, const StreamMetadata* metadata, void* client_data) {
  auto* encoder = static_cast<SeekableStreamEncoder*>(client_data);
  SeekableStreamEncoderPrivate* q = encoder->private_;
  const auto& si = metadata->data.stream_info;
  // This is the position of the chunk whose first byte holds the block type, so the offsets added
  // below count from the block header and not from its body.
  const uint64_t base = q->streaminfo_offset;

  // The digest fills bytes 22 to 37. A failed Rewrite has already set the state, so each step just
  // stops and leaves the remaining patches undone.
  if (!Rewrite(encoder, base + 22, si.md5sum, 16)) return;

  // Sized for the largest use, one seek point of 8 + 8 + 2 bytes.
  uint8_t b[18];
  // Byte 17 holds the low four bits of the sample size minus one above the top four bits of the
  // 36-bit total. For 16-bit audio and 2^32 + 5 samples it is 0xF0 | 0x01 = 0xF1, followed by 00
  // 00 00 05. The higher bit of the sample size lies in the byte before and is not rewritten.
  b[0] = static_cast<uint8_t>(((si.bits_per_sample - 1) << 4) & 0xFFu) |
         static_cast<uint8_t>((si.total_samples >> 32) & 0x0Fu);
  PutBigEndian(b + 1, si.total_samples & 0xFFFFFFFFu, 4);
  if (!Rewrite(encoder, base + 17, b, 5)) return;

  // Two 3-byte values side by side, at bytes 8 to 10 and 11 to 13.
  PutBigEndian(b, si.min_framesize, 3);
  PutBigEndian(b + 3, si.max_framesize, 3);
  if (!Rewrite(encoder, base + 8, b, 6)) return;

  StreamMetadata::SeekTable* table = q->seek_table;
  if (table != nullptr && table->num_points > 0 && q->seektable_offset > 0) {
    // Several template points may have fallen into one frame and now hold equal values, so the
    // table is sorted again before it is written.
    StreamFormat::SeekTableSort(table);
    // One seek is enough, because the points then follow each other as consecutive 18-byte writes.
    if (q->seek_callback(encoder, q->seektable_offset + PLOVEN__STREAM_METADATA_HEADER_LENGTH,
                         q->client_data) != PLOVEN__SEEKABLE_STREAM_ENCODER_SEEK_STATUS_OK) {
      encoder->protected_->state = PLOVEN__SEEKABLE_STREAM_ENCODER_SEEK_ERROR;
      return;
    }
    for (uint32_t i = 0; i < table->num_points; ++i) {
      const StreamMetadata::SeekPoint& point = table->points[i];
      PutBigEndian(b, point.sample_number, 8);
      PutBigEndian(b + 8, point.stream_offset, 8);
      PutBigEndian(b + 16, point.frame_samples, 2);
      if (q->write_callback(encoder, b, 18, 0, 0, q->client_data) !=
          PLOVEN__STREAM_ENCODER_WRITE_STATUS_OK) {
        encoder->protected_->state = PLOVEN__SEEKABLE_STREAM_ENCODER_WRITE_ERROR;
        return;
      }
    }
  }
}

}  // namespace

// Returns null unless all the parts could be allocated. A new encoder starts UNINITIALIZED, with
// no callbacks set.
SeekableStreamEncoder* SeekableStreamEncoder::New() {
  auto* encoder = new (std::nothrow) SeekableStreamEncoder();
  if (encoder == nullptr) return nullptr;
  encoder->protected_ = new (std::nothrow) SeekableStreamEncoderPublic();
  encoder->private_ = new (std::nothrow) SeekableStreamEncoderPrivate();
  if (encoder->protected_ != nullptr && encoder->private_ != nullptr)
    encoder->private_->stream_encoder = StreamEncoder::New();
  if (encoder->protected_ == nullptr || encoder->private_ == nullptr ||
      encoder->private_->stream_encoder == nullptr) {
    // Deleting null is harmless, so one cleanup serves each partial failure. The inner encoder is
    // null whenever this branch is taken and needs no release.
    delete encoder->protected_;
    delete encoder->private_;
    delete encoder;
    return nullptr;
  }
  SetDefaults(encoder);
  encoder->protected_->state = PLOVEN__SEEKABLE_STREAM_ENCODER_UNINITIALIZED;
  return encoder;
}

// Finish has to come first: it may still emit data through the callbacks, which need both structs
// and the inner encoder alive.
void SeekableStreamEncoder::Delete(SeekableStreamEncoder* encoder) {
  if (encoder == nullptr) return;
  Finish(encoder);
  StreamEncoder::Delete(encoder->private_->stream_encoder);
  delete encoder->private_;
  delete encoder->protected_;
  delete encoder;
}

// Checks the callbacks and the template, resets the counters, starts the inner encoder and then
// measures where the audio begins. A failure leaves an error state that only Finish clears.
SeekableStreamEncoderState SeekableStreamEncoder::Init(SeekableStreamEncoder* encoder) {
  SeekableStreamEncoderPublic* p = encoder->protected_;
  SeekableStreamEncoderPrivate* q = encoder->private_;
  // The state is overwritten here, so a second Init on a running encoder makes Process refuse from
  // then on.
  if (IsInitialised(encoder)) return p->state = PLOVEN__SEEKABLE_STREAM_ENCODER_ALREADY_INITIALIZED;
  p->state = PLOVEN__SEEKABLE_STREAM_ENCODER_OK;
  if (q->seek_callback == nullptr || q->tell_callback == nullptr || q->write_callback == nullptr)
    return p->state = PLOVEN__SEEKABLE_STREAM_ENCODER_INVALID_CALLBACK;
  if (q->seek_table != nullptr && !StreamFormat::SeekTableIsLegal(q->seek_table))
    return p->state = PLOVEN__SEEKABLE_STREAM_ENCODER_INVALID_SEEKTABLE;

  q->first_seekpoint_to_check = 0;
  q->samples_written = 0;
  q->streaminfo_offset = q->seektable_offset = q->audio_offset = 0;

  // The hooks must be in place before the inner Init, which already writes the header through
  // WriteCallback. The client data is this wrapper, which both callbacks cast back.
  StreamEncoder::SetWriteCallback(q->stream_encoder, WriteCallback);
  StreamEncoder::SetMetadataCallback(q->stream_encoder, MetadataCallback);
  StreamEncoder::SetClientData(q->stream_encoder, encoder);
  if (StreamEncoder::Init(q->stream_encoder) != PLOVEN__STREAM_ENCODER_OK)
    return p->state = PLOVEN__SEEKABLE_STREAM_ENCODER_STREAM_ENCODER_ERROR;

  // Everything before the first frame has been written: that is where the audio starts.
  if (q->tell_callback(encoder, &q->audio_offset, q->client_data) !=
      PLOVEN__SEEKABLE_STREAM_ENCODER_TELL_STATUS_OK)
    return p->state = PLOVEN__SEEKABLE_STREAM_ENCODER_TELL_ERROR;
  return p->state = PLOVEN__SEEKABLE_STREAM_ENCODER_OK;
}

void SeekableStreamEncoder::Finish(SeekableStreamEncoder* encoder) {
  if (encoder == nullptr || !IsInitialised(encoder)) return;
  // Runs before SetDefaults because the final writes and the rewriting of the header still need
  // the client's callbacks and the seek table.
  StreamEncoder::Finish(encoder->private_->stream_encoder);
  SetDefaults(encoder);
  encoder->protected_->state = PLOVEN__SEEKABLE_STREAM_ENCODER_UNINITIALIZED;
}

bool SeekableStreamEncoder::Process(SeekableStreamEncoder* encoder, const int32_t* const buffer[],
                                    uint32_t samples) {
  // Once any error is recorded, further samples are refused without reaching the inner encoder.
  if (encoder->protected_->state != PLOVEN__SEEKABLE_STREAM_ENCODER_OK) return false;
  if (!StreamEncoder::Process(encoder->private_->stream_encoder, buffer, samples)) {
    // Replaces a more specific state that WriteCallback may have set during the call.
    encoder->protected_->state = PLOVEN__SEEKABLE_STREAM_ENCODER_STREAM_ENCODER_ERROR;
    return false;
  }
  return true;
}

// --- Settings passed down ------------------------------------------------------------------

#define PLOVEN_SEEKABLE_SETTER(Name, Type)                                       \
  bool SeekableStreamEncoder::Name(SeekableStreamEncoder* encoder, Type value) { \
    if (IsInitialised(encoder)) return false;                                    \
    return StreamEncoder::Name(encoder->private_->stream_encoder, value);        \
  }

// Each setter answers false either because this layer is initialised or because the inner encoder
// refused the value; no copy of the value is kept here.
PLOVEN_SEEKABLE_SETTER(SetVerify, bool)
PLOVEN_SEEKABLE_SETTER(SetStreamableSubset, bool)
PLOVEN_SEEKABLE_SETTER(SetMidSide, bool)
PLOVEN_SEEKABLE_SETTER(SetAdaptiveMidSide, bool)
PLOVEN_SEEKABLE_SETTER(SetChannels, uint32_t)
PLOVEN_SEEKABLE_SETTER(SetBitsPerSample, uint32_t)
PLOVEN_SEEKABLE_SETTER(SetSampleRate, uint32_t)
PLOVEN_SEEKABLE_SETTER(SetBlocksize, uint32_t)
PLOVEN_SEEKABLE_SETTER(SetMaxLpcOrder, uint32_t)
PLOVEN_SEEKABLE_SETTER(SetQlpCoeffPrecision, uint32_t)
PLOVEN_SEEKABLE_SETTER(SetQlpCoeffPrecisionSearch, bool)
PLOVEN_SEEKABLE_SETTER(SetEscapeCoding, bool)
PLOVEN_SEEKABLE_SETTER(SetExhaustiveModelSearch, bool)
PLOVEN_SEEKABLE_SETTER(SetMinRicePartitionOrder, uint32_t)
PLOVEN_SEEKABLE_SETTER(SetMaxRicePartitionOrder, uint32_t)
PLOVEN_SEEKABLE_SETTER(SetRiceParameterSearchDistance, uint32_t)
PLOVEN_SEEKABLE_SETTER(SetTotalSamplesEstimate, uint64_t)
PLOVEN_SEEKABLE_SETTER(SetDisableConstantSubframes, bool)
PLOVEN_SEEKABLE_SETTER(SetDisableFixedSubframes, bool)
PLOVEN_SEEKABLE_SETTER(SetDisableVerbatimSubframes, bool)

#undef PLOVEN_SEEKABLE_SETTER

bool SeekableStreamEncoder::SetMetadata(SeekableStreamEncoder* encoder, StreamMetadata** metadata,
                                        uint32_t num_blocks) {
  if (IsInitialised(encoder)) return false;
  // The inner encoder decides first, so a refused list leaves the earlier template in place.
  if (!StreamEncoder::SetMetadata(encoder->private_->stream_encoder, metadata, num_blocks))
    return false;
  // Cleared before the search so that a list without a SEEKTABLE does not keep the table of an
  // earlier call.
  encoder->private_->seek_table = nullptr;
  if (metadata != nullptr) {
    for (uint32_t i = 0; i < num_blocks; ++i) {
      if (metadata[i] != nullptr && metadata[i]->type == PLOVEN__METADATA_TYPE_SEEKTABLE) {
        encoder->private_->seek_table = &metadata[i]->data.seek_table;
        break;
      }
    }
  }
  return true;
}

bool SeekableStreamEncoder::SetSeekCallback(SeekableStreamEncoder* encoder,
                                            SeekableStreamEncoderSeekCallback value) {
  if (IsInitialised(encoder)) return false;
  encoder->private_->seek_callback = value;
  return true;
}

bool SeekableStreamEncoder::SetTellCallback(SeekableStreamEncoder* encoder,
                                            SeekableStreamEncoderTellCallback value) {
  if (IsInitialised(encoder)) return false;
  encoder->private_->tell_callback = value;
  return true;
}

bool SeekableStreamEncoder::SetWriteCallback(SeekableStreamEncoder* encoder,
                                             SeekableStreamEncoderWriteCallback value) {
  if (IsInitialised(encoder)) return false;
  encoder->private_->write_callback = value;
  return true;
}

bool SeekableStreamEncoder::SetClientData(SeekableStreamEncoder* encoder, void* value) {
  if (IsInitialised(encoder)) return false;
  encoder->private_->client_data = value;
  return true;
}

// --- Getters -------------------------------------------------------------------------------

SeekableStreamEncoderState SeekableStreamEncoder::GetState(const SeekableStreamEncoder* encoder) {
  return encoder->protected_->state;
}

StreamEncoderState SeekableStreamEncoder::GetStreamEncoderState(
    const SeekableStreamEncoder* encoder) {
  return StreamEncoder::GetState(encoder->private_->stream_encoder);
}

StreamDecoderState SeekableStreamEncoder::GetVerifyDecoderState(
    const SeekableStreamEncoder* encoder) {
  return StreamEncoder::GetVerifyDecoderState(encoder->private_->stream_encoder);
}

const char* SeekableStreamEncoder::GetResolvedStateString(const SeekableStreamEncoder* encoder) {
  // STREAM_ENCODER_ERROR only says that the inner encoder failed, so the useful name has to come
  // from there.
  if (encoder->protected_->state == PLOVEN__SEEKABLE_STREAM_ENCODER_STREAM_ENCODER_ERROR)
    return StreamEncoder::GetResolvedStateString(encoder->private_->stream_encoder);
  return SeekableStreamEncoderStateString[encoder->protected_->state];
}

void SeekableStreamEncoder::GetVerifyDecoderErrorStats(const SeekableStreamEncoder* encoder,
                                                       uint64_t* absolute_sample,
                                                       uint32_t* frame_number, uint32_t* channel,
                                                       uint32_t* sample, int32_t* expected,
                                                       int32_t* got) {
  StreamEncoder::GetVerifyDecoderErrorStats(encoder->private_->stream_encoder, absolute_sample,
                                            frame_number, channel, sample, expected, got);
}

uint32_t SeekableStreamEncoder::GetBlocksize(const SeekableStreamEncoder* encoder) {
  return StreamEncoder::GetBlocksize(encoder->private_->stream_encoder);
}

uint64_t SeekableStreamEncoder::GetTotalSamplesEstimate(const SeekableStreamEncoder* encoder) {
  return StreamEncoder::GetTotalSamplesEstimate(encoder->private_->stream_encoder);
}

// The encoder stays owned by this object, and the pointer is dead after Delete.
const StreamEncoder* SeekableStreamEncoder::GetStreamEncoder(const SeekableStreamEncoder* encoder) {
  return encoder->private_->stream_encoder;
}

}  // namespace ploven::codec
