/*
 * Builds nested command menus from slash-separated paths, shows them on the root control and sends
 * the chosen row's command. AddItem builds the tree of rows and sub-menus; ShowAt then sizes and
 * places one menu and takes the capture and the focus. OnMouseMove opens a row's sub-menu and
 * passes the capture down to it, or back up to a menu under the pointer. Open menus are siblings
 * under the root control, so m_parentMenu, not m_parent, leads to the control a menu opened from.
 * Choosing a row, pressing outside and Escape end in Dismiss, which takes the chain down.
 */
#include "gui/views/ctrl_option_menu.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "foundation/core/xml_file.h"
#include "foundation/media/image.h"
#include "gui/toolkit/ctrl_root.h"
#include "gui/toolkit/font.h"
#include "gui/toolkit/graphics_context.h"
#include "gui/views/ctrl_popup_menu.h"
#include "platform/gui/text.h"
#include "platform/gui/window_port.h"

namespace VCtrl {

using VFoundation::ConstantColour;
using VFoundation::VColour;
using VFoundation::VConstantColour;

namespace {

constexpr VConstantColour kBlack{&ConstantColour<0, 0, 0>};
constexpr VConstantColour kWhite{&ConstantColour<255, 255, 255>};
constexpr VConstantColour kGrey{&ConstantColour<128, 128, 128>};
// The highlight of a menu without a style.
constexpr VConstantColour kSharedHighlight{&ConstantColour<192, 192, 240>};
// Room right of a row's text: a margin, or the sub-menu arrow with a margin.
constexpr int32_t kTextMargin = 6;
// The arrow drawn in Draw starts up to 12 pixels from the column's right edge, so 16 leaves a gap
// of 4 between it and the widest text.
constexpr int32_t kArrowRoom = 16;

}  // namespace

// --- CtrlOptionMenuItem ---

VIMPLEMENT_CLASS(CtrlOptionMenuItem, VFoundation::VObject)

CtrlOptionMenuItem::CtrlOptionMenuItem(VFoundation::VImage* image, const char* text,
                                       const VFoundation::CmdEvent& command, bool enabled,
                                       CtrlOptionMenu* subMenu)
    : VObject(GetClass()),
      m_enabled(enabled),
      m_command(command),
      m_image(image),
      m_text(text != nullptr ? text : ""),
      m_subMenu(subMenu) {
  // The row owns a reference of its own, given back in the destructor, so a caller may release the
  // sub-menu as soon as the row exists.
  if (m_subMenu) m_subMenu->Retain();
}

CtrlOptionMenuItem::~CtrlOptionMenuItem() {
  if (m_subMenu) m_subMenu->Release();
}

// --- CtrlOptionMenu ---

VIMPLEMENT_CLASS(CtrlOptionMenu, Ctrl)

CtrlOptionMenu::CtrlOptionMenu(CtrlStyle* style)
    : Ctrl(GetClass(), style),
      m_parentMenu(nullptr),
      m_items(new VFoundation::VObjectArrayTmpl<CtrlOptionMenuItem>()),
      m_highlighted(-1),
      m_rowHeight(16),
      m_largestImageWidth(0),
      m_largestImageHeight(0),
      m_direction(0),
      m_columnWidth(100),
      m_columns(1),
      m_openSubMenu(nullptr),
      m_pathsEnabled(true) {}

// Releasing the rows also releases the references they hold on their sub-menus, so a nested tree
// goes with its first menu unless something else still holds a part of it.
CtrlOptionMenu::~CtrlOptionMenu() { m_items->Release(); }

// The base class's result is dropped: the answer is true just when there is a file and it is being
// written.
bool CtrlOptionMenu::SerializeAsXML(VFoundation::VXMLFile* file, bool withChildren, bool keepName) {
  Ctrl::SerializeAsXML(file, withChildren, keepName);
  return file != nullptr && file->IsWriting();
}

// Appends one row with the text as it stands, slashes included; AddItem does the splitting. The
// array keeps its own reference to the item, so the one from new is released here.
void CtrlOptionMenu::AddRow(VFoundation::VImage* image, const char* text,
                            const VFoundation::CmdEvent& command, bool enabled) {
  auto* item = new CtrlOptionMenuItem(image, text, command, enabled);
  m_items->SetGrowBy(std::max(32, m_items->Count()));  // doubles: long menus fill in linear time
  m_items->Add(item);
  item->Release();
}

// Splits the text at slashes and walks down from this menu, reusing or creating a sub-menu for
// each part but the last, which becomes the row. "Bass/Deep/Sub" gives a sub-menu "Bass", in it a
// sub-menu "Deep", and in that the row "Sub". Text that yields no more than one part, or a menu
// with paths disabled, gets a plain row with the text unchanged.
void CtrlOptionMenu::AddItem(VFoundation::VImage* image, const char* text,
                             const VFoundation::CmdEvent& command, bool enabled) {
  std::vector<VFoundation::VString> parts;
  if (m_pathsEnabled && text != nullptr) {
    VFoundation::VStringTokenizer tokens(text, '/');
    VFoundation::VString part;
    while (tokens.NextToken(part)) parts.push_back(part);
  }
  if (parts.size() <= 1) {
    AddRow(image, text, command, enabled);
    return;
  }
  // A path deeper than the nesting limit keeps its tail, slashes and all, as the row's text.
  if (parts.size() > static_cast<size_t>(kMaxDepth)) {
    // With a limit of 16, a path of 18 parts keeps its first 15 as sub-menus, and the row's text
    // becomes parts 16, 17 and 18 joined by slashes.
    VFoundation::VString tail = parts[kMaxDepth - 1];
    for (size_t i = kMaxDepth; i < parts.size(); ++i) {
      tail.Append("/");
      tail.Append(parts[i].CString());
    }
    parts.resize(kMaxDepth);
    parts.back() = tail;
  }
  CtrlOptionMenu* current = this;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    // The lookup ignores case, so "Bass/A" and "bass/B" share one sub-menu, which keeps the
    // spelling it was created with.
    CtrlOptionMenu* next = current->FindSubMenu(parts[i].CString());
    if (next == nullptr) {
      next = new CtrlOptionMenu();
      current->AddSubMenuItem(parts[i].CString(), next, enabled);
      // The new row holds its own reference, so next stays valid for the following turn of the
      // loop.
      next->Release();
    }
    current = next;
  }
  // AddRow, not AddItem: a joined tail still contains slashes and must not be split again.
  current->AddRow(image, parts.back().CString(), command, enabled);
}

