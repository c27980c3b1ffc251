// CtrlValueBox: a text box that holds a number inside a range. The text follows the value
// through a pair of converters: by default three decimals shown and a reader that also takes
// fractions ("1/4" is 0.25); the embedded integer pair shows and reads whole numbers; callers
// may link converters of their own. The value changes by typing (in-place editing), by
// dragging up and down (200 pixels cross the range, 2000 with Shift) or by the wheel.
#pragma once

#include <cstdint>

#include "foundation/core/string.h"
#include "foundation/text/number_text.h"
#include "gui/toolkit/ctrl_text_box.h"

namespace VCtrl {

class CtrlValueBox : public CtrlTextBox {
  VDECLARE_CLASS(CtrlValueBox)
  using CtrlTextBox::Create;

  // Whole numbers: written rounded to the nearest (halves upward), read as a decimal integer.
  class IntValueToText : public VFoundation::VConvertDoubleToText {
   public:
    void ToText(double value, char* buffer, int32_t size) override;
  };
  class TextToIntValue : public VFoundation::VConvertTextToDouble {
   public:
    double FromText(const char* text) override;
  };

  // The buffer a converter writes into.
  static constexpr int32_t kTextBufferSize = 64;

  // Without a style the box takes the shared default style (centred, editable).
  explicit CtrlValueBox(CtrlStyle* style = nullptr, VFoundation::VClass* cls = nullptr);

  bool OnMouseDown(const SPoint& point, uint32_t modifiers) override;
  bool OnMouseUp(const SPoint& point, uint32_t modifiers) override;
  bool OnRightMouseDown(const SPoint& point, uint32_t modifiers) override;
  bool OnRightMouseUp(const SPoint& point, uint32_t modifiers) override;
  bool OnMouseMove(const SPoint& point, uint32_t modifiers) override;
  bool OnDoubleClick(const SPoint& point, uint32_t modifiers) override;
  bool OnMouseWheel(const SPoint& point, float delta, uint32_t modifiers) override;
  bool Create(int32_t id, const SRect& rect, Ctrl* parent, ICtrlListener* listener) override;
  // Typed text: read through the converter (or as a number or a fraction) and clamped; the
  // text shown is rebuilt from the value.
  bool SetText(const char* text) override;
  float GetValueFloat() override { return static_cast<float>(m_value); }
  double GetValueDouble() override { return m_value; }
  // Rounded half away from zero.
  int32_t GetValueInt() override;
  const char* GetValueString() override;
  void SetValueInt(int32_t value) override { SetValueDouble(value); }
  void SetValueDouble(double value) override;
  void SetValueFloat(float value) override { SetValueDouble(value); }

  // Equal ends (closer than 1e-8) make a range one unit wide; the value is clamped again.
  void SetRange(double minimum, double maximum);
  // The value at that share of the range, not clamped.
  void SetNormalizedValue(double normalized);
  double GetNormalizedValue() const { return m_normalized; }
  double GetMinimum() const { return m_minimum; }
  double GetMaximum() const { return m_maximum; }
  // Links the embedded integer pair.
  void ResetFormatters();
  void SetDecimalPlaces(uint8_t places) { m_decimals = places; }
  void SetDragScales(float scale, float fineScale) {
    m_dragScale = scale;
    m_fineDragScale = fineScale;
  }

  static void InitializeClass();
  // Releases the shared default style, then the drag cursor (safe to run twice).
  static void FinalizeClass();
  static CtrlTextBoxStyle* DefaultStyle();

  // The converters in use (not owned); none means the default format and reader.
  VFoundation::VConvertToTextTmpl<double>* m_valueToText;
  VFoundation::VConvertFromTextTmpl<double>* m_textToValue;

 private:
  // Rebuilds the text from the value.
  void UpdateText();
  void MakeCursorCurrent();
  // Moves the normalised value by the step (clamped) and reports a change unless told not to.
  void Step(double delta, const SPoint& point, uint32_t modifiers, bool report);

  VFoundation::VString m_valueText;
  double m_normalized;
  double m_value;
  double m_minimum;
  double m_maximum;
  SPoint m_dragAnchor;
  bool m_fine;
  bool m_shiftSelectsFine;
  uint8_t m_decimals;
  float m_dragScale;
  float m_fineDragScale;
  IntValueToText m_intWriter;
  TextToIntValue m_intReader;
};

}  // namespace VCtrl
