/*
 * Offers one file to other programs as a URI list and runs the drag until it ends. DoFileDragDrop
 * takes the list from a DataObject and passes it to the platform's drag loop with a callback; each
 * call of the callback asks the DropSource whether to go on, drop or cancel. The source fixes its
 * two button masks once, from the buttons held at the start. An enumerator works on its own copy
 * of the formats and its own position, so it does not depend on the object that made it.
 */
#include "gui/views/file_drag.h"

#include <algorithm>

#include "platform/gui/file_drag.h"
#include "platform/gui/uri_list.h"
#include "platform/gui/window_port.h"

namespace VApplication {

// --- EnumFORMATETC ---

EnumFORMATETC::EnumFORMATETC(std::vector<DragFormat> formats, int32_t position)
    : m_formats(std::move(formats)), m_position(position) {}

DragAnswer EnumFORMATETC::Next(uint32_t count, DragFormat* formats, uint32_t* fetched) {
  if (fetched != nullptr) *fetched = 0;
  const auto size = static_cast<int32_t>(m_formats.size());
  if (count == 0 || formats == nullptr || m_position >= size ||
      (fetched == nullptr && count != 1)) {
    return kDragFalse;
  }
  // A short list still gives what it has: with one format left, a count of 3 copies 1, sets
  // fetched to 1 and answers kDragFalse.
  uint32_t copied = 0;
  while (copied < count && m_position < size) formats[copied++] = m_formats[m_position++];
  if (fetched != nullptr) *fetched = copied;
  return copied == count ? kDragOk : kDragFalse;
}

DragAnswer EnumFORMATETC::Skip(uint32_t count) {
  // The sum is taken in 64 bits so a huge count cannot wrap past the test. Landing exactly on the
  // end is allowed: from position 0 of one format, 1 succeeds and 2 is refused.
  if (static_cast<uint64_t>(m_position) + count > m_formats.size()) return kDragFalse;
  m_position += static_cast<int32_t>(count);
  return kDragOk;
}

DragAnswer EnumFORMATETC::Reset() {
  m_position = 0;
  return kDragOk;
}

// The copy starts at the current position, not at the beginning, and belongs to the caller.
DragAnswer EnumFORMATETC::Clone(EnumFORMATETC** clone) const {
  if (clone == nullptr) return kDragNoPointer;
  *clone = new EnumFORMATETC(m_formats, m_position);
  return kDragOk;
}

// --- DropSource ---

DropSource::DropSource(uint32_t buttonsHeld) : m_dropButtons(0), m_cancelButtons(0) {
  // The left button is tested first, so with both held the right one becomes the cancel button and
  // the first query cancels.
  if (buttonsHeld & platform::gui::kModLeftButton) {
    m_dropButtons = platform::gui::kModLeftButton;
    m_cancelButtons = platform::gui::kModRightButton;
  } else if (buttonsHeld & platform::gui::kModRightButton) {
    m_dropButtons = platform::gui::kModRightButton;
    m_cancelButtons = platform::gui::kModLeftButton;
  }
}

DragAnswer DropSource::QueryContinueDrag(bool escapePressed, uint32_t buttonsHeld) const {
  // Cancelling is tested before the drop button, so pressing the other button ends the drag even
  // while the first is still down.
  if (escapePressed || (buttonsHeld & m_cancelButtons) != 0) return kDragCancel;
  if ((buttonsHeld & m_dropButtons) != 0) return kDragContinue;
  return kDragDrop;
}

// --- DataObject ---

DataObject::DataObject(const std::string& path)
    : m_uriList(platform::gui::PathToFileUri(path) + "\r\n"), m_formats(1) {}

DragAnswer DataObject::GetData(const DragFormat& format, std::string* data) const {
  if (format.format != DragFormat::kFileList || format.medium != DragFormat::kMediumMemory ||
      data == nullptr) {
    return kDragNotImplemented;
  }
  *data = m_uriList;
  return kDragOk;
}

DragAnswer DataObject::QueryGetData(const DragFormat& format) const {
  return format.format == DragFormat::kFileList ? kDragOk : kDragNotImplemented;
}

DragAnswer DataObject::EnumFormatEtc(uint32_t direction, EnumFORMATETC** enumerator) const {
  if (enumerator == nullptr) return kDragNoPointer;
  *enumerator = nullptr;
  if (direction != 1) return kDragNotImplemented;
  *enumerator = new EnumFORMATETC(m_formats);
  return kDragOk;
}

// --- the drag ---

int32_t DoFileDragDrop(const char* path) {
  if (path == nullptr || path[0] != '/') return 0;  // only a real file leaves the process
  const DataObject data(path);
  std::string uriList;
  // A default DragFormat is a file list in memory, the one combination GetData accepts, so the
  // list is filled here.
  data.GetData(DragFormat(), &uriList);
  const DropSource source(platform::gui::CurrentButtons());
  const platform::gui::DragOutcome outcome =
      platform::gui::RunFileDrag(uriList, [&source](bool escape, uint32_t buttons) {
        const DragAnswer answer = source.QueryContinueDrag(escape, buttons);
        return answer == kDragCancel ? platform::gui::DragStep::kCancel
               : answer == kDragDrop ? platform::gui::DragStep::kDrop
                                     : platform::gui::DragStep::kContinue;
      });
  switch (outcome) {
    case platform::gui::DragOutcome::kCopied:
      return 1;
    case platform::gui::DragOutcome::kMoved:
      return 2;
    default:
      return 0;
  }
}

}  // namespace VApplication
