// The seekable stream decoder: wraps a StreamDecoder for a client that can reposition its
// input, checks the decoded audio against the MD5 digest of STREAMINFO and seeks to an absolute
// sample. It owns its stream decoder and installs its own callbacks in it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "installer/ploven/codec/format.h"
#include "installer/ploven/codec/stream_decoder.h"

namespace ploven::codec {

// The values run from 0 to 9 without a gap, matching the ten entries of the string table below, so
// a new state needs a new name at the same position. Non-zero does not mean failure: SEEKING (1)
// and END_OF_STREAM (2) are ordinary stages, and the errors start at 3.
enum SeekableStreamDecoderState : uint32_t {
  PLOVEN__SEEKABLE_STREAM_DECODER_OK = 0,
  PLOVEN__SEEKABLE_STREAM_DECODER_SEEKING = 1,
  PLOVEN__SEEKABLE_STREAM_DECODER_END_OF_STREAM = 2,
  PLOVEN__SEEKABLE_STREAM_DECODER_MEMORY_ALLOCATION_ERROR = 3,
  PLOVEN__SEEKABLE_STREAM_DECODER_STREAM_DECODER_ERROR = 4,
  PLOVEN__SEEKABLE_STREAM_DECODER_READ_ERROR = 5,
  PLOVEN__SEEKABLE_STREAM_DECODER_SEEK_ERROR = 6,
  PLOVEN__SEEKABLE_STREAM_DECODER_ALREADY_INITIALIZED = 7,
  PLOVEN__SEEKABLE_STREAM_DECODER_INVALID_CALLBACK = 8,
  PLOVEN__SEEKABLE_STREAM_DECODER_UNINITIALIZED = 9
};
// Indexed by the enum value, so entry 9 belongs to UNINITIALIZED and an index of 10 would read
// past the end. The bound is part of the declaration and has to change together with the
// definition.
extern const char* const SeekableStreamDecoderStateString[10];

// Has no value for the end of the input; that question goes to the separate eof callback.
enum SeekableStreamDecoderReadStatus : uint32_t {
  PLOVEN__SEEKABLE_STREAM_DECODER_READ_STATUS_OK = 0,
  PLOVEN__SEEKABLE_STREAM_DECODER_READ_STATUS_ERROR = 1
};
extern const char* const SeekableStreamDecoderReadStatusString[2];

enum SeekableStreamDecoderSeekStatus : uint32_t {
  PLOVEN__SEEKABLE_STREAM_DECODER_SEEK_STATUS_OK = 0,
  PLOVEN__SEEKABLE_STREAM_DECODER_SEEK_STATUS_ERROR = 1
};
extern const char* const SeekableStreamDecoderSeekStatusString[2];

enum SeekableStreamDecoderTellStatus : uint32_t {
  PLOVEN__SEEKABLE_STREAM_DECODER_TELL_STATUS_OK = 0,
  PLOVEN__SEEKABLE_STREAM_DECODER_TELL_STATUS_ERROR = 1
};
extern const char* const SeekableStreamDecoderTellStatusString[2];

// The status travels apart from the length itself, which comes back through stream_length, so a
// length of 0 can be told from a failed query.
enum SeekableStreamDecoderLengthStatus : uint32_t {
  PLOVEN__SEEKABLE_STREAM_DECODER_LENGTH_STATUS_OK = 0,
  PLOVEN__SEEKABLE_STREAM_DECODER_LENGTH_STATUS_ERROR = 1
};
extern const char* const SeekableStreamDecoderLengthStatusString[2];

// Declared ahead because the callback types take a pointer to it, while its own setters take those
// callback types.
struct SeekableStreamDecoder;

using SeekableStreamDecoderReadCallback = SeekableStreamDecoderReadStatus (*)(
    const SeekableStreamDecoder* decoder, uint8_t buffer[], size_t* bytes, void* client_data);
using SeekableStreamDecoderSeekCallback = SeekableStreamDecoderSeekStatus (*)(
    const SeekableStreamDecoder* decoder, uint64_t absolute_byte_offset, void* client_data);
using SeekableStreamDecoderTellCallback = SeekableStreamDecoderTellStatus (*)(
    const SeekableStreamDecoder* decoder, uint64_t* absolute_byte_offset, void* client_data);
using SeekableStreamDecoderLengthCallback = SeekableStreamDecoderLengthStatus (*)(
    const SeekableStreamDecoder* decoder, uint64_t* stream_length, void* client_data);
using SeekableStreamDecoderEofCallback = bool (*)(const SeekableStreamDecoder* decoder,
                                                  void* client_data);
using SeekableStreamDecoderWriteCallback =
    StreamDecoderWriteStatus (*)(const SeekableStreamDecoder* decoder, const PlovenFrame* frame,
                                 const int32_t* const buffer[], void* client_data);
using SeekableStreamDecoderMetadataCallback = void (*)(const SeekableStreamDecoder* decoder,
                                                       const StreamMetadata* metadata,
                                                       void* client_data);
using SeekableStreamDecoderErrorCallback = void (*)(const SeekableStreamDecoder* decoder,
                                                    StreamDecoderErrorStatus status,
                                                    void* client_data);

struct SeekableStreamDecoderPublic {
  bool md5_checking;  // the request, set before init
  SeekableStreamDecoderState state;
};

// Left incomplete here: code that includes this header can hold the pointer but cannot reach the
// fields, so the layout can change without touching callers.
struct SeekableStreamDecoderPrivate;

// The functions are static and take the decoder explicitly. Copying the struct would copy just the
// two pointers, leaving both copies on the same state, so pass it by pointer.
struct SeekableStreamDecoder {
  SeekableStreamDecoderPublic* protected_;
  SeekableStreamDecoderPrivate* private_;

