// The file encoder: encodes into a named file, opened for reading and writing so that the
// seekable layer can rewrite the header at the end, and reports progress.
//
// Every setting of the stream encoder has a setter here that passes it down and works only
// while this layer is uninitialised. The output file is never removed here; the caller removes
// it after a failure.
#pragma once

#include <cstdint>
#include <cstdio>

#include "installer/ploven/codec/format.h"
#include "installer/ploven/codec/seekable_stream_encoder.h"
#include "installer/ploven/codec/stream_encoder.h"

namespace ploven::codec {

enum FileEncoderState : uint32_t {
  PLOVEN__FILE_ENCODER_OK = 0,
  PLOVEN__FILE_ENCODER_NO_FILENAME = 1,
  PLOVEN__FILE_ENCODER_SEEKABLE_STREAM_ENCODER_ERROR = 2,
  PLOVEN__FILE_ENCODER_FATAL_ERROR_WHILE_WRITING = 3,
  PLOVEN__FILE_ENCODER_ERROR_OPENING_FILE = 4,
  PLOVEN__FILE_ENCODER_MEMORY_ALLOCATION_ERROR = 5,
  PLOVEN__FILE_ENCODER_ALREADY_INITIALIZED = 6,
  PLOVEN__FILE_ENCODER_UNINITIALIZED = 7
};
extern const char* const FileEncoderStateString[8];

struct FileEncoder;

// Called for every frame written.
using FileEncoderProgressCallback = void (*)(const FileEncoder* encoder, uint64_t bytes_written,
                                             uint64_t samples_written, uint32_t frames_written,
                                             uint32_t total_frames_estimate, void* client_data);

struct FileEncoderPublic {
  FileEncoderState state;
};

struct FileEncoderPrivate;

struct FileEncoder {
  FileEncoderPublic* protected_;
  FileEncoderPrivate* private_;

  static FileEncoder* New();
  static void Delete(FileEncoder* encoder);

  static bool SetVerify(FileEncoder* encoder, bool value);
  static bool SetStreamableSubset(FileEncoder* encoder, bool value);
  static bool SetMidSide(FileEncoder* encoder, bool value);
  static bool SetAdaptiveMidSide(FileEncoder* encoder, bool value);
  static bool SetChannels(FileEncoder* encoder, uint32_t value);
  static bool SetBitsPerSample(FileEncoder* encoder, uint32_t value);
  static bool SetSampleRate(FileEncoder* encoder, uint32_t value);
  static bool SetBlocksize(FileEncoder* encoder, uint32_t value);
  static bool SetMaxLpcOrder(FileEncoder* encoder, uint32_t value);
  static bool SetQlpCoeffPrecision(FileEncoder* encoder, uint32_t value);
  static bool SetQlpCoeffPrecisionSearch(FileEncoder* encoder, bool value);
  static bool SetEscapeCoding(FileEncoder* encoder, bool value);
  static bool SetExhaustiveModelSearch(FileEncoder* encoder, bool value);
  static bool SetMinRicePartitionOrder(FileEncoder* encoder, uint32_t value);
  static bool SetMaxRicePartitionOrder(FileEncoder* encoder, uint32_t value);
  static bool SetRiceParameterSearchDistance(FileEncoder* encoder, uint32_t value);
  static bool SetTotalSamplesEstimate(FileEncoder* encoder, uint64_t value);
  static bool SetMetadata(FileEncoder* encoder, StreamMetadata** metadata, uint32_t num_blocks);
  static bool SetDisableConstantSubframes(FileEncoder* encoder, bool value);
  static bool SetDisableFixedSubframes(FileEncoder* encoder, bool value);
  static bool SetDisableVerbatimSubframes(FileEncoder* encoder, bool value);
  // Keeps a copy of the name; a copy that cannot be made sets MEMORY_ALLOCATION_ERROR.
  static bool SetFilename(FileEncoder* encoder, const char* value);
  static bool SetProgressCallback(FileEncoder* encoder, FileEncoderProgressCallback value);
  static bool SetClientData(FileEncoder* encoder, void* value);

  static FileEncoderState GetState(const FileEncoder* encoder);
  static SeekableStreamEncoderState GetSeekableStreamEncoderState(const FileEncoder* encoder);
  static StreamEncoderState GetStreamEncoderState(const FileEncoder* encoder);
  static StreamDecoderState GetVerifyDecoderState(const FileEncoder* encoder);
  // This layer's state name, descending to the lower layers' names for their errors.
  static const char* GetResolvedStateString(const FileEncoder* encoder);
  static void GetVerifyDecoderErrorStats(const FileEncoder* encoder, uint64_t* absolute_sample,
                                         uint32_t* frame_number, uint32_t* channel,
                                         uint32_t* sample, int32_t* expected, int32_t* got);
  static uint32_t GetBlocksize(const FileEncoder* encoder);
  static uint64_t GetTotalSamplesEstimate(const FileEncoder* encoder);

  static FileEncoderState Init(FileEncoder* encoder);
  // Finishes the lower layers (last frame, header rewrite), closes the file and returns to
  // UNINITIALIZED.
  static void Finish(FileEncoder* encoder);
  static bool Process(FileEncoder* encoder, const int32_t* const buffer[], uint32_t samples);
};

}  // namespace ploven::codec
