/*
 * Implements a momentary or latching button and the style that supplies its images, colours,
 * cursor and options. A press captures the mouse and changes m_state; while a momentary button is
 * held, OnMouseMove switches the state as the pointer leaves and returns, and the release drops
 * the capture. Whether kValueChanged goes out on press or on release depends on kOptMomentary and
 * kOptSendOnMouseDown. Draw chooses an image by m_state, or plain colours without one, then adds
 * text and children.
 */
#include "gui/toolkit/ctrl_button.h"

#include <algorithm>

#include "foundation/core/xml_file.h"
#include "foundation/media/image.h"
#include "gui/toolkit/font.h"
#include "gui/toolkit/graphics_context.h"
#include "gui/toolkit/mouse_cursor.h"

namespace VCtrl {

using VFoundation::ConstantColour;
using VFoundation::VColour;
using VFoundation::VConstantColour;

namespace {

// Both colours serve the field defaults, the constructor and drawing without a style. The first
// two have to agree, or a new style would differ from its declared defaults.
constexpr VConstantColour kBlack{&ConstantColour<0, 0, 0>};
constexpr VConstantColour kWhite{&ConstantColour<255, 255, 255>};

}  // namespace

// --- CtrlButtonStyle ---

VIMPLEMENT_CLASS_INIT(CtrlButtonStyle, CtrlStyle, &CtrlButtonStyle::InitializeClass,
                      &CtrlButtonStyle::FinalizeClass)

std::span<CtrlStyle::StyleField> CtrlButtonStyle::Fields() {
  // Properties list the up image first, then the rest in table order.
  static StyleField fields[] = {
      OptionField("optMomentary", kOptMomentary, true),
      OptionField("optNoGraphics", kOptNoGraphics, false),
      OptionField("optNoDrawDisabled", kOptNoDrawDisabled, false),
      OptionField("optTransparent", kOptTransparent, false),
      OptionField("optSendOnMouseDown", kOptSendOnMouseDown, false),
      OptionField("optDrawText", kOptDrawText, false),
      OptionField("optTextLeftJustify", kOptTextLeftJustify, false),
      OptionField("optSmartTile", kOptSmartTile, false),
      ImageField<&CtrlButtonStyle::m_down>("imDown").Rank(1),
      ImageField<&CtrlButtonStyle::m_up>("imUp"),
      ImageField<&CtrlButtonStyle::m_over>("imMouseOver").Rank(1),
      ColourField<&CtrlButtonStyle::m_border>("colBorder", kBlack).Rank(1),
      ColourField<&CtrlButtonStyle::m_fillOn>("colFillOn", kBlack).Rank(1),
      ColourField<&CtrlButtonStyle::m_fillOff>("colFillOff", kWhite).Rank(1),
      ColourField<&CtrlButtonStyle::m_textOn>("colTextOn", kWhite).Rank(1),
      ColourField<&CtrlButtonStyle::m_textOff>("colTextOff", kBlack).Rank(1),
      IntField<&CtrlButtonStyle::m_textOffset>("textOffset", 0)
          .InXML(FieldForm::kAttributeUnlessDefault)
          .Rank(1),
  };
  // One static array backs the span, so it outlives the call, and FinalizeClass unregisters the
  // same entries that InitializeClass registered.
  return fields;
}

void CtrlButtonStyle::InitializeClass() { RegisterFields(GetClass(), Fields()); }

void CtrlButtonStyle::FinalizeClass() { UnregisterFields(Fields()); }

CtrlButtonStyle::CtrlButtonStyle(VFoundation::VImage* up, VFoundation::VImage* down,
                                 VFoundation::VImage* over, VApplication::VMouseCursor* cursor,
                                 uint32_t options, VFoundation::VClass* cls)
    : CtrlStyle(cls ? cls : GetClass(), options),
      m_border(kBlack),
      m_fillOn(kBlack),
      m_fillOff(kWhite),
      m_textOn(kWhite),
      m_textOff(kBlack),
      m_textOffset(0),
      m_up(up),
      m_down(down),
      m_over(over),
      m_cursor(cursor) {
  // The destructor gives this reference back, so the style holds the cursor for its whole life.
  if (m_cursor) m_cursor->Retain();
}

CtrlButtonStyle::~CtrlButtonStyle() {
  if (m_cursor) m_cursor->Release();
}

// Replaces all three, so a null clears its slot. Nothing here informs the controls using the
// style; a CtrlAnimatedButton counts its frames in ApplyStyle.
void CtrlButtonStyle::SetImages(VFoundation::VImage* up, VFoundation::VImage* down,
                                VFoundation::VImage* over) {
  m_up = up;
  m_down = down;
  m_over = over;
}

// --- CtrlButton ---

VIMPLEMENT_CLASS(CtrlButton, Ctrl)

CtrlButton::CtrlButton(CtrlStyle* style, VFoundation::VClass* cls)
    : Ctrl(cls ? cls : GetClass(), style), m_state(false), m_pressModifiers(0) {}

CtrlButtonStyle* CtrlButton::ButtonStyle() const {
  // The class check makes the cast valid. Callers treat a style of another kind like a missing
  // one.
  if (m_style == nullptr || !m_style->IsKindOfClass(CtrlButtonStyle::GetClass())) return nullptr;
  return static_cast<CtrlButtonStyle*>(m_style);
}

void CtrlButton::SetState(bool on, bool keepCapture) {
  if (on == m_state) return;
  m_state = on;
  Invalidate();
  // Turning off also ends a press in progress, unless the caller, as OnMouseMove does, asks to
  // keep the capture.
  if (!on && IsCaptured() && !keepCapture) SetCaptureCtrl(nullptr);
}

void CtrlButton::SetValueBool(bool value) {
  if (value == m_state) return;
  // SetState is virtual, so on a CtrlAnimatedButton this starts the walk to the other end of the
  // strip.
  SetState(value, false);
  Invalidate();
}

// Exactly 0.5 counts as off.
void CtrlButton::SetValueFloat(float value) { SetState(value > 0.5f, false); }

bool CtrlButton::Create(int32_t id, const SRect& rect, Ctrl* parent, ICtrlListener* listener) {
  m_pressModifiers = 0;
  SRect sized = rect;
  // A 0 by 0 rectangle becomes 32 by 32, while 40 by 0 is kept as given.
  if (m_style != nullptr && std::max(rect.width, rect.height) == 0) {
    sized.width = 32;
    sized.height = 32;
  }
  return Ctrl::Create(id, sized, parent, listener);
}

bool CtrlButton::HitTest(const SPoint& point) {
  // The style's hit function replaces the normal test, so it also decides in OnMouseMove whether a
  // held button looks pressed.
  if (m_style != nullptr && m_style->GetHitFunction() != nullptr) {
    return m_style->GetHitFunction()(this, point);
  }
  return Ctrl::HitTest(point);
}

bool CtrlButton::SerializeAsXML(VFoundation::VXMLFile* file, bool withChildren, bool keepName) {
  const bool reading = Ctrl::SerializeAsXML(file, withChildren, keepName);
  if (file != nullptr) file->SerializeString(sm_keyText->CString(), &m_text, "");
  return reading;
}

bool CtrlButton::OnMouseDown(const SPoint& point, uint32_t modifiers) {
  m_pressModifiers = modifiers;
  CtrlButtonStyle* style = ButtonStyle();
  if (style == nullptr) {
    SetCaptureCtrl(this);
    m_state = !m_state;
    Invalidate();
    return true;
  }
  if (style->GetHitFunction() != nullptr && !style->GetHitFunction()(this, point)) return false;
  SetCaptureCtrl(this);
  const bool momentary = style->HasOption(CtrlButtonStyle::kOptMomentary);
  // Written directly, not through SetState, so a latched button being switched off keeps the
  // capture that OnMouseUp checks for.
  m_state = momentary ? true : !m_state;
  Invalidate();
  if (!momentary || style->HasOption(CtrlButtonStyle::kOptSendOnMouseDown)) {
    SendPointEvent(CtrlEvent::kValueChanged, point, modifiers);
  }
  SendPointEvent(CtrlEvent::kMouseDown, point, modifiers);
  return true;
}

bool CtrlButton::OnDoubleClick(const SPoint& point, uint32_t modifiers) {
  // The second press of a quick pair counts as a full press, so it flips a latching button again.
  // The virtual call reaches a derived OnMouseDown.
  return OnMouseDown(point, modifiers);
}

bool CtrlButton::OnMouseUp(const SPoint& point, uint32_t modifiers) {
  // Without the capture, the press did not start here or has already been ended, so the release
  // changes nothing.
  if (!IsCaptured()) return true;
  SetCaptureCtrl(nullptr);
  // Points are relative to the control and both edges count: with a width of 100, x from 0 to 100
  // is inside.
  const bool inside = point.x >= 0 && point.x <= m_width && point.y >= 0 && point.y <= m_height;
  CtrlButtonStyle* style = ButtonStyle();
  if (style == nullptr) {
    m_state = false;
    Invalidate();
    if (inside) SendPointEvent(CtrlEvent::kValueChanged, point, modifiers);
    return true;
  }
  const bool momentary = style->HasOption(CtrlButtonStyle::kOptMomentary);
  const bool sendOnDown = style->HasOption(CtrlButtonStyle::kOptSendOnMouseDown);
  if (momentary) m_state = false;
  if (momentary || !sendOnDown) Invalidate();
  // Releasing outside cancels a momentary press: the state goes off but no kValueChanged is sent.
  // A latching button, or one with kOptSendOnMouseDown, has already reported on the press.
  if (inside && momentary && !sendOnDown)
    SendPointEvent(CtrlEvent::kValueChanged, point, modifiers);
  return true;
}

bool CtrlButton::OnRightMouseDown(const SPoint& point, uint32_t modifiers) {
  if (m_listener == nullptr) return false;
  SendPointEvent(CtrlEvent::kRightMouseDown, point, modifiers);
  return true;
}

bool CtrlButton::OnMouseMove(const SPoint& point, uint32_t) {
  CtrlButtonStyle* style = ButtonStyle();
  if (style != nullptr && style->GetCursor() != nullptr) {
    VApplication::VMouseCursor::Set(style->GetCursor());
  }
  if (IsCaptured() && (style == nullptr || style->HasOption(CtrlButtonStyle::kOptMomentary))) {
    const bool over = HitTest(point);
    if (over && !m_state) SetState(true, true);
    // Keeping the capture lets the button go on again when the pointer returns; releasing it here
    // would end the tracking.
    if (!over && m_state) SetState(false, true);
  }
  return true;
}

void CtrlButton::Draw(IGraphicsContext* context) {
  CtrlButtonStyle* style = ButtonStyle();
  if (!IsEnabled() && style != nullptr && style->HasOption(CtrlButtonStyle::kOptNoDrawDisabled)) {
    return;
  }
  VApplication::VFont* font = style != nullptr ? style->GetFont() : nullptr;
  context->SetFont(font != nullptr ? font : VApplication::VFont::GetDefaultFont());
  VFoundation::VImage* image = nullptr;
  SPoint offset;
  if (style != nullptr) {
    // A missing down image is not replaced by the up image: the button has no image while it is
    // on.
    if (m_state) {
      image = style->GetDownImage();
      offset = m_downOffset;
    } else if (IsHighlighted() && style->GetOverImage() != nullptr) {
      image = style->GetOverImage();
      offset = m_overOffset;
    } else {
      image = style->GetUpImage();
      offset = m_upOffset;
    }
    // An image without area counts as missing. With kOptNoGraphics the method then returns,
    // leaving text and children undrawn as well.
    if (image != nullptr && (image->GetWidth() <= 0 || image->GetHeight() <= 0)) image = nullptr;
    if (image == nullptr && style->HasOption(CtrlButtonStyle::kOptNoGraphics)) return;
  }
  if (image == nullptr) {
    if (style == nullptr || !style->HasOption(CtrlStyle::kOptNoDefaultDrawing)) {
      const VColour& border = style ? style->m_border : kBlack;
      const VColour& fill =
          m_state ? (style ? style->m_fillOn : kBlack) : (style ? style->m_fillOff : kWhite);
      context->FrameRect(0, 0, m_width, m_height, border, 0);
      // The fill stays 2 units inside each edge, clear of the frame: a 100 by 30 button is filled
      // at 96 by 26.
      context->FillRect(2, 2, m_width - 4, m_height - 4, fill);
    }
  } else if (style->HasOption(CtrlButtonStyle::kOptSmartTile)) {
    context->DrawImageFrame(image, m_state ? style->m_fillOn : style->m_fillOff,
                            SRect(0, 0, m_width, m_height), CtrlButtonStyle::kFrameBorder);
  } else {
    // The image is cropped, not scaled. One 64 wide with an offset of 10 has 54 columns left, so a
    // control 100 wide draws 54. An offset past the image gives zero or less, and nothing is
    // drawn.
    const int32_t width = std::min(m_width, image->GetWidth() - offset.x);
    const int32_t height = std::min(m_height, image->GetHeight() - offset.y);
    if (width > 0 && height > 0) {
      context->DrawImage(image, 0, 0, width, height, offset.x, offset.y, width, height);
    }
  }
  // Without a style, text is drawn whenever there is some; with a style it needs kOptDrawText.
  if (!m_text.IsEmpty() && (style == nullptr || style->HasOption(CtrlButtonStyle::kOptDrawText))) {
    const VColour& colour =
        m_state ? (style ? style->m_textOn : kWhite) : (style ? style->m_textOff : kBlack);
    if (style != nullptr && style->HasOption(CtrlButtonStyle::kOptTextLeftJustify)) {
      context->DrawText(style->m_textOffset, 0, m_text.CString(), colour,
                        SRect(0, 0, m_width, m_height));
    } else {
      context->DrawTextCentred(0, 0, m_width, m_height, m_text.CString(), colour);
    }
  }
  DrawChildren(context, 0, kMaxZOrder);
}

}  // namespace VCtrl
