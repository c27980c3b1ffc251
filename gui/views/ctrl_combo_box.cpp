/*
 * Keeps a text box in step with a pop-up menu that holds the items and the selection; the box
 * itself stores only the text it shows. A press hands the menu to the root control, and the menu's
 * report comes back through OnCtrlEvent to OnMenuEvent, which detaches the menu, copies the chosen
 * text and sends the event on with the box as its source. CtrlComboBox2 takes its buttons' events
 * before that path and moves the selection itself. Its buttons and rectangles are worked out from
 * style and size in ApplyStyle, so a change to either shows only after that has run again.
 */
#include "gui/views/ctrl_combo_box.h"

#include <algorithm>
#include <cstring>

#include "foundation/media/image.h"
#include "gui/toolkit/ctrl_button.h"
#include "gui/toolkit/ctrl_root.h"
#include "gui/toolkit/graphics_context.h"
#include "gui/toolkit/toolkit_library.h"
#include "gui/views/ctrl_popup_menu.h"

namespace VCtrl {

// --- CtrlComboBox ---

VIMPLEMENT_CLASS(CtrlComboBox, CtrlTextBox)

CtrlComboBox::CtrlComboBox(CtrlStyle* style, CtrlStyle* menuStyle, VFoundation::VClass* cls)
    : CtrlTextBox(style, cls ? cls : GetClass()),
      m_maxRows(10),
      m_menu(new CtrlPopUpMenu(style, menuStyle)) {
  // The menu reports to the box from the start, which is why the destructor has to detach it.
  m_menu->SetListener(this);
}

// An open menu is a child of another control, so releasing the box's reference alone could leave
// it on show with a listener that is gone. It is taken out of its parent first.
CtrlComboBox::~CtrlComboBox() {
  if (Ctrl* parent = m_menu->GetParent()) parent->RemoveChild(m_menu);
  m_menu->Release();
}

bool CtrlComboBox::Create(int32_t id, const SRect& rect, Ctrl* parent, ICtrlListener* listener) {
  const bool created = CtrlTextBox::Create(id, rect, parent, listener);
  if (created) {
    SRect menuRect = GetAbsoluteRect();
    // The menu overlaps the box's bottom edge by one pixel: a box at y 100 with height 20 puts it
    // at 119. It gets no parent here, as OnMouseDown supplies the root when the menu is shown.
    menuRect.y += rect.height - 1;
    m_menu->Create(CtrlPopUpMenu::kMenuId, menuRect, nullptr, this);
  }
  return created;
}

void CtrlComboBox::SetStyle(CtrlStyle* style) {
  // A null style reaches the text box but not the menu, which then keeps the combo style it has.
  if (style != nullptr) m_menu->SetComboStyle(style);
  CtrlTextBox::SetStyle(style);
}

bool CtrlComboBox::SetSelectedIndex(int32_t index) {
  // The outer max decides for an empty list: with 5 items 9 becomes 4 and -3 becomes 0, while with
  // none the upper bound is -1 and the result is still 0. The text lookup below then has to cope
  // with there being no item.
  index = std::max(0, std::min(index, GetItemCount() - 1));
  m_menu->SetSelectedIndex(index);
  const char* text = m_menu->GetSelectedItemText();
  SetText(text != nullptr ? text : "");
  return true;
}

int32_t CtrlComboBox::GetSelectedIndex() { return m_menu->GetSelectedIndex(); }

const char* CtrlComboBox::GetSelectedText() { return m_menu->GetSelectedItemText(); }

int32_t CtrlComboBox::FindItem(const char* text) {
  if (text == nullptr) return -1;
  for (int32_t i = 0; i < GetItemCount(); ++i) {
    if (std::strcmp(m_menu->GetItemText(i), text) == 0) return i;
  }
  return -1;
}

int32_t CtrlComboBox::GetItemCount() { return m_menu->GetItemCount(); }

void CtrlComboBox::AddItem(const char* text, VFoundation::VImage* image,
                           const VFoundation::VColour& colour) {
  // The current count is the index just past the last item, so the item is appended.
  m_menu->AddItem(text, GetItemCount(), image, colour);
}

void CtrlComboBox::RemoveAllItems() { m_menu->RemoveAllItems(); }

bool CtrlComboBox::OnMouseDown(const SPoint&, uint32_t) {
  if (!IsEnabled()) return false;
  ICtrlRoot* root = GetRoot();
  Ctrl* rootCtrl = root != nullptr ? root->GetRootCtrl() : nullptr;
  // Without a root there is nowhere to show the menu, yet the press still counts as handled; only
  // a disabled box turns it down.
  if (rootCtrl == nullptr) return true;
  const SPoint at = GetAbsolutePosition();
  // The vertical position is made relative to the root control: a box at y 130 with height 20
  // under a root at y 10 opens its menu at 140. The box height goes along as well, since a menu
  // placed above must clear the box.
  m_menu->ShowAt(SPoint(at.x, at.y + m_height - rootCtrl->GetY()), m_maxRows, rootCtrl, this,
                 m_height);
  return true;
}

void CtrlComboBox::Draw(IGraphicsContext* context) {
  // A false result from DrawSelection means the menu drew nothing for the box, so the plain text
  // box is drawn instead. The arrow comes last to lie on top.
  if (!m_menu->DrawSelection(context, this)) CtrlTextBox::Draw(context);
  if (IsInstallerToolkit()) DrawArrow(context);
}

void CtrlComboBox::DrawArrow(IGraphicsContext* context) {
  // Translucent greys, so the arrow takes the tint of what lies under it.
  static const VFoundation::VColour kArrowBox(128, 128, 128, 60);
  static const VFoundation::VColour kArrow(64, 64, 64, 60);
  // A box 100 wide and 20 high gives a square at x 81, y 1 with sides of 18, leaving one pixel
  // free on the right. The triangle's corners are then (83, 3), (90, 17) and (97, 3).
  const SRect box(m_width - m_height + 1, 1, m_height - 2, m_height - 2);
  context->FillRect(box, kArrowBox);
  const int32_t xs[] = {box.x + 2, box.x + box.width / 2, box.x + box.width - 2};
  const int32_t ys[] = {box.y + 2, box.y + box.height - 2, box.y + 2};
  context->FillPolygon(xs, ys, 3, kArrow);
}

void CtrlComboBox::OnMenuEvent(CtrlEvent* event) {
  const int32_t type = event->GetType();
  if (type != CtrlEvent::kValueChanged && type != CtrlEvent::kEndedWithoutValue) return;
  // The listener may drop the last outside reference to the box; this one keeps it alive until
  // Invalidate has run.
  VFoundation::VObjectRef<Ctrl> hold(this);
  // The menu is detached before the listener is called, so a handler finds it already closed.
  if (Ctrl* parent = m_menu->GetParent()) parent->RemoveChild(m_menu);
  if (type == CtrlEvent::kValueChanged) {
    const char* text = m_menu->GetSelectedItemText();
    SetText(text != nullptr ? text : "");
  } else if (!IsEnabled()) {
    // A disabled box does not report a menu that closed without a choice, but a choice that was
    // made is still passed on.
    return;
  }
  if (m_listener != nullptr) {
    CtrlEvent* shared = CtrlEvent::GetSharedEvent(this, type, event->m_modifiers);
    m_listener->OnCtrlEvent(shared);
  }
  Invalidate();
}

void CtrlComboBox::OnCtrlEvent(CtrlEvent* event) {
  if (event == nullptr || event->m_source == nullptr) return;
  // The menu is recognised by its id, and events from other sources are dropped here. A derived
  // class must pick out its own children's events first.
  if (event->m_source->GetId() != CtrlPopUpMenu::kMenuId) return;
  OnMenuEvent(event);
}

// --- CtrlComboBox2Style ---

VIMPLEMENT_CLASS_INIT(CtrlComboBox2Style, CtrlTextBoxStyle, &CtrlComboBox2Style::InitializeClass,
                      &CtrlComboBox2Style::FinalizeClass)

std::span<CtrlStyle::StyleField> CtrlComboBox2Style::Fields() {
  // Static, because the returned span only points at the table; registering and unregistering also
  // have to see the same entries.
  static StyleField fields[] = {
      ImageField<&CtrlComboBox2Style::m_images, kDecUp>("imDecUp"),
      ImageField<&CtrlComboBox2Style::m_images, kDecDown>("imDecDown"),
      ImageField<&CtrlComboBox2Style::m_images, kDecOver>("imDecOver"),
      ImageField<&CtrlComboBox2Style::m_images, kIncUp>("imIncUp"),
      ImageField<&CtrlComboBox2Style::m_images, kIncDown>("imIncDown"),
      ImageField<&CtrlComboBox2Style::m_images, kIncOver>("imIncOver"),
  };
  return fields;
}

void CtrlComboBox2Style::InitializeClass() { RegisterFields(GetClass(), Fields()); }

void CtrlComboBox2Style::FinalizeClass() { UnregisterFields(Fields()); }

// The images are stored in the order of the Image enum, so the parameters, the initialiser list
// and the enum must change together.
CtrlComboBox2Style::CtrlComboBox2Style(VFoundation::VImage* decUp, VFoundation::VImage* decDown,
                                       VFoundation::VImage* decOver, VFoundation::VImage* incUp,
                                       VFoundation::VImage* incDown, VFoundation::VImage* incOver,
                                       VFoundation::VClass* cls)
    : CtrlTextBoxStyle(VFoundation::VColour(0, 0, 0, 255), VFoundation::VColour(0, 0, 0, 255),
                       VFoundation::VColour(255, 255, 255, 255), VFoundation::VColour(0, 0, 0, 255),
                       nullptr, nullptr, nullptr, 0, cls ? cls : GetClass()),
      m_images{decUp, decDown, decOver, incUp, incDown, incOver} {}

CtrlComboBox2Style::~CtrlComboBox2Style() = default;

// Buttons that exist already were built from the earlier images; a new one reaches them when
// ApplyStyle makes the buttons again.
void CtrlComboBox2Style::SetImage(Image which, VFoundation::VImage* image) {
  m_images[which] = image;
}

// --- CtrlComboBox2 ---

VIMPLEMENT_CLASS(CtrlComboBox2, CtrlComboBox)

CtrlComboBox2::CtrlComboBox2(CtrlStyle* style, CtrlStyle* menuStyle, VFoundation::VClass* cls)
    : CtrlComboBox(style, menuStyle, cls ? cls : GetClass()),
      m_decrement(nullptr),
      m_increment(nullptr) {}

// The buttons have this object as parent and listener, so they go while it is still a
// CtrlComboBox2.
CtrlComboBox2::~CtrlComboBox2() { RemoveAllChildren(); }

bool CtrlComboBox2::Create(int32_t id, const SRect& rect, Ctrl* parent, ICtrlListener* listener) {
  const bool created = CtrlComboBox::Create(id, rect, parent, listener);
  ApplyStyle();
  return created;
}

CtrlButton* CtrlComboBox2::MakeButton(CtrlComboBox2Style* style, CtrlComboBox2Style::Image up,
                                      const SRect& rect) {
  // Relies on the enum listing up, down and over together for each button: from kIncUp, which is
  // 3, it reads images 3, 4 and 5.
  auto* buttonStyle = new CtrlButtonStyle(
      style->GetImage(up), style->GetImage(static_cast<CtrlComboBox2Style::Image>(up + 1)),
      style->GetImage(static_cast<CtrlComboBox2Style::Image>(up + 2)), nullptr,
      CtrlButtonStyle::kOptMomentary);
  auto* button = new CtrlButton(buttonStyle);
  // Both buttons get the id -1, so OnCtrlEvent tells them apart by pointer.
  button->Create(-1, rect, this, this);
  button->SetTransient(true);
  // The box keeps its child and the button keeps its style, so the creating references are
  // dropped. The returned pointer is borrowed and holds only while the button remains a child.
  button->Release();
  buttonStyle->Release();
  return button;
}

void CtrlComboBox2::ApplyStyle() {
  auto* style = dynamic_cast<CtrlComboBox2Style*>(m_style);
  VFoundation::VImage* decUp = style ? style->GetImage(CtrlComboBox2Style::kDecUp) : nullptr;
  VFoundation::VImage* incUp = style ? style->GetImage(CtrlComboBox2Style::kIncUp) : nullptr;
  // Only the two up images are required, since they give the buttons their sizes. Without them, or
  // with another kind of style, the face fills the whole box.
  if (decUp == nullptr || incUp == nullptr) {
    m_faceRect = SRect(0, 0, m_width, m_height);
    m_incrementRect = SRect();
    m_decrementRect = SRect();
    return;
  }
  const int32_t w = m_width;
  const int32_t h = m_height;
  // With two 16 by 10 images and a box 100 wide, a height of 18 puts decrement at x 68 and
  // increment at x 84. A height of 20 is enough to stack them at x 84, increment at y 0 and
  // decrement at y 10.
  if (h < incUp->GetHeight() + decUp->GetHeight()) {
    // Too low to stack: side by side at the right, decrement first.
    const int32_t x = w - decUp->GetWidth() - incUp->GetWidth();
    m_faceRect = SRect(0, 0, x, h);
    m_decrementRect = SRect(x, 0, decUp->GetWidth(), decUp->GetHeight());
    m_incrementRect = SRect(x + decUp->GetWidth(), 0, incUp->GetWidth(), incUp->GetHeight());
  } else {
    const int32_t x = w - incUp->GetWidth();
    m_faceRect = SRect(0, 0, x, h);
    m_incrementRect = SRect(x, 0, incUp->GetWidth(), incUp->GetHeight());
    m_decrementRect = SRect(x, incUp->GetHeight(), incUp->GetWidth(), decUp->GetHeight());
  }
  // The old buttons leave the box before the pointers are overwritten, or they would stay as
  // children that OnCtrlEvent no longer knows.
  if (m_decrement) RemoveChild(m_decrement);
  if (m_increment) RemoveChild(m_increment);
  m_decrement = MakeButton(style, CtrlComboBox2Style::kDecUp, m_decrementRect);
  m_increment = MakeButton(style, CtrlComboBox2Style::kIncUp, m_incrementRect);
}

void CtrlComboBox2::Draw(IGraphicsContext* context) {
  const int32_t width = m_width;
  const int32_t height = m_height;
  // The base class draws to m_width and m_height, so they are lent the face's size to keep text
  // and arrow clear of the buttons, then restored before anything else reads them.
  m_width = m_faceRect.width;
  m_height = m_faceRect.height;
  CtrlComboBox::Draw(context);
  m_width = width;
  m_height = height;
  for (CtrlButton* button : {m_decrement, m_increment}) {
    if (button == nullptr) continue;
    // The origin moves to the button's corner for its drawing and back again, so the second button
    // is not shifted by the first.
    context->Translate(button->GetX(), button->GetY());
    button->Draw(context);
    context->Translate(-button->GetX(), -button->GetY());
  }
}

bool CtrlComboBox2::OnMouseMove(const SPoint& point, uint32_t modifiers) {
  // The far edges count as inside, so stacked rectangles share a line; decrement is tested first
  // and gets it. The point is passed on relative to the button: (90, 14) over a button at (84, 10)
  // becomes (6, 4).
  const auto inside = [&point](const SRect& rect) {
    return point.x >= rect.x && point.x <= rect.x + rect.width && point.y >= rect.y &&
           point.y <= rect.y + rect.height;
  };
  if (m_decrement != nullptr && inside(m_decrementRect)) {
    return m_decrement->OnMouseMove(
        SPoint(point.x - m_decrementRect.x, point.y - m_decrementRect.y), modifiers);
  }
  if (m_increment != nullptr && inside(m_incrementRect)) {
    return m_increment->OnMouseMove(
        SPoint(point.x - m_incrementRect.x, point.y - m_incrementRect.y), modifiers);
  }
  return true;
}

bool CtrlComboBox2::OnRightMouseDown(const SPoint& point, uint32_t modifiers) {
  // With nobody to tell, the press is left unhandled.
  if (m_listener == nullptr) return false;
  SendPointEvent(CtrlEvent::kRightMouseDown, point, modifiers);
  return true;
}

void CtrlComboBox2::OnCtrlEvent(CtrlEvent* event) {
  if (event == nullptr || event->m_source == nullptr) return;
  Ctrl* source = event->m_source;
  if (source != m_decrement && source != m_increment) {
    CtrlComboBox::OnCtrlEvent(event);
    return;
  }
  if (event->GetType() != CtrlEvent::kValueChanged) return;
  const int32_t count = GetItemCount();
  const int32_t index = GetSelectedIndex();
  if (source == m_decrement) {
    // With 5 items, stepping back from 0 or from no selection gives 4, and stepping on from 4
    // gives 0. In an empty list this passes -1, which SetSelectedIndex clamps.
    SetSelectedIndex(index <= 0 ? count - 1 : index - 1);
  } else {
    SetSelectedIndex(index >= count - 1 ? 0 : index + 1);
  }
  if (m_listener != nullptr) {
    // SetSelectedIndex sends nothing, so the step is reported here, with the box rather than the
    // button as source.
    m_listener->OnCtrlEvent(CtrlEvent::GetSharedEvent(this, event->GetType(), event->m_modifiers));
  }
}

}  // namespace VCtrl
