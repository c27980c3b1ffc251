// Drag-out of files to other programs through XDND (version 5): the drag runs on the calling
// thread, grabbing the pointer and the keyboard, until the decision function drops or
// cancels it. Our own windows stay XDND targets meanwhile, so a drag may end in them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace platform::gui {

enum class DragStep { kContinue, kDrop, kCancel };
enum class DragOutcome { kCancelled, kCopied, kMoved };

// Asked at each event of the drag: whether Escape was pressed, and the buttons held (the
// kModLeftButton and kModRightButton bits).
using DragDecision = std::function<DragStep(bool escape, uint32_t buttons)>;

// The mouse buttons held now (0 without a display).
uint32_t CurrentButtons();
// Offers the URI list ("text/uri-list") to the window under the pointer; gives up after
// `timeoutMs` without an answer. kCancelled when no window is open.
DragOutcome RunFileDrag(const std::string& uriList, const DragDecision& decide,
                        int32_t timeoutMs = 30000);

}  // namespace platform::gui
