/*
 * Shows rows pulled from a data source on demand, with scrolling, selection and editing in place.
 * The table holds the shared state: the first visible row, the count of fully visible rows and the
 * selected row. Columns are child controls that read this state through a back pointer, draw their
 * own cells and host the editor, while the header draws the titles from the same column widths.
 * Scrolling by key or wheel goes through the table and keeps the first row and the vertical bar in
 * step. Cell values are not kept here, so a repaint asks the source again.
 */
#include "gui/views/table_view.h"

#include <algorithm>
#include <cmath>

#include "foundation/media/image.h"
#include "gui/toolkit/graphics_context.h"
#include "gui/toolkit/text.h"

namespace VCtrl {

using VFoundation::ConstantColour;
using VFoundation::VColour;
using VFoundation::VConstantColour;
using VFoundation::VObject;
using VFoundation::VString;

namespace {

// Defaults for a new style; some of them also serve as fallbacks when the table has no style of
// its own class.
constexpr VConstantColour kBlack{&ConstantColour<0, 0, 0>};
constexpr VConstantColour kLightGrey{&ConstantColour<192, 192, 192>};
constexpr VConstantColour kGrey{&ConstantColour<128, 128, 128>};
constexpr VConstantColour kWhite{&ConstantColour<255, 255, 255>};
constexpr VConstantColour kOddRow{&ConstantColour<208, 208, 208>};

enum Key : int32_t { kPageUp = 33, kPageDown = 34, kEnd = 35, kHome = 36, kUp = 38, kDown = 40 };
// The modifier bit that OnKeyUp tests for the clipboard keys.
constexpr uint32_t kControl = 2;

// The text of a cell value: a string's text, a text record's string, else none.
const VString* CellText(VObject* value) {
  // Values of other classes, such as images, give null, and StartEditing then sets no text.
  if (value == nullptr) return nullptr;
  if (value->IsKindOfClass(VString::GetClass())) return static_cast<VString*>(value);
  if (value->IsKindOfClass(VApplication::VText::GetClass())) {
    return static_cast<VApplication::VText*>(value)->GetString();
  }
  return nullptr;
}

}  // namespace

// --- CtrlTableViewStyle ---

VIMPLEMENT_CLASS(CtrlTableViewStyle, CtrlStyle)

CtrlTableViewStyle::CtrlTableViewStyle(uint32_t options, VFoundation::VClass* cls)
    : CtrlStyle(cls ? cls : GetClass(), options),
      m_verticalBarStyle(nullptr),
      m_horizontalBarStyle(nullptr),
      m_frame(kBlack),
      m_selection(kLightGrey),
      m_evenRow(kWhite),
      m_oddRow(kOddRow),
      m_headerBackground(kLightGrey),
      m_headerText(kBlack),
      m_headerSeparator(kGrey),
      m_columnLine(kGrey) {}

// Setting both slots to null releases whatever they hold.
CtrlTableViewStyle::~CtrlTableViewStyle() { SetScrollBarStyles(nullptr, nullptr); }

void CtrlTableViewStyle::SetScrollBarStyles(CtrlStyle* vertical, CtrlStyle* horizontal) {
  // The slots are passed by address so that one loop body can replace either of them.
  for (auto [slot, style] :
       {std::pair{&m_verticalBarStyle, vertical}, std::pair{&m_horizontalBarStyle, horizontal}}) {
    // Retained before the old one is released, so setting the same style again cannot destroy it
    // in between.
    if (style != nullptr) style->Retain();
    if (*slot != nullptr) (*slot)->Release();
    *slot = style;
  }
}

// --- header ---

VIMPLEMENT_CLASS(CtrlTableHeaderCell, Ctrl)

CtrlTableHeaderCell::CtrlTableHeaderCell(VFoundation::VClass* cls)
    : Ctrl(cls ? cls : GetClass(), nullptr) {}

// The header stores its table without taking a reference, because the table owns the header and a
// reference back would form a cycle.
VIMPLEMENT_CLASS(CtrlTableHeaderView, Ctrl)

CtrlTableHeaderView::CtrlTableHeaderView(CtrlTableView* table, VFoundation::VClass* cls)
    : Ctrl(cls ? cls : GetClass(), nullptr), m_table(table) {}

void CtrlTableHeaderView::Draw(IGraphicsContext* context) {
  CtrlTableViewStyle* style = m_table != nullptr ? m_table->TableStyle() : nullptr;
  context->FillRect(0, 0, m_width, m_height, style ? style->m_headerBackground : kLightGrey);
  if (m_table != nullptr) {
    // Runs along the columns' left edges: widths of 80 and 50 put the separators at 80 and 130.
    int32_t x = 0;
    for (int32_t i = 0; i < m_table->GetColumnCount(); ++i) {
      CtrlTableColumn* column = m_table->GetColumn(i);
      if (column == nullptr) continue;
      context->Save();
      // Cuts a long title at the column's edge. The clip is lifted before the separator is drawn,
      // since that line lies just outside it.
      context->ClipRect(x, 0, column->GetWidth(), m_height);
      context->DrawText(x + 2, 0, column->GetTitleText(), style ? style->m_headerText : kBlack);
      x += column->GetWidth();
      context->Restore();
      context->DrawLine(x, 0, x, m_height, style ? style->m_headerSeparator : kGrey, 0);
    }
  }
  DrawChildren(context, 0, kMaxZOrder);
  context->FrameRect(0, 0, m_width, m_height, style ? style->m_frame : kBlack, 0);
}

// --- CtrlTableColumn ---

VIMPLEMENT_CLASS(CtrlTableColumn, Ctrl)

CtrlTableColumn::CtrlTableColumn(VFoundation::VClass* cls)
    : Ctrl(cls ? cls : GetClass(), nullptr),
      m_headerCell(nullptr),
      m_table(nullptr),
      m_title(nullptr),
      m_identifier(nullptr),
      m_maxWidth(10000),
      m_minWidth(0),
      m_editable(false),
      m_editor(nullptr) {}

// The casts give the list a single element type. The table pointer is left out because the column
// holds no reference to it.
CtrlTableColumn::~CtrlTableColumn() {
  for (VObject* held : {static_cast<VObject*>(m_headerCell), m_title, m_identifier,
                        static_cast<VObject*>(m_editor)}) {
    if (held != nullptr) held->Release();
  }
}

void CtrlTableColumn::SetTitle(VObject* title) {
  // Retain comes before release so that passing the title already held does not free it.
  if (title != nullptr) title->Retain();
  if (m_title != nullptr) m_title->Release();
  m_title = title;
}

void CtrlTableColumn::SetIdentifier(VObject* identifier) {
  if (identifier == m_identifier) return;
  if (identifier != nullptr) identifier->Retain();
  if (m_identifier != nullptr) m_identifier->Release();
  m_identifier = identifier;
}

// With limits of 20 and 100, a width of 150 becomes 100, 5 becomes 20 and 60 stays. The result is
// never negative, even for a negative maximum. This sets the column's own rectangle; the
// neighbours are placed by LayOutColumns.
void CtrlTableColumn::SetWidth(int32_t width) {
  const int32_t clamped =
      width > m_maxWidth ? std::max(m_maxWidth, 0) : std::max(std::max(width, m_minWidth), 0);
  SetRect(m_x, m_y, clamped, m_height);
}

void CtrlTableColumn::SetHeaderCell(CtrlTableHeaderCell* cell) {
  if (cell != nullptr) cell->Retain();
  if (m_headerCell != nullptr) m_headerCell->Release();
  m_headerCell = cell;
}

// Storing an editor does not show it; StartEditing attaches it to the column when an edit begins.
void CtrlTableColumn::SetEditor(Ctrl* editor) {
  if (editor != nullptr) editor->Retain();
  if (m_editor != nullptr) m_editor->Release();
  m_editor = editor;
}

// The header cell's title wins over the column's own. A title object that is not a string gives an
// empty text. The pointer belongs to the title, so it must not be kept past a change of it.
const char* CtrlTableColumn::GetTitleText() const {
  if (m_headerCell != nullptr) return m_headerCell->m_title.CString();
  if (m_title != nullptr && m_title->IsKindOfClass(VString::GetClass())) {
    return static_cast<VString*>(m_title)->CString();
  }
  return "";
}

// The callers have checked that the table and the editor are there and have settled the selected
// row. The row passed in counts from the top of the view; the value comes from the selected row. A
// press takes precedence over the double-click flag.
void CtrlTableColumn::StartEditing(int32_t rowInView, const SPoint* press, bool doubleClick,
                                   uint32_t modifiers) {
  const int32_t rowHeight = m_table->GetRowHeight();
  m_editor->Create(1, SRect(0, rowInView * rowHeight, m_width, rowHeight), this, this);
  const int32_t row = m_table->GetSelectedRow();
  ICtrlTableViewDataSource* source = m_table->GetDataSource();
  if (const VString* text = source ? CellText(source->GetCellValue(m_table, this, row)) : nullptr) {
    m_editor->SetText(text->CString());
  }
  Invalidate();
  if (press != nullptr) {
    // The capture keeps the rest of the drag with the editor. The press is moved into the editor's
    // coordinates: with rows of 15, y 52 in visible row 3 becomes 7.
    SetCaptureCtrl(m_editor);
    m_editor->OnMouseDown(SPoint(press->x, press->y - rowInView * rowHeight), modifiers);
  } else if (doubleClick) {
    m_editor->OnDoubleClick(SPoint(0, 0), modifiers);
  }
}

bool CtrlTableColumn::OnMouseDown(const SPoint& point, uint32_t modifiers) {
  if (!m_editable || m_editor == nullptr || m_table == nullptr) return false;
  // A y of 47 with rows of 15 gives visible row 3. Points above the column count as row 0, and a
  // row height of 0 is divided as 1.
  const int32_t rowInView = std::max(point.y, 0) / std::max(m_table->GetRowHeight(), 1);
  m_table->SelectRow(m_table->GetFirstRow() + rowInView);
  ICtrlTableViewDelegate* delegate = m_table->GetDelegate();
  // Without a delegate no edit starts, though the press has still selected the row.
  if (delegate != nullptr && delegate->CanEditCell(m_table, this, m_table->GetSelectedRow())) {
    // The selection may have scrolled the table: the editor goes over the selected row.
    StartEditing(m_table->GetSelectedRow() - m_table->GetFirstRow(), &point, false, modifiers);
  }
  return true;
}

// The point is not used: the edit goes to the row that is already selected.
bool CtrlTableColumn::OnDoubleClick(const SPoint&, uint32_t modifiers) {
  if (!m_editable || m_editor == nullptr || m_table == nullptr) return false;
  ICtrlTableViewDelegate* delegate = m_table->GetDelegate();
  if (delegate != nullptr && delegate->CanEditCell(m_table, this, m_table->GetSelectedRow())) {
    StartEditing(m_table->GetSelectedRow() - m_table->GetFirstRow(), nullptr, true, modifiers);
  }
  return true;
}

bool CtrlTableColumn::OnMouseWheel(const SPoint& point, float delta, uint32_t modifiers) {
  if (m_table != nullptr) return m_table->OnMouseWheel(point, delta, modifiers);
  return Ctrl::OnMouseWheel(point, delta, modifiers);
}

void CtrlTableColumn::EndEditing() {
  // The parent tells whether an edit is running, so a call on an idle column does nothing. The
  // capture is given up before the removal, or mouse input would still go to a detached control.
  if (m_editor != nullptr && m_editor->GetParent() == this) {
    if (GetCaptureCtrl() == m_editor) SetCaptureCtrl(nullptr);
    RemoveChild(m_editor);
  }
}

// A changed value closes the editor and goes to the source; an ending without a value closes it
// and writes nothing. Events from other children are ignored.
void CtrlTableColumn::OnCtrlEvent(CtrlEvent* event) {
  if (event == nullptr || m_editor == nullptr || event->m_source != m_editor) return;
  const int32_t type = event->GetType();
  if (type != CtrlEvent::kValueChanged && type != CtrlEvent::kEndedWithoutValue) return;
  // Keeps the editor alive through its removal until its text has been handed over.
  m_editor->Retain();
  EndEditing();
  Invalidate();
  if (type == CtrlEvent::kValueChanged && m_table != nullptr &&
      m_table->GetDataSource() != nullptr) {
    m_table->GetDataSource()->SetCellValue(m_table, this, m_table->GetSelectedRow(),
                                           m_editor->GetText());
  }
  m_editor->Release();
}

void CtrlTableColumn::Draw(IGraphicsContext* context) {
  ICtrlTableViewDataSource* source = m_table != nullptr ? m_table->GetDataSource() : nullptr;
  if (source != nullptr) {
    CtrlTableViewStyle* style = m_table->TableStyle();
    const int32_t rowHeight = m_table->GetRowHeight();
    const int32_t visible = m_table->GetVisibleRows();
    const int32_t first = m_table->GetFirstRow();
    const int32_t selected = m_table->GetSelectedRow();
    const int32_t rows = m_table->RowCount();
    context->Save();
    context->ClipRect(0, 0, m_width, m_height);
    // Goes one row past the full ones to paint the background of a row cut off at the bottom: a
    // height of 100 with rows of 15 has 6 full rows, and pass 6 fills from y 90 up to the clip.
    for (int32_t k = 0; k <= visible; ++k) {
      const int32_t row = first + k;
      const int32_t y = k * rowHeight;
      if (style != nullptr && style->HasOption(CtrlTableViewStyle::kOptRowBackgrounds)) {
        // The selection is painted here as well because these backgrounds cover the bar that the
        // table draws beneath its columns. The cut-off row at the bottom does not count as
        // selected.
        const bool isSelected = row == selected && selected >= first && selected < first + visible;
        context->FillRect(1, y, m_width, rowHeight,
                          isSelected     ? style->m_selection
                          : row % 2 != 0 ? style->m_oddRow
                                         : style->m_evenRow);
      }
      // Only the rows the source has: a table of few rows asks for no row past its end.
      if (k >= visible || row >= rows) continue;
      VObject* value = source->GetCellValue(m_table, this, row);
      // A null value leaves the cell blank, as does an object of a class not handled below.
      if (value == nullptr) continue;
      // A text record brings its own colour, while a plain string is drawn in black.
      if (value->IsKindOfClass(VApplication::VText::GetClass())) {
        auto* text = static_cast<VApplication::VText*>(value);
        context->DrawText(2, y, text->GetString() ? text->GetString()->CString() : "",
                          text->GetColour());
      } else if (value->IsKindOfClass(VString::GetClass())) {
        context->DrawText(2, y, static_cast<VString*>(value)->CString(), kBlack);
      } else if (value->IsKindOfClass(VFoundation::VImage::GetClass())) {
        context->DrawImage(static_cast<VFoundation::VImage*>(value), 2, y);
      }
    }
    // The column line sits at x equal to the width, just outside the clip, so the clip has to go
    // first.
    context->Restore();
    if (style != nullptr && style->HasOption(CtrlTableViewStyle::kOptColumnLines)) {
      context->DrawLine(m_width, 0, m_width, m_height, style->m_columnLine, 0);
    }
  }
  // Drawn last so that an open editor covers the cell beneath it.
  DrawChildren(context, 0, kMaxZOrder);
}

// --- CtrlTableView ---

VIMPLEMENT_CLASS(CtrlTableView, Ctrl)

CtrlTableView::CtrlTableView(CtrlStyle* style, VFoundation::VClass* cls)
    : Ctrl(cls ? cls : GetClass(), style),
      m_dataSource(nullptr),
      m_delegate(nullptr),
      m_header(new CtrlTableHeaderView(this)),
      m_columns(new VFoundation::VObjectArrayTmpl<CtrlTableColumn>()),
      m_verticalBar(new CtrlSlider()),
      m_horizontalBar(new CtrlSlider()),
      m_rowHeight(15),
      m_visibleRows(0),
      m_firstRow(0),
      m_selectedRow(0),
      m_thickness(10) {}

CtrlTableView::~CtrlTableView() {
  m_header->Release();
  m_columns->Release();
  m_verticalBar->Release();
  m_horizontalBar->Release();
}

// Null for a style of another class too; the drawing code then uses the constant colours.
CtrlTableViewStyle* CtrlTableView::TableStyle() const {
  if (m_style == nullptr || !m_style->IsKindOfClass(CtrlTableViewStyle::GetClass())) {
    return nullptr;
  }
  return static_cast<CtrlTableViewStyle*>(m_style);
}

// No style counts as having the option set, the same reading that Create uses for the header and
// both bars.
int32_t CtrlTableView::HeaderHeight() const {
  return m_style == nullptr || m_style->HasOption(CtrlTableViewStyle::kOptHeader) ? kHeaderHeight
                                                                                  : 0;
}

// Asked afresh on each call, so the source can grow or shrink at will; a negative answer counts as
// 0.
int32_t CtrlTableView::RowCount() {
  return m_dataSource != nullptr ? std::max(m_dataSource->GetRowCount(this), 0) : 0;
}

void CtrlTableView::SetDataSource(ICtrlTableViewDataSource* source) {
  // No reference is taken: the source has to outlive its use here or be replaced by null.
  m_dataSource = source;
  RefreshVerticalBar(true);
}

void CtrlTableView::AddColumn(CtrlTableColumn* column) {
  if (column == nullptr) return;
  // The back pointer is set first, because the column needs its table for drawing and input once
  // it is laid out.
  column->SetTable(this);
  m_columns->AddObject(column);
  LayOutColumns();
}

bool CtrlTableView::Create(int32_t id, const SRect& rect, Ctrl* parent, ICtrlListener* listener) {
  const bool created = Ctrl::Create(id, rect, parent, listener);
  const bool horizontal =
      m_style == nullptr || m_style->HasOption(CtrlTableViewStyle::kOptHorizontalBar);
  const bool vertical =
      m_style == nullptr || m_style->HasOption(CtrlTableViewStyle::kOptVerticalBar);
  const bool header = m_style == nullptr || m_style->HasOption(CtrlTableViewStyle::kOptHeader);
  const int32_t h = HeaderHeight();
  // A height of 200 with no header and a horizontal bar of 10 leaves 190: 12 full rows of 15, and
  // 10 pixels for a cut-off one.
  int32_t rowsHeight = m_height - h;
  if (horizontal) rowsHeight -= m_thickness;
  const int32_t width = vertical ? m_width - m_thickness : m_width;
  m_visibleRows = m_rowHeight > 0 ? std::max(rowsHeight, 0) / m_rowHeight : 0;
  m_firstRow = 0;
  if (header) m_header->Create(1, SRect(0, 0, m_width, h), this, this);
  if (vertical) m_verticalBar->Create(2, SRect(width, h, m_thickness, rowsHeight), this, this);
  if (horizontal) {
    m_horizontalBar->Create(3, SRect(0, m_height - m_thickness, width, m_thickness), this, this);
  }
  // Puts the header and bars above the columns, which get order 1. It has to come before
  // LayOutColumns, which sorts the children.
  for (Ctrl* part : {static_cast<Ctrl*>(m_header), static_cast<Ctrl*>(m_verticalBar),
                     static_cast<Ctrl*>(m_horizontalBar)}) {
    part->SetZOrder(2);
  }
  LayOutColumns();
  if (CtrlTableViewStyle* style = TableStyle()) {
    if (style->m_verticalBarStyle) m_verticalBar->SetStyle(style->m_verticalBarStyle);
    if (style->m_horizontalBarStyle) m_horizontalBar->SetStyle(style->m_horizontalBarStyle);
  }
  // Comes last because the knob's size depends on the visible row count worked out above.
  RefreshVerticalBar(true);
  return created;
}

void CtrlTableView::LayOutColumns() {
  const int32_t header = HeaderHeight();
  // A bar that was never attached takes no height from the columns.
  const int32_t barHeight = m_horizontalBar->GetParent() == this ? m_horizontalBar->GetHeight() : 0;
  const int32_t height = m_height - header - barHeight;
  int32_t x = 0;
  for (int32_t i = 0; i < m_columns->Count(); ++i) {
    CtrlTableColumn* column = m_columns->At(i);
    if (column == nullptr) continue;
    // A column narrower than its minimum is widened here, and the widened value moves the columns
    // after it.
    const int32_t width = std::max(column->GetWidth(), column->GetMinWidth());
    const SRect rect(x, header, width, height);
    column->SetRect(rect);
    // Before the table has a parent the columns just get their rectangles; Create calls this again
    // and attaches them. Their ids start at 100, clear of the 1 to 3 of the header and bars.
    if (m_parent != nullptr) {
      column->Create(100 + i, rect, this, this);
      column->SetZOrder(1);
    }
    x += width;
  }
  SortChildrenByZOrder();
}

// The share of rows in view: 12 visible of 48 gives 0.25. An empty table gives 1, which hides the
// bar.
float CtrlTableView::GetVisibleFraction() {
  const int32_t rows = RowCount();
  if (rows < 1) return 1.0f;
  return std::min(static_cast<float>(m_visibleRows) / static_cast<float>(rows), 1.0f);
}

// When all rows fit, the bar is hidden and disabled. Passing false leaves the knob where it is, as
// Draw needs.
void CtrlTableView::RefreshVerticalBar(bool resetValue) {
  const float fraction = GetVisibleFraction();
  m_verticalBar->SetKnobProportion(fraction);
  m_verticalBar->SetVisible(fraction < 1.0f);
  m_verticalBar->SetEnabled(fraction < 1.0f);
  if (resetValue) m_verticalBar->SetValueFloat(0.0f);
}

void CtrlTableView::ScrollToRow(int32_t row) {
  // The largest first row that still fills the view: 48 rows with 12 visible give 36. Asking for
  // row 40 then stops at 36 with the bar at 1.0, and row 18 puts it at 0.5. With fewer rows than
  // fit, this is negative and the first row becomes 0.
  const int32_t last = RowCount() - m_visibleRows;
  m_firstRow = std::max(std::min(row, last), 0);
  m_verticalBar->SetValueFloat(last > 0 ? static_cast<float>(m_firstRow) / last : 0.0f);
  Invalidate();
}

void CtrlTableView::SelectRow(int32_t row) {
  const int32_t rows = RowCount();
  // Out-of-range rows go to the nearest end. An empty table gives 0, so the selected index alone
  // does not prove that the row exists.
  const int32_t r = std::max(std::min(row, rows - 1), 0);
  m_selectedRow = r;
  if (IsRowVisible(r)) {
    Invalidate();
    if (m_delegate != nullptr) m_delegate->SelectionChanged(this);
  } else {
    // Scrolls as little as needed: a row above becomes the top one, a row below the bottom one.
    // With 12 visible, row 20 makes 9 the first row.
    ScrollToRow(r < m_firstRow ? r : r - m_visibleRows + 1);
  }
}

void CtrlTableView::OnCtrlEvent(CtrlEvent* event) {
  if (event == nullptr) return;
  const int32_t type = event->GetType();
  // Enter and leave events from the children are passed on to the table's own listener.
  if (type == CtrlEvent::kMouseEnter || type == CtrlEvent::kMouseLeave) {
    if (m_listener != nullptr) m_listener->OnCtrlEvent(event);
    return;
  }
  // Id 2 is the vertical bar; value changes from the columns and the horizontal bar end here.
  if (type != CtrlEvent::kValueChanged || event->m_source == nullptr ||
      event->m_source->GetId() != 2) {
    return;
  }
  // The reverse of ScrollToRow: a range of 36 and a bar value of 0.5 give first row 18, with
  // fractions cut off.
  const int32_t range = std::max(RowCount() - m_visibleRows, 0);
  const int32_t first =
      static_cast<int32_t>(static_cast<double>(range) * m_verticalBar->GetValueFloat());
  if (first != m_firstRow) {
    m_firstRow = std::clamp(first, 0, range);
    Invalidate();
  }
}

bool CtrlTableView::OnMouseDown(const SPoint& point, uint32_t) {
  const int32_t y = point.y - HeaderHeight();
  // A press on the header is not taken.
  if (y < 0) return false;
  const int32_t rows = RowCount();
  // With first row 9 and rows of 15, a y of 47 below the header gives 9 + 3 = 12. Presses below
  // the last row select the last one.
  const int32_t row = std::max(std::min(m_firstRow + y / std::max(m_rowHeight, 1), rows - 1), 0);
  // The delegate hears of a press when it changes the row, not when it repeats it.
  if (row != m_selectedRow) {
    m_selectedRow = row;
    Invalidate();
    if (m_delegate != nullptr) m_delegate->SelectionChanged(this);
  }
  return true;
}

bool CtrlTableView::OnKeyDown(int32_t keyCode, uint32_t) {
  switch (keyCode) {
    case kPageUp:
      // One row of the old page stays in view: with 12 visible, going up from first row 30 shows
      // 19 to 30. The scroll comes first because it clamps, and the selection then follows the
      // first row actually reached.
      ScrollToRow(m_firstRow - m_visibleRows + 1);
      SelectRow(m_firstRow);
      return true;
    case kPageDown:
      ScrollToRow(m_firstRow + m_visibleRows - 1);
      SelectRow(m_firstRow + m_visibleRows - 1);
      return true;
    case kEnd:
      SelectRow(RowCount() - 1);
      return true;
    case kHome:
      SelectRow(0);
      return true;
    case kUp:
      // May ask for row -1, as Down may ask for one past the end; SelectRow brings both back into
      // range.
      SelectRow(m_selectedRow - 1);
      return true;
    case kDown:
      SelectRow(m_selectedRow + 1);
      return true;
    default:
      return false;
  }
}

// The answer is false even after a clipboard call, so the key release still counts as unhandled.
bool CtrlTableView::OnKeyUp(int32_t keyCode, uint32_t modifiers) {
  if ((modifiers & kControl) != 0 && m_delegate != nullptr) {
    if (keyCode == 'C') m_delegate->Copy(this);
    if (keyCode == 'V') m_delegate->Paste(this);
    if (keyCode == 'X') m_delegate->Cut(this);
  }
  return false;
}

bool CtrlTableView::OnMouseWheel(const SPoint& point, float delta, uint32_t modifiers) {
  if (m_verticalBar->GetParent() != this) return Ctrl::OnMouseWheel(point, delta, modifiers);
  // An open editor sits at a fixed place in the view while the rows move under it, so edits are
  // closed first. Their text is not written to the source.
  for (int32_t i = 0; i < m_columns->Count(); ++i) {
    if (CtrlTableColumn* column = m_columns->At(i)) column->EndEditing();
  }
  Invalidate();
  // The bar does the scrolling; its value event comes back through OnCtrlEvent, which sets the
  // first row.
  return m_verticalBar->OnMouseWheel(point, delta, modifiers);
}

void CtrlTableView::Draw(IGraphicsContext* context) {
  // Picks up a changed row count at the next paint without moving the knob.
  RefreshVerticalBar(false);
  CtrlTableViewStyle* style = TableStyle();
  // Only a row that is there is highlighted: an empty table shows no bar.
  if (IsRowVisible(m_selectedRow) && m_selectedRow < RowCount()) {
    // Drawn before the columns, so it shows through where they paint no row backgrounds of their
    // own.
    context->FillRect(0, HeaderHeight() + (m_selectedRow - m_firstRow) * m_rowHeight, m_width,
                      m_rowHeight, style ? style->m_selection : kGrey);
  }
  DrawChildren(context, 0, kMaxZOrder);
  context->FrameRect(0, 0, m_width, m_height, style ? style->m_frame : kBlack, 0);
}

}  // namespace VCtrl
