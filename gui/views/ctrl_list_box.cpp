/*
 * Shows text rows in a scrolling list and fills it from single strings, wrapped text or files.
 * Rows from every loader end up in AddItem, which also moves the view to the newest row. The view
 * is described by m_firstRow and m_visibleRows; ScrollToRow keeps the first within range and gives
 * the slider its position as a fraction, and OnCtrlEvent turns the slider's fraction back into a
 * row. Presses and keys change the selection through SetSelectedIndex, which scrolls the row into
 * view and reports it if asked. The style's XML and property methods use keys made in
 * InitializeClass, so that has to run first.
 */
#include "gui/views/ctrl_list_box.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/containers/dictionary.h"
#include "foundation/core/log.h"
#include "foundation/core/xml_file.h"
#include "gui/toolkit/ctrl_slider.h"
#include "gui/toolkit/font.h"
#include "gui/toolkit/graphics_context.h"
#include "gui/toolkit/text.h"
#include "gui/views/row_navigation.h"
#include "platform/gui/text.h"
#include "platform/regular_file.h"

namespace VCtrl {

using VFoundation::ConstantColour;
using VFoundation::VColour;
using VFoundation::VConstantColour;
using VFoundation::VString;

namespace {

// Null until InitializeClass has run; SerializeAsXML dereferences them without a check.
VString* g_keyText = nullptr;
VString* g_keyHighlight = nullptr;
VString* g_keyBorder = nullptr;
VString* g_keyFill = nullptr;

// Constant-initialised, so they can be used even while other static objects are still being set
// up.
constexpr VConstantColour kBlack{&ConstantColour<0, 0, 0>};
constexpr VConstantColour kWhite{&ConstantColour<255, 255, 255>};
constexpr VConstantColour kGrey{&ConstantColour<150, 150, 150>};

// One line of a file as a row: NUL bytes and bytes outside valid UTF-8 become U+FFFD.
std::string RowText(const std::string& line) {
  std::string text;
  text.reserve(line.size());
  for (char c : line) {
    // Replaced before the call below, which takes a C string and would end at the first NUL:
    // without this a line of "a", NUL, "b" would lose its "b".
    if (c == '\0') {
      text += "\xEF\xBF\xBD";
    } else {
      text += c;
    }
  }
  return platform::gui::SanitizeText(text.c_str());
}

// The row colour of list boxes without a style; made on first use, kept for the program.
VColour& SharedRowColour() {
  // Never deleted, so the reference stays good even for code that runs while the program shuts
  // down.
  static VColour* colour = new VColour(0, 0, 0, 255);
  return *colour;
}

}  // namespace

// --- CtrlListBoxStyle ---

VIMPLEMENT_CLASS_INIT(CtrlListBoxStyle, CtrlStyle, &CtrlListBoxStyle::InitializeClass,
                      &CtrlListBoxStyle::FinalizeClass)

void CtrlListBoxStyle::InitializeClass() {
  InternKey(&g_keyText, "colText");
  InternKey(&g_keyHighlight, "colHighlight");
  InternKey(&g_keyBorder, "colBorder");
  InternKey(&g_keyFill, "colFill");
}

void CtrlListBoxStyle::FinalizeClass() {
  for (VString** key : {&g_keyText, &g_keyHighlight, &g_keyBorder, &g_keyFill}) FreeKey(key);
}

CtrlListBoxStyle::CtrlListBoxStyle(CtrlStyle* scrollBarStyle, uint32_t options,
                                   VFoundation::VClass* cls)
    : CtrlStyle(cls ? cls : GetClass(), options),
      m_text(kBlack),
      m_highlight(kGrey),
      m_border(kBlack),
      m_fill(kWhite),
      m_scrollBarStyle(scrollBarStyle) {
  // The style is held as a plain pointer, so this Retain has to be paired with the Release in the
  // destructor.
  if (m_scrollBarStyle) m_scrollBarStyle->Retain();
}

CtrlListBoxStyle::~CtrlListBoxStyle() {
  if (m_scrollBarStyle) m_scrollBarStyle->Release();
}

bool CtrlListBoxStyle::SerializeAsXML(VFoundation::VXMLFile* file) {
  const bool reading = CtrlStyle::SerializeAsXML(file);
  file->SerializeObject(g_keyText->CString(), &m_text);
  file->SerializeObject(g_keyHighlight->CString(), &m_highlight);
  file->SerializeObject(g_keyBorder->CString(), &m_border);
  file->SerializeObject(g_keyFill->CString(), &m_fill);
  // The object is passed itself, not the address of the pointer, so a file can fill in a scroll
  // bar style that exists but cannot supply one that is missing.
  if (m_scrollBarStyle != nullptr) file->SerializeObject("sliderStyle", m_scrollBarStyle);
  return reading;
}

VFoundation::VDictionary* CtrlListBoxStyle::GetProperties() {
  VFoundation::VDictionary* properties = CtrlStyle::GetProperties();
  PutColour(properties, m_border, g_keyBorder);
  PutColour(properties, m_highlight, g_keyHighlight);
  PutColour(properties, m_text, g_keyText);
  PutColour(properties, m_fill, g_keyFill);
  return properties;
}

void CtrlListBoxStyle::SetProperties(VFoundation::VDictionary* properties) {
  if (properties == nullptr) return;
  CtrlStyle::SetProperties(properties);
  // The last arguments repeat the constructor's colours; a default changed in one place has to
  // change in the other.
  GetColour(properties, &m_border, g_keyBorder, kBlack);
  GetColour(properties, &m_highlight, g_keyHighlight, kGrey);
  GetColour(properties, &m_text, g_keyText, kBlack);
  GetColour(properties, &m_fill, g_keyFill, kWhite);
}

// --- CtrlListBox ---

VIMPLEMENT_CLASS(CtrlListBox, Ctrl)

CtrlListBox::CtrlListBox(CtrlStyle* style, VFoundation::VClass* cls)
    : Ctrl(cls ? cls : GetClass(), style),
      m_selected(0),
      m_firstRow(0),
      m_visibleRows(10),
      m_scrollable(false),
      m_dragSourceMode(false),
      m_rows(new VFoundation::VObjectArrayTmpl<VApplication::VText>()),
      m_scrollBar(nullptr) {}

// The list holds its own reference to the bar from its creation, besides the bar's place among the
// children, so both are given up.
CtrlListBox::~CtrlListBox() {
  RemoveAllChildren();
  if (m_scrollBar) m_scrollBar->Release();
  m_rows->Release();
}

CtrlListBoxStyle* CtrlListBox::ListStyle() const {
  return dynamic_cast<CtrlListBoxStyle*>(m_style);
}

bool CtrlListBox::Create(int32_t id, const SRect& rect, Ctrl* parent, ICtrlListener* listener) {
  // The bar is made once and reused if Create is called again.
  if (m_scrollBar == nullptr) {
    CtrlListBoxStyle* style = ListStyle();
    m_scrollBar = new CtrlSlider(style ? style->GetScrollBarStyle() : nullptr);
    m_scrollBar->SetTransient(true);
  }
  const bool created = Ctrl::Create(id, rect, parent, listener);
  // The bar takes a strip down the right side, measured from m_width and m_height, so it is placed
  // after the base Create.
  m_scrollBar->Create(kScrollBarId, SRect(m_width - kScrollBarWidth, 0, kScrollBarWidth, m_height),
                      this, this);
  m_scrollBar->SetVisible(m_scrollable);
  // Whole rows only: a strip at the bottom too low for a full row is not counted, and Draw leaves
  // it without text.
  m_visibleRows = m_height / kRowHeight;
  UpdateScrollBar();
  if (m_style != nullptr && m_style->HasOption(CtrlListBoxStyle::kOptIgnorePresses)) {
    // A list that ignores presses starts with no row selected instead of row 0.
    m_selected = -1;
  }
  return created;
}

// Null means there is no such row, while a row without a string gives an empty text; DragRow
// depends on the difference.
const char* CtrlListBox::GetItemText(int32_t row) const {
  VApplication::VText* text = m_rows->At(row);
  if (text == nullptr) return nullptr;
  return text->GetString() ? text->GetString()->CString() : "";
}

bool CtrlListBox::ScrollToRow(int32_t row) {
  const int32_t range = GetItemCount() - m_visibleRows;
  // With 25 rows and 10 visible the range is 15, so a request for row 20 ends at 15. When all rows
  // fit, the range is zero or negative and the outer max gives 0.
  row = std::max(0, std::min(row, range));
  if (row != m_firstRow) {
    m_firstRow = row;
    Invalidate();
  }
  // A range below 1 has nothing to scroll and would make the division below meaningless or divide
  // by zero.
  if (m_scrollBar != nullptr && range >= 1) {
    m_scrollBar->SetValueFloat(static_cast<float>(m_firstRow) / static_cast<float>(range));
  }
  return true;
}

void CtrlListBox::UpdateScrollBar() {
  const int32_t count = GetItemCount();
  const int32_t range = count - m_visibleRows;
  m_scrollable = range > 0;
  if (m_scrollBar != nullptr) {
    // The knob shows the visible share: 10 of 25 rows give 0.4. An empty list counts as fully
    // visible, which avoids dividing by zero.
    m_scrollBar->SetKnobProportion(
        count == 0 ? 1.0f
                   : std::min(1.0f, static_cast<float>(m_visibleRows) / static_cast<float>(count)));
    m_scrollBar->SetValueFloat(m_scrollable ? static_cast<float>(m_firstRow) / range : 0.0f);
    m_scrollBar->SetVisible(m_scrollable);
  }
  Invalidate();
}

bool CtrlListBox::SetSelectedIndex(int32_t row, bool notify) {
  // A negative row clears the selection, with no scrolling and no report even when notify is set.
  if (row < 0) {
    m_selected = -1;
    return true;
  }
  if (row >= GetItemCount()) row = GetItemCount() - 1;
  // Choosing the selected row again neither scrolls nor reports, so listeners hear only of
  // changes.
  if (row == m_selected) return true;
  m_selected = row;
  int32_t first = m_firstRow;
  if (row < first) {
    first = row;
  } else if (row > first + m_visibleRows - 2) {
    // Puts the row last in view: with 10 visible rows and the first at 0, row 12 makes the first
    // row 3. Row 9 also gets here but gives 0, so nothing moves.
    first = row - m_visibleRows + 1;
  }
  ScrollToRow(std::max(0, first));
  if (notify && m_listener != nullptr) {
    CtrlEvent* event = CtrlEvent::GetSharedEvent(this, CtrlEvent::kValueChanged, 0);
    event->m_index = 0;
    m_listener->OnCtrlEvent(event);
  }
  Invalidate();
  return true;
}

// A null text adds no row, but the scroll state is still brought up to date.
void CtrlListBox::AddItem(const char* text) {
  if (text != nullptr) {
    VApplication::VText* row = VApplication::VText::CreateText();
    row->SetString(text);
    CtrlListBoxStyle* style = ListStyle();
    row->SetColour(style ? style->m_text : SharedRowColour());
    m_rows->SetGrowBy(std::max(32, GetItemCount()));  // doubles: long files load in linear time
    m_rows->Add(row);
    // The array holds the row from here on, so the creating reference is dropped.
    row->Release();
    Invalidate();
  }
  const int32_t count = GetItemCount();
  m_scrollable = count > m_visibleRows;
  if (m_scrollBar) m_scrollBar->SetVisible(m_scrollable);
  if (m_scrollable) {
    // The view follows the newest row: a 25th row with 10 visible makes the first row 15. Loaders
    // that want the top shown scroll back afterwards.
    m_firstRow = count - m_visibleRows;
    UpdateScrollBar();
  }
}

void CtrlListBox::RemoveAllItems() {
  m_rows->RemoveAllObjects();
  // Runs after the rows are gone, so the range is no longer positive and the first row becomes 0.
  ScrollToRow(0);
  if (m_selected != -1) {
    m_selected = -1;
    Invalidate();
  }
  m_scrollable = false;
  if (m_scrollBar) m_scrollBar->SetVisible(false);
  UpdateScrollBar();
}

// Splits the file into lines of at most lineLimit bytes and hands each to the add method. A path
// that cannot be opened returns false and leaves the present rows alone, because the list is
// cleared only after the open succeeds.
bool CtrlListBox::ReadFileLines(const char* path, size_t lineLimit,
                                void (CtrlListBox::*add)(const char*), const char* unit) {
  if (path == nullptr || path[0] == '\0') return false;
  std::FILE* file = platform::OpenRegularFileStream(path);
  if (file == nullptr) return false;
  RemoveAllItems();
  std::string line;
  int64_t bytes = 0;
  int32_t rows = 0;
  bool cut = false;
  auto addLine = [&]() {
    // The newline goes first, so that the carriage return of a CR LF ending is then the last
    // character and can go too.
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    (this->*add)(RowText(line).c_str());
    ++rows;
    line.clear();
  };
  int c = 0;
  while ((c = std::getc(file)) != EOF) {
    // Tested after a byte has been read, so a file that ends exactly at a limit is not reported as
    // cut.
    if (++bytes > kMaxFileBytes || rows >= kMaxFileRows) {
      cut = true;
      break;
    }
    line += static_cast<char>(c);
    if (c == '\n' || line.size() >= lineLimit) addLine();
  }
  // Adds a last line that has no newline. After a cut the unfinished line is dropped instead of
  // being shown in part.
  if (!line.empty() && !cut) addLine();
  std::fclose(file);
  if (cut) {
    VFoundation::VLog::Printf("The list loaded the first %i %s of %s; the rest was left out.\n",
                              static_cast<int>(rows), unit, path);
  }
  // Each added row may have moved the view to the end, so it is brought back to the top.
  ScrollToRow(0);
  return true;
}

bool CtrlListBox::LoadFromTextFile(const char* path) {
  // Rows are not wrapped here; a line that reaches the byte limit goes on in a further row.
  return ReadFileLines(path, static_cast<size_t>(kMaxLineBytes), &CtrlListBox::AddItem, "rows");
}

void CtrlListBox::SetSharedColour(const VColour& colour) { SharedRowColour() = colour; }

const VColour& CtrlListBox::GetSharedColour() { return SharedRowColour(); }

void CtrlListBox::AddWrappedText(const char* text) {
  if (text == nullptr) return;
  // Each line is wrapped by a recursive call. The pieces hold no newline, so the recursion goes
  // one level deep, and a newline at the very end adds no empty row.
  if (std::strchr(text, '\n') != nullptr) {
    const char* piece = text;
    for (const char* end = std::strchr(piece, '\n'); end != nullptr;
         end = std::strchr(piece, '\n')) {
      AddWrappedText(std::string(piece, end).c_str());
      piece = end + 1;
    }
    if (*piece != '\0') AddWrappedText(piece);
    return;
  }
  // Measured as drawn: in the default font, with no device of its own.
  GraphicsContext measure;
  measure.SetFont(VApplication::VFont::GetDefaultFont());
  SSize size;
  // The strict comparison allows at most m_width - 1, the same room that each wrapped row starts
  // with.
  if (measure.GetTextExtent(text, size).width < m_width) {
    AddItem(text);
    return;
  }
  const int32_t blank = measure.GetTextExtent(" ", size).width;
  // The room left in the current row. With a width of 101 and a blank of 4, words of 40 and 50
  // leave 56 and then 2; a next word of 10 no longer fits, so it starts a new row and leaves 86.
  int32_t room = m_width - 1;
  std::string line;
  const char* cursor = text;
  while (*cursor != '\0') {
    while (*cursor == ' ') ++cursor;
    if (*cursor == '\0') break;
    const char* end = std::strchr(cursor, ' ');
    if (end == nullptr) end = cursor + std::strlen(cursor);
    const std::string word(cursor, end);
    cursor = end;
    const int32_t width = measure.GetTextExtent(word.c_str(), size).width;
    if (width <= room) {
      line += word;
      line += ' ';
      // The word and its blank both take room, so a row never runs past the list's width.
      room = room - width - blank;
    } else {
      AddItem(line.c_str());
      line = word + ' ';
      room = m_width - 1 - width - blank;
    }
  }
  // The loop adds a row only when the next word does not fit, so the last one is still waiting
  // here.
  AddItem(line.c_str());
}

bool CtrlListBox::LoadItemsFromFile(const char* path) {
  // With npos as the limit, lines are split only at newlines. The file limit counts lines read,
  // and one line may wrap into several rows.
  return ReadFileLines(path, std::string::npos, &CtrlListBox::AddWrappedText, "lines");
}

bool CtrlListBox::OnMouseDown(const SPoint& point, uint32_t) {
  if (m_style != nullptr && m_style->HasOption(CtrlListBoxStyle::kOptIgnorePresses)) return false;
  if (m_dragSourceMode) {
    if (point.y <= 1) return !DragRow(0);
    const int32_t row = (point.y - 2) / kRowHeight + m_firstRow;
    // In drag mode a press below the last row does nothing, whereas the plain mode further down
    // lets SetSelectedIndex clamp it to the last row.
    if (GetItemCount() == 0 || row >= GetItemCount()) return true;
    // Selected without a report, since the press begins a drag and is not a choice.
    SetSelectedIndex(row, false);
    DragRow(row);
    return false;
  }
  // Takes off the same 2 pixel offset at which Draw places the highlight bar, then adds the first
  // row in view.
  if (point.y > 1) SetSelectedIndex((point.y - 2) / kRowHeight + m_firstRow, true);
  return true;
}

bool CtrlListBox::DragRow(int32_t row) {
  const char* text = GetItemText(row);
  if (text == nullptr) return false;
  VFoundation::VObjectRef<VString> dragged(new VString(text));
  // The holder has its own reference, so the one from new is dropped and the string lives until
  // the holder goes out of scope.
  dragged->Release();
  return StartDrag(this, dragged.Get());
}

bool CtrlListBox::OnMouseWheel(const SPoint& point, float delta, uint32_t modifiers) {
  // A hidden bar means all rows fit, so the wheel is left unhandled.
  if (m_scrollBar == nullptr || !m_scrollBar->IsVisible()) return false;
  return m_scrollBar->OnMouseWheel(point, delta, modifiers);
}

void CtrlListBox::OnCtrlEvent(CtrlEvent* event) {
  if (event == nullptr || event->m_source != m_scrollBar) return;
  if (event->GetType() != CtrlEvent::kValueChanged) return;
  const int32_t range = std::max(0, GetItemCount() - m_visibleRows);
  // The reverse of the fraction set in ScrollToRow: with a range of 15, a slider value of 0.5
  // gives 7.5 and is cut to row 7.
  ScrollToRow(static_cast<int32_t>(m_scrollBar->GetValueFloat() * static_cast<float>(range)));
}

bool CtrlListBox::OnKeyDown(int32_t keyCode, uint32_t) {
  // Every change selects with a report.
  struct Rows {
    // A local class of a member function has that function's access, so NavigateRows can work
    // through it without the list's members being made public.
    CtrlListBox* list;
    int32_t FirstRow() const { return list->m_firstRow; }
    int32_t VisibleRows() const { return list->m_visibleRows; }
    int32_t Selected() const { return list->m_selected; }
    int32_t Count() const { return list->GetItemCount(); }
    void ScrollTo(int32_t row) { list->ScrollToRow(row); }
    void Select(int32_t row) { list->SetSelectedIndex(row, true); }
  } rows{this};
  if (!NavigateRows(rows, keyCode)) return false;
  // Brings the knob and the bar's visibility in line with wherever the key has moved the view.
  UpdateScrollBar();
  return true;
}

void CtrlListBox::Draw(IGraphicsContext* context) {
  CtrlListBoxStyle* style = ListStyle();
  const bool noDefault = m_style != nullptr && m_style->HasOption(CtrlStyle::kOptNoDefaultDrawing);
  if (!noDefault &&
      !(m_style != nullptr && m_style->HasOption(CtrlListBoxStyle::kOptNoBackground))) {
    context->FillRect(0, 0, m_width, m_height, style ? style->m_fill : kWhite);
  }
  context->SetFont(VApplication::VFont::GetDefaultFont());
  context->Save();
  const bool barShown = m_scrollBar != nullptr && m_scrollBar->IsVisible();
  // Keeps long rows from running under the scroll bar; without a visible bar the full width is
  // used.
  context->ClipRect(0, 0, std::max(0, m_width - (barShown ? m_scrollBar->GetWidth() : 0)),
                    m_height);
  const bool highlight =
      m_style == nullptr || !m_style->HasOption(CtrlListBoxStyle::kOptNoHighlight);
  {
    // Holds the rows' lock for the whole pass, so that code taking the same lock cannot change the
    // array between the count check and the reads.
    VFoundation::VScopedLock hold(m_rows->GetLock());
    for (int32_t i = 0; i < m_visibleRows; ++i) {
      const int32_t row = m_firstRow + i;
      // Only a row that is there is highlighted: an empty list shows no bar.
      if (row == m_selected && highlight && row < m_rows->Count()) {
        // Filled before the row's text, which would otherwise be covered.
        context->FillRect(2, kRowHeight * i + 2, m_width - 2, 12,
                          style ? style->m_highlight : kGrey);
      }
      VApplication::VText* text = m_rows->At(row);
      // Also skips positions past the last row, so a short list needs no separate bound.
      if (text == nullptr || text->GetString() == nullptr) continue;
      context->DrawText(4, kRowHeight * i + 1, text->GetString()->CString(), text->GetColour());
    }
  }
  context->Restore();
  // The bar is a child and lies outside the clip set above, so children are drawn after Restore.
  // The border follows to stay on top of them.
  DrawChildren(context, 0, kMaxZOrder);
  if (!noDefault) context->FrameRect(0, 0, m_width, m_height, style ? style->m_border : kBlack, 0);
}

}  // namespace VCtrl
