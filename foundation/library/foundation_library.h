// Starting and stopping the foundation library. InitializeLibrary builds the class records
// of the foundation's classes (so that each can be made by name from the first XML document
// on) and sets up the process-wide services; UninitializeLibrary releases the shared objects
// in numbered stages and, on a full shut-down, tears the class registry down. Both are
// counted: only the first start and the stop that brings the count back to 0 do the work.
// Both run on the thread that loads and unloads the program, before and after every other
// thread uses the framework.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/core/object.h"

namespace VFoundation {

void InitializeLibrary();
// `full` also tears down the class registry and the records. Passes on a VException (a copy
// of one thrown by a stage, or one made for any other exception: identifier 0 and the text
// "Unknown exception in VFoundation::UninitilizeLibrary(), stage:N").
void UninitializeLibrary(bool full);

int32_t LibraryInitCount();
bool IsLibraryInitialized();

// A class getter of the start-up list.
using VClassGetter = VClass* (*)();
// Calls the getters in order and answers how many gave no record; when any did, logs
// "%i classes failed to initialize.\n" with their number.
int32_t RunClassGetters(const VClassGetter* getters, size_t count);

// Test support: a function called with the stage number at the start of every shut-down
// stage (null: none).
using VStageHook = void (*)(int32_t stage);
void SetUninitializeStageHook(VStageHook hook);

}  // namespace VFoundation
