// The seekable stream encoder: a stream encoder whose output the client can reposition. It notes
// where STREAMINFO and the first SEEKTABLE lie, fills the seek points of the seek-table template
// (the first SEEKTABLE of the metadata list) as frames go by, and at the end seeks back to write
// the final STREAMINFO values and the completed seek table.
//
// Every setting of the stream encoder has a setter here that passes it down and works only
// while this layer is uninitialised.
#pragma once

#include <cstddef>
#include <cstdint>

#include "installer/ploven/codec/format.h"
#include "installer/ploven/codec/stream_encoder.h"

namespace ploven::codec {

enum SeekableStreamEncoderState : uint32_t {
  PLOVEN__SEEKABLE_STREAM_ENCODER_OK = 0,
  PLOVEN__SEEKABLE_STREAM_ENCODER_STREAM_ENCODER_ERROR = 1,
  PLOVEN__SEEKABLE_STREAM_ENCODER_MEMORY_ALLOCATION_ERROR = 2,
  PLOVEN__SEEKABLE_STREAM_ENCODER_WRITE_ERROR = 3,
  PLOVEN__SEEKABLE_STREAM_ENCODER_READ_ERROR = 4,
  PLOVEN__SEEKABLE_STREAM_ENCODER_SEEK_ERROR = 5,
  PLOVEN__SEEKABLE_STREAM_ENCODER_TELL_ERROR = 6,
  PLOVEN__SEEKABLE_STREAM_ENCODER_ALREADY_INITIALIZED = 7,
  PLOVEN__SEEKABLE_STREAM_ENCODER_INVALID_CALLBACK = 8,
  PLOVEN__SEEKABLE_STREAM_ENCODER_INVALID_SEEKTABLE = 9,
  PLOVEN__SEEKABLE_STREAM_ENCODER_UNINITIALIZED = 10
};
extern const char* const SeekableStreamEncoderStateString[11];

enum SeekableStreamEncoderSeekStatus : uint32_t {
  PLOVEN__SEEKABLE_STREAM_ENCODER_SEEK_STATUS_OK = 0,
  PLOVEN__SEEKABLE_STREAM_ENCODER_SEEK_STATUS_ERROR = 1
};
extern const char* const SeekableStreamEncoderSeekStatusString[2];

enum SeekableStreamEncoderTellStatus : uint32_t {
  PLOVEN__SEEKABLE_STREAM_ENCODER_TELL_STATUS_OK = 0,
  PLOVEN__SEEKABLE_STREAM_ENCODER_TELL_STATUS_ERROR = 1
};
extern const char* const SeekableStreamEncoderTellStatusString[2];

struct SeekableStreamEncoder;

// Positions the output at an absolute byte offset.
using SeekableStreamEncoderSeekCallback = SeekableStreamEncoderSeekStatus (*)(
    const SeekableStreamEncoder* encoder, uint64_t absolute_byte_offset, void* client_data);
// The output's current position.
using SeekableStreamEncoderTellCallback = SeekableStreamEncoderTellStatus (*)(
    const SeekableStreamEncoder* encoder, uint64_t* absolute_byte_offset, void* client_data);
using SeekableStreamEncoderWriteCallback = StreamEncoderWriteStatus (*)(
    const SeekableStreamEncoder* encoder, const uint8_t buffer[], size_t bytes, uint32_t samples,
    uint32_t current_frame, void* client_data);

struct SeekableStreamEncoderPublic {
  SeekableStreamEncoderState state;
};

struct SeekableStreamEncoderPrivate;

struct SeekableStreamEncoder {
  SeekableStreamEncoderPublic* protected_;
  SeekableStreamEncoderPrivate* private_;

  static SeekableStreamEncoder* New();
  static void Delete(SeekableStreamEncoder* encoder);

