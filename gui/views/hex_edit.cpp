/*
 * Shows a block of bytes as rows of 16, in hex and as characters, and lets the user edit them in
 * place, load them from a file and save them. The bytes are the view's content object; the cursor,
 * the first visible row and the nibble state say where drawing and typing happen. Keys, clicks and
 * typed characters move the cursor through SetCursor, which scrolls it into view, while the scroll
 * bar reports back through OnCtrlEvent. Edits change only the memory block until SaveFile writes
 * it out.
 */
#include "gui/views/hex_edit.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "app/application.h"
#include "foundation/core/log.h"
#include "foundation/core/types.h"
#include "foundation/io/file_manager.h"
#include "foundation/media/colour.h"
#include "gui/toolkit/ctrl_root.h"
#include "gui/toolkit/font.h"
#include "gui/toolkit/graphics_context.h"
#include "gui/views/view_helpers.h"
#include "platform/atomic_file.h"

namespace VCtrl {

using VFoundation::ConstantColour;
using VFoundation::VColour;
using VFoundation::VConstantColour;

namespace {

// Pixel columns of a row: hex cells are 16 wide and hold two 7-pixel digits, and the characters
// start at 350. Drawing and mouse hits both use these values, so they have to change together.
constexpr int32_t kHexX = 78;
constexpr int32_t kTextX = 350;
constexpr int32_t kCellWidth = 16;
constexpr int32_t kCharWidth = 7;
constexpr uint32_t kBytesPerRow = 16;
constexpr VConstantColour kBlack{&ConstantColour<0, 0, 0>};
constexpr VConstantColour kWhite{&ConstantColour<255, 255, 255>};
constexpr VConstantColour kCursor{&ConstantColour<200, 200, 255>};
constexpr VConstantColour kStatus{&ConstantColour<192, 192, 192>};

// These match the Windows virtual-key codes; letter shortcuts are compared as capital letters in
// OnKeyDown.
enum Key : int32_t {
  kPageUp = 33,
  kPageDown = 34,
  kEnd = 35,
  kHome = 36,
  kLeft = 37,
  kUp = 38,
  kRight = 39,
  kDown = 40,
};

int32_t DigitValue(int32_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

VIMPLEMENT_CLASS(CtrlHexEditStyle, CtrlStyle)

CtrlHexEditStyle::CtrlHexEditStyle(VFoundation::VClass* cls)
    : CtrlStyle(cls ? cls : GetClass(), 0) {}

VIMPLEMENT_CLASS(CtrlHexEdit, CtrlView)

CtrlHexEdit::CtrlHexEdit(VFoundation::VClass* cls)
    : CtrlView(cls ? cls : GetClass(), nullptr),
      m_scrollBar(new CtrlSlider()),
      m_firstRow(0),
      m_cursor(0),
      m_inHexArea(true),
      m_highNibble(true),
      m_blinkPhase(false) {
  m_scrollBar->SetTransient(true);
}

CtrlHexEdit::~CtrlHexEdit() { m_scrollBar->Release(); }

// Calls Ctrl's version by name, so an override in CtrlView would not run.
bool CtrlHexEdit::SerializeAsXML(VFoundation::VXMLFile* file, bool withChildren, bool keepName) {
  return Ctrl::SerializeAsXML(file, withChildren, keepName);
}

VFoundation::VData* CtrlHexEdit::GetData() const {
  VFoundation::VObject* content = GetContent();
  // The content can be any object, so its class is checked before the cast; callers have to cope
  // with null.
  if (content == nullptr || !content->IsKindOfClass(VFoundation::VData::GetClass())) {
    return nullptr;
  }
  return static_cast<VFoundation::VData*>(content);
}

uint32_t CtrlHexEdit::DataSize() const {
  VFoundation::VData* data = GetData();
  // No data and a negative length both count as 0, which keeps the unsigned arithmetic of the
  // callers from seeing a huge size.
  return data != nullptr ? static_cast<uint32_t>(std::max(data->GetLength(), 0)) : 0;
}

uint32_t CtrlHexEdit::VisibleRows() const {
  // One row height at the bottom belongs to the status line. The test comes first so that a very
  // low control gives 0 instead of a negative number turned unsigned.
  return m_height < kRowHeight ? 0 : static_cast<uint32_t>((m_height - kRowHeight) / kRowHeight);
}

// The largest allowed first row: 1600 bytes make 100 rows, so with 20 visible it is 80. When
// everything fits it is 0, tested before subtracting because the values are unsigned.
uint32_t CtrlHexEdit::ScrollableRows() const {
  const uint32_t rows = DataSize() / kBytesPerRow;
  return rows > VisibleRows() ? rows - VisibleRows() : 0;
}

void CtrlHexEdit::SetContent(VFoundation::VObject* content) { CtrlView::SetContent(content); }

void CtrlHexEdit::SetData(VFoundation::VData* data) {
  // The content goes in first, because RefreshScrollBar at the end measures the new data; the
  // cursor and first row are reset so neither points past a shorter block.
  SetContent(data);
  m_cursor = 0;
  if (m_firstRow != 0) {
    m_firstRow = 0;
    Invalidate();
  }
  RefreshScrollBar();
}

// Derives the knob from the data size, the height and m_firstRow, so it has to run after any of
// them changes. With 100 rows, 20 visible and first row 40, the knob covers 0.2 of the bar and
// stands at 40 / 80 = 0.5. Empty data gives a full knob and avoids dividing by zero.
void CtrlHexEdit::RefreshScrollBar() {
  const uint32_t rows = DataSize() / kBytesPerRow;
  const uint32_t visible = VisibleRows();
  const float fraction =
      rows == 0 ? 1.0f : std::min(static_cast<float>(visible) / static_cast<float>(rows), 1.0f);
  const float position =
      rows > visible ? static_cast<float>(m_firstRow) / static_cast<float>(rows - visible) : 0.0f;
  m_scrollBar->SetKnobProportion(fraction);
  m_scrollBar->SetNormalizedValue(position);
}

bool CtrlHexEdit::Create(int32_t id, const SRect& rect, Ctrl* parent, ICtrlListener* listener) {
  const bool created = CtrlView::Create(id, rect, parent, listener);
  const int32_t w = rect.width, h = rect.height;
  // The bar takes the right 10 pixels and stops above the status line; this control is both its
  // parent and its listener, which is how OnCtrlEvent hears of it.
  m_scrollBar->Create(0, SRect(w - 10, 0, 10, h - kRowHeight), this, this);
  m_textArea = SRect(kTextX, 0, (w - 10) - kTextX, h - kRowHeight);
  // 272 pixels from 78 end at 350, where the text area begins, so no gap lies between the two.
  m_hexArea = SRect(kHexX, 0, 272, h - kRowHeight);
  m_offsetArea = SRect(2, 0, 76, h - kRowHeight);
  RefreshScrollBar();
  AddTimer(kBlinkTimer, 500, this);
  return created;
}

bool CtrlHexEdit::OnTimer(uint32_t timerId) {
  if (timerId != kBlinkTimer) return false;
  m_blinkPhase = !m_blinkPhase;
  Invalidate();
  return true;
}

void CtrlHexEdit::ScrollToRow(uint32_t row) {
  const uint32_t first = std::min(row, ScrollableRows());
  if (first == m_firstRow) return;
  // Set before the refresh, which computes the knob position from it.
  m_firstRow = first;
  RefreshScrollBar();
  Invalidate();
}

// Central path for cursor moves: limits the offset, scrolls as little as needed and repaints. The
// offset may equal the size, one past the last byte; OnChar writes nothing there and Draw marks no
// cell.
bool CtrlHexEdit::SetCursor(uint32_t offset) {
  offset = std::min(offset, DataSize());
  const uint32_t row = offset / kBytesPerRow;
  const uint32_t visible = VisibleRows();
  if (row >= m_firstRow + visible) {
    // Puts the cursor's row at the bottom of the view: row 25 with 20 visible rows gives first row
    // 6, showing 6 to 25.
    m_firstRow = std::min(row - visible + 1, ScrollableRows());
    RefreshScrollBar();
    Invalidate();
  } else if (row < m_firstRow) {
    ScrollToRow(row);
  }
  m_cursor = offset;
  Invalidate();
  return true;
}

void CtrlHexEdit::OnCtrlEvent(CtrlEvent* event) {
  if (event == nullptr || event->GetType() != CtrlEvent::kValueChanged ||
      event->m_source != m_scrollBar) {
    return;
  }
  // Turns the bar's 0 to 1 value back into a row, the reverse of RefreshScrollBar: 0.5 of 80
  // scrollable rows is row 40. An event that gives the current row changes nothing.
  const auto first = static_cast<uint32_t>(
      std::max(0.0, static_cast<double>(ScrollableRows()) * m_scrollBar->GetValueFloat()));
  if (first != m_firstRow) {
    m_firstRow = std::min(first, ScrollableRows());
    Invalidate();
  }
}

bool CtrlHexEdit::OnMouseWheel(const SPoint& point, float delta, uint32_t modifiers) {
  // The bar has this parent only once Create has run; before that the wheel goes to the base
  // class.
  if (m_scrollBar->GetParent() == this) return m_scrollBar->OnMouseWheel(point, delta, modifiers);
  return Ctrl::OnMouseWheel(point, delta, modifiers);
}

bool CtrlHexEdit::OnMouseDown(const SPoint& point, uint32_t) {
  if (ICtrlRoot* root = GetRoot()) {
    // Looked up first so that repeated presses do not add a second blink timer.
    if (root->FindTimer(kBlinkTimer, this).Get() == nullptr) AddTimer(kBlinkTimer, 500, this);
  }
  SetFocusCtrl(this);
  // A press above the control counts as its first row, since a negative y would become huge when
  // made unsigned.
  const uint32_t rowStart =
      (static_cast<uint32_t>(std::max(point.y, 0)) / kRowHeight + m_firstRow) * kBytesPerRow;
  if (views::IsInRect(m_hexArea, point)) {
    const int32_t x = point.x - kHexX;
    SetCursor(rowStart + static_cast<uint32_t>(x / kCellWidth));
    m_inHexArea = true;
    // The first 7 pixels of a cell are its high digit: x = 35 is cell 2, pixel 3, so typing starts
    // on the high nibble.
    m_highNibble = x % kCellWidth < 7;
  } else if (views::IsInRect(m_textArea, point)) {
    SetCursor(rowStart + static_cast<uint32_t>((point.x - kTextX) / kCharWidth));
    m_inHexArea = false;
  }
  return true;
}

bool CtrlHexEdit::OnKeyDown(int32_t keyCode, uint32_t modifiers) {
  const uint32_t size = DataSize();
  const uint32_t page = VisibleRows() * kBytesPerRow;
  const bool control = (modifiers & 2u) != 0;
  switch (keyCode) {
    case kPageUp:
      if (m_cursor > page) SetCursor(m_cursor - page);
      return true;
    case kPageDown:
      if (page + m_cursor < size) SetCursor(m_cursor + page);
      return true;
    case kEnd:
      SetCursor(size);
      return true;
    case kHome:
      SetCursor(0);
      return true;
    case kLeft:
      // In the hex area the cursor steps by nibble: from the high digit of byte 5 it goes to the
      // low digit of byte 4, then to that byte's high digit. In the text area it steps by whole
      // bytes.
      if (m_inHexArea && !m_highNibble) {
        m_highNibble = true;
        Invalidate();
      } else if (m_cursor > 0) {
        if (m_inHexArea) m_highNibble = false;
        SetCursor(m_cursor - 1);
      }
      return true;
    case kUp:
      if (m_cursor >= kBytesPerRow) SetCursor(m_cursor - kBytesPerRow);
      return true;
    case kRight:
      // Written as an addition because size - 1 would wrap for empty data.
      if (m_cursor + 1 < size) {
        if (m_inHexArea && m_highNibble) {
          m_highNibble = false;
          Invalidate();
        } else {
          if (m_inHexArea) m_highNibble = true;
          SetCursor(m_cursor + 1);
        }
      }
      return true;
    case kDown:
      if (m_cursor + kBytesPerRow < size) SetCursor(m_cursor + kBytesPerRow);
      return true;
    case 'O':
      if (!control) return false;
      OpenFile();
      return true;
    case 'S':
      if (!control) return false;
      SaveFile();
      return true;
    default:
      return false;
  }
}

bool CtrlHexEdit::OnChar(int32_t character) {
  VFoundation::VData* data = GetData();
  // Null without data or with the cursor at the end, so typing overwrites bytes but does not make
  // the block longer.
  uint8_t* byte =
      data != nullptr && m_cursor < DataSize() ? data->GetBytePtr() + m_cursor : nullptr;
  if (m_inHexArea) {
    // A digit replaces one nibble and keeps the other. On 0x3C, typing 7 gives 7 * 16 + 12 = 0x7C
    // and moves to the low nibble; typing A then gives 0x70 + 10 = 0x7A and moves to the next
    // byte.
    const int32_t value = DigitValue(character);
    if (value >= 0 && byte != nullptr) {
      *byte = m_highNibble ? static_cast<uint8_t>(value * 16 + (*byte & 0x0F))
                           : static_cast<uint8_t>((*byte & 0xF0) + value);
    }
    if (m_highNibble) {
      m_highNibble = false;
      Invalidate();
    } else {
      m_highNibble = true;
      SetCursor(m_cursor + 1);
    }
  } else {
    // Only the low 8 bits of the character are stored.
    if (byte != nullptr) *byte = static_cast<uint8_t>(character);
    SetCursor(m_cursor + 1);
  }
  return true;
}

bool CtrlHexEdit::LoadFile(const VFoundation::VString& path) {
  struct stat info {};
  // The size is checked before reading, so an oversized file is not pulled into memory. When stat
  // fails, the read below decides.
  if (::stat(path.CString(), &info) == 0 && info.st_size > kMaxFileBytes) {
    VFoundation::VLog::Printf("HexEdit: %s is larger than 64 MB (%lld bytes); not loaded\n",
                              path.CString(), static_cast<long long>(info.st_size));
    Invalidate();
    return false;
  }
  VFoundation::VObjectRef<VFoundation::VData> contents =
      VFoundation::VFileManager::ContentsAtPath(path.CString());
  // A failed read leaves the old data and file name as they were; the name changes only after
  // success, since both dialogs propose it.
  if (contents.Get() != nullptr) SetData(contents);
  Invalidate();
  if (contents.Get() == nullptr) return false;
  m_fileName = path;
  return true;
}

bool CtrlHexEdit::OpenFile() {
  const VFoundation::VString path =
      VApplication::OpenFileDialog("HexEdit: load file...", m_fileName.CString(), nullptr);
  if (path.IsEmpty()) return true;
  return LoadFile(path);
}

bool CtrlHexEdit::SaveFile() {
  const VFoundation::VString path =
      VApplication::SaveFileDialog("HexEdit: save file as...", m_fileName.CString(), nullptr);
  if (path.IsEmpty()) return false;
  std::string error;
  if (!WriteFile(GetData(), path.CString(), &error)) {
    VApplication::Alert("HexEdit: could not save %s: %s", path.CString(), error.c_str());
    return false;
  }
  return true;
}

// Writes the whole block through an AtomicFile: Begin, writes to its descriptor, then Commit, or
// Abandon after a failed write. Null or empty data commits an empty file. The error text is filled
// only on failure and only when the caller passed a string.
bool CtrlHexEdit::WriteFile(VFoundation::VData* data, const char* path, std::string* error) {
  platform::AtomicFile out;
  if (!out.Begin(path)) {
    if (error != nullptr) *error = out.Error();
    return false;
  }
  const uint8_t* bytes = data != nullptr ? data->GetBytePtr() : nullptr;
  size_t left = data != nullptr ? static_cast<size_t>(std::max(data->GetLength(), 0)) : 0;
  while (left > 0 && bytes != nullptr) {
    const ssize_t written = ::write(out.Descriptor(), bytes, left);
    // A write interrupted by a signal is repeated with the same bytes; a short write moves on by
    // what was taken and loops for the rest.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      // The text is made before Abandon, which could change errno. A write of 0 bytes may leave
      // errno at 0, and EIO then stands in for it.
      if (error != nullptr) *error = std::strerror(errno != 0 ? errno : EIO);
      out.Abandon();
      return false;
    }
    bytes += written;
    left -= static_cast<size_t>(written);
  }
  if (!out.Commit()) {
    if (error != nullptr) *error = out.Error();
    return false;
  }
  return true;
}

bool CtrlHexEdit::OnDropFiles(const SPoint&, uint32_t, VFoundation::VObject* data, int32_t) {
  // IsMemberOfClass is asked here, not IsKindOfClass as in GetData; the dropped string is used as
  // the path to load.
  if (data == nullptr || !data->IsMemberOfClass(VFoundation::VString::GetClass())) return false;
  return LoadFile(*static_cast<VFoundation::VString*>(data));
}

void CtrlHexEdit::Draw(IGraphicsContext* context) {
  const int32_t w = m_width, h = m_height;
  context->FillRect(0, 0, w, h, kWhite);
  context->Save();
  // Keeps rows and status line off the scroll bar's strip; the bar is drawn last, after Restore
  // has lifted the clip.
  context->ClipRect(0, 0, std::max(w - m_scrollBar->GetWidth(), 0), h);
  VApplication::VFont* font = m_style != nullptr ? m_style->GetFont() : nullptr;
  context->SetFont(font != nullptr ? font : VApplication::VFont::GetDefaultFont());
  VFoundation::VData* data = GetData();
  const uint32_t size = DataSize();
  const uint8_t* bytes = data != nullptr ? data->GetBytePtr() : nullptr;
  char text[64];
  for (uint32_t r = 0; r < VisibleRows(); ++r) {
    const auto y = static_cast<int32_t>(r) * kRowHeight;
    // Widened to 64 bits before multiplying, so the row offset cannot wrap.
    const uint64_t offset = (uint64_t{m_firstRow} + r) * kBytesPerRow;
    VFoundation::VSPrintf(text, sizeof(text), "0x%08llX:", static_cast<unsigned long long>(offset));
    context->DrawText(2, y, text, kBlack);
    if (bytes == nullptr) continue;
    for (uint32_t c = 0; c < kBytesPerRow; ++c) {
      const uint64_t index = offset + c;
      if (index >= size) break;
      // The second group of eight is set 4 pixels to the right: column 7 starts at 190, column 8
      // at 210.
      const int32_t hexX = kHexX + static_cast<int32_t>(c) * kCellWidth + (c >= 8 ? 4 : 0);
      const int32_t textX = kTextX + static_cast<int32_t>(c) * kCharWidth;
      if (index == m_cursor) {
        // The area that takes the typing blinks and the matching cell in the other area stays lit.
        // In the hex area only the active digit's 7 pixels blink, which shows the nibble the next
        // key changes.
        if (m_inHexArea) {
          if (m_blinkPhase) {
            context->FillRect(hexX + (m_highNibble ? 0 : kCharWidth), y, kCharWidth, kRowHeight,
                              kCursor);
          }
          context->FillRect(textX, y, kCharWidth, kRowHeight, kCursor);
        } else {
          context->FillRect(hexX, y, kCellWidth, kRowHeight, kCursor);
          if (m_blinkPhase) context->FillRect(textX, y, kCharWidth, kRowHeight, kCursor);
        }
      }
      const uint8_t byte = bytes[index];
      VFoundation::VSPrintf(text, sizeof(text), "%02X", byte);
      context->DrawText(hexX, y, text, kBlack);
      // Control codes have no visible shape, so a dot stands for them.
      if (byte < 0x20) {
        context->DrawText(textX, y, ".", kBlack);
      } else {
        VFoundation::VSPrintf(text, sizeof(text), "%c", byte);
        context->DrawText(textX, y, text, kBlack);
      }
    }
  }
  context->FillRect(0, h - kRowHeight, w, kRowHeight, kStatus);
  // The size appears in hex and then in decimal: 4096 bytes read 0x00001000 and 00004096.
  VFoundation::VSPrintf(text, sizeof(text), "Size: 0x%08X  %08li", size, static_cast<long>(size));
  context->DrawText(2, h - kRowHeight, text, kBlack);
  VFoundation::VSPrintf(text, sizeof(text), "Position: 0x%08X  %08li", m_cursor,
                        static_cast<long>(m_cursor));
  context->DrawText(180, h - kRowHeight, text, kBlack);
  context->FrameRect(0, 0, w, h, kBlack, 0);
  context->Restore();
  DrawChildren(context, 0, kMaxZOrder);
}

}  // namespace VCtrl
