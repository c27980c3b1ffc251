// Small utilities of the installer: logging an object's description, opening a file or
// folder with the desktop's default program, the program's instance, window icons and the
// pixels of a loaded image.
#pragma once

#include <cstdint>

#include "foundation/core/object.h"
#include "foundation/media/image.h"

namespace VInstall {

// Unless logging is off, writes the object's description to the shared log, adding a
// newline when it does not end with one. Nothing for null.
void LogObjectDescription(VFoundation::VObject* object);

// Opens a file with the desktop's opener (started with an argument vector, not waited
// for). With a folder that exists: the "file://" URL of the folder joined with the file;
// with one that does not: the joined path itself; without a folder: the "file://" URL of
// the file. False when the opener could not be started (logged).
bool OpenURLWithDefaultBrowser(const char* folder, const char* file);

// A window icon from a file: image `index` of an icon file (uncompressed 24- or 32-bit
// images; a 24-bit one takes its transparency from the file's mask), or the picture of a
// TGA or JPEG file, which holds one (any index but 0 gives null). The image has 32 bits with
// alpha for an icon file; the caller owns its reference. Null for a file that is missing,
// unreadable or not of these kinds.
VFoundation::VImage* ExtractIconFromFile(const char* path, int32_t index);

// Stores the program's instance the first time; later calls change nothing.
void InitializeHInstance(const void* instance);
const void* GetHInstance();

// The pixel at (x, y) of the image's bitmap when it has 24 or 32 bits per pixel: 32-bit
// pixels as stored (blue | green << 8 | red << 16 | alpha << 24), 24-bit ones as their three
// bytes. 0 outside the bitmap, for other formats and without pixels.
uint32_t GetBitmapPixel(const VFoundation::VImage* image, int32_t x, int32_t y);

}  // namespace VInstall
