/*
 * Runs a short-lived line edit over the owner's window and keeps the text between openings. Open
 * builds the edit from the stored text, limit and font; Enter leads through Confirm to Close,
 * which reads the text back, destroys the edit and then tells the listener. A lost focus or a
 * press outside also ends in Close, but without taking the text. m_window is the state the rest
 * depends on: it is null whenever no edit is open.
 */
#include "gui/toolkit/ctrl_popup_box.h"

#include <string>

#include "gui/toolkit/ctrl_root.h"
#include "gui/toolkit/font.h"
#include "gui/toolkit/mouse_cursor.h"
#include "platform/gui/window_port.h"

namespace VCtrl {

namespace {

// The caller owns the one reference of the new font and must release it.
VApplication::VFont* NewDefaultFont(int32_t a, int32_t b) {
  auto* font = new VApplication::VFont();
  font->SetDefault(a, b);
  return font;
}

}  // namespace

VIMPLEMENT_CLASS_NOCREATE(CtrlPopupBox, Ctrl)

CtrlPopupBox::CtrlPopupBox(int32_t id, Ctrl* owner, ICtrlListener* listener)
    : Ctrl(GetClass(), nullptr),
      m_popupText(" "),
      m_limitText(true),
      m_textLimit(kDefaultTextLimit),
      m_font(NewDefaultFont(12, 5)),
      m_owner(owner),
      m_popupListener(listener) {
  m_id = id;
}

// With an edit still open, DestroyWindow reaches the root through m_owner, a plain pointer, so the
// owner must still exist at that moment.
CtrlPopupBox::~CtrlPopupBox() {
  DestroyWindow();
  if (m_font != nullptr) m_font->Release();
}

ICtrlRoot* CtrlPopupBox::GetRoot() { return m_owner != nullptr ? m_owner->GetRoot() : nullptr; }

const VFoundation::VString& CtrlPopupBox::SetText(const VFoundation::VString& text) {
  m_popupText = text;
  return m_popupText;
}

bool CtrlPopupBox::SetText(const char* text) {
  m_popupText = text != nullptr ? text : "";
  return true;
}

// A limit of 0 or less counts as no limit, just like limitText false. With true and 40 the next
// edit takes 40.
void CtrlPopupBox::SetTextLimit(bool limitText, int32_t limit) {
  m_limitText = limitText;
  m_textLimit = limit;
}

// Null is allowed: Open then leaves the face and height in the spec as they are by default.
void CtrlPopupBox::SetFont(VApplication::VFont* font) {
  if (font != nullptr) font->Retain();
  if (m_font != nullptr) m_font->Release();
  m_font = font;
}

void CtrlPopupBox::ResetFont(int32_t a, int32_t b) {
  if (m_font != nullptr) m_font->Release();
  m_font = NewDefaultFont(a, b);
}

void CtrlPopupBox::DestroyWindow() {
  if (m_window != nullptr) {
    // The root paints again what the edit covered, also beyond its owner's rectangle.
    ICtrlRoot* root = GetRoot();
    if (Ctrl* rootCtrl = root != nullptr ? root->GetRootCtrl() : nullptr) {
      rootCtrl->InvalidateRect(m_openRect, nullptr);
    }
  }
  // reset() clears the pointer before it deletes the edit, so a focus-lost call made during the
  // deletion finds no window and cannot destroy it twice.
  m_window.reset();
  VApplication::VMouseCursor::Set(VApplication::VMouseCursor::GetStandardCursor(0));
}

void CtrlPopupBox::Open(const SRect& rect) {
  if (m_window != nullptr) Close(false, false);
  ICtrlRoot* root = GetRoot();
  // Set only after the earlier edit is closed, since closing repaints the old rectangle.
  m_openRect = rect;
  platform::gui::LineEditSpec spec;
  spec.x = rect.x;
  spec.y = rect.y;
  spec.width = rect.width;
  spec.height = rect.height;
  spec.text = m_popupText.CString();
  spec.centred = true;
  spec.noMargins = true;
  spec.capturePresses = false;
  // Without a limit the edit takes what it can hold.
  spec.limit = m_limitText && m_textLimit > 0 ? static_cast<size_t>(m_textLimit)
                                              : platform::gui::LineEditText::kMaxLimit;
  if (m_font != nullptr) {
    spec.face = m_font->GetFace().CString();
    spec.cellHeight = m_font->GetSize();
  }
  m_window =
      platform::gui::CreateLineEdit(root != nullptr ? root->GetWindowHandle() : 0, spec, this);
  if (m_window != nullptr) m_window->SelectAll();
}

void CtrlPopupBox::Close(bool takeText, bool notify) {
  if (!takeText || m_window == nullptr) {
    DestroyWindow();
    return;
  }
  // The text must be copied out before DestroyWindow, which deletes the edit that holds it.
  const std::string text = m_window->Text(kMaxReadBytes);
  m_popupText = text.empty() ? " " : text.c_str();
  DestroyWindow();
  // The edit is already gone here, so a listener may open the box again from its handler. The hold
  // keeps the box alive should the listener drop the last other reference.
  if (notify && m_popupListener != nullptr) {
    // An event of its own: the listener may start other controls' events meanwhile.
    VFoundation::VObjectRef<CtrlPopupBox> hold(this);
    auto* event = new CtrlEvent(CtrlEvent::kValueChanged, 0, 0, 0, 0, this);
    m_popupListener->OnCtrlEvent(event);
    event->Release();
  }
}

bool CtrlPopupBox::OnLineEditKey(int32_t key) {
  // False leaves the key to the edit. After Confirm the edit no longer exists, so nothing below
  // may use it.
  if (key != platform::gui::kKeyReturn) return false;
  Confirm();
  VApplication::VMouseCursor::ShowPointer();
  return true;
}

void CtrlPopupBox::OnLineEditPressOutside() { OnLineEditFocusLost(); }

// May arrive after the edit has closed; Close then finds no window and the stored text is
// unchanged.
void CtrlPopupBox::OnLineEditFocusLost() {
  Close(false, false);
  VApplication::VMouseCursor::ShowPointer();
}

}  // namespace VCtrl
