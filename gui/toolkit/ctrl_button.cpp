#include "gui/toolkit/ctrl_button.h"

#include <algorithm>

#include "foundation/containers/dictionary.h"
#include "foundation/core/xml_file.h"
#include "foundation/media/image.h"
#include "gui/toolkit/font.h"
#include "gui/toolkit/graphics_context.h"
#include "gui/toolkit/mouse_cursor.h"

namespace VCtrl {

using VFoundation::ConstantColour;
using VFoundation::VColour;
using VFoundation::VConstantColour;
using VFoundation::VDictionary;
using VFoundation::VString;

namespace {

VString* g_keyMomentary = nullptr;
VString* g_keySendOnMouseDown = nullptr;
VString* g_keyTransparent = nullptr;
VString* g_keyNoGraphics = nullptr;
VString* g_keyNoDrawDisabled = nullptr;
VString* g_keyDrawText = nullptr;
VString* g_keyTextLeftJustify = nullptr;
VString* g_keySmartTile = nullptr;
VString* g_keyDown = nullptr;
VString* g_keyUp = nullptr;
VString* g_keyOver = nullptr;
VString* g_keyBorder = nullptr;
VString* g_keyFillOn = nullptr;
VString* g_keyFillOff = nullptr;
VString* g_keyTextOn = nullptr;
VString* g_keyTextOff = nullptr;
VString* g_keyTextOffset = nullptr;

VString** const kKeys[] = {
    &g_keyMomentary,
    &g_keySendOnMouseDown,
    &g_keyTransparent,
    &g_keyNoGraphics,
    &g_keyNoDrawDisabled,
    &g_keyDrawText,
    &g_keyTextLeftJustify,
    &g_keySmartTile,
    &g_keyDown,
    &g_keyUp,
    &g_keyOver,
    &g_keyBorder,
    &g_keyFillOn,
    &g_keyFillOff,
    &g_keyTextOn,
    &g_keyTextOff,
    &g_keyTextOffset,
};
const char* const kKeyTexts[] = {
    "optMomentary", "optSendOnMouseDown", "optTransparent", "optNoGraphics", "optNoDrawDisabled",
    "optDrawText",  "optTextLeftJustify", "optSmartTile",   "imDown",        "imUp",
    "imMouseOver",  "colBorder",          "colFillOn",      "colFillOff",    "colTextOn",
    "colTextOff",   "textOffset",
};

constexpr VConstantColour kBlack{&ConstantColour<0, 0, 0>};
constexpr VConstantColour kWhite{&ConstantColour<255, 255, 255>};

// An image whose name loads is taken; an empty name clears the slot (the dictionary form).
void GetImage(VDictionary* properties, VFoundation::VImage** image, const VString* key) {
  CtrlStyle::GetObject(properties, image, key);
}

}  // namespace

// --- CtrlButtonStyle ---

VIMPLEMENT_CLASS_INIT(CtrlButtonStyle, CtrlStyle, &CtrlButtonStyle::InitializeClass,
                      &CtrlButtonStyle::FinalizeClass)

void CtrlButtonStyle::InitializeClass() {
  for (size_t i = 0; i < std::size(kKeys); ++i) InternKey(kKeys[i], kKeyTexts[i]);
}

void CtrlButtonStyle::FinalizeClass() {
  for (VString** key : kKeys) FreeKey(key);
}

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
      m_up(nullptr),
      m_down(nullptr),
      m_over(nullptr),
      m_cursor(cursor) {
  SetImages(up, down, over);
  if (m_cursor) m_cursor->Retain();
}

CtrlButtonStyle::~CtrlButtonStyle() {
  SetImages(nullptr, nullptr, nullptr);
  if (m_cursor) m_cursor->Release();
}

void CtrlButtonStyle::SetImages(VFoundation::VImage* up, VFoundation::VImage* down,
                                VFoundation::VImage* over) {
  AssignImage(&m_up, up);
  AssignImage(&m_down, down);
  AssignImage(&m_over, over);
}

bool CtrlButtonStyle::SerializeAsXML(VFoundation::VXMLFile* file) {
  const bool reading = CtrlStyle::SerializeAsXML(file);
  file->SerializeFlag(g_keyMomentary->CString(), &m_options, kOptMomentary, true);
  file->SerializeFlag(g_keyNoGraphics->CString(), &m_options, kOptNoGraphics, false);
  file->SerializeFlag(g_keyNoDrawDisabled->CString(), &m_options, kOptNoDrawDisabled, false);
  file->SerializeFlag(g_keyTransparent->CString(), &m_options, kOptTransparent, false);
  file->SerializeFlag(g_keySendOnMouseDown->CString(), &m_options, kOptSendOnMouseDown, false);
  file->SerializeFlag(g_keyDrawText->CString(), &m_options, kOptDrawText, false);
  file->SerializeFlag(g_keyTextLeftJustify->CString(), &m_options, kOptTextLeftJustify, false);
  file->SerializeFlag(g_keySmartTile->CString(), &m_options, kOptSmartTile, false);
  SerializeImageAttribute(file, g_keyDown, &m_down);
  SerializeImageAttribute(file, g_keyUp, &m_up);
  SerializeImageAttribute(file, g_keyOver, &m_over);
  SerializeColourAttribute(file, g_keyBorder, &m_border, kBlack);
  SerializeColourAttribute(file, g_keyFillOn, &m_fillOn, kBlack);
  SerializeColourAttribute(file, g_keyFillOff, &m_fillOff, kWhite);
  SerializeColourAttribute(file, g_keyTextOn, &m_textOn, kWhite);
  SerializeColourAttribute(file, g_keyTextOff, &m_textOff, kBlack);
  if (reading || m_textOffset != 0) SerializeIntAttribute(file, g_keyTextOffset, &m_textOffset, 0);
  return reading;
}

const VString& CtrlButtonStyle::GetOptionName(uint32_t bit) {
  switch (bit) {
    case kOptMomentary:
      return *g_keyMomentary;
    case kOptSendOnMouseDown:
      return *g_keySendOnMouseDown;
    case kOptTransparent:
      return *g_keyTransparent;
    case kOptNoGraphics:
      return *g_keyNoGraphics;
    case kOptNoDrawDisabled:
      return *g_keyNoDrawDisabled;
    case kOptDrawText:
      return *g_keyDrawText;
    case kOptTextLeftJustify:
      return *g_keyTextLeftJustify;
    case kOptSmartTile:
      return *g_keySmartTile;
    default:
      return CtrlStyle::GetOptionName(bit);
  }
}

VDictionary* CtrlButtonStyle::GetProperties() {
  VDictionary* properties = CtrlStyle::GetProperties();
  PutObject(properties, m_up, g_keyUp);
  PutObject(properties, m_down, g_keyDown);
  PutObject(properties, m_over, g_keyOver);
  PutColour(properties, m_border, g_keyBorder);
  PutColour(properties, m_fillOn, g_keyFillOn);
  PutColour(properties, m_fillOff, g_keyFillOff);
  PutColour(properties, m_textOn, g_keyTextOn);
  PutColour(properties, m_textOff, g_keyTextOff);
  PutInt(properties, m_textOffset, g_keyTextOffset);
  return properties;
}

void CtrlButtonStyle::SetProperties(VDictionary* properties) {
  if (properties == nullptr) return;
  CtrlStyle::SetProperties(properties);
  GetImage(properties, &m_up, g_keyUp);
  GetImage(properties, &m_down, g_keyDown);
  GetImage(properties, &m_over, g_keyOver);
  GetColour(properties, &m_border, g_keyBorder, kBlack);
  GetColour(properties, &m_fillOn, g_keyFillOn, kBlack);
  GetColour(properties, &m_fillOff, g_keyFillOff, kWhite);
  GetColour(properties, &m_textOn, g_keyTextOn, kWhite);
  GetColour(properties, &m_textOff, g_keyTextOff, kBlack);
  GetInt(properties, &m_textOffset, g_keyTextOffset, 0);
}

// --- CtrlButton ---

VIMPLEMENT_CLASS(CtrlButton, Ctrl)

CtrlButton::CtrlButton(CtrlStyle* style, VFoundation::VClass* cls)
    : Ctrl(cls ? cls : GetClass(), style), m_state(false), m_pressModifiers(0) {}

CtrlButtonStyle* CtrlButton::ButtonStyle() const {
  if (m_style == nullptr || !m_style->IsKindOfClass(CtrlButtonStyle::GetClass())) return nullptr;
  return static_cast<CtrlButtonStyle*>(m_style);
}

void CtrlButton::SetState(bool on, bool keepCapture) {
  if (on == m_state) return;
  m_state = on;
  Invalidate();
  if (!on && IsCaptured() && !keepCapture) SetCaptureCtrl(nullptr);
}

void CtrlButton::SetValueBool(bool value) {
  if (value == m_state) return;
  SetState(value, false);
  Invalidate();
}

void CtrlButton::SetValueFloat(float value) { SetState(value > 0.5f, false); }

bool CtrlButton::Create(int32_t id, const SRect& rect, Ctrl* parent, ICtrlListener* listener) {
  m_pressModifiers = 0;
  SRect sized = rect;
  if (m_style != nullptr && std::max(rect.width, rect.height) == 0) {
    sized.width = 32;
    sized.height = 32;
  }
  return Ctrl::Create(id, sized, parent, listener);
}

bool CtrlButton::HitTest(const SPoint& point) {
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
  m_state = momentary ? true : !m_state;
  Invalidate();
  if (!momentary || style->HasOption(CtrlButtonStyle::kOptSendOnMouseDown)) {
    SendPointEvent(CtrlEvent::kValueChanged, point, modifiers);
  }
  SendPointEvent(CtrlEvent::kMouseDown, point, modifiers);
  return true;
}

bool CtrlButton::OnDoubleClick(const SPoint& point, uint32_t modifiers) {
  return OnMouseDown(point, modifiers);
}

bool CtrlButton::OnMouseUp(const SPoint& point, uint32_t modifiers) {
  if (!IsCaptured()) return true;
  SetCaptureCtrl(nullptr);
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
    if (image != nullptr && (image->GetWidth() <= 0 || image->GetHeight() <= 0)) image = nullptr;
    if (image == nullptr && style->HasOption(CtrlButtonStyle::kOptNoGraphics)) return;
  }
  if (image == nullptr) {
    if (style == nullptr || !style->HasOption(CtrlStyle::kOptNoDefaultDrawing)) {
      const VColour& border = style ? style->m_border : kBlack;
      const VColour& fill =
          m_state ? (style ? style->m_fillOn : kBlack) : (style ? style->m_fillOff : kWhite);
      context->FrameRect(0, 0, m_width, m_height, border, 0);
      context->FillRect(2, 2, m_width - 4, m_height - 4, fill);
    }
  } else if (style->HasOption(CtrlButtonStyle::kOptSmartTile)) {
    context->DrawImageFrame(image, m_state ? style->m_fillOn : style->m_fillOff,
                            SRect(0, 0, m_width, m_height), CtrlButtonStyle::kFrameBorder);
  } else {
    const int32_t width = std::min(m_width, image->GetWidth() - offset.x);
    const int32_t height = std::min(m_height, image->GetHeight() - offset.y);
    if (width > 0 && height > 0) {
      context->DrawImage(image, 0, 0, width, height, offset.x, offset.y, width, height);
    }
  }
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
