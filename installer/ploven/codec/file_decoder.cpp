// File decoder: a C stream behind the seekable decoder's callbacks. File positions and sizes
// are 64-bit throughout.
#include "installer/ploven/codec/file_decoder.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "installer/ploven/codec/owned_array.h"

namespace ploven::codec {

// Runs a seekable decoder on a C stream. Init opens the input and registers the adapter functions
// below; while a processing or seek call runs, the lower decoder fetches bytes, positions and the
// length through them and hands back frames, metadata and errors, which go on to the client's
// callbacks. The lower decoder's client data is the FileDecoder itself, which is how the adapters
// reach the stream and the client's functions. Setters work only in the UNINITIALIZED state, and
// Finish returns there but drops the name, callbacks and client data, so these must be set again
// before another Init.
const char* const FileDecoderStateString[9] = {"PLOVEN__FILE_DECODER_OK",
                                               "PLOVEN__FILE_DECODER_END_OF_FILE",
                                               "PLOVEN__FILE_DECODER_ERROR_OPENING_FILE",
                                               "PLOVEN__FILE_DECODER_MEMORY_ALLOCATION_ERROR",
                                               "PLOVEN__FILE_DECODER_SEEK_ERROR",
                                               "PLOVEN__FILE_DECODER_SEEKABLE_STREAM_DECODER_ERROR",
                                               "PLOVEN__FILE_DECODER_ALREADY_INITIALIZED",
                                               "PLOVEN__FILE_DECODER_INVALID_CALLBACK",
                                               "PLOVEN__FILE_DECODER_UNINITIALIZED"};

// What one decoder owns or borrows between calls; the lower decoder lives from New to Delete and
// is reused by every Init and Finish round.
struct FileDecoderPrivate {
  FileDecoderWriteCallback write_callback;
  FileDecoderMetadataCallback metadata_callback;
  FileDecoderErrorCallback error_callback;
  void* client_data;
  // Owned and closed by Finish, except when it is stdin; null while nothing is open.
  FILE* file;
  MallocPtr<char> filename;  // none: the standard input
  SeekableStreamDecoder* seekable_stream_decoder;
};

namespace {

// The cast holds because Init registers the FileDecoder as the lower decoder's client data; the
// client's own pointer is the separate client_data field.
FileDecoder* Self(void* client_data) { return static_cast<FileDecoder*>(client_data); }

// Clears only what the client hands in by pointer. The file name, the stream and the settings held
// by the lower decoder are not touched.
void SetDefaults(FileDecoder* decoder) {
  FileDecoderPrivate* p = decoder->private_;
  p->write_callback = nullptr;
  p->metadata_callback = nullptr;
  p->error_callback = nullptr;
  p->client_data = nullptr;
}

// On entry bytes is the room in the buffer, on return the count read. A short read is no error:
// with 100 bytes left, a request for 4096 returns OK and 100, and the end is reported through
// EofCallback.
SeekableStreamDecoderReadStatus ReadCallback(const SeekableStreamDecoder*, uint8_t buffer[],
                                             size_t* bytes, void* client_data) {
  FileDecoder* decoder = Self(client_data);
  // A zero request would make fread return 0 without setting the end or error flag, a read that
  // can never make progress, so it is answered as an error.
  if (*bytes == 0) return PLOVEN__SEEKABLE_STREAM_DECODER_READ_STATUS_ERROR;
  *bytes = std::fread(buffer, 1, *bytes, decoder->private_->file);
  // The count alone cannot tell a failed read from the end of the input, so the stream's error
  // flag decides, even when some bytes arrived.
  if (std::ferror(decoder->private_->file))
    return PLOVEN__SEEKABLE_STREAM_DECODER_READ_STATUS_ERROR;
  return PLOVEN__SEEKABLE_STREAM_DECODER_READ_STATUS_OK;
}

SeekableStreamDecoderSeekStatus SeekCallback(const SeekableStreamDecoder*,
                                             uint64_t absolute_byte_offset, void* client_data) {
  FileDecoder* decoder = Self(client_data);
  // off_t is signed, so the range is tested before the cast; a larger offset would otherwise turn
  // negative.
  if (absolute_byte_offset > static_cast<uint64_t>(INT64_MAX) ||
      fseeko(decoder->private_->file, static_cast<off_t>(absolute_byte_offset), SEEK_SET) < 0)
    return PLOVEN__SEEKABLE_STREAM_DECODER_SEEK_STATUS_ERROR;
  // A successful fseeko also clears the end-of-file flag, so EofCallback answers false again after
  // a seek back from the end.
  return PLOVEN__SEEKABLE_STREAM_DECODER_SEEK_STATUS_OK;
}

SeekableStreamDecoderTellStatus TellCallback(const SeekableStreamDecoder*,
                                             uint64_t* absolute_byte_offset, void* client_data) {
  FileDecoder* decoder = Self(client_data);
  const off_t pos = ftello(decoder->private_->file);
  // ftello gives -1 on an input without a position, such as a pipe. The test comes before the
  // conversion to unsigned, which would make it a huge offset.
  if (pos < 0) return PLOVEN__SEEKABLE_STREAM_DECODER_TELL_STATUS_ERROR;
  *absolute_byte_offset = static_cast<uint64_t>(pos);
  return PLOVEN__SEEKABLE_STREAM_DECODER_TELL_STATUS_OK;
}

SeekableStreamDecoderLengthStatus LengthCallback(const SeekableStreamDecoder*,
                                                 uint64_t* stream_length, void* client_data) {
  FileDecoder* decoder = Self(client_data);
  // The standard input has no name to ask about, so its length is reported as unavailable.
  if (decoder->private_->filename.get() == nullptr)
    return PLOVEN__SEEKABLE_STREAM_DECODER_LENGTH_STATUS_ERROR;
  struct stat info;
  // The size is looked up by name rather than by seeking to the end, so the stream's read position
  // stays where it is.
  if (stat(decoder->private_->filename.get(), &info) != 0 || info.st_size < 0)
    return PLOVEN__SEEKABLE_STREAM_DECODER_LENGTH_STATUS_ERROR;
  *stream_length = static_cast<uint64_t>(info.st_size);
  return PLOVEN__SEEKABLE_STREAM_DECODER_LENGTH_STATUS_OK;
}

// The flag is set by a read that hits the end, not by reaching the last byte: after reading
// exactly 100 bytes of a 100-byte file it is still false, and the next read returns 0 and sets it.
bool EofCallback(const SeekableStreamDecoder*, void* client_data) {
  return std::feof(Self(client_data)->private_->file) != 0;
}

StreamDecoderWriteStatus WriteCallback(const SeekableStreamDecoder*, const PlovenFrame* frame,
                                       const int32_t* const buffer[], void* client_data) {
  FileDecoder* decoder = Self(client_data);
  // The client gets this decoder, not the lower one, and its status goes back unchanged. The
  // pointer needs no null test because Init refuses to start without all three callbacks.
  return decoder->private_->write_callback(decoder, frame, buffer, decoder->private_->client_data);
}

void MetadataCallback(const SeekableStreamDecoder*, const StreamMetadata* metadata,
                      void* client_data) {
  FileDecoder* decoder = Self(client_data);
  decoder->private_->metadata_callback(decoder, metadata, decoder->private_->client_data);
}

void ErrorCallback(const SeekableStreamDecoder*, StreamDecoderErrorStatus status,
                   void* client_data) {
  FileDecoder* decoder = Self(client_data);
  // The report is only passed on; this decoder's state changes later, if the running call itself
  // returns failure.
  decoder->private_->error_callback(decoder, status, decoder->private_->client_data);
}

}  // namespace

FileDecoder* FileDecoder::New() {
  auto* decoder = new (std::nothrow) FileDecoder{nullptr, nullptr};
  if (decoder == nullptr) return nullptr;
  decoder->protected_ = new (std::nothrow) FileDecoderPublic{};
  decoder->private_ = new (std::nothrow) FileDecoderPrivate{};
  SeekableStreamDecoder* ssd = SeekableStreamDecoder::New();
  // All three allocations are tried before this one test, so the cleanup must cope with any mix of
  // them having failed.
  if (decoder->protected_ == nullptr || decoder->private_ == nullptr || ssd == nullptr) {
    SeekableStreamDecoder::Delete(ssd);
    delete decoder->private_;
    delete decoder->protected_;
    delete decoder;
    return nullptr;
  }
  decoder->private_->seekable_stream_decoder = ssd;
  SetDefaults(decoder);
  // Zero initialisation left the state at 0, which is OK, so without this line the setters and
  // Init would refuse a new decoder.
  decoder->protected_->state = PLOVEN__FILE_DECODER_UNINITIALIZED;
  return decoder;
}

void FileDecoder::Delete(FileDecoder* decoder) {
  if (decoder == nullptr) return;
  // Finish closes the file and ends the lower decoder, so it must run before their owners are
  // freed.
  Finish(decoder);
  // Finish returns early on a decoder that was never initialised, so a name set without Init is
  // released here.
  decoder->private_->filename.reset();
  SeekableStreamDecoder::Delete(decoder->private_->seekable_stream_decoder);
  delete decoder->private_;
  delete decoder->protected_;
  delete decoder;
}

bool FileDecoder::SetMd5Checking(FileDecoder* decoder, bool value) {
  if (decoder->protected_->state != PLOVEN__FILE_DECODER_UNINITIALIZED) return false;
  // The setting is held by the lower decoder, whose answer is returned.
  return SeekableStreamDecoder::SetMd5Checking(decoder->private_->seekable_stream_decoder, value);
}

bool FileDecoder::SetFilename(FileDecoder* decoder, const char* value) {
  if (decoder->protected_->state != PLOVEN__FILE_DECODER_UNINITIALIZED) return false;
  FileDecoderPrivate* p = decoder->private_;
  // The old name goes first, so null and "-" both leave no name, which Init takes as the standard
  // input.
  p->filename.reset();
  if (value == nullptr || std::strcmp(value, "-") == 0) return true;
  p->filename = CopyText(value);
  if (!p->filename) {
    // This leaves the UNINITIALIZED state, so the other setters refuse and Init answers
    // ALREADY_INITIALIZED until Finish resets the decoder.
    decoder->protected_->state = PLOVEN__FILE_DECODER_MEMORY_ALLOCATION_ERROR;
    return false;
  }
  return true;
}

bool FileDecoder::SetWriteCallback(FileDecoder* decoder, FileDecoderWriteCallback value) {
  if (decoder->protected_->state != PLOVEN__FILE_DECODER_UNINITIALIZED) return false;
  decoder->private_->write_callback = value;
  return true;
}

bool FileDecoder::SetMetadataCallback(FileDecoder* decoder, FileDecoderMetadataCallback value) {
  if (decoder->protected_->state != PLOVEN__FILE_DECODER_UNINITIALIZED) return false;
  decoder->private_->metadata_callback = value;
  return true;
}

bool FileDecoder::SetErrorReportCallback(FileDecoder* decoder, FileDecoderErrorCallback value) {
  if (decoder->protected_->state != PLOVEN__FILE_DECODER_UNINITIALIZED) return false;
  decoder->private_->error_callback = value;
  return true;
}

bool FileDecoder::SetClientData(FileDecoder* decoder, void* value) {
  if (decoder->protected_->state != PLOVEN__FILE_DECODER_UNINITIALIZED) return false;
  // Null is accepted, and Init does not check it: the pointer is only handed to the callbacks.
  decoder->private_->client_data = value;
  return true;
}

bool FileDecoder::SetMetadataRespond(FileDecoder* decoder, uint32_t type) {
  if (decoder->protected_->state != PLOVEN__FILE_DECODER_UNINITIALIZED) return false;
  return SeekableStreamDecoder::SetMetadataRespond(decoder->private_->seekable_stream_decoder,
                                                   type);
}

// Every failure here leaves a state other than UNINITIALIZED, so a new attempt needs Finish first
// and then the name and callbacks again.
FileDecoderState FileDecoder::Init(FileDecoder* decoder) {
  FileDecoderPrivate* p = decoder->private_;
  if (decoder->protected_->state != PLOVEN__FILE_DECODER_UNINITIALIZED)
    return decoder->protected_->state = PLOVEN__FILE_DECODER_ALREADY_INITIALIZED;
  // Tested before the open, so a missing callback leaves no file to close.
  if (p->write_callback == nullptr || p->metadata_callback == nullptr ||
      p->error_callback == nullptr)
    return decoder->protected_->state = PLOVEN__FILE_DECODER_INVALID_CALLBACK;
  // Binary mode matters where the C library would translate line ends in text mode.
  p->file = p->filename.get() == nullptr ? stdin : std::fopen(p->filename.get(), "rb");
  if (p->file == nullptr)
    return decoder->protected_->state = PLOVEN__FILE_DECODER_ERROR_OPENING_FILE;

  SeekableStreamDecoder* ssd = p->seekable_stream_decoder;
  SeekableStreamDecoder::SetReadCallback(ssd, ReadCallback);
  SeekableStreamDecoder::SetSeekCallback(ssd, SeekCallback);
  SeekableStreamDecoder::SetTellCallback(ssd, TellCallback);
  SeekableStreamDecoder::SetLengthCallback(ssd, LengthCallback);
  SeekableStreamDecoder::SetEofCallback(ssd, EofCallback);
  SeekableStreamDecoder::SetWriteCallback(ssd, WriteCallback);
  SeekableStreamDecoder::SetMetadataCallback(ssd, MetadataCallback);
  SeekableStreamDecoder::SetErrorReportCallback(ssd, ErrorCallback);
  // This must be the decoder and not p->client_data, since the adapters cast it back to
  // FileDecoder.
  SeekableStreamDecoder::SetClientData(ssd, decoder);
  // The file stays open on this failure; Finish closes it.
  if (SeekableStreamDecoder::Init(ssd) != PLOVEN__SEEKABLE_STREAM_DECODER_OK)
    return decoder->protected_->state = PLOVEN__FILE_DECODER_SEEKABLE_STREAM_DECODER_ERROR;
  return decoder->protected_->state = PLOVEN__FILE_DECODER_OK;
}

bool FileDecoder::Finish(FileDecoder* decoder) {
  // A second Finish, or one without Init, does nothing and counts as success.
  if (decoder->protected_->state == PLOVEN__FILE_DECODER_UNINITIALIZED) return true;
  FileDecoderPrivate* p = decoder->private_;
  // The stream is null when Init failed before or at the open, and stdin belongs to the process,
  // so neither is closed.
  if (p->file != nullptr && p->file != stdin) std::fclose(p->file);
  p->file = nullptr;
  p->filename.reset();
  SetDefaults(decoder);
  decoder->protected_->state = PLOVEN__FILE_DECODER_UNINITIALIZED;
  // The state is already reset at this point, so the decoder can be set up again even when the
  // result is false.
  return SeekableStreamDecoder::Finish(p->seekable_stream_decoder);
}

FileDecoderState FileDecoder::GetState(const FileDecoder* decoder) {
  return decoder->protected_->state;
}

const char* FileDecoder::GetStateString(const FileDecoder* decoder) {
  return FileDecoderStateString[decoder->protected_->state];
}

SeekableStreamDecoderState FileDecoder::GetSeekableStreamDecoderState(const FileDecoder* decoder) {
  return SeekableStreamDecoder::GetState(decoder->private_->seekable_stream_decoder);
}

StreamDecoderState FileDecoder::GetStreamDecoderState(const FileDecoder* decoder) {
  return SeekableStreamDecoder::GetStreamDecoderState(decoder->private_->seekable_stream_decoder);
}

const char* FileDecoder::GetResolvedStateString(const FileDecoder* decoder) {
  // Only this state means that the reason lies below; every other state is named from this
  // decoder's own table.
  if (decoder->protected_->state != PLOVEN__FILE_DECODER_SEEKABLE_STREAM_DECODER_ERROR)
    return FileDecoderStateString[decoder->protected_->state];
  return SeekableStreamDecoder::GetResolvedStateString(decoder->private_->seekable_stream_decoder);
}

bool FileDecoder::GetMd5Checking(const FileDecoder* decoder) {
  return SeekableStreamDecoder::GetMd5Checking(decoder->private_->seekable_stream_decoder);
}
// This and the getters below ask the lower decoder on each call, as no copy of the stream's
// properties is kept here.
uint32_t FileDecoder::GetChannels(const FileDecoder* decoder) {
  return SeekableStreamDecoder::GetChannels(decoder->private_->seekable_stream_decoder);
}
uint32_t FileDecoder::GetBitsPerSample(const FileDecoder* decoder) {
  return SeekableStreamDecoder::GetBitsPerSample(decoder->private_->seekable_stream_decoder);
}
uint32_t FileDecoder::GetSampleRate(const FileDecoder* decoder) {
  return SeekableStreamDecoder::GetSampleRate(decoder->private_->seekable_stream_decoder);
}
uint32_t FileDecoder::GetBlocksize(const FileDecoder* decoder) {
  return SeekableStreamDecoder::GetBlocksize(decoder->private_->seekable_stream_decoder);
}

bool FileDecoder::ProcessUntilEndOfMetadata(FileDecoder* decoder) {
  SeekableStreamDecoder* ssd = decoder->private_->seekable_stream_decoder;
  // The end may have been reached during an earlier call, which did not record it here. Checking
  // first turns that into END_OF_FILE, and the call then succeeds without touching the lower
  // decoder.
  if (SeekableStreamDecoder::GetState(ssd) == PLOVEN__SEEKABLE_STREAM_DECODER_END_OF_STREAM)
    decoder->protected_->state = PLOVEN__FILE_DECODER_END_OF_FILE;
  if (decoder->protected_->state == PLOVEN__FILE_DECODER_END_OF_FILE) return true;
  if (decoder->protected_->state == PLOVEN__FILE_DECODER_UNINITIALIZED) return false;
  if (!SeekableStreamDecoder::ProcessUntilEndOfMetadata(ssd)) {
    // Recording this state lets GetResolvedStateString return the lower decoder's reason.
    decoder->protected_->state = PLOVEN__FILE_DECODER_SEEKABLE_STREAM_DECODER_ERROR;
    return false;
  }
  return true;
}

bool FileDecoder::ProcessUntilEndOfFile(FileDecoder* decoder) {
  SeekableStreamDecoder* ssd = decoder->private_->seekable_stream_decoder;
  if (SeekableStreamDecoder::GetState(ssd) == PLOVEN__SEEKABLE_STREAM_DECODER_END_OF_STREAM)
    decoder->protected_->state = PLOVEN__FILE_DECODER_END_OF_FILE;
  if (decoder->protected_->state == PLOVEN__FILE_DECODER_END_OF_FILE) return true;
  if (decoder->protected_->state == PLOVEN__FILE_DECODER_UNINITIALIZED) return false;
  if (!SeekableStreamDecoder::ProcessUntilEndOfStream(ssd)) {
    decoder->protected_->state = PLOVEN__FILE_DECODER_SEEKABLE_STREAM_DECODER_ERROR;
    return false;
  }
  // Success does not change the state: after the whole file is decoded GetState can still say OK,
  // and END_OF_FILE appears with the next processing call.
  return true;
}

bool FileDecoder::SeekAbsolute(FileDecoder* decoder, uint64_t sample) {
  if (decoder->protected_->state == PLOVEN__FILE_DECODER_UNINITIALIZED) return false;
  // Without a name the input is stdin, on which seeking is refused before the lower decoder is
  // asked.
  if (decoder->private_->filename.get() == nullptr) {
    decoder->protected_->state = PLOVEN__FILE_DECODER_SEEK_ERROR;
    return false;
  }
  if (!SeekableStreamDecoder::SeekAbsolute(decoder->private_->seekable_stream_decoder, sample)) {
    // A failure below is also recorded as SEEK_ERROR, so GetResolvedStateString names that and not
    // the lower decoder's state; GetSeekableStreamDecoderState still gives the detail.
    decoder->protected_->state = PLOVEN__FILE_DECODER_SEEK_ERROR;
    return false;
  }
  // Clears an earlier END_OF_FILE or SEEK_ERROR. If END_OF_FILE stayed, the processing calls would
  // return true at once and decode nothing after a seek back.
  decoder->protected_->state = PLOVEN__FILE_DECODER_OK;
  return true;
}

}  // namespace ploven::codec
