/*
 * Shares the cursor service through one atomic pointer, initially null.
 */
#include "platform/gui/cursor.h"

#include <atomic>

namespace platform::gui {

namespace {
std::atomic<CursorService*> g_cursorService{nullptr};
}  // namespace

CursorService* CurrentCursorService() { return g_cursorService.load(); }

CursorService* SetCursorService(CursorService* service) {
  // The replaced service must outlive callers still using its pointer.
  return g_cursorService.exchange(service);
}

}  // namespace platform::gui
