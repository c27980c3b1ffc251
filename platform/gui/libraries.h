// Whether the drawing and window libraries can be called. A program linked against them
// has them from the start; a module that loads them at run time (the plug-in file, so a host
// that never opens its editor never maps them) installs its loader, and GUI code that may be
// the first to need them (an editor's getRect and open) asks LoadLibraries first.
#pragma once

#include <string>

namespace platform::gui {

// Loads the libraries; true when they can be called, false with the reason in *error (if
// given) when they cannot.
using LibraryLoader = bool (*)(std::string* error);

// Installs the loader (null: the libraries are linked, nothing to load). Set once, before any
// GUI code runs.
void SetLibraryLoader(LibraryLoader loader);

// True when the libraries can be called (loading them through the installed loader the first
// time); false, with the reason in *error, when they cannot be loaded.
bool LoadLibraries(std::string* error);

}  // namespace platform::gui