  static bool SetVerify(SeekableStreamEncoder* encoder, bool value);
  static bool SetStreamableSubset(SeekableStreamEncoder* encoder, bool value);
  static bool SetMidSide(SeekableStreamEncoder* encoder, bool value);
  static bool SetAdaptiveMidSide(SeekableStreamEncoder* encoder, bool value);
  static bool SetChannels(SeekableStreamEncoder* encoder, uint32_t value);
  static bool SetBitsPerSample(SeekableStreamEncoder* encoder, uint32_t value);
  static bool SetSampleRate(SeekableStreamEncoder* encoder, uint32_t value);
  static bool SetBlocksize(SeekableStreamEncoder* encoder, uint32_t value);
  static bool SetMaxLpcOrder(SeekableStreamEncoder* encoder, uint32_t value);
  static bool SetQlpCoeffPrecision(SeekableStreamEncoder* encoder, uint32_t value);
  static bool SetQlpCoeffPrecisionSearch(SeekableStreamEncoder* encoder, bool value);
  static bool SetEscapeCoding(SeekableStreamEncoder* encoder, bool value);
  static bool SetExhaustiveModelSearch(SeekableStreamEncoder* encoder, bool value);
  static bool SetMinRicePartitionOrder(SeekableStreamEncoder* encoder, uint32_t value);
  static bool SetMaxRicePartitionOrder(SeekableStreamEncoder* encoder, uint32_t value);
  static bool SetRiceParameterSearchDistance(SeekableStreamEncoder* encoder, uint32_t value);
  static bool SetTotalSamplesEstimate(SeekableStreamEncoder* encoder, uint64_t value);
  // Also keeps the first SEEKTABLE of the list as the template to fill.
  static bool SetMetadata(SeekableStreamEncoder* encoder, StreamMetadata** metadata,
                          uint32_t num_blocks);
  static bool SetDisableConstantSubframes(SeekableStreamEncoder* encoder, bool value);
  static bool SetDisableFixedSubframes(SeekableStreamEncoder* encoder, bool value);
  static bool SetDisableVerbatimSubframes(SeekableStreamEncoder* encoder, bool value);
  static bool SetSeekCallback(SeekableStreamEncoder* encoder,
                              SeekableStreamEncoderSeekCallback value);
  static bool SetTellCallback(SeekableStreamEncoder* encoder,
                              SeekableStreamEncoderTellCallback value);
  static bool SetWriteCallback(SeekableStreamEncoder* encoder,
                               SeekableStreamEncoderWriteCallback value);
  static bool SetClientData(SeekableStreamEncoder* encoder, void* value);

  static SeekableStreamEncoderState GetState(const SeekableStreamEncoder* encoder);
  static StreamEncoderState GetStreamEncoderState(const SeekableStreamEncoder* encoder);
  static StreamDecoderState GetVerifyDecoderState(const SeekableStreamEncoder* encoder);
  // This layer's state name; in STREAM_ENCODER_ERROR the stream encoder's resolved name.
  static const char* GetResolvedStateString(const SeekableStreamEncoder* encoder);
  static void GetVerifyDecoderErrorStats(const SeekableStreamEncoder* encoder,
                                         uint64_t* absolute_sample, uint32_t* frame_number,
                                         uint32_t* channel, uint32_t* sample, int32_t* expected,
                                         int32_t* got);
  static uint32_t GetBlocksize(const SeekableStreamEncoder* encoder);
  static uint64_t GetTotalSamplesEstimate(const SeekableStreamEncoder* encoder);
  static const StreamEncoder* GetStreamEncoder(const SeekableStreamEncoder* encoder);

  static SeekableStreamEncoderState Init(SeekableStreamEncoder* encoder);
  // Finishes the stream encoder (which emits the last frame and rewrites the header), clears
  // the callbacks and returns to UNINITIALIZED.
  static void Finish(SeekableStreamEncoder* encoder);
  static bool Process(SeekableStreamEncoder* encoder, const int32_t* const buffer[],
                      uint32_t samples);
};

}  // namespace ploven::codec
