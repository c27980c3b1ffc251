// CtrlTableView: rows of cells in columns, with a header of column titles, a selected row,
// scrolling by scroll bar, wheel and keys, and in-place editing of a cell. The table holds no
// data: a data source answers the row count and each cell's value, and a delegate hears
// selection changes, decides which cells may be edited and takes cut, copy and paste. Columns
// (CtrlTableColumn) draw their cells and ask the data source only for the rows they show, so a
// source with millions of rows costs no more than one with ten.
#pragma once

#include <cstdint>

#include "foundation/core/object_array.h"
#include "foundation/core/string.h"
#include "foundation/media/colour.h"
#include "gui/toolkit/ctrl.h"
#include "gui/toolkit/ctrl_slider.h"
#include "gui/toolkit/ctrl_style.h"

namespace VCtrl {

class CtrlTableView;
class CtrlTableColumn;

class ICtrlTableViewDataSource {
 public:
  virtual ~ICtrlTableViewDataSource() = default;
  virtual int32_t GetRowCount(CtrlTableView* table) = 0;
  // A VString, a VText or a VImage (not retained for the caller), or null.
  virtual VFoundation::VObject* GetCellValue(CtrlTableView* table, CtrlTableColumn* column,
                                             int32_t row) = 0;
  virtual void SetCellValue(CtrlTableView* table, CtrlTableColumn* column, int32_t row,
                            const VFoundation::VString& value) = 0;
};

class ICtrlTableViewDelegate {
 public:
  virtual ~ICtrlTableViewDelegate() = default;
  // Notifications the table does not send; a delegate may use them for its own purposes.
  virtual void WillDisplayCell(CtrlTableView*, CtrlTableColumn*, int32_t) {}
  virtual void ColumnMoved(CtrlTableView*, CtrlTableColumn*) {}
  virtual void ColumnResized(CtrlTableView*, CtrlTableColumn*) {}
  virtual bool ShouldSelectRow(CtrlTableView*, int32_t) { return false; }
  virtual bool ShouldSelectColumn(CtrlTableView*, CtrlTableColumn*) { return false; }
  virtual void HeaderClicked(CtrlTableView*, CtrlTableColumn*) {}
  virtual void SelectionChanged(CtrlTableView*) {}
  virtual void SelectionIsChanging(CtrlTableView*) {}
  virtual bool CanEditCell(CtrlTableView*, CtrlTableColumn*, int32_t) { return false; }
  virtual void DoubleClicked(CtrlTableView*) {}
  virtual void Cut(CtrlTableView*) {}
  virtual void Copy(CtrlTableView*) {}
  virtual void Paste(CtrlTableView*) {}
};

class CtrlTableViewStyle : public CtrlStyle {
  VDECLARE_CLASS(CtrlTableViewStyle)
  static constexpr uint32_t kOptHorizontalBar = 8;
  static constexpr uint32_t kOptVerticalBar = 16;
  static constexpr uint32_t kOptHeader = 32;
  static constexpr uint32_t kOptRowBackgrounds = 64;
  static constexpr uint32_t kOptColumnLines = 128;

  explicit CtrlTableViewStyle(uint32_t options = kOptHeader | kOptVerticalBar,
                              VFoundation::VClass* cls = nullptr);
  ~CtrlTableViewStyle() override;
  void SetScrollBarStyles(CtrlStyle* vertical, CtrlStyle* horizontal);

  CtrlStyle* m_verticalBarStyle;
  CtrlStyle* m_horizontalBarStyle;
  VFoundation::VColour m_frame;
  VFoundation::VColour m_selection;
  VFoundation::VColour m_evenRow;
  VFoundation::VColour m_oddRow;
  VFoundation::VColour m_headerBackground;
  VFoundation::VColour m_headerText;
  VFoundation::VColour m_headerSeparator;
  VFoundation::VColour m_columnLine;
};

class CtrlTableHeaderCell : public Ctrl {
  VDECLARE_CLASS(CtrlTableHeaderCell)
  using Ctrl::Create;
  explicit CtrlTableHeaderCell(VFoundation::VClass* cls = nullptr);
  bool OnMouseDown(const SPoint&, uint32_t) override { return false; }
  bool OnMouseUp(const SPoint&, uint32_t) override { return false; }

  VFoundation::VString m_title;
};

class CtrlTableHeaderView : public Ctrl {
  VDECLARE_CLASS(CtrlTableHeaderView)
  using Ctrl::Create;
  explicit CtrlTableHeaderView(CtrlTableView* table = nullptr, VFoundation::VClass* cls = nullptr);
  bool OnMouseDown(const SPoint&, uint32_t) override { return false; }
  bool OnMouseUp(const SPoint&, uint32_t) override { return false; }
  void Draw(IGraphicsContext* context) override;

 private:
  CtrlTableView* m_table;
};

class CtrlTableColumn : public Ctrl, public ICtrlListener {
  VDECLARE_CLASS(CtrlTableColumn)
  using Ctrl::Create;
  explicit CtrlTableColumn(VFoundation::VClass* cls = nullptr);
  ~CtrlTableColumn() override;

  bool OnMouseDown(const SPoint& point, uint32_t modifiers) override;
  bool OnDoubleClick(const SPoint& point, uint32_t modifiers) override;
  bool OnMouseWheel(const SPoint& point, float delta, uint32_t modifiers) override;
  void Draw(IGraphicsContext* context) override;
  void OnCtrlEvent(CtrlEvent* event) override;

