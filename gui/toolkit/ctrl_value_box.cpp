/*
 * Turns the text box into a number box whose value can be typed, dragged or moved by the wheel.
 * The value is held twice, as m_value in the range's own units and as m_normalized, its position
 * between minimum and maximum, and both setters update the two together. Typed text is parsed by
 * SetText into SetValueDouble, while drags and wheel turns go through Step into
 * SetNormalizedValue. Either way UpdateText formats the new value and stores it as the text to
 * draw. The default style and the drag cursor are shared by all boxes and released by the class
 * finaliser.
 */
#include "gui/toolkit/ctrl_value_box.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "foundation/core/types.h"
#include "gui/toolkit/mouse_cursor.h"
#include "gui/toolkit/window_root.h"

namespace VCtrl {

namespace {

// Made by DefaultStyle on first use and shared by boxes constructed without a style, so a change
// to it shows in all of them.
CtrlTextBoxStyle* g_defaultStyle = nullptr;
VApplication::VMouseCursor* g_dragCursor = nullptr;

// A typed number: NaN (typed "nan") counts as no number.
double Finite(double value) { return std::isnan(value) ? 0.0 : value; }

}  // namespace

// --- the integer converters ---

void CtrlValueBox::IntValueToText::ToText(double value, char* buffer, int32_t size) {
  if (buffer == nullptr || size <= 0) return;
  // The largest whole number not above value + 0.5, kept inside the integer range.
  const double rounded = std::floor(Finite(value) + 0.5);
  const long whole = static_cast<long>(std::clamp(rounded, -2147483648.0, 2147483647.0));
  VFoundation::VSPrintf(buffer, static_cast<size_t>(size), "%li", whole);
}

// Reads leading decimal digits and stops at the first character that does not fit: "12.7" gives
// 12, and "abc" gives 0.
double CtrlValueBox::TextToIntValue::FromText(const char* text) {
  return text != nullptr ? static_cast<double>(std::strtol(text, nullptr, 10)) : 0.0;
}

// --- the class ---

VIMPLEMENT_CLASS_INIT(CtrlValueBox, CtrlTextBox, &CtrlValueBox::InitializeClass,
                      &CtrlValueBox::FinalizeClass)

void CtrlValueBox::InitializeClass() {
  // Also called from MakeCursorCurrent; the check keeps a second call from retaining the cursor
  // twice.
  if (g_dragCursor != nullptr) return;
  g_dragCursor = VApplication::VMouseCursor::GetStandardCursor(0);
  if (g_dragCursor != nullptr) g_dragCursor->Retain();
}

void CtrlValueBox::FinalizeClass() {
  if (g_defaultStyle != nullptr) {
    g_defaultStyle->Release();
    g_defaultStyle = nullptr;
  }
  if (g_dragCursor != nullptr) {
    g_dragCursor->Release();
    g_dragCursor = nullptr;
  }
}

CtrlTextBoxStyle* CtrlValueBox::DefaultStyle() {
  if (g_defaultStyle == nullptr) {
    g_defaultStyle = new CtrlTextBoxStyle(
        VFoundation::VColour(0, 0, 0, 255), VFoundation::VColour(0, 0, 0, 255),
        VFoundation::VColour(255, 255, 255, 255), VFoundation::VColour(0, 0, 0, 255), nullptr,
        nullptr, nullptr, CtrlTextBoxStyle::kOptCentredText | CtrlTextBoxStyle::kOptEditable);
  }
  return g_defaultStyle;
}

CtrlValueBox::CtrlValueBox(CtrlStyle* style, VFoundation::VClass* cls)
    : CtrlTextBox(style, cls ? cls : GetClass()),
      m_valueToText(nullptr),
      m_textToValue(nullptr),
      m_normalized(0.0),
      m_value(0.0),
      m_minimum(0.0),
      m_maximum(1.0),
      m_fine(false),
      m_shiftSelectsFine(true),
      m_decimals(3),
      m_dragScale(200.0f),
      m_fineDragScale(2000.0f) {
  // The style can only be replaced once the base is built, so the base starts with null and gets
  // the shared default here.
  if (style == nullptr) SetStyle(DefaultStyle());
}

// Switches the box to whole numbers both ways. While the two pointers are null, UpdateText and
// SetText use the built-in decimal form.
void CtrlValueBox::ResetFormatters() {
  m_valueToText = &m_intWriter;
  m_textToValue = &m_intReader;
}

void CtrlValueBox::SetRange(double minimum, double maximum) {
  // SetValueDouble divides by the width of the range, so an empty range is widened: 5 to 5 becomes
  // 5 to 6. A reversed range, such as 10 to 0, is kept.
  if (std::fabs(maximum - minimum) < 1e-8) maximum = minimum + 1.0;
  m_minimum = minimum;
  m_maximum = maximum;
  // Clamps the old value into the new range and recomputes its normalized position, which changes
  // with the range even if the value does not.
  SetValueDouble(m_value);
}

void CtrlValueBox::SetValueDouble(double value) {
  // The ends are sorted because std::clamp needs low <= high. The division below keeps the
  // original order, so in a range from 10 to 0 the value 2 lies at (2 - 10) / (0 - 10) = 0.8.
  const double low = std::min(m_minimum, m_maximum);
  const double high = std::max(m_minimum, m_maximum);
  value = std::clamp(Finite(value), low, high);
  const bool changed = value != m_value;
  m_value = value;
  m_normalized = (value - m_minimum) / (m_maximum - m_minimum);
  if (changed) UpdateText();
}

// Does not clamp, so the caller keeps normalized within 0 to 1, as Step does. In a range from 0 to
// 10, 0.25 gives 2.5.
void CtrlValueBox::SetNormalizedValue(double normalized) {
  m_normalized = normalized;
  const double value = (m_maximum - m_minimum) * normalized + m_minimum;
  const bool changed = value != m_value;
  m_value = value;
  if (changed) UpdateText();
}

int32_t CtrlValueBox::GetValueInt() {
  // Halves go away from zero, so -2.5 gives -3, where IntValueToText writes -2.
  const double rounded = std::trunc(m_value + (m_value < 0.0 ? -0.5 : 0.5));
  return static_cast<int32_t>(std::clamp(rounded, -2147483648.0, 2147483647.0));
}

// Built from m_value, not from the shown text, so the popup edit does not start from the rounded
// display. The pointer is into m_valueText, which the next call rewrites.
const char* CtrlValueBox::GetValueString() {
  m_valueText.SetDouble(m_value);
  return m_valueText.CString();
}

bool CtrlValueBox::SetText(const char* text) {
  double value = 0.0;
  if (m_textToValue != nullptr) {
    value = m_textToValue->FromText(text != nullptr ? text : "");
  } else if (text != nullptr) {
    value = VFoundation::VParseDecimal(text);
    if (const char* slash = std::strchr(text, '/')) {
      const double divisor = VFoundation::VParseDecimal(slash + 1);
      // Accepts a fraction: 3 before the slash and 4 after it give 0.75. A divisor of 0 is ignored
      // and the number before the slash stands.
      if (value != 0.0 && divisor != 0.0) value /= divisor;
    }
  }
  SetValueDouble(value);
  return true;
}

void CtrlValueBox::UpdateText() {
  char buffer[kTextBufferSize] = {};
  if (m_valueToText != nullptr) {
    m_valueToText->ToText(m_value, buffer, kTextBufferSize);
    buffer[kTextBufferSize - 1] = 0;
  } else {
    // The decimal point whatever the locale; a value too long for the buffer shows its
    // shortest exact form.
    const std::to_chars_result written = std::to_chars(
        buffer, buffer + kTextBufferSize - 1, m_value, std::chars_format::fixed, m_decimals);
    char* end = written.ptr;
    if (written.ec != std::errc()) {
      end = std::to_chars(buffer, buffer + kTextBufferSize - 1, m_value).ptr;
    }
    *end = 0;
  }
  // The base version is named on purpose. The box's own SetText would parse the rounded text back
  // into m_value, turning 0.12345 shown with three decimals into 0.123.
  CtrlTextBox::SetText(buffer);
  Invalidate();
}

bool CtrlValueBox::Create(int32_t id, const SRect& rect, Ctrl* parent, ICtrlListener* listener) {
  const bool created = CtrlTextBox::Create(id, rect, parent, listener);
  // Neither the constructor nor the base formats the value, so without this the box would open
  // showing the base class's placeholder.
  UpdateText();
  return created;
}

void CtrlValueBox::MakeCursorCurrent() {
  // After a library stop and a new start the class record stays built: take the cursor again.
  if (g_dragCursor == nullptr) InitializeClass();
  CtrlTextBoxStyle* style = TextStyle();
  VApplication::VMouseCursor* cursor = style != nullptr ? style->GetCursor() : nullptr;
  VApplication::VMouseCursor::Set(cursor != nullptr ? cursor : g_dragCursor);
}

// delta is a share of the whole range. At an end of the range the clamp leaves the position
// unchanged, and nothing is repainted or reported.
void CtrlValueBox::Step(double delta, const SPoint& point, uint32_t modifiers, bool report) {
  const double before = m_normalized;
  const double normalized = std::clamp(m_normalized + delta, 0.0, 1.0);
  if (normalized == before) return;
  SetNormalizedValue(normalized);
  Invalidate();
  if (report) SendPointEvent(CtrlEvent::kValueChanged, point, modifiers);
}

// Does not call the base class, so a single click here starts a drag and never the edit. The
// capture is what OnMouseMove checks before it changes the value.
bool CtrlValueBox::OnMouseDown(const SPoint& point, uint32_t modifiers) {
  if (!IsEnabled()) return true;
  SetCaptureCtrl(this);
  m_dragAnchor = point;
  SendPointEvent(CtrlEvent::kMouseDown, point, modifiers);
  return true;
}

bool CtrlValueBox::OnMouseUp(const SPoint& point, uint32_t modifiers) {
  if (!IsEnabled()) return true;
  SendPointEvent(CtrlEvent::kMouseUp, point, modifiers);
  if (IsCaptured()) SetCaptureCtrl(nullptr);
  // With this option the moves were silent, so the listener gets one kValueChanged at the release,
  // whether or not the value moved.
  if (HasStyleOption(CtrlTextBoxStyle::kOptNoDragSendValue)) {
    SendPointEvent(CtrlEvent::kValueChanged, point, modifiers);
  }
  return true;
}

bool CtrlValueBox::OnRightMouseDown(const SPoint&, uint32_t) { return true; }

bool CtrlValueBox::OnRightMouseUp(const SPoint& point, uint32_t modifiers) {
  if (IsEnabled() && HasStyleOption(CtrlTextBoxStyle::kOptNoDragSendValue)) {
    SendPointEvent(CtrlEvent::kValueChanged, point, modifiers);
  }
  return true;
}

bool CtrlValueBox::OnDoubleClick(const SPoint& point, uint32_t modifiers) {
  if (!IsEnabled()) return true;
  if (HasStyleOption(CtrlTextBoxStyle::kOptEditable)) {
    CtrlRoot::PinPointer(false, false);
    return CtrlTextBox::OnDoubleClick(point, modifiers);
  }
  SendPointEvent(CtrlEvent::kDoubleClick, point, modifiers);
  return true;
}

bool CtrlValueBox::OnMouseMove(const SPoint& point, uint32_t modifiers) {
  if (!IsEnabled()) return false;
  if (m_flags & kFlagMouseOverReporting) ReportMouseOver(nullptr);
  if (!HasStyleOption(CtrlTextBoxStyle::kOptDragable) || !IsCaptured()) return true;
  MakeCursorCurrent();
  if (m_shiftSelectsFine) m_fine = (modifiers & 1u) != 0;
  const double dy = point.y - m_dragAnchor.y;
  // The anchor follows the pointer, so each move counts only its own distance. Movement past an
  // end of the range is not stored up, and turning back takes effect at once.
  m_dragAnchor = point;
  // A smaller y raises the value: from y 120 to 100 with a scale of 200 adds 0.1 of the range, or
  // 0.01 with the fine scale of 2000.
  Step(-dy / (m_fine ? m_fineDragScale : m_dragScale), point, modifiers,
       !HasStyleOption(CtrlTextBoxStyle::kOptNoDragSendValue));
  return true;
}

bool CtrlValueBox::OnMouseWheel(const SPoint& point, float delta, uint32_t modifiers) {
  if (m_flags & kFlagMouseOverReporting) ReportMouseOver(nullptr);
  if (!IsEnabled()) return false;
  // std::clamp lets a NaN through, so a delta that is not finite has to stop here before it
  // reaches the stored value.
  if (HasStyleOption(CtrlTextBoxStyle::kOptDragable) || !std::isfinite(delta)) return true;
  MakeCursorCurrent();
  if (m_shiftSelectsFine) m_fine = (modifiers & 1u) != 0;
  // A delta of 1 moves 5 / 200 = 0.025 of the range, or 0.0025 in fine mode. It reports at once
  // even with kOptNoDragSendValue, as no button release follows a wheel turn.
  Step(5.0 * delta / (m_fine ? m_fineDragScale : m_dragScale), point, modifiers, true);
  return true;
}

}  // namespace VCtrl
