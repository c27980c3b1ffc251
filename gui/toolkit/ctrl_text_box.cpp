/*
 * Draws a one-line text box and runs the in-place edit that can open over it. A press or double
 * click on an enabled, editable box reaches StartEdit, which hands the process's one shared popup
 * edit to that box. The popup's key, press and focus-loss handlers pass the typed text to the
 * owner's SetText and report the outcome to its listener. Popup state is static, so one edit is
 * open at a time and opening another closes the first. Because a listener may end the edit or drop
 * its box during a report, each handler runs through Handle, which puts off deleting the popup
 * until the outermost handler returns.
 */
#include "gui/toolkit/ctrl_text_box.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "foundation/media/image.h"
#include "foundation/text/number_text.h"
#include "gui/toolkit/ctrl_root.h"
#include "gui/toolkit/font.h"
#include "gui/toolkit/graphics_context.h"
#include "gui/toolkit/mouse_cursor.h"
#include "platform/gui/text.h"
#include "platform/gui/window_port.h"

namespace VCtrl {

using VFoundation::ConstantColour;
using VFoundation::VColour;
using VFoundation::VConstantColour;
using VFoundation::VString;

namespace {

// Both colours are constant-initialised, so the field table and the drawing code can use them
// however early in start-up a class registers.
constexpr VConstantColour kBlack{&ConstantColour<0, 0, 0>};
constexpr VConstantColour kWhite{&ConstantColour<255, 255, 255>};

}  // namespace

// --- CtrlTextBoxStyle ---

VIMPLEMENT_CLASS_INIT(CtrlTextBoxStyle, CtrlStyle, &CtrlTextBoxStyle::InitializeClass,
                      &CtrlTextBoxStyle::FinalizeClass)

std::span<CtrlStyle::StyleField> CtrlTextBoxStyle::Fields() {
  // The skin file holds the options, the image and the colours in this order; properties
  // list the text, the selected text, the background and the border colours, then the image.
  // optSendValueWhenFocusLost has a name but no attribute.
  static StyleField fields[] = {
      OptionField("optEditable", kOptEditable, false),
      OptionField("centeredText", kOptCentredText, false),
      OptionField("dragable", kOptDragable, false),
      OptionField("optNoBackground", kOptNoBackground, false),
      OptionField("optGreyOutDisabled", kOptGreyOutDisabled, false),
      OptionField("optSingleClickEdit", kOptSingleClickEdit, false),
      OptionField("optNoDragSendValue", kOptNoDragSendValue, false),
      OptionField("optSmartTile", kOptSmartTile, false),
      OptionField("optSendValueWhenFocusLost", kOptSendValueWhenFocusLost, false)
          .InXML(FieldForm::kNone),
      ImageField<&CtrlTextBoxStyle::m_backgroundImage>("imBackground").Rank(4),
      ColourField<&CtrlTextBoxStyle::m_background>("colBackground", kWhite).Rank(2),
      ColourField<&CtrlTextBoxStyle::m_border>("colBorder", kBlack).Rank(3),
      ColourField<&CtrlTextBoxStyle::m_text>("colText", kBlack),
      ColourField<&CtrlTextBoxStyle::m_selectedText>("colTextSelected", kBlack).Rank(1),
  };
  // The array is static: it is built on the first call and stays at one address, so
  // InitializeClass and FinalizeClass register and unregister the same entries.
  return fields;
}

void CtrlTextBoxStyle::InitializeClass() { RegisterFields(GetClass(), Fields()); }

void CtrlTextBoxStyle::FinalizeClass() { UnregisterFields(Fields()); }

// A derived style passes its own class record in cls; null means this class. The colours are
// copied into the style.
CtrlTextBoxStyle::CtrlTextBoxStyle(const VColour& text, const VColour& selectedText,
                                   const VColour& background, const VColour& border,
                                   VFoundation::VImage* backgroundImage, VApplication::VFont* font,
                                   VApplication::VMouseCursor* cursor, uint32_t options,
                                   VFoundation::VClass* cls)
    : CtrlStyle(cls ? cls : GetClass(), options),
      m_text(text),
      m_selectedText(selectedText),
      m_background(background),
      m_border(border),
      m_backgroundImage(backgroundImage),
      m_cursor(cursor) {
  SetFont(font);
  // m_cursor is a plain pointer, so it needs this Retain and the matching Release in the
  // destructor; the image sits in a VObjectRef and needs neither.
  if (m_cursor) m_cursor->Retain();
}

CtrlTextBoxStyle::~CtrlTextBoxStyle() {
  if (m_cursor) m_cursor->Release();
}

void CtrlTextBoxStyle::SetBackgroundImage(VFoundation::VImage* image) { m_backgroundImage = image; }

// --- CtrlTextBox ---

VIMPLEMENT_CLASS_INIT(CtrlTextBox, Ctrl, nullptr, &CtrlTextBox::FinalizeClass)

CtrlTextBox::CtrlTextBox(CtrlStyle* style, VFoundation::VClass* cls)
    : Ctrl(cls ? cls : GetClass(), style), m_selected(false), m_editing(false) {
  // Placeholder text, shown until the first SetText that brings something else.
  m_text = "nil";
}

// The popup keeps a plain pointer to its owner. Ending the edit here keeps that pointer from
// outliving the box.
CtrlTextBox::~CtrlTextBox() { EndEdit(); }

void CtrlTextBox::FinalizeClass() { CtrlPopupEditBox::ReleaseShared(); }

// The class check guards the cast: a box may carry a style of another class, and callers then get
// null and fall back to the default look.
CtrlTextBoxStyle* CtrlTextBox::TextStyle() const {
  if (m_style == nullptr || !m_style->IsKindOfClass(CtrlTextBoxStyle::GetClass())) return nullptr;
  return static_cast<CtrlTextBoxStyle*>(m_style);
}

// Asks whatever style is attached, not just a CtrlTextBoxStyle, so the bit is tested even where
// TextStyle answers null. Without a style every option counts as off.
bool CtrlTextBox::HasStyleOption(uint32_t option) const {
  return m_style != nullptr && m_style->HasOption(option);
}

// Hook for derived boxes to refuse a text. SetText and SetTextSelected pass their argument on
// unchanged, so an override has to cope with null.
bool CtrlTextBox::AcceptsText(const char*) { return true; }

// Null is stored as the empty text. An equal text still answers true but causes no repaint, so
// setting the same text repeatedly is cheap.
bool CtrlTextBox::SetText(const char* text) {
  if (!AcceptsText(text)) return false;
  if (!m_text.IsEqualToCString(text ? text : "")) {
    m_text = text ? text : "";
    Invalidate();
  }
  return true;
}

bool CtrlTextBox::SetTextSelected(const char* text) {
  if (!AcceptsText(text)) return false;
  // The selected mark is set only when the text differs; the same text again leaves m_selected as
  // it was.
  if (!m_text.IsEqualToCString(text ? text : "")) {
    m_text = text ? text : "";
    m_selected = true;
  }
  return true;
}

void CtrlTextBox::ClearSelection() {
  if (!m_selected) return;
  m_selected = false;
  Invalidate();
}

void CtrlTextBox::SetTextFromInt(int32_t value) {
  char buffer[24];
  // The longest case, -2147483648, has 11 characters, which stays below the limit of 16 and well
  // inside the buffer.
  VFoundation::VFormatInteger(value, buffer, 16, false, false);  // every int32 fits
  // SetText is virtual, so a derived box that parses its text gets these digits as input rather
  // than as finished display text.
  SetText(buffer);
}

bool CtrlTextBox::Create(int32_t id, const SRect& rect, Ctrl* parent, ICtrlListener* listener) {
  const bool created = Ctrl::Create(id, rect, parent, listener);
  // The margin keeps the text off the frame and drops to 0 only when both options rule the frame
  // out. For a box 100 wide, the text width is 96 without a style (2 off each side), 98 with an
  // ordinary style (left side only) and 100 with both options set.
  const int32_t margin = HasStyleOption(CtrlTextBoxStyle::kOptNoBackground) &&
                                 HasStyleOption(CtrlStyle::kOptNoDefaultDrawing)
                             ? 0
                             : 2;
  const int32_t width = m_style == nullptr ? m_width - 2 * margin : m_width - margin;
  // A box narrower than its margin gets a text width of 0, never a negative one.
  m_textRect = SRect(margin, 0, std::max(width, 0), m_height);
  return created;
}

void CtrlTextBox::SetEnabled(bool enabled) {
  if (enabled == IsEnabled()) return;
  // The edit has to close while the box is still enabled; an open popup would otherwise go on
  // feeding text into a disabled box.
  if (!enabled) EndEdit();
  Ctrl::SetEnabled(enabled);
  Invalidate();
}

bool CtrlTextBox::SetParent(Ctrl* parent) {
  EndEdit();
  return Ctrl::SetParent(parent);
}

// Answers false only when the box is disabled or has no listener and so did nothing with the
// press. A press that opens the edit is not reported as kMouseDown.
bool CtrlTextBox::OnMouseDown(const SPoint& point, uint32_t modifiers) {
  if (HasStyleOption(CtrlTextBoxStyle::kOptSingleClickEdit) &&
      HasStyleOption(CtrlTextBoxStyle::kOptEditable) && IsEnabled()) {
    StartEdit();
    return true;
  }
  if (IsEnabled() && m_listener != nullptr) {
    SendPointEvent(CtrlEvent::kMouseDown, point, modifiers);
    return true;
  }
  return false;
}

bool CtrlTextBox::OnMouseUp(const SPoint&, uint32_t) { return true; }

// An enabled, editable box opens its edit and the listener hears no double click; any other box, a
// disabled one included, reports it.
bool CtrlTextBox::OnDoubleClick(const SPoint& point, uint32_t modifiers) {
  if (HasStyleOption(CtrlTextBoxStyle::kOptEditable) && IsEnabled()) {
    StartEdit();
    return true;
  }
  SendPointEvent(CtrlEvent::kDoubleClick, point, modifiers);
  return true;
}

bool CtrlTextBox::OnMouseMove(const SPoint& point, uint32_t modifiers) {
  if (CtrlTextBoxStyle* style = TextStyle(); style != nullptr && style->GetCursor() != nullptr) {
    VApplication::VMouseCursor::Set(style->GetCursor());
  }
  return Ctrl::OnMouseMove(point, modifiers);
}

bool CtrlTextBox::OnDropFiles(const SPoint& point, uint32_t modifiers, VFoundation::VObject* data,
                              int32_t unused) {
  // The object's class is checked before the cast. SetText's answer is not looked at, so
  // kValueChanged goes out even when the dropped text equals the old one.
  if (data != nullptr && data->IsMemberOfClass(VString::GetClass())) {
    SetText(static_cast<VString*>(data)->CString());
    SendPointEvent(CtrlEvent::kValueChanged, point, modifiers);
    return true;
  }
  // The base class's answer is dropped: the box counts every drop as taken.
  Ctrl::OnDropFiles(point, modifiers, data, unused);
  return true;
}

// Picks one of three looks: a white box with a black frame when there is no text box style, the
// style's image, or its colours. An image replaces both fill and frame and is drawn even with
// kOptNoBackground, which only governs the coloured look.
void CtrlTextBox::DrawBackground(IGraphicsContext* context) {
  CtrlTextBoxStyle* style = TextStyle();
  if (style == nullptr) {
    context->FillRect(0, 0, m_width, m_height, kWhite);
    context->FrameRect(0, 0, m_width, m_height, kBlack, 0);
    return;
  }
  if (VFoundation::VImage* image = style->GetBackgroundImage()) {
    if (style->HasOption(CtrlTextBoxStyle::kOptSmartTile)) {
      context->DrawImageFrame(image, style->m_background, SRect(0, 0, m_width, m_height),
                              CtrlTextBoxStyle::kFrameBorder);
    } else {
      context->DrawImage(image, 0, 0);
    }
    return;
  }
  if (!style->HasOption(CtrlTextBoxStyle::kOptNoBackground) &&
      !style->HasOption(CtrlStyle::kOptNoDefaultDrawing)) {
    context->FillRect(0, 0, m_width, m_height, style->m_background);
    context->FrameRect(0, 0, m_width, m_height, style->m_border, 0);
  }
}

// Background first, then the text over it. The grey colour needs both kOptGreyOutDisabled and a
// disabled box; otherwise a styled box keeps its own text colour.
void CtrlTextBox::Draw(IGraphicsContext* context) {
  DrawBackground(context);
  CtrlTextBoxStyle* style = TextStyle();
  VApplication::VFont* font = style != nullptr ? style->GetFont() : nullptr;
  context->SetFont(font != nullptr ? font : VApplication::VFont::GetDefaultFont());
  const VColour& colour = style == nullptr ? kBlack
                          : style->HasOption(CtrlTextBoxStyle::kOptGreyOutDisabled) && !IsEnabled()
                              ? *VColour::GreyColour()
                              : style->m_text;
  VApplication::VFont* used = font != nullptr ? font : VApplication::VFont::GetDefaultFont();
  // measure may be null when there is no font. The width lambda dereferences it, so the test below
  // checks measure before calling width; without a measure, centred text is simply centred.
  const platform::gui::TextFont* measure = used != nullptr ? used->GetTextFont() : nullptr;
  const auto width = [measure](const std::string& text) {
    return measure->Measure(text.c_str()).width;
  };
  const char* text = m_text.CString();
  const bool centred = style != nullptr && style->HasOption(CtrlTextBoxStyle::kOptCentredText);
  if (centred && measure != nullptr && width(text) > m_textRect.width) {
    // A centred text wider than the box shows its start and an ellipsis where it is cut,
    // never a piece of its middle (as centring it would).
    std::string shown = text;
    const std::string ellipsis = "\u2026";
    // The ellipsis is measured together with the text, so the sum has to fit, not the text alone.
    // If nothing fits, the loop stops at the empty string and the ellipsis stands by itself.
    while (!shown.empty() && width(shown + ellipsis) > m_textRect.width) {
      shown.pop_back();
      // Back to the start of a character.
      while (!shown.empty() && (static_cast<unsigned char>(shown.back()) & 0xc0u) == 0x80u) {
        shown.pop_back();
      }
    }
    shown += ellipsis;
    context->DrawText(m_textRect.x, m_textRect.y, shown.c_str(), colour, m_textRect);
  } else if (centred) {
    context->DrawTextCentred(m_textRect, text, colour);
  } else {
    context->DrawText(m_textRect.x, m_textRect.y, m_text.CString(), colour, m_textRect);
  }
}

// Sets the shared state first and opens the window last. Without a root it stops early: the popup
// exists but has not been given this box as owner, so a later EndEdit only clears m_editing.
bool CtrlTextBox::StartEdit() {
  m_editing = true;
  std::fputs("StartEdit...\n", stderr);
  CtrlPopupEditBox::SetEntryPending(true);
  CtrlPopupEditBox* editBox = CtrlPopupEditBox::AcquireShared();
  editBox->SetSendValueWhenFocusLost(HasStyleOption(CtrlTextBoxStyle::kOptSendValueWhenFocusLost));
  ICtrlRoot* root = GetRoot();
  if (root == nullptr) return true;
  SRect rect = GetAbsoluteRect();
  if (rect.height < kMinEditHeight) {
    // Grows a low box to the minimum height around its middle. A box 11 high moves up by (11 - 15)
    // / 2 = -2, so the 14 high edit reaches 2 above the box and 1 below it.
    rect.y += (rect.height - 15) / 2;
    rect.height = kMinEditHeight;
  }
  // Saved before Create, because the new edit takes the focus. EndEdit and GiveFocusWindowBack
  // hand this window back to the root.
  CtrlPopupEditBox::SetSavedFocusWindow(root->GetPreviousFocusWindow());
  editBox->Create(rect, root->GetWindowHandle(), this);
  return true;
}

void CtrlTextBox::EndEdit() {
  m_editing = false;
  CtrlPopupEditBox* editBox = CtrlPopupEditBox::Shared();
  // The popup is shared, so a box that does not own it must leave it alone; it may be open over
  // another box.
  if (editBox == nullptr || editBox->GetOwner() != this) return;
  editBox->DestroyWindow(false);
  // editBox may be deleted by this call and must not be used after it. The saved focus window read
  // below is static and survives.
  CtrlPopupEditBox::ReleaseShared();
  VApplication::VMouseCursor::ShowPointer();
  if (ICtrlRoot* root = GetRoot()) {
    root->SetPreviousFocusWindow(CtrlPopupEditBox::GetSavedFocusWindow());
  }
  Invalidate();
}

// --- CtrlPopupEditBox ---

CtrlPopupEditBox* CtrlPopupEditBox::s_shared = nullptr;
// True from StartEdit until a key settles the edit. While it is true, a focus loss may still take
// the typed text, provided the option asks for that.
bool CtrlPopupEditBox::s_entryPending = false;
// The root's previous focus window as it was when the edit opened.
uintptr_t CtrlPopupEditBox::s_savedFocusWindow = 0;
// How many handlers are running. They nest: Enter closes the window, which runs the focus-loss
// handler inside the key handler, giving a depth of 2.
int32_t CtrlPopupEditBox::s_handlerDepth = 0;
// Set when ReleaseShared is called at a depth above 0; FinishHandler then carries out the
// deletion.
bool CtrlPopupEditBox::s_releaseLater = false;

CtrlPopupEditBox::CtrlPopupEditBox()
    : m_owner(nullptr), m_sendValueWhenFocusLost(false), m_destroying(false) {}

CtrlPopupEditBox::~CtrlPopupEditBox() { DestroyWindow(false); }

CtrlPopupEditBox* CtrlPopupEditBox::AcquireShared() {
  // Cancels a deletion still waiting. A listener that starts a new edit from inside a handler
  // would otherwise lose the popup as soon as that handler returned.
  s_releaseLater = false;
  if (s_shared == nullptr) s_shared = new CtrlPopupEditBox();
  return s_shared;
}

void CtrlPopupEditBox::ReleaseShared() {
  if (s_shared == nullptr) return;
  if (s_handlerDepth > 0) {
    // Inside one of the box's own handlers: the window goes now, the box when it returns.
    s_shared->DestroyWindow(false);
    // With no owner, the rest of the running handler does nothing: TakeText, Report and
    // GiveFocusWindowBack all return at once.
    s_shared->m_owner = nullptr;
    s_releaseLater = true;
    return;
  }
  delete s_shared;
  s_shared = nullptr;
}

// Static, since it may delete the popup whose handler has just run. Only the outermost handler
// gets past the first line, with the depth back at 0, so ReleaseShared now really deletes.
void CtrlPopupEditBox::FinishHandler() {
  if (--s_handlerDepth > 0 || !s_releaseLater) return;
  s_releaseLater = false;
  ReleaseShared();
}

bool CtrlPopupEditBox::Create(const SRect& rect, uintptr_t parentWindow, CtrlTextBox* owner) {
  m_rect = rect;
  platform::gui::LineEditSpec spec;
  spec.x = rect.x;
  spec.y = rect.y;
  spec.width = rect.width;
  spec.height = rect.height;
  spec.centred = owner != nullptr && owner->HasStyleOption(CtrlTextBoxStyle::kOptCentredText);
  spec.capturePresses = true;
  spec.limit = CtrlTextBox::kEditLimit;
  spec.cellHeight = VApplication::VFont::kDefaultSize;
  spec.face = VApplication::VFont::GetDefaultFont()->GetFace().CString();
  // Must come before m_owner changes: the focus-loss report of a window still open belongs to the
  // box that opened it.
  DestroyWindow(true);
  m_window = platform::gui::CreateLineEdit(parentWindow, spec, this);
  if (m_window == nullptr) return false;
  m_owner = owner;
  // Uses GetValueString, not GetText, so a box whose shown text is formatted can offer its
  // underlying value for editing.
  m_window->SetText(owner != nullptr ? owner->GetValueString() : "");
  m_window->SelectAll();
  return true;
}

void CtrlPopupEditBox::DestroyWindow(bool focusLoss) {
  // The m_destroying guard stops recursion: the focus-loss handler called below itself ends with
  // DestroyWindow(false), which has to return here. When the platform reports the focus loss
  // directly, the guard is off and that same call closes the window.
  if (m_window == nullptr || m_destroying) return;
  m_destroying = true;
  // The edit holds the keyboard focus while it is open: its going is a focus loss.
  if (focusLoss) OnLineEditFocusLost();
  m_window.reset();
  m_destroying = false;
  VApplication::VMouseCursor::Set(VApplication::VMouseCursor::GetStandardCursor(0));
}

void CtrlPopupEditBox::Report(int32_t type) {
  if (m_owner == nullptr) return;
  // Without an event there is nothing to deliver, and m_listener is not touched.
  if (CtrlEvent* event = m_owner->SendEvent(type, 0)) {
    event->SetPoint(SPoint(0, 0));
    m_owner->m_listener->OnCtrlEvent(event);
  }
}

void CtrlPopupEditBox::TakeText() {
  if (m_owner == nullptr || m_window == nullptr) return;
  // Everything the edit took: it holds at most kEditLimit characters of up to four bytes.
  const std::string text = m_window->Text(CtrlTextBox::kEditLimit * 4);
  m_owner->SetText(text.c_str());
  Report(CtrlEvent::kValueChanged);
}

void CtrlPopupEditBox::GiveFocusWindowBack() {
  if (m_owner == nullptr) return;
  if (ICtrlRoot* root = m_owner->GetRoot()) root->SetPreviousFocusWindow(s_savedFocusWindow);
}

template <class Body>
void CtrlPopupEditBox::Handle(Body body) {
  ++s_handlerDepth;
  {
    // The listener may drop the box it hears from: it stays until the handler is done.
    VFoundation::VObjectRef<CtrlTextBox> hold(m_owner);
    body();
  }
  FinishHandler();  // may delete this box
}

bool CtrlPopupEditBox::OnLineEditKey(int32_t key) {
  if (key == platform::gui::kKeyEscape) {
    Handle([this] {
      // Cleared before the window closes, so that the focus-loss rule run by DestroyWindow(true)
      // cannot take the cancelled text.
      s_entryPending = false;
      GiveFocusWindowBack();
      Report(CtrlEvent::kEndedWithoutValue);
      DestroyWindow(true);
    });
    return true;
  }
  if (key == platform::gui::kKeyReturn || key == platform::gui::kKeyTab) {
    Handle([this] {
      // The text is read while the window still exists. Clearing the pending flag next keeps the
      // focus loss from taking it a second time, so the listener hears kValueChanged and then
      // kEndedWithoutValue.
      TakeText();
      s_entryPending = false;
      DestroyWindow(true);
      GiveFocusWindowBack();
    });
    return true;
  }
  return false;
}

void CtrlPopupEditBox::OnLineEditPressOutside() {
  Handle([this] {
    // Leaves the decision to the focus-loss rule. With the option on, DestroyWindow(true) takes
    // the text and reports kValueChanged before the kEndedWithoutValue below; with it off, the
    // typed text is dropped.
    s_entryPending = m_sendValueWhenFocusLost;
    DestroyWindow(true);
    GiveFocusWindowBack();
    Report(CtrlEvent::kEndedWithoutValue);
  });
}

void CtrlPopupEditBox::OnLineEditFocusLost() {
  Handle([this] {
    if (s_entryPending && m_sendValueWhenFocusLost) {
      TakeText();
    } else {
      Report(CtrlEvent::kEndedWithoutValue);
    }
    DestroyWindow(false);
  });
}

}  // namespace VCtrl
