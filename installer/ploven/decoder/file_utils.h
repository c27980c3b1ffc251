// File facts and attributes, the binary standard streams, base names of paths and the
// conversion of local text to UTF-8: the small file helpers of the ploven front end.
#pragma once

#include <sys/types.h>
#include <time.h>

#include <cstdint>
#include <cstdio>

namespace ploven {

// Size of the file in bytes, -1 when its status cannot be read. The front end uses it to
// test whether an output file exists. Sizes are 64-bit, so large files report correctly.
int64_t FileSize(const char* path);

// The text after the last '/' when there is one, else after the last backslash, else the
// whole path. Used to name the input in messages.
const char* FileBaseName(const char* path);

// True when a directory entry of the name exists, of any kind (a dangling symbolic link
// included).
bool EntryExists(const char* path);

// True when the path names a directory.
bool IsDirectory(const char* path);

// Gives the target the source's permission bits (without setuid, setgid and sticky, and
// masked by the umask) and then its access and modification times, when the source's status
// can be read. Failures are ignored.
void FileCopyAttributes(const char* source, const char* target);
// The permission bits and the access and modification times FileCopyAttributes gives a file
// from the source; false when the source's status cannot be read.
bool FileAttributesFor(const char* source, mode_t* mode, struct timespec times[2]);

// Clears (read_only) or sets the owner's write permission. False when the status cannot be
// read or the mode cannot be changed.
bool FileSetWritable(const char* path, bool read_only);

// The standard streams for binary data (there is no line-end translation on this system).
FILE* binary_stdin();
FILE* binary_stdout();

// Converts a text in the local character set (UTF-8 on this system) to a newly allocated
// UTF-8 text that the caller frees with free(). Returns 0, or -1 (with a message on the
// error stream) for an empty text, a text that is not valid UTF-8, or no memory.
int LocalToUtf8(const char* text, char** converted);

}  // namespace ploven
