// The file encoder: a seekable stream encoder writing into a file.
#include "installer/ploven/codec/file_encoder.h"

#include <sys/types.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "installer/ploven/codec/owned_array.h"

namespace ploven::codec {

// Encodes into a named file through a seekable stream encoder. Init opens the file and registers
// the callbacks below, Process hands samples to the lower encoder, and the encoded bytes come back
// through WriteCallback, which writes them, keeps the running totals and reports progress. Seek
// and tell let the lower encoder return to bytes already written. Settings are accepted only
// before Init, and Finish must run to complete the file; it also clears the name, progress
// callback and client data, so those are needed again for the next file. State names are looked up
// by state value, so their order must follow the enum.
const char* const FileEncoderStateString[8] = {
    "PLOVEN__FILE_ENCODER_OK",
    "PLOVEN__FILE_ENCODER_NO_FILENAME",
    "PLOVEN__FILE_ENCODER_SEEKABLE_STREAM_ENCODER_ERROR",
    "PLOVEN__FILE_ENCODER_FATAL_ERROR_WHILE_WRITING",
    "PLOVEN__FILE_ENCODER_ERROR_OPENING_FILE",
    "PLOVEN__FILE_ENCODER_MEMORY_ALLOCATION_ERROR",
    "PLOVEN__FILE_ENCODER_ALREADY_INITIALIZED",
    "PLOVEN__FILE_ENCODER_UNINITIALIZED",
};

struct FileEncoderPrivate {
  // Owned; created by New, freed by Delete and reused for each file in between.
  SeekableStreamEncoder* seekable_stream_encoder = nullptr;
  // Unlike in the decoder, no name is an error at Init and does not select a standard stream.
  MallocPtr<char> filename;
  FILE* file = nullptr;
  FileEncoderProgressCallback progress_callback = nullptr;
  void* client_data = nullptr;
  // Counts every byte passed to a successful write, so bytes rewritten after a seek count again
  // and the total can exceed the file's size.
  uint64_t bytes_written = 0;
  uint64_t samples_written = 0;
  uint32_t frames_written = 0;
  uint32_t total_frames_estimate = 0;
};

namespace {

bool IsInitialised(const FileEncoder* encoder) {
  return encoder->protected_->state != PLOVEN__FILE_ENCODER_UNINITIALIZED;
}

// Positions are 64-bit, so outputs beyond 2 GiB are patched like any other.
SeekableStreamEncoderSeekStatus SeekCallback(const SeekableStreamEncoder*,
                                             uint64_t absolute_byte_offset, void* client_data) {
  auto* encoder = static_cast<FileEncoder*>(client_data);
  // The range is tested before the cast because off_t is signed and a larger offset would turn
  // negative.
  if (absolute_byte_offset > static_cast<uint64_t>(INT64_MAX) ||
      fseeko(encoder->private_->file, static_cast<off_t>(absolute_byte_offset), SEEK_SET) != 0)
    return PLOVEN__SEEKABLE_STREAM_ENCODER_SEEK_STATUS_ERROR;
  return PLOVEN__SEEKABLE_STREAM_ENCODER_SEEK_STATUS_OK;
}

SeekableStreamEncoderTellStatus TellCallback(const SeekableStreamEncoder*,
                                             uint64_t* absolute_byte_offset, void* client_data) {
  auto* encoder = static_cast<FileEncoder*>(client_data);
  const off_t position = ftello(encoder->private_->file);
  // Tested while still signed; as an unsigned offset, -1 would look like a valid huge position.
  if (position < 0) return PLOVEN__SEEKABLE_STREAM_ENCODER_TELL_STATUS_ERROR;
  *absolute_byte_offset = static_cast<uint64_t>(position);
  return PLOVEN__SEEKABLE_STREAM_ENCODER_TELL_STATUS_OK;
}

StreamEncoderWriteStatus WriteCallback(const SeekableStreamEncoder*, const uint8_t buffer[],
                                       size_t bytes, uint32_t samples, uint32_t current_frame,
                                       void* client_data) {
  auto* encoder = static_cast<FileEncoder*>(client_data);
  FileEncoderPrivate* q = encoder->private_;
  // A short write, for example on a full disk, is fatal, and none of the totals move.
  if (std::fwrite(buffer, 1, bytes, q->file) != bytes)
    return PLOVEN__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
  q->bytes_written += bytes;
  q->samples_written += samples;
  // The frame index counts from 0, hence the 1. The maximum keeps the count from falling when a
  // later write carries a lower index: after frame 11 it is 12, and a write with index 0 gives
  // max(12, 1), still 12.
  q->frames_written = std::max(q->frames_written, current_frame + 1);
  // Writes that carry no samples are added to the byte total but not reported.
  if (q->progress_callback != nullptr && samples > 0)
    q->progress_callback(encoder, q->bytes_written, q->samples_written, q->frames_written,
                         q->total_frames_estimate, q->client_data);
  return PLOVEN__STREAM_ENCODER_WRITE_STATUS_OK;
}

}  // namespace

FileEncoder* FileEncoder::New() {
  auto* encoder = new (std::nothrow) FileEncoder();
  if (encoder == nullptr) return nullptr;
  encoder->protected_ = new (std::nothrow) FileEncoderPublic();
  encoder->private_ = new (std::nothrow) FileEncoderPrivate();
  // The lower encoder is stored in the private part, so it is created only once both parts exist.
  if (encoder->protected_ != nullptr && encoder->private_ != nullptr)
    encoder->private_->seekable_stream_encoder = SeekableStreamEncoder::New();
  if (encoder->protected_ == nullptr || encoder->private_ == nullptr ||
      encoder->private_->seekable_stream_encoder == nullptr) {
    // Here the lower encoder is always null: it is created only when both parts exist, and success
    // would have skipped this branch. Only the parts and the object need freeing.
    delete encoder->protected_;
    delete encoder->private_;
    delete encoder;
    return nullptr;
  }
  // The state must be set explicitly, because the setters and Init accept nothing but
  // UNINITIALIZED.
  encoder->protected_->state = PLOVEN__FILE_ENCODER_UNINITIALIZED;
  return encoder;
}

void FileEncoder::Delete(FileEncoder* encoder) {
  if (encoder == nullptr) return;
  // May still write to the file, so it comes before the lower encoder and the private part are
  // freed.
  Finish(encoder);
  SeekableStreamEncoder::Delete(encoder->private_->seekable_stream_encoder);
  // Finish does nothing without Init, so a name that was set but not used is released here.
  encoder->private_->filename.reset();
  delete encoder->private_;
  delete encoder->protected_;
  delete encoder;
}

FileEncoderState FileEncoder::Init(FileEncoder* encoder) {
  FileEncoderPublic* p = encoder->protected_;
  FileEncoderPrivate* q = encoder->private_;
  // This replaces the OK of a running encoder, after which Process refuses until Finish.
  if (IsInitialised(encoder)) return p->state = PLOVEN__FILE_ENCODER_ALREADY_INITIALIZED;
  // From here on each failure leaves an initialised state, so Finish is needed before another try.
  p->state = PLOVEN__FILE_ENCODER_OK;
  if (q->filename.get() == nullptr) return p->state = PLOVEN__FILE_ENCODER_NO_FILENAME;
  // This mode creates the file or empties an existing one, so the old content is gone even if the
  // lower Init then fails.
  q->file = std::fopen(q->filename.get(), "w+b");
  if (q->file == nullptr) return p->state = PLOVEN__FILE_ENCODER_ERROR_OPENING_FILE;

  // Cleared before the lower Init, so that anything written during it counts towards this file.
  q->bytes_written = q->samples_written = 0;
  q->frames_written = 0;
  q->total_frames_estimate = 0;
  SeekableStreamEncoder* lower = q->seekable_stream_encoder;
  SeekableStreamEncoder::SetSeekCallback(lower, SeekCallback);
  SeekableStreamEncoder::SetTellCallback(lower, TellCallback);
  SeekableStreamEncoder::SetWriteCallback(lower, WriteCallback);
  SeekableStreamEncoder::SetClientData(lower, encoder);
  // The file is left open here, and Finish closes it.
  if (SeekableStreamEncoder::Init(lower) != PLOVEN__SEEKABLE_STREAM_ENCODER_OK)
    return p->state = PLOVEN__FILE_ENCODER_SEEKABLE_STREAM_ENCODER_ERROR;

  const uint64_t blocksize = SeekableStreamEncoder::GetBlocksize(lower);
  // Rounds up, since a last partial block is a frame too: 10000 samples in blocks of 4608 give
  // 14607 / 4608 = 3. An estimate of 0 samples gives 0 frames.
  const uint64_t frames =
      (SeekableStreamEncoder::GetTotalSamplesEstimate(lower) + blocksize - 1) / blocksize;
  // Capped at the largest 32-bit value, as a plain cast would wrap to a small number.
  q->total_frames_estimate = static_cast<uint32_t>(std::min<uint64_t>(frames, 0xFFFFFFFFu));
  return p->state = PLOVEN__FILE_ENCODER_OK;
}

void FileEncoder::Finish(FileEncoder* encoder) {
  if (encoder == nullptr || !IsInitialised(encoder)) return;
  FileEncoderPrivate* q = encoder->private_;
  if (q->file != nullptr) {
    // The last frame and the header rewrite go through the file before it is closed.
    SeekableStreamEncoder::Finish(q->seekable_stream_encoder);
    std::fclose(q->file);
    q->file = nullptr;
  } else {
    // Reached when Init failed at or before the open, or SetFilename ran out of memory; the lower
    // encoder is finished all the same.
    SeekableStreamEncoder::Finish(q->seekable_stream_encoder);
  }
  q->filename.reset();
  q->progress_callback = nullptr;
  q->client_data = nullptr;
  // This also wipes an error state, so a client that wants the reason must read it before Finish.
  encoder->protected_->state = PLOVEN__FILE_ENCODER_UNINITIALIZED;
}

bool FileEncoder::Process(FileEncoder* encoder, const int32_t* const buffer[], uint32_t samples) {
  // Anything but OK is refused, so after one failure further samples are rejected until Finish and
  // a new Init.
  if (encoder->protected_->state != PLOVEN__FILE_ENCODER_OK) return false;
  if (!SeekableStreamEncoder::Process(encoder->private_->seekable_stream_encoder, buffer,
                                      samples)) {
    encoder->protected_->state = PLOVEN__FILE_ENCODER_SEEKABLE_STREAM_ENCODER_ERROR;
    return false;
  }
  return true;
}

// --- Settings passed down ------------------------------------------------------------------

#define PLOVEN_FILE_SETTER(Name, Type)                                                     \
  bool FileEncoder::Name(FileEncoder* encoder, Type value) {                               \
    if (IsInitialised(encoder)) return false;                                              \
    return SeekableStreamEncoder::Name(encoder->private_->seekable_stream_encoder, value); \
  }

// Each line defines a method that refuses once the encoder has left UNINITIALIZED and otherwise
// returns the lower encoder's answer. The values are kept there, not in this encoder, and are not
// checked here.
PLOVEN_FILE_SETTER(SetVerify, bool)
PLOVEN_FILE_SETTER(SetStreamableSubset, bool)
PLOVEN_FILE_SETTER(SetMidSide, bool)
PLOVEN_FILE_SETTER(SetAdaptiveMidSide, bool)
PLOVEN_FILE_SETTER(SetChannels, uint32_t)
PLOVEN_FILE_SETTER(SetBitsPerSample, uint32_t)
PLOVEN_FILE_SETTER(SetSampleRate, uint32_t)
PLOVEN_FILE_SETTER(SetBlocksize, uint32_t)
PLOVEN_FILE_SETTER(SetMaxLpcOrder, uint32_t)
PLOVEN_FILE_SETTER(SetQlpCoeffPrecision, uint32_t)
PLOVEN_FILE_SETTER(SetQlpCoeffPrecisionSearch, bool)
PLOVEN_FILE_SETTER(SetEscapeCoding, bool)
PLOVEN_FILE_SETTER(SetExhaustiveModelSearch, bool)
PLOVEN_FILE_SETTER(SetMinRicePartitionOrder, uint32_t)
PLOVEN_FILE_SETTER(SetMaxRicePartitionOrder, uint32_t)
PLOVEN_FILE_SETTER(SetRiceParameterSearchDistance, uint32_t)
PLOVEN_FILE_SETTER(SetTotalSamplesEstimate, uint64_t)
PLOVEN_FILE_SETTER(SetDisableConstantSubframes, bool)
PLOVEN_FILE_SETTER(SetDisableFixedSubframes, bool)
PLOVEN_FILE_SETTER(SetDisableVerbatimSubframes, bool)

#undef PLOVEN_FILE_SETTER

bool FileEncoder::SetMetadata(FileEncoder* encoder, StreamMetadata** metadata,
                              uint32_t num_blocks) {
  if (IsInitialised(encoder)) return false;
  // The array and its blocks are handed down as they are; this level neither keeps nor frees them.
  return SeekableStreamEncoder::SetMetadata(encoder->private_->seekable_stream_encoder, metadata,
                                            num_blocks);
}

bool FileEncoder::SetFilename(FileEncoder* encoder, const char* value) {
  if (IsInitialised(encoder)) return false;
  FileEncoderPrivate* q = encoder->private_;
  q->filename.reset();
  // Null just removes the name, and Init will then answer NO_FILENAME. A "-" has no special
  // meaning here and is opened as a file of that name.
  if (value == nullptr) return true;
  q->filename = CopyText(value);
  if (!q->filename) {
    // Leaving UNINITIALIZED blocks the other setters and Init until Finish is called.
    encoder->protected_->state = PLOVEN__FILE_ENCODER_MEMORY_ALLOCATION_ERROR;
    return false;
  }
  return true;
}

bool FileEncoder::SetProgressCallback(FileEncoder* encoder, FileEncoderProgressCallback value) {
  if (IsInitialised(encoder)) return false;
  // Null switches progress reports off, as WriteCallback tests for it.
  encoder->private_->progress_callback = value;
  return true;
}

bool FileEncoder::SetClientData(FileEncoder* encoder, void* value) {
  if (IsInitialised(encoder)) return false;
  // Passed only to the progress callback; the lower encoder gets the FileEncoder as its client
  // data.
  encoder->private_->client_data = value;
  return true;
}

// --- Getters -------------------------------------------------------------------------------

FileEncoderState FileEncoder::GetState(const FileEncoder* encoder) {
  return encoder->protected_->state;
}

SeekableStreamEncoderState FileEncoder::GetSeekableStreamEncoderState(const FileEncoder* encoder) {
  return SeekableStreamEncoder::GetState(encoder->private_->seekable_stream_encoder);
}

StreamEncoderState FileEncoder::GetStreamEncoderState(const FileEncoder* encoder) {
  return SeekableStreamEncoder::GetStreamEncoderState(encoder->private_->seekable_stream_encoder);
}

StreamDecoderState FileEncoder::GetVerifyDecoderState(const FileEncoder* encoder) {
  return SeekableStreamEncoder::GetVerifyDecoderState(encoder->private_->seekable_stream_encoder);
}

const char* FileEncoder::GetResolvedStateString(const FileEncoder* encoder) {
  // Only this state has its cause below; the others, failed opens included, are named from the
  // table here.
  if (encoder->protected_->state == PLOVEN__FILE_ENCODER_SEEKABLE_STREAM_ENCODER_ERROR)
    return SeekableStreamEncoder::GetResolvedStateString(
        encoder->private_->seekable_stream_encoder);
  return FileEncoderStateString[encoder->protected_->state];
}

void FileEncoder::GetVerifyDecoderErrorStats(const FileEncoder* encoder, uint64_t* absolute_sample,
                                             uint32_t* frame_number, uint32_t* channel,
                                             uint32_t* sample, int32_t* expected, int32_t* got) {
  SeekableStreamEncoder::GetVerifyDecoderErrorStats(encoder->private_->seekable_stream_encoder,
                                                    absolute_sample, frame_number, channel, sample,
                                                    expected, got);
}

uint32_t FileEncoder::GetBlocksize(const FileEncoder* encoder) {
  return SeekableStreamEncoder::GetBlocksize(encoder->private_->seekable_stream_encoder);
}

uint64_t FileEncoder::GetTotalSamplesEstimate(const FileEncoder* encoder) {
  // Init derives its frame estimate from this same value, so setting it before Init is what gives
  // the progress callback a useful total.
  return SeekableStreamEncoder::GetTotalSamplesEstimate(encoder->private_->seekable_stream_encoder);
}

}  // namespace ploven::codec