// The row carries an empty command because ReleaseAt sends nothing for a row with a sub-menu.
void CtrlOptionMenu::AddSubMenuItem(const char* text, CtrlOptionMenu* subMenu, bool enabled) {
  auto* item = new CtrlOptionMenuItem(nullptr, text, VFoundation::CmdEvent(), enabled, subMenu);
  m_items->SetGrowBy(std::max(32, m_items->Count()));  // doubles: long menus fill in linear time
  m_items->Add(item);
  item->Release();
}

CtrlOptionMenu* CtrlOptionMenu::FindSubMenu(const char* text) const {
  if (text == nullptr) return nullptr;
  for (int32_t i = 0; i < m_items->Count(); ++i) {
    CtrlOptionMenuItem* item = m_items->At(i);
    if (item->GetSubMenu() != nullptr && strcasecmp(item->GetText().CString(), text) == 0) {
      return item->GetSubMenu();
    }
  }
  return nullptr;
}

// Works in steps that build on each other: the images fix the row height and the text offset, the
// widest row then fixes the column width, and the number of rows fixes the columns and the height.
// Only then is the position corrected against the root's edges. A direction of 0 lets the menu
// choose its side; a sub-menu is passed its parent's direction, 1 for right or -1 for left.
// Without a parent, a root or a root control nothing is shown.
void CtrlOptionMenu::ShowAt(const SPoint& point, int32_t columnWidth, Ctrl* parent, int16_t zOrder,
                            int32_t direction) {
  m_columnWidth = std::max(1, columnWidth);
  m_direction = direction;
  m_highlighted = -1;
  // CloseChain removes menus without clearing this pointer in the ones above, so each showing
  // starts by forgetting the last sub-menu.
  m_openSubMenu = nullptr;
  m_parentMenu = parent;
  if (parent == nullptr || parent->GetRoot() == nullptr) return;
  Ctrl* rootCtrl = parent->GetRoot()->GetRootCtrl();
  if (rootCtrl == nullptr) return;
  m_largestImageWidth = 0;
  m_largestImageHeight = 0;
  for (int32_t i = 0; i < m_items->Count(); ++i) {
    if (VFoundation::VImage* image = m_items->At(i)->GetImage()) {
      m_largestImageWidth = std::max(m_largestImageWidth, image->GetWidth());
      m_largestImageHeight = std::max(m_largestImageHeight, image->GetHeight());
    }
  }
  // The row height only grows and is kept for later showings. An image 20 high raises the initial
  // 16 to 19, and showing the menu again leaves it at 19.
  if (m_rowHeight < m_largestImageHeight) m_rowHeight = m_largestImageHeight - 1;
  // A column is at least as wide as its widest row, so no text is cut at the column's edge.
  m_columnWidth = std::max(m_columnWidth, WidestRow());
  const int32_t rowHeight = m_rowHeight;
  const int32_t width = m_columnWidth;

  const SPoint parentAt = parent->GetAbsolutePosition();
  const SPoint rootAt = rootCtrl->GetAbsolutePosition();
  int32_t x = parentAt.x - rootAt.x + point.x;
  int32_t y = parentAt.y - rootAt.y + point.y;
  // Kept before the edge corrections below, because ReleaseAt compares the release with the point
  // asked for and not with where the menu ended up.
  m_opening = SPoint(x, y);
  SetZOrder(zOrder);

  const int32_t rootWidth = rootCtrl->GetWidth();
  const int32_t rootHeight = rootCtrl->GetHeight();
  const int32_t count = m_items->Count();
  // A root lower than one row still takes one row per column.
  const int32_t rowsPerColumn = std::max(1, (rootHeight - 2) / rowHeight);
  int32_t height = count * rowHeight + 2;
  m_columns = 1;
  if (height > rootHeight) {
    const int32_t columnHeight = rowsPerColumn * rowHeight + 2;
    // With a root 100 high and rows of 16, a column takes 98 / 16 = 6 rows and is 98 high. For 14
    // rows the remainder runs 226, 128, 30, which gives three columns.
    for (int32_t remaining = count * rowHeight + 2; remaining > rootHeight;
         remaining -= columnHeight) {
      ++m_columns;
    }
    height = columnHeight;
  }
  // Moves up by whole rows. In a root 100 high, a menu 66 high at y = 50 is 16 over, so with rows
  // of 16 it moves up two rows to 18.
  if (y + height > rootHeight) y -= ((y + height - rootHeight) / rowHeight + 1) * rowHeight;

  const int32_t over = x + width - rootWidth;
  // Opening without a given side: the menu goes left by whole widths if it would cross the right
  // edge. With a root 400 wide and a width of 100, x = 350 is 50 over and becomes 250.
  if (m_direction == 0) {
    if (over >= 1) {
      m_direction = -1;
      x -= (over / width + 1) * width;
    } else {
      m_direction = 1;
    }
  } else if (m_direction == 1) {
    // A sub-menu that finds no room at the right flips to the other side of its parent and
    // overlaps it by 6 pixels. With widths of 100 and the parent at 250, x = 344 becomes 344 + 12
    // - 200 = 156, so it ends at 256.
    if (over >= 1) {
      m_direction = -1;
      x += 12 - (over / width + 2) * width;
    }
  } else if (m_direction == -1 && x < 0) {
    // The mirrored case at the left edge: with the parent at 50 and widths of 100, x = -44 becomes
    // -44 + 200 - 12 = 144, again 6 pixels inside the parent.
    m_direction = 1;
    x += (-x / width + 2) * width - 12;
  }
  // The whole menu, every column of it, stays inside the root: what the column rules above
  // still leave outside (a menu of several columns, a root narrower than the menu) is shifted
  // back in.
  const int32_t totalWidth = m_columns * width;
  x = std::max(0, std::min(x, rootWidth - totalWidth));
  y = std::max(0, y);
  m_shown = SRect(x, y, std::max(0, totalWidth), height + 1);
  Create(0, m_shown, rootCtrl, nullptr);
  SetCaptureCtrl(this);
  // The keys come to the menu that opened last: Escape closes the chain.
  SetFocusCtrl(this);
  Invalidate();
}

