/*
 * Shows a scrollable list of rows, tracks the selected one and reports to its listener whether a
 * release changed it. ShowAt sizes and places the list from the rows already added, takes the
 * capture and the focus, and remembers the selection. Mouse moves, a timer outside the list, keys
 * and the scroll bar then work on the same first visible row and selected index. Mouse releases
 * end in CloseAndReport, which hides the menu and sends one event; Escape closes it silently.
 * DrawSelection paints the selected row as the face of the closed menu, on an owner control if
 * there is one.
 */
#include "gui/views/ctrl_popup_menu.h"

#include <algorithm>

#include "foundation/core/xml_file.h"
#include "foundation/media/image.h"
#include "gui/toolkit/ctrl_root.h"
#include "gui/toolkit/ctrl_slider.h"
#include "gui/toolkit/ctrl_text_box.h"
#include "gui/toolkit/font.h"
#include "gui/toolkit/graphics_context.h"
#include "gui/toolkit/toolkit_library.h"
#include "gui/views/ctrl_menu.h"
#include "gui/views/row_navigation.h"

namespace VCtrl {

using VFoundation::ConstantColour;
using VFoundation::VColour;
using VFoundation::VConstantColour;

namespace {

constexpr VConstantColour kBlack{&ConstantColour<0, 0, 0>};
constexpr VConstantColour kWhite{&ConstantColour<255, 255, 255>};
constexpr VConstantColour kRed{&ConstantColour<255, 0, 0>};
// The highlight of a menu without a style.
constexpr VConstantColour kSharedHighlight{&ConstantColour<150, 150, 170, 127>};

}  // namespace

// --- CtrlPopUpMenuStyle ---

VIMPLEMENT_CLASS_INIT(CtrlPopUpMenuStyle, CtrlStyle, &CtrlPopUpMenuStyle::InitializeClass,
                      &CtrlPopUpMenuStyle::FinalizeClass)

std::span<CtrlStyle::StyleField> CtrlPopUpMenuStyle::Fields() {
  // The colours are elements of the skin file and not among the properties.
  static StyleField fields[] = {
      ColourField<&CtrlPopUpMenuStyle::m_border>("colBorder", kBlack)
          .InXML(FieldForm::kElement)
          .NotAmongProperties(),
      ColourField<&CtrlPopUpMenuStyle::m_fill>("colFill", kWhite)
          .InXML(FieldForm::kElement)
          .NotAmongProperties(),
      ColourField<&CtrlPopUpMenuStyle::m_text>("colText", kBlack)
          .InXML(FieldForm::kElement)
          .NotAmongProperties(),
      ColourField<&CtrlPopUpMenuStyle::m_highlight>("colHighlight", kRed)
          .InXML(FieldForm::kElement)
          .NotAmongProperties(),
  };
  // The span refers to a static array, so InitializeClass and FinalizeClass register and
  // unregister the same field objects.
  return fields;
}

void CtrlPopUpMenuStyle::InitializeClass() { RegisterFields(GetClass(), Fields()); }

void CtrlPopUpMenuStyle::FinalizeClass() { UnregisterFields(Fields()); }

// A colour passed as null falls back to the default its field is declared with above. A derived
// style passes its own class in cls.
CtrlPopUpMenuStyle::CtrlPopUpMenuStyle(const VColour* border, const VColour* fill,
                                       const VColour* text, const VColour* highlight,
                                       VApplication::VFont* font, uint32_t options,
                                       VFoundation::VClass* cls)
    : CtrlStyle(cls ? cls : GetClass(), options),
      m_border(border ? *border : kBlack),
      m_fill(fill ? *fill : kWhite),
      m_text(text ? *text : kBlack),
      m_highlight(highlight ? *highlight : kRed),
      m_scrollBarStyle(nullptr) {
  SetFont(font);
}

bool CtrlPopUpMenuStyle::SerializeAsXML(VFoundation::VXMLFile* file) {
  const bool reading = CtrlStyle::SerializeAsXML(file);
  // The scroll bar's style takes part only when one is already set; reading does not create one.
  if (m_scrollBarStyle != nullptr) file->SerializeObject("sliderStyle", m_scrollBarStyle);
  return reading;
}

// --- CtrlPopUpMenu ---

VIMPLEMENT_CLASS(CtrlPopUpMenu, Ctrl)

CtrlPopUpMenu::CtrlPopUpMenu(CtrlStyle* style) : CtrlPopUpMenu(nullptr, style) {}

// The scroll bar exists from the start but stays hidden and disabled until UpdateScrollBar finds
// more rows than fit. Its style comes from the menu's own style alone, not from the owner's.
CtrlPopUpMenu::CtrlPopUpMenu(CtrlStyle* ownerStyle, CtrlStyle* style)
    : Ctrl(GetClass(), style),
      m_visibleRows(0),
      m_firstRow(0),
      m_savedSelection(0),
      m_scrollable(false),
      m_ownerStyle(ownerStyle),
      m_items(new VFoundation::VObjectArrayTmpl<CtrlMenuItem>()),
      m_scrollBar(nullptr),
      m_mouseInside(false),
      m_openedByPress(false),
      m_selectedIndex(0),
      m_pointerRow(0),
      m_rowHeight(12),
      m_scrollBarWidth(12),
      m_scrollStep(1),
      m_timerRunning(false),
      m_fitPending(false) {
  CtrlPopUpMenuStyle* menuStyle = MenuStyle();
  m_scrollBar = new CtrlSlider(menuStyle ? menuStyle->GetScrollBarStyle() : nullptr);
  m_scrollBar->SetVisible(false);
  m_scrollBar->SetEnabled(false);
  m_scrollBar->SetTransient(true);
}

// The scroll bar is both a child and held by the menu's own reference, so the children go first
// and the reference after them.
CtrlPopUpMenu::~CtrlPopUpMenu() {
  RemoveAllChildren();
  m_scrollBar->Release();
  m_items->Release();
}

CtrlPopUpMenuStyle* CtrlPopUpMenu::MenuStyle() const {
  return dynamic_cast<CtrlPopUpMenuStyle*>(m_style);
}

// The owner's style counts only when the menu has no style at all: a menu style without a font
// leads to the default font, not to the owner's.
VApplication::VFont* CtrlPopUpMenu::MenuFont() const {
  VApplication::VFont* font = nullptr;
  if (m_style != nullptr) {
    font = m_style->GetFont();
  } else if (m_ownerStyle != nullptr) {
    font = m_ownerStyle->GetFont();
  }
  return font != nullptr ? font : VApplication::VFont::GetDefaultFont();
}

CtrlMenuItem* CtrlPopUpMenu::ItemAt(int32_t index) const { return m_items->At(index); }

// The id is stored in the item, while selection works by row index. The array keeps its own
// reference to the item, so the one from new is released here.
void CtrlPopUpMenu::AddItem(const char* text, int32_t id, VFoundation::VImage* image,
                            const VColour& colour) {
  auto* item = new CtrlMenuItem();
  item->SetItemText(text, colour);
  item->SetImage(image);
  item->SetId(id);
  m_items->SetGrowBy(std::max(32, m_items->Count()));  // doubles: long menus fill in linear time
  m_items->Add(item);
  item->Release();
}

void CtrlPopUpMenu::RemoveAllItems() {
  m_items->RemoveAllObjects();
  m_firstRow = 0;
  m_visibleRows = 0;
  m_selectedIndex = 0;
  UpdateScrollBar();
}

const char* CtrlPopUpMenu::GetItemText(int32_t index) const {
  CtrlMenuItem* item = ItemAt(index);
  return item != nullptr ? item->GetText().CString() : nullptr;
}

// Returns false for an index outside the rows and leaves the selection alone; selecting the
// current row again succeeds without a redraw. No event is sent from here: the listener hears of a
// new selection in CloseAndReport.
bool CtrlPopUpMenu::SetSelectedIndex(int32_t index) {
  if (index < 0 || index >= GetItemCount()) return false;
  if (index == m_selectedIndex) return true;
  m_selectedIndex = index;
  ScrollIntoView(index);
  Invalidate();
  return true;
}

// Scrolls by the least amount that shows the row. With 5 visible rows from row 0, index 4 is
// already the last one and gives 4 - 5 + 1 = 0, so nothing moves, while index 5 gives a first row
// of 1.
void CtrlPopUpMenu::ScrollIntoView(int32_t index) {
  int32_t first = m_firstRow;
  if (index < first) {
    first = index;
  } else if (index > first + m_visibleRows - 2) {
    first = index - m_visibleRows + 1;
  }
  ScrollToRow(std::max(0, first));
}

// Keeps the last page full: with 20 rows and 5 visible, the first row stays between 0 and 15. A
// list that fits, or one with no visible rows yet, stays at row 0.
void CtrlPopUpMenu::ScrollToRow(int32_t row) {
  if (m_visibleRows < 1) {
    row = 0;
  } else {
    row = std::max(0, std::min(row, GetItemCount() - m_visibleRows));
  }
  if (row != m_firstRow) {
    m_firstRow = row;
    Invalidate();
  }
  UpdateScrollBarValue();
}

// The scroll bar runs from 0 to 1 over the possible first rows: row 3 of a range of 15 is 0.2. A
// list that fits has no range, and skipping it avoids a division by zero.
void CtrlPopUpMenu::UpdateScrollBarValue() {
  const int32_t range = GetItemCount() - m_visibleRows;
  if (range > 0) {
    m_scrollBar->SetValueFloat(static_cast<float>(m_firstRow) / static_cast<float>(range));
  }
}

// Needed whenever the number of rows or of visible rows changes, as it also sets the knob's size
// and shows or hides the bar; UpdateScrollBarValue only moves the knob. With 5 of 20 rows visible
// the knob takes a quarter of the bar.
void CtrlPopUpMenu::UpdateScrollBar() {
  const int32_t count = GetItemCount();
  const float proportion =
      count == 0 ? 1.0f
                 : std::min(1.0f, static_cast<float>(m_visibleRows) / static_cast<float>(count));
  m_scrollBar->SetKnobProportion(proportion);
  const int32_t range = count - m_visibleRows;
  m_scrollable = range > 0;
  m_scrollBar->SetValueFloat(m_scrollable ? static_cast<float>(m_firstRow) / range : 0.0f);
  m_scrollBar->SetVisible(m_scrollable);
  m_scrollBar->SetEnabled(m_scrollable);
  Invalidate();
}

// The rows must have been added and the width set before this call, since both decide the size
// here. A maxRows of 0 shows all the rows. The row height and the visible rows have to be settled
// before Create, which lays out the scroll bar from them.
void CtrlPopUpMenu::ShowAt(const SPoint& position, int32_t maxRows, Ctrl* parent,
                           ICtrlListener* listener, int32_t flipOffset) {
  m_openedByPress = true;
  m_mouseInside = false;
  m_timerRunning = false;
  m_fitPending = IsInstallerToolkit();
  m_shown = SRect(0, 0, m_width, m_height);
  const int32_t count = GetItemCount();
  int32_t rows = (maxRows == 0 || maxRows > count) ? count : maxRows;
  for (int32_t i = 0; i < count; ++i) {
    if (VFoundation::VImage* image = ItemAt(i)->GetImage()) {
      // The row height only grows, here for the tallest image and below for the font, and it is
      // kept for later showings.
      m_rowHeight = std::max(m_rowHeight, image->GetHeight() - 1);
    }
  }
  m_rowHeight = std::max(m_rowHeight, MenuFont()->GetSize());
  m_visibleRows = rows;
  m_shown.height = std::max(0, m_rowHeight * rows);
  m_firstRow = 0;
  // Four more pixels leave room for the 2-pixel inset above and below the rows: 8 rows of 12 make
  // 100.
  if (m_width != 0 && maxRows != 0) {
    rows = std::min(maxRows, count);
    m_visibleRows = rows;
    m_shown.height = m_rowHeight * rows + 4;
  }
  SetZOrder(20);
  int32_t y = position.y;
  Ctrl* rootCtrl = nullptr;
  if (parent != nullptr && parent->GetRoot() != nullptr) {
    rootCtrl = parent->GetRoot()->GetRootCtrl();
  }
  // A list that would cross the bottom of the root control opens upwards instead. With a root 300
  // high, a list 100 high at y = 250 moves to 150, and a flipOffset of 20 lifts it further to 130;
  // -1 stands for no offset.
  if (rootCtrl != nullptr && y + m_shown.height > rootCtrl->GetHeight()) {
    y = position.y - m_shown.height;
    if (flipOffset != -1) y -= flipOffset;
  }
  Create(kMenuId, SRect(position.x, y, m_width, m_shown.height + 1), parent, listener);
  SetCaptureCtrl(this);
  SetVisible(true);
  SetEnabled(true);
  SetFocusCtrl(this);
  Invalidate();
  ScrollIntoView(m_selectedIndex);
  // The state to return to: CloseAndReport compares the selection with it, and a cancelled menu
  // goes back to it.
  m_savedSelection = m_selectedIndex;
}

// Hides the menu but leaves it a child of its parent, with its rows, ready for the next ShowAt.
// Capture and focus are given up only if the menu still has them, so another control that took
// them in the meantime keeps them.
bool CtrlPopUpMenu::Close(bool restoreSelection) {
  RemoveTimer(kMenuId, this);
  m_timerRunning = false;
  if (GetCaptureCtrl() == this) SetCaptureCtrl(nullptr);
  Invalidate();
  SetZOrder(0);
  SetEnabled(false);
  SetVisible(false);
  if (GetFocusCtrl() == this) SetFocusCtrl(nullptr);
  if (restoreSelection) SetSelectedIndex(m_savedSelection);
  return true;
}

// The base call comes first because the scroll bar is placed at the right edge from m_width and
// m_height. The menu is the bar's listener, which is how OnCtrlEvent hears of scrolling.
bool CtrlPopUpMenu::Create(int32_t id, const SRect& rect, Ctrl* parent, ICtrlListener* listener) {
  SRect clamped = rect;
  clamped.width = std::max(0, clamped.width);
  const bool created = Ctrl::Create(id, clamped, parent, listener);
  m_scrollBar->Create(kScrollBarId,
                      SRect(m_width - m_scrollBarWidth, 0, m_scrollBarWidth, m_height), this, this);
  UpdateScrollBar();
  return created;
}

bool CtrlPopUpMenu::SerializeAsXML(VFoundation::VXMLFile* file, bool withChildren, bool keepName) {
  Ctrl::SerializeAsXML(file, withChildren, keepName);
  return file != nullptr && file->IsWriting();
}

bool CtrlPopUpMenu::OnMouseWheel(const SPoint& point, float delta, uint32_t modifiers) {
  return m_scrollBar->OnMouseWheel(point, delta, modifiers);
}

// Does nothing to the selection until the pointer has been inside once. After that, a pointer over
// a row selects it, and a pointer above or below the rows starts the timer that scrolls the list.
bool CtrlPopUpMenu::OnMouseMove(const SPoint& point, uint32_t) {
  if (m_flags & kFlagMouseOverReporting) ReportMouseOver(nullptr);
  SetFocusCtrl(this);
  if (point.x >= 0 && point.x <= m_width && point.y >= 0 && point.y <= m_height) {
    m_mouseInside = true;
  }
  if (!m_mouseInside || m_rowHeight <= 0) return true;
  const int32_t offset = point.y - 2;
  // Rows start 2 pixels down. Above them, plain division would round towards zero and give row 0,
  // so a whole row is subtracted first: with rows of 12, y = 1 gives -13 / 12 = -1.
  m_pointerRow = offset < 0 ? (point.y - m_rowHeight - 2) / m_rowHeight : offset / m_rowHeight;
  if (m_firstRow + m_pointerRow == m_selectedIndex) return true;
  if (m_pointerRow >= 0 && m_pointerRow < m_visibleRows) {
    if (m_firstRow + m_pointerRow < GetItemCount()) {
      m_selectedIndex = m_firstRow + m_pointerRow;
      Invalidate();
    }
    return true;
  }
  // Scrolling speeds up with the distance, one more row per tick for every three rows away: 6 rows
  // above the list gives a step of 3.
  m_scrollStep =
      m_pointerRow < 0 ? 1 + (-m_pointerRow) / 3 : 1 + (m_pointerRow - m_visibleRows) / 3;
  // Scrolling by timer starts only until the first button release after opening, which clears
  // m_openedByPress.
  if (!m_timerRunning && m_openedByPress) {
    AddTimer(kMenuId, kAutoScrollMs, this);
    m_timerRunning = true;
  }
  return true;
}

// Moves the list by one step and keeps the selection on the edge row nearest the pointer. On
// reaching an end it clears m_timerRunning and returns false, so that a later move outside may
// start the timer again.
bool CtrlPopUpMenu::OnTimer(uint32_t timerId) {
  if (timerId != static_cast<uint32_t>(kMenuId)) return false;
  const int32_t count = GetItemCount();
  if (m_pointerRow < 0) {
    m_firstRow -= m_scrollStep;
    m_selectedIndex = m_firstRow;
    bool ended = false;
    if (m_firstRow < 0) {
      m_firstRow = m_selectedIndex = 0;
      m_timerRunning = false;
      ended = true;
    }
    Invalidate();
    UpdateScrollBarValue();
    return !ended;
  }
  if (m_pointerRow >= m_visibleRows) {
    m_firstRow += m_scrollStep;
    m_selectedIndex = m_firstRow + m_visibleRows - 1;
    bool ended = false;
    // With 20 rows and 5 visible, a step of 3 from row 14 would select row 21, so the list stops
    // at first row 15 with row 19 selected.
    if (m_selectedIndex >= count) {
      m_firstRow = std::max(0, count - m_visibleRows);
      m_selectedIndex = count - 1;
      m_timerRunning = false;
      ended = true;
    }
    Invalidate();
    UpdateScrollBarValue();
    return !ended;
  }
  // The pointer is back over the rows: the timer keeps running without effect, ready for it to
  // leave again.
  return true;
}

// A press counts as having been inside wherever it lands, so the release that follows closes the
// menu, even outside it.
bool CtrlPopUpMenu::OnMouseDown(const SPoint&, uint32_t) {
  m_mouseInside = true;
  SetCaptureCtrl(this);
  return true;
}

// A release outside the shown rectangle restores the old selection. One inside reports a new value
// only if the selection differs from the one at opening, so choosing the same row again ends
// without a value. The menu is closed before the event is sent, and the reference held here keeps
// it alive through both.
void CtrlPopUpMenu::CloseAndReport(const SPoint& point, uint32_t modifiers) {
  const bool inside =
      point.x >= 0 && point.x <= m_shown.width && point.y >= 0 && point.y <= m_shown.height;
  VFoundation::VObjectRef<Ctrl> hold(this);
  Close(!inside);
  const bool chosen = inside && m_selectedIndex != m_savedSelection;
  SendPointEvent(chosen ? CtrlEvent::kValueChanged : CtrlEvent::kEndedWithoutValue, point,
                 modifiers);
}

// If the pointer has not been inside yet, the release belongs to the click that opened the menu,
// and the menu stays open.
bool CtrlPopUpMenu::OnMouseUp(const SPoint& point, uint32_t modifiers) {
  m_openedByPress = false;
  if (m_mouseInside) CloseAndReport(point, modifiers);
  return true;
}

// Unlike the left button, a right release closes the menu even if the pointer was never inside.
bool CtrlPopUpMenu::OnRightMouseUp(const SPoint& point, uint32_t modifiers) {
  m_openedByPress = false;
  CloseAndReport(point, modifiers);
  return true;
}

bool CtrlPopUpMenu::OnKeyDown(int32_t keyCode, uint32_t) {
  if (keyCode == kRowKeyEscape) {
    Close(true);
    return true;
  }
  // Gives NavigateRows a view of the list. As a local type of a member function it may use the
  // menu's private members, and its moves go through ScrollToRow and SetSelectedIndex, which keep
  // the limits.
  struct Rows {
    CtrlPopUpMenu* menu;
    int32_t FirstRow() const { return menu->m_firstRow; }
    int32_t VisibleRows() const { return menu->m_visibleRows; }
    int32_t Selected() const { return menu->m_selectedIndex; }
    int32_t Count() const { return menu->GetItemCount(); }
    void ScrollTo(int32_t row) { menu->ScrollToRow(row); }
    void Select(int32_t row) { menu->SetSelectedIndex(row); }
  } rows{this};
  if (!NavigateRows(rows, keyCode)) return false;
  UpdateScrollBar();
  return true;
}

// Takes events from the scroll bar alone. Its value is turned back into a first row by dropping
// the fraction: 0.5 of a range of 15 is row 7, and ScrollToRow then sets the knob to match that
// row.
void CtrlPopUpMenu::OnCtrlEvent(CtrlEvent* event) {
  if (event == nullptr || event->m_source != m_scrollBar) return;
  if (event->GetType() == CtrlEvent::kValueChanged) {
    const int32_t range = std::max(0, GetItemCount() - m_visibleRows);
    ScrollToRow(static_cast<int32_t>(m_scrollBar->GetValueFloat() * static_cast<float>(range)));
  } else if (event->GetType() == CtrlEvent::kMouseUp) {
    // Once the bar is released the menu takes the capture again, so further moves and releases
    // come to it and not to the bar.
    SetCaptureCtrl(this);
  }
}

void CtrlPopUpMenu::Draw(IGraphicsContext* context) {
  // Text can only be measured here with a graphics context, so the first drawing after ShowAt in
  // the installer toolkit just widens the menu to its widest row and asks for another drawing,
  // which paints it. The menu is never made narrower.
  if (m_fitPending) {
    m_fitPending = false;
    context->SetFont(MenuFont());
    int32_t widest = 0;
    for (int32_t i = 0; i < GetItemCount(); ++i) {
      CtrlMenuItem* item = ItemAt(i);
      if (item == nullptr) continue;
      VFoundation::SSize extent;
      int32_t width = context->GetTextExtent(item->GetText().CString(), extent).width;
      if (VFoundation::VImage* image = item->GetImage()) width += image->GetWidth();
      widest = std::max(widest, width);
    }
    if (widest > m_width) {
      SetRect(m_x, m_y, widest, m_height);
      m_shown.width = widest;
    }
    Invalidate();
    return;
  }
  CtrlPopUpMenuStyle* style = MenuStyle();
  auto* ownerStyle = dynamic_cast<CtrlPopUpMenuStyle*>(m_ownerStyle);
  // Only the fill falls back to the owner's style; the highlight and the border go straight to the
  // fixed colours.
  const VColour& fill = style ? style->m_fill : ownerStyle ? ownerStyle->m_fill : kWhite;
  context->FillRect(m_shown.x, m_shown.y, m_shown.width, m_shown.height, fill);
  context->SetFont(MenuFont());
  context->Save();
  const int32_t clipWidth =
      std::max(0, m_width - (m_scrollBar->IsVisible() ? m_scrollBar->GetWidth() : 0));
  context->ClipRect(0, 0, clipWidth, m_height);
  for (int32_t i = 0; i < m_visibleRows; ++i) {
    CtrlMenuItem* item = ItemAt(m_firstRow + i);
    if (item == nullptr) break;
    // The same 2-pixel start and row height that OnMouseMove uses to find the row under the
    // pointer; the two must change together.
    SRect row(2, m_rowHeight * i + 2, m_width - 4, m_rowHeight - 1);
    if (m_firstRow + i == m_selectedIndex) {
      context->FillRect(row, style ? style->m_highlight : kSharedHighlight);
    }
    row.width = std::max(0, row.width);
    row.height = std::max(0, m_rowHeight);
    const char* text = item->GetText().CString();
    const bool hasText = text[0] != '\0';
    if (hasText) {
      VFoundation::SSize extent;
      context->GetTextExtent(text, extent);
      // The rectangle form takes its position as an offset into the row.
      context->DrawText(2, (row.height - extent.height) / 2, text,
                        item->GetTextRecord().GetColour(), row);
    }
    if (VFoundation::VImage* image = item->GetImage()) {
      // Beside a text the image goes to the right: in a menu 100 wide, an image of 16 starts at 96
      // - 16 = 80. Alone, it starts at the left inset.
      context->DrawImage(image, hasText ? row.width - image->GetWidth() : 2, row.y);
    }
  }
  DrawScrollArrows(context);
  context->Restore();
  // Drawn after Restore, because the clip for the rows leaves out the strip where the scroll bar
  // lies.
  DrawChildren(context, 0, kMaxZOrder);
  context->FrameRect(m_shown.x, m_shown.y, m_shown.width, m_shown.height,
                     style ? style->m_border : kBlack, 0);
}

void CtrlPopUpMenu::DrawScrollArrows(IGraphicsContext* context) {
  if (m_firstRow > 0) {
    const int32_t xs[] = {m_width - 6, m_width - 3, m_width - 9};
    const int32_t ys[] = {2, 7, 7};
    context->FillPolygon(xs, ys, 3, kRed);
  }
  if (m_firstRow + m_visibleRows < GetItemCount()) {
    const int32_t xs[] = {m_width - 6, m_width - 3, m_width - 9};
    const int32_t ys[] = {m_height - 2, m_height - 7, m_height - 7};
    context->FillPolygon(xs, ys, 3, kRed);
  }
}

// Fits the face to the owner's height. With rows of 12, an owner 10 high gets a face of 10 from
// the top, one 14 high gets a face of 12 starting at 1, and from 16 on the usual inset of 2 holds.
SRect CtrlPopUpMenu::InstallerFace(Ctrl* owner) const {
  SRect face(2, 2, (owner != nullptr ? owner->GetWidth() : m_width) - 4, m_rowHeight);
  if (owner != nullptr) {
    const int32_t height = owner->GetHeight();
    if (height < m_rowHeight) {
      face.y = 0;
      face.height = height;
    } else if (height < m_rowHeight + 4) {
      face.y = (height - m_rowHeight) / 2;
    }
  }
  face.width = std::max(face.width, 0);
  return face;
}

// Paints the selected row whether or not the menu is open. An owner that is a text box supplies
// its own background and text colour; without an owner the menu fills and frames the face itself
// in its style's colours.
bool CtrlPopUpMenu::DrawSelection(IGraphicsContext* context, Ctrl* owner) {
  CtrlPopUpMenuStyle* style = MenuStyle();
  CtrlStyle* ownerStyle = owner != nullptr ? owner->GetStyle() : nullptr;
  VApplication::VFont* ownerFont = ownerStyle ? ownerStyle->GetFont() : nullptr;
  const bool bitmapFont = dynamic_cast<VApplication::VBitmapFont*>(ownerFont) != nullptr;
  const SRect face =
      IsInstallerToolkit()
          ? InstallerFace(owner)
          : SRect(2, 2, m_width - 4,
                  bitmapFont && owner != nullptr ? owner->GetHeight() + 4 : m_rowHeight);
  VColour text = kBlack;
  if (owner != nullptr) {
    if (auto* box = dynamic_cast<CtrlTextBox*>(owner)) box->DrawBackground(context);
    // The owner's font comes first, then the menu style's, then the default one, so the face
    // matches the control it is drawn on.
    VApplication::VFont* font = ownerFont ? ownerFont : style ? style->GetFont() : nullptr;
    context->SetFont(font ? font : VApplication::VFont::GetDefaultFont());
    if (auto* boxStyle = dynamic_cast<CtrlTextBoxStyle*>(ownerStyle)) text = boxStyle->m_text;
  } else {
    context->FillRect(face, style ? style->m_fill : kWhite);
    context->FrameRect(face, style ? style->m_border : kBlack, 0);
    VApplication::VFont* font = style ? style->GetFont() : nullptr;
    context->SetFont(font ? font : VApplication::VFont::GetDefaultFont());
    if (style) text = style->m_text;
  }
  CtrlMenuItem* item = ItemAt(m_selectedIndex);
  const char* label = item ? item->GetText().CString() : "";
  VFoundation::VImage* image = item ? item->GetImage() : nullptr;
  if (label[0] == '\0' && image == nullptr) {
    // The installer's empty boxes (a kit without install sizes) show an empty face.
    if (!IsInstallerToolkit()) context->DrawTextCentred(face, "<null>", text);
    return true;
  }
  if (label[0] != '\0') context->DrawTextCentred(face, label, text);
  if (image != nullptr) {
    // With a label the image starts at the middle of the face; without one it starts at the left
    // edge.
    context->DrawImage(image, label[0] != '\0' ? face.x + face.width / 2 : face.x, face.y);
  }
  return true;
}

}  // namespace VCtrl
