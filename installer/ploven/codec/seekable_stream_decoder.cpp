// Seekable stream decoder: MD5 checking of the decoded audio and the search for a sample.
#include "installer/ploven/codec/seekable_stream_decoder.h"

#include <cstring>
#include <new>

#include "installer/ploven/codec/checksum.h"

namespace ploven::codec {

const char* const SeekableStreamDecoderStateString[10] = {
    "PLOVEN__SEEKABLE_STREAM_DECODER_OK",
    "PLOVEN__SEEKABLE_STREAM_DECODER_SEEKING",
    "PLOVEN__SEEKABLE_STREAM_DECODER_END_OF_STREAM",
    "PLOVEN__SEEKABLE_STREAM_DECODER_MEMORY_ALLOCATION_ERROR",
    "PLOVEN__SEEKABLE_STREAM_DECODER_STREAM_DECODER_ERROR",
    "PLOVEN__SEEKABLE_STREAM_DECODER_READ_ERROR",
    "PLOVEN__SEEKABLE_STREAM_DECODER_SEEK_ERROR",
    "PLOVEN__SEEKABLE_STREAM_DECODER_ALREADY_INITIALIZED",
    "PLOVEN__SEEKABLE_STREAM_DECODER_INVALID_CALLBACK",
    "PLOVEN__SEEKABLE_STREAM_DECODER_UNINITIALIZED"};
const char* const SeekableStreamDecoderReadStatusString[2] = {
    "PLOVEN__SEEKABLE_STREAM_DECODER_READ_STATUS_OK",
    "PLOVEN__SEEKABLE_STREAM_DECODER_READ_STATUS_ERROR"};
const char* const SeekableStreamDecoderSeekStatusString[2] = {
    "PLOVEN__SEEKABLE_STREAM_DECODER_SEEK_STATUS_OK",
    "PLOVEN__SEEKABLE_STREAM_DECODER_SEEK_STATUS_ERROR"};
const char* const SeekableStreamDecoderTellStatusString[2] = {
    "PLOVEN__SEEKABLE_STREAM_DECODER_TELL_STATUS_OK",
    "PLOVEN__SEEKABLE_STREAM_DECODER_TELL_STATUS_ERROR"};
const char* const SeekableStreamDecoderLengthStatusString[2] = {
    "PLOVEN__SEEKABLE_STREAM_DECODER_LENGTH_STATUS_OK",
    "PLOVEN__SEEKABLE_STREAM_DECODER_LENGTH_STATUS_ERROR"};

struct SeekableStreamDecoderPrivate {
  SeekableStreamDecoderReadCallback read_callback;
  SeekableStreamDecoderSeekCallback seek_callback;
  SeekableStreamDecoderTellCallback tell_callback;
  SeekableStreamDecoderLengthCallback length_callback;
  SeekableStreamDecoderEofCallback eof_callback;
  SeekableStreamDecoderWriteCallback write_callback;
  SeekableStreamDecoderMetadataCallback metadata_callback;
  SeekableStreamDecoderErrorCallback error_callback;
  void* client_data;
  StreamDecoder* stream_decoder;
  bool do_md5_checking;  // in force for this decode
  Md5Context md5context;
  uint8_t stored_md5sum[16];
  uint8_t computed_md5sum[16];
  StreamMetadata::StreamInfo stream_info;  // zero until STREAMINFO arrives
  const StreamMetadata::SeekTable* seek_table;
  bool ignore_stream_info_block;  // hide STREAMINFO from the client
  bool ignore_seek_table_block;   // hide SEEKTABLE from the client
  PlovenFrame last_frame;         // header and subframes of the last frame seen while seeking
  uint64_t frames_seen;           // frames decoded while seeking
  uint64_t target_sample;
};

namespace {

SeekableStreamDecoder* Self(void* client_data) {
  return static_cast<SeekableStreamDecoder*>(client_data);
}

void SetDefaults(SeekableStreamDecoder* decoder) {
  SeekableStreamDecoderPrivate* p = decoder->private_;
  p->read_callback = nullptr;
  p->seek_callback = nullptr;
  p->tell_callback = nullptr;
  p->length_callback = nullptr;
  p->eof_callback = nullptr;
  p->write_callback = nullptr;
  p->metadata_callback = nullptr;
  p->error_callback = nullptr;
  p->client_data = nullptr;
  p->ignore_stream_info_block = false;
  p->ignore_seek_table_block = true;
  decoder->protected_->md5_checking = false;
}

StreamDecoderReadStatus ReadCallback(const StreamDecoder*, uint8_t buffer[], size_t* bytes,
                                     void* client_data) {
  SeekableStreamDecoder* decoder = Self(client_data);
  SeekableStreamDecoderPrivate* p = decoder->private_;
  if (p->eof_callback(decoder, p->client_data)) {
    *bytes = 0;
    return PLOVEN__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
  }
  if (*bytes == 0) return PLOVEN__STREAM_DECODER_READ_STATUS_ABORT;
  if (p->read_callback(decoder, buffer, bytes, p->client_data) !=
      PLOVEN__SEEKABLE_STREAM_DECODER_READ_STATUS_OK) {
    decoder->protected_->state = PLOVEN__SEEKABLE_STREAM_DECODER_READ_ERROR;
    return PLOVEN__STREAM_DECODER_READ_STATUS_ABORT;
  }
  if (*bytes == 0 && p->eof_callback(decoder, p->client_data))
    return PLOVEN__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
  return PLOVEN__STREAM_DECODER_READ_STATUS_CONTINUE;
}

StreamDecoderWriteStatus WriteCallback(const StreamDecoder*, const PlovenFrame* frame,
                                       const int32_t* const buffer[], void* client_data) {
  SeekableStreamDecoder* decoder = Self(client_data);
  SeekableStreamDecoderPrivate* p = decoder->private_;
  if (decoder->protected_->state == PLOVEN__SEEKABLE_STREAM_DECODER_SEEKING) {
    const uint64_t this_frame_sample = frame->header.number.sample_number;
    const uint64_t next_frame_sample = this_frame_sample + frame->header.blocksize;
    const uint64_t target = p->target_sample;
    p->last_frame = *frame;
    ++p->frames_seen;
    if (this_frame_sample <= target && target < next_frame_sample) {
      decoder->protected_->state = PLOVEN__SEEKABLE_STREAM_DECODER_OK;
      const auto delta = static_cast<uint32_t>(target - this_frame_sample);
      if (delta == 0) return p->write_callback(decoder, frame, buffer, p->client_data);
      // Deliver the frame from the target on.
      PlovenFrame trimmed = *frame;
      const int32_t* shifted[PLOVEN__MAX_CHANNELS];
      for (uint32_t c = 0; c < frame->header.channels; ++c) shifted[c] = buffer[c] + delta;
      trimmed.header.blocksize -= delta;
      trimmed.header.number.sample_number += delta;
      return p->write_callback(decoder, &trimmed, shifted, p->client_data);
    }
    return PLOVEN__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  }
  if (p->do_md5_checking) {
    if (!Md5Context::Accumulate(&p->md5context, buffer, frame->header.channels,
                                frame->header.blocksize, (frame->header.bits_per_sample + 7) / 8))
      return PLOVEN__STREAM_DECODER_WRITE_STATUS_ABORT;
  }
  return p->write_callback(decoder, frame, buffer, p->client_data);
}

void MetadataCallback(const StreamDecoder*, const StreamMetadata* metadata, void* client_data) {
  SeekableStreamDecoder* decoder = Self(client_data);
  SeekableStreamDecoderPrivate* p = decoder->private_;
  if (metadata->type == PLOVEN__METADATA_TYPE_STREAMINFO) {
    p->stream_info = metadata->data.stream_info;
    std::memcpy(p->stored_md5sum, metadata->data.stream_info.md5sum, 16);
    static const uint8_t kZero[16] = {};
    if (std::memcmp(p->stored_md5sum, kZero, 16) == 0) p->do_md5_checking = false;
  } else if (metadata->type == PLOVEN__METADATA_TYPE_SEEKTABLE) {
    // The stream decoder keeps its own copy for as long as it runs.
    p->seek_table = &metadata->data.seek_table;
  }
  if (decoder->protected_->state == PLOVEN__SEEKABLE_STREAM_DECODER_SEEKING) return;
  if (metadata->type == PLOVEN__METADATA_TYPE_STREAMINFO && p->ignore_stream_info_block) return;
  if (metadata->type == PLOVEN__METADATA_TYPE_SEEKTABLE && p->ignore_seek_table_block) return;
  p->metadata_callback(decoder, metadata, p->client_data);
}

void ErrorCallback(const StreamDecoder*, StreamDecoderErrorStatus status, void* client_data) {
  SeekableStreamDecoder* decoder = Self(client_data);
  if (decoder->protected_->state == PLOVEN__SEEKABLE_STREAM_DECODER_SEEKING) return;
  decoder->private_->error_callback(decoder, status, decoder->private_->client_data);
}

bool SeekError(SeekableStreamDecoder* decoder) {
  decoder->protected_->state = PLOVEN__SEEKABLE_STREAM_DECODER_SEEK_ERROR;
  return false;
}

// Byte position of the next unread input byte.
bool CurrentPosition(SeekableStreamDecoder* decoder, int64_t* position) {
  SeekableStreamDecoderPrivate* p = decoder->private_;
  uint64_t tell;
  if (p->tell_callback(decoder, &tell, p->client_data) !=
      PLOVEN__SEEKABLE_STREAM_DECODER_TELL_STATUS_OK)
    return false;
  const uint64_t unconsumed = StreamDecoder::GetInputBytesUnconsumed(p->stream_decoder);
  if (tell > static_cast<uint64_t>(INT64_MAX) || unconsumed > tell) return false;
  *position = static_cast<int64_t>(tell - unconsumed);
  return true;
}

int64_t DoubleToPosition(double v) {
  if (!(v > -9.0e18)) return -1;  // also catches NaN
  if (v > 9.0e18) return static_cast<int64_t>(9.0e18);
  return static_cast<int64_t>(v);
}

// The size of a frame as the search guesses it: STREAMINFO's largest frame, else an
// uncompressed frame of the fixed block size (or of 4608 samples when sizes vary).
int64_t EstimateFrameBytes(const StreamMetadata::StreamInfo& si, int64_t channels, int64_t bps) {
  if (si.max_framesize > 0) return si.max_framesize;
  if (si.min_blocksize == si.max_blocksize && si.min_blocksize > 0)
    return int64_t{si.min_blocksize} * channels * bps / 8 + 64;
  return int64_t{4608} * channels * bps / 8 + 64;
}

// The last seek point at or before the target and the first one after it, placeholders
// skipped; null where there is none.
void FindSurroundingSeekPoints(const StreamMetadata::SeekTable* table, uint64_t target_sample,
                               const StreamMetadata::SeekPoint** lower,
                               const StreamMetadata::SeekPoint** upper) {
  *lower = *upper = nullptr;
  if (table == nullptr) return;
  for (uint32_t i = table->num_points; i-- > 0;) {
    const StreamMetadata::SeekPoint& point = table->points[i];
    if (point.sample_number != PLOVEN__STREAM_METADATA_SEEKPOINT_PLACEHOLDER &&
        point.sample_number <= target_sample) {
      *lower = &point;
      break;
    }
  }
  for (uint32_t i = 0; i < table->num_points; ++i) {
    const StreamMetadata::SeekPoint& point = table->points[i];
    if (point.sample_number != PLOVEN__STREAM_METADATA_SEEKPOINT_PLACEHOLDER &&
        point.sample_number > target_sample) {
      *upper = &point;
      break;
    }
  }
}

// Where the search for the target frame runs and where it starts.
struct SeekSearch {
  int64_t lower_bound = 0;
  int64_t upper_bound = 0;
  int64_t pos = -1;
  bool needs_seek = true;  // false: decode on from where the stream is now
  int64_t approx_bytes_per_frame = 0;
  int64_t back_step = 1;  // how far the next step back from the stream's end goes
  int64_t last_pos = -1;
  uint64_t last_frame_sample = UINT64_MAX;
  bool moved_on = false;  // the search has gone on forward from a decoded frame
  uint64_t moved_on_from = 0;

