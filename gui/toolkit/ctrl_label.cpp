/*
 * Draws one line of text and reports presses on it, taking its look from a style that can be read
 * from XML or a property dictionary. The style interns four keys when its class is initialised,
 * and the same keys name the options and colours in both forms. The label's constructor and
 * SetStyle let only a label style or none through, which is what allows Draw to cast the style
 * without a check. Draw then settles font, colour, text and alignment from the style and from
 * whatever was set on the label itself.
 */
#include "gui/toolkit/ctrl_label.h"

#include "foundation/containers/dictionary.h"
#include "foundation/core/xml_file.h"
#include "gui/toolkit/font.h"
#include "gui/toolkit/graphics_context.h"
#include "gui/toolkit/toolkit_library.h"

namespace VCtrl {

using VFoundation::ConstantColour;
using VFoundation::VColour;
using VFoundation::VConstantColour;
using VFoundation::VDictionary;
using VFoundation::VString;

namespace {

// Set in InitializeClass and freed in FinalizeClass; the style's methods dereference them without
// a null check, so they work only between those two calls.
VString* g_keyCentred = nullptr;
VString* g_keyRightAlign = nullptr;
VString* g_keyText = nullptr;
VString* g_keyHighlight = nullptr;

// kBlack is also what Draw uses for a label with neither a style nor a colour of its own.
constexpr VConstantColour kBlack{&ConstantColour<0, 0, 0>};
constexpr VConstantColour kRed{&ConstantColour<255, 0, 0>};

}  // namespace

// --- CtrlLabelStyle ---

VIMPLEMENT_CLASS_INIT(CtrlLabelStyle, CtrlStyle, &CtrlLabelStyle::InitializeClass,
                      &CtrlLabelStyle::FinalizeClass)

void CtrlLabelStyle::InitializeClass() {
  InternKey(&g_keyCentred, "centeredText");
  InternKey(&g_keyRightAlign, "rightAlignText");
  InternKey(&g_keyText, "colText");
  InternKey(&g_keyHighlight, "colTextHighlight");
}

void CtrlLabelStyle::FinalizeClass() {
  // Must list the same keys as InitializeClass; a key added there needs its entry here.
  for (VString** key : {&g_keyCentred, &g_keyRightAlign, &g_keyText, &g_keyHighlight}) {
    FreeKey(key);
  }
}

CtrlLabelStyle::CtrlLabelStyle(VApplication::VFont* font, const VColour& text,
                               const VColour& highlight, VFoundation::VClass* cls)
    : CtrlStyle(cls ? cls : GetClass(), 0), m_text(text), m_highlight(highlight) {
  SetFont(font);
}

bool CtrlLabelStyle::SerializeAsXML(VFoundation::VXMLFile* file) {
  const bool reading = CtrlStyle::SerializeAsXML(file);
  // The two alignments are separate bits of m_options, so a file can set both; Draw then centres
  // the text.
  file->SerializeFlag(g_keyCentred->CString(), &m_options, kOptCentredText, false);
  file->SerializeFlag(g_keyRightAlign->CString(), &m_options, kOptRightAlignText, false);
  SerializeColourAttribute(file, g_keyText, &m_text, kBlack);
  SerializeColourAttribute(file, g_keyHighlight, &m_highlight, kRed);
  return reading;
}

const VString& CtrlLabelStyle::GetOptionName(uint32_t bit) {
  // Only the bits this class adds are answered here; other bits go to the base class.
  if (bit == kOptCentredText) return *g_keyCentred;
  if (bit == kOptRightAlignText) return *g_keyRightAlign;
  return CtrlStyle::GetOptionName(bit);
}

VDictionary* CtrlLabelStyle::GetProperties() {
  VDictionary* properties = CtrlStyle::GetProperties();
  PutColour(properties, m_text, g_keyText);
  PutColour(properties, m_highlight, g_keyHighlight);
  return properties;
}

void CtrlLabelStyle::SetProperties(VDictionary* properties) {
  if (properties == nullptr) return;
  CtrlStyle::SetProperties(properties);
  // An absent entry leaves that colour as it is.
  GetColour(properties, &m_text, g_keyText, m_text);
  GetColour(properties, &m_highlight, g_keyHighlight, m_highlight);
}

// --- CtrlLabel ---

VIMPLEMENT_CLASS(CtrlLabel, Ctrl)

CtrlLabel::CtrlLabel(CtrlStyle* style, VFoundation::VClass* cls)
    : Ctrl(cls ? cls : GetClass(), style), m_hasText(false), m_colour(nullptr) {
  // The base constructor has already taken the style whatever its kind, so a wrong one is dropped
  // here.
  if (m_style != nullptr && !m_style->IsKindOfClass(CtrlLabelStyle::GetClass())) {
    Ctrl::SetStyle(nullptr);
  }
}

CtrlLabel::~CtrlLabel() {
  // This is the label's own copy, made in SetTextColour, not the caller's object.
  if (m_colour) m_colour->Release();
}

// A label never given a text reads as empty here, although Draw may show a placeholder for it.
const VString& CtrlLabel::GetText() const { return m_hasText ? m_text : VString::EmptyString(); }

bool CtrlLabel::SetText(const char* text) {
  m_text = text;
  // Stays set even for an empty text, which therefore draws as nothing rather than as the
  // placeholder.
  m_hasText = true;
  if (m_parent != nullptr) Invalidate();
  return true;
}

void CtrlLabel::SetTextColour(const VColour& colour) {
  // A null pointer means that the style's colours apply, so the object is made only on the first
  // call. Nothing sets the pointer back to null, so the label does not return to its style's
  // colours.
  if (m_colour == nullptr) m_colour = new VColour();
  *m_colour = colour;
}

void CtrlLabel::SetStyle(CtrlStyle* style) {
  // A style of the wrong kind is not ignored: it becomes null, and the label loses its previous
  // style too.
  if (style != nullptr && !style->IsKindOfClass(CtrlLabelStyle::GetClass())) style = nullptr;
  Ctrl::SetStyle(style);
}

bool CtrlLabel::SerializeAsXML(VFoundation::VXMLFile* file, bool withChildren, bool keepName) {
  const bool reading = Ctrl::SerializeAsXML(file, withChildren, keepName);
  if (file == nullptr) return reading;
  if (file->IsReading()) {
    // Reading counts as giving a text even when the attribute is absent; the label then keeps its
    // m_text and draws that, not the placeholder.
    m_hasText = true;
    const char* text = nullptr;
    if (file->GetCStringAttribute(sm_keyText->CString(), &text) && text) m_text = text;
  } else if (m_hasText) {
    file->SetStringAttribute(sm_keyText->CString(), m_text);
  }
  return reading;
}

bool CtrlLabel::OnMouseDown(const SPoint& point, uint32_t modifiers) {
  SendPointEvent(CtrlEvent::kMouseDown, point, modifiers);
  return true;
}

bool CtrlLabel::OnMouseUp(const SPoint&, uint32_t modifiers) {
  // Unlike the press, the release is reported without its position. It counts as handled even when
  // SendEvent yields no event.
  if (CtrlEvent* event = SendEvent(CtrlEvent::kMouseUp, modifiers)) m_listener->OnCtrlEvent(event);
  return true;
}

void CtrlLabel::Draw(IGraphicsContext* context) {
  // The installer's labels that were never given a text (a folder not chosen yet, a size
  // not known) show nothing, not a placeholder.
  if (!m_hasText && IsInstallerToolkit()) return;
  auto* style = static_cast<CtrlLabelStyle*>(m_style);  // SetStyle keeps only label styles
  VApplication::VFont* font = style != nullptr ? style->GetFont() : nullptr;
  context->SetFont(font != nullptr ? font : VApplication::VFont::GetDefaultFont());
  // The first match wins: the label's own colour, black without a style, then the style's
  // highlight or text colour. A colour set in code therefore also hides the highlight.
  const VColour& colour = m_colour != nullptr ? *m_colour
                          : style == nullptr  ? kBlack
                          : IsHighlighted()   ? style->m_highlight
                                              : style->m_text;
  const char* text = m_hasText ? m_text.CString() : "<nil>";
  if (style != nullptr && style->HasOption(CtrlLabelStyle::kOptCentredText)) {
    context->DrawTextCentred(0, 0, m_width, m_height, text, colour);
  } else if (style != nullptr && style->HasOption(CtrlLabelStyle::kOptRightAlignText)) {
    VFoundation::SSize extent;
    context->GetTextExtent(text, extent);
    // A text 30 wide in a label 100 wide starts at x 70. One wider than the label starts at a
    // negative x, so its end stays at the right edge.
    context->DrawText(m_width - extent.width, 0, text, colour);
  } else {
    context->DrawText(0, 0, text, colour, SRect(0, 0, m_width, m_height));
  }
}

}  // namespace VCtrl
