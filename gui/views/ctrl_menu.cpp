/*
 * Rows sit in an inner panel with their menu as listener, so a click released on a row arrives at
 * CtrlMenu::OnCtrlEvent, which records the choice and sends an event in its own name to its own
 * listener. A sub-menu is created on the root control with the row's listener, so its choices
 * climb one menu at a time. Because open sub-menus hang outside the panel, they are closed before
 * their rows are removed. Layout sizes the panel to the rows and then decides on the scroll bar,
 * whose enabled flag tells the show and hide steps whether they have work to do.
 */
#include "gui/views/ctrl_menu.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/core/xml_file.h"
#include "foundation/media/image.h"
#include "gui/toolkit/ctrl_panel.h"
#include "gui/toolkit/ctrl_root.h"
#include "gui/toolkit/ctrl_slider.h"
#include "gui/toolkit/graphics_context.h"

namespace VCtrl {

using VFoundation::ConstantColour;
using VFoundation::VColour;
using VFoundation::VConstantColour;
using VFoundation::VString;

namespace {

constexpr const char* kKeyImage = "image";
constexpr const char* kKeyText = "text";
constexpr const char* kKeySubMenu = "submenu";
constexpr const char* kKeyIdentifier = "identifier";

constexpr VConstantColour kBlack{&ConstantColour<0, 0, 0>};
constexpr VConstantColour kRed{&ConstantColour<255, 0, 0>};
constexpr VConstantColour kYellow{&ConstantColour<255, 255, 0>};

// Only the exact text "-" makes a separator; "--" is an ordinary label, and so is a null text.
bool IsSeparatorText(const char* text) { return text != nullptr && std::strcmp(text, "-") == 0; }

// Every row beside the item closes its sub-menu; walked over a copy of the child list, since
// closing changes the tree.
void CloseSiblingSubMenus(Ctrl* parent, CtrlMenuItem* except) {
  if (parent == nullptr) return;
  std::vector<VFoundation::VObjectRef<Ctrl>> rows;
  rows.reserve(static_cast<size_t>(parent->GetChildCount()));
  for (int32_t i = 0; i < parent->GetChildCount(); ++i) rows.emplace_back(parent->GetChildAt(i));
  // With a null except, the sub-menus of all the rows are closed, which is how OpenSubMenu uses
  // it.
  for (const auto& ctrl : rows) {
    auto* row = dynamic_cast<CtrlMenuItem*>(ctrl.Get());
    if (row != nullptr && row != except) row->CloseSubMenu();
  }
}

}  // namespace

// --- CtrlMenuItemStyle ---

VIMPLEMENT_CLASS_INIT(CtrlMenuItemStyle, CtrlStyle, &CtrlMenuItemStyle::InitializeClass,
                      &CtrlMenuItemStyle::FinalizeClass)

std::span<CtrlStyle::StyleField> CtrlMenuItemStyle::Fields() {
  // Only in the skin file, where the two switches are attributes and the colours elements.
  static StyleField fields[] = {
      BoolField<&CtrlMenuItemStyle::m_separatorSelectable>("seperator_selection", false)
          .NotAmongProperties(),
      BoolField<&CtrlMenuItemStyle::m_subMenuSelectable>("sub_menu_selection", false)
          .NotAmongProperties(),
      ColourField<&CtrlMenuItemStyle::m_text>("text_colour", kBlack)
          .InXML(FieldForm::kElement)
          .NotAmongProperties(),
      ColourField<&CtrlMenuItemStyle::m_selection>("selection_colour", kRed)
          .InXML(FieldForm::kElement)
          .NotAmongProperties(),
      ColourField<&CtrlMenuItemStyle::m_accessories>("accessories_colour", kBlack)
          .InXML(FieldForm::kElement)
          .NotAmongProperties(),
  };
  return fields;
}

void CtrlMenuItemStyle::InitializeClass() { RegisterFields(GetClass(), Fields()); }

void CtrlMenuItemStyle::FinalizeClass() { UnregisterFields(Fields()); }

// The starting values repeat the defaults in Fields(), so a change to one belongs in the other as
// well.
CtrlMenuItemStyle::CtrlMenuItemStyle(VFoundation::VClass* cls)
    : CtrlStyle(cls ? cls : GetClass(), 0),
      m_text(kBlack),
      m_selection(kRed),
      m_accessories(kBlack),
      m_separatorSelectable(false),
      m_subMenuSelectable(false) {}

// --- CtrlMenuItem ---

VIMPLEMENT_CLASS(CtrlMenuItem, Ctrl)

CtrlMenuItem::CtrlMenuItem(const char* text, VFoundation::VImage* image, CtrlStyle* style,
                           VFoundation::VClass* cls)
    : Ctrl(cls ? cls : GetClass(), style),
      m_selected(false),
      m_pressed(false),
      m_separator(IsSeparatorText(text)),
      m_hasSubMenu(false),
      m_subMenuOpen(false),
      m_image(image),
      m_subMenu(nullptr),
      m_identifier(nullptr) {
  m_textRecord.SetString(text != nullptr ? text : "");
  m_textRecord.SetColour(kBlack);
  Invalidate();
}

// An open sub-menu is a child of the root control, not of this row, so it has to be taken down
// here before the row gives up its reference.
CtrlMenuItem::~CtrlMenuItem() {
  CloseSubMenu();
  if (m_subMenu) m_subMenu->Release();
  if (m_identifier) m_identifier->Release();
}

const VString& CtrlMenuItem::GetText() const {
  const VString* text = m_textRecord.GetString();
  return text != nullptr ? *text : VString::EmptyString();
}

// The redraw goes through the parent, so a row that is not in a menu yet just keeps the flag.
void CtrlMenuItem::SetSelected(bool selected) {
  m_selected = selected;
  if (m_parent) m_parent->Invalidate();
}

bool CtrlMenuItem::SetItemText(const char* text, const VColour& colour) {
  m_textRecord.SetString(text != nullptr ? text : "");
  m_textRecord.SetColour(colour);
  // The flag is worked out again on each call, so "-" turns a row into a separator and any other
  // text turns it back.
  m_separator = IsSeparatorText(text);
  Invalidate();
  return true;
}

void CtrlMenuItem::SetImage(VFoundation::VImage* image) {
  if (image == m_image) return;
  m_image = image;
  Invalidate();
}

void CtrlMenuItem::MakeSeparator() { SetItemText("-", kBlack); }

void CtrlMenuItem::SetSubMenu(CtrlMenu* menu) {
  if (menu != m_subMenu) {
    // The old sub-menu is closed while m_subMenu still points to it, since CloseSubMenu works on
    // that field.
    if (m_subMenuOpen) CloseSubMenu();
    if (menu) menu->Retain();
    if (m_subMenu) m_subMenu->Release();
    m_subMenu = menu;
  }
  if (menu != nullptr) {
    m_hasSubMenu = true;
    menu->SetZOrder(15);
  }
  Invalidate();
}

void CtrlMenuItem::SetIdentifier(VFoundation::VObject* identifier) {
  if (identifier == m_identifier) return;
  // Retaining the new object before releasing the old one keeps it alive even if the old one held
  // the last other reference to it.
  if (identifier) identifier->Retain();
  if (m_identifier) m_identifier->Release();
  m_identifier = identifier;
}

// The separator test comes first, so a separator that also has a sub-menu follows the separator
// switch. Without a CtrlMenuItemStyle both kinds refuse clicks, while plain rows accept them.
bool CtrlMenuItem::TakesClicks() const {
  auto* style = dynamic_cast<CtrlMenuItemStyle*>(m_style);
  if (m_separator) return style != nullptr && style->IsSeparatorSelectable();
  if (m_hasSubMenu) return style != nullptr && style->IsSubMenuSelectable();
  return true;
}

// A press only arms the row; the choice is reported by OnMouseUp.
bool CtrlMenuItem::OnMouseDown(const SPoint&, uint32_t) {
  if (!TakesClicks() || m_parent == nullptr) return false;
  m_pressed = true;
  m_parent->Invalidate();
  return true;
}

// A release counts only after a press on the same row. OnMouseLeave disarms the row, so dragging
// off it before letting go cancels the choice.
bool CtrlMenuItem::OnMouseUp(const SPoint& point, uint32_t modifiers) {
  if (!TakesClicks() || !m_pressed) return false;
  m_pressed = false;
  VFoundation::VObjectRef<Ctrl> hold(this);  // the listener may close the menu
  SendPointEvent(CtrlEvent::kValueChanged, point, modifiers);
  // The parent is tested again because the listener may have detached the row during the event.
  if (m_parent) m_parent->Invalidate();
  return true;
}

bool CtrlMenuItem::OnMouseEnter() {
  // A row with a sub-menu opens it and stops here without sending a hover event; OpenSubMenu
  // closes the other rows' sub-menus itself.
  if (m_hasSubMenu && m_subMenu != nullptr) {
    OpenSubMenu();
    SetSelected(true);
    return true;
  }
  // This and the highlight come before the enabled test, so a disabled row still reacts to the
  // pointer but reports nothing.
  CloseSiblingSubMenus(m_parent, this);
  SetSelected(true);
  if (!IsEnabled() || !IsVisible()) return false;
  if (m_style == nullptr || !m_style->HasOption(CtrlStyle::kOptNoMouseOverEvent)) {
    if (CtrlEvent* event = SendEvent(CtrlEvent::kMouseEnter, 0)) {
      event->m_index = 0;
      m_listener->OnCtrlEvent(event);
    }
  }
  return true;
}

// The row loses its selected flag even while its sub-menu is open; Draw keeps it highlighted then
// by testing m_subMenuOpen as well.
bool CtrlMenuItem::OnMouseLeave() {
  m_pressed = false;
  SetSelected(false);
  if (m_hasSubMenu) return false;
  return Ctrl::OnMouseLeave();
}

// Needs the full chain of row, panel, menu and root control; if a link is missing the call does
// nothing, and the next hover tries again.
void CtrlMenuItem::OpenSubMenu() {
  if (m_subMenu == nullptr || m_subMenuOpen) return;
  if (m_parent == nullptr || m_parent->GetParent() == nullptr) return;
  ICtrlRoot* root = GetRoot();
  if (root == nullptr || root->GetRootCtrl() == nullptr) return;
  CloseSiblingSubMenus(m_parent, nullptr);
  Ctrl* owner = m_parent->GetParent();
  m_subMenu->SetStyle(owner->GetStyle());
  if (auto* menu = dynamic_cast<CtrlMenu*>(owner)) {
    const SPoint at = owner->GetAbsolutePosition();
    const int32_t height = m_subMenu->FitsItems() ? m_subMenu->GetItemCount() * CtrlMenu::kRowHeight
                                                  : menu->GetHeight();
    // The sub-menu starts at the owner's right edge, level with the row. For an owner at (100, 50)
    // that is 120 wide, the third row has y 26 and its sub-menu opens at (220, 76), also 120 wide.
    // FitsItems() is false, so it takes the owner's height too.
    m_subMenu->Create(
        -1, SRect(at.x + owner->GetWidth(), at.y + m_y, owner->GetWidth(), std::max(0, height)),
        root->GetRootCtrl(), m_listener);
  }
  root->GetRootCtrl()->Invalidate();
  m_subMenuOpen = true;
}

// Closes depth first: each row of the sub-menu closes its own sub-menu and drops its highlight
// before this one leaves the root control. The reference taken in SetSubMenu keeps the menu for
// the next opening. Calling it on a closed sub-menu has no effect.
void CtrlMenuItem::CloseSubMenu() {
  if (m_subMenu == nullptr || !m_subMenuOpen) return;
  for (int32_t i = 0; i < m_subMenu->GetItemCount(); ++i) {
    if (auto* row = dynamic_cast<CtrlMenuItem*>(m_subMenu->GetItemAt(i))) {
      row->CloseSubMenu();
      row->SetSelected(false);
    }
  }
  if (Ctrl* parent = m_subMenu->GetParent()) {
    parent->RemoveChild(m_subMenu);
    parent->Invalidate();
  }
  m_subMenuOpen = false;
}

void CtrlMenuItem::Draw(IGraphicsContext* context) {
  auto* style = dynamic_cast<CtrlMenuItemStyle*>(m_style);
  const VColour& text = style ? style->GetTextColour() : kBlack;
  // The fallback differs from a fresh style here: a row without a CtrlMenuItemStyle is highlighted
  // in yellow, while a style starts with red.
  const VColour& selection = style ? style->GetSelectionColour() : kYellow;
  const VColour& accessories = style ? style->GetAccessoriesColour() : kBlack;
  // A separator returns before the highlight, so it looks the same when selected. In a 13-pixel
  // row its line lies at y 6.
  if (m_separator) {
    context->DrawLine(2, m_height / 2, m_width - 4, m_height / 2, accessories, 0);
    return;
  }
  if (m_selected || m_subMenuOpen) {
    context->FillRect(0, 0, m_width, m_height, selection);
    context->FrameRect(0, 0, m_width, m_height, accessories, 0);
  }
  const char* label = GetText().CString();
  if (m_image == nullptr) {
    context->DrawText(2, 0, label, text);
  } else {
    context->DrawImage(m_image, 0, 0);
    context->DrawText(m_image->GetWidth() + 2, 0, label, text);
  }
  if (m_hasSubMenu) {
    // A triangle pointing right at the row's right edge; in a row 120 wide its corners are (110,
    // 1), (120, 6) and (110, 11).
    const int32_t xs[] = {m_width - 10, m_width, m_width - 10};
    const int32_t ys[] = {1, 6, 11};
    context->FillPolygon(xs, ys, 3, accessories);
  }
}

bool CtrlMenuItem::SerializeAsXML(VFoundation::VXMLFile* file, bool withChildren, bool keepName) {
  const bool reading = Ctrl::SerializeAsXML(file, withChildren, keepName);
  if (file == nullptr) return reading;
  // Writing leaves the image out when there is none; reading has to look for it in any case, as
  // the row may not have one yet.
  if (file->IsReading() || m_image != nullptr)
    VFoundation::SerializeImage(file, kKeyImage, &m_image.m_object);
  file->SerializeObject(kKeyText, &m_textRecord);
  if (file->IsReading()) {
    // The sub-menu and the identifier are read only when the row already has one, so a row meant
    // to load them must be given both beforehand.
    if (m_subMenu) file->ReadObject(kKeySubMenu, m_subMenu);
    if (m_identifier) file->ReadObject(kKeyIdentifier, m_identifier);
  } else {
    if (m_subMenu) file->WriteObject(kKeySubMenu, m_subMenu);
    if (m_identifier) file->WriteObject(kKeyIdentifier, m_identifier);
  }
  return reading;
}

// --- CtrlMenu ---

VIMPLEMENT_CLASS(CtrlMenu, Ctrl)

CtrlMenu::CtrlMenu(CtrlStyle* style, VFoundation::VClass* cls)
    : Ctrl(cls ? cls : GetClass(), style),
      m_panel(new CtrlPanel()),
      m_scrollBar(new CtrlSlider()),
      m_selectedIndex(-1),
      m_selectedItem(nullptr) {
  // Panel and scroll bar exist from construction on, so rows can be counted before Create gives
  // the two their places.
  m_panel->SetName("scrollPanel");
  m_scrollBar->SetName("scrollBar");
}

// The sub-menus go first because CloseAllSubMenus finds them through the rows still in the panel.
// The constructor's own references to panel and scroll bar are released last.
CtrlMenu::~CtrlMenu() {
  CloseAllSubMenus();
  RemoveAllChildren();
  m_panel->RemoveAllChildren();
  m_panel->Release();
  m_scrollBar->Release();
}

bool CtrlMenu::Create(int32_t id, const SRect& rect, Ctrl* parent, ICtrlListener* listener) {
  const bool created = Ctrl::Create(id, rect, parent, listener);
  if (created) {
    m_scrollBar->Create(kScrollBarId,
                        SRect(m_width - kScrollBarWidth, 0, kScrollBarWidth, m_height), this, this);
    // The bar starts hidden and disabled, and Relayout turns it on if the rows already present
    // overflow.
    m_scrollBar->SetEnabled(false);
    m_scrollBar->SetVisible(false);
    m_scrollBar->SetValueFloat(0.0f);
    m_panel->Create(-1, SRect(0, 0, m_width - kScrollBarWidth, m_height), this, this);
    Relayout();
  }
  return created;
}

int32_t CtrlMenu::GetItemCount() const { return m_panel->GetChildCount(); }

Ctrl* CtrlMenu::GetItemAt(int32_t index) const {
  if (index < 0 || index >= GetItemCount()) return nullptr;
  return m_panel->GetChildAt(index);
}

// The row's id is its index, and its y follows from it: the third row gets id 2 and y 26.
// OnCtrlEvent relies on this when it takes the source's id as the selected index.
void CtrlMenu::AddItem(CtrlMenuItem* item) {
  if (item == nullptr) return;
  const int32_t count = GetItemCount();
  item->Create(count, SRect(0, count * kRowHeight, m_width, kRowHeight), m_panel, this);
  m_panel->AddChild(item);
  Relayout();
}

void CtrlMenu::RemoveItem(int32_t id) {
  if (Ctrl* item = m_panel->FindChildById(id)) {
    if (auto* row = dynamic_cast<CtrlMenuItem*>(item)) row->CloseSubMenu();
    m_panel->RemoveChild(item);
  }
  // The remaining rows are renumbered to keep id and index equal. Removing id 1 from four rows
  // turns ids 0, 2, 3 into 0, 1, 2 at y 0, 13 and 26, so ids noted before a removal no longer
  // hold.
  for (int32_t i = 0; i < GetItemCount(); ++i) {
    Ctrl* item = GetItemAt(i);
    item->SetId(i);
    item->SetRect(0, i * kRowHeight, item->GetWidth(), item->GetHeight());
  }
  Relayout();
}

void CtrlMenu::RemoveAllItems() {
  CloseAllSubMenus();
  m_panel->RemoveAllChildren();
  Relayout();
}

void CtrlMenu::CloseAllSubMenus() {
  for (int32_t i = 0; i < GetItemCount(); ++i) {
    if (auto* row = dynamic_cast<CtrlMenuItem*>(GetItemAt(i))) row->CloseSubMenu();
  }
}

void CtrlMenu::SetItemWidths(int32_t width) {
  for (int32_t i = 0; i < GetItemCount(); ++i) {
    Ctrl* item = GetItemAt(i);
    item->SetRect(0, item->GetY(), width, item->GetHeight());
  }
}

// Sizes the menu to its rows without asking FitsItems(), unlike Relayout: five rows give a height
// of 65.
void CtrlMenu::ResetLayout() {
  m_scrollBar->SetEnabled(false);
  m_scrollBar->SetVisible(false);
  m_scrollBar->SetValueFloat(0.0f);
  m_scrollBar->Invalidate();
  m_panel->SetRect(m_panel->GetX(), m_panel->GetY(), m_width, m_panel->GetHeight());
  SetItemWidths(m_width);
  CloseAllSubMenus();
  FitToItems();
}

void CtrlMenu::SetBounds(const SRect& rect) {
  SetRect(rect);
  CloseAllSubMenus();
  // With the bar marked disabled, ShowScrollBar places it and narrows the rows for the new size;
  // otherwise it would update just the knob.
  m_scrollBar->SetEnabled(false);
  SizePanelToItems();
  UpdateScrollBar();
  m_panel->Invalidate();
}

void CtrlMenu::Relayout() {
  if (FitsItems()) {
    FitToItems();
    return;
  }
  SizePanelToItems();
  UpdateScrollBar();
  m_panel->Invalidate();
}

void CtrlMenu::SizePanelToItems() {
  m_panel->SetRect(m_panel->GetX(), m_panel->GetY(), m_panel->GetWidth(),
                   std::max(0, GetItemCount() * kRowHeight));
}

void CtrlMenu::FitToItems() {
  const int32_t height = GetItemCount() * kRowHeight;
  m_panel->SetRect(0, 0, m_width, height);
  SetRect(m_x, m_y, m_width, height);
  if (m_parent) m_parent->Invalidate();
}

void CtrlMenu::UpdateScrollBar() {
  // Rows that fill the menu exactly need no bar: a height of 130 holds ten rows, and the eleventh
  // makes 143 and brings the bar up.
  if (GetItemCount() * kRowHeight <= m_height || FitsItems()) {
    HideScrollBar();
  } else {
    ShowScrollBar();
  }
  if (m_scrollBar->IsEnabled()) {
    // Each layout pass with the bar shown sets its value back to 0, so adding or removing a row
    // loses the scroll position.
    m_scrollBar->SetValueFloat(0.0f);
    m_scrollBar->Invalidate();
  }
}

void CtrlMenu::ShowScrollBar() {
  // The geometry changes only when the bar appears; in a menu 120 wide the rows shrink to 110.
  if (!m_scrollBar->IsEnabled()) {
    m_scrollBar->SetEnabled(true);
    m_scrollBar->SetVisible(true);
    m_scrollBar->SetRect(m_width - kScrollBarWidth, 0, kScrollBarWidth, m_height);
    m_panel->SetRect(0, 0, m_width - kScrollBarWidth, m_panel->GetHeight());
    SetItemWidths(m_width - kScrollBarWidth);
  }
  // Worked out on each call because the row count may have changed: 20 rows take 260 pixels, so a
  // menu 130 high gets a proportion of 0.5.
  m_scrollBar->SetKnobProportion(static_cast<float>(m_height) /
                                 static_cast<float>(GetItemCount() * kRowHeight));
}

void CtrlMenu::HideScrollBar() {
  if (!m_scrollBar->IsEnabled()) return;
  m_scrollBar->SetEnabled(false);
  m_scrollBar->SetVisible(false);
  m_scrollBar->SetValueFloat(0.0f);
  m_scrollBar->Invalidate();
  m_panel->SetRect(0, 0, m_width, m_panel->GetHeight());
  SetItemWidths(m_width);
}

void CtrlMenu::Draw(IGraphicsContext* context) {
  DrawChildren(context, 0, kMaxZOrder);
  // The frame is drawn after the children so that the rows cannot cover it.
  context->FrameRect(0, 0, m_width, m_height, kBlack, 0);
}

void CtrlMenu::OnCtrlEvent(CtrlEvent* event) {
  if (event == nullptr || event->m_source == nullptr) return;
  Ctrl* source = event->m_source;
  // Scrolling redraws the menu and goes no further. The bar's id is negative, so it cannot clash
  // with row ids, which count up from 0.
  if (source == m_scrollBar || source->GetId() == kScrollBarId) {
    Invalidate();
    return;
  }
  // Other events from the rows, such as the hover event, are not passed on.
  if (event->GetType() != CtrlEvent::kValueChanged) return;
  // A choice made in a sub-menu is copied from it, so the index then counts within the menu that
  // holds the chosen row, not within this one.
  if (auto* subMenu = dynamic_cast<CtrlMenu*>(source)) {
    m_selectedIndex = subMenu->GetSelectedIndex();
    m_selectedItem = subMenu->GetSelectedItem();
  } else {
    m_selectedIndex = source->GetId();
    m_selectedItem = source;
  }
  if (m_listener != nullptr) {
    // Point and modifiers are taken out before the shared event is fetched, since the event that
    // came in from a sub-menu is itself a shared one and could be overwritten.
    const SPoint point = event->GetPoint();
    const uint32_t modifiers = event->m_modifiers;
    CtrlEvent* shared = CtrlEvent::GetSharedEvent(this, CtrlEvent::kValueChanged, modifiers);
    shared->SetPoint(point);
    m_listener->OnCtrlEvent(shared);
  }
  Invalidate();
}

bool CtrlMenu::SerializeAsXML(VFoundation::VXMLFile* file, bool withChildren, bool keepName) {
  if (file == nullptr) return Ctrl::SerializeAsXML(file, withChildren, keepName);
  if (!file->IsReading()) {
    m_scrollBar->SetValueFloat(0.0f);
    return Ctrl::SerializeAsXML(file, withChildren, keepName);
  }
  // The present rows and children are dropped first so that the file's content replaces them
  // instead of joining them.
  RemoveAllItems();
  RemoveAllChildren();
  const bool reading = Ctrl::SerializeAsXML(file, withChildren, keepName);
  m_scrollBar->SetValueFloat(0.0f);
  if (FitsItems()) {
    m_scrollBar->SetEnabled(false);
    m_scrollBar->SetVisible(false);
    FitToItems();
  } else {
    // HideScrollBar does nothing for a disabled bar, so the bar is enabled first to force
    // full-width rows; UpdateScrollBar then decides afresh from that known state.
    m_scrollBar->SetEnabled(true);
    HideScrollBar();
    SizePanelToItems();
    UpdateScrollBar();
    m_panel->Invalidate();
  }
  return reading;
}

}  // namespace VCtrl
