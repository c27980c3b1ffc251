// CtrlListBox: a scrolling list of one-line text rows with one selected row, keyboard
// navigation and a vertical scroll bar on the right while the rows overflow. New rows are
// appended at the bottom and the view follows them, so it also serves as a log; rows can be
// loaded from a text file. CtrlListBoxStyle carries the colours and the scroll bar's style.
#pragma once

#include <cstdint>
#include <span>

#include "foundation/core/object_array.h"
#include "foundation/media/colour.h"
#include "gui/toolkit/ctrl.h"
#include "gui/toolkit/ctrl_style.h"
#include "gui/toolkit/drag_mapper.h"

namespace VApplication {
class VText;
}

namespace VCtrl {

class CtrlSlider;

class CtrlListBoxStyle : public CtrlStyle {
  VDECLARE_CLASS(CtrlListBoxStyle)
  static constexpr uint32_t kOptNoBackground = 8;
  static constexpr uint32_t kOptIgnorePresses = 16;
  static constexpr uint32_t kOptNoHighlight = 32;

  // Retains the scroll bar style.
  explicit CtrlListBoxStyle(CtrlStyle* scrollBarStyle = nullptr, uint32_t options = 0,
                            VFoundation::VClass* cls = nullptr);
  ~CtrlListBoxStyle() override;

  // The table's fields, then the scroll bar's style as the child "sliderStyle".
  bool SerializeAsXML(VFoundation::VXMLFile* file) override;
  CtrlStyle* GetScrollBarStyle() const { return m_scrollBarStyle; }

  VFoundation::VColour m_text;
  VFoundation::VColour m_highlight;
  VFoundation::VColour m_border;
  VFoundation::VColour m_fill;

 private:
  static std::span<StyleField> Fields();
  static void InitializeClass();
  static void FinalizeClass();

  CtrlStyle* m_scrollBarStyle;
};

class CtrlListBox : public Ctrl, public ICtrlListener, public ICtrlDragSource {
  VDECLARE_CLASS(CtrlListBox)
  using Ctrl::Create;
  static constexpr int32_t kRowHeight = 13;
  static constexpr int32_t kScrollBarWidth = 10;
  static constexpr int32_t kScrollBarId = 1;
  // A file loads at most this many bytes and rows; the rest is left out with a log line.
  static constexpr int64_t kMaxFileBytes = 16 * 1024 * 1024;
  static constexpr int32_t kMaxFileRows = 100000;
  // A row read from a file holds at most this many bytes; a longer line gives several rows.
  static constexpr int32_t kMaxLineBytes = 1023;

  explicit CtrlListBox(CtrlStyle* style = nullptr, VFoundation::VClass* cls = nullptr);
  ~CtrlListBox() override;

  bool OnMouseDown(const SPoint& point, uint32_t modifiers) override;
  bool OnDoubleClick(const SPoint&, uint32_t) override { return false; }
  bool OnMouseWheel(const SPoint& point, float delta, uint32_t modifiers) override;
  bool OnKeyDown(int32_t keyCode, uint32_t modifiers) override;
  void Draw(IGraphicsContext* context) override;
  bool Create(int32_t id, const SRect& rect, Ctrl* parent, ICtrlListener* listener) override;
  int32_t GetValueInt() override { return m_selected; }
  void SetValueInt(int32_t value) override { SetSelectedIndex(value, false); }

  void OnCtrlEvent(CtrlEvent* event) override;

  // --- ICtrlDragSource ---
  Ctrl* GetSourceCtrl() override { return this; }
  VApplication::VMouseCursor* GetDragCursor(ICtrlDragSource* source,
                                            VFoundation::VObject* object) override {
    return GetCursor(source, object);
  }

  void AddItem(const char* text);
  void RemoveAllItems();
  // False without a path or when the file cannot be opened (the rows stay).
  bool LoadFromTextFile(const char* path);
  // Adds the text as rows word-wrapped to the list's width (measured in the default font):
  // text with "\n" is added piece by piece (an empty piece is an empty row, a final "\n"
  // adds none); text narrower than the list is one row; otherwise the words (split at
  // blanks) fill rows, each word followed by one blank and no row wider than the list less
  // one pixel, and a word that does not fit starts the next row (a first word wider than the
  // list leaves an empty row before it).
  void AddWrappedText(const char* text);
  // Replaces the rows with the file's lines, each through AddWrappedText (one "\n" and then
  // one "\r" dropped from each line; lines of any length), and scrolls to the top. False
  // without a path or when the file cannot be opened (the rows stay). At most kMaxFileBytes
  // and kMaxFileRows lines are read; the rest is left out with a log line.
  bool LoadItemsFromFile(const char* path);
  // In drag-source mode a press drags the row under the pointer (its text as a VString)
  // instead of selecting it with a report: the row is selected without a report and the drag
  // starts (the press is not handled). A press on an empty list or at or below the last row
  // is ignored (handled, nothing selected or dragged); a press at y 1 or above drags row 0
  // without selecting it.
  void SetDragSourceMode(bool on) { m_dragSourceMode = on; }
  bool IsDragSourceMode() const { return m_dragSourceMode; }
  // The text colour of rows added to a list box without a style (black until set); the
  // colour's components and name are copied.
  static void SetSharedColour(const VFoundation::VColour& colour);
  static const VFoundation::VColour& GetSharedColour();
  bool SetSelectedIndex(int32_t row, bool notify);
  int32_t GetSelectedIndex() const { return m_selected; }
  bool ScrollToRow(int32_t row);

  int32_t GetItemCount() const { return m_rows->Count(); }
  // The row's text, or null outside the rows.
  const char* GetItemText(int32_t row) const;
  int32_t GetFirstRow() const { return m_firstRow; }
  int32_t GetVisibleRows() const { return m_visibleRows; }
  bool IsScrollable() const { return m_scrollable; }
  CtrlSlider* GetScrollBar() const { return m_scrollBar; }

 private:
  CtrlListBoxStyle* ListStyle() const;
  // Starts a drag of the row's text; false when there is no such row or no root.
  bool DragRow(int32_t row);
  void UpdateScrollBar();
  // Replaces the rows with the file's lines (a line longer than lineLimit bytes is cut into
  // pieces that long), their line ends removed, each handed to add; at most kMaxFileBytes and
  // kMaxFileRows lines, the rest left out with a log line counting the unit. False without a
  // path or when the file cannot be opened (the rows stay).
  bool ReadFileLines(const char* path, size_t lineLimit, void (CtrlListBox::*add)(const char*),
                     const char* unit);

  int32_t m_selected;
  int32_t m_firstRow;
  int32_t m_visibleRows;
  bool m_scrollable;
  bool m_dragSourceMode;
  VFoundation::VObjectArrayTmpl<VApplication::VText>* m_rows;
  CtrlSlider* m_scrollBar;
};

}  // namespace VCtrl