  void ResetBackStep() { back_step = approx_bytes_per_frame > 1 ? approx_bytes_per_frame / 2 : 1; }
};

// The bounds of the search (the first frame and the stream's end less a frame, narrowed by the
// seek table) and the first position to try: near the seek point below the target, else
// interpolated between the points around it or over the whole stream, less a frame so the guess
// lands before the target frame. False when the current position cannot be told.
bool PlanSeek(SeekableStreamDecoder* decoder, int64_t length, uint64_t target_sample,
              SeekSearch* search) {
  SeekableStreamDecoderPrivate* p = decoder->private_;
  StreamDecoder* sd = p->stream_decoder;
  const StreamMetadata::StreamInfo& si = p->stream_info;

  // Channels and sample size of the last frame; before any frame, those of STREAMINFO.
  int64_t channels = StreamDecoder::GetChannels(sd);
  int64_t bps = StreamDecoder::GetBitsPerSample(sd);
  if (channels == 0) channels = si.channels;
  if (bps == 0) bps = si.bits_per_sample;
  search->approx_bytes_per_frame = EstimateFrameBytes(si, channels, bps);

  int64_t first_frame_offset;
  if (!CurrentPosition(decoder, &first_frame_offset)) return false;
  search->lower_bound = first_frame_offset;
  if (si.max_framesize > 0)
    search->upper_bound = length - (int64_t{si.max_framesize} + 130);
  else
    search->upper_bound = length - ((channels * bps * 65535) / 8 + 130);

  auto clamp_offset = [&](uint64_t offset) -> int64_t {
    return offset > static_cast<uint64_t>(length) ? length : static_cast<int64_t>(offset);
  };
  const StreamMetadata::SeekPoint* lower_point;
  const StreamMetadata::SeekPoint* upper_point;
  FindSurroundingSeekPoints(p->seek_table, target_sample, &lower_point, &upper_point);
  if (lower_point != nullptr)
    search->lower_bound = first_frame_offset + clamp_offset(lower_point->stream_offset);
  if (upper_point != nullptr)
    search->upper_bound = first_frame_offset + clamp_offset(upper_point->stream_offset);

  const int64_t lower_bound = search->lower_bound;
  const int64_t upper_bound = search->upper_bound;
  int64_t pos = -1;
  bool have_guess = false;
  const int64_t range = upper_bound > lower_bound ? upper_bound - lower_bound - 1 : 0;
  if (lower_point != nullptr) {
    const uint64_t near_end =
        lower_point->sample_number + 4u * uint64_t{lower_point->frame_samples};
    if (target_sample < near_end || near_end < lower_point->sample_number) {
      pos = lower_bound;
      have_guess = true;
    } else if (upper_point != nullptr) {
      const double fraction =
          static_cast<double>(target_sample - lower_point->sample_number) /
          static_cast<double>(upper_point->sample_number - lower_point->sample_number);
      pos = lower_bound + DoubleToPosition(fraction * static_cast<double>(range - 1)) -
            search->approx_bytes_per_frame;
      have_guess = pos >= 0;
    }
  }
  if (!have_guess && si.total_samples > 0) {
    const double fraction =
        static_cast<double>(target_sample) / static_cast<double>(si.total_samples);
    pos = first_frame_offset +
          DoubleToPosition(fraction * static_cast<double>(length - first_frame_offset)) -
          search->approx_bytes_per_frame;
    have_guess = true;
  }
  if (have_guess) {
    // Keep the guess inside the bounds.
    if (pos >= upper_bound) pos = upper_bound - 1;
    if (pos < lower_bound) pos = lower_bound;
    search->needs_seek = true;
  } else {
    pos = first_frame_offset;  // the current position
    search->needs_seek = false;
  }
  search->pos = pos;
  search->ResetBackStep();
  return true;
}

enum class SeekRound {
  kFrameDecoded,  // a frame was decoded; the target is not yet delivered
  kDelivered,     // the write callback has delivered the target frame
  kSeekFailed,
  kStreamDecoderFailed,
};

// Moves to the search position (when asked) and decodes the next frame, going past what only
// looks like a frame header. *frames_before gets the count of frames seen before decoding.
SeekRound DecodeFrameAtGuess(SeekableStreamDecoder* decoder, const SeekSearch& search,
                             uint64_t* frames_before) {
  SeekableStreamDecoderPrivate* p = decoder->private_;
  StreamDecoder* sd = p->stream_decoder;
  if (search.needs_seek) {
    if (search.pos < 0 ||
        p->seek_callback(decoder, static_cast<uint64_t>(search.pos), p->client_data) !=
            PLOVEN__SEEKABLE_STREAM_DECODER_SEEK_STATUS_OK)
      return SeekRound::kSeekFailed;
    if (!StreamDecoder::Flush(sd)) return SeekRound::kStreamDecoderFailed;
    // Samples decoded at the old position say nothing about the new one.
    StreamDecoder::ForgetSamplesDecoded(sd);
  }
  *frames_before = p->frames_seen;
  bool got_a_frame = false;
  for (int tries = 0; !got_a_frame && tries < 10; ++tries) {
    if (StreamDecoder::ProcessSingle(sd)) {
      got_a_frame = true;
    } else if (StreamDecoder::GetState(sd) == PLOVEN__STREAM_DECODER_UNPARSEABLE_STREAM) {
      // The guess may have landed in audio data that looks like a header.
      StreamDecoder::SetState(sd, PLOVEN__STREAM_DECODER_SEARCH_FOR_FRAME_SYNC);
    } else {
      break;
    }
  }
  if (!got_a_frame) return SeekRound::kSeekFailed;
  if (decoder->protected_->state != PLOVEN__SEEKABLE_STREAM_DECODER_SEEKING)
    return SeekRound::kDelivered;
  return SeekRound::kFrameDecoded;
}

// The guess lay inside the last frame (no frame starts after it): step back, further each time.
// False once the lower bound gives no frame either: the stream has none to offer.
bool StepBackFromStreamEnd(SeekSearch* search, bool frame_seen) {
  if (frame_seen || search->pos <= search->lower_bound) return false;
  search->back_step = search->back_step > INT64_MAX / 4 ? INT64_MAX / 2 : search->back_step * 2;
  search->pos = search->pos - search->back_step < search->lower_bound
                    ? search->lower_bound
                    : search->pos - search->back_step;
  search->needs_seek = true;
  return true;
}

// Moves the search on from the frame just decoded: back when the target precedes it, forward
// past it otherwise. False when the target lies in no frame.
bool NarrowAroundFrame(SeekableStreamDecoder* decoder, uint64_t target_sample, SeekSearch* search) {
  SeekableStreamDecoderPrivate* p = decoder->private_;
  const uint64_t this_frame_sample = p->last_frame.header.number.sample_number;
  if (this_frame_sample == search->last_frame_sample && search->pos < search->last_pos) {
    // The last step back was not far enough: step back again by the same distance.
    if (search->pos <= search->lower_bound) return false;
    search->pos -= (search->last_pos - search->pos);
    search->needs_seek = true;
  } else if (target_sample < this_frame_sample) {
    // Nothing lies before the lower bound: the target precedes every frame there.
    if (search->pos <= search->lower_bound) return false;
    search->last_pos = search->pos;
    const PlovenFrameHeader& h = p->last_frame.header;
    search->approx_bytes_per_frame = int64_t{h.blocksize} * h.channels * h.bits_per_sample / 8 + 64;
    search->pos -= search->approx_bytes_per_frame;
    search->needs_seek = true;
  } else {
    // The target lies after this frame: go on from here. Moving on again from a frame at or
    // before one already moved on from means the search came back around: the target lies
    // in no frame.
    if (search->moved_on && this_frame_sample <= search->moved_on_from) return false;
    search->moved_on = true;
    search->moved_on_from = this_frame_sample;
    int64_t upos;
    if (!CurrentPosition(decoder, &upos)) return false;
    search->needs_seek = false;
    if (upos == search->last_pos) return false;
    search->pos = upos;
  }
  if (search->pos < search->lower_bound) search->pos = search->lower_bound;
  search->last_frame_sample = this_frame_sample;
  return true;
}

// Decodes frames at guessed positions, narrowing the guess, until the write callback has
// delivered the frame that holds the target sample. Every round either steps back (strictly
// lower, stopping at the lower bound) or moves forward past a decoded frame, and an unusable
// stream ends the search, so the rounds are bounded; the cap below is a last guard.
bool SeekToAbsoluteSample(SeekableStreamDecoder* decoder, uint64_t stream_length,
                          uint64_t target_sample) {
  SeekableStreamDecoderPrivate* p = decoder->private_;
  p->target_sample = target_sample;
  if (stream_length > static_cast<uint64_t>(INT64_MAX) / 2) return SeekError(decoder);
  SeekSearch search;
  if (!PlanSeek(decoder, static_cast<int64_t>(stream_length), target_sample, &search))
    return SeekError(decoder);

  p->frames_seen = 0;
  const uint64_t max_rounds = stream_length / 4 + 1024;
  for (uint64_t round = 0;; ++round) {
    if (round > max_rounds) return SeekError(decoder);
    uint64_t frames_before = 0;
    switch (DecodeFrameAtGuess(decoder, search, &frames_before)) {
      case SeekRound::kSeekFailed:
        return SeekError(decoder);
      case SeekRound::kStreamDecoderFailed:
        decoder->protected_->state = PLOVEN__SEEKABLE_STREAM_DECODER_STREAM_DECODER_ERROR;
        return false;
      case SeekRound::kDelivered:
        return true;
      case SeekRound::kFrameDecoded:
        break;
    }
    const StreamDecoderState sd_state = StreamDecoder::GetState(p->stream_decoder);
    if (sd_state == PLOVEN__STREAM_DECODER_ABORTED) return SeekError(decoder);
    if (sd_state == PLOVEN__STREAM_DECODER_END_OF_STREAM) {
      if (!StepBackFromStreamEnd(&search, p->frames_seen != frames_before))
        return SeekError(decoder);
      continue;
    }
    search.ResetBackStep();
    if (!NarrowAroundFrame(decoder, target_sample, &search)) return SeekError(decoder);
  }
}

}  // namespace

SeekableStreamDecoder* SeekableStreamDecoder::New() {
  auto* decoder = new (std::nothrow) SeekableStreamDecoder{nullptr, nullptr};
  if (decoder == nullptr) return nullptr;
  decoder->protected_ = new (std::nothrow) SeekableStreamDecoderPublic{};
  decoder->private_ = new (std::nothrow) SeekableStreamDecoderPrivate{};
  StreamDecoder* sd = StreamDecoder::New();
  if (decoder->protected_ == nullptr || decoder->private_ == nullptr || sd == nullptr) {
    StreamDecoder::Delete(sd);
    delete decoder->private_;
    delete decoder->protected_;
    delete decoder;
    return nullptr;
  }
  decoder->private_->stream_decoder = sd;
  Md5Context::Init(&decoder->private_->md5context);
  SetDefaults(decoder);
  decoder->protected_->state = PLOVEN__SEEKABLE_STREAM_DECODER_UNINITIALIZED;
  return decoder;
}

void SeekableStreamDecoder::Delete(SeekableStreamDecoder* decoder) {
  if (decoder == nullptr) return;
  Finish(decoder);
  StreamDecoder::Delete(decoder->private_->stream_decoder);
  delete decoder->private_;
  delete decoder->protected_;
  delete decoder;
}

#define PLOVEN_SEEKABLE_SETTER(Name, Field, Type)                                                  \
  bool SeekableStreamDecoder::Name(SeekableStreamDecoder* decoder, Type value) {                   \
    if (decoder->protected_->state != PLOVEN__SEEKABLE_STREAM_DECODER_UNINITIALIZED) return false; \
    decoder->private_->Field = value;                                                              \
    return true;                                                                                   \
  }
PLOVEN_SEEKABLE_SETTER(SetReadCallback, read_callback, SeekableStreamDecoderReadCallback)
PLOVEN_SEEKABLE_SETTER(SetSeekCallback, seek_callback, SeekableStreamDecoderSeekCallback)
PLOVEN_SEEKABLE_SETTER(SetTellCallback, tell_callback, SeekableStreamDecoderTellCallback)
PLOVEN_SEEKABLE_SETTER(SetLengthCallback, length_callback, SeekableStreamDecoderLengthCallback)
PLOVEN_SEEKABLE_SETTER(SetEofCallback, eof_callback, SeekableStreamDecoderEofCallback)
PLOVEN_SEEKABLE_SETTER(SetWriteCallback, write_callback, SeekableStreamDecoderWriteCallback)
PLOVEN_SEEKABLE_SETTER(SetMetadataCallback, metadata_callback,
                       SeekableStreamDecoderMetadataCallback)
PLOVEN_SEEKABLE_SETTER(SetErrorReportCallback, error_callback, SeekableStreamDecoderErrorCallback)
PLOVEN_SEEKABLE_SETTER(SetClientData, client_data, void*)
#undef PLOVEN_SEEKABLE_SETTER

bool SeekableStreamDecoder::SetMd5Checking(SeekableStreamDecoder* decoder, bool value) {
  if (decoder->protected_->state != PLOVEN__SEEKABLE_STREAM_DECODER_UNINITIALIZED) return false;
  decoder->protected_->md5_checking = value;
  return true;
}

bool SeekableStreamDecoder::SetMetadataRespond(SeekableStreamDecoder* decoder, uint32_t type) {
  if (decoder->protected_->state != PLOVEN__SEEKABLE_STREAM_DECODER_UNINITIALIZED) return false;
  if (type == PLOVEN__METADATA_TYPE_STREAMINFO) decoder->private_->ignore_stream_info_block = false;
  if (type == PLOVEN__METADATA_TYPE_SEEKTABLE) decoder->private_->ignore_seek_table_block = false;
  return StreamDecoder::SetMetadataRespond(decoder->private_->stream_decoder, type);
}

SeekableStreamDecoderState SeekableStreamDecoder::Init(SeekableStreamDecoder* decoder) {
  SeekableStreamDecoderPrivate* p = decoder->private_;
  if (decoder->protected_->state != PLOVEN__SEEKABLE_STREAM_DECODER_UNINITIALIZED)
    return decoder->protected_->state = PLOVEN__SEEKABLE_STREAM_DECODER_ALREADY_INITIALIZED;
  if (p->read_callback == nullptr || p->seek_callback == nullptr || p->tell_callback == nullptr ||
      p->length_callback == nullptr || p->eof_callback == nullptr || p->write_callback == nullptr ||
      p->metadata_callback == nullptr || p->error_callback == nullptr)
    return decoder->protected_->state = PLOVEN__SEEKABLE_STREAM_DECODER_INVALID_CALLBACK;

  p->seek_table = nullptr;
  p->stream_info = StreamMetadata::StreamInfo{};
  std::memset(p->stored_md5sum, 0, sizeof(p->stored_md5sum));
  p->do_md5_checking = decoder->protected_->md5_checking;
  Md5Context::Init(&p->md5context);

  StreamDecoder* sd = p->stream_decoder;
  StreamDecoder::SetReadCallback(sd, ReadCallback);
  StreamDecoder::SetWriteCallback(sd, WriteCallback);
  StreamDecoder::SetMetadataCallback(sd, MetadataCallback);
  StreamDecoder::SetErrorReportCallback(sd, ErrorCallback);
  StreamDecoder::SetClientData(sd, decoder);
  StreamDecoder::SetMetadataRespond(sd, PLOVEN__METADATA_TYPE_STREAMINFO);
  StreamDecoder::SetMetadataRespond(sd, PLOVEN__METADATA_TYPE_SEEKTABLE);
  if (StreamDecoder::Init(sd) != PLOVEN__STREAM_DECODER_SEARCH_FOR_METADATA)
    return decoder->protected_->state = PLOVEN__SEEKABLE_STREAM_DECODER_STREAM_DECODER_ERROR;
  return decoder->protected_->state = PLOVEN__SEEKABLE_STREAM_DECODER_OK;
}

bool SeekableStreamDecoder::Finish(SeekableStreamDecoder* decoder) {
  if (decoder->protected_->state == PLOVEN__SEEKABLE_STREAM_DECODER_UNINITIALIZED) return true;
  SeekableStreamDecoderPrivate* p = decoder->private_;
  // Always finished: this also releases the packing buffer.
  Md5Context::Final(p->computed_md5sum, &p->md5context);
  StreamDecoder::Finish(p->stream_decoder);
  const bool ok =
      !(p->do_md5_checking && std::memcmp(p->stored_md5sum, p->computed_md5sum, 16) != 0);
  p->do_md5_checking = false;
  p->seek_table = nullptr;
  SetDefaults(decoder);
  decoder->protected_->state = PLOVEN__SEEKABLE_STREAM_DECODER_UNINITIALIZED;
  return ok;
}

SeekableStreamDecoderState SeekableStreamDecoder::GetState(const SeekableStreamDecoder* decoder) {
  return decoder->protected_->state;
}

const char* SeekableStreamDecoder::GetStateString(const SeekableStreamDecoder* decoder) {
  return SeekableStreamDecoderStateString[decoder->protected_->state];
}

StreamDecoderState SeekableStreamDecoder::GetStreamDecoderState(
    const SeekableStreamDecoder* decoder) {
  return StreamDecoder::GetState(decoder->private_->stream_decoder);
}

const char* SeekableStreamDecoder::GetResolvedStateString(const SeekableStreamDecoder* decoder) {
  if (decoder->protected_->state != PLOVEN__SEEKABLE_STREAM_DECODER_STREAM_DECODER_ERROR)
    return SeekableStreamDecoderStateString[decoder->protected_->state];
  return StreamDecoder::GetStateString(decoder->private_->stream_decoder);
}

bool SeekableStreamDecoder::GetMd5Checking(const SeekableStreamDecoder* decoder) {
  return decoder->protected_->md5_checking;
}
uint32_t SeekableStreamDecoder::GetChannels(const SeekableStreamDecoder* decoder) {
  return StreamDecoder::GetChannels(decoder->private_->stream_decoder);
}
uint32_t SeekableStreamDecoder::GetBitsPerSample(const SeekableStreamDecoder* decoder) {
  return StreamDecoder::GetBitsPerSample(decoder->private_->stream_decoder);
}
uint32_t SeekableStreamDecoder::GetSampleRate(const SeekableStreamDecoder* decoder) {
  return StreamDecoder::GetSampleRate(decoder->private_->stream_decoder);
}
uint32_t SeekableStreamDecoder::GetBlocksize(const SeekableStreamDecoder* decoder) {
  return StreamDecoder::GetBlocksize(decoder->private_->stream_decoder);
}

bool SeekableStreamDecoder::ProcessUntilEndOfMetadata(SeekableStreamDecoder* decoder) {
  StreamDecoder* sd = decoder->private_->stream_decoder;
  if (StreamDecoder::GetState(sd) == PLOVEN__STREAM_DECODER_END_OF_STREAM) {
    decoder->protected_->state = PLOVEN__SEEKABLE_STREAM_DECODER_END_OF_STREAM;
    return true;
  }
  if (!StreamDecoder::ProcessUntilEndOfMetadata(sd)) {
    // A failed client read keeps its own, more telling state.
    if (decoder->protected_->state != PLOVEN__SEEKABLE_STREAM_DECODER_READ_ERROR)
      decoder->protected_->state = PLOVEN__SEEKABLE_STREAM_DECODER_STREAM_DECODER_ERROR;
    return false;
  }
  // A failed client read stops the stream decoder as an abort, which it reports as done.
  return decoder->protected_->state != PLOVEN__SEEKABLE_STREAM_DECODER_READ_ERROR;
}

bool SeekableStreamDecoder::ProcessUntilEndOfStream(SeekableStreamDecoder* decoder) {
  StreamDecoder* sd = decoder->private_->stream_decoder;
  if (StreamDecoder::GetState(sd) == PLOVEN__STREAM_DECODER_END_OF_STREAM) {
    decoder->protected_->state = PLOVEN__SEEKABLE_STREAM_DECODER_END_OF_STREAM;
    return true;
  }
  if (!StreamDecoder::ProcessUntilEndOfStream(sd)) {
    // A failed client read keeps its own, more telling state.
    if (decoder->protected_->state != PLOVEN__SEEKABLE_STREAM_DECODER_READ_ERROR)
      decoder->protected_->state = PLOVEN__SEEKABLE_STREAM_DECODER_STREAM_DECODER_ERROR;
    return false;
  }
  return decoder->protected_->state != PLOVEN__SEEKABLE_STREAM_DECODER_READ_ERROR;
}

bool SeekableStreamDecoder::SeekAbsolute(SeekableStreamDecoder* decoder, uint64_t sample) {
  SeekableStreamDecoderPrivate* p = decoder->private_;
  if (decoder->protected_->state == PLOVEN__SEEKABLE_STREAM_DECODER_UNINITIALIZED) return false;
  decoder->protected_->state = PLOVEN__SEEKABLE_STREAM_DECODER_SEEKING;
  p->do_md5_checking = false;  // a decode that skipped audio cannot be checked
  if (!StreamDecoder::Reset(p->stream_decoder)) {
    decoder->protected_->state = PLOVEN__SEEKABLE_STREAM_DECODER_STREAM_DECODER_ERROR;
    return false;
  }
  uint64_t length;
  if (p->length_callback(decoder, &length, p->client_data) !=
      PLOVEN__SEEKABLE_STREAM_DECODER_LENGTH_STATUS_OK)
    return SeekError(decoder);
  if (p->seek_callback(decoder, 0, p->client_data) !=
      PLOVEN__SEEKABLE_STREAM_DECODER_SEEK_STATUS_OK)
    return SeekError(decoder);
  if (!StreamDecoder::ProcessUntilEndOfMetadata(p->stream_decoder)) {
    decoder->protected_->state = PLOVEN__SEEKABLE_STREAM_DECODER_STREAM_DECODER_ERROR;
    return false;
  }
  if (p->stream_info.total_samples > 0 && sample >= p->stream_info.total_samples)
    return SeekError(decoder);
  return SeekToAbsoluteSample(decoder, length, sample);
}

}  // namespace ploven::codec