bool CtrlOptionMenu::OnKeyDown(int32_t keyCode, uint32_t modifiers) {
  if (keyCode != platform::gui::kKeyEscape) return Ctrl::OnKeyDown(keyCode, modifiers);
  // The whole chain closes, from the first menu, and nothing is chosen.
  CtrlOptionMenu* first = this;
  while (auto* up = dynamic_cast<CtrlOptionMenu*>(first->m_parentMenu)) first = up;
  first->Dismiss();
  return true;
}

// Must run after ShowAt has found the largest image, whose width is part of each row. Without
// images, a text 80 wide on a sub-menu row needs 2 + 0 + 6 + 80 + 16 = 104. A font without a text
// font is measured with the default font, and a result of 0 leaves the requested width as it is.
int32_t CtrlOptionMenu::WidestRow() const {
  auto* style = dynamic_cast<CtrlPopUpMenuStyle*>(m_style);
  VApplication::VFont* font = style ? style->GetFont() : nullptr;
  const platform::gui::TextFont* textFont = font ? font->GetTextFont() : nullptr;
  if (textFont == nullptr) textFont = VApplication::VFont::GetDefaultFont()->GetTextFont();
  if (textFont == nullptr) return 0;
  int32_t widest = 0;
  for (int32_t i = 0; i < m_items->Count(); ++i) {
    CtrlOptionMenuItem* item = m_items->At(i);
    // The row's inset (2 each side), the text's offset behind the images, the text and the
    // room at the right: the sub-menu arrow's, or a small margin.
    const int32_t text = textFont->Measure(item->GetText().CString()).width;
    const int32_t right = item->GetSubMenu() != nullptr ? kArrowRoom : kTextMargin;
    widest = std::max(widest, 2 + m_largestImageWidth + 6 + text + right);
  }
  return widest;
}

