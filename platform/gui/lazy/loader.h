// A module that must not bring the GUI libraries into its host's process (the plug-in file)
// calls them through stubs written at build time (make_stubs.py): each library function the
// module calls is a stub of the same name that jumps through a slot. LoadLazyLibraries loads
// the libraries and fills the slots; a stub whose slot is still empty loads them itself, and
// stops the process with a message if they cannot be loaded (callers gate the GUI on
// LoadLazyLibraries first, so that does not happen).
#pragma once

#include <cstdint>
#include <string>

namespace platform::gui::lazy {

struct LazySymbol {
  const char* name;
  int32_t library;  // index into the table's library names
};

// The generated table: the libraries' SONAMEs in load order, the functions with their
// libraries, and the stubs' slots (one per function, in the same order; empty until filled).
struct LazyTable {
  const char* const* libraryNames;
  int32_t libraryCount;
  const LazySymbol* symbols;
  int32_t symbolCount;
  void** slots;
};

// Defined by the module's generated stubs.
extern const LazyTable kLazyTable;

// Loads the table's libraries (RTLD_LOCAL, kept for the life of the process) and fills every
// slot. True when they are loaded; false, with the library or function that failed and the
// loader's reason in *error (if given), when one cannot be loaded or lacks a function: the
// slots are then left as they were. The first call decides; later calls answer the same
// without trying again. Safe from any thread.
bool LoadLazyLibraries(std::string* error);

// Loads from the given table: the work of LoadLazyLibraries, for a table of one's own.
bool LoadTable(const LazyTable& table, std::string* error);

}  // namespace platform::gui::lazy
