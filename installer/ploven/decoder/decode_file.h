// One typed call that decodes a Ploven file into a PCM file: the decode road of the `ploven`
// command and of every program that decodes files in-process (the sample-library install,
// the kit generator). The output is written beside its final name and replaces an older file
// only when the decode succeeded, so a missing or broken input never costs a good file.
#pragma once

#include <cstdint>
#include <string>

#include "installer/ploven/decoder/decoder_session.h"

namespace platform {
class FolderDescriptor;
class SyncBatch;
}  // namespace platform

namespace ploven {

// Decodes the input (a file name, "-" for the standard input) into the output in the given
// container: a file name, "-" for the standard output, or null to decode and check only.
// The output file, when there is one, leaves its sync to the batch when one is given (it is
// synced once when all of the batch's files are written). Messages go to the error stream at
// the current verbosity. 0 success, 1 failure.
int DecodeStreamFile(const char* input, const char* output, OutputFormat format,
                     const DecodeRequest& request, platform::SyncBatch* batch);

// What a plain decode to a WAVE file asks for.
struct WavDecodeOptions {
  // An existing entry of the output's name is replaced; otherwise it is a failure.
  bool overwrite = true;
  // The message level for the call (0 none, 1 errors, 2 progress); the calling program's
  // level is back when the call returns.
  int verbosity = 0;
  // The open folder the output is written in (its last name an entry of it, reached through
  // the folder's descriptor), or null for the output path as it is.
  const platform::FolderDescriptor* folder = nullptr;
};

// Decodes one Ploven file into a WAVE file at the output path. One decode runs at a time in
// the process; callers on other threads wait for it. 0 success, 1 failure.
int DecodeToWav(const char* input, const char* output, const WavDecodeOptions& options,
                platform::SyncBatch* batch);

// The size of the WAVE file a decode of the input writes, from its stream information; -1
// when the input is no regular file, cannot be read, is not a stream or does not state its
// length.
int64_t DecodedWaveBytes(const char* input);

// Small file facts of the decode road, shared with the encoder's command.
bool EndsWithIgnoringCase(const char* text, const char* ending);
// "-": the standard input or output.
bool IsStandardStream(const char* name);
// True when both names exist and are the same file.
bool IsSameFile(const char* a, const char* b);
// The folder part of a path ("" for a bare name).
std::string FolderOf(const char* path);
// False, with a message, when the input names a folder.
bool InputIsNotAFolder(const char* infilename);
// False, with a message, when a file holds a long stretch of data without a stream marker.
bool StreamMarkerIsNear(const char* infilename);

}  // namespace ploven