// A disabled row gives -1 just like empty space, so it is neither highlighted nor opened nor
// chosen.
int32_t CtrlOptionMenu::RowAt(const SPoint& point) const {
  if (point.x < 0 || point.x >= m_width || point.y < 2 || point.y >= m_height) return -1;
  // Columns are drawn a column width apart, so the pointer's column is x / width.
  const int32_t rowsPerColumn = m_height / m_rowHeight;
  const int32_t index = (point.x / m_columnWidth) * rowsPerColumn + (point.y - 2) / m_rowHeight;
  if (index >= m_items->Count()) return -1;
  if (!m_items->At(index)->IsEnabled()) return -1;
  return index;
}

// Acts on the row only when it changes: the old sub-menu closes first, then the new row's sub-menu
// opens one step higher in the z-order. The capture then follows the pointer, to an open sub-menu
// or, when no row here is under the pointer, to a menu further up the chain that is.
bool CtrlOptionMenu::OnMouseMove(const SPoint& point, uint32_t) {
  VFoundation::VObjectRef<Ctrl> hold(this);
  const int32_t index = RowAt(point);
  if (index != m_highlighted) {
    CloseSubMenu();
    m_highlighted = index;
    if (index >= 0) {
      if (CtrlOptionMenu* subMenu = m_items->At(index)->GetSubMenu()) {
        m_openSubMenu = subMenu;
        subMenu->ShowAt(SPoint((m_columnWidth - 6) * m_direction, m_rowHeight * index),
                        m_columnWidth, this, static_cast<int16_t>(GetZOrder() + 1), m_direction);
      }
    }
    if (m_parent) m_parent->Invalidate();
  }
  if (m_openSubMenu != nullptr) {
    SetCaptureCtrl(m_openSubMenu);
  } else if (m_highlighted < 0) {
    const SPoint at = GetAbsolutePosition();
    if (CtrlOptionMenu* menu = FindMenuAt(SPoint(at.x + point.x, at.y + point.y))) {
      SetCaptureCtrl(menu);
    }
  }
  return true;
}

// Closes from the deepest menu upwards. The sub-menu is a child of the same root control as this
// menu, so m_parent removes it; the row still holds its reference, and it can be shown again.
void CtrlOptionMenu::CloseSubMenu() {
  if (m_openSubMenu == nullptr) return;
  CtrlOptionMenu* subMenu = m_openSubMenu;
  m_openSubMenu = nullptr;
  subMenu->CloseSubMenu();
  if (m_parent) m_parent->RemoveChild(subMenu);
}