  // Pair with Delete. The struct declares no destructor, so a plain delete expression would not
  // release what the two pointers refer to.
  static SeekableStreamDecoder* New();
  static void Delete(SeekableStreamDecoder* decoder);

  static bool SetMd5Checking(SeekableStreamDecoder* decoder, bool value);
  // Callbacks are plain function pointers, so a capturing lambda will not convert; per-client
  // state has to travel through client_data.
  static bool SetReadCallback(SeekableStreamDecoder* decoder,
                              SeekableStreamDecoderReadCallback value);
  // The callback's offset counts bytes, whereas SeekAbsolute takes a sample number; the two must
  // not be mixed.
  static bool SetSeekCallback(SeekableStreamDecoder* decoder,
                              SeekableStreamDecoderSeekCallback value);
  static bool SetTellCallback(SeekableStreamDecoder* decoder,
                              SeekableStreamDecoderTellCallback value);
  static bool SetLengthCallback(SeekableStreamDecoder* decoder,
                                SeekableStreamDecoderLengthCallback value);
  static bool SetEofCallback(SeekableStreamDecoder* decoder,
                             SeekableStreamDecoderEofCallback value);
  // The callback answers with the stream decoder's own write status, not with a type declared
  // here.
  static bool SetWriteCallback(SeekableStreamDecoder* decoder,
                               SeekableStreamDecoderWriteCallback value);
  static bool SetMetadataCallback(SeekableStreamDecoder* decoder,
                                  SeekableStreamDecoderMetadataCallback value);
  static bool SetErrorReportCallback(SeekableStreamDecoder* decoder,
                                     SeekableStreamDecoderErrorCallback value);
  // One pointer serves every callback type above, so they all have to cast it back to the same
  // type.
  static bool SetClientData(SeekableStreamDecoder* decoder, void* value);
  static bool SetMetadataRespond(SeekableStreamDecoder* decoder, uint32_t type);

  // Compare the result with OK rather than testing it as a bool: OK is 0, so INVALID_CALLBACK (8)
  // would convert to true and look like success.
  static SeekableStreamDecoderState Init(SeekableStreamDecoder* decoder);
  // False exactly when MD5 checking was in force and the digests differ.
  static bool Finish(SeekableStreamDecoder* decoder);

  static SeekableStreamDecoderState GetState(const SeekableStreamDecoder* decoder);
  static const char* GetStateString(const SeekableStreamDecoder* decoder);
  // Gives the detail behind STREAM_DECODER_ERROR (4). It is a different enum, so its values must
  // not be looked up in the string table above.
  static StreamDecoderState GetStreamDecoderState(const SeekableStreamDecoder* decoder);
  // This decoder's state name, or the stream decoder's when that one failed.
  static const char* GetResolvedStateString(const SeekableStreamDecoder* decoder);
  static bool GetMd5Checking(const SeekableStreamDecoder* decoder);
  static uint32_t GetChannels(const SeekableStreamDecoder* decoder);
  static uint32_t GetBitsPerSample(const SeekableStreamDecoder* decoder);
  static uint32_t GetSampleRate(const SeekableStreamDecoder* decoder);
  static uint32_t GetBlocksize(const SeekableStreamDecoder* decoder);

  static bool ProcessUntilEndOfMetadata(SeekableStreamDecoder* decoder);
  static bool ProcessUntilEndOfStream(SeekableStreamDecoder* decoder);
  // Positions decoding so that the next delivered block starts at the sample.
  static bool SeekAbsolute(SeekableStreamDecoder* decoder, uint64_t sample);
};

}  // namespace ploven::codec