  // Retained; shown when it is a string.
  void SetTitle(VFoundation::VObject* title);
  // The header cell's title, else the title when it is a string, else empty.
  const char* GetTitleText() const;
  void SetHeaderCell(CtrlTableHeaderCell* cell);
  void SetEditable(bool editable) { m_editable = editable; }
  // The same flag: a press on a cell of this column starts editing it (with an editor, a
  // table and the delegate's consent).
  void SetEditableCells(bool editable) { m_editable = editable; }
  bool HasEditableCells() const { return m_editable; }
  // An object that names the column for its data source (retained).
  void SetIdentifier(VFoundation::VObject* identifier);
  VFoundation::VObject* GetIdentifier() const { return m_identifier; }
  // The column's width, at most the maximum width and at least the minimum width (0 for a
  // negative result).
  void SetWidth(int32_t width);
  int32_t GetMaxWidth() const { return m_maxWidth; }
  void SetMaxWidth(int32_t width) { m_maxWidth = width; }
  // The control placed over a cell while it is edited (the editor, retained).
  void SetCellControl(Ctrl* control) { SetEditor(control); }
  // The control placed over a cell for editing (retained): it gets the cell's text with
  // SetText and reports the edit with a value change (stored) or type 11 (dropped).
  void SetEditor(Ctrl* editor);
  Ctrl* GetEditor() const { return m_editor; }
  int32_t GetMinWidth() const { return m_minWidth; }
  void SetMinWidth(int32_t width) { m_minWidth = width; }
  void SetTable(CtrlTableView* table) { m_table = table; }
  CtrlTableView* GetTable() const { return m_table; }
  // Removes the editor when it is placed.
  void EndEditing();

 private:
  void StartEditing(int32_t rowInView, const SPoint* press, bool doubleClick, uint32_t modifiers);

  CtrlTableHeaderCell* m_headerCell;
  CtrlTableView* m_table;
  VFoundation::VObject* m_title;
  VFoundation::VObject* m_identifier;
  int32_t m_maxWidth;
  int32_t m_minWidth;
  bool m_editable;
  Ctrl* m_editor;
};

class CtrlTableView : public Ctrl, public ICtrlListener {
  VDECLARE_CLASS(CtrlTableView)
  using Ctrl::Create;
  static constexpr int32_t kHeaderHeight = 15;

  explicit CtrlTableView(CtrlStyle* style = nullptr, VFoundation::VClass* cls = nullptr);
  ~CtrlTableView() override;

  bool Create(int32_t id, const SRect& rect, Ctrl* parent, ICtrlListener* listener) override;
  bool OnMouseDown(const SPoint& point, uint32_t modifiers) override;
  bool OnMouseUp(const SPoint&, uint32_t) override { return false; }
  bool OnRightMouseDown(const SPoint&, uint32_t) override { return false; }
  bool OnDoubleClick(const SPoint&, uint32_t) override { return false; }
  bool OnKeyDown(int32_t keyCode, uint32_t modifiers) override;
  bool OnKeyUp(int32_t keyCode, uint32_t modifiers) override;
  bool OnMouseWheel(const SPoint& point, float delta, uint32_t modifiers) override;
  void Draw(IGraphicsContext* context) override;
  void OnCtrlEvent(CtrlEvent* event) override;

  void SetDataSource(ICtrlTableViewDataSource* source);
  ICtrlTableViewDataSource* GetDataSource() const { return m_dataSource; }
  void SetDelegate(ICtrlTableViewDelegate* delegate) { m_delegate = delegate; }
  ICtrlTableViewDelegate* GetDelegate() const { return m_delegate; }
  void AddColumn(CtrlTableColumn* column);
  int32_t GetColumnCount() const { return m_columns->Count(); }
  CtrlTableColumn* GetColumn(int32_t index) const { return m_columns->At(index); }

  void SelectRow(int32_t row);
  void ScrollToRow(int32_t row);
  float GetVisibleFraction();
  // The data source's count, 0 without one (and for a negative answer).
  int32_t RowCount();

  int32_t GetRowHeight() const { return m_rowHeight; }
  int32_t GetVisibleRows() const { return m_visibleRows; }
  int32_t GetFirstRow() const { return m_firstRow; }
  int32_t GetSelectedRow() const { return m_selectedRow; }
  int32_t HeaderHeight() const;
  CtrlSlider* GetVerticalBar() const { return m_verticalBar; }
  CtrlTableHeaderView* GetHeader() const { return m_header; }
  CtrlTableViewStyle* TableStyle() const;

 private:
  void LayOutColumns();
  void RefreshVerticalBar(bool resetValue);
  bool IsRowVisible(int32_t row) const {
    return row >= m_firstRow && row < m_firstRow + m_visibleRows;
  }

  ICtrlTableViewDataSource* m_dataSource;
  ICtrlTableViewDelegate* m_delegate;
  CtrlTableHeaderView* m_header;
  VFoundation::VObjectArrayTmpl<CtrlTableColumn>* m_columns;
  CtrlSlider* m_verticalBar;
  CtrlSlider* m_horizontalBar;
  int32_t m_rowHeight;
  int32_t m_visibleRows;
  int32_t m_firstRow;
  int32_t m_selectedRow;
  int32_t m_thickness;
};

}  // namespace VCtrl