// Closes this menu and the option menus above it, but not the sub-menus below. The references are
// gathered before anything is removed, because removing a menu may drop the reference that keeps
// it alive.
void CtrlOptionMenu::CloseChain() {
  std::vector<VFoundation::VObjectRef<Ctrl>> chain;
  for (Ctrl* menu = this; menu != nullptr;) {
    chain.emplace_back(menu);
    auto* optionMenu = dynamic_cast<CtrlOptionMenu*>(menu);
    menu =
        optionMenu != nullptr ? dynamic_cast<CtrlOptionMenu*>(optionMenu->m_parentMenu) : nullptr;
  }
  for (const auto& menu : chain) {
    if (Ctrl* parent = menu->GetParent()) parent->RemoveChild(menu.Get());
  }
}

CtrlOptionMenu* CtrlOptionMenu::FindMenuAt(const SPoint& rootPoint) {
  const auto contains = [&rootPoint](Ctrl* ctrl) {
    const SPoint at = ctrl->GetAbsolutePosition();
    return rootPoint.x >= at.x && rootPoint.x < at.x + ctrl->GetWidth() && rootPoint.y >= at.y &&
           rootPoint.y < at.y + ctrl->GetHeight();
  };
  Ctrl* child = this;
  // Climbs one level at a time, so each menu is tested against the one opened from it; the control
  // that opened the first menu is not an option menu and ends the walk.
  for (auto* menu = dynamic_cast<CtrlOptionMenu*>(m_parentMenu); menu != nullptr;
       menu = dynamic_cast<CtrlOptionMenu*>(menu->m_parentMenu)) {
    if (contains(menu) && !contains(child)) return menu;
    child = menu;
  }
  return nullptr;
}

// Takes down the sub-menus below this menu and then the chain above it. The parent is saved and
// held first, since it is redrawn after the menus have left it.
void CtrlOptionMenu::Dismiss() {
  if (GetCaptureCtrl() != nullptr) SetCaptureCtrl(nullptr);
  // A menu of the chain that holds the focus gives it up as it goes.
  if (auto* focus = dynamic_cast<CtrlOptionMenu*>(GetFocusCtrl())) {
    for (CtrlOptionMenu* menu = focus; menu != nullptr;
         menu = dynamic_cast<CtrlOptionMenu*>(menu->m_parentMenu)) {
      if (menu == this) {
        SetFocusCtrl(nullptr);
        break;
      }
    }
  }
  Ctrl* parent = m_parent;
  VFoundation::VObjectRef<Ctrl> holdParent(parent);
  CloseSubMenu();
  CloseChain();
  if (parent) parent->Invalidate();
}

bool CtrlOptionMenu::ReleaseAt(const SPoint& point) {
  const SPoint at = GetAbsolutePosition();
  const SPoint root(at.x + point.x, at.y + point.y);
  // A release within 2 pixels of the opening point on both axes keeps the menu open, so the click
  // that opened it does not also choose a row.
  if (std::abs(root.x - m_opening.x) <= 2 && std::abs(root.y - m_opening.y) <= 2) return true;
  VFoundation::VObjectRef<Ctrl> hold(this);
  Dismiss();
  // The menus are closed before the command goes out, and the reference held above keeps the rows
  // and the highlighted index usable until then. A row with a sub-menu closes the chain but sends
  // nothing.
  if (m_highlighted >= 0) {
    CtrlOptionMenuItem* item = m_items->At(m_highlighted);
    if (item != nullptr && item->GetSubMenu() == nullptr) {
      VFoundation::CmdEvent command = item->GetCommand();
      command.Send();
    }
  }
  return true;
}

bool CtrlOptionMenu::OnMouseUp(const SPoint& point, uint32_t) { return ReleaseAt(point); }

bool CtrlOptionMenu::OnRightMouseUp(const SPoint& point, uint32_t) { return ReleaseAt(point); }

// A press inside is only swallowed, since the choice is made on release. A press outside closes
// the chain and is passed on to the control the menu opened from, converted to that control's
// coordinates, so the same click still reaches it.
bool CtrlOptionMenu::Press(const SPoint& point, uint32_t modifiers, bool right) {
  if (point.x >= 0 && point.x < m_width && point.y >= 0 && point.y < m_height) return true;
  VFoundation::VObjectRef<Ctrl> hold(this);
  VFoundation::VObjectRef<Ctrl> target(m_parentMenu);
  // Read before Dismiss, while the menu still has its place under the root control.
  const SPoint at = GetAbsolutePosition();
  Dismiss();
  if (target.Get() == nullptr) return false;
  const SPoint targetAt = target->GetAbsolutePosition();
  const SPoint local(at.x + point.x - targetAt.x, at.y + point.y - targetAt.y);
  return right ? target->OnRightMouseDown(local, modifiers) : target->OnMouseDown(local, modifiers);
}

