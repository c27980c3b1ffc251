// Dragging one file out to other programs. A drag offers a data object with one format (a
// file list, as "text/uri-list" on the wire), a drop source that decides from the buttons and
// Escape whether the drag goes on, drops or is cancelled, and an enumerator of the offered
// formats. DoFileDragDrop runs the drag on the window thread and reports how it ended.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace VApplication {

// The answers of the drag objects' operations.
enum DragAnswer : int32_t {
  kDragOk = 0,
  kDragFalse = 1,      // fewer than asked, or refused
  kDragNoPointer = 2,  // a null out-pointer
  kDragNotImplemented = 3,
  kDragContinue = 4,  // the drag goes on
  kDragDrop = 5,      // drop now
  kDragCancel = 6,    // the drag is cancelled
};

// One offered format.
struct DragFormat {
  static constexpr uint32_t kFileList = 15;
  static constexpr uint32_t kAspectContent = 1;
  static constexpr uint32_t kMediumMemory = 1;
  uint32_t format = kFileList;
  uint32_t aspect = kAspectContent;
  int32_t index = -1;
  uint32_t medium = kMediumMemory;
};

class EnumFORMATETC {
 public:
  explicit EnumFORMATETC(std::vector<DragFormat> formats, int32_t position = 0);
  // Copies up to `count` formats from the position on and advances; `fetched` (may be null
  // only for a count of 1) gets the number copied. kDragOk when all were copied.
  DragAnswer Next(uint32_t count, DragFormat* formats, uint32_t* fetched);
  // kDragFalse, keeping the position, when that would pass the end.
  DragAnswer Skip(uint32_t count);
  DragAnswer Reset();
  DragAnswer Clone(EnumFORMATETC** clone) const;
  int32_t Position() const { return m_position; }

 private:
  std::vector<DragFormat> m_formats;
  int32_t m_position;
};

// Decides at each step of a drag: the button held when the drag started drops on its
// release; the other button, or Escape, cancels.
class DropSource {
 public:
  // Button bits as the toolkit's modifiers carry them (16 left, 32 right).
  explicit DropSource(uint32_t buttonsHeld);
  DragAnswer QueryContinueDrag(bool escapePressed, uint32_t buttonsHeld) const;
  uint32_t DropButtons() const { return m_dropButtons; }
  uint32_t CancelButtons() const { return m_cancelButtons; }

 private:
  uint32_t m_dropButtons;
  uint32_t m_cancelButtons;
};

// The dragged file, offered as a file list.
class DataObject {
 public:
  explicit DataObject(const std::string& path);
  // The URI list for a file-list request in memory; kDragNotImplemented for anything else.
  DragAnswer GetData(const DragFormat& format, std::string* data) const;
  DragAnswer QueryGetData(const DragFormat& format) const;
  // Only for reading (direction 1): a new enumerator over the formats.
  DragAnswer EnumFormatEtc(uint32_t direction, EnumFORMATETC** enumerator) const;

 private:
  std::string m_uriList;
  std::vector<DragFormat> m_formats;
};

// Drags the file to another program. 0 when cancelled, refused or not possible, 1 when
// copied, 2 when moved.
int32_t DoFileDragDrop(const char* path);

}  // namespace VApplication
