// The stream decoder: turns a Ploven stream, delivered through the client's read callback,
// into metadata blocks and blocks of decoded samples, delivered through the metadata and write
// callbacks; recoverable damage is reported through the error callback and decoding resumes at
// the next frame.
//
// Calling order: New, setters, Init, process operations (repeatedly), Flush or Reset at will,
// Finish, then Init again or Delete. Setters work only before Init.
#pragma once

#include <cstddef>
#include <cstdint>

#include "installer/ploven/codec/format.h"

namespace ploven::codec {

enum StreamDecoderState : uint32_t {
  PLOVEN__STREAM_DECODER_SEARCH_FOR_METADATA = 0,
  PLOVEN__STREAM_DECODER_READ_METADATA = 1,
  PLOVEN__STREAM_DECODER_SEARCH_FOR_FRAME_SYNC = 2,
  PLOVEN__STREAM_DECODER_READ_FRAME = 3,
  PLOVEN__STREAM_DECODER_END_OF_STREAM = 4,
  PLOVEN__STREAM_DECODER_ABORTED = 5,
  PLOVEN__STREAM_DECODER_UNPARSEABLE_STREAM = 6,
  PLOVEN__STREAM_DECODER_MEMORY_ALLOCATION_ERROR = 7,
  PLOVEN__STREAM_DECODER_ALREADY_INITIALIZED = 8,
  PLOVEN__STREAM_DECODER_INVALID_CALLBACK = 9,
  PLOVEN__STREAM_DECODER_UNINITIALIZED = 10
};
extern const char* const StreamDecoderStateString[11];

enum StreamDecoderReadStatus : uint32_t {
  PLOVEN__STREAM_DECODER_READ_STATUS_CONTINUE = 0,
  PLOVEN__STREAM_DECODER_READ_STATUS_END_OF_STREAM = 1,
  PLOVEN__STREAM_DECODER_READ_STATUS_ABORT = 2
};
extern const char* const StreamDecoderReadStatusString[3];

enum StreamDecoderWriteStatus : uint32_t {
  PLOVEN__STREAM_DECODER_WRITE_STATUS_CONTINUE = 0,
  PLOVEN__STREAM_DECODER_WRITE_STATUS_ABORT = 1
};
extern const char* const StreamDecoderWriteStatusString[2];

enum StreamDecoderErrorStatus : uint32_t {
  PLOVEN__STREAM_DECODER_ERROR_STATUS_LOST_SYNC = 0,
  PLOVEN__STREAM_DECODER_ERROR_STATUS_BAD_HEADER = 1,
  PLOVEN__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH = 2
};
extern const char* const StreamDecoderErrorStatusString[3];

struct StreamDecoder;

using StreamDecoderReadCallback = StreamDecoderReadStatus (*)(const StreamDecoder* decoder,
                                                              uint8_t buffer[], size_t* bytes,
                                                              void* client_data);
// buffer[c] holds frame->header.blocksize samples of channel c.
using StreamDecoderWriteCallback = StreamDecoderWriteStatus (*)(const StreamDecoder* decoder,
                                                                const PlovenFrame* frame,
                                                                const int32_t* const buffer[],
                                                                void* client_data);
// The block is freed when the callback returns: the client copies what it keeps.
using StreamDecoderMetadataCallback = void (*)(const StreamDecoder* decoder,
                                               const StreamMetadata* metadata, void* client_data);
using StreamDecoderErrorCallback = void (*)(const StreamDecoder* decoder,
                                            StreamDecoderErrorStatus status, void* client_data);

// What the layers above read after each frame.
struct StreamDecoderPublic {
  StreamDecoderState state;
  uint32_t channels;
  ChannelAssignment channel_assignment;
  uint32_t bits_per_sample;
  uint32_t sample_rate;
  uint32_t blocksize;
};

struct StreamDecoderPrivate;

struct StreamDecoder {
  StreamDecoderPublic* protected_;
  StreamDecoderPrivate* private_;

  static StreamDecoder* New();
  static void Delete(StreamDecoder* decoder);

  static bool SetReadCallback(StreamDecoder* decoder, StreamDecoderReadCallback value);
  static bool SetWriteCallback(StreamDecoder* decoder, StreamDecoderWriteCallback value);
  static bool SetMetadataCallback(StreamDecoder* decoder, StreamDecoderMetadataCallback value);
  static bool SetErrorReportCallback(StreamDecoder* decoder, StreamDecoderErrorCallback value);
  static bool SetClientData(StreamDecoder* decoder, void* value);
  static bool SetMetadataRespond(StreamDecoder* decoder, uint32_t type);

  static StreamDecoderState Init(StreamDecoder* decoder);
  static void Finish(StreamDecoder* decoder);

  static StreamDecoderState GetState(const StreamDecoder* decoder);
  static const char* GetStateString(const StreamDecoder* decoder);
  static uint32_t GetChannels(const StreamDecoder* decoder);
  static ChannelAssignment GetChannelAssignment(const StreamDecoder* decoder);
  static uint32_t GetBitsPerSample(const StreamDecoder* decoder);
  static uint32_t GetSampleRate(const StreamDecoder* decoder);
  static uint32_t GetBlocksize(const StreamDecoder* decoder);

  static bool Flush(StreamDecoder* decoder);
  static bool Reset(StreamDecoder* decoder);
  // Bytes read from the client and not consumed yet (a held look-ahead byte included).
  static uint32_t GetInputBytesUnconsumed(const StreamDecoder* decoder);

  static bool ProcessSingle(StreamDecoder* decoder);
  static bool ProcessUntilEndOfMetadata(StreamDecoder* decoder);
  static bool ProcessUntilEndOfStream(StreamDecoder* decoder);

  // For repositioning decoders: forgets how many samples were decoded, so that the stop at
  // STREAMINFO's total does not fire at a new position.
  static void ForgetSamplesDecoded(StreamDecoder* decoder);
  // Sets the state directly; a repositioning decoder uses it to retry after an unparseable
  // header found at a guessed position.
  static void SetState(StreamDecoder* decoder, StreamDecoderState state);
};

}  // namespace ploven::codec