bool CtrlOptionMenu::OnMouseDown(const SPoint& point, uint32_t modifiers) {
  return Press(point, modifiers, false);
}

bool CtrlOptionMenu::OnRightMouseDown(const SPoint& point, uint32_t modifiers) {
  return Press(point, modifiers, true);
}

void CtrlOptionMenu::Draw(IGraphicsContext* context) {
  auto* style = dynamic_cast<CtrlPopUpMenuStyle*>(m_style);
  context->FillRect(0, 0, m_width, m_height, style ? style->m_fill : kWhite);
  context->FrameRect(0, 0, m_width, m_height, style ? style->m_border : kBlack, 0);
  VApplication::VFont* font = style ? style->GetFont() : nullptr;
  context->SetFont(font ? font : VApplication::VFont::GetDefaultFont());
  const VColour& textColour = style ? style->m_text : kBlack;
  const int32_t rowHeight = m_rowHeight;
  const int32_t width = m_columnWidth;
  // Only the rows in the part being redrawn: a long menu spreads over many columns.
  const SRect dirty = context->GetLocalDirtyRect();
  // An empty dirty rectangle means no clipping, and all the rows are drawn.
  const bool clipping = dirty.width > 0 && dirty.height > 0;
  int32_t y = -rowHeight;
  int32_t column = 0;
  for (int32_t i = 0; i < m_items->Count(); ++i) {
    y += rowHeight;
    // Starts the next column with the same division RowAt uses: at a height of 99 and rows of 16,
    // the seventh row would end at 112, so it goes to the top of the second column. This count
    // must advance before the clipping test skips a row, or the later rows would land in the wrong
    // place.
    if (y + rowHeight > m_height) {
      ++column;
      y = 0;
    }
    const int32_t columnX = width * column;
    if (clipping && (columnX + width < dirty.x || columnX > dirty.x + dirty.width)) continue;
    CtrlOptionMenuItem* item = m_items->At(i);
    SRect row(columnX + 2, y + 2, width - 4, rowHeight - 1);
    if (i == m_highlighted) context->FillRect(row, style ? style->m_highlight : kSharedHighlight);
    row.width = std::max(0, width - 4);
    // The highlight leaves the last pixel line of the row free; the text is centred in the full
    // height. A text 12 high in a row of 16 starts (16 - 12) / 2 - 1 = 1 pixel below the top of
    // the rectangle.
    row.height = std::max(0, rowHeight);
    const VColour& colour = item->IsEnabled() ? textColour : kGrey;
    const char* text = item->GetText().CString();
    bool drew = false;
    VFoundation::SSize extent;
    if (text[0] != '\0') {
      context->GetTextExtent(text, extent);
      // The rectangle form takes its position as an offset into the row.
      context->DrawText(m_largestImageWidth + 6, (row.height - extent.height) / 2 - 1, text, colour,
                        row);
      drew = true;
    }
    if (VFoundation::VImage* image = item->GetImage()) {
      context->DrawImage(image, row.x, row.y);
      drew = true;
    }
    if (item->GetSubMenu() != nullptr) {
      // A triangle pointing right. For rows of 16 and a column 100 wide, b is 4, so it spans x
      // from 88 to 94 and y from 4 to 14 below the row's top.
      const int32_t b = std::min(rowHeight / 3, 4);
      const int32_t x0 = columnX + width - 6;
      const int32_t cy = y + rowHeight / 2 + 1;
      const int32_t xs[] = {x0 - 3 * b / 2, x0, x0 - 3 * b / 2};
      const int32_t ys[] = {cy - b - 1, cy, cy + b + 1};
      context->FillPolygon(xs, ys, 3, colour);
    }
    // A row with neither text nor image shows a placeholder, even when it has a sub-menu arrow.
    if (!drew) {
      context->GetTextExtent("<null>", extent);
      context->DrawText(2, (row.height - extent.height) / 2 - 1, "<null>", colour, row);
    }
  }
}

}  // namespace VCtrl
