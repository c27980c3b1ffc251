/*
 * Keeps one process-wide loader pointer in an atomic; with none installed LoadLibraries answers
 * true and leaves *error alone, otherwise it passes on the loader's answer.
 */
#include "platform/gui/libraries.h"

#include <atomic>

namespace platform::gui {

namespace {

std::atomic<LibraryLoader>& Loader() {
  static std::atomic<LibraryLoader> loader{nullptr};
  return loader;
}

}  // namespace

void SetLibraryLoader(LibraryLoader loader) { Loader().store(loader, std::memory_order_release); }

bool LoadLibraries(std::string* error) {
  const LibraryLoader loader = Loader().load(std::memory_order_acquire);
  return loader == nullptr || loader(error);
}

}  // namespace platform::gui
