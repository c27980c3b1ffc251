/*
 * Guards the toolkit's shared services with a call count and a ready flag. InitializeLibrary
 * raises the count and builds the services while the flag is down; UninitializeLibrary lowers it
 * and tears them down at zero.
 */
#include "gui/toolkit/application_library.h"

#include <exception>

#include "app/application.h"
#include "app/preference.h"
#include "app/registry.h"
#include "foundation/core/exception.h"
#include "gui/toolkit/font.h"
#include "gui/toolkit/mouse_cursor.h"
#include "gui/toolkit/text.h"

namespace VApplication {

namespace {
int32_t g_count = 0;
bool g_initialized = false;
}  // namespace

bool InitializeLibrary() {
  // Counted before the flag is tested, so nested starts each need a stop of their own.
  ++g_count;
  if (g_initialized) return true;
  VFontManager::EnumerateFonts();
  VText::InitializePool();
  VText::GetClass();
  VPreference::GetClass();
  VPreferenceCategory::GetClass();
  VPreferenceGroup::GetClass();
  g_initialized = true;
  return true;
}

bool UninitializeLibrary() {
  try {
    if (!g_initialized) return false;
    --g_count;
    // After two starts the first stop goes from 2 to 1 and ends here; the second reaches 0 and
    // frees.
    if (g_count >= 1) return false;
    g_count = 0;
    ReleaseApplicationState();
    VMouseCursor::FreeStandardCursors();
    VRegistry::FreeGlobal();
    VText::FreePool();
    VFontManager::FreeFontLists();
    g_initialized = false;
    return true;
  } catch (const VFoundation::VException& exception) {
    throw VFoundation::VException(exception);
  } catch (...) {
    throw VFoundation::VException(0, nullptr, "VApplication::UninitializeLibrary");
  }
}

bool IsLibraryInitialized() { return g_initialized; }

int32_t LibraryCount() { return g_count; }

}  // namespace VApplication
