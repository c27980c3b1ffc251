// VProgressBar: the installer's progress bar. A white box with a black frame, a bar from the
// left whose length shows a percentage (0 to 100), shaded from the bar colour towards white
// in the middle row and back, and the percentage as text ("37%").
#pragma once

#include <cstdint>

#include "foundation/media/colour.h"
#include "gui/toolkit/ctrl.h"

namespace VCtrl {

class VProgressBar : public Ctrl {
  VDECLARE_CLASS(VProgressBar)
  using Ctrl::Create;
  using Ctrl::SetValue;
  explicit VProgressBar(VFoundation::VClass* cls = nullptr, CtrlStyle* style = nullptr);

  // Stores the value clamped to 0..100 (NaN reads as 0) and redraws.
  virtual void SetValue(float value);
  virtual float GetValue();
  // Copies the colour's components and name; no redraw.
  virtual void SetColour(const VFoundation::VColour& colour);

  void Draw(IGraphicsContext* context) override;

  const VFoundation::VColour& GetColour() const { return m_colour; }
  bool HasGradient() const { return m_gradient; }
  // The bar's length in pixels for the control's width.
  int32_t BarWidth() const;
  // The percentage as shown: the value truncated, then "%".
  static void FormatPercent(float value, char* text, int32_t size);

 private:
  float m_value;
  VFoundation::VColour m_colour;
  bool m_gradient;
};

}  // namespace VCtrl
