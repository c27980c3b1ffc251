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
  std::vector<void*> addresses;  // the real functions, in the table's order
};

LoadState& State() {
  static LoadState* state = new LoadState();  // outlives every static destructor
  return *state;
}

std::string LoaderError() {
  const char* reason = dlerror();
  return reason != nullptr ? reason : "unknown reason";
}

// Loads the table's libraries and looks up every function into *addresses.
bool Resolve(const LazyTable& table, std::vector<void*>* addresses, std::string* error) {
  std::vector<void*> handles(static_cast<size_t>(table.libraryCount), nullptr);
  for (int32_t i = 0; i < table.libraryCount; ++i) {
    // Kept loaded: the drawing and font libraries keep process-wide state that does not
    // survive being unloaded, and a host may have loaded them itself.
    handles[i] = dlopen(table.libraryNames[i], RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (handles[i] == nullptr) {
      *error = std::string("cannot load ") + table.libraryNames[i] + ": " + LoaderError();
      return false;
    }
  }
  addresses->assign(static_cast<size_t>(table.symbolCount), nullptr);
  for (int32_t i = 0; i < table.symbolCount; ++i) {
    const LazySymbol& symbol = table.symbols[i];
    dlerror();
    (*addresses)[i] = dlsym(handles[symbol.library], symbol.name);
    if ((*addresses)[i] == nullptr) {
      *error = std::string(table.libraryNames[symbol.library]) + " has no " + symbol.name + ": " +
               LoaderError();
      return false;
    }
  }
  return true;
}

// Stubs of other threads may read a slot while it is written: each is one aligned word.
void Publish(const LazyTable& table, const std::vector<void*>& addresses) {
  for (int32_t i = 0; i < table.symbolCount; ++i) {
    std::atomic_ref<void*>(table.slots[i]).store(addresses[i], std::memory_order_release);
  }
}

}  // namespace

bool LoadTable(const LazyTable& table, std::string* error) {
  std::vector<void*> addresses;
  std::string reason;
  if (!Resolve(table, &addresses, &reason)) {
    if (error != nullptr) *error = reason;
    return false;
  }
  Publish(table, addresses);
  return true;
}

bool LoadLazyLibraries(std::string* error) {
  LoadState& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  if (!state.tried) {
    state.tried = true;
    state.loaded = Resolve(kLazyTable, &state.addresses, &state.error);
    if (state.loaded) Publish(kLazyTable, state.addresses);
  }
  if (!state.loaded && error != nullptr) *error = state.error;
  return state.loaded;
}

// Called by a stub whose slot is empty, with the stub's index: the libraries are loaded if they
// are not yet, the slot is filled and the real function's address returned for the stub to
// jump to.
extern "C" void* VelmorinResolveLazySymbol(uint32_t index) {
  std::string error;
  if (!LoadLazyLibraries(&error) || index >= State().addresses.size()) {
    // The stub's caller expects the function to have run; there is nothing to return to.
    std::fprintf(stderr, "%s was called, but its library cannot be loaded (%s)\n",
                 index < static_cast<uint32_t>(kLazyTable.symbolCount)
                     ? kLazyTable.symbols[index].name
                     : "a lazily loaded function",
                 error.c_str());
    std::abort();
  }
  // Once loaded, the addresses never change: they are read without the lock.
  void* address = State().addresses[index];
  std::atomic_ref<void*>(kLazyTable.slots[index]).store(address, std::memory_order_release);
  return address;
}

}  // namespace platform::gui::lazy
