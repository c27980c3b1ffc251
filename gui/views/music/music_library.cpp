/*
 * Keeps a call count and a started flag for the music views. A start made while the flag is down
 * runs the getters in kClasses, logs how many returned no class, and raises the flag; a start made
 * while it is up only adds to the count. A stop takes one off and lowers the flag once the count
 * reaches zero, so starts and stops must come in pairs.
 */
#include "gui/views/music/music_library.h"

#include <iterator>

#include "foundation/core/exception.h"
#include "foundation/core/log.h"
#include "gui/views/music/audio_buffer_view.h"
#include "gui/views/music/keyboard.h"
#include "gui/views/music/pattern_editor.h"
#include "gui/views/music/score_view.h"

namespace VCtrlView {

namespace {

int32_t g_callCount = 0;
bool g_initialized = false;

// In registration order. The channel view of the audio buffer view builds its record on its
// first use.
constexpr ClassGetter kClasses[] = {
    &CtrlPatternEditor::GetClass, &CtrlAudioBufferView::GetClass, &CtrlKeyboard::GetClass,
    &CtrlKeyboardStyle::GetClass, &CtrlScoreViewStyle::GetClass,  &CtrlScoreView::GetClass,
};

}  // namespace

const ClassGetter* RegisteredClassGetters(int32_t* count) {
  if (count) *count = static_cast<int32_t>(std::size(kClasses));
  return kClasses;
}

void InitializeLibrary() {
  try {
    ++g_callCount;
    // Tested after the count is raised, so a nested start is still matched by its own stop.
    if (g_initialized) return;
    int32_t failures = 0;
    for (ClassGetter getter : kClasses) {
      if (getter() == nullptr) ++failures;
    }
    if (failures != 0) VFoundation::VLog::Printf("%i classes failed to initialize.\n", failures);
    g_initialized = true;
  } catch (const VFoundation::VException& exception) {
    throw VFoundation::VException(exception);
  } catch (...) {
    throw VFoundation::VException(0, nullptr, "VCtrlView::InitializeLibrary");
  }
}

void UninitializeLibrary() {
  if (!g_initialized) return;
  if (--g_callCount <= 0) g_initialized = false;
}

bool IsLibraryInitialized() { return g_initialized; }

int32_t LibraryInitCount() { return g_callCount; }

}  // namespace VCtrlView
