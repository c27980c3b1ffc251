// The file decoder: decodes a Ploven file named by the client (or the standard input) through a
// SeekableStreamDecoder and passes the audio, metadata and errors on to the client.
#pragma once

#include <cstdint>

#include "installer/ploven/codec/format.h"
#include "installer/ploven/codec/seekable_stream_decoder.h"
#include "installer/ploven/codec/stream_decoder.h"

namespace ploven::codec {

// Gives clients a decoder object driven through static functions that take it as their first
// argument. A client creates it, sets the three callbacks and perhaps a file name, calls Init,
// then processes or seeks, and ends with Finish and Delete. The state value records how far this
// has come and the last failure, and most calls consult it before acting. It is also the index
// into the string table, so a new state needs its name at the same position and a larger array.
enum FileDecoderState : uint32_t {
  PLOVEN__FILE_DECODER_OK = 0,
  PLOVEN__FILE_DECODER_END_OF_FILE = 1,
  PLOVEN__FILE_DECODER_ERROR_OPENING_FILE = 2,
  PLOVEN__FILE_DECODER_MEMORY_ALLOCATION_ERROR = 3,
  PLOVEN__FILE_DECODER_SEEK_ERROR = 4,
  PLOVEN__FILE_DECODER_SEEKABLE_STREAM_DECODER_ERROR = 5,
  PLOVEN__FILE_DECODER_ALREADY_INITIALIZED = 6,
  PLOVEN__FILE_DECODER_INVALID_CALLBACK = 7,
  PLOVEN__FILE_DECODER_UNINITIALIZED = 8
};
extern const char* const FileDecoderStateString[9];

struct FileDecoder;

using FileDecoderWriteCallback = StreamDecoderWriteStatus (*)(const FileDecoder* decoder,
                                                              const PlovenFrame* frame,
                                                              const int32_t* const buffer[],
                                                              void* client_data);
using FileDecoderMetadataCallback = void (*)(const FileDecoder* decoder,
                                             const StreamMetadata* metadata, void* client_data);
using FileDecoderErrorCallback = void (*)(const FileDecoder* decoder,
                                          StreamDecoderErrorStatus status, void* client_data);

// Kept apart from the private part, whose layout is defined only beside the implementation.
struct FileDecoderPublic {
  FileDecoderState state;
};

struct FileDecoderPrivate;

// Create it only with New: the methods follow both pointers without testing them.
struct FileDecoder {
  FileDecoderPublic* protected_;
  FileDecoderPrivate* private_;

  static FileDecoder* New();
  // Accepts null, and finishes the decoder first if the client has not.
  static void Delete(FileDecoder* decoder);

  static bool SetMd5Checking(FileDecoder* decoder, bool value);
  // "-" means the standard input.
  static bool SetFilename(FileDecoder* decoder, const char* value);
  // This callback and the next two are required; Init answers INVALID_CALLBACK when one is null.
  static bool SetWriteCallback(FileDecoder* decoder, FileDecoderWriteCallback value);
  static bool SetMetadataCallback(FileDecoder* decoder, FileDecoderMetadataCallback value);
  static bool SetErrorReportCallback(FileDecoder* decoder, FileDecoderErrorCallback value);
  static bool SetClientData(FileDecoder* decoder, void* value);
  static bool SetMetadataRespond(FileDecoder* decoder, uint32_t type);

  // Returns the new state, which is also stored; only OK means that decoding can begin.
  static FileDecoderState Init(FileDecoder* decoder);
  // False means the MD5 digests differ.
  static bool Finish(FileDecoder* decoder);

  static FileDecoderState GetState(const FileDecoder* decoder);
  static const char* GetStateString(const FileDecoder* decoder);
  static SeekableStreamDecoderState GetSeekableStreamDecoderState(const FileDecoder* decoder);
  static StreamDecoderState GetStreamDecoderState(const FileDecoder* decoder);
  // This decoder's state name; when the seekable decoder failed, its resolved name.
  static const char* GetResolvedStateString(const FileDecoder* decoder);
  static bool GetMd5Checking(const FileDecoder* decoder);
  static uint32_t GetChannels(const FileDecoder* decoder);
  static uint32_t GetBitsPerSample(const FileDecoder* decoder);
  static uint32_t GetSampleRate(const FileDecoder* decoder);
  static uint32_t GetBlocksize(const FileDecoder* decoder);

  // Both processing calls return true when the end was already reached, so true does not prove
  // that anything was decoded.
  static bool ProcessUntilEndOfMetadata(FileDecoder* decoder);
  static bool ProcessUntilEndOfFile(FileDecoder* decoder);
  // Needs a named file; on the standard input it fails with SEEK_ERROR.
  static bool SeekAbsolute(FileDecoder* decoder, uint64_t sample);
};

}  // namespace ploven::codec
