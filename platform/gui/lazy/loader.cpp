#include "platform/gui/lazy/loader.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace platform::gui::lazy {

namespace {

struct LoadState {
  std::mutex lock;
  bool tried = false;
  bool loaded = false;
  std::string error;
};

LoadState& State() {
  static LoadState* state = new LoadState();  // outlives every static destructor
  return *state;
}

std::string LoaderError() {
  const char* reason = dlerror();
  return reason != nullptr ? reason : "unknown reason";
}

}  // namespace

bool LoadTable(const LazyTable& table, std::string* error) {
  std::vector<void*> handles(static_cast<size_t>(table.libraryCount), nullptr);
  for (int32_t i = 0; i < table.libraryCount; ++i) {
    // Kept loaded: the drawing and font libraries keep process-wide state that does not
    // survive being unloaded, and a host may load them itself.
    handles[i] = dlopen(table.libraryNames[i], RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (handles[i] == nullptr) {
      if (error != nullptr) {
        *error = std::string("cannot load ") + table.libraryNames[i] + ": " + LoaderError();
      }
      return false;
    }
  }
  std::vector<void*> addresses(static_cast<size_t>(table.symbolCount), nullptr);
  for (int32_t i = 0; i < table.symbolCount; ++i) {
    const LazySymbol& symbol = table.symbols[i];
    dlerror();
    addresses[i] = dlsym(handles[symbol.library], symbol.name);
    if (addresses[i] == nullptr) {
      if (error != nullptr) {
        *error = std::string(table.libraryNames[symbol.library]) + " has no " + symbol.name + ": " +
                 LoaderError();
      }
      return false;
    }
  }
  // Stubs of other threads may read a slot while it is written: each is one aligned word.
  for (int32_t i = 0; i < table.symbolCount; ++i) {
    std::atomic_ref<void*>(table.slots[i]).store(addresses[i], std::memory_order_release);
  }
  return true;
}

bool LoadLazyLibraries(std::string* error) {
  LoadState& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  if (!state.tried) {
    state.tried = true;
    state.loaded = LoadTable(kLazyTable, &state.error);
  }
  if (!state.loaded && error != nullptr) *error = state.error;
  return state.loaded;
}

}  // namespace platform::gui::lazy

// Called by a stub's thunk (make_stubs.py) with the stub's index: the libraries are loaded if
// they are not yet, and the real function's address is returned for the thunk to jump to.
extern "C" void* VelmorinResolveLazySymbol(uint32_t index) {
  using platform::gui::lazy::kLazyTable;
  std::string error;
  if (!platform::gui::lazy::LoadLazyLibraries(&error)) {
    // The stub's caller expects the function to have run; there is nothing to return to.
    std::fprintf(stderr, "%s was called, but its library cannot be loaded (%s)\n",
                 index < static_cast<uint32_t>(kLazyTable.symbolCount)
                     ? kLazyTable.symbols[index].name
                     : "a GUI function",
                 error.c_str());
    std::abort();
  }
  return std::atomic_ref<void*>(kLazyTable.slots[index]).load(std::memory_order_acquire);
}
