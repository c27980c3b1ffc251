// Opening a file to read only when it is a regular file. Opening a FIFO for reading waits until
// a writer comes, and a device or a folder reads as a stream of unknown length: every file the
// programs read from a name given to them (presets, machines, images, sounds, skins, MIDI files
// and maps) is opened through these, so that such a name is refused at once.
#pragma once

#include <cstdio>

namespace platform {

// A descriptor (blocking, close-on-exec) for reading the regular file the path names (links
// followed), or -1 with errno set: EINVAL for a FIFO, socket, device or folder, else what
// open(2) gives (ENOENT, EACCES ...). The test and the open are one: the file is opened
// without waiting and then examined, so a name swapped in between cannot block.
int OpenRegularFile(const char* path);

// The same as a stdio stream for binary reading; null with errno set as above.
std::FILE* OpenRegularFileStream(const char* path);

// True when the path names a regular file (links followed).
bool IsRegularFile(const char* path);

}  // namespace platform
