// The start and stop of the application services of the toolkit: the face list, the text
// record pool and the class records of the namespace; the stop also frees the application
// names, the standard cursors, the global registry store, the pool and the face list. Both are
// counted: the work is done by the first start and by the stop that matches it.
#pragma once

#include <cstdint>

namespace VApplication {

// Counts the call; the first one does the work. Always true.
bool InitializeLibrary();
// Counts a call that matches a start; the last one does the work and answers true. False
// (nothing changed) without a start and for the calls that only count. Exceptions leave as
// VFoundation::VException.
bool UninitializeLibrary();
bool IsLibraryInitialized();
int32_t LibraryCount();

}  // namespace VApplication
