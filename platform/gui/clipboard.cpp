/*
 * Holds one process-wide clipboard service pointer, read and swapped atomically.
 */
#include "platform/gui/clipboard.h"

#include <atomic>

namespace platform::gui {

namespace {
std::atomic<ClipboardService*> g_clipboardService{nullptr};
}  // namespace

ClipboardService* CurrentClipboardService() { return g_clipboardService.load(); }

ClipboardService* SetClipboardService(ClipboardService* service) {
  // A separate load and store could lose another thread's install.
  return g_clipboardService.exchange(service);
}

}  // namespace platform::gui
