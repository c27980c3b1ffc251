// CtrlMeter: a needle meter. A background (an image, or a white box with a black frame) and
// a straight needle from the centre whose angle shows a value from 0 to 1. It shows the
// last value set and ignores changes of 0.001 or less, so a steady level causes no redraws.
#pragma once

#include <cstdint>
#include <span>

#include "foundation/media/colour.h"
#include "gui/toolkit/ctrl.h"
#include "gui/toolkit/ctrl_style.h"

namespace VFoundation {
class VImage;
}

namespace VCtrl {

class CtrlMeterStyle : public CtrlStyle {
  VDECLARE_CLASS(CtrlMeterStyle)
  // Retains the images.
  explicit CtrlMeterStyle(VFoundation::VImage* background = nullptr,
                          VFoundation::VImage* needle = nullptr,
                          const VFoundation::VColour& needleColour = VFoundation::VColour(0, 0, 0,
                                                                                          255),
                          uint32_t options = 0, VFoundation::VClass* cls = nullptr);
  ~CtrlMeterStyle() override;

  VFoundation::VImage* GetBackgroundImage() const { return m_background; }
  VFoundation::VImage* GetNeedleImage() const { return m_needle; }

  VFoundation::VColour m_needleColour;

 private:
  static std::span<StyleField> Fields();
  static void InitializeClass();
  static void FinalizeClass();

  VFoundation::VObjectRef<VFoundation::VImage> m_background;
  VFoundation::VObjectRef<VFoundation::VImage> m_needle;
};

class CtrlMeter : public Ctrl {
  VDECLARE_CLASS(CtrlMeter)
  using Ctrl::Create;
  explicit CtrlMeter(CtrlStyle* style = nullptr, VFoundation::VClass* cls = nullptr);

  void Draw(IGraphicsContext* context) override;
  // Clamped to 0..1 (NaN reads as 0); a change of 0.001 or less is ignored.
  void SetValueFloat(float value) override;

  float GetMeterValue() const { return m_value; }
  // The needle's angle in radians, counter-clockwise from the x axis.
  static double NeedleAngle(float value);
  // The needle's far end, in the meter's coordinates.
  SPoint NeedleEnd() const;

 private:
  float m_value;
};

}  // namespace VCtrl
